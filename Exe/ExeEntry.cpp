// ExeEntry: the entry routine's body. The entry thread only starts the client and then
// waits to be woken; the client runs on the worker threads.
#include "Exe/ExeEntry.h"

#include "Exe/ExeApi.h"
#include "Os/OsWin.h"
#include "Exe/ExeTest.h"

#include <mmsystem.h>

#include <atomic>

namespace {

std::atomic<int> s_exitCode{0};

} // namespace

void ExeSetExitCode(int code) { s_exitCode.store(code); }

int ExeGetExitCode() { return s_exitCode.load(); }

uint32_t ExeTimerPeriodFor(uint32_t minPeriod, uint32_t maxPeriod) {
    uint32_t period = 1;
    if (period < minPeriod) period = minPeriod;
    if (period > maxPeriod) period = maxPeriod;
    return period;
}

uint32_t ExeTimerResolution() {
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) != TIMERR_NOERROR) return 0;
    uint32_t period = ExeTimerPeriodFor(caps.wPeriodMin, caps.wPeriodMax);
    if (timeBeginPeriod(period) != TIMERR_NOERROR) return 0;
    return period;
}

void ExeTimerResolutionEnd(uint32_t period) {
    if (period != 0) timeEndPeriod(period);
}

int ExeEntry(void (*clientMain)(), void (*clientAfterLoop)()) {
    uint32_t period = ExeTimerResolution();
    clientMain();
    ExeWaitForWake();
    clientAfterLoop();
    ExeTimerResolutionEnd(period);
    return s_exitCode.exchange(0);
}
