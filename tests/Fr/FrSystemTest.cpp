// The frame system inside the event loop: the screen size rule, the per-frame sequence with
// its step rules, capture frames during playback, and the graphics device the event system
// keeps for the interactive context.
#include "Engine/Gr/GrTest.h"
#include "tests/Evt/EvtTestSupport.h"

#include "Engine/Frames/FrUiScale.h"

#include "FrDrawSupport.h"

#include "Os/OsInput.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"
#include "Engine/Frames/FrTest.h"

#include <cstdio>
#include <cstring>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_system_test {

namespace {

// --- The screen size rule ---------------------------------------------------------------------

class FrScreen : public FrFixture {
protected:
    void TearDown() override {
        FrameFontResetForTest();
        FrFixture::TearDown();
    }
};

TEST_F(FrScreen, TheVirtualScreenFollowsThePhysicalSize) {
    struct Case {
        uint32_t w, h;
        float vw, vh, pixel;
    } cases[] = {
        {640, 480, 792.0f, 594.0f, 1.0f},               // small: at least 792 x 536 units
        {800, 600, 800.0f / 0.9f, 600.0f / 0.9f, 1.0f / 0.9f}, // diagonal below 1024 x 768: scale 0.9
        {1024, 768, 1024.0f, 768.0f, 1.0f},             // exactly 1024 x 768: no change
        {1920, 1080, 1920.0f, 1080.0f, 1.0f},
    };
    for (const Case& c : cases) {
        FrameScreenSetSize(c.w, c.h);
        FrameSize s = FrameGetScreenSize();
        EXPECT_NEAR(s.w, c.vw, 0.01f) << c.w << "x" << c.h;
        EXPECT_NEAR(s.h, c.vh, 0.01f) << c.w << "x" << c.h;
        EXPECT_NEAR(FramePixelSize(), c.pixel, 1e-5f) << c.w << "x" << c.h;
    }
}

intptr_t ScreenWatch(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgScreenSize) FrLogAdd("screen", msg);
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(FrScreen, OnlyANewPhysicalSizeIsAnnounced) {
    FrameId f = FrameCreate(0, 0, 0, ScreenWatch, 0, nullptr);
    FrameSubscribe(f, kFrameMsgScreenSize);
    FrameScreenSetSize(1280, 720);
    FrameScreenSetSize(1280, 720);
    FrameScreenSetSize(1280, 1024);
    EXPECT_EQ(FrLogCodes("screen", f).size(), 2u);
}

TEST_F(FrScreen, TheUiSizeStepScalesByTheFontLevels) {
    const uint32_t lines[3] = {12, 14, 16};
    for (uint32_t level = 0; level < 3; ++level) {
        const uint32_t size[2] = {lines[level] + 2, lines[level]};
        FrameFontDefine(0, level, 0, 0, size, 0, nullptr, nullptr);
    }
    struct Case {
        int32_t step;
        uint32_t language;
        float scale;
    } cases[] = {{0, 0, 1.0f}, {1, 0, 14.0f / 12}, {5, 0, 16.0f / 12}, {-3, 0, 0.7f}, {1, 3, 14.0f / 12}};
    for (const Case& c : cases) {
        FrameLanguageSet(c.language, 0);
        FrameUiSizeSet(c.step);
        EXPECT_EQ(FrameUiSizeGet(), c.step);
        FrameScreenSetSize(1024, 768);
        EXPECT_NEAR(FramePixelSize(), 1.0f / c.scale, 1e-5f) << "step " << c.step;
        EXPECT_NEAR(FrameGetScreenSize().w, 1024.0f / c.scale, 0.01f) << "step " << c.step;
    }
    FrameUiSizeSet(0);
    FrameLanguageSet(0, 0);
}

TEST_F(FrScreen, TheUiSizeLockIsKeptApartFromTheStep) {
    EXPECT_EQ(FrameIsUiScaleLocked(), 0u) << "unlocked at start";
    FrameUiSizeSetLocked(7);
    EXPECT_EQ(FrameIsUiScaleLocked(), 1u);
    FrameUiSizeSet(1);
    EXPECT_EQ(FrameUiSizeGet(), 1) << "the lock is for the options, not the toolkit";
    EXPECT_EQ(FrameIsUiScaleLocked(), 1u);
    FrameUiSizeSetLocked(0);
    EXPECT_EQ(FrameIsUiScaleLocked(), 0u);
    FrameUiSizeSet(0);
}

// --- The per-frame sequence -------------------------------------------------------------------

HGrDevice g_device = HGrDevice::None;
std::vector<std::pair<uint32_t, float>> g_seen; // message code, step

intptr_t CycleProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgPreDraw) g_seen.push_back({msg->code, *reinterpret_cast<const float*>(wp)});
    if (msg->code == kFrameMsgUpdate) g_seen.push_back({msg->code, *reinterpret_cast<const float*>(wp)});
    if (msg->code == kFrameMsgPostDraw || msg->code == kFrameMsgDrawContent) g_seen.push_back({msg->code, 0.0f});
    return FrPaintProc(msg, wp, lp);
}

