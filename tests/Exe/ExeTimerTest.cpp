// The timer thread: first delays, idle timers, negative delays, rescheduling, destruction.
#include "Exe/ExeTimer.h"
#include "Exe/ExeLocal.h"
#include "tests/Exe/ExeTestUtil.h"
#include "tests/support/HvChild.h"
#include "Exe/ExeTest.h"

#include <gtest/gtest.h>
#include <vector>
#include <mutex>

namespace {

struct Fire {
    std::atomic<int> count{0};
    std::atomic<uint32_t> result{EXE_TIMER_NEVER};
    std::atomic<PropContext*> context{nullptr};
    std::atomic<uint32_t> thread{0};
    TestEvent fired;
};

uint32_t FireProc(uintptr_t arg) {
    auto* f = reinterpret_cast<Fire*>(arg);
    f->context = ExeIoGetContext();
    f->thread = GetCurrentThreadId();
    ++f->count;
    f->fired.Set();
    return f->result;
}

TEST(ExeTimer, ZeroDelayFiresAtOnceOnTheTimerThreadWithItsContext) {
    Fire f;
    auto* ctx = reinterpret_cast<PropContext*>(uintptr_t{0x1230});
    ExeTimer* t = nullptr;
    ExeTimerCreate(&t, &FireProc, 0, reinterpret_cast<uintptr_t>(&f), ctx);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(f.fired.Wait());
    EXPECT_EQ(f.context.load(), ctx);
    EXPECT_NE(f.thread.load(), GetCurrentThreadId());
    // Returned EXE_TIMER_NEVER: not queued again.
    uint32_t due;
    EXPECT_TRUE(WaitUntil([&] { return !ExeTimerGetDue(t, &due); }));
    ExeTimerDestroy(t, EXE_TIMER_WAIT);
    EXPECT_EQ(f.count.load(), 1);
}

TEST(ExeTimer, AnIdleTimerFiresOnlyAfterItIsSet) {
    Fire f;
    ExeTimer* t = nullptr;
    ExeTimerCreate(&t, &FireProc, EXE_TIMER_NEVER, reinterpret_cast<uintptr_t>(&f), nullptr);
    uint32_t due;
    EXPECT_FALSE(ExeTimerGetDue(t, &due));
    EXPECT_FALSE(f.fired.Wait(50));
    ExeTimerSet(t, 0, 0);
    ASSERT_TRUE(f.fired.Wait());
    ExeTimerDestroy(t, EXE_TIMER_WAIT);
    EXPECT_EQ(f.count.load(), 1);
}

TEST(ExeTimer, ANegativeDelayIsRescheduledTwoMinutesLaterWithOneLogLine) {
    LogCapture log;
    Fire f;
    f.result = static_cast<uint32_t>(-5);
    ExeTimer* t = nullptr;
    ExeTimerCreate(&t, &FireProc, 0, reinterpret_cast<uintptr_t>(&f), nullptr);
    ASSERT_TRUE(f.fired.Wait());
    uint32_t due = 0;
    ASSERT_TRUE(WaitUntil([&] { return ExeTimerGetDue(t, &due); }));
    int32_t ahead = static_cast<int32_t>(due - ExeIoNowMs());
    EXPECT_GT(ahead, 119000);
    EXPECT_LE(ahead, 120000);
    // Fire it again: the second negative delay is not logged again.
    f.fired.Reset();
    ExeTimerSet(t, 0, 0);
    ASSERT_TRUE(f.fired.Wait());
    ASSERT_TRUE(WaitUntil([&] { return ExeTimerGetDue(t, &due) && static_cast<int32_t>(due - ExeIoNowMs()) > 100000; }));
    EXPECT_EQ(log.Count("ExeTimer: negative sleep from"), 1u);
    // Freed at the thread's next wake-up (at the latest at shutdown).
    ExeTimerDestroy(t, EXE_TIMER_WAIT);
}

TEST(ExeTimer, OnlyEarlierMovesTheDueTimeOnlyForward) {
    Fire f;
    ExeTimer* t = nullptr;
    ExeTimerCreate(&t, &FireProc, 60000, reinterpret_cast<uintptr_t>(&f), nullptr);
    uint32_t due1 = 0, due2 = 0;
    ASSERT_TRUE(ExeTimerGetDue(t, &due1));
    ExeTimerSet(t, 90000, EXE_TIMER_ONLY_EARLIER);
    ASSERT_TRUE(ExeTimerGetDue(t, &due2));
    EXPECT_EQ(due1, due2);
    ExeTimerSet(t, 30000, EXE_TIMER_ONLY_EARLIER);
    ASSERT_TRUE(ExeTimerGetDue(t, &due2));
    EXPECT_LT(static_cast<int32_t>(due2 - due1), -29000);
    // Without the flag a later time is taken; EXE_TIMER_NEVER idles it.
    ExeTimerSet(t, 90000, 0);
    ASSERT_TRUE(ExeTimerGetDue(t, &due2));
    EXPECT_GT(static_cast<int32_t>(due2 - due1), 29000);
    ExeTimerSet(t, EXE_TIMER_NEVER, EXE_TIMER_ONLY_EARLIER);
    EXPECT_TRUE(ExeTimerGetDue(t, &due2));
    ExeTimerSet(t, EXE_TIMER_NEVER, 0);
    EXPECT_FALSE(ExeTimerGetDue(t, &due2));
    // Moving to 0 wakes the thread: it fires at once.
    ExeTimerSet(t, 0, 0);
    ASSERT_TRUE(f.fired.Wait());
    ExeTimerDestroy(t, EXE_TIMER_WAIT);
}

TEST(ExeTimer, ATimerDestroyedBeforeItFiresIsFreedWithoutFiring) {
    Fire f;
    ExeTimer* t = nullptr;
    // Long enough that a stalled test thread on a loaded machine still destroys it first.
    ExeTimerCreate(&t, &FireProc, 300, reinterpret_cast<uintptr_t>(&f), nullptr);
    ExeTimerDestroy(t, 0);
    // A marker timer due later proves the thread has passed the first due time.
    Fire marker;
    ExeTimer* m = nullptr;
    ExeTimerCreate(&m, &FireProc, 360, reinterpret_cast<uintptr_t>(&marker), nullptr);
    ASSERT_TRUE(marker.fired.Wait());
    EXPECT_EQ(f.count.load(), 0);
    ExeTimerDestroy(m, EXE_TIMER_WAIT);
}

TEST(ExeTimer, TimersFireInDueOrder) {
    static std::vector<int> order;
    static std::mutex m;
    order.clear();
    auto proc = [](uintptr_t arg) -> uint32_t {
        std::lock_guard<std::mutex> g(m);
        order.push_back(static_cast<int>(arg));
        return EXE_TIMER_NEVER;
    };
    ExeTimer* timers[5];
    // Due times 200 ms apart, so a stall while creating them cannot reorder them.
    const uint32_t delays[5] = {800, 200, 600, 400, 1000};
    for (int i = 0; i < 5; ++i) ExeTimerCreate(&timers[i], proc, delays[i], static_cast<uintptr_t>(i), nullptr);
    ASSERT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> g(m);
        return order.size() == 5;
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 0, 4}));
    for (ExeTimer* t : timers) ExeTimerDestroy(t, EXE_TIMER_WAIT);
}

