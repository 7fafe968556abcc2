// Ed: the program's one assertion-failure and crash-report routine.
//
// Every module reports a failed check here with an expression text (usually empty), the
// source name it is known by (such as "Array" or "OsPath"; null means "EdError") and a
// line. The routine writes the crash report to the standard error stream and to
// "Torvelin.log" beside the executable, then ends the process with exit code 1.
// Any thread may call it; it never returns. A second failure on another thread while the
// first is being reported ends that thread's process at once with the same exit code.
#pragma once

#include <cstdint>

[[noreturn]] void EdErrorAssertFailed(const char* expr, const char* source, int line);

// Appends a titled section to the process-wide crash-report text, written after the
// "Crash" section when a crash is reported.
void EdErrorAddSection(const char* title, const char* body);

// Checks a condition that only a programming error can break. The source name and line
// are the ones the module is known by in crash reports, not __FILE__ and __LINE__.
#define ED_ASSERT(cond, source, line)                                   \
    do {                                                                \
        if (!(cond)) EdErrorAssertFailed("", (source), (line));         \
    } while (0)

// Test-only: where the crash report file goes (default: "Torvelin.log" in the
// executable's folder). A null or empty path restores the default.
void EdErrorSetReportPath(const wchar_t* path);
