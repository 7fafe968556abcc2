// Event timers: due times on the context clock, one-shot removal, order of removal and the
// payload a callback receives.
#include "tests/Evt/EvtTestSupport.h"

using namespace evttest;

namespace {

// Drives event timers through a UnitContext and checks which callbacks run, in what order and with
// what payload. A test adds timers with EvtTimerAdd, moves the clock with Time and lets due timers
// run with Frame; both steps are needed, since the clock alone runs nothing. The callbacks append
// to the shared s_fired, so a test that reads it clears it before adding timers.
class EvtTimerTest : public EvtFixture {};

struct Fired {
    uint32_t arg;
    uint32_t ms;
    float seconds;
};
std::vector<Fired> s_fired;

void Cb(const EvtMessage* m, const void* payload) {
    const auto* p = static_cast<const EvtTimerPayload*>(payload);
    EXPECT_EQ(m->type, 39u);
    EXPECT_EQ(p->zero, 0u);
    s_fired.push_back({p->arg, p->ms, p->seconds});
}
// Gives the removal test a timer with another callback but the same argument.
void Cb2(const EvtMessage* m, const void* payload) { Cb(m, payload); }

void RemoverCb(const EvtMessage* m, const void* payload) {
    Cb(m, payload);
    EvtTimerRemove(&Cb, 2);
}

// The chain ends at argument 3: 1 adds 2, 2 adds 3, and 3 adds nothing. Without that bound each
// run would queue another timer that is due at once.
void RearmCb(const EvtMessage* m, const void* payload) {
    Cb(m, payload);
    const auto* p = static_cast<const EvtTimerPayload*>(payload);
    if (p->arg < 3) EvtTimerAdd(&RearmCb, p->arg + 1, 0.0f); // delay 0: due now, runs in this loop
}

} // namespace

TEST_F(EvtTimerTest, DueTimesFromDelays) {
    // 0.0166 s is 16.6 ms and is cut to 16. A delay of -0.5 s puts the due time 500 ms before the
    // clock, so the unsigned difference wraps to 2^32 - 500.
    struct Case {
        float delay;
        uint32_t dueAfter;
    } cases[] = {{0.0166f, 16}, {1.0f, 1000}, {0.0f, 0}, {-0.5f, static_cast<uint32_t>(-500)}};
    for (auto& k : cases) {
        UnitContext u;
        uint32_t start = u.c->contextClock;
        EvtTimerAdd(&Cb, 1, k.delay);
        uint32_t due = 0;
        ASSERT_TRUE(EvtTimerPeek(&u.c->timers, &due));
        EXPECT_EQ(due - start, k.dueAfter) << k.delay;
    }
}

TEST_F(EvtTimerTest, RunsAtTheFrameEventOnceTheClockHasAdvanced) {
    UnitContext u;
    s_fired.clear();
    EvtTimerAdd(&Cb, 7, 0.0166f);
    EvtTimerAdd(&Cb, 8, -1.0f);
    u.Time(10);
    u.Frame(10);
    ASSERT_EQ(s_fired.size(), 1u); // the negative delay runs at the next frame event
    EXPECT_EQ(s_fired[0].arg, 8u);
    EXPECT_EQ(s_fired[0].ms, 10u);
    u.Time(5);
    u.Frame(5);
    EXPECT_EQ(s_fired.size(), 1u); // 15 ms: not yet
    // The clock now stands 10 + 5 + 20 = 35 ms after the add, past the due time at 16 ms.
    u.Time(20);
    EXPECT_EQ(s_fired.size(), 1u); // time alone runs nothing
    u.Frame(20);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1].arg, 7u);
    EXPECT_EQ(s_fired[1].ms, 35u); // measured from the add, not from the due time
    EXPECT_NEAR(s_fired[1].seconds, 0.035f, 1e-6);
    EXPECT_FALSE(EvtTimerPeek(&u.c->timers, nullptr));
}

TEST_F(EvtTimerTest, RemoveTakesTheFirstMatchOnly) {
    UnitContext u;
    s_fired.clear();
    EvtTimerAdd(&Cb, 1, 0.010f);
    EvtTimerAdd(&Cb, 1, 0.020f);
    EvtTimerAdd(&Cb2, 1, 0.005f);
    // Two timers match, and only one goes: one on Cb and the one on Cb2 remain, hence the two runs
    // expected below.
    EvtTimerRemove(&Cb, 1);
    EvtTimerRemove(&Cb, 9); // no match: nothing
    u.Time(50);
    u.Frame(50);
    ASSERT_EQ(s_fired.size(), 2u);
}

TEST_F(EvtTimerTest, CallbackRemovingAnotherDueTimerKeepsItFromRunning) {
    UnitContext u;
    s_fired.clear();
    EvtTimerAdd(&RemoverCb, 1, 0.001f);
    EvtTimerAdd(&Cb, 2, 0.002f);
    EvtTimerAdd(&Cb, 3, 0.003f);
    u.Time(10);
    u.Frame(10);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[0].arg, 1u);
    EXPECT_EQ(s_fired[1].arg, 3u);
}

TEST_F(EvtTimerTest, CallbackMayRearmWithTheSameArgument) {
    UnitContext u;
    s_fired.clear();
    EvtTimerAdd(&RearmCb, 1, 0.0f);
    u.Time(1);
    u.Frame(1);
    ASSERT_EQ(s_fired.size(), 3u);
    EXPECT_EQ(s_fired[2].arg, 3u);
}

TEST_F(EvtTimerTest, ManyTimersRunInDueOrder) {
    UnitContext u;
    s_fired.clear();
    // 37 and 200 share no factor, so the delays cover 0 to 199 ms once each, in mixed order: i = 5
    // gives 185, i = 6 gives 22.
    for (uint32_t i = 0; i < 200; ++i) EvtTimerAdd(&Cb, i, static_cast<float>((i * 37) % 200) * 0.001f);
    u.Time(300);
    u.Frame(300);
    ASSERT_EQ(s_fired.size(), 200u);
    uint32_t last = 0;
    for (auto& f : s_fired) {
        uint32_t dueAfter = (f.arg * 37) % 200;
        EXPECT_GE(dueAfter, last);
        last = dueAfter;
    }
}

HV_CHILD_CASE(EvtTimerAddWithoutContext) {
    EvtTimerAdd(&Cb, 1, 1.0f);
}

TEST_F(EvtTimerTest, AddWithoutContextAsserts) {
    HvChildResult r = HvRunChild("EvtTimerAddWithoutContext");
    EXPECT_TRUE(HvChildAsserted(r, "EvtTimer"));
}
