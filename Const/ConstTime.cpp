// Day, month and unit names and the formatting of dates, clock times and durations.
#include "Const/ConstKey.h"

#include "Base/rtl/Time.h"
#include "Const/ConstLocal.h"
#include "Ed/EdError.h"
#include "Os/OsTime.h"

#include <cwchar>

namespace {

// Turns file times and second counts into coded strings by splitting them into fields and passing
// these as numbered arguments to a text. Day, month and unit names are consecutive text ids, so a
// name is found by adding an offset to its base. Names that go inside another text are first
// encoded into local arrays, which must live until the outer text is encoded.
constexpr char kSource[] = "ConstTime";
constexpr TextId kDayNames = 1592;     // two sets of 7
constexpr TextId kMonthNames = 1606;   // two sets of 12
constexpr TextId kUnitNames = 1636;    // seconds to years
constexpr TextId kTextAm = 1632;
constexpr TextId kTextPm = 1633;

// Pads to two digits but does not cut longer values: 5 gives "05", 123 gives "123". Sixteen
// characters hold any uint32_t.
void Format2(wchar_t (&buffer)[16], uint32_t v) { std::swprintf(buffer, 16, L"%02u", v); }

} // namespace

TextId ConstTimeGetDayName(uint32_t weekday, bool secondSet) {
    ED_ASSERT(weekday <= 6, kSource, 10);
    return kDayNames + (secondSet ? 7 : 0) + weekday;
}

TextId ConstTimeGetMonthName(uint32_t month, bool secondSet) {
    ED_ASSERT(month >= 1 && month <= 12, kSource, 11);
    // Months count from 1, hence the - 1: month 12 of the second set is 1606 + 12 + 12 - 1 = 1629.
    return kMonthNames + (secondSet ? 12 : 0) + month - 1;
}

CodedString ConstTimeMonthText(uint32_t month, bool secondSet) {
    return TextEncode(ConstTimeGetMonthName(month, secondSet));
}

CodedString ConstTimeFormatDate(bool longForm, uint64_t fileTime) {
    OsDate d;
    OsTimeToLocalDate(&d, fileTime);
    return TextEncodeParams(longForm ? 1630 : 61774, 2u, d.day, 3u, d.month, 4u, d.year, kTextParamEnd);
}

CodedString ConstTimeFormatLongDate(uint64_t fileTime) {
    OsDate d;
    OsTimeToLocalDate(&d, fileTime);
    // Build the nested names in a buffer of our own: the result is written after them.
    Array<wchar_t> day, month;
    // A date whose fields are all 0 still passes the weekday assertion, so only the month needs a
    // test.
    TextBufferEncode(day, ConstTimeGetDayName(d.dayOfWeek, false));
    // A file time from outside that no calendar date has leaves the fields 0: month 0 is
    // the month table's "no text" entry.
    TextId monthName = kTextIdNone;
    if (d.month >= 1 && d.month <= 12) monthName = ConstTimeGetMonthName(d.month, false);
    else ConstReportOutside(kSource, 30, "file time (high word)", uint32_t(fileTime >> 32));
    TextBufferEncode(month, monthName);
    return TextEncodeParams(1631, 10u, day.Data(), 2u, d.day, 12u, month.Data(), 4u, d.year, kTextParamEnd);
}

CodedString ConstTimeFormatClock(uint32_t flags, uint64_t fileTime) {
    // The two flags exclude each other; with neither set, the hour is still reduced to the 12-hour
    // form.
    ED_ASSERT((flags & (kConstClock24Hour | kConstClockAmPm)) != (kConstClock24Hour | kConstClockAmPm), kSource, 40);
    OsDate d;
    if (flags & kConstClockUtc) {
        OsTimeToDate(&d, fileTime);
    } else {
        OsTimeToLocalDate(&d, fileTime);
    }
    uint32_t hour = d.hour;
    if (!(flags & kConstClock24Hour)) {
        // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    wchar_t hourText[16], minuteText[16];
    if (flags & kConstClockTwoDigit) {
        Format2(hourText, hour);
    } else {
        std::swprintf(hourText, 16, L"%u", hour);
    }
    Format2(minuteText, d.minute);
    Array<wchar_t> marker;
    // The marker is taken from d.hour because `hour` may already be reduced: 13 would have become
    // 1 and chosen AM.
    TextBufferEncode(marker, d.hour > 11 ? kTextPm : kTextAm);
    return TextEncodeParams((flags & kConstClockAmPm) ? 1634 : 100275, 7u, hourText, 8u, minuteText, 12u,
                            marker.Data(), kTextParamEnd);
}

CodedString ConstTimeFormatHms(uint32_t seconds) {
    wchar_t h[16], m[16], s[16];
    Format2(m, seconds % 3600 / 60);
    Format2(s, seconds % 60);
    // Below one hour a text without the hour argument serves; minutes and seconds keep numbers 8
    // and 9. So 125 gives "02" and "05", while 3725 gives "01", "02" and "05".
    if (seconds / 3600 == 0) return TextEncodeParams(31896, 8u, m, 9u, s, kTextParamEnd);
    Format2(h, seconds / 3600);
    return TextEncodeParams(31895, 7u, h, 8u, m, 9u, s, kTextParamEnd);
}

// Leftover seconds are dropped and hours are not carried into days: 90059 gives 25 hours and 0
// minutes.
CodedString ConstTimeFormatHoursMinutes(uint32_t seconds) {
    Array<wchar_t> hours, minutes;
    // These ids are kUnitNames + 2 and kUnitNames + 1.
    TextBufferEncode(hours, 1638);
    TextBufferEncode(minutes, 1637);
    return TextEncodeParams(59835, 1u, seconds / 3600, 10u, hours.Data(), 2u, seconds % 3600 / 60, 11u,
                            minutes.Data(), kTextParamEnd);
}

CodedString ConstTimeFormatDuration(uint32_t seconds) {
    uint32_t unit, count;
    TimeSplitDuration(seconds, &unit, &count);
    // The unit is computed here, so a bad one is asserted; ConstTimeFormatUnitCount itself answers
    // an unknown unit with the "no text" id.
    ED_ASSERT(unit <= TimeUnitYears, kSource, 60);
    return ConstTimeFormatUnitCount(unit, count);
}

CodedString ConstTimeFormatUnitCount(uint32_t unit, uint32_t count) {
    if (unit > TimeUnitYears) return TextEncode(kTextIdNone);
    Array<wchar_t> name;
    TextBufferEncode(name, kUnitNames + unit);
    return TextEncodeParams(1635, 1u, count, 10u, name.Data(), kTextParamEnd);
}
