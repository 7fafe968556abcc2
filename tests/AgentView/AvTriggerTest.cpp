// Timed triggers: the order of firing by due time on a clock the tests drive, the float due
// time against the double clock, triggers made, fired and cancelled by receivers, agent
// triggers through the module table, owner lists and waiting actions, and shutdown.
#include "Base/rtl/PriQ.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/avmap.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

using IAgentView::CTrigger;

namespace {

struct Fired {
    uint32_t kind;
    AgentId agent;
    uint32_t value;
    uintptr_t data;
    float due;
    uint32_t firedFlag;
};
std::vector<Fired> s_fired;
// Run by the receivers after they record (may make, fire or cancel triggers).
std::function<void(CTrigger*)> s_then;

void Note(CTrigger* t) {
    s_fired.push_back({t->kind, t->agentId, t->value, t->data, t->due, t->fired});
    if (s_then) s_then(t);
}
void Callback(CTrigger* t) { Note(t); }
uint32_t Deliver(AgentId id, CTrigger* t) {
    if (id == 99) return 0; // an agent without a view
    Note(t);
    return 1;
}

class AvTriggerTest : public testing::Test {
protected:
    void SetUp() override {
        AgentTriggerShutdown();
        AgentTriggerInit();
        AgentViewModulesReset();
        AgentViewModules().AgentViewDeliverTrigger = &Deliver;
        s_fired.clear();
        s_then = nullptr;
    }
    void TearDown() override {
        s_then = nullptr;
        AgentTriggerShutdown();
        AgentViewModulesReset();
        AgentViewPoolsRelease();
    }
    static CTrigger* After(float delay, uint32_t kind = 1, uint32_t value = 0) {
        return AgentTriggerCreateCallback(kind, &Callback, {delay, value, 0});
    }
    static std::vector<uint32_t> Kinds() {
        std::vector<uint32_t> k;
        for (const Fired& f : s_fired) k.push_back(f.kind);
        return k;
    }
};

TEST_F(AvTriggerTest, FiresEverythingDueInOrderAndTwoOfOneTimeTogether) {
    After(0.5f, 1);
    After(0.25f, 2);
    After(1.0f, 3);
    After(0.5f, 4);
    After(0.75f, 5);
    AgentTriggerAdvance(0.5);
    ASSERT_EQ(s_fired.size(), 3u);
    EXPECT_EQ(s_fired[0].kind, 2u);
    std::vector<uint32_t> same = {s_fired[1].kind, s_fired[2].kind};
    std::sort(same.begin(), same.end());
    EXPECT_EQ(same, (std::vector<uint32_t>{1, 4}));
    for (const Fired& f : s_fired) EXPECT_EQ(f.firedFlag, 1u);
    EXPECT_EQ(AgentTriggerCountForTest(), 2u);
    AgentTriggerAdvance(0.5);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{2, s_fired[1].kind, s_fired[2].kind, 5, 3}));
    EXPECT_EQ(AgentTriggerInUseForTest(), 0u);
    EXPECT_DOUBLE_EQ(AgentTriggerGetClock(), 1.0);
}

TEST_F(AvTriggerTest, AFloatDueTimeAboveTheDoubleClockWaitsForALaterFrame) {
    // 0.1 as a float lies above 0.1 as a double; 0.5 is the same in both.
    After(0.1f, 1);
    After(0.5f, 2);
    AgentTriggerAdvance(0.1);
    EXPECT_TRUE(s_fired.empty());
    AgentTriggerAdvance(1e-8);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1}));
    AgentTriggerAdvance(0.5 - 0.1 - 1e-8);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(AvTriggerTest, ADelayThatIsNotANumberIsLoggedAndTakenAsNow) {
    HvLogLines log;
    After(0.5f, 1);
    After(NAN, 2);
    After(0.25f, 3);
    EXPECT_EQ(HvLogLines::Count(L"delay is not a number"), 1u);
    AgentTriggerAdvance(0.0);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{2}));
    AgentTriggerAdvance(1.0);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{2, 3, 1}));
}

