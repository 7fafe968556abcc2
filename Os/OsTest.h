// OsTest: hooks of the platform wrappers that only tests use. Nothing in the client calls them.
#pragma once

#include "Os/OsEvent.h"
#include "Os/OsInput.h"

// Closes an event made by OsEventCreate; None is accepted and does nothing.
void OsEventClose(OsEvent event);

// The calling thread's priority relative to normal (0 normal, 1 above normal, ...).
int32_t OsThreadGetPriority();

// Unread bytes in the message queue.
uint32_t OsInputQueueBytes();

// Blocks attached with OsInputBlockAttach and not yet taken or freed.
uint32_t OsInputBlockCount();

// 1 while relative mouse mode is on (OsInputLockCursor).
int OsInputIsRelativeMode();

// Id of the calling thread (never 0).
uint32_t OsThreadCurrentId();

// Where messages go: a sink receives (level, text). Null restores the default, which
// hands them to the program's log (LogDispatch).
using OsLogSinkProc = void (*)(int level, const wchar_t* text);
void OsLogSetSink(OsLogSinkProc sink);
