// The per-frame update: the order of its steps, the clock and elapsed time, the listener's
// thresholds and rate, the voice headroom and the turn to the null device after a fatal error.
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndPartRecorder.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Steps = std::vector<std::string>;
namespace Rec = SndPartRecorder;

class SndFrame : public SndFixture {
protected:
    // Starts on the recording device standing in as the FMOD Ex device (listener every frame)
    // or as the DirectSound device only.
    void Start(bool fmod) {
        SndTestSetDevices(fmod ? &device : nullptr, &device);
        SndSetDeviceType(fmod ? kSndDeviceFmod : kSndDeviceDsound);
        SndInit(0);
        ASSERT_EQ(SndGetDevice(), &device);
        Rec::Steps().clear();
        device.ClearCalls();
    }
};

TEST_F(SndFrame, StepsRunInOrder) {
    Start(true);
    Frame(0);
    Frame(50); // the start's fades land
    SndFadeChannel(2, 0, 0.5f);
    Rec::Steps().clear();
    device.MirrorInto(&Rec::Steps());
    Frame(50);
    device.MirrorInto(nullptr);
    const Steps expected = {"threadReap",           "soundsReapOneShots",
                            "cacheAdvance",         "soundsRunScriptSteps",
                            "dev:SetListener(0 0 0, 0 1 0)", "environmentsUpdate",
                            "soundsSelectVoices",   "soundsAdvanceEnvelopes",
                            "soundsApplyEax",       "musicUpdate",
                            "cacheOnChannelVolume(2)", "musicOnChannel(2)",
                            "cacheEvict",           "dev:Update",
                            "dev:HasFatalError"};
    EXPECT_EQ(Rec::Steps(), expected);
}

TEST_F(SndFrame, ElapsedTimeIsCappedAt200) {
    Start(false);
    g_sndTestNow = 5000;
    SndUpdate();
    EXPECT_EQ(SndGetElapsed(), 0u); // the first frame measures from itself
    EXPECT_EQ(SndGetTime(), 5000u);
    struct Case {
        int32_t step;
        uint32_t elapsed;
    } cases[] = {{16, 16}, {199, 199}, {200, 200}, {950, 200}, {0, 0}, {-30, 200}, {1, 1}};
    for (const Case& c : cases) {
        g_sndTestNow += uint32_t(c.step);
        SndUpdate();
        EXPECT_EQ(SndGetElapsed(), c.elapsed) << c.step;
        EXPECT_EQ(SndGetTime(), g_sndTestNow);
        EXPECT_FLOAT_EQ(SndGetElapsedSeconds(), c.elapsed * 0.001f);
    }
    // The clock wraps without a long frame.
    g_sndTestNow = 0xFFFFFFF0u;
    SndUpdate();
    g_sndTestNow = 0x10;
    SndUpdate();
    EXPECT_EQ(SndGetElapsed(), 0x20u);
}

TEST_F(SndFrame, AFatalErrorTurnsSoundOff) {
    device.script.fatalAfterUpdates = 3;
    Start(false);
    HvLogLines log;
    Frame(16);
    Frame(16);
    EXPECT_EQ(SndIsSoundOff(), 0u);
    Frame(16);
    EXPECT_EQ(HvLogLines::Count(L"A serious sound error occurred, turning off sound."), 1u);
    EXPECT_EQ(SndIsSoundOff(), 1u);
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    EXPECT_EQ(device.Count("Release"), 1u);
    // Later frames run against the null device; nothing restarts sound.
    Frame(16);
    Frame(16);
    EXPECT_EQ(device.Updates(), 3u);
    EXPECT_EQ(HvLogLines::Count(L"A serious sound error"), 1u);
}

TEST_F(SndFrame, SmallMovesAddUpFromTheLastStoredPosition) {
    // Quality 2: 24 inches; 10 inches a frame stores every third frame.
    for (int i = 1; i <= 9; ++i) {
        SndSetListener({0.0f, float(10 * i), 0.0f}, {0.0f, 1.0f, 0.0f});
        float expected = float(30 * (i / 3));
        EXPECT_FLOAT_EQ(SndGetListenerPosition()->y, expected) << i;
    }
}

