// Log: the diagnostic message stream (prefix Log). Messages are (level, wide text) pairs
// formatted from narrow or wide printf-style formats (cut to 1,023 characters) and handed to
// up to 4 registered sinks; reports with a source and line reach the sinks at most once per
// 10 s for the same source, line and text; while a reader is open every message is queued
// (the newest 1 MiB of messages) for readers to walk, as the crash report does.
// Any thread may log; sinks run on the logging thread outside the module lock and must be
// thread-safe. One lock guards the sink table updates, the queue, readers and reports.
#pragma once

#include <cstdarg>
#include <cstdint>

// Levels 0 to 3; 4 marks "no message" in LogReaderNext.
enum : int {
    LogDetail = 0,
    LogInfo = 1,
    LogProblem = 2,
    LogLevel3 = 3,
    LogNone = 4,
};

using LogSink = void (*)(int level, const wchar_t* text);
struct LogReader;

// Flags of LogReaderOpen.
enum : uint32_t {
    LogReaderFromStart = 1, // see every queued message; else only later ones
};

// The queue keeps at most this many bytes of messages (the oldest are dropped first).
constexpr uint32_t LogQueueLimitBytes = 1u << 20;

// Messages.
void LogPrintfA(int level, const char* format, ...) __attribute__((format(ms_printf, 2, 3)));
void LogPrintfW(int level, const wchar_t* format, ...);
void LogVPrintfA(int level, const char* format, va_list args) __attribute__((format(ms_printf, 2, 0)));
void LogVPrintfW(int level, const wchar_t* format, va_list args);

// De-duplicated reports: logged at level 1 unless the same source name (pointer), line and
// text was reported within the last 10 s.
void LogReport(int level, const char* source, int line, const char* format, ...)
    __attribute__((format(ms_printf, 4, 5)));
void LogReportW(int level, const char* source, int line, const wchar_t* format, ...);

// Sinks.
void LogAddSink(LogSink sink);
void LogRemoveSink(LogSink sink);
void LogDispatch(int level, const wchar_t* text);

// Queue readers. The text returned by LogReaderNext stays valid until the reader's next call
// or close; at the end it returns null and stores LogNone.
LogReader* LogReaderOpen(uint32_t flags);
const wchar_t* LogReaderNext(LogReader* reader, int* level);
void LogReaderClose(LogReader* reader);

