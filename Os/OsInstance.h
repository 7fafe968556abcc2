// OsInstance: single-instance check, stray-breakpoint filter and stack-guard re-arming
// (prefix Os).
//
// OsCheckSingleInstance runs once at start-up, before other threads exist; the filter and
// the stack-guard reset work on the calling thread only. No state of their own, no lock.
#pragma once

#include <cstdint>

struct _EXCEPTION_POINTERS;

// 0 when this process is the only client with that window title (go on starting), 1 when
// another one runs; *timedOut is 1 only when the other one could not be brought to the
// front within 60 s.
uint32_t OsCheckSingleInstance(const char* title, uint32_t* timedOut);
// Window-enumeration procedure of the check: brings the client window with the title
// (narrow, passed as the enumeration argument) to the front and stops the enumeration.
int __stdcall OsActivateWindowProc(void* window, intptr_t title);

// Exception-filter step: 1 (run the handler) or -1 (continue after a stray breakpoint).
int OsBreakpointFilter(_EXCEPTION_POINTERS* pointers);
// Re-arms the calling thread's stack guard after a caught stack overflow; true when done.
bool OsStackOverflowReset(uint32_t exceptionCode);
