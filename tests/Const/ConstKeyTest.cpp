// Key and action names, default bindings and the formatting of dates, clocks and durations.
#include "Base/rtl/Array.h"
#include "Const/ConstKey.h"
#include "Os/OsKey.h"
#include "Os/OsTime.h"
#include "tests/Const/ConstTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

using ConstKeyTest = ConstTextTest;

// A null coded string becomes the text "<null>", because building a std::wstring from a null
// pointer is undefined; a missing text then shows up as a readable mismatch.
std::wstring Str(CodedString s) { return s ? std::wstring(s) : std::wstring(L"<null>"); }

// The coded string that a text with these arguments has, built with the writer.
#define Expected(...) ([&] { Array<wchar_t> b_; return std::wstring(TextBufferEncodeParams(b_, __VA_ARGS__)); }())

// Encodes a text id without arguments. The result is copied into a string before the local buffer
// b goes away, so callers may pass its c_str() on as an argument of a larger text.
std::wstring Nested(TextId id) {
    Array<wchar_t> b;
    return std::wstring(TextBufferEncode(b, id));
}

// Codes below 128 are compared with the full encoded text, while action codes from 128 up are only
// searched for their argument marks. For the keys the number is an offset from the start of the
// run: code 43 is 43 - 31 = 12 under text 1553, and code 104 is 104 - 95 = 9 under text 1584.
TEST_F(ConstKeyTest, NumberedKeysAndActions) {
    struct Case { uint32_t code; TextId text; uint32_t number; uint32_t group; };
    const Case cases[] = {
        {33, 1553, 2, 0}, {32, 1553, 1, 0}, {43, 1553, 12, 0}, {95, 1584, 0, 0}, {104, 1584, 9, 0},
        {107, 1587, 1, 0}, {111, 1587, 5, 0}, {130, 0, 2, 0}, {198, 0, 9, 0}, {201, 0, 12, 0},
        {229, 0, 1, 1}, {244, 0, 8, 2}, {293, 0, 8, 7},
    };
    for (const Case& c : cases) {
        std::wstring got = Str(ConstKeyGetName(c.code));
        TextId text = c.text;
        if (c.code >= 128) {
            // The action's own name text carries the number.
            text = 0;
        }
        // The arguments after the text id are pairs of slot and value, ended by a slot of 0; here
        // slot 1 holds the number.
        if (text) {
            EXPECT_EQ(got, Expected(text, 1u, c.number, 0u)) << c.code;
        } else {
            // Only the presence of the mark 0x101 is tested, so a wrong number in an action's name
            // would not be noticed here.
            EXPECT_NE(got.find(wchar_t(0x100 + 1)), std::wstring::npos) << c.code; // slot 1 mark
            // Actions with a group have a second argument as well: code 244 is number 8 of group
            // 2, so its name must also hold the mark 0x102.
            if (c.group) {
                EXPECT_NE(got.find(wchar_t(0x100 + 2)), std::wstring::npos) << c.code;
            }
        }
    }
    // The codes on either side of the numbered actions have plain names. The name and the action
    // text are separate ids, 1417 and 1418 for code 128, so the two getters cannot stand in for
    // each other.
    EXPECT_EQ(Str(ConstKeyGetName(128)), Nested(1417));
    EXPECT_EQ(Str(ConstKeyGetActionText(128)), Nested(1418));
    EXPECT_EQ(Str(ConstKeyGetName(297)), Nested(93719));
    EXPECT_EQ(Str(ConstKeyGetActionText(297)), Nested(93720));
}

TEST_F(ConstKeyTest, LetterKeysAreNamedByTheirUsCharacter) {
    for (uint32_t code = 0; code < kConstKeyCodeCount; ++code) {
        // The top bit is masked off so that only the remaining bits are compared with the letter
        // range.
        uint32_t vk = OsKeyToUsVirtualKey(code) & 0x7FFFFFFF;
        // Codes 91 to 106 are skipped because they are named in other ways: 95 to 104 by text 1584
        // with a number, and 91 to 94, 105 and 106 from the table.
        if (vk < 'A' || vk > 'Z' || (code >= 91 && code <= 106)) continue;
        // The character goes in as a zero-terminated string in slot 7 of text 8, not as a number.
        wchar_t letter[2] = {static_cast<wchar_t>(vk), 0};
        EXPECT_EQ(Str(ConstKeyGetName(code)), Expected(8, 7u, letter, 0u)) << code;
    }
}

