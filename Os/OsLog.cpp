// OsLog: formatting and hand-off of the platform layer's problem reports.
#include "Os/OsLog.h"

#include "Base/rtl/Log.h"
#include "Os/OsTest.h"

#include <cstdarg>
#include <cwchar>

// Formats each message into a fixed stack buffer and hands it, with its level, to the installed
// sink, or to LogDispatch while none is set.
static OsLogSinkProc s_sink = nullptr;

void OsLogSetSink(OsLogSinkProc sink) { s_sink = sink; }

void OsLogW(int level, const wchar_t* format, ...) {
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    int n = vswprintf(text, 1024, format, args);
    va_end(args);
    if (n < 0) text[1023] = 0;
    // One read, so the test and the call use the same pointer.
    OsLogSinkProc sink = s_sink;
    if (sink) {
        sink(level, text);
    } else {
        LogDispatch(level, text);
    }
}
