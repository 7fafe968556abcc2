// The view manager and the facade: views by id, the hide counter, the controlled agent, the
// queries, the frame's order and draw list, views as agents come and go, the cinematics.
#include "Engine/Agent/AgTest.h"
#include "Engine/AgentView/AvTest.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/AgentView/AvViewTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <algorithm>
#include <cmath>

using namespace avtest;

namespace {

// Exercises the agent-view facade through its free functions and checks each outcome by reading
// view state back, by counting the notices in HeardLog(), or by comparing the ordered strings in
// Calls(). A typical test puts CTestView objects in the table with AddView, performs one operation
// and compares. Neighbouring modules are replaced by captureless lambdas in AgentViewModules(),
// and service queries by a table given to AgentSetClientCalls. Calls() gathers entries from
// earlier steps too, so it is cleared just before a step whose order matters.
class AvManagerTest : public AgentViewFixture {};

TEST_F(AvManagerTest, TableShrinksToOnePastTheHighestView) {
    CTestView* a = AddView(3, kAgentViewGadget);
    CTestView* b = AddView(9, kAgentViewItem);
    CTestView* c = AddView(20, kAgentViewCharacter);
    EXPECT_EQ(AgentViewTableCount(), 21u);
    EXPECT_EQ(AgentViewFind(9), b);
    EXPECT_EQ(AgentViewFindItem(9), b);
    EXPECT_EQ(AgentViewFindGadget(9), nullptr) << "another kind gives null";
    EXPECT_EQ(AgentViewFind(50), nullptr);
    // The count is the highest used id plus one. With ids 3, 9 and 20 it is 21, and taking 20 away
    // drops it past the empty slots to 9 + 1 = 10.
    AgentViewRemove(c);
    EXPECT_EQ(AgentViewTableCount(), 10u);
    // Removing a view below the highest leaves a hole and the count stays at 10. The next removal,
    // of 9, must then step over that hole at 3 to reach 0.
    AgentViewRemove(a);
    EXPECT_EQ(AgentViewTableCount(), 10u);
    AgentViewRemove(b);
    EXPECT_EQ(AgentViewTableCount(), 0u);
}

TEST_F(AvManagerTest, IdsOutsideTheWorldsRangeGetNoView) {
    HvLogLines log;
    // Both ends of the range are tried: two ids just above kAgentIdMax and, for the NPC, id 0.
    // That makes the three "id out of range" lines, while 70 is in range and fails on the missing
    // agent instead.
    AgentViewCreateGadget(kAgentIdMax + 1, nullptr);
    AgentViewCreateItem(kAgentIdMax + 1, 1);
    AgentViewCreateNpc(0, 0x20000001);
    AgentViewCreatePlayer(70, 0x30000002, 2); // the world has no agent 70
    EXPECT_EQ(AgentViewTableCount(), 0u);
    EXPECT_EQ(HvLogLines::Count(L"id out of range"), 3u);
    EXPECT_EQ(HvLogLines::Count(L"no such agent"), 1u);
    // A refused add returns 0 and logs "no view for agent". This one is refused for id 0 and the
    // later one for the duplicate id 5, hence the count of 2 at the end.
    EXPECT_EQ(AgentViewAdd(new CTestView(0, kAgentViewGadget)), 0u);
    CTestView* v = AddView(5, kAgentViewGadget);
    MakeAgent(6, 0, 0);
    auto* second = new CTestView(5, kAgentViewItem);
    EXPECT_EQ(AgentViewAdd(second), 0u) << "one view per id";
    EXPECT_EQ(AgentViewFind(5), v);
    EXPECT_EQ(HvLogLines::Count(L"no view for agent"), 2u);
}

TEST_F(AvManagerTest, HideCounterNestsAndNewViewsStartHidden) {
    CTestView* a = AddView(1, kAgentViewGadget);
    // The counter runs 0, -1, -2, -1, 0, and views are shown only once it is back at 0. One show
    // after two hides therefore still leaves them hidden.
    EXPECT_EQ(AgentViewHideAll(), -1);
    EXPECT_EQ(AgentViewHideAll(), -2);
    EXPECT_EQ(AgentViewShowAll(), -1);
    EXPECT_FALSE(AgentViewsShown());
    EXPECT_TRUE(a->flags & kAvFlagHidden);
    CTestView* b = AddView(2, kAgentViewGadget);
    EXPECT_TRUE(b->flags & kAvFlagHidden) << "created while hidden";
    EXPECT_EQ(AgentViewShowAll(), 0);
    EXPECT_TRUE(AgentViewsShown());
    EXPECT_FALSE(a->flags & kAvFlagHidden);
    EXPECT_FALSE(b->flags & kAvFlagHidden);
    // Two hides and two shows give just one "suspend" and one "restore": only the step away from 0
    // and the step back to it reach the recorder.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"suspend", "restore"}));
}

TEST_F(AvManagerTest, ControllingAnAgentWithoutAViewWaitsForIt) {
    AgentViewSetPlayerAgent(4);
    // The request for agent 4 is announced at once with the wanted id, but the getter gives 0
    // until a view for it exists.
    EXPECT_EQ(AgentViewGetPlayerAgent(), 0u);
    EXPECT_TRUE(AgentViewTestModes(kAgentViewModeNotOwn)) << "not the player's own character";
    ASSERT_EQ(CountHeard(kAvNotifyControlled), 1u);
    EXPECT_EQ(HeardLog().back().words[0], 4u);
    MakeAgent(4, 0, 0);
    // Creating the view completes the waiting request, with no second call to
    // AgentViewSetPlayerAgent.
    AgentViewCreateNpc(4, 0x20000001);
    EXPECT_EQ(AgentViewGetPlayerAgent(), 4u);
    AddView(6, kAgentViewCharacter);
    Calls().clear();
    AgentViewSetPlayerAgent(6);
    // The old agent's view is told to let go (0) before the new one is told to take over (1), so
    // two views are not marked as the player's at the same time.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"player 4 0", "player 6 1"}));
}

TEST_F(AvManagerTest, ObservedMarkerThatDoesNotExistIsLoggedAndSkipped) {
    HvLogLines log;
    AddView(4, kAgentViewCharacter);
    AgentViewSetPlayerAgent(4);
    // No marker query is installed yet, so the lookup fails. A failed observe must leave control
    // of agent 4 as it was and send no notice.
    AgentViewObserveMarker(77);
    EXPECT_EQ(AgentViewGetPlayerAgent(), 4u);
    EXPECT_EQ(CountHeard(kAvNotifyMarkerObserved), 0u);
    EXPECT_EQ(HvLogLines::Count(L"marker 77 does not exist"), 1u);

    // The table is passed by pointer, so static storage keeps it valid after the test body ends.
    static const AgentClientCalls calls = [] {
        AgentClientCalls c{};
        c.CharCliGetMarker = [](uint32_t marker, uint32_t record[5]) -> uint32_t {
            if (marker != 77) return 0;
            // Words 1 and 2 of the record carry x and y as raw float bits. The copy by memcpy
            // keeps those bits, where a plain assignment would turn 300.0f into the integer 300
            // and -40 would not fit an unsigned word.
            const float x = 300, y = -40;
            record[0] = 0;
            __builtin_memcpy(&record[1], &x, 4);
            __builtin_memcpy(&record[2], &y, 4);
            record[3] = 0;
            record[4] = 2;
            return 1;
        };
        return c;
    }();
    AgentSetClientCalls(&calls);
    AgentViewObserveMarker(77);
    // A successful observe gives up the controlled agent: the getter goes from 4 to 0, and the
    // reference position now comes from the marker (x 300).
    EXPECT_EQ(AgentViewGetPlayerAgent(), 0u);
    EXPECT_EQ(AgentViewGetObservedMarker(), 77u);
    EXPECT_EQ(AgentViewGetReferencePosition().x, 300.0f);
    ASSERT_EQ(CountHeard(kAvNotifyMarkerObserved), 1u);
    EXPECT_EQ(HeardLog().back().words[0], 77u);
    EXPECT_EQ(HeardLog().back().words[4], 2u);
    EXPECT_TRUE(AgentViewIsObserving());
}

TEST_F(AvManagerTest, QueriesByFilterAndRectangle) {
    AddView(2, kAgentViewCharacter, 0, 0);
    AddView(5, kAgentViewGadget, 2000, 0);
    AddView(9, kAgentViewItem, 100, 100);
    AddView(12, kAgentViewCharacter, 5000, 5000);
    Array<AgentId> ids;
    // The result is compared unsorted, so collecting by flags has to give ids in rising order: 2,
    // then 12.
    AgentViewCollectByFlags(kAgentViewCharacter, &ids);
    EXPECT_EQ(std::vector<AgentId>(ids.begin(), ids.end()), (std::vector<AgentId>{2, 12}));
    // Each query starts from an empty array, so the comparison sees that query's ids alone.
    ids.Truncate(0);
    AgentViewCollectByFlags(kAgentViewGadget | kAgentViewItem, &ids);
    EXPECT_EQ(std::vector<AgentId>(ids.begin(), ids.end()), (std::vector<AgentId>{5, 9}));
    ids.Truncate(0);
    // The rectangle spans -10 to 200 on both axes and takes in (0, 0) and (100, 100), ids 2 and 9.
    // Id 12 passes the filter but stands at (5000, 5000); id 5 fails both tests.
    AgentViewQueryRect({-10, -10, 200, 200}, kAgentViewCharacter | kAgentViewItem, &ids);
    std::vector<AgentId> got(ids.begin(), ids.end());
    // Sorted first because the order in which the rectangle query finds views is not part of what
    // is checked.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<AgentId>{2, 9}));
}

TEST_F(AvManagerTest, UpdateOfZeroChangesNothing) {
    const uint32_t clock = AgentGetDisplayTimeForTest();
    AgentViewUpdate(0);
    EXPECT_EQ(AgentGetDisplayTimeForTest(), clock);
    // The step of 0.1 shows that the clock does move on a real frame; without it the check on the
    // zero step would also pass with a clock that is stuck.
    AgentViewUpdate(0.1f);
    EXPECT_NE(AgentGetDisplayTimeForTest(), clock);
}

TEST_F(AvManagerTest, CongestionFlushesEveryCharacterOnce) {
    HvLogLines log;
    CTestView* c = AddView(2, kAgentViewCharacter);
    CTestView* g = AddView(3, kAgentViewGadget);
    static uint32_t congested = 1;
    // The variable is static so that the captureless lambda can read it. It keeps its value
    // between runs in one process, and the last run left 0, so it is set again here.
    congested = 1;
    AgentViewModules().AvCharIsQueueCongested = []() { return congested; };
    AgentViewModules().AvCharFlushTemplate = []() { Calls().push_back("template"); };
    // One congested frame logs one line and flushes the character once, leaving the gadget alone.
    AgentViewUpdate(0.02f);
    EXPECT_EQ(HvLogLines::Count(L"Sequence queue congestion"), 1u);
    EXPECT_EQ(c->flushes, 1u);
    EXPECT_EQ(g->flushes, 0u);
    congested = 0;
    // The count must stay at 1: a frame without congestion adds no further line.
    AgentViewUpdate(0.02f);
    EXPECT_EQ(HvLogLines::Count(L"Sequence queue congestion"), 1u);
}

TEST_F(AvManagerTest, ItemReplacingACharacterIsLoggedWithoutARemovalNotice) {
    HvLogLines log;
    MakeAgent(8, 0, 0);
    AgentViewCreateNpc(8, 0x20000005);
    ASSERT_NE(AgentViewFindCharacter(8), nullptr);
    EXPECT_EQ(CountHeard(kAvNotifyCharacterAdded), 1u);
    AgentViewCreateItem(8, 1234);
    // 219 is the kind number the log prints for the character view that gives way to the item.
    EXPECT_EQ(HvLogLines::Count(L"Agentview type 219 replaced by item"), 1u);
    EXPECT_EQ(AgentViewFindCharacter(8), nullptr);
    EXPECT_NE(AgentViewFindItem(8), nullptr);
    EXPECT_EQ(CountHeard(kAvNotifyCharacterRemoved), 0u) << "the replacement itself announces nothing";
    // The character client's removal tells the UI, view or not.
    AgentViewRemoveCharacter(8);
    ASSERT_EQ(CountHeard(kAvNotifyCharacterRemoved), 1u);
    EXPECT_EQ(HeardLog().back().words[0], 8u);
    EXPECT_NE(AgentViewFindItem(8), nullptr) << "the item view stays";
}

TEST_F(AvManagerTest, GadgetForAnIdWithAViewIsRefused) {
    HvLogLines log;
    MakeAgent(8, 0, 0);
    AgentViewCreateItem(8, 1);
    CAgentView* item = AgentViewFind(8);
    // A gadget does not replace what holds the id, unlike the item that takes over from a
    // character in the test above.
    AgentViewCreateGadget(8, nullptr);
    EXPECT_EQ(AgentViewFind(8), item) << "the old view stays";
    EXPECT_EQ(HvLogLines::Count(L"gadget refused"), 1u);
    // Removal goes by kind as well as id. Id 8 holds an item, so the gadget removal logs a line
    // and leaves the view in place.
    AgentViewRemoveGadget(8);
    EXPECT_EQ(AgentViewFind(8), item);
    EXPECT_EQ(HvLogLines::Count(L"no gadget view to remove"), 1u);
}

TEST_F(AvManagerTest, PickedUpItemsWaitForThePicker) {
    CTestView* item = AddView(3, kAgentViewItem);
    item->flags |= kAvFlagItemPickedUp;
    // While the picked-up flag is set, the ordinary removal must not take the view away; it stays
    // findable.
    AgentViewRemoveItem(3);
    EXPECT_EQ(AgentViewFind(3), item);
    item->flags &= ~kAvFlagItemPickedUp;
    AgentViewItemPickedUp(3, 99); // no picker view: gone at once
    EXPECT_EQ(AgentViewFind(3), nullptr);
}

TEST_F(AvManagerTest, CinematicSavesAndRestoresTheShadowLevel) {
    s_shadowLevel = 3;
    AddView(2, kAgentViewCharacter);
    AddView(4, kAgentViewGadget);
    AddView(5, kAgentViewCharacter);
    AgentViewBeginCinematic();
    // The level goes 3, 1, 3. Starting from a value other than 1 is what makes the restore
    // visible.
    EXPECT_EQ(s_shadowLevel, 1u);
    EXPECT_TRUE(AgentViewInFullOpacityMode());
    EXPECT_FALSE(AgentViewsShown());
    // Drops what beginning the cinematic recorded, so the list below holds the calls of the end
    // alone.
    Calls().clear();
    AgentViewEndCinematic();
    EXPECT_EQ(s_shadowLevel, 3u);
    EXPECT_FALSE(AgentViewInFullOpacityMode());
    EXPECT_TRUE(AgentViewsShown());
    // Views are restored first; then each character, in id order, gets its stop call followed by
    // its weapons call. Gadget 4 gets neither.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"restore", "stop cinematic 2", "weapons 2 0", "stop cinematic 5",
                                                 "weapons 5 0"}));
}

