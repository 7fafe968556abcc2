// UI test harness: one kit for the tests of controls, windows and screens.
//
// UiHarness (a GoogleTest fixture) starts the real frame system on a device of the recording
// stub back end inside an event context of its own, with the renderer's built-in font, a
// 1024 x 768 screen of whole pixels and a scratch archive whose string files are built from a
// short text source (StringSource(), overridable; LoadStrings adds more). Under the root it
// keeps a recording parent frame (Parent()) that records every notification of its children
// and every control message it is sent.
//
//   Create(proc, style, id, argument, name)   a control or window under the parent
//   Child(id) / ChildNamed(name)              a child of the parent
//   ClickOn / PressOn / ReleaseOn / HoverOn / DragTo / WheelOn   pointer input at the centre of a
//                                             child's rectangle (after a layout pass); the
//                                             plain MoveTo / Press / Release of FrInputFixture
//                                             remain for exact points
//   TypeText(text) / PressKey(code, modifiers) characters (each with its key) and keys, as
//                                             the event system delivers them
//   Broadcast(code, record, lparam)           a broadcast of any code (60 to 69 reach
//                                             subscribed frames)
//   PostEvent(code, word, bytes)              an event record as the connection client posts it
//                                             (reaches subscribed frames as message 66 with a
//                                             UiEventRecord)
//   Step(seconds) / Advance(seconds)          the clock: time tick 61, event timers, frame
//                                             timers, layout and content pass, drawing (Advance
//                                             in ticks of at most 50 ms)
//   PumpTexts()                               decodes pending texts (bounded)
//   Notices() / NoticesOf(code) / ControlMsgs()   what the parent received
//   Models(frame, layer)                      the models of a content layer: rectangle, texture
//                                             rectangle, colour and the first texel
//   LogLines()                                the log lines written during the test
//
// OpenDevice / CloseDevice / WindowSize may be overridden for another device (the screenshot
// test's Direct3D 9 window). UiHarnessChild is the same kit for child cases (HV_CHILD_CASE)
// outside a test.
//
// Test threads only (the frame system's thread is the test's).
#pragma once

#include "Engine/Frames/FrTest.h"
#include "tests/Fr/FrDrawSupport.h"
#include "tests/Fr/FrInputHarness.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"

#include "Base/rtl/File.h"
#include "Const/ConstText.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Img/ImgFmt.h"
#include "Evt/EvtApi.h"
#include "Text/TextApi.h"
#include "tools/txt/TxtBuild.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A notification the recording parent received (message 46).
struct UiNotice {
    FrameId sender;
    uint32_t childId;
    uint32_t code;
    intptr_t wparam;
    intptr_t lparam;
};

// A control message (70 and up) the recording parent was sent.
struct UiControlMsg {
    uint32_t code;
    intptr_t wparam;
    intptr_t lparam;
};

// One model of a content layer.
struct UiModel {
    HGrModel handle;
    struct FrameRect rect;         // the extent of its vertices
    float u1, v1, u2, v2;   // the extent of its texture coordinates (quads)
    Color32 color;          // the colour of its first part
    Color32 vertexColor;    // the colour of its first vertex (formats with colours), else 0
    uint32_t textureListId; // of its first part
    uint32_t texel;         // ARGB of the first texel of its first texture (0 when none)
};

