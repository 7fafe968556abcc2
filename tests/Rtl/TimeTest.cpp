// Epoch conversions, duration splitting and simulated clocks.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Exe/ExeTime.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks the time functions at two levels: pure conversions on fixed numbers, then clocks held by
// a property context. The TimeSimTest cases start a simulated clock in the fixture's context,
// switch the mode and compare what the getters answer with a reading of the process clock taken
// beforehand. Misuse that ends the process is run in child processes, named by the HV_CHILD_CASE
// blocks and started from the last test.
TEST(Time, SplitDurationPicksTheLargestUnitReached) {
    // The rows sit on both sides of the unit limits. 31556925 is one second short of unit 6 and
    // still counts 11 of unit 5, because 12 times 2629744 is 31556928, already past the next
    // limit.
    struct Case { uint32_t seconds, unit, count; } cases[] = {
        {0, 0, 0},         {59, 0, 59},      {60, 1, 1},         {3599, 1, 59},
        {3600, 2, 1},      {86399, 2, 23},   {86400, 3, 1},      {604799, 3, 6},
        {604800, 4, 1},    {2629743, 4, 4},  {2629744, 5, 1},    {31556925, 5, 11},
        {31556926, 6, 1},  {0xFFFFFFFFu, 6, 136},
    };
    for (const Case& c : cases) {
        // No row expects 99, so an output left unwritten fails the comparison.
        uint32_t unit = 99, count = 99;
        TimeSplitDuration(c.seconds, &unit, &count);
        EXPECT_EQ(unit, c.unit) << c.seconds;
        EXPECT_EQ(count, c.count) << c.seconds;
    }
}

TEST(Time, EpochConversions) {
    // File times count 100 ns ticks from 1601. The 400 years to 2001 hold 146097 days, or
    // 12622780800 seconds, which times 10000000 gives this value.
    EXPECT_EQ(TimeSecondsToFileTime(0), 126227808000000000ull);
    EXPECT_EQ(TimeFileTimeToSeconds(126227808000000000ull), 0u);
    EXPECT_EQ(TimeFileTimeToSeconds(TimeSecondsToFileTime(123456789u)), 123456789u);
    // The product is above 32 bits, hence the ull factors. The minute count below, 210379680, fits
    // in 32.
    EXPECT_EQ(TimeEpochSeconds, 146097ull * 86400ull);
    EXPECT_EQ(TimeEpochMinutes, 146097u * 1440u);
    // The real clock is past 2020 (599,616,000 s after the epoch).
    EXPECT_GT(TimeGetSeconds(), 599616000u);
    EXPECT_EQ(TimeGetMinutes() / 60u, TimeGetSeconds() / 3600u);
}

// Gives a test its own context. A clock can be started only once per context, so sharing one would
// make the second test's TimeSetSimulated assert.
class TimeSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
    }
    // The context stops being current before it is destroyed, so the current pointer never refers
    // to a dead one.
    void TearDown() override {
        TimeSetMode(TimeModeReal);
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
    }
    PropContext* context = nullptr;
};

TEST_F(TimeSimTest, SimulatedClockAnswersOnlyInModeOne) {
    TimeSetSimulated(5000u, 130000000000000000ull);
    // Mode 0: the process clock, even with a simulated clock here.
    uint32_t real = ExeTimeGetMs();
    // The unsigned difference stays right when the millisecond counter wraps: 0x10 minus
    // 0xFFFFFFF0 is 0x20.
    EXPECT_LT(TimeGetMs() - real, 1000u);
    EXPECT_NE(TimeGetFileTime(), 130000000000000000ull);
    TimeSetMode(TimeModeSimulated);
    EXPECT_EQ(TimeGetMs(), 5000u);
    EXPECT_EQ(TimeGetFileTime(), 130000000000000000ull);
    EXPECT_EQ(TimeAdvance(1000u), 6000u);
    // 1000 ms are 10000000 ticks of 100 ns, so the file time moves together with the milliseconds.
    EXPECT_EQ(TimeGetFileTime(), 130000000010000000ull);
    EXPECT_EQ(TimeGetSeconds(), TimeFileTimeToSeconds(130000000010000000ull));
    // The real clock stays real.
    EXPECT_LT(TimeGetRealMs() - real, 1000u);
    TimeSetMode(TimeModeEnded);
    EXPECT_LT(TimeGetMs() - real, 1000u);
}

