// Time: clock queries, simulated clocks and duration splitting.
#include "Base/rtl/Time.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/RtlTest.h"
#include "Ed/EdError.h"
#include "Os/OsTime.h"

#include <atomic>

namespace {

// Crash reports name a failed check by its source name and a number. A fixed number is the
// identity the client's crash reports have always given that check (not this file's line);
// checks without one give their line (__LINE__).
const char kSource[] = "Time";

std::atomic<uint32_t> s_mode{TimeModeReal};

// Until the platform installs its process clocks, the system's own clocks answer.
const TimeClockSource s_systemClock = {&OsTimeGetTickMs, &OsTimeGetSystemFileTime};
std::atomic<const TimeClockSource*> s_source{&s_systemClock};

// The published run clock (TimePublishRunClock); a file time of 0 until the first publication.
std::atomic<uint32_t> s_runMs{0};
std::atomic<uint64_t> s_runFileTime{0};

const TimeClockSource& Source() {
    return *s_source.load(std::memory_order_acquire);
}

struct TimeStartup {
    TimeStartup() {
        PropSetCreateProc(PropSlotClock, &TimeCreateClock);
        PropSetDestroyProc(PropSlotClock, &TimeDestroyClock);
    }
} s_startup;

// The simulated clock that answers queries now, or null.
TimeSimClock* Answering() {
    if (s_mode.load(std::memory_order_relaxed) != TimeModeSimulated) return nullptr;
    return static_cast<TimeSimClock*>(PropGet(PropSlotClock));
}

// The current context's own clock (no default fallback).
TimeSimClock* Own(int line) {
    PropContext* context = PropGetCurrent();
    ED_ASSERT(context != nullptr && context != PropNoContext(), kSource, line);
    auto* clock = static_cast<TimeSimClock*>(context->slots[PropSlotClock]);
    ED_ASSERT(clock != nullptr, kSource, line);
    return clock;
}

struct DurationUnit {
    uint32_t unit;
    uint32_t seconds;
};

constexpr DurationUnit DurationUnits[] = {
    {TimeUnitYears, 31556926u}, {TimeUnitMonths, 2629744u}, {TimeUnitWeeks, 604800u},
    {TimeUnitDays, 86400u},     {TimeUnitHours, 3600u},     {TimeUnitMinutes, 60u},
};

} // namespace

void TimeSetClockSource(const TimeClockSource* source) {
    ED_ASSERT(source == nullptr || (source->getMs && source->getFileTime), kSource, __LINE__);
    s_source.store(source ? source : &s_systemClock, std::memory_order_release);
}

void* TimeCreateClock() {
    return MemAlloc(sizeof(TimeSimClock), MemAllocZero, kSource, 36);
}

void TimeDestroyClock(void* clock) {
    MemFree(clock);
}

uint32_t TimeGetMs() {
    if (TimeSimClock* clock = Answering()) {
        ED_ASSERT(clock->fileTime != 0, kSource, 140);
        return clock->ms;
    }
    return Source().getMs();
}

uint32_t TimeGetRealMs() {
    return Source().getMs();
}

uint32_t TimeGetRunMs() {
    if (s_mode.load(std::memory_order_relaxed) == TimeModeSimulated && s_runFileTime.load(std::memory_order_acquire))
        return s_runMs.load(std::memory_order_relaxed);
    return Source().getMs();
}

uint64_t TimeGetRunFileTime() {
    if (s_mode.load(std::memory_order_relaxed) == TimeModeSimulated)
        if (const uint64_t fileTime = s_runFileTime.load(std::memory_order_acquire)) return fileTime;
    return Source().getFileTime();
}

void TimePublishRunClock(uint32_t ms, uint64_t fileTime) {
    ED_ASSERT(fileTime != 0, kSource, __LINE__);
    s_runMs.store(ms, std::memory_order_relaxed);
    s_runFileTime.store(fileTime, std::memory_order_release);
}

uint64_t TimeGetFileTime() {
    if (TimeSimClock* clock = Answering()) {
        ED_ASSERT(clock->fileTime != 0, kSource, 178);
        return clock->fileTime;
    }
    return Source().getFileTime();
}

uint32_t TimeGetSeconds() {
    return TimeFileTimeToSeconds(TimeGetFileTime());
}

uint32_t TimeGetMinutes() {
    return static_cast<uint32_t>(TimeGetFileTime() / 600000000ull) - TimeEpochMinutes;
}

uint32_t TimeFileTimeToSeconds(uint64_t fileTime) {
    return static_cast<uint32_t>((fileTime - TimeEpochFileTime) / 10000000ull);
}

uint64_t TimeSecondsToFileTime(uint32_t seconds) {
    return (static_cast<uint64_t>(seconds) + TimeEpochSeconds) * 10000000ull;
}

void TimeSetSimulated(uint32_t ms, uint64_t fileTime) {
    ED_ASSERT(fileTime != 0, kSource, 100);
    TimeSimClock* clock = Own(100);
    ED_ASSERT(clock->fileTime == 0, kSource, 103);
    clock->fileTime = fileTime;
    clock->ms = ms;
}

uint32_t TimeAdvance(uint32_t ms) {
    TimeSimClock* clock = Own(84);
    ED_ASSERT(clock->fileTime != 0, kSource, 84);
    // The start and the steps can come from a recording: the file time stops at its largest
    // value rather than wrap round to 0, which would read as a clock never started.
    const uint64_t step = static_cast<uint64_t>(ms) * 10000ull;
    clock->fileTime = clock->fileTime > ~0ull - step ? ~0ull : clock->fileTime + step;
    clock->ms += ms;
    return clock->ms;
}

void TimeSetMode(uint32_t mode) {
    ED_ASSERT(mode <= TimeModeEnded, kSource, __LINE__);
    s_mode.store(mode, std::memory_order_relaxed);
    // A later run publishes its own clock; until then the process clocks answer.
    if (mode != TimeModeSimulated) s_runFileTime.store(0, std::memory_order_release);
}

uint32_t TimeGetMode() {
    return s_mode.load(std::memory_order_relaxed);
}

void TimeSplitDuration(uint32_t seconds, uint32_t* unit, uint32_t* count) {
    ED_ASSERT(unit != nullptr && count != nullptr, kSource, __LINE__);
    for (const DurationUnit& u : DurationUnits) {
        if (seconds >= u.seconds) {
            *unit = u.unit;
            *count = seconds / u.seconds;
            return;
        }
    }
    *unit = TimeUnitSeconds;
    *count = seconds;
}
