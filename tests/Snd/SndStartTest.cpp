// The sound layer's start, device choice, settings, re-initialisation and stop, checked on the
// recording device with a recorder in place of the later parts.
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndTest.h"
#include "Exe/ExeThread.h"
#include "Os/OsSystemInfo.h"
#include "tests/Snd/SndPartRecorder.h"
#include "tests/support/HvLogLines.h"
#include "Exe/ExeTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Steps = std::vector<std::string>;
namespace Rec = SndPartRecorder;

// SndFixture supplies the recording device and the recorder as the layer's parts. Device calls and
// part steps go into separate lists; where a test checks their order against each other, it
// mirrors the device's calls into the recorder's list, where they carry the prefix "dev:".
class SndStart : public SndFixture {};

// The device calls of a start, after SetOptimizeStereo and Init.
const Steps kSystemInfoCalls = {"GetEaxLevel", "GetHardware3dVoices", "GetHardware2dVoices", "GetVendorName",
                                "GetDeviceName"};

// Takes the first list by value, so the shared kSystemInfoCalls can be appended to many lists
// without changing.
Steps Join(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With the type None, SndInit still ends normally: sound is off, the null device is current, and
// neither the device nor the decode thread is touched.
TEST_F(SndStart, NoSoundKeepsTheNullDeviceAndStartsNothing) {
    HvLogLines log;
    SndSetDeviceType(kSndDeviceNone);
    SndInit(0);
    EXPECT_EQ(SndIsSoundOff(), 1u);
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_EQ(Rec::Count("threadStart"), 0u);
    // The steps before the device choice still run: scripts seeded, cache budget set.
    EXPECT_EQ(Rec::Find("scriptsSeed("), 0);
    EXPECT_EQ(Rec::Find("cacheSetBudget"), 1);
    wchar_t names[4096] = {};
    ExeThreadListNames(names, 4096);
    // The recorder would not start a real thread anyway, so the process's own thread list is
    // searched as well.
    EXPECT_EQ(std::wstring(names).find(L"DsDecodeThread"), std::wstring::npos);
    SndShutdown();
    // A second shutdown must be harmless and must leave sound off.
    SndShutdown();
    EXPECT_EQ(SndIsSoundOff(), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Sound"), 0u);
}

// The output mode decides which voice counts are asked for before Set3dSettings. Software mixing
// asks for none. Hardware 3-D asks for the 2-D voices first and goes on to the 3-D voices only
// when there are enough: 32 gives mode 0, while 20 gives mode 1 without the second question.
TEST_F(SndStart, StartMakesTheDeviceCallsInOrder) {
    struct Case {
        const char* name;
        uint32_t hardware3d;
        uint32_t voices2d;
        Steps calls;
        uint32_t mode;
    } cases[] = {
        {"software mixing", 0, 32,
         Join({"SetOptimizeStereo(1)", "Init", "Set3dSettings(1, 0.3, 100, 1080)"}, kSystemInfoCalls), 2},
        {"hardware 3-D", 1, 32,
         Join({"SetOptimizeStereo(1)", "Init", "GetHardware2dVoices", "GetHardware3dVoices",
               "Set3dSettings(1, 0.3, 100, 1080)"},
              kSystemInfoCalls),
         0},
        {"few hardware voices", 1, 20,
         Join({"SetOptimizeStereo(1)", "Init", "GetHardware2dVoices", "Set3dSettings(1, 0.3, 100, 1080)"},
              kSystemInfoCalls),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndTestReset();
        device.ClearCalls();
        // The script and the settings must be in place before SndInit, since the start reads them
        // while it makes the calls compared below.
        device.script.voices2d = c.voices2d;
        SndSetOptimizeStereo(1);
        SndSetHardware3d(c.hardware3d);
        SndInit(0);
        EXPECT_EQ(SndGetDevice(), &device);
        EXPECT_EQ(device.Calls(), c.calls);
        EXPECT_EQ(SndGetOutputMode(), c.mode);
    }
}

TEST_F(SndStart, StartRecordsTheDeviceInTheSystemInformation) {
    device.script.deviceName = "Quiet Card 7";
    device.script.vendorName = "Ivel";
    device.script.voices2d = 48;
    device.script.voices3d = 24;
    device.script.eaxLevel = 3;
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    OsSystemInfo info;
    OsSystemInfoGet(&info);
    EXPECT_STREQ(info.soundDevice, "Quiet Card 7");
    EXPECT_STREQ(info.soundVendor, "Ivel");
    // The three figures are packed into one number: the EAX level from bit 0, the 2-D voices from
    // bit 4 and the 3-D voices from bit 16. Here 3, 48 and 24 give 0x3 | 0x300 | 0x180000 =
    // 0x180303.
    EXPECT_EQ(info.soundCaps, 3u | 48u << 4 | 24u << 16);
}

// Seeding and the cache budget come before the device is touched, the decode thread starts only
// after the device's Init, and the music hears of the reset variables last.
TEST_F(SndStart, StartRunsTheStepsInOrder) {
    Steps merged;
    Rec::Steps().clear();
    device.MirrorInto(&Rec::Steps());
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(77);
    // Copies the list before the mirror is taken off, so the comparison works on a fixed snapshot.
    merged = Rec::Steps();
    device.MirrorInto(nullptr);
    const Steps expected = Join({"scriptsSeed(77)", "cacheSetBudget", "dev:SetOptimizeStereo(0)", "dev:Init",
                                 "threadStart", "environmentsOff", "dev:Set3dSettings(1, 0.3, 100, 1080)", "dev:GetEaxLevel",
                                 "dev:GetHardware3dVoices", "dev:GetHardware2dVoices", "dev:GetVendorName",
                                 "dev:GetDeviceName"},
                                {"musicOnVariable(0x4DD95B92, 0)", "musicOnVariable(0x9F0460BA, 0)"});
    EXPECT_EQ(merged, expected);
}

// A first start clears the start and music theme variables but leaves the ASIO one, which the
// device needs. A re-initialisation clears none, so a change of settings in mid-game does not lose
// the state of the music.
TEST_F(SndStart, StartResetsItsVariablesAndReinitialisationKeepsThem) {
    SndSetVariable(kSndVarStart, 5);
    SndSetVariable(kSndVarMusicTheme, 9);
    SndSetVariable(kSndVarOutputAsio, 1); // set by the start-up before SndInit, read by the device
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    EXPECT_EQ(SndGetVariable(kSndVarStart), 0u);
    EXPECT_EQ(SndGetVariable(kSndVarMusicTheme), 0u);
    EXPECT_EQ(SndGetVariable(kSndVarOutputAsio), 1u);
    SndSetVariable(kSndVarMusicTheme, 3);
    SndSetVariable(0x4242, 8);
    SndSetHardware3d(1); // re-initialises
    // One Init from SndInit and one from the change of the 3-D setting; without the second, the
    // checks below would prove nothing about re-initialisation.
    ASSERT_EQ(device.Count("Init"), 2u);
    EXPECT_EQ(SndGetVariable(kSndVarMusicTheme), 3u);
    EXPECT_EQ(SndGetVariable(0x4242), 8u);
}

// Halfway through a fade of 100,000 ms the channel is well below -500. If the start left the fade
// running, the channel would stay down there. The expected -193 is the level of volume 0.8 in
// hundredths of a decibel: 2000 * log10(0.8) = -193.8, cut towards zero.
TEST_F(SndStart, StartResetsTheChannelFades) {
    SndFadeChannel(1, 100000, 0.0f);
    Frame(0);
    Frame(50000);
    ASSERT_LT(SndGetChannelAttenuation(1), -500);
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    Frame(50);
    EXPECT_EQ(SndGetChannelAttenuation(1), -193);
}

// What uses the device goes before it: sounds and music first, then the decode thread, then the
// cache, and only then the device's Release. The variables and categories made here must be gone
// afterwards too.
TEST_F(SndStart, ShutdownStopsThePartsInOrder) {
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(1);
    SndSetVariable(0x1234, 9);
    SndLoadCategories(nullptr);
    SndFindOrCreateCategory(SndCategoryIdFromAnsi("fog"));
    Steps merged;
    Rec::Steps().clear();
    device.MirrorInto(&Rec::Steps());
    SndShutdown();
    merged = Rec::Steps();
    device.MirrorInto(nullptr);
    const Steps expected = {"soundsDestroyAll", "musicStopAll",         "dev:ClearError",
                            "threadStop",       "cacheRelease",         "dev:Release",
                            "environmentsShutdown"};
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(SndIsSoundOff(), 1u);
    EXPECT_EQ(SndGetVariable(0x1234), 0u);
    SndCategoryInfo info;
    EXPECT_EQ(SndGetCategoryInfo(SndCategoryIdFromAnsi("fog"), &info), 0u);
}

// A failed start still releases the device exactly once, whether the device or the decode thread
// failed, and it stops before the 3-D settings are sent.
TEST_F(SndStart, FailuresLogAndLeaveSoundOff) {
    struct Case {
        const char* name;
        uint32_t initResult;
        uint32_t threadResult;
        const wchar_t* message;
    } cases[] = {
        {"device", 0, 1, L"Sound failed to init"},
        {"decode thread", 1, 0, L"Sound decode thread failed to init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndTestReset();
        device.ClearCalls();
        // Both results are set in each case, so the failure of the first case does not carry over
        // into the second.
        device.script.initResult = c.initResult;
        Rec::threadStartResult = c.threadResult;
        HvLogLines log;
        SndSetDeviceType(kSndDeviceFmod);
        SndInit(0);
        EXPECT_EQ(HvLogLines::Count(c.message), 1u);
        EXPECT_EQ(SndIsSoundOff(), 1u);
        EXPECT_EQ(device.Count("Release"), 1u);
        EXPECT_EQ(device.Count("Set3dSettings"), 0u);
        // Frames run on against the null device.
        Frame(16);
        // The calls were cleared before the start, so a count of zero shows that the frame went to
        // the null device and not to the released one.
        EXPECT_EQ(device.Count("Update"), 0u);
    }
}

// Only the automatic type looks at the hardware 3-D setting; a type that names a device gets that
// device whatever the setting says. The second recording device stands in the DirectSound place,
// so the two can be told apart.
TEST_F(SndStart, DeviceChoiceByType) {
    SndRecordingDevice dsound;
    SndTestSetDevices(&device, &dsound);
    struct Case {
        uint32_t type;
        uint32_t hardware3d;
        ISndDevice* expected;
    } cases[] = {
        {kSndDeviceAuto, 0, &device}, // software mixing: the FMOD Ex device
        {kSndDeviceAuto, 1, &dsound},
        {kSndDeviceFmod, 1, &device},
        {kSndDeviceDsound, 0, &dsound},
        {kSndDeviceMute, 0, SndGetMuteDevice()},
        {kSndDeviceNone, 0, SndGetNullDevice()},
    };
    for (const Case& c : cases) {
        // The trace number holds both inputs: the last digit is the hardware 3-D setting, the
        // digits before it the type.
        SCOPED_TRACE(c.type * 10 + c.hardware3d);
        SndTestReset();
        SndSetDeviceType(c.type);
        SndSetHardware3d(c.hardware3d);
        SndInit(0);
        EXPECT_EQ(SndGetDevice(), c.expected);
    }
    // The second device is a local of this test, so the layer is reset and pointed back at the
    // fixture's device before it goes out of scope.
    SndTestReset();
    SndTestSetDevices(&device, &device);
}

// Having no device at all is reported with the same message as a device whose Init fails, and a
// shutdown after it must still work.
TEST_F(SndStart, AMissingDeviceLeavesTheNullDevice) {
    SndTestSetDevices(nullptr, nullptr);
    HvLogLines log;
    SndInit(0);
    EXPECT_EQ(SndIsSoundOff(), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Sound failed to init"), 1u);
    SndShutdown();
}

// Unlike the null device, the mute device counts as sound being on, although it reports neither
// 3-D voices nor EAX.
TEST_F(SndStart, MuteDeviceStarts) {
    SndSetDeviceType(kSndDeviceMute);
    SndInit(0);
    EXPECT_EQ(SndGetDevice(), SndGetMuteDevice());
    EXPECT_EQ(SndIsSoundOff(), 0u);
    EXPECT_GE(SndTestMuteScratchCapacity(), 4410000u);
    EXPECT_EQ(SndHasHardware3dVoices(), 0u);
    EXPECT_EQ(SndIsEaxSupported(), 0u);
}

// Levels outside 0 to 4 are clamped, not refused: 7 is stored as 4 and -3 as 0. A higher level
// gives more voices and a shorter channel interval. No device is started here, so no hardware
// count limits the budget.
TEST_F(SndStart, QualityIsStoredWithinItsRange) {
    struct Case {
        int32_t level;
        int32_t stored;
        uint32_t budget;
        uint32_t interval;
    } cases[] = {{7, 4, 92, 20}, {-3, 0, 28, 80}, {1, 1, 36, 60}, {2, 2, 44, 40}, {3, 3, 60, 30}, {4, 4, 92, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SndSetQuality(c.level);
        EXPECT_EQ(SndGetQuality(), c.stored);
        EXPECT_EQ(SndGetVoiceBudget(), c.budget);
        EXPECT_EQ(SndGetChannelInterval(), c.interval);
    }
}

// Quality 2 is already set, so setting it again must not ask the device for its voices; the change
// to 3 asks once.
TEST_F(SndStart, SettingTheSameQualityChangesNothing) {
    SndSetHardware3d(1);
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    ASSERT_EQ(SndGetOutputMode(), uint32_t(kSndOutputHardware));
    device.ClearCalls();
    SndSetQuality(2);
    EXPECT_EQ(device.Count("GetHardware3dVoices"), 0u);
    SndSetQuality(3);
    EXPECT_EQ(device.Count("GetHardware3dVoices"), 1u);
    // Hardware mode: the smaller of the device's 3-D voices and the quality's voices.
    EXPECT_EQ(SndGetVoiceBudget(), 32u);
    SndSetQuality(1);
    // Quality 1 wants 36 voices and quality 3 wants 60, so both are cut to the device's 32. The 28
    // of quality 0 fit, so there the quality sets the limit.
    EXPECT_EQ(SndGetVoiceBudget(), 32u);
    SndSetQuality(0);
    EXPECT_EQ(SndGetVoiceBudget(), 28u);
}

TEST_F(SndStart, FewHardwareVoicesBudget28AtEveryQuality) {
    device.script.voices2d = 20;
    SndSetHardware3d(1);
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    EXPECT_EQ(SndGetOutputMode(), uint32_t(kSndOutputFewHardware));
    // Each level differs from the one before it, beginning from the default 2, so no call is
    // skipped as an unchanged quality.
    for (int32_t q : {0, 4, 1, 3, 2}) {
        SndSetQuality(q);
        EXPECT_EQ(SndGetVoiceBudget(), 28u) << q;
    }
}

// EAX can be switched on without hardware 3-D, but it lasts only until the next recomputation.
// Three ways into that are tried: the stereo setting, the 3-D setting and the start.
TEST_F(SndStart, WithoutHardware3dEveryRecomputationSwitchesEaxOff) {
    SndSetEax(1);
    ASSERT_EQ(SndGetEax(), 1u);
    Rec::Steps().clear();
    SndSetOptimizeStereo(1);
    EXPECT_EQ(SndGetEax(), 0u);
    EXPECT_EQ(Rec::Count("environmentsOff"), 1u);
    SndSetEax(1);
    // The 3-D setting is 0 already; even a call that changes nothing must switch EAX off.
    SndSetHardware3d(0);
    EXPECT_EQ(SndGetEax(), 0u);
    SndSetEax(1);
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    EXPECT_EQ(SndGetEax(), 0u);
    // With hardware 3-D on, EAX stays as set.
    SndSetHardware3d(1);
    SndSetEax(1);
    SndSetOptimizeStereo(0);
    EXPECT_EQ(SndGetEax(), 1u);
}

// Without a running device the settings are only stored, so changing them before SndInit must not
// start sound.
TEST_F(SndStart, OptimizeStereoWithTheNullDeviceStartsNoDevice) {
    SndSetOptimizeStereo(1);
    EXPECT_EQ(SndGetOptimizeStereo(), 1u);
    SndSetHardware3d(1);
    EXPECT_EQ(SndGetHardware3d(), 1u);
    EXPECT_EQ(SndIsSoundOff(), 1u);
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_EQ(Rec::Count("threadStart"), 0u);
}

// A re-initialisation is not a shutdown followed by a start: it drops only the cache's sound data,
// keeps the environments, and neither seeds the scripts again nor records the system information.
// The output mode is worked out first, while the old device still runs.
TEST_F(SndStart, ChangingHardware3dReinitialisesARunningDevice) {
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    Steps merged;
    Rec::Steps().clear();
    device.MirrorInto(&Rec::Steps());
    SndSetHardware3d(1);
    merged = Rec::Steps();
    device.MirrorInto(nullptr);
    const Steps expected = {"dev:GetHardware2dVoices", // the output mode
                            "soundsResetScripts",      "soundsDestroyOthers",
                            "musicStopAll",            "dev:ClearError",
                            "threadStop",              "cacheDropSoundData",
                            "dev:Release",             "dev:SetOptimizeStereo(0)",
                            "dev:Init",                "threadStart",
                            "dev:GetHardware3dVoices", // the voice budget in hardware mode
                            "dev:Set3dSettings(1, 0.3, 100, 1080)"};
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(SndIsSoundOff(), 0u);
    // The same value again: no re-initialisation.
    device.ClearCalls();
    SndSetHardware3d(1);
    EXPECT_EQ(device.Count("Init"), 0u);
    SndSetOptimizeStereo(1);
    EXPECT_EQ(device.Count("Init"), 1u);
    EXPECT_EQ(device.Count("SetOptimizeStereo(1)"), 1u);
}

// Each case starts successfully first, so the failure comes from the re-initialisation that the
// stereo setting sets off.
TEST_F(SndStart, AFailedReinitialisationLeavesSoundOff) {
    struct Case {
        uint32_t initResult;
        uint32_t threadResult;
        const wchar_t* message;
    } cases[] = {{0, 1, L"Sound failed to re-initialize"}, {1, 0, L"Sound decode thread failed to re-initialize"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initResult);
        SndTestReset();
        device.script.initResult = 1;
        Rec::threadStartResult = 1;
        SndSetDeviceType(kSndDeviceFmod);
        SndInit(0);
        ASSERT_EQ(SndIsSoundOff(), 0u);
        HvLogLines log;
        device.script.initResult = c.initResult;
        Rec::threadStartResult = c.threadResult;
        SndSetOptimizeStereo(1);
        EXPECT_EQ(HvLogLines::Count(c.message), 1u);
        EXPECT_EQ(SndIsSoundOff(), 1u);
        // Nothing restarts sound by itself.
        device.script.initResult = 1;
        Rec::threadStartResult = 1;
        // Both settings change here and would re-initialise a running device. After the failure
        // the null device is current, so they are only stored.
        SndSetOptimizeStereo(0);
        SndSetHardware3d(1);
        EXPECT_EQ(SndIsSoundOff(), 1u);
    }
}

// The script changes after the start, so the queries must ask the device each time and not keep an
// earlier answer. Hardware 3-D needs at least 16 voices: 15 is refused and 16 accepted. Each pair
// of functions must give the same answer.
TEST_F(SndStart, DeviceQueries) {
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    struct Case {
        uint32_t voices3d, eax, speakers;
        uint32_t has3d, hasEax;
    } cases[] = {{15, 0, 0, 0, 0}, {16, 2, 3, 1, 1}, {64, 5, 4, 1, 1}};
    for (const Case& c : cases) {
        device.script.voices3d = c.voices3d;
        device.script.eaxLevel = c.eax;
        device.script.speakerMode = c.speakers;
        EXPECT_EQ(SndHasHardware3dVoices(), c.has3d);
        EXPECT_EQ(SndHas3dVoices(), c.has3d);
        EXPECT_EQ(SndIsEaxSupported(), c.hasEax);
        EXPECT_EQ(SndHasEax(), c.hasEax);
        EXPECT_EQ(SndGetSpeakerMode(), c.speakers);
        EXPECT_EQ(SndGetOutputKind(), c.speakers);
    }
}

TEST_F(SndStart, ForwardersAndDefaults) {
    // Despite its name this sets the device type, not the mode that SndGetOutputMode returns.
    SndSetOutputMode(kSndDeviceMute);
    EXPECT_EQ(SndGetDeviceType(), uint32_t(kSndDeviceMute));
    SndSetGlobalFocus(1);
    SndSetEax(1);
    SndSetQuality(4);
    SndSetOptimizeStereo(1);
    SndSetChannelVolume(3, 0.1f);
    SndSetMasterVolume(0.5f);
    SndResetDefaults();
    EXPECT_EQ(SndGetGlobalFocus(), 0u);
    EXPECT_EQ(SndGetHardware3d(), 0u);
    EXPECT_EQ(SndGetEax(), 0u);
    EXPECT_EQ(SndGetQuality(), 2);
    EXPECT_EQ(SndGetOptimizeStereo(), 0u);
    for (uint32_t ch = 0; ch < kSndChannelCount; ++ch) EXPECT_NEAR(SndGetChannelVolume(ch), 0.8f, 0.001f);
    EXPECT_FLOAT_EQ(SndGetMasterVolume(), 0.5f); // the master is not touched

    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    device.ClearCalls();
    SndSet3dDefaults(2.0f, 0.5f, 50.0f, 200.0f);
    EXPECT_EQ(device.Calls(), Steps{"Set3dSettings(2, 0.5, 50, 200)"});
    // With 50 and 200 as the last two arguments, the radius is 50 * 200 = 10,000 and the factor
    // 50; both are kept squared, the factor as 2,500.
    EXPECT_FLOAT_EQ(SndGetAudibleRadiusSq(), 10000.0f * 10000.0f);
    EXPECT_FLOAT_EQ(SndGetMaxDistanceFactorSq(), 2500.0f);
}

// A change of the application's active state reaches playing sounds and music at once, without
// waiting for a frame.
TEST_F(SndStart, AppActiveReappliesVolumes) {
    SndSetAppActive(0);
    EXPECT_EQ(SndGetAppActive(), 0u);
    EXPECT_EQ(Rec::Steps(), (Steps{"soundsReapplyVolumes", "musicOnChannel(3)"}));
}

// The four scripted numbers differ, so a mixed-up kind would show. Kinds 3, 5 and 6 have nothing
// behind them here and give 0, as does an unknown kind.
TEST_F(SndStart, StatsComeFromTheParts) {
    Rec::voicesInUse = 11;
    Rec::streamVoices = 2;
    Rec::scriptQueue = 7;
    Rec::wholeTasks = 3;
    const uint32_t expected[] = {11, 2, 7, 0, 3, 0, 0};
    for (uint32_t kind = 0; kind < 7; ++kind) EXPECT_EQ(SndGetStats(kind), expected[kind]) << kind;
    EXPECT_EQ(SndGetStats(0xFFFFFFFFu), 0u);
}

TEST_F(SndStart, EnvironmentsFileIsForwarded) {
    SndLoadEnvironments(L"env.ini");
    EXPECT_EQ(Rec::Steps(), Steps{"environmentsLoad(name)"});
}

// Parts are optional: start, frame, statistics and shutdown must all cope with an empty table.
TEST_F(SndStart, WithNoPartsTheLayerStillRuns) {
    SndTestSetParts(nullptr);
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    EXPECT_EQ(SndIsSoundOff(), 0u);
    Frame(16);
    EXPECT_EQ(SndGetStats(0), 0u);
    SndShutdown();
    EXPECT_EQ(SndIsSoundOff(), 1u);
    SndTestSetParts(&Rec::Table());
}

} // namespace
