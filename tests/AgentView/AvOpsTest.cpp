// The facade's operations by agent id: each family called for agents without the view it
// needs (and for agent id 0) answers its default or changes the agent's record, never asserts;
// with the view, gadget and item operations reach their views.
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvItem.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSound.h"
#include "tests/AgentView/AvViewTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <cstring>
#include <vector>

using namespace avtest;

namespace {

uint32_t W(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

std::vector<std::pair<uint32_t, uint32_t>>& MusicStates() {
    static std::vector<std::pair<uint32_t, uint32_t>> m;
    return m;
}

class AvOpsTest : public AgentViewFixture {
protected:
    void SetUp() override {
        AgentViewFixture::SetUp();
        MusicStates().clear();
        static AgentViewSoundCalls sounds{};
        sounds.SndSetMusicState = [](uint32_t state, uint32_t theme) { MusicStates().push_back({state, theme}); };
        AgentViewSetSoundCalls(&sounds);
    }
    void TearDown() override {
        AgentViewFixture::TearDown();
        AgentViewSetSoundCalls(nullptr);
    }
};

TEST_F(AvOpsTest, QueriesWithoutTheViewTheyNeedGiveTheirDefaults) {
    AddView(3, kAgentViewGadget); // a view, but not a character's
    for (AgentId id : {AgentId(0), AgentId(3), AgentId(4)}) {
        HvLogLines log;
        EXPECT_EQ(AgentViewGetAllegiance(id), 7u) << id;
        EXPECT_EQ(AgentViewGetLevel(id), 255u) << id;
        EXPECT_EQ(AgentViewGetPlayerNumber(id), 0u);
        EXPECT_EQ(AgentViewIsPlayer(id), 0u);
        EXPECT_EQ(AgentViewGetCharacterView(id), nullptr);
        EXPECT_EQ(AgentViewGetTeamColour(id), 0u);
        EXPECT_EQ(log.Count(L"AgentViewGetTeamColour"), 1u) << "logged once";
        EXPECT_EQ(AgentViewGetMarkValue(id), 0u);
        EXPECT_EQ(AgentViewGetNameColour(id, 0), 0u);
        uint32_t primary = 9, secondary = 9;
        AgentViewGetProfessions(id, &primary, &secondary);
        EXPECT_EQ(primary, 0u);
        EXPECT_EQ(secondary, 0u);
        EXPECT_EQ(AgentViewGetStatusFlags(id), 0u);
        EXPECT_EQ(AgentViewItemGetItemId(id), 0u);
    }
    // Any view: the gadget answers; none: logged defaults.
    EXPECT_EQ(AgentViewGetType(3), kAgentViewGadget);
    EXPECT_EQ(AgentViewIsValid(3), 1u);
    EXPECT_EQ(AgentViewMatchesFilter(3, kAgentViewGadget), 1u);
    EXPECT_EQ(AgentViewMatchesFilter(3, kAgentViewItem), 0u);
    HvLogLines log;
    Vector3 at{9, 9, 9};
    AgentViewGetPosition(4, &at);
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(AgentViewGetHeight(4), 0.0f);
    EXPECT_EQ(AgentViewGetType(4), 0u);
    EXPECT_EQ(AgentViewIsValid(4), 0u);
    EXPECT_EQ(log.Count(L"has no view"), 2u);
}

TEST_F(AvOpsTest, CharacterChangesWithoutAViewGoToTheRecord) {
    MakeAgent(5, 0, 0);
    const uint32_t damage[] = {9, W(-0.25f), 0, 0};
    AgentViewQueueCharEffect(5, kEffectHealthChange, damage, 4);
    AvCharBarReport health{};
    AgentViewGetHealth(5, &health);
    EXPECT_FLOAT_EQ(health.fraction, 0.75f) << "the bar a view made now would show";
    const uint32_t level[] = {12};
    AgentViewQueueCharEffect(5, kEffectLevelUp, level, 1);
    EXPECT_EQ(AgentViewGetLevel(5), 12u);
    AgentViewSetProfessions(5, 2, 3);
    uint32_t primary = 0, secondary = 0;
    AgentViewGetProfessions(5, &primary, &secondary);
    EXPECT_EQ(primary, 2u);
    EXPECT_EQ(secondary, 3u);
    const uint32_t dead[] = {kCharStatusDead};
    AgentViewQueueCharEffect(5, kEffectStatusSet, dead, 1);
    EXPECT_EQ(AgentViewGetStatusFlags(5), kCharStatusDead);
    EXPECT_EQ(AgentViewIsCharacterKnown(5), 1u);
    AgentViewResetRecord(5);
    EXPECT_EQ(AgentViewGetLevel(5), 255u);
    // Actions need the view: nothing is queued or stored.
    AgentViewQueueCharAction(5, kActionAttack, 6, 0, 0, 0);
    const PathPos target{10, 0, 0, 0};
    AgentViewQueueLaunch(5, &target, 1.0f, 0, 1);
    AgentViewSetFollowUp(5);
    AgentViewFadeTo(5, 0.5f, 100);
}

TEST_F(AvOpsTest, AgentIdZeroIsRefusedByTheRecordOperations) {
    HvLogLines log;
    const uint32_t damage[] = {9, W(-0.25f), 0, 0};
    AgentViewQueueCharEffect(0, kEffectHealthChange, damage, 4);
    AgentViewSetLevel(0, 3);
    AgentViewSetTeamColour(0, 2);
    AgentViewSetBarValue(0, 1, 0.5f);
    EXPECT_EQ(log.Count(L"agent id 0 refused"), 4u);
    AgentViewSetBarValue(6, 2, 0.5f); // bar out of range
    EXPECT_EQ(log.Count(L"out of range"), 1u);
}

TEST_F(AvOpsTest, ADeferredCallWithNothingQueuedRunsAtOnce) {
    static int ran = 0;
    ran = 0;
    AgentViewDeferCall([] { ++ran; });
    EXPECT_EQ(ran, 1);
    AgentViewDeferCall(nullptr);
}

TEST_F(AvOpsTest, TargetingWithoutAControlledViewSelectsNothing) {
    AgentSelectInit();
    AddView(7, kAgentViewGadget, 100, 0);
    EXPECT_EQ(AgentViewTargetNext(kAgentViewGadget), 0u);
    EXPECT_EQ(AgentViewGetSelected(), 0u);
    AgentViewTargetClear();
    EXPECT_EQ(AgentViewGetSelectedOrHovered(), 0u);
    AgentSelectShutdown();
}

TEST_F(AvOpsTest, CharacterForwardsWithoutACharacterViewDoNothing) {
    AddView(8, kAgentViewGadget);
    for (AgentId id : {AgentId(0), AgentId(8), AgentId(9)}) {
        HvLogLines log;
        AgentViewSetMarker(id, 1);
        AgentViewClearMarker(id);
        AgentViewPlayCinematic(id, 5, 0, 0);
        AgentViewStopCinematic(id);
        AgentViewOverlayPlay(id, 5, 1);
        AgentViewOverlayStop(id, 5);
        AgentViewOverlaySet(id, 5, 0.5f);
        AgentViewSequenceSoundStart(id);
        AgentViewSequenceSoundStop(id);
        AgentViewPlaySound(id, L"x", 0);
        AgentViewRefreshWeapons(id, 0);
        AgentViewRefreshWeapons(id, 1);
        EXPECT_EQ(AgentViewUpdateInterest(id), 0u);
        HModel model = HModel(1);
        uintptr_t composite = 1;
        AgentViewCopyLook(id, &model, &composite);
        EXPECT_EQ(model, HModel::None);
        EXPECT_EQ(composite, 0u);
        EXPECT_EQ(log.Lines().size(), 0u) << "pattern C is silent";
        AgentViewSetOverride(id, 3);
        AgentViewClearOverride(id);
        EXPECT_EQ(log.Count(L"has no character view"), 2u) << "pattern E is logged";
    }
    AgentViewUpdateInterestAll();
}

TEST_F(AvOpsTest, MusicEntriesBeyondTheTableDoNothing) {
    AgentViewSetMusicEntry(23);
    AgentViewSetMusicEntry(1000);
    EXPECT_TRUE(MusicStates().empty());
    AgentViewSetMusicEntry(0);
    EXPECT_EQ(MusicStates().size(), 1u);
}

} // namespace