// A key named from the table has a text of its own: not a numbered key's text (which would
// show "F" or "Numpad" without its number) and not a weekday's or a month's name.
TEST_F(ConstKeyTest, TableNamedKeysShareNoTextWithOtherNames) {
    std::vector<std::wstring> others;
    // These are the bare texts without their number argument, which is what a numbered key would
    // give if its argument were lost.
    for (TextId id : {1553u, 1584u, 1587u}) others.push_back(Nested(id));
    for (bool second : {false, true}) {
        // Days count from 0 and months from 1, and both name forms are collected for each.
        for (uint32_t d = 0; d <= 6; ++d) others.push_back(Nested(ConstTimeGetDayName(d, second)));
        for (uint32_t m = 1; m <= 12; ++m) others.push_back(Nested(ConstTimeGetMonthName(m, second)));
    }
    std::vector<std::wstring> seen;
    for (uint32_t code : {0u, 1u, 2u, 5u, 9u, 11u, 16u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u,
                          29u, 30u, 31u, 91u, 92u, 93u, 94u, 105u, 106u, 112u, 113u, 114u, 115u, 116u}) {
        const std::wstring name = Str(ConstKeyGetName(code));
        for (const std::wstring& o : others) EXPECT_NE(name, o) << code;
        // Each name is compared with those before it and then added, so every pair of keys is
        // checked once.
        for (const std::wstring& s : seen) EXPECT_NE(name, s) << code;
        seen.push_back(name);
    }
}

// The defaults are an array indexed by key code that holds action codes. Several keys may share
// one action, as 44, 47, 58, 64 and 107 share 116, and a key may map to its own code, as 57 and 91
// do.
TEST(ConstKey, DefaultBindings) {
    const uint32_t* d = ConstKeyGetDefaults();
    struct Case { uint32_t key, action; };
    const Case cases[] = {{0, 137}, {21, 128}, {22, 149}, {33, 130}, {41, 228}, {44, 116}, {47, 116},
                          {57, 57}, {58, 116}, {64, 116}, {65, 162}, {89, 253}, {90, 144}, {91, 91},
                          {104, 104}, {105, 136}, {107, 116}, {113, 187}, {115, 187}, {116, 116}};
    for (const Case& c : cases) EXPECT_EQ(d[c.key], c.action) << c.key;
}

// The second form of the names follows the first as one run of ids: the last day is 1592 + 7 + 6 =
// 1605, and the last month is 1606 + 12 + 11 = 1629.
TEST_F(ConstKeyTest, TimeNames) {
    EXPECT_EQ(ConstTimeGetDayName(0, false), 1592u);
    EXPECT_EQ(ConstTimeGetDayName(6, true), 1605u);
    EXPECT_EQ(ConstTimeGetMonthName(1, false), 1606u);
    EXPECT_EQ(ConstTimeGetMonthName(12, true), 1629u);
    EXPECT_EQ(Str(ConstTimeMonthText(3, false)), Nested(1608));
}

// A duration is shown in the largest unit that fits, with the count rounded down: 3599 seconds are
// 59 minutes, not 1 hour. The pair 2629743 and 2629744 pins the step from 4 weeks to 1 month to a
// single second.
TEST_F(ConstKeyTest, Durations) {
    struct Case { uint32_t seconds, count, unit; };
    const Case cases[] = {{59, 59, 0}, {60, 1, 1}, {3599, 59, 1}, {3600, 1, 2}, {86400, 1, 3}, {604800, 1, 4},
                          {2629743, 4, 4}, {2629744, 1, 5}, {31556926, 1, 6}};
    for (const Case& c : cases) {
        // The unit names are consecutive ids from 1636 (seconds) to 1642 (years), so the unit
        // number is the offset.
        std::wstring unit = Nested(1636 + c.unit);
        EXPECT_EQ(Str(ConstTimeFormatDuration(c.seconds)), Expected(1635, 1u, c.count, 10u, unit.c_str(), 0u))
            << c.seconds;
        // Formatting the unit and count directly must encode the same text as working them out
        // from the seconds.
        EXPECT_EQ(Str(ConstTimeFormatUnitCount(c.unit, c.count)), Str(ConstTimeFormatDuration(c.seconds)))
            << c.seconds;
    }
    EXPECT_EQ(Str(ConstTimeFormatUnitCount(7, 3)), Nested(100298)) << "no unit above years";
}

TEST_F(ConstKeyTest, HoursMinutesSeconds) {
    // Below one hour a different text without an hour slot is used: 65 seconds give "01" and "05"
    // in slots 8 and 9.
    EXPECT_EQ(Str(ConstTimeFormatHms(65)), Expected(31896, 8u, L"01", 9u, L"05", 0u));
    // Once there are hours, the minutes stay in the text even when they are zero, as "00".
    EXPECT_EQ(Str(ConstTimeFormatHms(3 * 3600 + 7)), Expected(31895, 7u, L"03", 8u, L"00", 9u, L"07", 0u));
    std::wstring h = Nested(1638), m = Nested(1637);
    // This form passes plain numbers without padding, and the unit names go in as coded strings in
    // slots 10 and 11.
    EXPECT_EQ(Str(ConstTimeFormatHoursMinutes(2 * 3600 + 5 * 60)),
              Expected(59835, 1u, 2u, 10u, h.c_str(), 2u, 5u, 11u, m.c_str(), 0u));
}

