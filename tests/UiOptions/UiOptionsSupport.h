// What the options tests share: preferences on a scratch file, a recording neighbour table
// (map options, agent shadows, post-processing, a scriptable sound device, the camera setters,
// the 3-D sound defaults and the real key capture box), the recording
// device's display modes and answers, the platform calls of the interface, and the way a
// player's choice reaches a page (a list, box or slider changes and notifies its parent).
#pragma once

#include "tests/support/HvTempDir.h"
#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Ui/Game/GmKeyCapture.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"
#include "Core/PrTest.h"

#include <string>
#include <vector>

struct OptMode {
    uint32_t width, height, depth, refresh;
};

// What the neighbours received and what the fake sound device reports.
struct OptNbState {
    uint32_t map[4] = {0, 2, 2, 0};
    uint32_t shadows = 2;
    uint32_t postOn = 0;
    std::vector<std::string> calls; // "PostProcStart", "Shadow 3", "Map 2 1", "ApplyTerrain", "Eax 0" ...
    float master = 1.0f;
    float channel[5] = {0.75f, 0.75f, 0.75f, 0.75f, 0.75f};
    int32_t quality = 2;
    uint32_t focus = 1, hardware = 0, eax = 0, stereo = 0;
    uint32_t has3d = 1, hasEax = 1, outputKind = 2, pluginStatus = 0;
    uint32_t fov = 0;
    float rotation = 0.0f;
    float defaults3d[4] = {}; // the last 3-D defaults set
    uint32_t defaults3dCalls = 0;
};

inline OptNbState& OptNb() {
    static OptNbState s;
    return s;
}

inline void OptInstallNeighbours() {
    OptNb() = OptNbState{};
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.MapSetOption = [](uint32_t o, uint32_t v) {
        if (o < 4) OptNb().map[o] = v;
        OptNb().calls.push_back("Map " + std::to_string(o) + " " + std::to_string(v));
    };
    t.MapGetOption = [](uint32_t o) { return o < 4 ? OptNb().map[o] : 0u; };
    t.MapApplyTerrainQuality = [] { OptNb().calls.push_back("ApplyTerrain"); };
    t.AgentSetShadowQuality = [](uint32_t q) {
        OptNb().shadows = q;
        OptNb().calls.push_back("Shadow " + std::to_string(q));
    };
    t.AgentGetShadowQuality = [] { return OptNb().shadows; };
    t.PostProcStart = [] {
        OptNb().postOn = 1;
        OptNb().calls.push_back("PostProcStart");
        return 1u;
    };
    t.PostProcStop = [] {
        OptNb().postOn = 0;
        OptNb().calls.push_back("PostProcStop");
    };
    t.PostProcIsOn = [] { return OptNb().postOn; };
    t.SndSetMasterVolume = [](float v) { OptNb().master = v; };
    t.SndGetMasterVolume = [] { return OptNb().master; };
    t.SndSetChannelVolume = [](uint32_t c, float v) {
        if (c < 5) OptNb().channel[c] = v;
    };
    t.SndGetChannelVolume = [](uint32_t c) { return c < 5 ? OptNb().channel[c] : 0.0f; };
    t.SndSetQuality = [](int32_t q) { OptNb().quality = q <= 0 ? 0 : q > 3 ? 4 : q; };
    t.SndGetQuality = [] { return OptNb().quality; };
    t.SndSetGlobalFocus = [](uint32_t on) { OptNb().focus = on; };
    t.SndGetGlobalFocus = [] { return OptNb().focus; };
    t.SndSetHardware3d = [](uint32_t on) { OptNb().hardware = on; };
    t.SndGetHardware3d = [] { return OptNb().hardware; };
    t.SndSetEax = [](uint32_t on) {
        OptNb().eax = on;
        OptNb().calls.push_back("Eax " + std::to_string(on));
    };
    t.SndGetEax = [] { return OptNb().eax; };
    t.SndSetOptimizeStereo = [](uint32_t on) { OptNb().stereo = on; };
    t.SndGetOptimizeStereo = [] { return OptNb().stereo; };
    t.SndHas3dVoices = [] { return OptNb().has3d; };
    t.SndHasEax = [] { return OptNb().hasEax; };
    t.SndGetOutputKind = [] { return OptNb().outputKind; };
    t.SndGetPluginStatus = [] { return OptNb().pluginStatus; };
    t.SndResetDefaults = [] {
        OptNbState& s = OptNb();
        s.focus = 0, s.hardware = 0, s.eax = 0, s.stereo = 0, s.quality = 2;
        for (float& c : s.channel) c = 0.8f;
    };
    t.GmCameraSetFov = [](uint32_t fov) { OptNb().fov = fov; };
    t.GmCameraSetRotationSpeed = [](float speed) { OptNb().rotation = speed; };
    t.SndSet3dDefaults = [](float rolloff, float minFactor, float maxFactor, float range) {
        OptNbState& s = OptNb();
        s.defaults3d[0] = rolloff, s.defaults3d[1] = minFactor, s.defaults3d[2] = maxFactor, s.defaults3d[3] = range;
        ++s.defaults3dCalls;
    };
    t.GmKeyCaptureProc = &KeyCaptureProc;
    UiNeighboursSet(&t);
}