FrameId g_frame = 0;

void StopOnShutdown(const EvtMessage*, const void*) { FrameSystemStop(); }

EvtContext* g_ctx = nullptr;

// Runs on the new device before the frame system starts on it (its settings, for one).
void (*g_beforeStart)() = nullptr;

void StartCycle() {
    g_ctx = EvtContextCurrent();
    g_device = FrOpenStubDevice();
    if (g_beforeStart) g_beforeStart();
    Color32 white = 0xFFFFFFFFu;
    FrPaintMaterial() = GrMaterialCreateSolid(&white, 0x3E0, 0);
    FrameSystemStart(g_device);
    EvtHandlerRegister(kEvtShutdown, &StopOnShutdown, 0);
    g_frame = FrameCreate(0, 0, 0, CycleProc, 0, nullptr);
    FrPaintTable()[g_frame].layers = 0x1;
    FrameSetRect(g_frame, FramePoint{10, 10}, FrameSize{20, 20});
    for (uint32_t code : {kFrameMsgUpdate, kFrameMsgPreDraw, kFrameMsgPostDraw}) FrameSubscribe(g_frame, code);
}

class FrCycle : public evttest::EvtFixture {
protected:
    void SetUp() override {
        evttest::EvtFixture::SetUp();
        g_seen.clear();
        FrPaintTable().clear();
        evttest::StartSetup() = &StartCycle;
        static uint8_t record[1140] = {};
        EvtStart(&evttest::StartHandler, sizeof record, record, nullptr);
        Resync();
        Tick(0);
    }
    void TearDown() override {
        FrameSystemStop();
        evttest::EvtFixture::TearDown();
        GrMaterialClose(FrPaintMaterial());
        FrCloseStubDevice(g_device);
        g_device = HGrDevice::None;
        FrPaintTable().clear();
    }
    std::vector<uint32_t> Codes() {
        std::vector<uint32_t> codes;
        for (auto& s : g_seen) codes.push_back(s.first);
        return codes;
    }
};

TEST_F(FrCycle, FramesWaitForAUsableScreenAndGetTheSkippedTime) {
    Tick(100);
    Tick(100);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{kFrameMsgUpdate, kFrameMsgUpdate})) << "no screen: 60 only";
    const float skipped = g_seen[0].second + g_seen[1].second;
    g_seen.clear();
    DxStubLogClear();
    OsInputPostMessage(nullptr, WM_SIZE, 0, MAKELPARAM(800, 600));
    Tick(100);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{kFrameMsgUpdate, kFrameMsgPreDraw, kFrameMsgDrawContent,
                                              kFrameMsgPostDraw}));
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_FLOAT_EQ(g_seen[1].second, skipped) << "the time without a screen goes to the first drawn frame";
    // The resize clears depth; the frame's quad is drawn; the frame ends.
    const int32_t clear = DxStubFindRecord(GrDdiCmdClear);
    ASSERT_GE(clear, 0);
    EXPECT_EQ(DxStubGetRecord(static_cast<uint32_t>(clear)).words[0], static_cast<uint32_t>(GrClearDepth));
    EXPECT_EQ(DxStubCountCode(GrDdiCmdDrawBatch), 1u);
    EXPECT_EQ(DxStubCountCode(GrDdiCmdEndFrame), 1u);
    EXPECT_NEAR(FramePixelSize(), 1.0f / 0.9f, 1e-5f);

    g_seen.clear();
    DxStubLogClear();
    Tick(1500);
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_FLOAT_EQ(g_seen[1].second, 1.0f) << "a step above 1 s is drawn as 1 s";
    EXPECT_EQ(DxStubCountCode(GrDdiCmdClear), 0u) << "only the frame after a resize is cleared";
    EXPECT_EQ(DxStubCountCode(GrDdiCmdDrawBatch), 1u) << "the retained models are drawn again";
}

