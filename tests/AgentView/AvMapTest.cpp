// The agent view's map context (instance type and map row through the agents' table of service
// queries) and the pools of queued actions and effects.
#include "Const/ConstMap.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/avmap.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

namespace {

// Checks the map context that AgentViewMapInit takes from the service queries, and the pools that
// hand out action and effect records. For the map, two static values feed the query functions, and
// each case sets them, runs init, compares and shuts down again. For the pools, the tests fill
// records, link them into several lists at once, free them and look at what remains linked and
// counted. The pools are global, so their fixture releases them after each test.
uint32_t s_instanceType = 0;
uint32_t s_mapId = 0;
uint32_t InstanceType() { return s_instanceType; }
uint32_t MapId() { return s_mapId; }

TEST(AvMapContext, TakesTheInstanceTypeAndTheMapRowOfTheCurrentMap) {
    // Only the first two queries are filled in; the rest of the table is null. It is a local
    // object, so the later AgentSetClientCalls(nullptr) also takes it out of use before it goes
    // away.
    const AgentClientCalls calls{&InstanceType, &MapId};
    AgentSetClientCalls(&calls);
    const struct {
        uint32_t instanceType, mapId;
        bool row;
        size_t logged;
    } cases[] = {
        {0, 5, true, 0},      {1, 876, true, 0},   {3, 0, true, 0},
        {1, 877, false, 1},   // no map
        {0, 5000, false, 2},  // beyond the table: the table's lookup logs too
        {0x1FF, 12, true, 0}, // the instance type as the service says it
    };
    for (auto c : cases) {
        // Made anew for each case, so that the number of lines compared below belongs to that case
        // alone.
        HvLogLines log;
        s_instanceType = c.instanceType;
        s_mapId = c.mapId;
        AgentViewMapInit();
        EXPECT_EQ(AgentViewMapInstanceType(), c.instanceType) << c.mapId;
        const ConstMissionRow* row = c.row ? ConstMissionGet(c.mapId) : nullptr;
        EXPECT_EQ(AgentViewMapRecord(), row) << c.mapId;
        EXPECT_EQ(AgentViewMapType(), row ? row->type : 0u) << c.mapId;
        EXPECT_EQ(AgentViewMapFlags(), row ? row->flags : 0u) << c.mapId;
        EXPECT_EQ(HvLogLines::Lines().size(), c.logged) << c.mapId;
        if (!c.row) {
            EXPECT_EQ(HvLogLines::Count(L"has no map row"), 1u) << c.mapId;
        }
        // Shutdown has to bring back the defaults: type 2, no row, flags 0. None of the cases uses
        // instance type 2, so a value left over from init would show.
        AgentViewMapShutdown();
        EXPECT_EQ(AgentViewMapInstanceType(), 2u);
        EXPECT_EQ(AgentViewMapRecord(), nullptr);
        EXPECT_EQ(AgentViewMapFlags(), 0u);
    }
    // Without a mission service: instance type 2, no map.
    AgentSetClientCalls(nullptr);
    HvLogLines log;
    AgentViewMapInit();
    EXPECT_EQ(AgentViewMapInstanceType(), 2u);
    EXPECT_EQ(AgentViewMapRecord(), nullptr);
    AgentViewMapShutdown();
}

class AvPoolTest : public testing::Test {
protected:
    void TearDown() override {
        // Triggers go before the pools, because an action from the pool may still hang in a
        // trigger's attached list if a test stops early.
        AgentTriggerShutdown();
        AgentViewPoolsRelease();
    }
};

TEST_F(AvPoolTest, RecordsComeAloneEmptyAndZeroed) {
    IAgentView::ActionChar* a = ActionCharAlloc();
    // The record is dirtied before it goes back. The same address returns from the next
    // allocation, so the zeros found there show that it was cleared and not merely unused.
    a->kind = 3;
    a->p[5] = 9;
    ActionCharFree(a);
    // The node comes back, cleared.
    IAgentView::ActionChar* b = ActionCharAlloc();
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->kind, 0u);
    EXPECT_EQ(b->p[5], 0u);
    EXPECT_FALSE(ListCore::IsLinked(&b->viewLink));
    EXPECT_FALSE(ListCore::IsLinked(&b->globalLink));
    EXPECT_FALSE(ListCore::IsLinked(&b->eventLink));
    EXPECT_TRUE(b->effects.Empty());
    IAgentView::EffectChar* e = EffectCharAlloc();
    EXPECT_EQ(e->action, nullptr);
    EXPECT_FALSE(ListCore::IsLinked(&e->viewLink));
    EXPECT_FALSE(ListCore::IsLinked(&e->actionLink));
    EXPECT_EQ(ActionCharCountInUseForTest(), 1u);
    EXPECT_EQ(EffectCharCountInUseForTest(), 1u);
    ActionCharFree(b);
    EffectCharFree(e);
    EXPECT_EQ(ActionCharCountInUseForTest(), 0u);
    EXPECT_EQ(EffectCharCountInUseForTest(), 0u);
}