TEST_F(AvTriggerTest, TriggersMadeByAReceiverTakePartInTheSameLoop) {
    // At a clock of 0.1 (not a float) a receiver asks for one trigger now and one later.
    After(0.05f, 1);
    s_then = [](CTrigger* t) {
        if (t->kind == 1) {
            After(0.0f, 2);
            After(0.01f, 3);
            After(-0.5f, 4);
        }
    };
    AgentTriggerAdvance(0.1);
    std::vector<uint32_t> k = Kinds();
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[0], 1u);
    EXPECT_EQ(k[1], 4u); // the earliest of the two now due
    EXPECT_EQ(k[2], 2u);
    EXPECT_LE(double(s_fired[2].due), 0.1);
    EXPECT_EQ(AgentTriggerCountForTest(), 1u);
    AgentTriggerAdvance(0.011);
    EXPECT_EQ(Kinds().back(), 3u);
}

TEST_F(AvTriggerTest, CancellingFromInsideAReceiverFreesOnce) {
    CTrigger* other = After(0.2f, 2);
    After(0.1f, 1);
    s_then = [other](CTrigger* t) {
        if (t->kind == 1) {
            AgentTriggerCancel(t);     // itself: left to the loop
            AgentTriggerCancel(other); // a pending one: gone at once
            EXPECT_EQ(AgentTriggerInUseForTest(), 1u);
        }
    };
    AgentTriggerAdvance(1.0);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(AgentTriggerInUseForTest(), 0u);
    EXPECT_EQ(AgentTriggerCountForTest(), 0u);
    // The freed nodes serve again.
    After(0.0f, 3);
    AgentTriggerAdvance(0.0);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{1, 3}));
}

TEST_F(AvTriggerTest, AgentTriggersReachTheViewThroughTheModuleTable) {
    AgentTriggerCreate(7, 42, {0.1f, 5, 0x1234});
    AgentTriggerCreate(8, 99, {0.1f, 6, 0}); // no view: dropped
    AgentTriggerAdvance(0.2);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].kind, 7u);
    EXPECT_EQ(s_fired[0].agent, 42u);
    EXPECT_EQ(s_fired[0].value, 5u);
    EXPECT_EQ(s_fired[0].data, 0x1234u);
    EXPECT_EQ(AgentTriggerInUseForTest(), 0u);
    // Without a view manager every agent trigger is dropped.
    AgentViewModulesReset();
    AgentTriggerCreate(9, 42, {0.0f, 0, 0});
    AgentTriggerAdvance(0.1);
    EXPECT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(AgentTriggerInUseForTest(), 0u);
    // A callback trigger whose callback is null fires into nothing.
    AgentTriggerCreateCallback(1, nullptr, {0.0f, 0, 0});
    AgentTriggerAdvance(0.1);
    EXPECT_EQ(AgentTriggerInUseForTest(), 0u);
}

TEST_F(AvTriggerTest, FireNowAndCancelLeaveTheOwnersListAndUnlinkWaitingActions) {
    List<CTrigger> owned(AgentTriggerOwnerLinkOffset());
    CTrigger* a = After(5.0f, 1);
    CTrigger* b = After(5.0f, 2);
    CTrigger* c = After(5.0f, 3);
    for (CTrigger* t : {a, b, c}) owned.InsertTail(t);
    IAgentView::ActionChar* waiting = ActionCharAlloc();
    b->attached.InsertTail(waiting);
    ASSERT_TRUE(ListCore::IsLinked(&waiting->eventLink));

    AgentTriggerFireNow(b);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(owned.CountSlow(), 2u);
    // The action is unlinked, not freed.
    EXPECT_FALSE(ListCore::IsLinked(&waiting->eventLink));
    EXPECT_EQ(ActionCharCountInUseForTest(), 1u);

    AgentTriggerCancel(a);
    EXPECT_EQ(owned.CountSlow(), 1u);
    EXPECT_EQ(owned.First(), c);
    EXPECT_EQ(AgentTriggerInUseForTest(), 1u);
    AgentTriggerAdvance(10.0);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{2, 3}));
    EXPECT_TRUE(owned.Empty());
    ActionCharFree(waiting);
}

