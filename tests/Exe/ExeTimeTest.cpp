// The process clock's start near a wrap, the file time, and the smooth clock.
#include "Exe/ExeTime.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

bool NearWrap(uint32_t first) {
    return (first >= 0x7FFF0000u && first <= 0x80000000u) || first >= 0xFFFF0000u || first == 0;
}

TEST(ExeTime, FirstReadingLiesInTheLastMinuteBeforeAWrapForEverySystemTime) {
    // Sample every low-bit pattern that decides the result, plus the extremes.
    const uint32_t samples[] = {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0xFFFFu, 0x10000u, 0x12345678u,
                                0x7FFFFFFFu, 0x80000000u, 0xFFFF0080u, 0xFFFFFFFFu};
    for (uint32_t t : samples) {
        uint32_t offset = ExeTimeOffsetFor(t);
        EXPECT_EQ(offset & 1u, 1u) << t;
        EXPECT_TRUE(NearWrap(t + offset)) << std::hex << t << " -> " << t + offset;
    }
    for (uint32_t t = 0; t < 0x40000u; t += 97u) {
        uint32_t first = t + ExeTimeOffsetFor(t);
        ASSERT_TRUE(NearWrap(first)) << std::hex << t;
        // Bit 7 of the system time picks the wrap: set -> below 2^31, clear -> below 2^32.
        bool signedWrap = (t & 0x80u) != 0;
        EXPECT_EQ(signedWrap, first >= 0x7FFF0000u && first <= 0x80000000u) << std::hex << t;
    }
}

// When this program's static objects were made, by the system clock: the process clock's
// offset is fixed no earlier than about then.
const uint64_t kExeTimeTestStartedAt = ExeTimeGetFileTime();

TEST(ExeTime, ProcessClockStartsNearAWrapAndAdvances) {
    uint32_t a = ExeTimeGetMs();
    uint32_t b = ExeTimeGetMs();
    EXPECT_GE(static_cast<int32_t>(b - a), 0);
    // The first reading lies in the minute before a wrap; since then the clock has advanced by
    // at most as long as the program has run (tests before this one may take minutes on a busy
    // machine), so the reading lies between a minute before the nearest wrap and that long after.
    const uint32_t ranMs = static_cast<uint32_t>((ExeTimeGetFileTime() - kExeTimeTestStartedAt) / 10000u);
    const uint32_t wrap = (a >= 0x40000000u && a < 0xC0000000u) ? 0x80000000u : 0u;
    const int32_t past = static_cast<int32_t>(a - wrap);
    EXPECT_GT(past, -65537) << std::hex << a;
    EXPECT_LE(past, static_cast<int32_t>(ranMs) + 1000) << std::hex << a << std::dec << " after " << ranMs << " ms";
}

TEST(ExeTime, FileTimeIsAfter2020) {
    // 2020-01-01 in 100-ns units since 1601.
    EXPECT_GT(ExeTimeGetFileTime(), 132223104000000000ull);
}

ExeSmoothClock MakeClock(int64_t freq, int64_t base, uint32_t baseMs) {
    ExeSmoothClock c{};
    c.frequency = freq;
    c.baseCount = base;
    c.baseMs = baseMs;
    c.last = baseMs;
    return c;
}

TEST(ExeSmoothClock, FollowsTheCounterInFineSteps) {
    // 10 MHz counter; the system clock moves in 15 ms steps while the counter moves smoothly.
    ExeSmoothClock c = MakeClock(10000000, 5000, 0xFFFFFF00u);
    uint32_t prev = c.last;
    for (int step = 1; step <= 300; ++step) {
        int64_t counter = 5000 + step * 33000;          // 3.3 ms per step
        uint32_t ms = 0xFFFFFF00u + (step * 33 / 10) / 15 * 15; // coarse system steps
        uint32_t v = ExeSmoothClockStep(&c, counter, ms);
        EXPECT_GE(static_cast<int32_t>(v - prev), 0);
        EXPECT_LE(static_cast<int32_t>(v - prev), 4);
        EXPECT_EQ(v, 0xFFFFFF00u + static_cast<uint32_t>(step * 33 / 10)) << step;
        prev = v;
    }
}

TEST(ExeSmoothClock, MovesItsBaseOnOnceASecondHasPassed) {
    ExeSmoothClock c = MakeClock(1000, 0, 100);
    EXPECT_EQ(ExeSmoothClockStep(&c, 1500, 1590), 1600u);
    EXPECT_EQ(c.baseCount, 1000);
    EXPECT_EQ(c.baseMs, 1100u);
    EXPECT_EQ(ExeSmoothClockStep(&c, 1600, 1700), 1700u);
}

TEST(ExeSmoothClock, CounterJumpFallsBackToTheProcessClockWithoutGoingBack) {
    ExeSmoothClock c = MakeClock(1000, 0, 1000);
    EXPECT_EQ(ExeSmoothClockStep(&c, 50, 1050), 1050u);
    // The counter jumps 5 s ahead: the process clock answers.
    EXPECT_EQ(ExeSmoothClockStep(&c, 5100, 1110), 1110u);
    EXPECT_EQ(c.baseCount, 5100);
    EXPECT_EQ(c.baseMs, 1110u);
    // The process clock steps back: the last value holds.
    ExeSmoothClock d = MakeClock(1000, 0, 1000);
    EXPECT_EQ(ExeSmoothClockStep(&d, 90, 1090), 1090u);
    EXPECT_EQ(ExeSmoothClockStep(&d, 900000, 800), 1090u);
    EXPECT_EQ(d.last, 1090u);
}

TEST(ExeSmoothClock, RealClockNeverRunsBackwards) {
    ExeSmoothClock c;
    ExeSmoothClockInit(&c);
    uint32_t prev = c.last;
    for (int i = 0; i < 2000; ++i) {
        uint32_t v = ExeSmoothClockRead(&c);
        ASSERT_GE(static_cast<int32_t>(v - prev), 0);
        prev = v;
    }
}

} // namespace