// The frame system folds its drawn frames into the first check word, after the handlers of
// the frame's update wrote theirs, and leaves the second word to them.
struct CheckCapture {
    uint32_t seed1 = 0, seed2 = 0;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    EvtFrameRecord* frame = nullptr;
};
CheckCapture g_check;

intptr_t CheckProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgUpdate) {
        struct Rec {
            float smoothed, raw;
            EvtFrameRecord* frame;
        };
        g_check.frame = reinterpret_cast<const Rec*>(wp)->frame;
        g_check.frame->check1 = g_check.seed1;
        g_check.frame->check2 = g_check.seed2;
    }
    if (msg->code == kFrameMsgPostDraw && g_check.frame)
        g_check.words.push_back({g_check.frame->check1, g_check.frame->check2});
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(FrCycle, TheFirstCheckWordFollowsTheDrawnFramesAndKeepsTheSecond) {
    g_check = CheckCapture{};
    g_check.seed2 = 0x5eed;
    FrameId watcher = FrameCreate(0, 0, 0, CheckProc, 0, nullptr);
    for (uint32_t code : {kFrameMsgUpdate, kFrameMsgPostDraw}) FrameSubscribe(watcher, code);
    OsInputPostMessage(nullptr, WM_SIZE, 0, MAKELPARAM(800, 600));
    Tick(16);
    Tick(16); // same frames, same places: same word
    FrameSetRect(g_frame, FramePoint{11, 10}, FrameSize{20, 20});
    Tick(16);
    g_check.seed1 = 1; // what the update handlers leave is part of the word
    Tick(16);
    ASSERT_EQ(g_check.words.size(), 4u);
    const auto& w = g_check.words;
    EXPECT_NE(w[0].first, 0u);
    EXPECT_EQ(w[1].first, w[0].first);
    EXPECT_NE(w[2].first, w[1].first) << "a moved frame changes the first word";
    EXPECT_NE(w[3].first, w[2].first);
    for (const auto& p : w) EXPECT_EQ(p.second, 0x5eedu) << "the second word is the handlers'";
    FrameDestroy(watcher);
}

struct Notice {
    uint32_t code, word, size;
    std::string data;
};
std::vector<Notice> g_notices;
std::vector<std::pair<uint32_t, uint32_t>> g_imeStates;

intptr_t NoticeProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgUiNotice) {
        struct Rec {
            uint32_t code, word, size;
            const char* data;
        };
        const auto* r = reinterpret_cast<const Rec*>(wp);
        g_notices.push_back({r->code, r->word, r->size, std::string(r->data, r->size)});
    }
    if (msg->code == kFrameMsgImeState) {
        const auto* r = reinterpret_cast<const uint32_t*>(wp);
        g_imeStates.push_back({r[0], r[1]});
    }
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(FrCycle, NoticesAndInputMethodStatesReachSubscribedFrames) {
    g_notices.clear();
    g_imeStates.clear();
    FrameId f = FrameCreate(0, 0, 0, NoticeProc, 0, nullptr);
    FrameSubscribe(f, kFrameMsgUiNotice);
    FrameSubscribe(f, kFrameMsgImeState);
    ASSERT_EQ(EvtPost(g_ctx, 7, 0x1234, "hello", 5), 1);
    Tick(16);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].code, 0x1234u);
    EXPECT_EQ(g_notices[0].word, 7u);
    EXPECT_EQ(g_notices[0].data, "hello");

    EvtContext* c = g_ctx;
    const uint32_t state[3] = {0, 9, 3};
    EvtDispatch(c, kEvtImeState, sizeof state, state, 0, 1);
    EvtDispatch(c, kEvtImeState, sizeof state, state, 0, 1);
    EXPECT_EQ(g_imeStates, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}})) << "only changes are broadcast";
    EXPECT_EQ(GrDeviceGetSettingsProperty(g_device, GrSettingsFullScreen, GrPropBackEndOption), 1u);
    EXPECT_EQ(GrDeviceGetSettingsProperty(g_device, GrSettingsFullScreen, GrPropMultisample), 0u);
}