// Frame-order recorders: they append marker entries to the draw list.
constexpr HGrModel kFootprint = HGrModel(0xF001), kGhost = HGrModel(0xF002), kProjectile = HGrModel(0xF003),
                   kStreak = HGrModel(0xF004);

const std::string kBox = BoxModel(1, "", "", "0");

TEST_F(AvManagerTest, RenderPutsTheViewsModelsBetweenTheOtherModules) {
    // Each recorder appends one handle value of its own, so a module's turn in the frame can be
    // read from its position in the list. The values are markers and must not be closed as
    // handles.
    AgentViewModules().AvFootprintRender = [](Array<HGrModel>* l) { l->Add(kFootprint); };
    AgentViewModules().AvGhostRender = [](float, Array<HGrModel>* l) { l->Add(kGhost); };
    AgentViewModules().AgentProjectileRenderAll = [](float, Array<HGrModel>* l) { l->Add(kProjectile); };
    AgentViewModules().AvStreakRender = [](float, Array<HGrModel>* l) { l->Add(kStreak); };
    const std::wstring name = Model(0xB1, kBox);
    CTestView* nearView = AddView(2, kAgentViewCharacter, 1000, 0);
    CTestView* farView = AddView(3, kAgentViewGadget, 6000, 0);
    CTestView* other = AddView(4, kAgentViewItem, -500, 0);
    for (CTestView* v : {nearView, farView, other}) {
        HModel m = ModelCreate(name.c_str(), v->position, 0, nullptr);
        v->AttachModel(m);
        // The test's own handle is closed right after attaching. The view has to keep the model
        // alive by itself, since the bounds and the drawing below still use it.
        HandleClose(reinterpret_cast<HandleRecord*>(m));
    }
    EXPECT_GT(nearView->bounds[1].radius, 0.0f);
    // From an eye at x 0 looking along x, the views lie at 1000, 6000 and -500. Only the one at
    // 6000 is beyond the draw distance.
    AgentViewSetCamera({0, 0, -100}, {1, 0, 0});
    Array<HGrModel> list;
    // Starting both outputs at 99 shows that rendering writes them, as neither expected result is
    // taken from an untouched variable.
    uint32_t first = 99, count = 99;
    AgentViewRender(&list, &first, 0.016f, &count);
    ASSERT_GE(list.Count(), 4u);
    EXPECT_EQ(list[0], kFootprint);
    EXPECT_EQ(list[1], kGhost);
    EXPECT_EQ(first, 2u);
    // Footprint and ghost come before the views' entries and projectile and streak after them, so
    // the total is first (2) + count + 2.
    EXPECT_EQ(list.Count(), first + count + 2);
    EXPECT_EQ(list[first + count], kProjectile);
    EXPECT_EQ(list[first + count + 1], kStreak);
    // The views' entries are exactly their models (the nearView character, then the item).
    const Array<HGrModel>& vm = AgentViewGetViewModels();
    ASSERT_EQ(vm.Count(), count);
    EXPECT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_NE(list[first + i], vm[i]) << "the draw list holds references of its own";
        EXPECT_EQ(reinterpret_cast<HandleRecord*>(list[first + i])->object, reinterpret_cast<HandleRecord*>(vm[i])->object)
            << "of the same graphics models";
    }
    // drawFirst counts from the start of the view models, not of the draw list, where the same
    // entry sits at first + 0 = 2.
    EXPECT_EQ(nearView->drawFirst, 0u);
    EXPECT_EQ(nearView->drawCount + other->drawCount, count);
    EXPECT_EQ(farView->drawCount, 0u) << "beyond 5,000 inches: not drawn";
    EXPECT_EQ(farView->opacity, 0u);
    EXPECT_TRUE(farView->lastCulled) << "outside the render radius";
    EXPECT_FALSE(nearView->lastCulled);
    // The entries between first and first + count are references the caller has to close. The loop
    // leaves out the four marker values around them, which are not real handles.
    for (uint32_t i = 0; i < count; ++i) HandleClose(reinterpret_cast<HandleRecord*>(list[first + i]));
}

} // namespace