TEST(ExeTimer, ManyTimersHeldBackFireInTheOrderOfTheirDueTimes) {
    // A gate timer holds the timer thread while the others are created and moved around,
    // so their due times, not the speed of this thread, decide the order.
    static TestEvent gateEntered, gateOpen;
    static std::vector<uint32_t> firedDue;
    static std::mutex m;
    static uint32_t dues[40];
    gateEntered.Reset();
    gateOpen.Reset();
    firedDue.clear();
    ExeTimer* gate = nullptr;
    ExeTimerCreate(&gate, [](uintptr_t) -> uint32_t {
        gateEntered.Set();
        gateOpen.Wait();
        return EXE_TIMER_NEVER;
    }, 0, 0, nullptr);
    ASSERT_TRUE(gateEntered.Wait());
    ExeTimer* timers[40];
    uint32_t seed = 7;
    for (uintptr_t i = 0; i < 40; ++i) {
        seed = seed * 1103515245u + 12345u;
        ExeTimerCreate(&timers[i], [](uintptr_t arg) -> uint32_t {
            std::lock_guard<std::mutex> g(m);
            firedDue.push_back(dues[arg]);
            return EXE_TIMER_NEVER;
        }, (seed >> 16) % 150, i, nullptr);
    }
    // Move some later and some idle and back, so removal from the middle is exercised.
    for (int i = 0; i < 40; i += 3) ExeTimerSet(timers[i], 200 + i, 0);
    for (int i = 1; i < 40; i += 5) ExeTimerSet(timers[i], EXE_TIMER_NEVER, 0);
    for (int i = 1; i < 40; i += 5) ExeTimerSet(timers[i], 10 + i, 0);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(ExeTimerGetDue(timers[i], &dues[i])) << i;
    EXPECT_EQ(ExeTimerQueuedCount(), 40u);
    gateOpen.Set();
    ASSERT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> g(m);
        return firedDue.size() == 40;
    }));
    for (size_t i = 1; i < firedDue.size(); ++i)
        EXPECT_GE(static_cast<int32_t>(firedDue[i] - firedDue[i - 1]), 0) << i;
    for (ExeTimer* t : timers) ExeTimerDestroy(t, EXE_TIMER_WAIT);
    ExeTimerDestroy(gate, EXE_TIMER_WAIT);
}

HV_CHILD_CASE(ExeTimerDestroyTwice) {
    ExeTimer* t = nullptr;
    ExeTimerCreate(&t, [](uintptr_t) -> uint32_t { return EXE_TIMER_NEVER; }, EXE_TIMER_NEVER, 0, nullptr);
    ExeTimerDestroy(t, 0);
    ExeTimerDestroy(t, 0);
}

HV_CHILD_CASE(ExeTimerWaitOnNoWaitThread) {
    ExeTimer* t = nullptr;
    ExeTimerCreate(&t, [](uintptr_t) -> uint32_t { return EXE_TIMER_NEVER; }, EXE_TIMER_NEVER, 0, nullptr);
    ExeIoSetNoWait(1);
    ExeTimerDestroy(t, EXE_TIMER_WAIT);
}

TEST(ExeTimer, MisuseEndsTheProcess) {
    HvChildResult r = HvRunChild("ExeTimerDestroyTwice");
    EXPECT_TRUE(HvChildAsserted(r, "ExeTimer"));
    r = HvRunChild("ExeTimerWaitOnNoWaitThread");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("AssertCanWait"), std::string::npos) << r.output;
}

} // namespace
