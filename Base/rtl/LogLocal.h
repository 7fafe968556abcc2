// Log's own parts, shared with its test counters (Base/rtl/RtlTest.cpp); not for other modules.
#pragma once

#include "Base/rtl/List.h"
#include "Os/OsLock.h"

#include <cstddef>
#include <cstdint>

// The common head of queue records: a message has its level in kind, a marker has LogNone.
struct LogRecord {
    ListLink link;
    uint32_t kind;
};

struct LogRemembered {
    ListLink link;
    const char* source;
    int line;
    uint32_t time;
    wchar_t text[1];
};

struct LogState {
    OsLock lock;
    List<LogRecord> queue{static_cast<uint32_t>(offsetof(LogRecord, link))};
    List<LogRemembered> reports{static_cast<uint32_t>(offsetof(LogRemembered, link))};
    uint32_t readerCount = 0;
    uint32_t queueBytes = 0;
};

// The one state: built on first use and never destroyed, so that logging from other modules'
// static initialisers and destructors stays safe.
LogState& LogStateGet();
