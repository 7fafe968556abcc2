// The battle music: the battle flag with its timers, the danger ratio from the two sums, the
// sound variables written as the music state allows, the cue table and the sound callback, all
// on a recorder in the agent view's sound table.
#include "Engine/AgentView/AvMusic.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "tests/AgentView/AvCharPresentSupport.h"

#include <map>
#include <string>
#include <vector>

using namespace avpresent;

// Own namespace: this file shares a compile unit with its neighbours.
namespace agentview_av_music_test {

namespace {

constexpr uint32_t kNpc = 0x20000001;

struct SoundRecorder {
    std::vector<std::string> calls;
    std::map<uint32_t, std::vector<uint32_t>> variables; // every value written, in order
    uint32_t musicState = 0;
    uint32_t theme = 0;
    SndCallbackProc callback = nullptr;
    uint32_t callbackKey = 0;
};
SoundRecorder& Rec() {
    static SoundRecorder r;
    return r;
}

void InstallSound() {
    Rec() = SoundRecorder{};
    static AgentViewSoundCalls calls{};
    calls.SndSetVariable = [](uint32_t key, uint32_t value) { Rec().variables[key].push_back(value); };
    calls.SndRegisterCallback = [](SndCallbackProc proc, uint32_t key, uint32_t) {
        Rec().callback = proc;
        Rec().callbackKey = key;
    };
    calls.SndUnregisterCallback = [](uint32_t key) {
        if (key == Rec().callbackKey) Rec().callback = nullptr;
    };
    calls.SndSetMusicState = [](uint32_t state, uint32_t theme) {
        Rec().musicState = state;
        Rec().theme = theme;
        Rec().calls.push_back("state " + std::to_string(state));
    };
    calls.SndGetMusicState = [] { return Rec().musicState; };
    AgentViewSetSoundCalls(&calls);
}

class AvMusicTest : public CharPresentFixture {
protected:
    void SetUp() override {
        CharPresentFixture::SetUp();
        InstallSound();
        TheClient().identities[kNpc] = Identity(kCharFile, 0, 10);
        AgentMusicInit();
    }
    void TearDown() override {
        AgentMusicShutdown();
        AgentViewSetSoundCalls(nullptr);
        CharPresentFixture::TearDown();
    }
    static size_t Writes(uint32_t key) { return Rec().variables[key].size(); }
    static uint32_t Last(uint32_t key) { return Rec().variables[key].back(); }
    // Frames of dt until the total time has passed.
    static void Run(float seconds, float dt = 0.25f) {
        for (float t = 0; t < seconds - 1e-4f; t += dt) AgentMusicUpdate(dt);
    }
    // A party member (strength) and hostiles at distances from the camera at the origin.
    void Scene(std::vector<float> hostileDistances, uint32_t hostileLevel = 10) {
        AgentViewSetCamera({0, 0, 0}, {1, 0, 0});
        TheClient().partyAgents = {5};
        TheClient().allegiances[5] = 1;
        TheClient().identities[0x20000005] = Identity(kCharFile, 0x10, 10);
        Char(5, 0x20000005, 0, 10, 0);
        AgentId id = 20;
        for (float d : hostileDistances) {
            TheClient().allegiances[id] = 3;
            TheClient().identities[kNpc] = Identity(kCharFile, 0, hostileLevel);
            Char(id, kNpc, 0, d, 0);
            ++id;
        }
    }
};

TEST_F(AvMusicTest, TheSumsWeighNearHostilesAgainstTheParty) {
    Scene({500, 1500, 3000});
    EXPECT_EQ(AgentMusicStrength(), 10u) << "the party member's level";
    uint32_t flag = 7;
    EXPECT_EQ(AgentMusicDanger(&flag), 10u + 10u / 3) << "near counts whole, farther a third, beyond 2,400 nothing";
    EXPECT_EQ(flag, 0u);
    static_cast<CAgentViewChar*>(AgentViewFindCharacter(20))->viewFlags |= kCharViewGlowTint;
    EXPECT_EQ(AgentMusicDanger(&flag), 40u + 10u / 3);
    EXPECT_EQ(flag, 1u);
}

TEST_F(AvMusicTest, BattleStartsWhenEngagedAndOutnumberedAndEndsAsTheTimersSay) {
    Scene({500});
    AgentViewEngage();
    AgentMusicResetBattleTimer();
    Run(1.0f);
    EXPECT_EQ(AgentMusicGetState().ratio, 1.0f);
    EXPECT_EQ(AgentMusicGetState().battle, 1u);
    EXPECT_EQ(Rec().musicState, 2u) << "battle music from state 0";
    EXPECT_EQ(Last(kAgentMusicKeyDanger), 0u);
    EXPECT_EQ(Last(kAgentMusicKeyBattle), 1u);
    // Still engaged: battle stays past 30 s while the ratio holds.
    Run(35.0f, 0.5f);
    EXPECT_EQ(AgentMusicGetState().battle, 1u);
    // No longer engaged: off once the battle timer reaches 30 s.
    AgentViewDisengage();
    AgentMusicUpdate(0.1f);
    EXPECT_EQ(AgentMusicGetState().battle, 0u);
    EXPECT_EQ(Rec().musicState, 0u);
}

TEST_F(AvMusicTest, BattleCannotStartLongAfterTheLastHealthChange) {
    Scene({500});
    AgentViewEngage();
    AgentMusicSetState({0, 29.0f, 0.0f, 0.0f});
    Run(2.0f); // the first sample comes after 30 s
    EXPECT_EQ(AgentMusicGetState().battle, 0u);
    AgentMusicResetBattleTimer();
    AgentMusicUpdate(0.1f);
    EXPECT_EQ(AgentMusicGetState().battle, 1u);
    AgentViewDisengage();
}

TEST_F(AvMusicTest, InTownsTheRatioStaysZeroAndABattleEndsAfterFiveSeconds) {
    UseMap(0, kAgentMapIdNone);
    Scene({500});
    AgentViewEngage();
    AgentMusicResetBattleTimer();
    Run(2.0f);
    EXPECT_EQ(AgentMusicGetState().ratio, 0.0f);
    EXPECT_EQ(AgentMusicGetState().battle, 0u);
    // An ongoing battle ends once its timer reaches 5 s.
    AgentMusicSetState({1, 0.0f, 0.0f, 0.0f});
    Run(4.75f);
    EXPECT_EQ(AgentMusicGetState().battle, 1u);
    Run(0.25f);
    EXPECT_EQ(AgentMusicGetState().battle, 0u);
    AgentViewDisengage();
}

TEST_F(AvMusicTest, TheBattleFlagIsWrittenEveryFrameTheOthersOnlyWhenTheStateAllows) {
    Run(1.0f);
    EXPECT_EQ(Writes(kAgentMusicKeyBattle), 4u);
    EXPECT_EQ(Writes(kAgentMusicKeyDanger), 0u) << "state 0 with battle off: nothing to end";
    // Battle off while the music plays battle (state 2): the end writes the sample's values;
    // in a frame without a sample the danger flag is 0 whatever came before.
    Rec().musicState = 2;
    AgentMusicSetState({0, 50.0f, 0.5f, 2.0f});
    AgentMusicUpdate(0.1f);
    EXPECT_EQ(Last(kAgentMusicKeyDanger), 0u);
    EXPECT_EQ(Last(kAgentMusicKeyOdds), 1u);
    EXPECT_EQ(Rec().musicState, 0u);
    const size_t danger = Writes(kAgentMusicKeyDanger);
    AgentMusicUpdate(0.1f);
    EXPECT_EQ(Writes(kAgentMusicKeyDanger), danger) << "state 0 now: nothing more";
}

TEST_F(AvMusicTest, CuesSetTheirStateAndThemeAndTheCallbackEndsAQuietBattle) {
    AgentMusicPlayCue(0);
    EXPECT_EQ(Rec().musicState, 4u);
    EXPECT_EQ(Rec().theme, 0x3060A72Du);
    AgentMusicPlayCue(22);
    EXPECT_EQ(Rec().musicState, 0u);
    EXPECT_EQ(Rec().theme, 0x3000074Bu);
    Rec().calls.clear();
    AgentMusicPlayCue(23);
    EXPECT_TRUE(Rec().calls.empty());

    ASSERT_NE(Rec().callback, nullptr);
    EXPECT_EQ(Rec().callbackKey, uint32_t(kAgentMusicCallbackKey));
    Rec().musicState = 2;
    AgentMusicSetState({1, 0.0f, 0.0f, 0.3f});
    Rec().callback(0);
    EXPECT_EQ(AgentMusicGetState().battle, 1u) << "ratio above 0.2";
    AgentMusicSetState({1, 0.0f, 0.0f, 0.2f});
    Rec().callback(0);
    EXPECT_EQ(AgentMusicGetState().battle, 0u);
    EXPECT_EQ(Rec().musicState, 0u);
    AgentMusicShutdown();
    EXPECT_EQ(Rec().callback, nullptr);
    AgentMusicInit();
}

} // namespace

} // namespace agentview_av_music_test
