// Wake events, worker-thread priority and COM, physical memory.
#include "Os/OsEvent.h"
#include "Os/OsSystemInfo.h"
#include "Os/OsTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(OsEvent, ASignalWakesOneWaitThenResets) {
    OsEvent e = OsEventCreate();
    ASSERT_NE(e, OsEvent::None);
    // A time-out of 0 polls without blocking.
    EXPECT_FALSE(OsEventWait(e, 0));   // starts unsignalled
    EXPECT_FALSE(OsEventWait(e, 20));  // a time-out without a signal
    OsEventSignal(e);
    OsEventSignal(e);                  // signals do not add up
    EXPECT_TRUE(OsEventWait(e, 0));
    EXPECT_FALSE(OsEventWait(e, 0));   // reset by the wait it woke
    OsEventClose(e);
    OsEventClose(OsEvent::None);
    // None can be closed and waited on without harm; the wait simply reports no signal.
    EXPECT_FALSE(OsEventWait(OsEvent::None, 0));
}

TEST(OsEvent, AnotherThreadsSignalWakesAWaiter) {
    OsEvent e = OsEventCreate();
    OsEvent back = OsEventCreate();
    std::atomic<int> woke{0};
    // The waiter blocks without a limit and answers through the second event, which lets the main
    // thread bound its own wait to 30 seconds.
    std::thread waiter([&] {
        if (OsEventWait(e, kOsWaitForever)) woke = 1;
        OsEventSignal(back);
    });
    // May run before the waiter starts waiting: the signal stays pending until a wait consumes it.
    OsEventSignal(e);
    EXPECT_TRUE(OsEventWait(back, 30000));
    waiter.join();
    EXPECT_EQ(woke.load(), 1);
    OsEventClose(e);
    OsEventClose(back);
}

TEST(OsEvent, AWorkerRaisesItsOwnPriorityOnly) {
    int32_t mine = OsThreadGetPriority();
    // No thread priority has this value, so a failed raise shows up in the check for 1, the
    // above-normal level.
    int32_t raised = -100;
    std::thread worker([&] {
        if (OsThreadSetAboveNormal()) raised = OsThreadGetPriority();
    });
    worker.join();
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(OsThreadGetPriority(), mine);
}

TEST(OsEvent, ComIsReadyOnAWorkerAndPairsWithUninit) {
    bool first = false, second = false;
    std::thread worker([&] {
        first = OsComInitThread();
        second = OsComInitThread(); // a second start on the same thread is also ready
        // COM counts successful starts per thread, so each one is undone on this same worker
        // before it ends.
        if (second) OsComUninitThread();
        if (first) OsComUninitThread();
    });
    worker.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST(OsEvent, PhysicalMemoryMatchesTheMachineRecord) {
    uint32_t mb = OsGetPhysicalMemoryMb();
    EXPECT_GE(mb, 1u);
    OsSystemInfo info;
    OsSystemInfoGet(&info);
    // With 65535 MB or more the two figures are not compared; below that, say 8192 MB, they must
    // be equal.
    if (mb < 0xFFFF) {
        EXPECT_EQ(info.memoryMb, mb);
    }
}

} // namespace
