// ExeThread: named threads, the watchdog, the data folder and the application flags
// (prefix ExeThread, ExeWatchdog).
//
// Every thread of the client starts through ExeThreadCreate and is listed by name until its
// procedure returns, so a hang or crash can dump every thread. Any thread may call these
// functions; the thread list has its own lock, under which dumps run.
#pragma once

#include <cstdint>

struct ExeThreadRecord;

// Thread procedure: receives its record; the result is the thread's exit code.
using ExeThreadProc = uint32_t (*)(ExeThreadRecord* record);

// A started thread; the caller owns it and ends it with ExeThreadJoin.
enum class ExeThreadHandle : uintptr_t { None = 0 };

struct ExeThreadRecord {
    ExeThreadRecord* next;   // thread list
    ExeThreadRecord* prev;
    ExeThreadProc proc;
    void* handle;            // the thread handle
    void* user;              // user data, read by the procedure
    wchar_t name[16];        // always terminated
};

ExeThreadHandle ExeThreadCreate(ExeThreadProc proc, void* user, const wchar_t* name);
// Waits without limit for the thread, then closes the handle.
void ExeThreadJoin(ExeThreadHandle thread);
// Waits up to timeoutMs; true when the thread ended (the handle is closed either way).
bool ExeThreadJoinTimeout(ExeThreadHandle thread, uint32_t timeoutMs);

// flags = (flags | set) & ~clear; bit 0 = dump every thread on the key chord D, L, Alt,
// Shift and Ctrl. The first call with a nonzero set starts the watchdog.
void ExeWatchdogSetFlags(uint32_t set, uint32_t clear);
// Platform shutdown: stops the watchdog, waits up to 10 s for the listed threads and
// reports "Deadlock on shutdown" with a dump when any remain.
void ExeThreadShutdown(uint32_t timeoutMs);

// Process milliseconds, remembered for the crash report.
uint32_t ExeNoteTime();

// The data folder: fixed by the first setting (created with its parents).
void ExeSetDataDir(const wchar_t* path);
void ExeSetDataDirDefault(const wchar_t* subFolder);
void ExeGetDataDir(wchar_t* out, uint32_t capacity);

// The product name (kept to 63 characters; null keeps the name) and the flag word the crash
// report prints; the UI root sets them once it starts.
void ExeSetAppInfo(const char* name, uint32_t flags);
