// ExeEntry: the body of the entry routine and the multimedia timer period (prefix Exe).
//
// Only the process's first thread runs the entry routine: timer period, the client's main
// routine, wait for ExeWake, the step after the loop, end of the timer period.
#pragma once

#include <cstdint>

// The period in ms to ask for given the device's range: 1 clamped into [min, max].
uint32_t ExeTimerPeriodFor(uint32_t minPeriod, uint32_t maxPeriod);
// Begins a 1 ms period (or the nearest the device allows); 0 when none was begun.
uint32_t ExeTimerResolution();
// Ends a period begun by ExeTimerResolution (0: nothing to end).
void ExeTimerResolutionEnd(uint32_t period);

// Runs the entry routine with the client's main routine and after-loop step; returns the
// process exit code: 0, or the code a failed start asked for (ExeSetExitCode), which then
// starts over at 0.
int ExeEntry(void (*clientMain)(), void (*clientAfterLoop)());

// The code the process ends with (any thread; the last call wins). A run that ends because it
// could not start sets a non-zero code, so the program that started it sees the failure.
void ExeSetExitCode(int code);