// The platform calls of the interface the graphics page may make when the display is lost.
struct OptPlatform {
    std::vector<std::string> alerts;
    int stops = 0;
};
inline OptPlatform& OptPlatformLog() {
    static OptPlatform p;
    return p;
}

class OptionsHarness : public UiHarness {
public:
    void SetUp() override {
        m_prefFile = m_prefDir.Path(L"prefs.ini");
        PrUnload();
        PrServices s{};
        s.nowMs = [] { return 0u; };
        s.timerAdd = [](uint32_t, float) {};
        s.timerRemove = [](uint32_t) {};
        s.localFile = m_prefFile.c_str();
        PrSetServices(&s);
        PrLoad();
        UiHarness::SetUp();
        OptInstallNeighbours();
        OptPlatformLog() = OptPlatform{};
        UiTestHooks hooks{};
        hooks.alertShow = [](const char* text, int) { OptPlatformLog().alerts.push_back(text ? text : ""); };
        hooks.stop = [] { ++OptPlatformLog().stops; };
        UiTestSetHooks(&hooks);
        SetModes({});
    }
    void TearDown() override {
        UiHarness::TearDown();
        UiTestSetHooks(nullptr);
        UiNeighboursSet(nullptr);
        PrUnload();
        PrSetServices(nullptr);
    }

    // The texts the pages show: the display-mode texts in words, every other one its number.
    std::string StringSource() const override {
        std::string source = "language 0\n"
                             "1 OK\n"
                             "1351 Window\n"
                             "78864 Borderless\n"
                             "100267 Full-screen window\n"
                             "1352 %str1%\n"
                             "1354 %num1% Hz\n"
                             "1355 Default\n";
        static const uint32_t kOthers[] = {
            22,    23,    30,    481,   482,   483,   1345,  1346,  1349,  1350,  1353,  1356,  1357,  1358,
            1359,  1360,  1361,  1362,  1363,  1364,  1365,  1366,  1367,  1368,  1369,  1370,  1371,  1372,
            1373,  1374,  1383,  1384,  1385,  1386,  1387,  1388,  1389,  1390,  1391,  1395,  1396,  1397,
            1398,  1399,  1400,  1401,  1402,  1403,  1404,  1406,  1407,  1408,  1409,  1410,  1411,  1412,
            1413,  1414,  1416,  38697, 38698, 38699, 38700, 38701, 38705, 38706, 38707, 38708, 44168, 44169,
            44170, 44171, 50541, 50542, 50543, 73189, 78865, 78866, 78867, 78868, 78869, 78870, 83470, 83471,
            83472, 83473, 83474, 83475, 83476, 94122, 100268, 100274};
        for (uint32_t id : kOthers) source += std::to_string(id) + " T" + std::to_string(id) + "\n";
        return source;
    }