namespace {

// A macro is used because one token has to serve twice: as the member to replace and, through
// #entry, as the string recorded. The expected lists can then use the hooks' own names.
#define AV_RECORD0(entry) AgentViewModules().entry = []() { Calls().push_back(#entry); }
// The same for hooks with one parameter, which stays unnamed because only the call's order
// matters.
#define AV_RECORD1(entry, T) AgentViewModules().entry = [](T) { Calls().push_back(#entry); }

TEST_F(AvManagerTest, StartFrameAndStopRunTheModulesInOrder) {
    // The manager is stopped first so that AgentViewInit below really starts it, with the
    // recorders already in place.
    AgentViewShutdown();
    Calls().clear();
    AV_RECORD0(AvDecalInit);
    AV_RECORD0(AvFootprintInit);
    AV_RECORD0(AgentShadowInit);
    AV_RECORD0(AvCharStartup);
    AV_RECORD0(AgentSelectInit);
    AV_RECORD0(AvSoundInit);
    AV_RECORD0(AvMusicInit);
    AgentViewInit();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AvDecalInit", "AvFootprintInit", "AgentShadowInit", "AvCharStartup",
                                                 "AgentSelectInit", "AvSoundInit", "AvMusicInit"}));
    EXPECT_TRUE(AgentViewManagerIsStarted());

    Calls().clear();
    AV_RECORD0(AvCharRetryPending);
    AV_RECORD1(AvDecalUpdate, float);
    AV_RECORD1(AvMusicUpdate, float);
    AV_RECORD1(AvCharUpdateRecords, float);
    AV_RECORD1(AgentSelectUpdate, float);
    AV_RECORD1(AgentShadowUpdate, float);
    // A zero step must reach none of the hooks just installed; the same hooks then fire in order
    // for 0.05.
    AgentViewUpdate(0);
    EXPECT_TRUE(Calls().empty());
    AgentViewUpdate(0.05f);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AvCharRetryPending", "AvDecalUpdate", "AvMusicUpdate",
                                                 "AvCharUpdateRecords", "AgentSelectUpdate", "AgentShadowUpdate"}));

    Calls().clear();
    AV_RECORD0(CompositeUpdate);
    AV_RECORD1(AgentShadowSort, const Vector3&);
    AV_RECORD1(AvCharMarkerAdvance, float);
    Array<HGrModel> list;
    uint32_t first = 0, count = 0;
    AgentViewRender(&list, &first, 0.05f, &count);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"CompositeUpdate", "AgentShadowSort", "AvCharMarkerAdvance"}));

    Calls().clear();
    AV_RECORD0(AvGhostShutdown);
    AV_RECORD0(AvStreakShutdown);
    AV_RECORD0(AgentProjectileShutdown);
    AV_RECORD0(AvMusicShutdown);
    AV_RECORD0(AvSoundShutdown);
    AV_RECORD0(AgentSelectShutdown);
    AV_RECORD0(AvFlagShutdown);
    AV_RECORD0(AvItemShutdownDrops);
    AV_RECORD0(AvCharShutdown);
    AV_RECORD0(AvMannequinShutdown);
    AV_RECORD0(AvAnimSetShutdown);
    AV_RECORD0(AvGadgetShutdownDrops);
    AV_RECORD0(AgentShadowShutdown);
    AV_RECORD0(AvFootprintShutdown);
    AV_RECORD0(AvDecalShutdown);
    // A view is left in the table on purpose, so that its "~view 3" entry shows when shutdown
    // destroys it relative to the modules.
    AddView(3, kAgentViewGadget);
    AgentViewShutdown();
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "~view 3", "AvGhostShutdown", "AvStreakShutdown", "AgentProjectileShutdown",
                           "AvMusicShutdown", "AvSoundShutdown", "AgentSelectShutdown", "AvFlagShutdown",
                           "AvItemShutdownDrops", "AvCharShutdown", "AvMannequinShutdown", "AvAnimSetShutdown",
                           "AvGadgetShutdownDrops", "AgentShadowShutdown", "AvFootprintShutdown", "AvDecalShutdown"}))
        << "views their services left go first, while the modules and pools they use still run";
    EXPECT_FALSE(AgentViewManagerIsStarted());
    EXPECT_FALSE(AgentIsValid(3)) << "the world was cleared first";
    // The test stopped the manager itself, so it swaps its own hooks for the usual recorders and
    // leaves a started manager behind.
    AgentViewModulesReset();
    InstallRecorders();
    AgentViewInit();
}