TEST_F(AvPoolTest, FreeingAnActionLeavesEveryListItWasIn) {
    // The lists are intrusive: each is told by offsetof which link inside the record it uses. One
    // action can therefore stand in several lists at once without any extra allocation.
    List<IAgentView::ActionChar> viewQueue(uint32_t(offsetof(IAgentView::ActionChar, viewLink)));
    List<IAgentView::ActionChar> global(uint32_t(offsetof(IAgentView::ActionChar, globalLink)));
    List<IAgentView::EffectChar> effectQueue(uint32_t(offsetof(IAgentView::EffectChar, viewLink)));
    IAgentView::ActionChar* first = ActionCharAlloc();
    IAgentView::ActionChar* a = ActionCharAlloc();
    IAgentView::ActionChar* last = ActionCharAlloc();
    for (IAgentView::ActionChar* x : {first, a, last}) {
        viewQueue.InsertTail(x);
        global.InsertTail(x);
    }
    // Waiting on a trigger, with two effects tied to it.
    IAgentView::CTrigger* t = AgentTriggerCreateCallback(1, nullptr, {1.0f, 0, 0});
    t->attached.InsertTail(a);
    IAgentView::EffectChar* e1 = EffectCharAlloc();
    IAgentView::EffectChar* e2 = EffectCharAlloc();
    // Each effect is in two lists, the queue and the action's own, and also points back at the
    // action. Freeing the action must undo the last two and leave the queue.
    for (IAgentView::EffectChar* e : {e1, e2}) {
        effectQueue.InsertTail(e);
        a->effects.InsertTail(e);
        e->action = a;
    }

    // The middle of three actions is freed, so its neighbours have to be joined: the record after
    // first becomes last.
    ActionCharFree(a);
    EXPECT_TRUE(t->attached.Empty());
    EXPECT_EQ(viewQueue.CountSlow(), 2u);
    EXPECT_EQ(viewQueue.Next(first), last);
    EXPECT_EQ(global.CountSlow(), 2u);
    // The tied effects stay queued, free of the action.
    EXPECT_EQ(effectQueue.CountSlow(), 2u);
    for (IAgentView::EffectChar* e : {e1, e2}) {
        EXPECT_EQ(e->action, nullptr);
        EXPECT_FALSE(ListCore::IsLinked(&e->actionLink));
    }
    // Freeing an effect unlinks it too, which moves the head of the queue on to e2.
    EffectCharFree(e1);
    EXPECT_EQ(effectQueue.First(), e2);
    EffectCharFree(e2);
    EXPECT_TRUE(effectQueue.Empty());
    ActionCharFree(first);
    ActionCharFree(last);
    EXPECT_TRUE(viewQueue.Empty());
    EXPECT_TRUE(global.Empty());
}

TEST_F(AvPoolTest, ReleaseEmptiesThePoolsAndTheyServeAgain) {
    // The pointers are dropped on purpose. None of these 2,000 records is freed singly, so the
    // release alone must bring both counts to 0.
    for (int i = 0; i < 1000; ++i) {
        ActionCharAlloc();
        EffectCharAlloc();
    }
    AgentViewPoolsRelease();
    EXPECT_EQ(ActionCharCountInUseForTest(), 0u);
    EXPECT_EQ(EffectCharCountInUseForTest(), 0u);
    // The pool must work again after a release, and the count starts over at 1 instead of going on
    // from 1,000.
    IAgentView::ActionChar* a = ActionCharAlloc();
    a->time = 2.5f;
    EXPECT_EQ(ActionCharCountInUseForTest(), 1u);
    ActionCharFree(a);
}

} // namespace