    // The display modes the recording device lists (in order); past the end it refuses.
    void SetModes(std::vector<OptMode> modes) {
        static std::vector<OptMode> s_modes;
        s_modes = std::move(modes);
        DxStubOnCode(GrDdiCmdDisplayMode, [](DxStubCall& call) {
            const auto* rec = reinterpret_cast<const GrDdiDisplayModeRecord*>(call.record);
            if (rec->mode >= s_modes.size()) {
                call.answer = GrDdiFailure;
                return;
            }
            const OptMode& m = s_modes[rec->mode];
            *rec->width = m.width;
            *rec->height = m.height;
            *rec->depth = m.depth;
            *rec->refresh = m.refresh;
        });
    }

    // The device refuses every application of its settings while the condition holds (the
    // whole block the application travels in answers the refusal). Reading a property applies
    // pending settings first, so the refusal has to last, as a display that cannot take a mode
    // does; the condition reads the settings (nothing is pending inside a hand-over).
    static void FailWhile(bool (*condition)()) {
        static bool (*s_condition)() = nullptr;
        static uint32_t s_block = 0xFFFFFFFFu;
        s_condition = condition;
        s_block = 0xFFFFFFFFu;
        DxStubOnCode(DxStubAnyCode, [](DxStubCall& call) {
            const uint32_t block = DxStubGetRecord(call.recordIndex).block;
            if (call.record->code == GrDdiCmdApplySettings && s_condition && s_condition()) s_block = block;
            if (block == s_block) call.answer = GrDdiFailure;
        });
    }

    // The device's state.
    static uint32_t Prop(uint32_t set, uint32_t property) {
        return GrDeviceGetSettingsProperty(HGrDevice::None, set, property);
    }
    static void SetProp(uint32_t set, uint32_t property, uint32_t value) {
        GrDeviceSetProperty(HGrDevice::None, set, property, value);
    }
    static uint32_t Active() { return GrDeviceGetActiveSettings(HGrDevice::None); }
    static void UseFullScreen(uint32_t width, uint32_t height, uint32_t refresh) {
        SetProp(GrSettingsFullScreen, GrPropWidth, width);
        SetProp(GrSettingsFullScreen, GrPropHeight, height);
        SetProp(GrSettingsFullScreen, 8, refresh);
        GrDeviceSelectSettings(HGrDevice::None, GrSettingsFullScreen);
        GrDeviceApplySettings(HGrDevice::None);
    }
    static void UseWindow(uint32_t width, uint32_t height, uint32_t variant = 0) {
        SetProp(GrSettingsWindowed, GrPropWidth, width);
        SetProp(GrSettingsWindowed, GrPropHeight, height);
        SetProp(GrSettingsWindowed, GrPropBorderless, variant);
        GrDeviceSelectSettings(HGrDevice::None, GrSettingsWindowed);
        GrDeviceApplySettings(HGrDevice::None);
    }

    // A player's choices.
    static void Choose(FrameId list, int32_t index) {
        CtlSend81(list, index);
        FrameNotify(list, 6, index, 0);
    }
    static void Tick(FrameId box, bool on) {
        CtlSend71(box, on ? 1 : 0);
        FrameNotify(box, on ? 7 : 8, 0, 0);
    }
    static void Slide(FrameId slider, int32_t value) {
        CtlSend71(slider, value);
        FrameNotify(slider, 7, value, 0);
    }

    // Read-back of a drop-down list: the values and the decoded texts of its items.
    static std::vector<uint32_t> Values(FrameId list) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) out.push_back(CtlDropListGetItemData(list, int32_t(i)));
        return out;
    }
    std::vector<std::wstring> Texts(FrameId list) {
        PumpTexts();
        std::vector<std::wstring> out;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
            wchar_t text[64];
            CtlDropListGetItemText(list, i, 64, text);
            out.emplace_back(text);
        }
        return out;
    }
    static uint32_t SelectedValue(FrameId list) {
        const int32_t sel = CtlDropListGetSel(list);
        return sel < 0 ? 0xFFFFFFFFu : CtlDropListGetItemData(list, sel);
    }
    static uint32_t Checked(FrameId box) { return CtlGet72(box); }

private:
    HvTempDir m_prefDir;
    std::wstring m_prefFile;
};