// The record of message 66: a posted event as the frame system hands it on to subscribers.
struct UiEventRecord {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

struct UiParentLog {
    std::vector<UiNotice> notices;
    std::vector<UiControlMsg> controls;
    uint32_t claim = 0; // a non-zero answer to every control message
};

inline UiParentLog& UiParentLogGet() {
    static UiParentLog log;
    return log;
}

// The recording parent's procedure.
inline intptr_t UiParentProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        UiParentLogGet().notices.push_back(UiNotice{n->sender, n->childId, n->code, n->wparam, n->lparam});
    }
    if (msg->frame != 0 && msg->code >= kCtlMsgFirst) {
        UiParentLogGet().controls.push_back(UiControlMsg{msg->code, wp, lp});
        return UiParentLogGet().claim;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class UiHarness : public FrInputFixture {
public:
    void SetUp() override {
        FrRecLog().clear();
        FrRecTable().clear();
        UiParentLogGet() = UiParentLog{};
        m_log = new HvLogLines();
        device = OpenDevice();
        ASSERT_NE(device, HGrDevice::None);
        GrFontInstall();
        // The default archive is chosen before any context is current.
        int err = -1;
        m_archive = FileOpenArchive((m_temp.Root() + L"arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(m_archive, HArchive::None);
        FileSetDefaultArchive(m_archive);
        EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
        m_context = EvtContextCreate(kEvtFlagInteractive, p);
        EvtHostPropSetCurrent(m_context->prop);
        EvtDrainQueue(m_context, 0);
        FrameSystemStart(device);
        // The window reports its size: a 1024 x 768 window gives a screen of as many units.
        uint32_t size[2] = {1024, 768};
        WindowSize(size);
        Dispatch(kEvtWindowSize, size, sizeof size);
        root = FrIdOf(FrRootRecord());
        FrameSetMouseFlags(root, 0, 0xFFFFFFFFu);
        TextSetLoader(&NoLoader, kConstTextStringsPerFile);
        LoadStrings(StringSource());
        parent = FrameCreate(root, 0, 0, &UiParentProc, 0, L"UiParent");
        FrameSetRect(parent, FramePoint{0, 0}, FrameSize{1024, 768});
        FrameSetMouseFlags(parent, 0, 0xFFFFFFFFu);
        Step(0.016f);
    }
    // Safe after a set-up that stopped early (no device, no archive): it undoes only what was made.
    void TearDown() override {
        FrameSystemStop();
        FrameFontResetForTest();
        FrTextStylesResetForTest();
        if (m_context) {
            EvtHostPropSetCurrent(m_context->prop);
            EvtContextDestroy(m_context);
            m_context = nullptr;
        }
        EvtHostPropSetCurrent(nullptr);
        if (m_archive != HArchive::None) HandleClose(m_archive);
        m_archive = HArchive::None;
        if (device != HGrDevice::None) CloseDevice(device);
        device = HGrDevice::None;
        delete m_log;
        m_log = nullptr;
        FrRecLog().clear();
        FrRecTable().clear();
        UiParentLogGet() = UiParentLog{};
    }

    // The device the frame system starts on: the recording stub unless a test needs another.
    virtual HGrDevice OpenDevice() { return FrOpenStubDevice(); }
    virtual void CloseDevice(HGrDevice d) { FrCloseStubDevice(d); }
    virtual void WindowSize(uint32_t size[2]) const { (void)size; }

    // The strings of language row 0 the archive starts with (the text source format of the txt
    // tool). Tests override it or call LoadStrings.
    virtual std::string StringSource() const {
        return "language 0\n"
               "1 OK\n"
               "2 _Cancel\n"
               "3 Torvelin\n";
    }

    // Builds a text source into string files, stores them and installs their language row.
    void LoadStrings(const std::string& source) {
        TxtSource parsed;
        uint32_t line = 0;
        std::string error;
        ASSERT_TRUE(TxtParse(source, parsed, &line, &error)) << line << ": " << error;
        std::map<uint32_t, std::vector<uint8_t>> files;
        ASSERT_TRUE(TxtBuildFiles(parsed, files, &error)) << error;
        for (const auto& [index, data] : files) {
            int err = -1;
            HFile f = FileOpenArchiveFile(HArchive::None, ConstTextFileId(parsed.language, index), 0, kFileAccessWrite,
                                          &err);
            ASSERT_NE(f, HFile::None);
            static const uint8_t kNothing = 0;
            EXPECT_EQ(FileWriteAll(f, data.empty() ? &kNothing : data.data(), uint32_t(data.size())), 1);
            HandleClose(f);
        }
        if (m_rows.insert(parsed.language).second)
            TextSetLanguageFiles(parsed.language, kConstTextFilesPerRow, ConstTextGetFileIds(parsed.language));
    }

    // --- Frames -------------------------------------------------------------------------------
    FrameId Create(FrameProc proc, uint32_t style = 0, uint32_t childId = 0, intptr_t argument = 0,
                   const wchar_t* name = nullptr, FrameId under = 0) {
        return FrameCreate(under ? under : parent, style, childId, proc, argument, name);
    }
    // Creates and places a frame at (x, y) with size (w, h) in its parent's client area.
    FrameId CreateAt(FrameProc proc, struct FrameRect r, uint32_t style = 0, uint32_t childId = 0, intptr_t argument = 0,
                     const wchar_t* name = nullptr, FrameId under = 0) {
        FrameId f = Create(proc, style, childId, argument, name, under);
        FrameSetRect(f, FramePoint{r.x1, r.y1}, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
        return f;
    }
    FrameId Child(uint32_t childId, FrameId under = 0) const { return FrameGetChild(under ? under : parent, childId); }
    FrameId ChildNamed(const wchar_t* name, FrameId under = 0) const {
        return FrameGetChildByName(under ? under : parent, name);
    }
    FrameId Parent() const { return parent; }

    // --- Pointer input on a frame ------------------------------------------------------------
    FramePoint CentreOf(FrameId frame) {
        FrameLayoutPass();
        const struct FrameRect r = FrameGetFrameRect(frame);
        return FramePoint{(r.x1 + r.x2) / 2.0f, (r.y1 + r.y2) / 2.0f};
    }
    void HoverOn(FrameId frame) {
        const FramePoint c = CentreOf(frame);
        MoveTo(c.x, c.y);
    }
    void PressOn(FrameId frame, uint32_t button = 0) {
        HoverOn(frame);
        Press(button);
    }
    void ReleaseOn(FrameId frame, uint32_t button = 0) {
        HoverOn(frame);
        Release(button);
    }
    void ClickOn(FrameId frame, uint32_t button = 0) {
        PressOn(frame, button);
        Release(button);
    }
    // Presses on one frame and releases on another (or at a point outside every frame).
    void DragTo(FrameId from, FrameId to, uint32_t button = 0) {
        PressOn(from, button);
        HoverOn(to);
        Release(button);
    }
    void WheelOn(FrameId frame, int32_t amount) {
        HoverOn(frame);
        Wheel(amount);
    }

    // --- Keyboard -----------------------------------------------------------------------------
    // Types each character as the keyboard does: its key down, the character, its key up (the
    // toolkit types a character only where its key press went). Letters and digits press their
    // own keys, a blank the space bar, anything else a key without its own code.
    void TypeText(const std::wstring& text) {
        for (wchar_t c : text) Type(KeyOf(c), static_cast<uint32_t>(c));
    }
    static uint32_t KeyOf(wchar_t c) {
        if (c >= L'a' && c <= L'z') return static_cast<uint32_t>(c - L'a' + L'A');
        if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return static_cast<uint32_t>(c);
        if (c == L' ') return 21;
        return 116;
    }
    // A key pressed and released with the modifier set held (1 Alt, 2 Ctrl, 4 Shift).
    void PressKey(uint32_t code, uint32_t mods = 0) {
        const uint32_t saved = modifiers;
        modifiers = mods;
        Key(code);
        KeyUp(code);
        modifiers = saved;
    }

    // --- Broadcasts and events ---------------------------------------------------------------
    void Broadcast(uint32_t code, const void* record, intptr_t lparam = 0) {
        if (code >= kCtlMsgFirst) FrameBroadcast(code, reinterpret_cast<intptr_t>(record), lparam);
        else FrameMsgBroadcastCode(code, reinterpret_cast<intptr_t>(record), lparam);
    }
    void PostEvent(uint32_t code, uint32_t word, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> payload(sizeof(EvtPostHeader) + bytes.size());
        const EvtPostHeader head{code, word, static_cast<uint32_t>(bytes.size())};
        std::memcpy(payload.data(), &head, sizeof head);
        if (!bytes.empty()) std::memcpy(payload.data() + sizeof head, bytes.data(), bytes.size());
        Dispatch(kEvtPosted, payload.data(), static_cast<uint32_t>(payload.size()));
    }

    // --- Clock and texts ---------------------------------------------------------------------
    // Advances the clock by seconds: the time tick (61), the event timers, the per-frame
    // broadcast (60), the frame timers, and one drawn frame.
    void Step(float seconds) {
        const uint32_t ms = static_cast<uint32_t>(seconds * 1000.0f + 0.5f);
        Dispatch(kEvtTime, &ms, sizeof ms);
        Dispatch(kEvtFrame, nullptr, 0);
    }
    // Steps in whole ticks of at most `tick` seconds until `seconds` have passed.
    void Advance(float seconds, float tick = 0.05f) {
        while (seconds > 1e-6f) {
            const float s = std::min(seconds, tick);
            Step(s);
            seconds -= s;
        }
    }
    // Decodes every pending text (bounded: the file layer reads on its worker threads), then
    // draws a frame.
    void PumpTexts() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (FrTextPendingCount() != 0 && std::chrono::steady_clock::now() < deadline) {
            TextUpdate(10);
            if (FrTextPendingCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(FrTextPendingCount(), 0u) << "texts still pending";
        Step(0.016f);
    }

    // --- Read-back ---------------------------------------------------------------------------
    static const std::vector<UiNotice>& Notices() { return UiParentLogGet().notices; }
    static std::vector<UiNotice> NoticesOf(uint32_t code, FrameId sender = 0) {
        std::vector<UiNotice> out;
        for (const UiNotice& n : Notices())
            if (n.code == code && (sender == 0 || n.sender == sender)) out.push_back(n);
        return out;
    }
    static std::vector<uint32_t> NoticeCodes(FrameId sender = 0) {
        std::vector<uint32_t> out;
        for (const UiNotice& n : Notices())
            if (sender == 0 || n.sender == sender) out.push_back(n.code);
        return out;
    }
    static const std::vector<UiControlMsg>& ControlMsgs() { return UiParentLogGet().controls; }
    static void ClearNotices() {
        UiParentLogGet().notices.clear();
        UiParentLogGet().controls.clear();
    }

    static uint32_t Shown(FrameId f) { return FrameIsShown(f); }
    static uint32_t Enabled(FrameId f) { return FrameIsEnabled(f); }
    static FrameId Focus() { return FrameGetFocus(); }

    static std::vector<UiModel> Models(FrameId frame, uint32_t layer) {
        std::vector<UiModel> out;
        const HGrModel* models = nullptr;
        const uint32_t n = FrameGetLayerModels(frame, layer, &models);
        for (uint32_t i = 0; i < n; ++i) out.push_back(Describe(models[i]));
        return out;
    }
    static UiModel Describe(HGrModel handle) {
        UiModel m{handle, {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0};
        GrModel* model = GrModelFromHandle(handle);
        if (model->parts.Count() == 0) return m;
        const GrModelPart& part = model->parts[0];
        m.color = part.color;
        m.textureListId = part.textureListId;
        uint32_t count = 0, fvf = 0;
        const auto* data = static_cast<const uint8_t*>(DdiVertexDataGet(part.vertexDataId, &count, &fvf));
        if (data && count) {
            const uint32_t stride = GrFvfVertexSize(fvf);
            const bool quad = (fvf & GrFvfTexCoord0) != 0;
            const uint32_t uvAt = quad ? GrFvfItemOffset(fvf, GrFvfTexCoord0) / 4 : 0;
            if (fvf & GrFvfColor) std::memcpy(&m.vertexColor, data + GrFvfItemOffset(fvf, GrFvfColor), 4);
            for (uint32_t k = 0; k < count; ++k) {
                const float* v = reinterpret_cast<const float*>(data + k * stride);
                const float u = quad ? v[uvAt] : 0.0f, vv = quad ? v[uvAt + 1] : 0.0f;
                if (k == 0) {
                    m.rect = {v[0], v[1], v[0], v[1]};
                    m.u1 = m.u2 = u;
                    m.v1 = m.v2 = vv;
                }
                m.rect.x1 = std::min(m.rect.x1, v[0]);
                m.rect.y1 = std::min(m.rect.y1, v[1]);
                m.rect.x2 = std::max(m.rect.x2, v[0]);
                m.rect.y2 = std::max(m.rect.y2, v[1]);
                m.u1 = std::min(m.u1, u);
                m.u2 = std::max(m.u2, u);
                m.v1 = std::min(m.v1, vv);
                m.v2 = std::max(m.v2, vv);
            }
        }
        const uint32_t* ids = nullptr;
        if (part.textureListId && DdiTextureListGetIds(part.textureListId, &ids) > 0 && ids && ids[0]) {
            uint32_t texels[16] = {};
            void* levels[1] = {texels};
            const int32_t position[2] = {0, 0};
            const uint32_t size[2] = {4, 4}, pitches[1] = {16}, rect[4] = {0, 0, 4, 4};
            DdiTextureBltRect(ids[0], levels, static_cast<uint32_t>(ImgFormat::Argb8888), position, size, pitches, rect,
                              1);
            m.texel = texels[0];
        }
        return m;
    }

    // The frames at and under a frame whose rectangle is inverted, each as its path of child ids
    // from the frame ("" the frame, "3/1" child 1 of its child 3): a frame too small for its
    // children lays them out empty, never inverted.
    static std::vector<std::string> InvertedRects(FrameId frame, const std::string& path = "") {
        std::vector<std::string> out;
        const FrameRect r = FrameGetFrameRect(frame);
        if (r.x1 > r.x2 || r.y1 > r.y2) out.push_back(path);
        for (FrameId c = FrameGetRelative(frame, kFrameRelFirstChild, 0); c; c = FrameGetRelative(frame, kFrameRelNextChild, c)) {
            const std::string id = std::to_string(FrameGetChildId(c));
            const std::vector<std::string> below = InvertedRects(c, path.empty() ? id : path + "/" + id);
            out.insert(out.end(), below.begin(), below.end());
        }
        return out;
    }
    static const std::vector<std::wstring>& LogLines() { return HvLogLines::Lines(); }
    static size_t LogCount(const std::wstring& part) { return HvLogLines::Count(part); }

    HGrDevice device = HGrDevice::None;
    FrameId parent = 0;

private:
    static void NoLoader(uint32_t) {}

    HvTempDir m_temp;
    HArchive m_archive = HArchive::None;
    HvLogLines* m_log = nullptr;
    std::set<uint32_t> m_rows; // language rows installed
};

// The harness outside a test, for child cases (HV_CHILD_CASE) that must watch the process end:
// set up on construction; the process ends before a tear-down would run.
class UiHarnessChild : public UiHarness {
public:
    UiHarnessChild() { SetUp(); }
    void TestBody() override {}
};