// The UI hidden when the frame system stops is not hidden for the next start: the frames that
// hid it (and could show it again) are gone.
TEST_F(FrCycle, TheUiHiddenAtTheStopIsShownForTheNextStart) {
    FrameUiShow(0);
    FrameUiShow(0);
    ASSERT_EQ(FrameUiIsShown(), 0u);
    FrameSystemStop();
    EXPECT_EQ(FrameUiIsShown(), 1u);
    FrameUiShow(0);
    EXPECT_EQ(FrameUiIsShown(), 0u) << "one hide hides it";
    FrameUiShow(1);
    EXPECT_EQ(FrameUiIsShown(), 1u);
}

// A posted record whose header claims more bytes than the event carries (a damaged
// recording) reaches the frames cut to what it carries, and is logged.
TEST_F(FrCycle, NoticesClaimingMoreThanTheyCarryAreCut) {
    g_notices.clear();
    FrameId f = FrameCreate(0, 0, 0, NoticeProc, 0, nullptr);
    FrameSubscribe(f, kFrameMsgUiNotice);
    const EvtPostHeader head{0x77, 3, 4096};
    uint8_t rec[sizeof head + 5];
    std::memcpy(rec, &head, sizeof head);
    std::memcpy(rec + sizeof head, "hello", 5);
    HvLogLines log;
    EvtDispatch(g_ctx, kEvtPosted, sizeof rec, rec, 0, 1);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].code, 0x77u);
    EXPECT_EQ(g_notices[0].size, 5u);
    EXPECT_EQ(g_notices[0].data, "hello");
    EXPECT_EQ(log.Count(L"claims 4096 bytes but carries 5"), 1u);
    FrameDestroy(f);
}

// --- Capture frames during playback -------------------------------------------------------------

