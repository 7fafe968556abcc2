// ExeTimer: timed procedures on the "ExeTimer" thread (prefix ExeTimer).
//
// A timer fires at a due time on the process millisecond clock; its procedure's result is
// the delay until the next firing (0xFFFFFFFF: not again; a negative delay is taken as two
// minutes, logged once per timer). Any thread may create, set or destroy timers; the
// procedures run on the timer thread, never under the timer lock.
#pragma once

#include <cstdint>

struct ExeTimer;
struct PropContext;

constexpr uint32_t EXE_TIMER_NEVER = 0xFFFFFFFFu;
// ExeTimerSet flag: only move the due time earlier.
constexpr uint32_t EXE_TIMER_ONLY_EARLIER = 1;
// ExeTimerDestroy flag: wait until the timer's procedure is not running.
constexpr uint32_t EXE_TIMER_WAIT = 1;

using ExeTimerProc = uint32_t (*)(uintptr_t arg);

// Stores the timer in *out before it can fire. A first delay of EXE_TIMER_NEVER leaves it
// idle until ExeTimerSet.
void ExeTimerCreate(ExeTimer** out, ExeTimerProc proc, uint32_t firstDelayMs, uintptr_t arg,
                    PropContext* context);
// EXE_TIMER_NEVER idles the timer (unless flag bit 0); other delays reschedule it.
void ExeTimerSet(ExeTimer* timer, uint32_t delayMs, uint32_t flags);
// Hands the timer to the timer thread for freeing; the caller must not touch it again.
void ExeTimerDestroy(ExeTimer* timer, uint32_t flags);
// Platform shutdown: ends the timer thread.
void ExeTimerShutdown(uint32_t timeoutMs);
