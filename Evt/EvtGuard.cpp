// The event loop's crash guard: a structured exception on a thread that runs an interactive
// context adds the context's "Game Context" section to the crash report before the report
// is written. The platform has no frame-based guards in this compiler, so the guard sits in
// front of the crash reporter's unhandled-exception filter, on the failing thread.
#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"

#include "Ed/EdError.h"
#include "Os/OsInstance.h"
#include "Os/OsWin.h"

#include <cstdio>

namespace {

int EvtExceptionGuard(EXCEPTION_POINTERS* pointers) {
    // A stray breakpoint goes on after its byte.
    if (OsBreakpointFilter(pointers) == -1) return EXCEPTION_CONTINUE_EXECUTION;
    if (EvtHostPropGetCurrent() != nullptr) {
        const EvtContext* c = EvtHostCurrentState();
        if (c && (c->flags & kEvtFlagInteractive)) {
            uint32_t seconds = (EvtHostNowMs() - c->startTime) / 1000;
            char body[160];
            snprintf(body, sizeof body, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n", c->mapId,
                     c->flags, seconds / 3600, seconds / 60 % 60, seconds % 60);
            EdErrorAddSection("Game Context", body);
        }
    }
    return EdErrorHandleException(pointers);
}

} // namespace

void EvtInstallExceptionGuard() {
    EdErrorSetGuard(&EvtExceptionGuard);
}