TEST_F(SndFrame, MoveThresholdFollowsTheQuality) {
    const float distances[] = {36.0f, 30.0f, 24.0f, 18.0f, 12.0f};
    for (int32_t q = 0; q < 5; ++q) {
        SCOPED_TRACE(q);
        SndTestReset();
        SndSetQuality(q);
        float d = distances[q];
        SndSetListener({d - 0.25f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        EXPECT_FLOAT_EQ(SndGetListenerPosition()->x, 0.0f);
        SndSetListener({d + 0.25f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        EXPECT_FLOAT_EQ(SndGetListenerPosition()->x, d + 0.25f);
        EXPECT_FLOAT_EQ(SndGetMoveThresholdSq(), d * d);
    }
}

TEST_F(SndFrame, TurnsAreMeasuredWithoutTheirSign) {
    const float kPi = 3.14159265f;
    struct Case {
        float degrees;
        bool stored;
    } cases[] = {{5.0f, false}, {11.0f, false}, {13.0f, true}, {90.0f, true}, {170.0f, false}, {180.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        SndTestReset(); // quality 2: 12 degrees
        float r = c.degrees * kPi / 180.0f;
        Vector3 forward{std::sin(r), std::cos(r), 0.0f};
        SndSetListener({0.0f, 0.0f, 0.0f}, forward);
        EXPECT_EQ(SndGetListenerForward()->x == forward.x, c.stored);
    }
}

TEST_F(SndFrame, ListenerRateInSoftwareMixing) {
    struct Case {
        int32_t quality;
        uint32_t sentAt20; // a request 20 ms after the last update is sent at once
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        SndTestReset();
        SndSetQuality(c.quality);
        Start(false);
        Frame(0); // the start's listener goes out
        EXPECT_EQ(device.Count("SetListener"), 1u);
        device.ClearCalls();
        SndSetListener({100.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        SndMarkListenerDue(); // a 3-D sound starts
        Frame(20);
        EXPECT_EQ(device.Count("SetListener"), c.sentAt20);
        if (!c.sentAt20) {
            uint32_t interval = SndGetPreset()->listenerSoftware;
            Frame(interval - 21);
            EXPECT_EQ(device.Count("SetListener"), 0u);
            Frame(1);
            EXPECT_EQ(device.Count("SetListener"), 1u);
            EXPECT_GE(device.Find("SetListener(100 0 0, 0 1 0)"), 0);
        }
    }
}

TEST_F(SndFrame, ListenerGoesOnlyWhenSetAndDue) {
    Start(false);
    Frame(0);
    device.ClearCalls();
    // Due by time but never set: nothing is sent.
    Frame(150);
    Frame(150);
    EXPECT_EQ(device.Count("SetListener"), 0u);
    SndSetListener({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    Frame(100);
    EXPECT_EQ(device.Count("SetListener"), 1u);
    // The stored position stays while moves are small.
    EXPECT_GE(device.Find("SetListener(0 0 0, 0 1 0)"), 0);
}

TEST_F(SndFrame, HardwareModesSendAtTheHardwareInterval) {
    SndSetHardware3d(1);
    SndSetQuality(0); // hardware interval 100 ms
    Start(false);
    Frame(0);
    device.ClearCalls();
    SndSetListener({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    Frame(50);
    EXPECT_EQ(device.Count("SetListener"), 0u);
    SndMarkListenerDue(); // in the hardware modes a request stays until sent
    Frame(10);
    EXPECT_EQ(device.Count("SetListener"), 1u);
}

TEST_F(SndFrame, TheFmodDeviceGetsTheListenerEveryFrame) {
    Start(true);
    for (int i = 0; i < 4; ++i) Frame(16);
    EXPECT_EQ(device.Count("SetListener"), 4u);
    EXPECT_EQ(Rec::Count("soundsSelectVoices"), 4u);
}

TEST_F(SndFrame, HeadroomFallsTowardTheLoad) {
    // 16 of 32 budgeted voices: the hardware budget of a device with 32 3-D voices.
    SndSetHardware3d(1);
    SndSetQuality(4);
    Start(false);
    ASSERT_EQ(SndGetVoiceBudget(), 32u);
    Rec::voicesInUse = 16;
    Frame(0);
    EXPECT_FLOAT_EQ(SndGetVoiceHeadroom(), 1.0f);
    float last = 1.0f;
    for (int i = 0; i < 60; ++i) {
        Frame(950); // a long frame counts 200 ms
        float now = SndGetVoiceHeadroom();
        EXPECT_LE(now, last);
        EXPECT_LE(last - now, 0.5f * 0.2f + 1e-6f);
        last = now;
    }
    EXPECT_GT(last, 0.5f);
    EXPECT_LE(last, 0.6f + 1e-6f);
    Frame(200);
    EXPECT_FLOAT_EQ(SndGetVoiceHeadroom(), last);
    // Idle again: it rises by at most 0.03 a second.
    Rec::voicesInUse = 0;
    Frame(200);
    EXPECT_NEAR(SndGetVoiceHeadroom(), last + 0.03f * 0.2f, 1e-6f);
}

TEST_F(SndFrame, HeadroomWithoutBudgetStaysANumber) {
    device.script.voices3d = 0;
    SndSetHardware3d(1);
    Start(false);
    ASSERT_EQ(SndGetVoiceBudget(), 0u);
    Frame(0);
    for (int i = 0; i < 20; ++i) Frame(200);
    float h = SndGetVoiceHeadroom();
    EXPECT_TRUE(h >= 0.0f && h <= 1.0f);
    EXPECT_LT(h, 0.2f);
}

TEST_F(SndFrame, ThreeDSettingsAtStart) {
    Start(false);
    EXPECT_FLOAT_EQ(SndGetAudibleRadiusSq(), 108000.0f * 108000.0f);
    EXPECT_FLOAT_EQ(SndGetMaxDistanceFactorSq(), 10000.0f);
    EXPECT_FLOAT_EQ(SndGetListenerPosition()->x, 0.0f);
    EXPECT_FLOAT_EQ(SndGetListenerForward()->y, 1.0f);
    EXPECT_EQ(SndGetMaxDecodes(), 10u);
    EXPECT_EQ(SndGetDecodeSteps(), 8u);
}

HV_CHILD_CASE(SndRolloffAboveTen) {
    SndSet3dSettings(10.5f, 0.3f, 100.0f, 1080.0f);
}
HV_CHILD_CASE(SndRolloffBelowZero) {
    SndSet3dSettings(-0.5f, 0.3f, 100.0f, 1080.0f);
}

TEST(SndFrameAsserts, RolloffOutsideItsRange) {
    HvExpectAsserts({{"SndRolloffAboveTen", "SndMain.cpp", 1394}, {"SndRolloffBelowZero", "SndMain.cpp", 1394}});
}

} // namespace
