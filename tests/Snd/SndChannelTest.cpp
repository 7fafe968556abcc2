// Volume channels and their fades, the millibel conversions, sound variables and callbacks.
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndPartRecorder.h"
#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Rec = SndPartRecorder;

// Checks the volume channels, with their fades and the master level, and then the sound variables
// and the callbacks, which are both looked up by key. A channel's attenuation is a sum in
// millibels of its user volume and a part made of fade and master, and FadePart isolates the
// second by subtracting the first. User volumes act at once, while fades and the master take
// effect only when a frame runs a channel update, so those tests step time with Frame before they
// read. The recorder shows which calls reach the cache and the music.
class SndChannels : public SndFixture {
protected:
    // The fade and master part of a channel's attenuation.
    static int32_t FadePart(uint32_t channel) {
        // Multiplied levels become added millibels. With volume 0.8 and a fade at 0.5 the
        // attenuation is -193 - 602 = -795, and taking away -193 leaves -602.
        return SndGetChannelAttenuation(channel) - SndLevelToMb(SndGetChannelVolume(channel));
    }
};

// The value is 2000 x log10(level) cut toward zero: 0.8 gives -193.8 and so -193. Below 0.01 the
// curve is left and the result drops straight from -4000 to -10000.
TEST(SndConversions, LevelsToMillibels) {
    struct Case {
        float level;
        int32_t mb;
    } cases[] = {{1.0f, 0}, {0.8f, -193}, {0.5f, -602}, {0.1f, -1999} /* 0.1f lies just above a tenth */, {0.01f, -4000}, {0.0099f, -10000},
                 {0.0f, -10000}};
    for (const Case& c : cases) EXPECT_EQ(SndLevelToMb(c.level), c.mb) << c.level;
}

TEST(SndConversions, MillibelsToLevels) {
    struct Case {
        int32_t mb;
        float level;
    } cases[] = {{0, 1.0f}, {-602, 0.5f}, {-2000, 0.1f}, {-4000, 0.01f}, {-10000, 0.00001f}};
    // The tolerance is a share of the level, since a fixed one wide enough for 1.0 would accept
    // nearly anything at 0.00001.
    for (const Case& c : cases) EXPECT_NEAR(SndMbToLevel(c.mb), c.level, c.level * 0.001f) << c.mb;
}

TEST_F(SndChannels, UserVolumeIsClampedAndConverted) {
    struct Case {
        uint32_t channel;
        float level;
        int32_t mb;
    } cases[] = {{2, 1.5f, 0}, {2, -0.2f, -10000}, {0, 0.8f, -193}, {4, 0.5f, -602}, {1, 0.005f, -10000}};
    for (const Case& c : cases) {
        SndSetChannelVolume(c.channel, c.level);
        EXPECT_EQ(SndGetChannelAttenuation(c.channel), c.mb) << c.channel << " " << c.level;
    }
    // Channel 2 was last set to -0.2, which is stored as -10000. The level read back is converted
    // from that, so it is 0.00001 and not 0.
    EXPECT_NEAR(SndGetChannelVolume(2), 0.00001f, 1e-7f);
    SndSetChannelVolume(2, 1.5f);
    EXPECT_FLOAT_EQ(SndGetChannelVolume(2), 1.0f);
}

// The comparison is made on millibels, not on levels: 0.005 and 0.008 differ but both give -10000,
// so nobody is told. On a real change the cache hears of it before the music.
TEST_F(SndChannels, OnlyAChangeTellsTheSounds) {
    SndSetChannelVolume(1, 0.005f);
    EXPECT_EQ(Rec::Steps(), (std::vector<std::string>{"cacheOnChannelVolume(1)", "musicOnChannel(1)"}));
    Rec::Steps().clear();
    SndSetChannelVolume(1, 0.008f); // also -10000
    EXPECT_TRUE(Rec::Steps().empty());
    SndSetChannelVolume(3, 0.8f); // the start value
    EXPECT_TRUE(Rec::Steps().empty());
}

// The fade is linear in level, not in millibels: halfway from 1.0 to 0.0 is 0.5, or -602, and not
// -5000. The update at 1050 ms may still notify the sounds; from 1100 ms on there must be none.
TEST_F(SndChannels, FadeRunsOverItsLengthThenStops) {
    Frame(0);
    SndFadeChannel(3, 1000, 0.0f);
    int32_t halfway = 0, end = 0;
    for (uint32_t t = 50; t <= 1200; t += 50) {
        Rec::Steps().clear();
        Frame(50);
        if (t == 500) halfway = FadePart(3);
        if (t == 1000) end = FadePart(3);
        if (t > 1050) {
            EXPECT_EQ(Rec::Count("cacheOnChannelVolume(3)"), 0u) << t;
        }
    }
    EXPECT_EQ(halfway, -602);
    EXPECT_EQ(end, -10000);
    EXPECT_EQ(FadePart(3), -10000);
}

