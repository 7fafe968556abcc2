// EvtHost: what the event system takes from the layers below it (prefix EvtHost): the
// process and performance clocks, the per-thread property set that carries the event state
// and the simulated clock, the worker pool's poll-procedure list, wake and sleep, and
// logging. Tests may replace the clocks and the sleep with driven ones.
// Threads: any; the property-set calls act on the calling thread's current set.
#pragma once

#include <cstdint>

struct EvtContext;
struct EvtHostProp; // a property set owned by one event context

// Clocks.
uint32_t EvtHostNowMs();
uint64_t EvtHostFileTime();
uint64_t EvtHostPerfCounter();
uint64_t EvtHostPerfToMicroseconds(uint64_t ticks);

// Property sets: creating one runs the event state's create procedure with the new set
// current (which calls EvtStateCreate); destroying it runs EvtStateDestroy.
EvtHostProp* EvtHostPropCreate(bool interactive);
void EvtHostPropDestroy(EvtHostProp* prop);
EvtHostProp* EvtHostPropGetCurrent();
void EvtHostPropSetCurrent(EvtHostProp* prop);
bool EvtHostPropIsInteractive();
// The event state of the calling thread's current property set (null when none).
EvtContext* EvtHostCurrentState();

// The simulated clock of the current property set.
void EvtHostTimeSetSimulated(uint32_t ms, uint64_t fileTime);
uint32_t EvtHostTimeAdvance(uint32_t ms);
// Publishes the current property set's simulated clock as the run's clock (TimeGetRunMs).
void EvtHostTimePublishRun();
// 1 while event states exist, 2 after the last one ended.
void EvtHostTimeSetMode(uint32_t mode);

// The worker pool.
void EvtHostAddPollProc(uint32_t (*proc)(uint32_t now, uint32_t worker));
void EvtHostRemovePollProc(uint32_t (*proc)(uint32_t now, uint32_t worker));
void EvtHostWake();
void EvtHostSleep(uint32_t ms);

// Logging (level 2 marks errors); narrow format, "%S" for wide strings.
void EvtHostLog(uint32_t level, const char* fmt, ...) __attribute__((format(ms_printf, 2, 3)));

