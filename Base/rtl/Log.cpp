// Log: formatting, sinks, the report filter and the message queue with its readers.
//
// The queue is one list of records in arrival order, shared by all readers: messages and
// reader markers. A reader's marker sits just before the next message it will see (or just
// before the message it handed out last, with its returned flag set). Messages in front of the
// first marker can be reached by no reader and are freed (pruning). The queue holds at most
// LogQueueLimitBytes of messages: beyond that the oldest are dropped, except a message that a
// reader handed out and whose text it may still hold.
#include "Base/rtl/Log.h"

#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Os/OsStr.h"
#include "Base/rtl/LogLocal.h"
#include "Base/rtl/RtlTest.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {

// Crash reports name a failed check by its source name and a number. A fixed number is the
// identity the client's crash reports have always given that check (not this file's line);
// checks without one give their line (__LINE__).
const char kSource[] = "Log";

constexpr uint32_t LogTextSize = 1024;
constexpr uint32_t LogSinkCount = 4;
constexpr uint32_t LogReportAgeMs = 9999;

struct LogMessage {
    ListLink link;
    uint32_t kind; // the level
    uint32_t bytes; // size of the whole record, for the queue's limit
    wchar_t text[1];
};

struct LogReaderMarker {
    ListLink link;
    uint32_t kind; // LogNone
    uint32_t zero;
    uint8_t returned; // the message just after the marker has been handed out
};

std::atomic<LogSink> s_sinks[LogSinkCount] = {};

void CheckLevel(int level, int line) {
    ED_ASSERT(level >= LogDetail && level <= LogLevel3, kSource, line);
}

bool IsMarker(const LogRecord* r) {
    return r->kind == LogNone;
}

LogReaderMarker* AsMarker(LogRecord* r) {
    return reinterpret_cast<LogReaderMarker*>(r);
}

LogMessage* AsMessage(LogRecord* r) {
    return reinterpret_cast<LogMessage*>(r);
}

void FreeMessage(LogState& s, LogRecord* r) {
    ED_ASSERT(s.lock.HeldByCaller(), kSource, __LINE__);
    s.queueBytes -= AsMessage(r)->bytes;
    s.queue.Remove(r);
    MemFree(r);
}

// Frees the messages in front of the first marker: no reader can reach them.
void LogQueuePrune(LogState& s) {
    ED_ASSERT(s.lock.HeldByCaller(), kSource, __LINE__);
    while (LogRecord* r = s.queue.First()) {
        if (IsMarker(r)) break;
        FreeMessage(s, r);
    }
}

// True when a reader handed out this message and may still hold its text.
bool IsHeld(LogState& s, LogRecord* message) {
    for (LogRecord* r = s.queue.Prev(message); r && IsMarker(r); r = s.queue.Prev(r)) {
        if (AsMarker(r)->returned) return true;
    }
    return false;
}

// Drops the oldest messages until the queue is within its limit.
void LogQueueTrim(LogState& s) {
    ED_ASSERT(s.lock.HeldByCaller(), kSource, __LINE__);
    LogRecord* r = s.queue.First();
    while (r && s.queueBytes > LogQueueLimitBytes) {
        LogRecord* next = s.queue.Next(r);
        if (!IsMarker(r) && !IsHeld(s, r)) FreeMessage(s, r);
        r = next;
    }
}

void LogQueueSink(int level, const wchar_t* text) {
    uint32_t len = StrLenW(text);
    uint32_t bytes = static_cast<uint32_t>(offsetof(LogMessage, text)) + (len + 1) * sizeof(wchar_t);
    auto* m = static_cast<LogMessage*>(MemAlloc(bytes, 0, kSource, 104));
    new (&m->link) ListLink;
    m->kind = static_cast<uint32_t>(level);
    m->bytes = bytes;
    MemCopy(m->text, text, (len + 1) * sizeof(wchar_t));
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    if (s.readerCount == 0) {
        // The last reader closed while this message was being dispatched.
        MemFree(m);
        return;
    }
    s.queue.InsertTail(reinterpret_cast<LogRecord*>(m));
    s.queueBytes += bytes;
    if (s.queueBytes > LogQueueLimitBytes) LogQueueTrim(s);
}

void FormatA(wchar_t* out, const char* format, va_list args) {
    char narrow[LogTextSize];
    StrVPrintfA(narrow, LogTextSize, format, args);
    OsStrFromAnsi(out, narrow, LogTextSize);
}

void FormatW(wchar_t* out, const wchar_t* format, va_list args) {
    StrVPrintfW(out, LogTextSize, format, args);
}

// The report filter: true when the text should be logged now.
bool Remember(const char* source, int line, const wchar_t* text) {
    uint32_t now = TimeGetMs();
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    while (LogRemembered* r = s.reports.First()) {
        if (now - r->time <= LogReportAgeMs) break;
        s.reports.Remove(r);
        MemFree(r);
    }
    for (LogRemembered* r = s.reports.First(); r; r = s.reports.Next(r)) {
        if (r->source == source && r->line == line && StrCompareW(r->text, text) == 0) return false;
    }
    uint32_t len = StrLenW(text);
    uint32_t bytes = static_cast<uint32_t>(offsetof(LogRemembered, text)) + (len + 1) * sizeof(wchar_t);
    auto* r = static_cast<LogRemembered*>(MemAlloc(bytes, 0, kSource, __LINE__));
    new (&r->link) ListLink;
    r->source = source;
    r->line = line;
    r->time = now;
    MemCopy(r->text, text, (len + 1) * sizeof(wchar_t));
    s.reports.InsertTail(r);
    return true;
}

