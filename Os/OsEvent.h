// OsEvent (prefix OsEvent, OsThread, OsCom, OsGetPhysical): an auto-reset wake event and the
// small per-thread calls a worker thread makes at its start (priority above normal, COM for
// the thread), and the machine's physical memory. Any thread may call; an event is shared
// by the threads that signal and wait on it and closed by its owner once no thread waits.
#pragma once

#include <cstdint>

// An auto-reset event: a signal wakes one waiter (or the next wait) and resets itself.
enum class OsEvent : uintptr_t { None = 0 };

constexpr uint32_t kOsWaitForever = 0xFFFFFFFFu;

// Starts unsignalled; None when the system gives no event.
OsEvent OsEventCreate();
void OsEventSignal(OsEvent event);
// True when the event was signalled within timeoutMs (kOsWaitForever: no limit).
bool OsEventWait(OsEvent event, uint32_t timeoutMs);

// Raises the calling thread's priority to above normal; false when the system refused.
bool OsThreadSetAboveNormal();

// COM for the calling thread (apartment-threaded); true when it is ready to use. Each true
// result is paired with OsComUninitThread on the same thread.
bool OsComInitThread();
void OsComUninitThread();

// Total physical memory in MiB, rounded to the nearest (at least 1).
uint32_t OsGetPhysicalMemoryMb();
