// ExeTest: hooks of the platform layer that only tests use. Nothing in the client calls them.
// Set from the test's thread; read by any thread.
#pragma once

#include "Exe/ExeApi.h"
#include "Exe/ExeLocal.h"
#include "Exe/ExeTimer.h"

#include <cstdint>

// Receives every platform log line (level, narrow text) as well as the log.
using ExeIoLogHook = void (*)(int level, const char* text);
void ExeIoSetLogHook(ExeIoLogHook hook);

// Copies the product name the crash report prints (empty before any was set), cut to the
// capacity.
void ExeGetAppName(char* out, uint32_t capacity);

// As ExeSocketSend, and the procedure gets a Sent notice with the user word afterwards.
uint32_t ExeSocketSendNotify(ExeSocket* socket, const void* bytes, uint32_t length,
                             uintptr_t userWord);

// The code the process will end with (ExeSetExitCode; 0 before any was set).
int ExeGetExitCode();

// The flag word ExeSetAppInfo last set.
uint32_t ExeGetAppFlags();

// Writes a report section with every listed thread's name and position.
void ExeThreadDumpAll();

// Names of the listed threads, one per line (for diagnostics and tests).
uint32_t ExeThreadListNames(wchar_t* out, uint32_t capacity);

// Number of timers waiting in the queue.
uint32_t ExeTimerQueuedCount();

// Diagnostics: the due time of a queued timer; false when it is idle.
bool ExeTimerGetDue(ExeTimer* timer, uint32_t* due);

// The installed table (read-only once installed); asking before installation is a
// programming error.
const ExeBackEnd& ExeIoBackEnd();

// The calling thread's current property context.
PropContext* ExeIoGetContext();
