// The sound layer's clock: the run's clock (the process clock until an event context publishes
// its own) unless a test puts its own in place.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Snd/SndClock.h"
#include "Engine/Snd/SndTest.h"
#include "Exe/ExeTime.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

uint32_t s_fakeNow = 0;
uint32_t FakeClock() { return s_fakeNow; }

TEST(SndClock, FollowsTheProcessClockByDefault) {
    uint32_t before = ExeTimeGetMs();
    uint32_t now = SndClockRead();
    uint32_t after = ExeTimeGetMs();
    EXPECT_GE(int32_t(now - before), 0);
    EXPECT_GE(int32_t(after - now), 0);
}

// While an event context runs, the sound thread reads the context's clock as published (a
// replay's recorded time), not the process clock.
TEST(SndClock, FollowsTheRunsClockOnAnyThreadWhileAContextRuns) {
    PropContext* context = PropContextCreate(PropInteractive);
    PropSetCurrent(context);
    TimeSetSimulated(1234u, 130000000000000000ull);
    TimeSetMode(TimeModeSimulated);
    const uint32_t ms = TimeAdvance(16u);
    TimePublishRunClock(ms, TimeGetFileTime());
    uint32_t seen = 0;
    std::thread([&seen] { seen = SndClockRead(); }).join();
    EXPECT_EQ(seen, 1250u);
    TimeSetMode(TimeModeReal);
    PropSetCurrent(nullptr);
    PropContextDestroy(context);
}

TEST(SndClock, TestClockReplacesItUntilReset) {
    SndTestSetClock(FakeClock);
    s_fakeNow = 0xFFFFFFF0u;
    EXPECT_EQ(SndClockRead(), 0xFFFFFFF0u);
    s_fakeNow = 5;
    EXPECT_EQ(SndClockRead(), 5u);
    SndTestSetClock(nullptr);
    uint32_t before = ExeTimeGetMs();
    EXPECT_GE(int32_t(SndClockRead() - before), 0);
}

} // namespace
