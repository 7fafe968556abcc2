// Start-up and shutdown of the interface on the recording stub back end: the display-mode rule
// with scripted modes and apply results, the graphics hardware check with scripted device ids
// and answered alerts, "noshaders", and the start record's settings reaching the neighbours.
#include "tests/Ui/UiArtHarness.h"

#include "tests/Dx9/Dx9StackSupport.h"

#include "Base/rtl/Handle.h"
#include "Core/Param.h"
#include "Const/ConstKey.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/UiApi.h"
#include "Ui/UiApiInternal.h"
#include "Ui/UiContext.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ui_ui_start_test {

namespace {

// One display mode the stub back end offers. Its position in the script's list is the mode number
// the display-mode query asks for.
struct Mode {
    uint32_t width, height, depth, refresh;
};
// One apply the back end saw: the active set and its size, depth and refresh.
struct Apply {
    uint32_t set, width, height, depth, refresh;
    // Lets a test compare a whole apply at once, so an unexpected set or refresh fails as surely
    // as a wrong size.
    bool operator==(const Apply& o) const {
        return set == o.set && width == o.width && height == o.height && depth == o.depth && refresh == o.refresh;
    }
};

// Works in both directions: modes, vendor, device and answer are read by the stubs, while applies,
// calls and the counters are written by them. Nothing resets itself between two starts, so a test
// that starts twice clears what it wants to count afresh.
struct StartScript {
    std::vector<Mode> modes;
    uint32_t vendor = 0x10DE, device = 0x0200;
    std::vector<Apply> applies;
    std::vector<std::string> calls;
    int answer = 1; // the player's answer to the hardware warning
    uint32_t asks = 0, alerts = 0, quits = 0, ends = 0;
};
// The callbacks below capture nothing, so they reach the running test's script through this
// pointer. SetUp points it at the fixture's member; TearDown clears it only after the hooks and
// handlers are taken out, because most of them use it without a check.
StartScript* s_script = nullptr;

void Note(const std::string& s) {
    if (s_script) s_script->calls.push_back(s);
}

// Does nothing for the file it is asked for, so a text lookup after start-up reads no string file.
void NoStringFiles(uint32_t) {}

class UiStartTest : public UiArtHarness {
public:
    bool WithArt() const override { return false; }
    void SetUp() override {
        UiArtHarness::SetUp();
        // A failed ASSERT in the harness only leaves the harness's own SetUp, so it has to be
        // checked here. TearDown still runs after this return, which is why it tests the device
        // before using it.
        if (HasFatalFailure()) return;
        s_script = &m_script;
        // Start-up starts the toolkit on a device of its own.
        FrameSystemStop();
        FrameDeviceRelease();
        // Start-up sets up fonts and text styles itself. KeysStylesAndNoUi checks a style by its
        // index, so the tables must begin from the same state for each start.
        FrameFontResetForTest();
        FrTextStylesResetForTest();
        UiTestSetBackEnd(GrBackEndStub);
        UiTestHooks h{};
        // Page numbers end up in the call list as text: "alert 1" when no display mode was
        // accepted, "alert 6" for a driver error.
        h.alertShow = [](const char*, int page) {
            ++s_script->alerts;
            Note("alert " + std::to_string(page));
        };
        // An answer of 1 lets start-up go on, 0 makes it give up with result 0.
        h.alertAsk = [](const char*, const char*, int) {
            ++s_script->asks;
            return s_script->answer;
        };
        // Stopping the loop and ending the context are counted apart, because the tests expect a
        // failure to do the second and not the first.
        h.stop = [] { ++s_script->quits; };
        h.endContext = [] { ++s_script->ends; };
        h.setupTexts = [] { Note("texts"); };
        h.installTerritory = [] { return int32_t(0); };
        h.loginTerritory = [] { return int32_t(0); };
        UiTestSetHooks(&h);
        // The braces leave the entries not set below at null.
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.MapSetOption = [](uint32_t o, uint32_t v) { Note("map " + std::to_string(o) + "=" + std::to_string(v)); };
        // Volumes are noted as whole percentages. Adding 0.5 before the cast rounds to nearest, so
        // 0.8 gives "master 80" even if the float product lands just under 80.
        t.SndSetMasterVolume = [](float v) { Note("master " + std::to_string(int(v * 100 + 0.5f))); };
        t.SndSetChannelVolume = [](uint32_t c, float v) {
            Note("channel " + std::to_string(c) + "=" + std::to_string(int(v * 100 + 0.5f)));
        };
        // Only the presence of a window is noted: start-up hands one over and shutdown takes it
        // back with null.
        t.SndSetWindow = [](void* w) { Note(w ? "window" : "no window"); };
        t.ModelEffectsLoad = [](uint32_t id, const wchar_t*) { Note("effects " + std::to_string(id)); };
        t.ModelImpostorsInitialize = [] { Note("impostors"); };
        t.ModelImpostorsShutdown = [] { Note("impostors released"); };
        t.PostProcStart = [] {
            Note("post start");
            return 1u;
        };
        t.PostProcStop = [] { Note("post stop"); };
        t.GmContextCreate = [] { Note("game context"); };
        t.AgentViewHideAll = [] { Note("agents hidden"); };
        t.GmContextDestroy = [] { Note("contexts destroyed"); };
        UiNeighboursSet(&t);
        // The answers are written through the pointers inside the record, so the record itself can
        // stay const. A mode number past the end of the list fails; with an empty list that
        // already happens at mode 0.
        DxStubOnCode(GrDdiCmdDisplayMode, [](DxStubCall& call) {
            const auto* rec = reinterpret_cast<const GrDdiDisplayModeRecord*>(call.record);
            if (rec->mode >= s_script->modes.size()) {
                call.answer = GrDdiFailure;
                return;
            }
            const Mode& m = s_script->modes[rec->mode];
            *rec->width = m.width;
            *rec->height = m.height;
            *rec->depth = m.depth;
            *rec->refresh = m.refresh;
        });
        // A window handle that names no window: the platform's window calls ignore it.
        DxStubOnCode(GrDdiCmdGetWindow, [](DxStubCall& call) {
            *reinterpret_cast<const GrDdiGetWindowRecord*>(call.record)->window = reinterpret_cast<void*>(0x7FFF0);
        });
        // Reads back through the callbacks what the device is about to apply. The apply is
        // recorded whatever answer is scripted for it, so refused attempts appear in the list too.
        DxStubOnCode(GrDdiCmdApplySettings, [](DxStubCall& call) {
            const GrDdiCallbacks* cb = call.callbacks;
            if (!cb) return;
            uint32_t set = 0, w = 0, h = 0, d = 0, r = 0;
            // Set 0 is the full-screen set and set 2 the windowed one.
            cb->DdiDeviceGetSettings(call.slot, &set);
            cb->DdiDeviceGetProperty(call.slot, GrPropWidth, &w);
            cb->DdiDeviceGetProperty(call.slot, GrPropHeight, &h);
            cb->DdiDeviceGetProperty(call.slot, GrPropColorDepth, &d);
            // The refresh rate travels in the present option; 0 means no particular rate is asked
            // for.
            cb->DdiDeviceGetProperty(call.slot, GrPropPresentOption, &r);
            s_script->applies.push_back(Apply{set, w, h, d, r});
            // The scripted hardware ids go into both the full-screen and the windowed set, so the
            // hardware check sees them whichever one is active.
            for (uint32_t s : {0u, 2u}) {
                cb->DdiDeviceSetProperty(call.slot, s, GrPropPciVendor, s_script->vendor, 0);
                cb->DdiDeviceSetProperty(call.slot, s, GrPropPciDevice, s_script->device, 0);
            }
        });
        // 1280 x 1024 is offered at 75 with 32 bits but at 85 only with 16 bits, which separates a
        // usable refresh rate from one that must be dropped. 800 x 600 is there for the safe mode.
        m_script.modes = {{800, 600, 32, 60}, {1280, 1024, 32, 60}, {1280, 1024, 32, 75}, {1280, 1024, 16, 85},
                          {1600, 1200, 24, 60}};
        PrSetNumber(kPrNumScreenSizeX, 1280);
        PrSetNumber(kPrNumScreenSizeY, 1024);
        PrSetFlag(46, 0); // Windowed
    }
    // The order matters: shutdown runs while hooks, neighbours and script are still in place, then
    // these are removed, and the script pointer is cleared before the harness tears down its own
    // part.
    void TearDown() override {
        Stop();
        TextSetLanguage(0);
        // The harness's context ends holding its own device again.
        if (device != HGrDevice::None) FrameDeviceHold(device);
        TextSetLoader(&NoStringFiles, kConstTextStringsPerFile);
        // An empty handler replaces the scripted one, which would otherwise read the script
        // through a null pointer in a later test.
        DxStubOnCode(GrDdiCmdDisplayMode, {});
        DxStubOnCode(GrDdiCmdApplySettings, {});
        DxStubOnCode(GrDdiCmdGetWindow, {});
        UiTestSetBackEnd(0);
        UiTestSetHooks(nullptr);
        UiNeighboursSet(nullptr);
        // Switches are cleared here as well as in the tests, since a failed ASSERT leaves a test
        // before it reaches its own reset.
        for (ParamIndex p : {kParamMce, kParamWindowed, kParamNoShaders, kParamDx8, kParamNoUi}) ParamSetSwitch(p, 0);
        if (device != HGrDevice::None) GrDeviceSetDefault(device);
        s_script = nullptr;
        UiArtHarness::TearDown();
    }
    // Shutdown as the program's end does it: the event system lets go of the device too.
    void Stop() {
        UiShutdown();
        FrameFontResetForTest();
        FrTextStylesResetForTest();
        // Tests call Stop themselves and TearDown calls it again, and a failed start may hold no
        // device, so the release is conditional.
        if (FrameDeviceGet() != HGrDevice::None) FrameDeviceRelease();
    }
    // Returns the result of UiInitialize: 1 when the interface is up, 0 when start-up gave up.
    int Start(UiStartRecord r = UiStartRecord{}) {
        const int ok = UiInitialize(&r);
        // Set after UiInitialize so that it replaces whatever loader start-up left in place.
        TextSetLoader(&NoStringFiles, kConstTextStringsPerFile);
        return ok;
    }
    // Exact match anywhere in the list, regardless of order. Where order counts, a test compares
    // the whole list instead.
    bool Called(const std::string& s) const {
        for (const std::string& c : m_script.calls)
            if (c == s) return true;
        return false;
    }
    StartScript m_script;
};

TEST_F(UiStartTest, FullScreenModeFromThePreferences) {
    struct Case {
        uint32_t refresh;
        uint32_t safe;
        // Depth is 24 in every row, although the modes that match are listed with 32 bits.
        Apply first;
    } cases[] = {
        {75, 0, {0, 1280, 1024, 24, 75}}, // offered: kept
        {85, 0, {0, 1280, 1024, 24, 0}},  // 85 only at 16 bits: the size stays, refresh 0
        {75, 1, {0, 800, 600, 24, 0}},    // Alt, Ctrl and Shift held
    };
    for (const Case& c : cases) {
        // Preference 13 holds the wanted refresh rate.
        PrSetNumber(13, c.refresh);
        UiStartRecord r{};
        r.safeDisplay = c.safe;
        ASSERT_EQ(Start(r), 1);
        ASSERT_FALSE(m_script.applies.empty());
        // Only the first attempt shows the rule; later entries would be fallbacks.
        EXPECT_EQ(m_script.applies[0].set, c.first.set) << c.refresh << " " << c.safe;
        EXPECT_EQ(m_script.applies[0].width, c.first.width) << c.refresh << " " << c.safe;
        EXPECT_EQ(m_script.applies[0].height, c.first.height);
        EXPECT_EQ(m_script.applies[0].depth, c.first.depth);
        EXPECT_EQ(m_script.applies[0].refresh, c.first.refresh) << c.refresh << " " << c.safe;
        // Stopping and clearing makes applies[0] belong to the next case alone.
        Stop();
        m_script.applies.clear();
    }
    // An unknown size: 800 x 600.
    PrSetNumber(kPrNumScreenSizeX, 1111);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(m_script.applies[0].width, 800u);
    // The preference still asks for 75 from the last case, yet the rate is 0 because the wanted
    // size was not found.
    EXPECT_EQ(GrDeviceGetSettingsProperty(HGrDevice::None, 0, GrPropPresentOption), 0u);
}

TEST_F(UiStartTest, WindowedAndFallbacks) {
    // Windowed wanted: the windowed set first; with "mce" the full screen is still tried first.
    PrSetFlag(46, 1);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(m_script.applies[0].set, 2u);
    Stop();
    m_script.applies.clear();
    ParamSetSwitch(kParamMce, 1);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(m_script.applies[0].set, 0u);
    Stop();
    m_script.applies.clear();
    ParamSetSwitch(kParamMce, 0);
    // Both refused: the fallback sizes in order until one is taken.
    PrSetFlag(46, 0);
    // Four refusals use up the wanted full-screen mode, the windowed set and both 1024 x 768
    // sizes, so the fifth attempt, 800 x 600 at 32 bits, is the one taken.
    DxStubScriptAnswer(GrDdiCmdApplySettings, GrDdiFailure, 4);
    ASSERT_EQ(Start(), 1);
    // Guards the indexing below, which reaches entry 4.
    ASSERT_GE(m_script.applies.size(), 5u);
    EXPECT_EQ(m_script.applies[1].set, 2u);
    EXPECT_EQ(m_script.applies[2], (Apply{0, 1024, 768, 32, 0}));
    EXPECT_EQ(m_script.applies[3], (Apply{0, 1024, 768, 16, 0}));
    EXPECT_EQ(m_script.applies[4], (Apply{0, 800, 600, 32, 0}));
}

TEST_F(UiStartTest, EveryModeRefusedEndsInTheAlertAndResultZero) {
    // Seven refusals match the number of attempts exactly. None is left over, so the second start
    // further down can succeed.
    DxStubScriptAnswer(GrDdiCmdApplySettings, GrDdiFailure, 7);
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(m_script.applies.size(), 7u); // full screen, windowed, five fallbacks
    EXPECT_EQ(m_script.alerts, 1u);
    EXPECT_TRUE(Called("alert 1"));
    // The context ends (a replay too), not the loop.
    EXPECT_EQ(m_script.ends, 1u);
    EXPECT_EQ(m_script.quits, 0u);
    EXPECT_FALSE(UiContextExists());
    // No display modes at all: 800 x 600 is tried and taken.
    m_script.modes.clear();
    m_script.applies.clear();
    EXPECT_EQ(Start(), 1);
    EXPECT_EQ(m_script.applies[0].width, 800u);
}

TEST_F(UiStartTest, HardwareWarnings) {
    struct Case {
        uint32_t vendor, device;
        bool warnFirst, warnSecond;
    } cases[] = {
        {0x1234, 0x0001, true, false},  // unknown vendor: once per device id
        {0x10DE, 0x0020, true, true},   // always-warn list
        {0x8086, 0x7125, true, false},  // warn-once list
        {0x1002, 0x9999, false, false}, // known vendor, not listed
    };
    for (const Case& c : cases) {
        m_script.vendor = c.vendor;
        m_script.device = c.device;
        // Preference 12 remembers the last device seen; 0 means none of the cases counts as known
        // yet.
        PrSetNumber(12, 0);
        // Both passes share preference 12. Device 0x7125 asks once, is stored and stays silent the
        // second time; 0x0020 is not stored and asks again.
        for (bool warn : {c.warnFirst, c.warnSecond}) {
            m_script.asks = 0;
            ASSERT_EQ(Start(), 1) << std::hex << c.vendor << ":" << c.device;
            EXPECT_EQ(m_script.asks, warn ? 1u : 0u) << std::hex << c.vendor << ":" << c.device;
            // The always-warn list never becomes the last device.
            if (!(c.warnFirst && c.warnSecond)) {
                // Holds for the unlisted device 0x9999 too: it is remembered although no warning
                // was shown.
                EXPECT_EQ(PrGetNumber(12), c.device);
            }
            Stop();
        }
    }
    // A refused warning: result 0 and no frame system.
    m_script.vendor = 0x5333;
    // Preference 12 still holds 0x9999 from the last case, so this device counts as new and the
    // warning comes up.
    m_script.device = 0x8A26;
    m_script.answer = 0;
    m_script.ends = 0;
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(m_script.ends, 1u);
    EXPECT_EQ(m_script.quits, 0u);
    EXPECT_EQ(FrameLiveCount(), 0u);
}

TEST_F(UiStartTest, StartRecordSettingsAndShutdownOrder) {
    ParamSetSwitch(kParamNoShaders, 1);
    UiStartRecord r{};
    r.postProcess = 1;
    r.reflections = 2;
    r.terrainQuality = 3;
    r.noLod = 5;
    r.volMaster = 80;
    r.volMusic = 250; // out of range: full volume
    r.volUi = 10;
    r.textureLod = 2;
    // Makes sure the capability record found below comes from this start.
    DxStubLogClear();
    ASSERT_EQ(Start(r), 1);
    for (const char* s : {"game context", "map 1=2", "map 2=3", "map 3=1", "master 80", "channel 3=100",
                          "channel 2=10", "post start", "impostors", "effects 206255", "window"})
        EXPECT_TRUE(Called(s)) << s;
    // The texture setting must reach the full-screen and the windowed set alike.
    EXPECT_EQ(GrDeviceGetSettingsProperty(HGrDevice::None, 0, GrPropTextureReduction), 2u);
    EXPECT_EQ(GrDeviceGetSettingsProperty(HGrDevice::None, 2, GrPropTextureReduction), 2u);
    const int32_t caps = DxStubFindRecord(GrDdiCmdRemoveCaps);
    // A negative index means no such record was logged; the check comes before the cast to
    // unsigned.
    ASSERT_GE(caps, 0);
    EXPECT_EQ(DxStubWord(DxStubGetRecord(uint32_t(caps)), 0), 0xC08000u);
    EXPECT_GE(UiLanguageGet(0), 0);
    EXPECT_GE(UiLanguageGet(1), 0);
    EXPECT_TRUE(UiContextExists());
    // Leaves only the calls made by shutdown for the comparison.
    m_script.calls.clear();
    Stop();
    // Compares the full list, so an extra call fails as well as a wrong order.
    EXPECT_EQ(m_script.calls,
              (std::vector<std::string>{"no window", "post stop", "impostors released", "contexts destroyed"}));
    EXPECT_FALSE(UiContextExists());
}

TEST_F(UiStartTest, KeysStylesAndNoUi) {
    ParamSetSwitch(kParamNoUi, 1);
    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(Called("agents hidden"));
    EXPECT_EQ(FrameUiIsShown(), 0u);
    uint32_t keys[kFrameKeyBindingCount] = {};
    FrameKeyBindingsGet(kFrameKeyBindingCount, keys);
    EXPECT_EQ(std::vector<uint32_t>(keys, keys + kFrameKeyBindingCount),
              std::vector<uint32_t>(ConstKeyGetDefaults(), ConstKeyGetDefaults() + kFrameKeyBindingCount));
    EXPECT_EQ(FrTextStyleFind(L"BannerSub"), 9);
    ParamSetSwitch(kParamNoUi, 0);
    Stop();
    EXPECT_EQ(FrameUiIsShown(), 1u); // shutdown gives the shown counter back
}

TEST_F(UiStartTest, DriverErrorEndsTheProgramAfterTheAlert) {
    ASSERT_EQ(Start(), 1);
    const uint32_t word = 0;
    Dispatch(kEvtDriverNotice, &word, sizeof word);
    EXPECT_TRUE(Called("alert 6"));
    EXPECT_EQ(m_script.ends, 1u);
    EXPECT_EQ(m_script.quits, 0u);
    EXPECT_EQ(LogCount(L"Driver internal error encountered."), 1u);
    // After shutdown the handler is gone.
    Stop();
    // The count of 1 is from the first notice; a handler still registered would raise it to 2.
    Dispatch(kEvtDriverNotice, &word, sizeof word);
    EXPECT_EQ(m_script.ends, 1u);
}

} // namespace