#undef AV_RECORD0
#undef AV_RECORD1

} // namespace

namespace {

TEST_F(AvManagerTest, AgentTriggersReachTheirViews) {
    CTestView* v = AddView(5, kAgentViewCharacter);
    // The trigger's time of 0.01 is passed by the single 0.05 update, so one frame is enough to
    // deliver it.
    AgentTriggerCreate(1, 5, {0.01f, 0, 0});
    AgentTriggerCreate(1, 6, {0.01f, 0, 0}); // no view: dropped
    AgentViewUpdate(0.05f);
    EXPECT_EQ(v->triggers, 1u);
}

TEST_F(AvManagerTest, CharacterViewsAreAnnouncedAndSelectionIsTold) {
    static std::vector<AgentId> added;
    // The vector is static so that the captureless lambda can reach it, and is emptied here
    // because it outlives the test body.
    added.clear();
    AgentViewModules().AgentSelectOnViewAdded = [](AgentId id) { added.push_back(id); };
    MakeAgent(12, 0, 0);
    MakeAgent(13, 0, 0);
    AgentViewCreatePlayer(12, 0x30000004, 4);
    AgentViewCreateGadget(13, nullptr);
    // Both views are created through the facade, but only the player's id 12 reaches the selection
    // hook; gadget 13 stays out of it.
    EXPECT_EQ(added, (std::vector<AgentId>{12}));
    ASSERT_EQ(CountHeard(kAvNotifyCharacterAdded), 1u) << "gadgets are not announced";
    EXPECT_EQ(HeardLog().back().words[0], 12u);
    EXPECT_NE(AgentViewFindGadget(13), nullptr);
    AgentViewRemoveCharacter(12);
    EXPECT_EQ(AgentViewFind(12), nullptr);
    EXPECT_EQ(CountHeard(kAvNotifyCharacterRemoved), 1u);
}

} // namespace