TEST_F(SndChannels, AFadeOfLengthZeroLandsAtTheNextChannelUpdate) {
    SndSetQuality(0); // channel updates every 80 ms
    Frame(0);
    Frame(80);
    SndFadeChannel(4, 0, 0.5f);
    // 79 ms after the last update is one short of the 80 ms interval, so even a fade of no length
    // has not been applied. The next millisecond completes the interval.
    Frame(79);
    EXPECT_EQ(FadePart(4), 0);
    Frame(1);
    EXPECT_EQ(FadePart(4), -602);
}

// The fade level is kept apart from the master and the two are multiplied at each update. If a
// fade took its start from the combined level, the first one here would begin at 0.5 and be halved
// again to 0.25, or -1204.
TEST_F(SndChannels, MasterAppliesOnceToAFade) {
    Frame(0);
    SndSetMasterVolume(0.5f);
    Frame(50);
    EXPECT_EQ(FadePart(0), -602);
    // A fade started at rest keeps the channel at 0.5 on its first update.
    SndFadeChannel(0, 1000, 1.0f);
    Frame(50);
    EXPECT_NEAR(FadePart(0), -602, 1);
    // Down to 0.5 of the fade with master 0.5: 0.25 at the end.
    SndFadeChannel(0, 200, 0.5f);
    // Six frames make 300 ms, past the 200 ms of the fade, so the end value is read and not a
    // point on the way.
    for (int i = 0; i < 6; ++i) Frame(50);
    EXPECT_EQ(FadePart(0), -1204);
    // A fade back to 1.0 ends at the master level alone.
    SndFadeChannel(0, 100, 1.0f);
    for (int i = 0; i < 4; ++i) Frame(50);
    EXPECT_EQ(FadePart(0), -602);
}

TEST_F(SndChannels, MasterIsClamped) {
    struct Case {
        float level;
        int32_t mb;
    } cases[] = {{1.5f, 0}, {-1.0f, -10000}, {0.5f, -602}};
    Frame(0);
    for (const Case& c : cases) {
        SndSetMasterVolume(c.level);
        // The master is applied by the channel update, so a frame must run between setting and
        // reading it.
        Frame(50);
        EXPECT_EQ(FadePart(1), c.mb) << c.level;
    }
}

// A new fade takes over at the level reached, so there is no jump. Starting from the old target of
// 0.0 would give 0.05 here, about -2602, where 0.525 gives -559.
TEST_F(SndChannels, AFadeFromMidwayStartsAtTheReachedLevel) {
    Frame(0);
    SndFadeChannel(2, 1000, 0.0f);
    for (int i = 0; i < 10; ++i) Frame(50); // halfway: 0.5
    SndFadeChannel(2, 1000, 1.0f);
    Frame(50);
    // 0.5 + 0.05 x 0.5 = 0.525
    EXPECT_EQ(FadePart(2), SndLevelToMb(0.525f));
}

TEST_F(SndChannels, VariablesReadBackAndMusicKeysReachTheMusic) {
    EXPECT_EQ(SndGetVariable(0xDEADBEEF), 0u);
    // The values start at 1 because a key that was never set reads as 0, and a lost entry would
    // otherwise go unnoticed.
    for (uint32_t i = 0; i < 3000; ++i) SndSetVariable(0x1000 + i * 7919, i + 1);
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(SndGetVariable(0x1000 + i * 7919), i + 1) << i;
    SndSetVariable(0x1000, 0);
    EXPECT_EQ(SndGetVariable(0x1000), 0u);
    Rec::Steps().clear();
    SndSetVariable(kSndVarMusicState, 4);
    // The theme is stored like any variable but is not passed on to the music, so the expected
    // steps hold only the state and the map.
    SndSetVariable(kSndVarMusicTheme, 2);
    SndSetVariable(kSndVarMusicMap, 77);
    EXPECT_EQ(Rec::Steps(),
              (std::vector<std::string>{"musicOnVariable(0x4DD95B92, 4)", "musicOnVariable(0x9F0460BA, 77)"}));
    EXPECT_EQ(SndGetVariable(kSndVarMusicTheme), 2u);
    SndShutdown();
    // This key held 2 before the stop. 0x1000 would prove nothing, as it was already set to 0
    // above.
    EXPECT_EQ(SndGetVariable(0x1000 + 7919), 0u);
    SndSetVariable(5, 6); // the tables fill again after a stop
    EXPECT_EQ(SndGetVariable(5), 6u);
}

