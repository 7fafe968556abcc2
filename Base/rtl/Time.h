// Time: the current time as a u32 millisecond clock, as a file time (u64 100-ns units since
// 1601-01-01 UTC) and as seconds or minutes since the program's epoch, 2001-01-01 00:00 UTC
// (prefix Time). While the clock mode is 1, a property context with a simulated clock
// (slot 1) answers the clock queries made in it. Any thread may read the clocks; a simulated
// clock is touched only by the thread that has its context current; the mode is written by the
// event system on the main thread. No lock.
#pragma once

#include <cstdint>

// Clock modes.
enum : uint32_t {
    TimeModeReal = 0,      // at start: only the process clocks answer
    TimeModeSimulated = 1, // while event contexts exist: simulated clocks answer
    TimeModeEnded = 2,     // after the last event context ended
};

// Epoch constants: 2001-01-01 00:00 UTC against 1601-01-01.
constexpr uint64_t TimeEpochSeconds = 12622780800ull;
constexpr uint64_t TimeEpochFileTime = 126227808000000000ull;
constexpr uint32_t TimeEpochMinutes = 210379680u;

// The simulated clock of a property context (slot 1).
struct TimeSimClock {
    uint64_t fileTime; // 0: not started
    uint32_t ms;
    uint32_t pad;
};
static_assert(sizeof(TimeSimClock) == 16, "TimeSimClock is u64, u32, pad");

// Where the real clocks come from: the platform installs its process clocks before main (a
// test may install a clock it drives by hand). Until then, and after a null source, the
// system's clocks answer.
struct TimeClockSource {
    uint32_t (*getMs)();        // millisecond clock, compared by signed difference
    uint64_t (*getFileTime)();  // 100-ns units since 1601-01-01 UTC
};
// The source must stay valid while installed.
void TimeSetClockSource(const TimeClockSource* source);

// Clocks.
uint32_t TimeGetMs();
uint32_t TimeGetRealMs();
uint64_t TimeGetFileTime();
uint32_t TimeGetSeconds();
uint32_t TimeGetMinutes();

// The run's clock for callers on any thread (a sound thread, a worker): the simulated clock of
// the event context that runs the client, as the event system last published it (at the start
// of its time base and with every time step), so that a replay's readings follow the recorded
// time wherever they are taken. The process clocks answer until a clock is published and
// after the clock mode has left "simulated". On that context's own thread it equals TimeGetMs.
uint32_t TimeGetRunMs();
uint64_t TimeGetRunFileTime();
// Called by the event system on the thread of the context that runs the client.
void TimePublishRunClock(uint32_t ms, uint64_t fileTime);

// Conversions.
uint32_t TimeFileTimeToSeconds(uint64_t fileTime);
uint64_t TimeSecondsToFileTime(uint32_t seconds);

// The simulated clock of the calling thread's current context.
void TimeSetSimulated(uint32_t ms, uint64_t fileTime);
uint32_t TimeAdvance(uint32_t ms);

// Clock mode (switched by the event system).
void TimeSetMode(uint32_t mode);

// Units of TimeSplitDuration.
enum : uint32_t {
    TimeUnitSeconds = 0,
    TimeUnitMinutes = 1,
    TimeUnitHours = 2,
    TimeUnitDays = 3,
    TimeUnitWeeks = 4,
    TimeUnitMonths = 5,
    TimeUnitYears = 6,
};

// The largest unit a duration reaches and the whole count of it, for elapsed-time displays.
void TimeSplitDuration(uint32_t seconds, uint32_t* unit, uint32_t* count);

// Property slot 1 callbacks (registered at start-up by this module).
void* TimeCreateClock();
void TimeDestroyClock(void* clock);