namespace {

// 7FC00000 is the bit pattern of a quiet NaN, written raw into the radius of bounds record 1. The
// other numbers in that record are ordinary.
const std::string kBadBounds = BoxModel(1, "  bounds 1 f:7FC00000 72 0\n", "", "0");

TEST_F(AvManagerTest, ModelBoundsThatAreNotNumbersGiveAViewOfNoSize) {
    HvLogLines log;
    const std::wstring name = Model(0xB7, kBadBounds);
    CTestView* v = AddView(2, kAgentViewGadget, 100, 0);
    HModel m = ModelCreate(name.c_str(), v->position, 0, nullptr);
    float r = 0, top = 0, bottom = 0;
    // The bounds are read straight from the model to prove that the NaN survives loading. The
    // zeros on the view must then come from attaching it.
    ModelGetBounds(m, 1, &r, &top, &bottom);
    v->AttachModel(m);
    HandleClose(reinterpret_cast<HandleRecord*>(m));
    ASSERT_TRUE(std::isnan(r)) << "the file carries the bad bounds";
    EXPECT_EQ(v->bounds[1].radius, 0.0f);
    // The height was given as 72, a good number, yet it is zero too: one bad value empties the
    // whole record, not just its own field.
    EXPECT_EQ(v->bounds[1].height, 0.0f);
    EXPECT_EQ(v->bounds[0].radius, 36.0f) << "the good records stay";
    EXPECT_EQ(HvLogLines::Count(L"not finite"), 1u);
    EXPECT_TRUE(std::isfinite(v->bounds[1].radius));
    float d = 1000;
    // The ray runs along x at y 0, across the view's place at (100, 0), and still gives no hit.
    EXPECT_EQ(v->IntersectRay({0, 0, -1}, {1, 0, 0}, &d), 0u);
    AgentViewUpdate(0.02f); // placed in the partition without trouble
    Array<AgentId> ids;
    // The rectangle holds x 90 to 110, around the view at 100. Finding it shows that a view
    // without size still has a place in the partition.
    AgentViewQueryRect({90, -10, 110, 10}, kAgentViewGadget, &ids);
    EXPECT_EQ(ids.Count(), 1u);
}

} // namespace