// Callbacks receive only their argument, so they record into this global. It outlives each test,
// and a test that uses it clears it first.
std::vector<std::string> g_calls;
void CallA(uint32_t arg) { g_calls.push_back("A" + std::to_string(arg)); }
void CallB(uint32_t arg) { g_calls.push_back("B" + std::to_string(arg)); }
void CallSelfRemoving(uint32_t arg) {
    g_calls.push_back("S" + std::to_string(arg));
    SndUnregisterCallback(0x77);
}

// Only the oldest registration of a key is invoked. Unregistering removes that one and brings the
// next forward with its own argument, so B2 follows A1. The third unregister finds nothing left
// and does no harm.
TEST_F(SndChannels, CallbacksUnderOneKey) {
    g_calls.clear();
    SndRegisterCallback(CallA, 0x55, 1);
    SndRegisterCallback(CallB, 0x55, 2);
    SndInvokeCallback(0x55);
    SndInvokeCallback(0x56); // none: nothing
    EXPECT_EQ(g_calls, std::vector<std::string>{"A1"});
    SndUnregisterCallback(0x55);
    SndInvokeCallback(0x55);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A1", "B2"}));
    SndUnregisterCallback(0x55);
    SndUnregisterCallback(0x55);
    SndInvokeCallback(0x55);
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(SndChannels, CallbacksSurviveGrowthAndStop) {
    g_calls.clear();
    // Many keys make the table grow; the first registration of a key stays first.
    SndRegisterCallback(CallA, 0x9F04894D, 7);
    for (uint32_t i = 0; i < 2000; ++i) SndRegisterCallback(CallB, i * 4099, i);
    SndRegisterCallback(CallB, 0x9F04894D, 8);
    SndInvokeCallback(0x9F04894D);
    EXPECT_EQ(g_calls, std::vector<std::string>{"A7"});
    // A callback may remove itself while it runs.
    SndRegisterCallback(CallSelfRemoving, 0x77, 3);
    SndInvokeCallback(0x77);
    SndInvokeCallback(0x77);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A7", "S3"}));
    SndShutdown();
    SndInvokeCallback(0x9F04894D);
    EXPECT_EQ(g_calls.size(), 2u);
}

// Hooks live in the same table as callbacks: SndInvokeCallback reaches them by key, and the hook
// gets 0 as its argument.
TEST_F(SndChannels, EventHooksAreCallbacksWithArgumentZero) {
    g_calls.clear();
    SndAddEventHook(CallA, 0x9F04894D);
    SndInvokeCallback(0x9F04894D);
    SndRemoveEventHook(CallA, 0x9F04894D);
    SndInvokeCallback(0x9F04894D);
    EXPECT_EQ(g_calls, std::vector<std::string>{"A0"});
}

// The cases from here on each break one precondition. Valid channels are 0 to 4, so 5 is the first
// number past the end.
HV_CHILD_CASE(SndChannelFive) {
    SndSetChannelVolume(5, 0.5f);
}
HV_CHILD_CASE(SndGetChannelFive) {
    SndGetChannelVolume(5);
}
HV_CHILD_CASE(SndFadeChannelFive) {
    SndFadeChannel(5, 10, 0.5f);
}
// A fade target above 1.0 asserts, whereas SndSetChannelVolume and SndSetMasterVolume clamp such a
// level.
HV_CHILD_CASE(SndFadeTargetAboveOne) {
    SndFadeChannel(1, 10, 1.5f);
}
HV_CHILD_CASE(SndAttenuationChannelFive) {
    SndGetChannelAttenuation(5);
}
HV_CHILD_CASE(SndLevelAboveOne) {
    SndLevelToMb(1.01f);
}
HV_CHILD_CASE(SndNullCallback) {
    SndRegisterCallback(nullptr, 1, 0);
}

// The first field of each entry must match the name of a case above, so renaming a case means
// changing it here too.
TEST(SndChannelAsserts, ProgrammingErrors) {
    HvExpectAsserts({{"SndChannelFive", "SndUtility", 112},
                     {"SndGetChannelFive", "SndUtility", 131},
                     {"SndFadeChannelFive", "SndUtility", 158},
                     {"SndFadeTargetAboveOne", "SndUtility", 159},
                     {"SndAttenuationChannelFive", "SndUtility", 177},
                     {"SndLevelAboveOne", "SndUtility", 41},
                     {"SndNullCallback", "SndUtility", 262}});
}

} // namespace