// A file time whose local clock reads hh:mm on 2024-03-10.
uint64_t LocalFileTime(uint32_t hour, uint32_t minute) {
    OsDate d{2024, 3, 10, 0, hour, minute, 0};
    // The wanted clock reading is first converted as if it were UTC; the steps below then correct
    // it by the local offset.
    uint64_t ft = OsTimeFromDate(&d);
    OsDate local;
    OsTimeToLocalDate(&local, ft);
    // Minutes by which the local clock is ahead of the wanted reading. The day difference counts
    // too, since the offset can cross midnight: at UTC-5, 00:05 reads 19:05 on day 9, so delta is
    // -1440 + 1145 - 5 = -300. The signed casts keep such results from wrapping.
    int64_t delta = (int64_t(local.day) - 10) * 1440 + int64_t(local.hour) * 60 + local.minute - int64_t(hour) * 60 - minute;
    // A file time has 10,000,000 units per second. A negative delta wraps in the unsigned
    // subtraction and so moves the time later, by five hours in the UTC-5 example.
    return ft - delta * 60 * 10000000LL;
}

TEST_F(ConstKeyTest, ClockAtFiveMinutesPastMidnight) {
    uint64_t ft = LocalFileTime(0, 5);
    std::wstring am = Nested(1632), pm = Nested(1633);
    // Without flags midnight is hour 12, with no padding on the hour; the minutes are padded.
    EXPECT_EQ(Str(ConstTimeFormatClock(0, ft)), Expected(100275, 7u, L"12", 8u, L"05", 12u, am.c_str(), 0u));
    // Bit 1 leaves midnight as hour 0, and adding bit 4 in the next check pads it to "00". The
    // morning text is still passed in both cases.
    EXPECT_EQ(Str(ConstTimeFormatClock(1, ft)), Expected(100275, 7u, L"0", 8u, L"05", 12u, am.c_str(), 0u));
    EXPECT_EQ(Str(ConstTimeFormatClock(5, ft)), Expected(100275, 7u, L"00", 8u, L"05", 12u, am.c_str(), 0u));
    uint64_t evening = LocalFileTime(19, 40);
    // Bit 2 selects text 1634, as bit 4 without it keeps 100275 above. Hour 19 becomes 7 and is
    // padded to "07".
    EXPECT_EQ(Str(ConstTimeFormatClock(2 | 4, evening)), Expected(1634, 7u, L"07", 8u, L"40", 12u, pm.c_str(), 0u));
    // With bit 8 the time is formatted as UTC, so the result does not depend on the time zone of
    // the machine and no local correction is needed.
    OsDate utc{2024, 3, 10, 0, 13, 2, 0};
    EXPECT_EQ(Str(ConstTimeFormatClock(8, OsTimeFromDate(&utc))),
              Expected(100275, 7u, L"1", 8u, L"02", 12u, pm.c_str(), 0u));
}

TEST_F(ConstKeyTest, Dates) {
    uint64_t ft = LocalFileTime(12, 0);
    // The flag changes only the text id; day, month and year go into slots 2, 3 and 4 in both
    // forms.
    EXPECT_EQ(Str(ConstTimeFormatDate(true, ft)), Expected(1630, 2u, 10u, 3u, 3u, 4u, 2024u, 0u));
    EXPECT_EQ(Str(ConstTimeFormatDate(false, ft)), Expected(61774, 2u, 10u, 3u, 3u, 4u, 2024u, 0u));
    // 10 March 2024 is a Sunday. The long date passes the weekday and month as coded names in
    // slots 10 and 12, not as numbers.
    std::wstring sunday = Nested(1592), march = Nested(1608);
    EXPECT_EQ(Str(ConstTimeFormatLongDate(ft)),
              Expected(1631, 10u, sunday.c_str(), 2u, 10u, 12u, march.c_str(), 4u, 2024u, 0u));
}

// File times come from the servers: one that no calendar date has never ends the process.
// Its date fields read 0, and the long date shows the month table's entry 0 (no text).
TEST_F(ConstKeyTest, FileTimesWithoutACalendarDateNeverAssert) {
    std::wstring sunday = Nested(1592), none = Nested(kTextIdNone);
    // The values are the lowest and highest file times and the two on either side of the sign bit,
    // where a signed conversion would change its result.
    for (uint64_t ft : {0ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
        for (bool longForm : {false, true}) EXPECT_TRUE(TextIsValid(ConstTimeFormatDate(longForm, ft))) << ft;
        EXPECT_TRUE(TextIsValid(ConstTimeFormatLongDate(ft))) << ft;
        for (uint32_t flags : {0u, 1u, 2u | 4u, 8u}) EXPECT_TRUE(TextIsValid(ConstTimeFormatClock(flags, ft))) << ft;
    }
    // A weekday field of 0 is also the index of Sunday, which is why a real day name appears
    // beside day 0 and year 0.
    EXPECT_EQ(Str(ConstTimeFormatLongDate(0xFFFFFFFFFFFFFFFFull)),
              Expected(1631, 10u, sunday.c_str(), 2u, 0u, 12u, none.c_str(), 4u, 0u, 0u));
}

} // namespace
