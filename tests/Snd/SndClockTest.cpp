// The sound layer's clock: the process clock unless a test puts its own in place.
#include "Engine/Snd/SndClock.h"
#include "Engine/Snd/SndTest.h"
#include "Exe/ExeTime.h"

#include <gtest/gtest.h>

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
