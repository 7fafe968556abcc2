// ExeTime: the process millisecond clock, the system file time and the smooth clock. The
// process clocks are installed as the base library's clock source before main.
#include "Exe/ExeTime.h"

#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Os/OsWin.h"

#include <mmsystem.h>

namespace {

const char kSource[] = "ExeTime";

// Added to the multimedia system time; 0 until fixed. Fixed by the static initialiser below,
// before the entry routine runs and before any other thread exists.
uint32_t s_offset = 0;

void ExeTimeInitOffset() {
    ED_ASSERT(s_offset == 0, kSource, __LINE__);
    uint32_t offset = ExeTimeOffsetFor(timeGetTime());
    ED_ASSERT(offset != 0, kSource, __LINE__);
    s_offset = offset;
}

// The process clocks answer the base library's clock queries.
const TimeClockSource s_clockSource = {&ExeTimeGetMs, &ExeTimeGetFileTime};

struct ExeTimeStartup {
    ExeTimeStartup() {
        if (s_offset == 0) ExeTimeInitOffset();
        TimeSetClockSource(&s_clockSource);
    }
} s_startup;

int64_t ReadCounter() {
    LARGE_INTEGER value;
    ED_ASSERT(QueryPerformanceCounter(&value), kSource, __LINE__);
    return value.QuadPart;
}

} // namespace

uint32_t ExeTimeOffsetFor(uint32_t systemMs) {
    uint32_t t = systemMs;
    // Bit 31 is the complement of bit 7 of t; bits 16..30 are set; the low half is t's.
    uint32_t x = (((t << 24) ^ 0xFFFF0000u) | (t & 0xFFFFu) | 0x7FFF0000u);
    return (x - t) | 1u;
}

uint32_t ExeTimeGetMs() {
    if (s_offset == 0) ExeTimeInitOffset();
    return timeGetTime() + s_offset;
}

uint64_t ExeTimeGetFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void ExeSmoothClockInit(ExeSmoothClock* clock) {
    ED_ASSERT(clock != nullptr, kSource, __LINE__);
    LARGE_INTEGER freq;
    ED_ASSERT(QueryPerformanceFrequency(&freq) && freq.QuadPart > 0, kSource, __LINE__);
    clock->frequency = freq.QuadPart;
    clock->baseCount = ReadCounter();
    clock->baseMs = ExeTimeGetMs();
    clock->last = clock->baseMs;
}

uint32_t ExeSmoothClockRead(ExeSmoothClock* clock) {
    int64_t now = ReadCounter();
    return ExeSmoothClockStep(clock, now, ExeTimeGetMs());
}

uint32_t ExeSmoothClockStep(ExeSmoothClock* clock, int64_t now, uint32_t ms) {
    ED_ASSERT(clock != nullptr && clock->frequency > 0, kSource, __LINE__);
    uint64_t ticks = static_cast<uint64_t>(now - clock->baseCount);
    uint32_t fine = static_cast<uint32_t>(ticks * 1000u / static_cast<uint64_t>(clock->frequency));
    uint32_t coarse = ms - clock->baseMs;
    if (fine - coarse <= 100u || coarse - fine <= 100u) {
        clock->last = clock->baseMs + fine;
        if (fine > 1000u && coarse > 1000u) {
            clock->baseCount += clock->frequency;
            clock->baseMs += 1000u;
        }
        return clock->last;
    }
    // The clocks disagree: follow the process clock, but never run backwards.
    uint32_t value = ms;
    if (clock->last - ms < 0x7FFFFFFFu) value = clock->last;
    clock->baseCount = now;
    clock->baseMs = value;
    clock->last = value;
    return value;
}

