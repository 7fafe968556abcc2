// Ed: the program's one assertion routine and its crash reporter.
//
// Every module reports a failed check here with an expression text (usually empty), the
// source name it is known by (such as "Array" or "OsPath"; null means "EdError") and a
// line. A report is plain text: the crash, the program and system, the failing thread's
// registers, code, call trace and stack, the queued log messages and the sections other
// modules added. It is appended to "Torvelin.log" in the data folder (the executable's
// folder until one is set) and written to the standard error stream when there is one; a
// dialog then offers to mail it, and "Crash.dmp" receives a minidump. An assertion ends the
// process with exit code 1; an unhandled exception ends it after its report; a thread dump
// (watchdog chord, deadlock on shutdown) lets the process go on.
// Any thread may report; a second failure on another thread while the first is being
// reported ends the process at once with the same exit code.
#pragma once

#include <cstdint>

struct _EXCEPTION_POINTERS;

[[noreturn]] void EdErrorAssertFailed(const char* expr, const char* source, int line);

// Appends a titled section to the process-wide crash-report text, written after the
// report's own sections.
void EdErrorAddSection(const char* title, const char* body);

// Checks a condition that only a programming error can break. The source name and line
// are the ones the module is known by in crash reports, not __FILE__ and __LINE__.
#define ED_ASSERT(cond, source, line)                                   \
    do {                                                                \
        if (!(cond)) EdErrorAssertFailed("", (source), (line));         \
    } while (0)

// The crash dialog's texts, index 0-9 (higher indices are ignored), and the reply address
// offered with a mailed report (the player's e-mail address).
void EdErrorSetText(uint32_t index, const char* text);
void EdErrorSetReplyAddress(const wchar_t* address);

// Exception reports. The filter is installed during static initialisation; a breakpoint
// that is not a breakpoint routine resumes after its byte, anything else is reported and
// ends the process (result 1).
int EdErrorHandleException(_EXCEPTION_POINTERS* pointers);
long __stdcall EdErrorTopLevelFilter(_EXCEPTION_POINTERS* pointers);
void EdErrorInstallFilter();
// The guard of the layer that runs game code: called by the filter first, on the failing
// thread, so it can add its own section; it then reports through EdErrorHandleException.
using EdErrorGuard = int (*)(_EXCEPTION_POINTERS* pointers);
void EdErrorSetGuard(EdErrorGuard guard);

// A thread dump: every listed thread (other than the caller) is suspended, its context read
// and its section written, then all are resumed. No dialog, no minidump.
struct EdErrorThread {
    void* handle;         // with suspend and context rights
    const wchar_t* name;  // shown before "Thread" in the section title
};
void EdErrorDumpThreads(const EdErrorThread* threads, uint32_t count);

// What higher layers tell the reporter: the data folder (reports and minidumps go there),
// the application flag of the header, and the walk over the queued log messages.
void EdErrorSetDataDir(const wchar_t* folder);
void EdErrorSetAppFlags(uint32_t flags);
using EdErrorLogEmit = void (*)(int level, const wchar_t* text, void* user);
using EdErrorLogWalk = void (*)(EdErrorLogEmit emit, void* user);
void EdErrorSetLogSource(EdErrorLogWalk walk);

// Programs without a player at the screen (command-line tools, test programs): reports
// are written, but no dialog is shown and nothing is mailed.
void EdErrorSetUnattended(bool unattended);
