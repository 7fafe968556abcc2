// ExeTime: the process clocks (prefix ExeTime, ExeSmoothClock).
//
// ExeTimeGetMs is the process millisecond clock every timer and wait is based on; it starts
// within 65,536 ms of a 32-bit wrap, so callers compare its values by signed difference.
// ExeTimeGetFileTime is the system time in 100-ns units since 1601-01-01 (UTC).
// ExeSmoothClock follows the process clock in the fine steps of the performance counter.
// Any thread may read the process clocks (no lock: the offset is fixed before main). A smooth
// clock belongs to one thread.
#pragma once

#include <cstdint>

// Process clocks.
uint32_t ExeTimeGetMs();
uint64_t ExeTimeGetFileTime();

// Smooth clock: fields in this order; owned by one thread.
struct ExeSmoothClock {
    int64_t frequency;  // performance-counter ticks per second
    int64_t baseCount;  // counter value at the base
    uint32_t baseMs;    // process clock at the base
    uint32_t last;      // last value returned
};
static_assert(sizeof(ExeSmoothClock) == 24, "ExeSmoothClock is two i64 and two u32");

void ExeSmoothClockInit(ExeSmoothClock* clock);
uint32_t ExeSmoothClockRead(ExeSmoothClock* clock);

// The reading step of ExeSmoothClockRead with the counter value and process clock given
// (ExeSmoothClockRead passes the current ones); lets a caller drive the clock by hand.
uint32_t ExeSmoothClockStep(ExeSmoothClock* clock, int64_t counter, uint32_t ms);

// The offset that the process clock adds to a system time of `systemMs` at its first reading:
// odd, never 0, and placing systemMs + offset in the last 65,536 ms before 2^31 or 2^32.
uint32_t ExeTimeOffsetFor(uint32_t systemMs);