TEST_F(AvTriggerTest, AfterShutdownAndANewStartNoOldTriggerFires) {
    AgentTriggerAdvance(3.0);
    After(1.0f, 1);
    AgentTriggerCreate(2, 42, {2.0f, 0, 0});
    IAgentView::ActionChar* waiting = ActionCharAlloc();
    After(0.5f, 3)->attached.InsertTail(waiting);
    AgentTriggerShutdown();
    EXPECT_FALSE(ListCore::IsLinked(&waiting->eventLink));
    EXPECT_EQ(AgentTriggerInUseForTest(), 0u);
    AgentTriggerInit();
    EXPECT_DOUBLE_EQ(AgentTriggerGetClock(), 0.0);
    AgentTriggerAdvance(100.0);
    EXPECT_TRUE(s_fired.empty());
    After(1.0f, 4);
    AgentTriggerAdvance(1.0);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{4}));
    ActionCharFree(waiting);
}

TEST_F(AvTriggerTest, ManyTriggersFireInDueOrderWhateverIsCancelledOnTheWay) {
    Lcg rng;
    rng.Seed(2024);
    // Every pending trigger is in this list; firing and cancelling take them out.
    static List<CTrigger> pending(AgentTriggerOwnerLinkOffset());
    uint32_t made = 0, cancelled = 0;
    auto make = [&](float delay) { pending.InsertTail(After(delay, made++)); };
    s_then = [&](CTrigger*) {
        // Receivers keep adding work, some of it due at once.
        if (rng.NextRange(0, 3) == 0) make(float(rng.NextRange(0, 100)) * 0.01f);
    };
    for (int frame = 0; frame < 200; ++frame) {
        for (int k = 0; k < 20; ++k) make(float(rng.NextRange(0, 300)) * 0.01f);
        for (int k = 0; k < 5; ++k) {
            const uint32_t count = pending.CountSlow();
            if (!count) break;
            CTrigger* t = pending.First();
            for (uint32_t skip = rng.NextRange(0, count - 1); skip; --skip) t = pending.Next(t);
            AgentTriggerCancel(t);
            ++cancelled;
        }
        AgentTriggerAdvance(1.0 / 60.0);
        for (CTrigger* t = pending.First(); t; t = pending.Next(t)) ASSERT_GT(double(t->due), AgentTriggerGetClock());
        EXPECT_EQ(pending.CountSlow(), AgentTriggerCountForTest());
    }
    // The due times came out in order, the ones receivers made at once included.
    for (size_t i = 1; i < s_fired.size(); ++i) ASSERT_LE(s_fired[i - 1].due, s_fired[i].due) << i;
    s_then = nullptr;
    AgentTriggerAdvance(100.0);
    EXPECT_TRUE(pending.Empty());
    EXPECT_EQ(AgentTriggerInUseForTest(), 0u);
    EXPECT_EQ(s_fired.size() + cancelled, size_t(made));
    EXPECT_GT(cancelled, 500u);
}

// Triggers of one due time come out in the order of the binary heap they wait in: a new one
// rises only above a parent due strictly later, and a removal fills the hole with the last
// element and sifts it up or down. A plain queue of the base library, given the same adds and
// removals, is the reference: at every firing its top is the trigger that fires.
struct Mirror {
    PriQLink link;
    float due = 0;
};