// At exit: remembered reports are freed and both lists emptied. The state itself stays
// usable for anything logged later.
struct LogShutdown {
    ~LogShutdown() {
        LogState& s = LogStateGet();
        OsLockGuard guard(s.lock);
        while (LogRemembered* r = s.reports.First()) {
            s.reports.Remove(r);
            MemFree(r);
        }
        s.queue.UnlinkAll();
        s.queueBytes = 0;
    }
} s_shutdown;

} // namespace

// Built on first use and never destroyed, so that logging from other modules' static
// initialisers and destructors stays safe.
LogState& LogStateGet() {
    alignas(LogState) static unsigned char storage[sizeof(LogState)];
    static LogState* state = new (storage) LogState;
    return *state;
}

void LogVPrintfA(int level, const char* format, va_list args) {
    ED_ASSERT(format != nullptr, kSource, __LINE__);
    CheckLevel(level, __LINE__);
    wchar_t text[LogTextSize];
    FormatA(text, format, args);
    LogDispatch(level, text);
}

void LogVPrintfW(int level, const wchar_t* format, va_list args) {
    ED_ASSERT(format != nullptr, kSource, __LINE__);
    CheckLevel(level, __LINE__);
    wchar_t text[LogTextSize];
    FormatW(text, format, args);
    LogDispatch(level, text);
}

void LogPrintfA(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintfA(level, format, args);
    va_end(args);
}

void LogPrintfW(int level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogVPrintfW(level, format, args);
    va_end(args);
}

void LogReport(int level, const char* source, int line, const char* format, ...) {
    ED_ASSERT(format != nullptr, kSource, __LINE__);
    CheckLevel(level, __LINE__);
    wchar_t text[LogTextSize];
    va_list args;
    va_start(args, format);
    FormatA(text, format, args);
    va_end(args);
    if (Remember(source, line, text)) LogDispatch(LogInfo, text);
}

void LogReportW(int level, const char* source, int line, const wchar_t* format, ...) {
    ED_ASSERT(format != nullptr, kSource, __LINE__);
    CheckLevel(level, __LINE__);
    wchar_t text[LogTextSize];
    va_list args;
    va_start(args, format);
    FormatW(text, format, args);
    va_end(args);
    if (Remember(source, line, text)) LogDispatch(LogInfo, text);
}

void LogReportsForget() {
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    while (LogRemembered* r = s.reports.First()) {
        s.reports.Remove(r);
        MemFree(r);
    }
}

void LogAddSink(LogSink sink) {
    ED_ASSERT(sink != nullptr, kSource, 209);
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    for (auto& slot : s_sinks) {
        if (slot.load() == nullptr) {
            slot.store(sink);
            return;
        }
    }
}

void LogRemoveSink(LogSink sink) {
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    for (auto& slot : s_sinks) {
        if (slot.load() == sink) {
            slot.store(nullptr);
            return;
        }
    }
}

void LogDispatch(int level, const wchar_t* text) {
    CheckLevel(level, __LINE__);
    for (auto& slot : s_sinks) {
        if (LogSink sink = slot.load()) sink(level, text);
    }
}

LogReader* LogReaderOpen(uint32_t flags) {
    auto* marker = static_cast<LogReaderMarker*>(MemAlloc(sizeof(LogReaderMarker), MemAllocZero, kSource, 364));
    new (&marker->link) ListLink;
    marker->kind = LogNone;
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    auto* r = reinterpret_cast<LogRecord*>(marker);
    if (flags & LogReaderFromStart)
        s.queue.InsertHead(r);
    else
        s.queue.InsertTail(r);
    if (s.readerCount++ == 0) LogAddSink(&LogQueueSink);
    return reinterpret_cast<LogReader*>(marker);
}

const wchar_t* LogReaderNext(LogReader* reader, int* level) {
    ED_ASSERT(reader != nullptr && level != nullptr, kSource, __LINE__);
    auto* marker = reinterpret_cast<LogReaderMarker*>(reader);
    auto* self = reinterpret_cast<LogRecord*>(marker);
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    bool skipHandedOut = marker->returned != 0;
    LogRecord* found = nullptr;
    for (LogRecord* r = s.queue.Next(self); r; r = s.queue.Next(r)) {
        if (IsMarker(r)) continue;
        if (skipHandedOut) {
            skipHandedOut = false;
            continue;
        }
        found = r;
        break;
    }
    const wchar_t* text = nullptr;
    if (found) {
        if (s.queue.Prev(found) != self) s.queue.Insert(self, List<LogRecord>::kBefore, found);
        marker->returned = 1;
        *level = static_cast<int>(found->kind);
        text = AsMessage(found)->text;
    } else {
        if (s.queue.Last() != self) s.queue.InsertTail(self);
        marker->returned = 0;
        *level = LogNone;
    }
    LogQueuePrune(s);
    return text;
}

void LogReaderClose(LogReader* reader) {
    ED_ASSERT(reader != nullptr, kSource, 385);
    auto* r = reinterpret_cast<LogRecord*>(reader);
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    s.queue.Remove(r);
    MemFree(r);
    LogQueuePrune(s);
    if (--s.readerCount == 0) LogRemoveSink(&LogQueueSink);
}

namespace {

// The crash report's "Error Logs": every queued message, read with a reader of its own.
void LogWalkForCrashReport(EdErrorLogEmit emit, void* user) {
    LogReader* reader = LogReaderOpen(LogReaderFromStart);
    if (!reader) return;
    int level = LogNone;
    while (const wchar_t* text = LogReaderNext(reader, &level)) emit(level, text, user);
    LogReaderClose(reader);
}

const bool s_crashLogSource = (EdErrorSetLogSource(&LogWalkForCrashReport), true);

} // namespace
