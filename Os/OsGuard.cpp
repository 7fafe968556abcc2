// The exception guard (see OsGuard.h).
#include "Os/OsGuard.h"

#include "Os/OsWin.h"

namespace {

// ---- The exception guard ----------------------------------------------------------------------

// A jump buffer per thread, armed while a guarded call runs.
struct OsGuardFrame {
    void* jump[5];
    OsGuardFrame* outer;
};
thread_local OsGuardFrame* t_guard;

LONG CALLBACK OsGuardHandler(EXCEPTION_POINTERS* info) {
    OsGuardFrame* frame = t_guard;
    if (!frame) return EXCEPTION_CONTINUE_SEARCH;
    // Only processor and system faults (severity "error"); C++ exceptions, debugger
    // notices and informational codes go their usual way.
    DWORD code = info->ExceptionRecord->ExceptionCode;
    if ((code & 0xF0000000u) != 0xC0000000u) return EXCEPTION_CONTINUE_SEARCH;
    t_guard = frame->outer;
    __builtin_longjmp(frame->jump, 1);
}

struct OsGuardCallArgs {
    void (*fn)(void*);
    void* arg;
};

// Kept out of line so that the jump buffer's frame stays alive for the whole call.
__attribute__((noinline)) bool OsGuardRun(OsGuardFrame* frame, OsGuardCallArgs* call) {
    if (__builtin_setjmp(frame->jump)) return false;
    t_guard = frame;
    call->fn(call->arg);
    t_guard = frame->outer;
    return true;
}

} // namespace

bool OsGuardCall(void (*fn)(void*), void* arg) {
    static PVOID handler = AddVectoredExceptionHandler(1, &OsGuardHandler);
    (void)handler;
    OsGuardFrame frame{};
    frame.outer = t_guard;
    OsGuardCallArgs call{fn, arg};
    bool ok = OsGuardRun(&frame, &call);
    t_guard = frame.outer;
    return ok;
}