TEST_F(AvTriggerTest, TriggersOfOneDueTimeFireInTheOrderOfTheBinaryHeap) {
    static std::vector<Mirror> mirror;
    static std::vector<CTrigger*> live; // by value, null once gone
    static PriQ<Mirror, PriQOrderSmallestF32>* ref;
    static Lcg rng;
    mirror.assign(4000, Mirror());
    live.assign(4000, nullptr);
    PriQ<Mirror, PriQOrderSmallestF32> plain(uint32_t(offsetof(Mirror, link)));
    ref = &plain;
    rng.Seed(77);
    static uint32_t made;
    made = 0;
    // Few distinct delays, so that most triggers share their due time with others.
    static auto make = [](float delay) {
        if (made == mirror.size()) return;
        const uint32_t id = made++;
        CTrigger* t = After(delay, 1, id);
        live[id] = t;
        mirror[id].due = t->due;
        ref->Add(&mirror[id]);
    };
    static auto cancelSome = [](uint32_t n) {
        for (uint32_t k = 0; k < n && made; ++k) {
            const uint32_t id = rng.NextRange(0, made - 1);
            if (!live[id] || live[id]->fired) continue;
            AgentTriggerCancel(live[id]);
            live[id] = nullptr;
            ref->Remove(&mirror[id]);
        }
    };
    uint32_t fired = 0, outOfOrder = 0, firstOutOfOrder = 0;
    static bool firingNow; // fired out of turn by AgentTriggerFireNow
    firingNow = false;
    s_then = [&](CTrigger* t) {
        if (!firingNow && ref->Top() != &mirror[t->value] && !outOfOrder++) firstOutOfOrder = fired;
        ++fired;
        // Receivers add work (some of it due now, earlier than the one that fires) and cancel.
        if (rng.NextRange(0, 2) == 0) make(float(rng.NextRange(0, 4)) * 0.25f - 0.5f);
        if (rng.NextRange(0, 4) == 0) cancelSome(1);
        live[t->value] = nullptr;
        ref->Remove(&mirror[t->value]); // the loop takes it out after its receiver
    };
    for (int frame = 0; frame < 120; ++frame) {
        for (int k = 0; k < 25; ++k) make(float(rng.NextRange(0, 8)) * 0.25f);
        cancelSome(3);
        if (frame % 10 == 0 && made) {
            const uint32_t id = rng.NextRange(0, made - 1);
            if (live[id]) {
                firingNow = true;
                AgentTriggerFireNow(live[id]);
                firingNow = false;
            }
        }
        AgentTriggerAdvance(0.25);
        ASSERT_EQ(AgentTriggerCountForTest(), plain.Count()) << frame;
        ASSERT_TRUE(plain.Empty() || double(plain.Top()->due) > AgentTriggerGetClock()) << frame;
    }
    EXPECT_EQ(outOfOrder, 0u) << "first at firing " << firstOutOfOrder;
    EXPECT_GT(fired, 2000u);
    s_then = nullptr;
    AgentTriggerShutdown();
    ref = nullptr;
}

void FireSelfAgain(CTrigger* t) { AgentTriggerFireNow(t); }
void AdvanceInside(CTrigger*) { AgentTriggerAdvance(1.0); }
void ShutdownInside(CTrigger*) { AgentTriggerShutdown(); }

HV_CHILD_CASE(AvTriggerFireNowWhileFiring) {
    AgentTriggerInit();
    AgentTriggerCreateCallback(1, &FireSelfAgain, {0.0f, 0, 0});
    AgentTriggerAdvance(0.0);
}
HV_CHILD_CASE(AvTriggerAdvanceInsideAReceiver) {
    AgentTriggerInit();
    AgentTriggerCreateCallback(1, &AdvanceInside, {0.0f, 0, 0});
    AgentTriggerAdvance(0.0);
}

HV_CHILD_CASE(AvTriggerShutdownInsideAReceiver) {
    AgentTriggerInit();
    AgentTriggerCreateCallback(1, &ShutdownInside, {0.0f, 0, 0});
    AgentTriggerAdvance(0.0);
}

TEST(AvTriggerMisuse, FiringATriggerThatFiresOrAdvancingOrStoppingInsideAReceiverAsserts) {
    HvExpectAsserts({{"AvTriggerFireNowWhileFiring", "AvTrigger", 20},
                     {"AvTriggerAdvanceInsideAReceiver", "AvTrigger", 40},
                     {"AvTriggerShutdownInsideAReceiver", "AvTrigger", 50}});
}

} // namespace
