// OS time: performance counter conversions, file times, packed dates, clock styles.
#include "Os/OsTime.h"

#include <gtest/gtest.h>

namespace {

TEST(OsTime, PackedDateZeroIsStartOf1900) {
    // From 1601 to 1900 there are 299 * 365 days plus 72 leap days, 109207 in all. A file time
    // counts units of 100 ns from 1601, 600000000 to the minute.
    EXPECT_EQ(OsTimePackedToFileTime(0), 109207ull * 1440 * 600000000ull);
    OsDate d;
    OsTimeToDate(&d, OsTimePackedToFileTime(0));
    EXPECT_EQ(d.year, 1900u);
    EXPECT_EQ(d.month, 1u);
    EXPECT_EQ(d.day, 1u);
    EXPECT_EQ(d.dayOfWeek, 1u); // a Monday
}

TEST(OsTime, PackedMinutesAreTimeOfDay) {
    OsDate d;
    // The high 16 bits hold minutes and the low 16 bits days: 1439 = 23 * 60 + 59 gives 23:59, and
    // day 1 gives 2 January.
    OsTimeToDate(&d, OsTimePackedToFileTime((1439u << 16) | 1u));
    EXPECT_EQ(d.day, 2u);
    EXPECT_EQ(d.hour, 23u);
    EXPECT_EQ(d.minute, 59u);
}

TEST(OsTime, DateRoundTripAndInvalidFields) {
    OsDate in{2026, 12, 13, 0, 14, 30, 5};
    uint64_t t = OsTimeFromDate(&in);
    // Zero is the failure result, so stop before reading the fields back.
    ASSERT_NE(t, 0u);
    OsDate out;
    OsTimeToDate(&out, t);
    EXPECT_EQ(out.year, 2026u);
    EXPECT_EQ(out.month, 12u);
    EXPECT_EQ(out.day, 13u);
    EXPECT_EQ(out.dayOfWeek, 0u); // a Sunday
    EXPECT_EQ(out.hour, 14u);
    EXPECT_EQ(out.minute, 30u);
    EXPECT_EQ(out.second, 5u);
    // The year 70000 cut to 16 bits would be 4464, an ordinary year, so the range has to be judged
    // on the full value.
    const OsDate bad[] = {{2026, 13, 1, 0, 0, 0, 0}, {2026, 2, 30, 0, 0, 0, 0}, {2026, 1, 1, 0, 24, 0, 0},
                          {2026, 0, 1, 0, 0, 0, 0}, {70000, 1, 1, 0, 0, 0, 0}};
    for (const OsDate& b : bad) EXPECT_EQ(OsTimeFromDate(&b), 0u) << b.year << "-" << b.month << "-" << b.day;
}

TEST(OsTime, PerfConversionsScaleByFrequency) {
    uint64_t a = OsTimeGetPerfCounter();
    uint64_t b = OsTimeGetPerfCounter();
    EXPECT_GE(b, a);
    // A huge tick count converts without overflow: one more tick never gives less time.
    uint64_t big = 1ull << 62;
    // Multiplying 2^62 by 1000000 before the division would not fit in 64 bits.
    EXPECT_GE(OsTimePerfToMicroseconds(big + 1), OsTimePerfToMicroseconds(big));
    EXPECT_EQ(OsTimePerfToMilliseconds(0), 0u);
    uint64_t us = OsTimePerfToMicroseconds(1000000000ull);
    uint64_t ms = OsTimePerfToMilliseconds(1000000000ull);
    EXPECT_NEAR(double(us) / 1000.0, double(ms), 1.0);
}

struct StyleCase {
    const wchar_t* format;
    uint32_t style;
};

class OsClockStyleTable : public testing::TestWithParam<StyleCase> {};

TEST_P(OsClockStyleTable, FromTheTimeFormat) {
    EXPECT_EQ(OsTimeClockStyleOfFormat(GetParam().format), GetParam().style);
}

// Bit 0 stands for H, bit 1 for h and bit 2 for a doubled hour letter: HH gives 4 + 1 = 5, hh
// gives 4 + 2 = 6.
INSTANTIATE_TEST_SUITE_P(Formats, OsClockStyleTable, testing::Values(
    StyleCase{L"h:mm:ss tt", 2}, StyleCase{L"HH:mm:ss", 5}, StyleCase{L"hh:mm:ss tt", 6},
    StyleCase{L"H:mm", 1}, StyleCase{L"", 0}));

TEST(OsTime, LocaleClockStyleIsConsistent) {
    uint32_t s = OsTimeGetClockStyle();
    EXPECT_EQ(s & ~7u, 0u);
    // The 12-hour and 24-hour bits exclude each other.
    EXPECT_NE(s & 3u, 3u);
}

} // namespace