// ---- On a real window -----------------------------------------------------------------------------

namespace {

// Repeats the fixture on a real Direct3D 9 device. Hooks and neighbours stay the recording ones;
// the inherited tests are not run again, as they are registered for the base fixture only.
class UiStartWindowTest : public UiStartTest {
public:
    HGrDevice OpenDevice() override { return Dx9StackOpenDevice(640, 480); }
    void CloseDevice(HGrDevice d) override {
        if (d != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(d));
    }
};

TEST_F(UiStartWindowTest, StartsAndStopsOnDirect3D9) {
    ASSERT_NE(device, HGrDevice::None);
    // The device this machine reports is the last one seen: no warning.
    const uint32_t vendor = GrDeviceGetProperty(device, GrPropPciVendor);
    const uint32_t id = GrDeviceGetProperty(device, GrPropPciDevice);
    PrSetNumber(12, id);
    PrSetFlag(46, 1); // windowed
    PrSetNumber(kPrNumWindowSizeX, 800);
    PrSetNumber(kPrNumWindowSizeY, 600);
    // Has to come after SetUp, which chose the stub, and before Start.
    UiTestSetBackEnd(GrBackEndDx9);
    UiStartRecord r{};
    r.volMaster = 100;
    ASSERT_EQ(Start(r), 1);
    // These devices warn even when they were the last one seen, so the count is not checked for
    // them. The scripted answer of 1 still lets the start succeed.
    const bool alwaysWarn = vendor == 0x10DE && id <= 0x00A0; // the always-warn list's NV rows
    if (!alwaysWarn) {
        EXPECT_EQ(m_script.asks, 0u);
    }
    EXPECT_EQ(GrDeviceGetBackEnd(HGrDevice::None), uint32_t{GrBackEndDx9});
    EXPECT_TRUE(Called("window"));
    EXPECT_GT(FrameLiveCount(), 0u); // the toolkit's root
    EXPECT_EQ(FrameDeviceGet() != HGrDevice::None, true);
    Step(0.016f);
    Stop();
    EXPECT_FALSE(UiContextExists());
    EXPECT_TRUE(Called("no window"));
}

} // namespace

} // namespace ui_ui_start_test