namespace {

TEST_F(AvManagerTest, AViewWhoseAgentIsGoneKeepsItsLastState) {
    CTestView* v = AddView(4, kAgentViewGadget, 250, 0);
    // Clearing the world takes the agent but not the view, so the update meets a view with nothing
    // to read its position from. It must keep x at 250, and the test removes the view by hand.
    AgentWorldClear(0); // the agent goes; its service has not removed the view yet
    AgentViewUpdate(0.02f);
    EXPECT_EQ(v->position.x, 250.0f);
    AgentViewRemove(v);
}

} // namespace

namespace {

// The second check word of a frame: the camera, then every view by id. Any one of the fields
// changes it, putting it back restores it, and the order views were made in does not count.
TEST_F(AvManagerTest, CheckWordFollowsCameraAndEveryViewsPlace) {
    AgentViewSetCamera(Vector3{1, 2, 3}, Vector3{4, 5, 6});
    CTestView* a = AddView(7, kAgentViewCharacter);
    CTestView* b = AddView(3, kAgentViewGadget);
    a->position = Vector3{10, 20, 30};
    a->heading = 1.5f;
    b->plane = 2;
    const uint32_t base = AgentViewCheckWord();
    EXPECT_EQ(AgentViewCheckWord(), base) << "same state, same word";

    // Each case alters one input and puts it back. The word is checked after the undo as well,
    // which also makes sure the next case starts from the base state.
    struct Case {
        const char* what;
        void (*change)(CTestView* a, CTestView* b);
        void (*undo)(CTestView* a, CTestView* b);
    };
    // The heading case is the smallest change possible: 1.5000001f rounds to the float next to
    // 1.5, so a single bit of difference must show in the word.
    const Case cases[] = {
        {"heading", [](CTestView* v, CTestView*) { v->heading = 1.5000001f; },
         [](CTestView* v, CTestView*) { v->heading = 1.5f; }},
        {"position", [](CTestView* v, CTestView*) { v->position.z = 31; },
         [](CTestView* v, CTestView*) { v->position.z = 30; }},
        {"plane", [](CTestView*, CTestView* v) { v->plane = 3; }, [](CTestView*, CTestView* v) { v->plane = 2; }},
        {"camera eye", [](CTestView*, CTestView*) { AgentViewSetCamera(Vector3{1, 2, 3.5f}, Vector3{4, 5, 6}); },
         [](CTestView*, CTestView*) { AgentViewSetCamera(Vector3{1, 2, 3}, Vector3{4, 5, 6}); }},
        {"camera target", [](CTestView*, CTestView*) { AgentViewSetCamera(Vector3{1, 2, 3}, Vector3{4, 5, 7}); },
         [](CTestView*, CTestView*) { AgentViewSetCamera(Vector3{1, 2, 3}, Vector3{4, 5, 6}); }},
    };
    for (const Case& c : cases) {
        c.change(a, b);
        EXPECT_NE(AgentViewCheckWord(), base) << c.what;
        c.undo(a, b);
        EXPECT_EQ(AgentViewCheckWord(), base) << c.what;
    }

    // The same views made in the other order give the same word.
    AgentViewRemove(a);
    AgentViewRemove(b);
    // Id 3 is now made before id 7, the reverse of the first time, with the same values set again.
    CTestView* b2 = AddView(3, kAgentViewGadget);
    CTestView* a2 = AddView(7, kAgentViewCharacter);
    a2->position = Vector3{10, 20, 30};
    a2->heading = 1.5f;
    b2->plane = 2;
    EXPECT_EQ(AgentViewCheckWord(), base);
    AgentViewRemove(b2);
    EXPECT_NE(AgentViewCheckWord(), base) << "a view gone changes the word";
}

} // namespace
