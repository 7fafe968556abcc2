// OsTime (prefix OsTime): the performance counter and its conversions, Windows file times
// and calendar fields, the packed day-and-minute dates that the servers send, and the
// user's clock style. Any thread may call; no state beyond the counter frequency (read
// once), no lock.
#pragma once

#include <cstdint>

struct OsDate {
    uint32_t year;
    uint32_t month;     // 1-12
    uint32_t day;       // 1-31
    uint32_t dayOfWeek; // 0 Sunday
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};
static_assert(sizeof(OsDate) == 28, "OsDate is seven u32 fields");

// OsClockStyle bits.
enum OsClockStyle : uint32_t {
    kOsClock24Hour = 1,    // the locale shows 24-hour time
    kOsClockAmPm = 2,      // it shows an AM/PM marker
    kOsClockTwoDigit = 4,  // it shows two-digit hours
};

// Days from 1601-01-01 to 1900-01-01.
constexpr uint64_t kOsTimeDays1601To1900 = 109207;

uint64_t OsTimeGetPerfCounter();
// The system's millisecond clock (multimedia timer) and its time as a file time (UTC).
uint32_t OsTimeGetTickMs();
uint64_t OsTimeGetSystemFileTime();
uint64_t OsTimePerfToMilliseconds(uint64_t ticks);
uint64_t OsTimePerfToMicroseconds(uint64_t ticks);

// Calendar fields of a file time (100-ns units since 1601-01-01), UTC in and out.
void OsTimeToDate(OsDate* out, uint64_t fileTime);
// The same after converting the file time to local time.
void OsTimeToLocalDate(OsDate* out, uint64_t fileTime);
// File time of the fields (day of week ignored); 0 when the fields are invalid.
uint64_t OsTimeFromDate(const OsDate* date);
// Packed date: low 16 bits days since 1900-01-01, high 16 bits minutes into that day.
uint64_t OsTimePackedToFileTime(uint32_t packed);

// The OsClockStyle of the user's locale.
uint32_t OsTimeGetClockStyle();
// The OsClockStyle of a locale time format such as "h:mm:ss tt".
uint32_t OsTimeClockStyleOfFormat(const wchar_t* format);