// The run's clock answers on any thread with what the context's thread published, while the
// mode is simulated; the process clocks before the first publication and after the mode left.
TEST_F(TimeSimTest, TheRunClockIsThePublishedClockOnEveryThread) {
    struct Reading {
        uint32_t ms = 0;
        uint64_t fileTime = 0;
    };
    auto elsewhere = [] {
        Reading r;
        // A new thread has not been given the fixture's context. Joining before the return keeps
        // the captured reference valid and the values complete.
        std::thread([&r] {
            r.ms = TimeGetRunMs();
            r.fileTime = TimeGetRunFileTime();
        }).join();
        return r;
    };
    const uint32_t real = ExeTimeGetMs();
    TimeSetSimulated(5000u, 130000000000000000ull);
    TimeSetMode(TimeModeSimulated);
    Reading r = elsewhere();
    EXPECT_LT(r.ms - real, 1000u) << "nothing published yet";
    EXPECT_NE(r.fileTime, 130000000000000000ull);
    const uint32_t ms = TimeAdvance(250u);
    TimePublishRunClock(ms, TimeGetFileTime());
    r = elsewhere();
    EXPECT_EQ(r.ms, 5250u);
    EXPECT_EQ(r.fileTime, 130000000002500000ull);
    // Holds because nothing has advanced the context's clock since it was published; both read
    // 5250.
    EXPECT_EQ(TimeGetRunMs(), TimeGetMs()) << "the same on the context's own thread";
    TimeAdvance(1000u);
    EXPECT_EQ(elsewhere().ms, 5250u) << "until the next publication";
    TimeSetMode(TimeModeEnded);
    r = elsewhere();
    EXPECT_LT(r.ms - real, 1000u) << "the run ended";
    // Returning to the simulated mode must not bring back the old 5250: leaving the mode dropped
    // the publication.
    TimeSetMode(TimeModeSimulated);
    EXPECT_LT(elsewhere().ms - real, 1000u) << "a later run publishes its own";
}

TEST_F(TimeSimTest, MillisecondsWrapWithTheClock) {
    TimeSetSimulated(0xFFFFFF00u, 1ull);
    // 0xFFFFFF00 plus 0x200 is 0x100000100, of which the low 32 bits remain. No mode is set here,
    // so a started clock advances without it.
    EXPECT_EQ(TimeAdvance(0x200u), 0x100u);
}

// A recorded start near the end of the file-time range (a damaged or crafted recording):
// the file time stops at its largest value, never wrapping round to the "not started" 0.
TEST_F(TimeSimTest, FileTimeStopsAtItsLargestValueInsteadOfWrapping) {
    // One millisecond is 10000 ticks, so the first advance lands exactly on the largest value and
    // the second has no room left.
    TimeSetSimulated(0, ~0ull - 10000);
    TimeSetMode(TimeModeSimulated);
    EXPECT_EQ(TimeAdvance(1u), 1u);
    EXPECT_EQ(TimeGetFileTime(), ~0ull);
    EXPECT_EQ(TimeAdvance(0xFFFFFFFFu), 0u);
    EXPECT_EQ(TimeGetFileTime(), ~0ull);
    EXPECT_EQ(TimeGetMs(), 0u);
}

HV_CHILD_CASE(TimeUnstartedInModeOne) {
    PropSetCurrent(PropContextCreate(0));
    TimeSetMode(TimeModeSimulated);
    TimeGetMs();
}
HV_CHILD_CASE(TimeStartTwice) {
    PropSetCurrent(PropContextCreate(0));
    TimeSetSimulated(1, 1);
    TimeSetSimulated(1, 1);
}
// A start at file time 0 is refused because 0 stands for a clock that was not started.
HV_CHILD_CASE(TimeStartAtZero) {
    PropSetCurrent(PropContextCreate(0));
    TimeSetSimulated(1, 0);
}
HV_CHILD_CASE(TimeAdvanceUnstarted) {
    PropSetCurrent(PropContextCreate(0));
    TimeAdvance(1);
}

TEST(TimeAssert, MisuseEndsTheProcessAtTheNamedLine) {
    // The names must match the HV_CHILD_CASE blocks above. The line field pins the assertion's
    // place in the Time source, so edits there that move it change these values.
    struct Case { const char* child; int line; } cases[] = {
        {"TimeUnstartedInModeOne", 140}, {"TimeStartTwice", 103},
        {"TimeStartAtZero", 100},        {"TimeAdvanceUnstarted", 84}};
    for (const Case& k : cases) {
        HvChildResult r = HvRunChild(k.child);
        EXPECT_TRUE(HvChildAsserted(r, "Time", k.line)) << k.child;
    }
}

} // namespace
