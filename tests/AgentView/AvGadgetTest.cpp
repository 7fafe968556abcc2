// Gadget views: built from their definitions on model-tool models with closed, open and launch
// sequences (execute key 1) and the launch point, driven through the facade's gadget operations
// with time moving through the trigger clock.
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Model/MdlPreload.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/AgentView/AvViewTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace avtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace agentview_av_gadget_test {

namespace {

constexpr FileId kFullFile = 0xE1;  // closed, open (key 1 at 0.5 s), launch (key 1 at 0.3 s)
constexpr FileId kBareFile = 0xE2;  // closed only
constexpr FileId kNoKeyFile = 0xE3; // launch without its key

// The closed sequence is present in each variant; the others are added on request. Key times count
// 100000 to the second: the open key at 50000 falls at 0.5 s and the launch key at 30000 at 0.3 s,
// the moments the tests below step around with AgentViewUpdate.
std::string GadgetModel(bool open, bool launch, bool launchKey) {
    KeyedSequences table;
    table.Add(kGadgetSeqClosed, 100000);
    if (open) table.Add(kGadgetSeqOpen, 100000, {{50000, 1}});
    // Without launchKey the sequence still exists but has an empty key list, which is a different
    // case from a model with no launch sequence.
    if (launch) table.Add(kGadgetSeqLaunch, 100000, launchKey ? SequenceKeys{{30000, 1}} : SequenceKeys{});
    return TetraModel(CharTetra(), CharAnimation("  link 0x884E 0 0 -60 0 1\n", 200000) + table.Text());
}

// Static storage, because the definition callback in SetUp captures nothing and cannot reach a
// fixture member. The callback hands out pointers into this map; they stay valid until SetUp
// assigns the next test's table.
std::map<uint32_t, AgentGadgetInfo>& Definitions() {
    static std::map<uint32_t, AgentGadgetInfo> d;
    return d;
}
// Ids of items shown with the drop flag, in order of appearance. The vector outlives a test, so
// SetUp empties it.
std::vector<AgentId>& Appeared() {
    static std::vector<AgentId> a;
    return a;
}

class AvGadgetTest : public AgentViewFixture {
protected:
    void SetUp() override {
        AgentViewFixture::SetUp();
        // Each row starts with the model file and the definition's flags. Rows 4 and 5 use the
        // same model as row 1, so only their flags can make them behave differently in the filter
        // test.
        Definitions() = {{1, {kFullFile, 0x2, 100}}, {2, {kBareFile, 0x4, 100}}, {3, {kNoKeyFile, 0x2, 100}},
                         {4, {kFullFile, 0x0, 100}}, {5, {kFullFile, 0x8, 100}}};
        Appeared().clear();
        AgentClientCalls c{};
        c.GadgetCliGetDefinition = [](uint32_t d) -> const AgentGadgetInfo* {
            auto i = Definitions().find(d);
            // An unknown definition id gives null, and find adds no entry for it.
            return i == Definitions().end() ? nullptr : &i->second;
        };
        AgentSetClientCalls(&c);
        Model(kFullFile, GadgetModel(true, true, true));
        Model(kBareFile, GadgetModel(false, false, false));
        Model(kNoKeyFile, GadgetModel(false, true, false));
        AvGadgetBindModule();
        // The projectiles of launches go with the agent view: no later test finds their records.
        AgentViewModules().AgentProjectileShutdown = &AgentProjectileShutdown;
        AgentViewModules().AvItemAppear = [](CAgentView* item, uint32_t withDrop) {
            if (withDrop) Appeared().push_back(item->agentId);
        };
    }
    void TearDown() override {
        ModelPreloadShutdown();
        AgentViewFixture::TearDown();
    }
    // The agent is made before its view, and the result comes from a lookup by id, so callers
    // check it for null before use.
    CAgentViewGadget* Gadget(AgentId id, uint32_t definition) {
        MakeAgent(id, 0, 0);
        AgentViewCreateGadget(id, &definition);
        return static_cast<CAgentViewGadget*>(AgentViewFindGadget(id));
    }
    // Counts the triggers of one kind still waiting on the view. It only walks the list, so a test
    // can call it before and after a time step to see whether a trigger has fired.
    static uint32_t Pending(CAgentViewGadget* g, uint32_t kind) {
        uint32_t n = 0;
        for (IAgentView::CTrigger* t = g->triggers.First(); t; t = g->triggers.Next(t)) n += t->kind == kind;
        return n;
    }
};

// The cases fit a start value of 7 from which bits are removed: 2 when opening or 4 when closing
// takes away 3, and 8 takes away 4 in both directions. So 2 on opening gives 4, 8 alone gives 3,
// and 8 with 2 on opening gives 0.
TEST(AvGadgetFlags, OpenSuppressesLoopingWith2AndCloseWith4) {
    const struct {
        uint32_t in, close, out;
    } cases[] = {{2, 0, 4}, {2, 1, 7}, {0, 0, 7}, {0, 1, 7}, {4, 0, 7}, {4, 1, 4}, {8, 0, 3}, {8 | 2, 0, 0}, {8 | 4, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AvGadgetPlayFlags(c.in, c.close), c.out) << "flags " << c.in << " close " << c.close;
}

TEST_F(AvGadgetTest, TheViewIsBuiltFromItsDefinitionAndOpensAndCloses) {
    CAgentViewGadget* g = Gadget(10, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, kAgentViewGadget);
    EXPECT_NE(g->model, HModel::None);
    EXPECT_EQ(g->definitionFlags, 0x2u);
    EXPECT_EQ(AgentViewGadgetGetDefinition(10), 0x2u);
    EXPECT_EQ(g->flags & kGadgetFlagOpen, 0u);
    AgentViewGadgetOpen(10, 2);
    // The open flag changes within the call, while the opened trigger still waits for its moment;
    // no time passes between the two checks.
    EXPECT_NE(g->flags & kGadgetFlagOpen, 0u);
    EXPECT_EQ(Pending(g, kGadgetTriggerOpened), 1u);
    AgentViewGadgetClose(10, 2);
    EXPECT_EQ(g->flags & kGadgetFlagOpen, 0u);
    AvHighlight h{};
    g->GetHighlight(true, &h);
    EXPECT_EQ(h.colour, 0xFF00FF00u);
    g->GetHighlight(false, &h);
    EXPECT_EQ(h.colour, 0x6000FF00u);
    EXPECT_EQ(h.ringStyle, 1u);
}

TEST_F(AvGadgetTest, DroppedItemsAppearAtTheOpeningsMoment) {
    // With an open sequence: at its key (0.5 s); without one: at the next trigger advance.
    const struct {
        uint32_t definition;
        float before, after; // seconds advanced before the check that nothing appeared, then after
    } cases[] = {{1, 0.4f, 0.2f}, {2, 0.0f, 0.01f}};
    // Views of the first round still exist in the second, so each round takes fresh ids.
    AgentId gadget = 20, item = 40;
    for (const auto& c : cases) {
        Appeared().clear();
        CAgentViewGadget* g = Gadget(gadget, c.definition);
        ASSERT_NE(g, nullptr);
        AddView(item, kAgentViewItem);
        AgentViewItemDropped(item, gadget);
        AgentViewItemDropped(item, gadget); // an id is taken once
        EXPECT_EQ(AvGadgetDropCount(), 1u);
        AgentViewGadgetOpen(gadget, 2);
        // Definition 1 stops at 0.4 s, short of the key at 0.5 s, and the next step reaches 0.6 s.
        // Definition 2 skips this step, which shows that the open call alone does not make the
        // item appear.
        if (c.before > 0) AgentViewUpdate(c.before);
        EXPECT_TRUE(Appeared().empty()) << c.definition;
        AgentViewUpdate(c.after);
        // Comparing the whole list also catches an item that appears twice.
        EXPECT_EQ(Appeared(), std::vector<AgentId>{item}) << c.definition;
        EXPECT_EQ(AvGadgetDropCount(), 0u);
        ++gadget;
        ++item;
    }
}

TEST_F(AvGadgetTest, OnlyTargetableDefinitionsPassFilters) {
    const struct {
        uint32_t definition;
        bool passes;
    } cases[] = {{1, true}, {2, true}, {4, false}, {5, false}};
    AgentId id = 50;
    for (const auto& c : cases) {
        CAgentViewGadget* g = Gadget(id, c.definition);
        ASSERT_NE(g, nullptr);
        // Starts at a value other than 0, so the check below proves that the filter writes the
        // weight, for refused definitions too.
        uint32_t weight = 9;
        EXPECT_EQ(g->MatchesFilter(kAgentViewGadget, &weight) != 0, c.passes) << c.definition;
        EXPECT_EQ(weight, 0u);
        EXPECT_EQ(g->MatchesFilter(kAgentViewItem, nullptr), 0u);
        AgentViewGadgetSetUntargetable(id, 1);
        EXPECT_EQ(g->MatchesFilter(kAgentViewGadget, nullptr), 0u);
        AgentViewGadgetSetUntargetable(id, 0);
        // Clearing the override brings back the definition's own answer; it does not make
        // definitions 4 and 5 targetable.
        EXPECT_EQ(g->MatchesFilter(kAgentViewGadget, nullptr) != 0, c.passes);
        ++id;
    }
}

TEST_F(AvGadgetTest, QueuedLaunchesWaitForTheLaunchMoment) {
    CAgentViewGadget* g = Gadget(60, 1);
    ASSERT_NE(g, nullptr);
    const PathPos target{200, 0, 0, 0};
    // Without a launch animation: at the next trigger advance the impact is pending.
    AgentViewGadgetQueueLaunch(60, &target, 0.5f, 0, 7);
    EXPECT_EQ(Pending(g, kGadgetTriggerLaunch), 1u);
    AgentViewUpdate(0.01f);
    EXPECT_EQ(Pending(g, kGadgetTriggerLaunch), 0u);
    EXPECT_EQ(Pending(g, kGadgetTriggerImpact), 1u);
    // The queued action is used up at the launch moment; from then on only the impact trigger, 0.5
    // s later, stands for the shot.
    EXPECT_TRUE(g->actions.Empty());
    AgentViewUpdate(0.6f);
    EXPECT_EQ(Pending(g, kGadgetTriggerImpact), 0u);
    // With the launch animation pending: at its key (0.3 s).
    AgentViewGadgetLaunch(60);
    AgentViewGadgetQueueLaunch(60, &target, 0.5f, 0, 8);
    // Still one trigger: the queued launch waits for the one the animation set instead of adding
    // its own.
    EXPECT_EQ(Pending(g, kGadgetTriggerLaunch), 1u);
    AgentViewUpdate(0.2f);
    EXPECT_EQ(Pending(g, kGadgetTriggerImpact), 0u);
    EXPECT_FALSE(g->actions.Empty());
    // Now at 0.4 s, past the key at 0.3 s, but well before the impact 0.5 s after the launch.
    AgentViewUpdate(0.2f);
    EXPECT_EQ(Pending(g, kGadgetTriggerImpact), 1u);
    EXPECT_TRUE(g->actions.Empty());
}

TEST_F(AvGadgetTest, MissingLaunchAnimationsAreLoggedAndReplaced) {
    const struct {
        uint32_t definition;
        const wchar_t* line;
    } cases[] = {{2, L"Gadget lacks launch animation"}, {3, L"Gadget launch animation lacks execute trigger"}};
    AgentId id = 70;
    for (const auto& c : cases) {
        CAgentViewGadget* g = Gadget(id, c.definition);
        ASSERT_NE(g, nullptr);
        HvLogLines log;
        AgentViewGadgetLaunch(id);
        EXPECT_EQ(log.Count(c.line), 1u);
        // The fallback still sets a launch trigger, so launches queued behind it are not left
        // waiting for a key that never comes.
        EXPECT_EQ(Pending(g, kGadgetTriggerLaunch), 1u);
        AgentViewUpdate(0.01f); // an immediate launch moment
        EXPECT_EQ(Pending(g, kGadgetTriggerLaunch), 0u);
        ++id;
    }
}

TEST_F(AvGadgetTest, FlushingRemovesQueuedActionsAndTriggers) {
    CAgentViewGadget* g = Gadget(80, 1);
    ASSERT_NE(g, nullptr);
    const PathPos target{100, 0, 0, 0};
    AgentViewGadgetLaunch(80);
    AgentViewGadgetQueueLaunch(80, &target, 1.0f, 0, 3);
    AgentViewGadgetQueueHit(80, 3, 0);
    // At this point a launch trigger, a queued launch and a queued hit have been requested, and no
    // time has passed to use up any of them.
    g->FlushActions();
    EXPECT_TRUE(g->actions.Empty());
    EXPECT_TRUE(g->triggers.Empty());
    AgentViewUpdate(1.0f); // nothing left to fire
}

TEST_F(AvGadgetTest, OperationsWithoutAGadgetViewAreLoggedAndIgnored) {
    AddView(90, kAgentViewItem);
    const PathPos target{0, 0, 0, 0};
    // No agent id, a view of another kind, and an id without a view.
    for (AgentId id : {AgentId(0), AgentId(90), AgentId(91)}) {
        HvLogLines log;
        AgentViewGadgetOpen(id, 0);
        AgentViewGadgetClose(id, 0);
        AgentViewGadgetLaunch(id);
        AgentViewGadgetQueueLaunch(id, &target, 1.0f, 0, 1);
        AgentViewGadgetQueueHit(id, 1, 0);
        AgentViewGadgetTint(id, 1);
        AgentViewGadgetColourByTeam(id, 1);
        AgentViewGadgetSetUntargetable(id, 1);
        EXPECT_EQ(AgentViewGadgetGetDefinition(id), 0u);
        // Eight operations and the definition query log one line each; the log is new for each id,
        // so the count does not add up over the loop.
        EXPECT_EQ(log.Count(L"has no gadget view"), 9u) << id;
    }
}

TEST_F(AvGadgetTest, ATeamKeyWithoutAMemberIsLoggedAndSkipped) {
    CAgentViewGadget* g = Gadget(95, 1);
    ASSERT_NE(g, nullptr);
    HvLogLines log;
    AgentViewGadgetColourByTeam(95, 3);
    EXPECT_EQ(log.Count(L"has no member"), 1u);
    AgentViewGadgetTint(95, 2);
    AgentViewGadgetTint(95, 0);
}

} // namespace

} // namespace agentview_av_gadget_test
