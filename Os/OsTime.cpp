// OsTime: performance counter, file times, packed dates and the clock style over Win32.
#include "Os/OsTime.h"

#include "Ed/EdError.h"
#include "Os/OsWin.h"

#include <mmsystem.h>

#include <cwchar>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "OsTime";

// Zero means the frequency has not been read yet, so the query runs on the first call and later
// calls reuse the value. The check insists on a positive result because Scale divides by it.
uint64_t Frequency() {
    static uint64_t s_frequency = 0;
    if (!s_frequency) {
        LARGE_INTEGER f;
        ED_ASSERT(QueryPerformanceFrequency(&f) && f.QuadPart > 0, kSource, 31);
        s_frequency = static_cast<uint64_t>(f.QuadPart);
    }
    return s_frequency;
}

// ticks * scale / frequency without overflowing 64 bits for large tick counts.
uint64_t Scale(uint64_t ticks, uint64_t scale) {
    uint64_t f = Frequency();
    // Whole seconds and the remainder are scaled apart, so the large part is divided before it is
    // multiplied. With f = 10,000,000, ticks = 25,000,000 and scale = 1000 this is 2 * 1000 +
    // 5,000,000 * 1000 / 10,000,000 = 2500.
    return (ticks / f) * scale + (ticks % f) * scale / f;
}

void FromSystemTime(OsDate* out, const SYSTEMTIME& st) {
    out->year = st.wYear;
    out->month = st.wMonth;
    out->day = st.wDay;
    out->dayOfWeek = st.wDayOfWeek;
    out->hour = st.wHour;
    out->minute = st.wMinute;
    out->second = st.wSecond;
}

FILETIME ToFileTime(uint64_t t) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ft;
}

} // namespace

uint64_t OsTimeGetPerfCounter() {
    LARGE_INTEGER c;
    ED_ASSERT(QueryPerformanceCounter(&c), kSource, 22);
    return static_cast<uint64_t>(c.QuadPart);
}

uint64_t OsTimePerfToMilliseconds(uint64_t ticks) { return Scale(ticks, 1000); }

uint64_t OsTimePerfToMicroseconds(uint64_t ticks) { return Scale(ticks, 1000000); }

void OsTimeToDate(OsDate* out, uint64_t fileTime) {
    ED_ASSERT(out, kSource, 72);
    FILETIME ft = ToFileTime(fileTime);
    SYSTEMTIME st{};
    // A file time that Windows cannot convert yields a date with all fields zero.
    if (!FileTimeToSystemTime(&ft, &st)) st = SYSTEMTIME{};
    FromSystemTime(out, st);
}

void OsTimeToLocalDate(OsDate* out, uint64_t fileTime) {
    ED_ASSERT(out, kSource, 80);
    FILETIME ft = ToFileTime(fileTime);
    FILETIME local;
    // Windows applies the time-zone and daylight-saving bias in force now, not the one of the
    // converted date. If the conversion fails, the UTC fields are returned.
    if (!FileTimeToLocalFileTime(&ft, &local)) local = ft;
    OsTimeToDate(out, (uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime);
}

uint64_t OsTimeFromDate(const OsDate* date) {
    ED_ASSERT(date, kSource, 88);
    // Checked before the fields are narrowed to 16 bits, where a year of 67,536 would wrap to
    // 2000. A month or day of zero, or 30 February, gets past this test and is refused by
    // SystemTimeToFileTime below.
    if (date->year > 30827 || date->month > 12 || date->day > 31 || date->hour > 23 ||
        date->minute > 59 || date->second > 59)
        return 0;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(date->year);
    st.wMonth = static_cast<WORD>(date->month);
    st.wDay = static_cast<WORD>(date->day);
    st.wHour = static_cast<WORD>(date->hour);
    st.wMinute = static_cast<WORD>(date->minute);
    st.wSecond = static_cast<WORD>(date->second);
    FILETIME ft;
    if (!SystemTimeToFileTime(&st, &ft)) return 0;
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

uint64_t OsTimePackedToFileTime(uint32_t packed) {
    uint64_t days = packed & 0xFFFF;
    uint64_t minutes = packed >> 16;
    // One minute is 600,000,000 units of 100 ns. Packed 0x003C0001 is day 1, minute 60: (109,208 *
    // 1440 + 60) minutes. Minutes above 1439 are not refused and run on into the next day.
    return ((days + kOsTimeDays1601To1900) * 1440 + minutes) * 600000000ull;
}

uint32_t OsTimeClockStyleOfFormat(const wchar_t* format) {
    ED_ASSERT(format, kSource, 111);
    uint32_t style = 0;
    for (const wchar_t* p = format; p[0] && p[1]; ++p) {
        if ((p[0] == L'h' || p[0] == L'H') && (p[1] == L'h' || p[1] == L'H')) {
            style |= kOsClockTwoDigit;
            break;
        }
    }
    // An H decides for 24-hour time even if the format also has a t. "HH:mm:ss" gives 4 | 1 = 5,
    // and "h:mm:ss tt" gives 2.
    if (wcschr(format, L'H')) style |= kOsClock24Hour;
    else if (wcschr(format, L't')) style |= kOsClockAmPm;
    return style;
}

uint32_t OsTimeGetClockStyle() {
    wchar_t format[80];
    if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, format, 80)) format[0] = 0;
    format[79] = 0;
    return OsTimeClockStyleOfFormat(format);
}

// The value wraps to zero after about 49.7 days, so intervals need unsigned subtraction.
uint32_t OsTimeGetTickMs() {
    return timeGetTime();
}

uint64_t OsTimeGetSystemFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