std::wstring TempFile(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

std::vector<uint8_t> ReadAll(const std::wstring& name) {
    std::vector<uint8_t> data;
    if (FILE* f = _wfopen(name.c_str(), L"rb")) {
        int ch;
        while ((ch = std::fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(ch));
        std::fclose(f);
    }
    return data;
}

// The recording back end answers a read of the back buffer with a known picture of the size
// asked for: blue 0x5A, green the row, red the column.
void BackBufferPattern(DxStubCall& call) {
    const auto* rec = reinterpret_cast<const GrDdiReadBackBufferRecord*>(call.record);
    static std::vector<uint32_t> picture;
    const uint32_t w = rec->width, h = rec->height;
    picture.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) picture[y * w + x] = 0xFF00005Au | (x & 0xFF) << 16 | (y & 0xFF) << 8;
    const uint32_t size[2] = {w, h};
    rec->convert(rec->pixels, rec->format, size, picture.data(), uint32_t(ImgFormat::Argb8888), size, w * 4);
}

// The back buffer size of the windowed settings the next start's device is made with.
uint32_t g_bufferSize[2] = {800, 600};

void SizeTheDevice() {
    GrDeviceSetProperty(g_device, GrSettingsWindowed, GrPropWidth, g_bufferSize[0]);
    GrDeviceSetProperty(g_device, GrSettingsWindowed, GrPropHeight, g_bufferSize[1]);
    GrDeviceSelectSettings(g_device, GrSettingsWindowed);
    GrDeviceApplySettings(g_device);
}

void StartSizedCycle() {
    g_beforeStart = &SizeTheDevice;
    StartCycle();
    g_beforeStart = nullptr;
}

void StartCapture() {
    StartSizedCycle();
    DxStubOnCode(GrDdiCmdReadBackBuffer, &BackBufferPattern);
}

class FrCapture : public evttest::EvtFixture {
protected:
    void TearDown() override {
        FrameSystemStop();
        evttest::EvtFixture::TearDown();
        if (FrPaintMaterial() != HGrMaterial::None) GrMaterialClose(FrPaintMaterial());
        FrPaintMaterial() = HGrMaterial::None;
        FrCloseStubDevice(g_device);
        g_device = HGrDevice::None;
        FrPaintTable().clear();
        RemoveCaptures();
        RemoveDirectoryW(L"Capture");
        g_bufferSize[0] = 800;
        g_bufferSize[1] = 600;
    }
    static void RemoveCaptures() {
        for (uint32_t i = 0; i < 64; ++i) {
            wchar_t name[32];
            std::swprintf(name, 32, L"Capture\\%08u.bmp", i);
            DeleteFileW(name);
        }
    }
    // A live run on a device of 800 x 600 with a window and three frames, recorded into the
    // file. The window's size event comes after the device was made, as in the client.
    void Record(const std::wstring& file) {
        evttest::StartSetup() = &StartSizedCycle;
        static uint8_t record[1140] = {};
        DeleteFileW(file.c_str());
        EvtStart(&evttest::StartHandler, sizeof record, record, file.c_str());
        Resync();
        Tick(0);
        OsInputPostMessage(nullptr, WM_SIZE, 0, MAKELPARAM(1024, 768));
        for (int i = 0; i < 3; ++i) Tick(16);
        EvtQuit();
        Resync();
        Tick(16);
        ASSERT_EQ(EvtSchedulerStateCount(), 0u);
        EvtSchedulerResetForTest();
        // A replay starts as a fresh process does: no window size seen yet.
        EvtOsResetForTest();
        GrMaterialClose(FrPaintMaterial());
        FrPaintMaterial() = HGrMaterial::None;
        FrCloseStubDevice(g_device);
        g_device = HGrDevice::None;
        FrPaintTable().clear();
    }
    // Replays the file to its end; the captured bitmaps' names.
    std::vector<std::wstring> Replay(const std::wstring& file) {
        evttest::StartSetup() = &StartCapture;
        EXPECT_EQ(EvtPlaybackStart(&evttest::StartHandler, file.c_str()), 1);
        Resync();
        for (int i = 0; i < 200 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
        EXPECT_EQ(EvtSchedulerStateCount(), 0u);
        std::vector<std::wstring> names;
        for (uint32_t i = 0; i < 64; ++i) {
            wchar_t name[32];
            std::swprintf(name, 32, L"Capture\\%08u.bmp", i);
            if (!PathFileExists(name)) break;
            names.push_back(name);
        }
        return names;
    }
};

int32_t g_shownAtStart = 99;
void StartNotingTheCursor() {
    StartSizedCycle();
    g_shownAtStart = FrCursorShownCount();
}

// The frame system that starts in a replay hides the cursor; a live start leaves it shown.
TEST_F(FrCapture, AReplayStartsWithTheCursorHidden) {
    const std::wstring file = TempFile(L"FrCursor.rec");
    Record(file);
    evttest::StartSetup() = &StartNotingTheCursor;
    ASSERT_EQ(EvtPlaybackStart(&evttest::StartHandler, file.c_str()), 1);
    Resync();
    for (int i = 0; i < 200 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
    EXPECT_EQ(g_shownAtStart, -1);
}

// The recording keeps the device's back buffer size (not the window size, which is not known
// yet when the device is made), and capture keeps that size, so captured frames compare with
// the recorded run's pictures. A replay on a device of another size ends at the device record.
TEST_F(FrCapture, PlaybackWithACaptureFolderWritesTheRecordedSizeOrEndsOnAnotherDevice) {
    const std::wstring file = TempFile(L"FrCapture.rec");
    Record(file);
    ASSERT_FALSE(PathFileExists(L"Capture\\00000000.bmp")) << "a live run writes nothing";
    ASSERT_TRUE(CreateDirectoryW(L"Capture", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);

    struct Case {
        uint32_t width, height;
        bool same;
    };
    const Case cases[] = {{800, 600, true}, {640, 480, false}, {800, 480, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        RemoveCaptures();
        g_bufferSize[0] = c.width;
        g_bufferSize[1] = c.height;
        HvLogLines lines;
        const std::vector<std::wstring> names = Replay(file);
        if (!c.same) {
            EXPECT_EQ(lines.Count(L"recording's device (" + std::to_wstring(uint32_t(GrBackEndStub)) +
                                  L", 800x600) differs from this run's"),
                      1u);
            EXPECT_TRUE(names.empty()) << "the replay ends before its first frame";
        } else {
            EXPECT_EQ(lines.Count(L"differs from this run's"), 0u);
            ASSERT_GE(names.size(), 2u) << "one bitmap per drawn frame";
            EXPECT_EQ(names[1], L"Capture\\00000001.bmp");
            std::vector<uint8_t> bmp = ReadAll(names[0]);
            ASSERT_GE(bmp.size(), 54u + 800u * 600u * 3u);
            EXPECT_EQ(bmp[0], 'B');
            EXPECT_EQ(bmp[1], 'M');
            const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<uint32_t>(bmp[13]) << 24;
            EXPECT_EQ(uint32_t(bmp[18] | bmp[19] << 8), 800u);
            EXPECT_EQ(uint32_t(bmp[22] | bmp[23] << 8), 600u);
            // Every pixel carries the pattern's blue; along a row the red counts the columns.
            uint32_t blue = 0;
            for (uint32_t i = 0; i < 800u * 600u; ++i) blue += bmp[offset + 3 * i] == 0x5A ? 1 : 0;
            EXPECT_EQ(blue, 800u * 600u);
            for (uint32_t x = 0; x < 300; ++x) ASSERT_EQ(bmp[offset + 3 * x + 2], x & 0xFF) << x;
            EXPECT_EQ(GrDeviceGetActiveSettings(g_device), static_cast<uint32_t>(GrSettingsWindowed))
                << "capture leaves the device's settings as they are";
        }
        FrameSystemStop();
        EvtSchedulerResetForTest();
        EvtOsResetForTest();
        GrMaterialClose(FrPaintMaterial());
        FrPaintMaterial() = HGrMaterial::None;
        FrCloseStubDevice(g_device);
        g_device = HGrDevice::None;
        FrPaintTable().clear();
    }
}

// --- The device of the interactive context --------------------------------------------------------

uint32_t g_liveAtShutdown = 0;
void CountAtShutdown(const EvtMessage*, const void*) { g_liveAtShutdown = GrDeviceTestLiveCount(); }

void StartAndDropOwnHandle() {
    g_device = FrOpenStubDevice();
    FrameSystemStart(g_device);
    EvtHandlerRegister(kEvtShutdown, &StopOnShutdown, 0);
    EvtHandlerRegister(kEvtShutdown, &CountAtShutdown, 0);
    HandleClose(reinterpret_cast<HandleRecord*>(g_device)); // the starter lets go of its own handle
    g_device = HGrDevice::None;
}

class FrDevice : public evttest::EvtFixture {
protected:
    void TearDown() override {
        evttest::EvtFixture::TearDown();
        FrCloseStubDevice(HGrDevice::None);
    }
};

TEST_F(FrDevice, TheContextKeepsTheDeviceUntilItEndsAndReleasesItOnce) {
    g_liveAtShutdown = 0;
    evttest::StartSetup() = &StartAndDropOwnHandle;
    static uint8_t record[1140] = {};
    EvtStart(&evttest::StartHandler, sizeof record, record, nullptr);
    Resync();
    Tick(0);
    EXPECT_EQ(GrDeviceTestLiveCount(), 1u);
    EXPECT_NE(FrameDeviceGet(), HGrDevice::None);
    Tick(16);
    EXPECT_EQ(GrDeviceTestLiveCount(), 1u);
    EvtQuit();
    Resync();
    for (int i = 0; i < 10 && EvtSchedulerStateCount() != 0; ++i) Tick(1);
    ASSERT_EQ(EvtSchedulerStateCount(), 0u);
    EXPECT_EQ(g_liveAtShutdown, 1u) << "alive while the shutdown handlers run";
    EXPECT_EQ(GrDeviceTestLiveCount(), 0u) << "released when the context ended";
    EXPECT_EQ(FrameDeviceGet(), HGrDevice::None);
}

HV_CHILD_CASE(FrDeviceSettingsRefused) {
    HGrDevice device = FrOpenStubDevice();
    GrDeviceSelectSettings(device, GrSettingsWindowed); // pending settings to apply
    DxStubScriptAnswer(GrDdiCmdApplySettings, 7);
    FrameDeviceHold(device);
    std::printf("still running\n");
}

TEST(FrDeviceChild, ADeviceThatRefusesItsSettingsEndsTheProgram) {
    HvChildResult r = HvRunChild("FrDeviceSettingsRefused");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Failed to validate Gr device"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("still running"), std::string::npos);
}

} // namespace

} // namespace fr_fr_system_test
