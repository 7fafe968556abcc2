// The event system's view of the clocks, property sets and worker pool below it.
#include "Evt/EvtHost.h"

#include "Evt/EvtInternal.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeTime.h"
#include "Os/OsTime.h"
#include "Evt/EvtLocal.h"
#include "Evt/EvtTest.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <vector>

namespace {

void* StateCreate() {
    return EvtStateCreate();
}

void StateDestroy(void* state) {
    EvtStateDestroy(static_cast<EvtContext*>(state));
}

// The event state is the object of property slot 3 of every context.
const bool s_slotRegistered = [] {
    // The initialiser of a namespace-scope constant does the registering, so callers need no
    // set-up call of their own before they create a property set.
    PropSetCreateProc(PropSlotEvent, &StateCreate);
    PropSetDestroyProc(PropSlotEvent, &StateDestroy);
    return true;
}();

// EvtHostProp is only an opaque name for a PropContext: the casts change the type and keep the
// address, so null stays null.
PropContext* AsProp(EvtHostProp* p) { return reinterpret_cast<PropContext*>(p); }
EvtHostProp* AsHost(PropContext* p) { return reinterpret_cast<EvtHostProp*>(p); }



} // namespace

EvtHostTestHooks g_evtHostHooks{};
std::atomic<uint32_t> g_evtHostWakes{0};
std::mutex g_evtHostPollLock;
// Keeps each added procedure even when a driven loop holds it back from the worker pool; guarded
// by g_evtHostPollLock.
std::vector<uint32_t (*)(uint32_t, uint32_t)> g_evtHostPollProcs;

uint32_t EvtHostNowMs() {
    return ExeTimeGetMs();
}

uint64_t EvtHostFileTime() {
    return ExeTimeGetFileTime();
}

uint64_t EvtHostPerfCounter() {
    if (g_evtHostHooks.perfCounter) return g_evtHostHooks.perfCounter();
    return OsTimeGetPerfCounter();
}

// Pass only ticks read from EvtHostPerfCounter under the same hook setting, since the hook decides
// whether they are already microseconds.
uint64_t EvtHostPerfToMicroseconds(uint64_t ticks) {
    if (g_evtHostHooks.perfCounter) return ticks; // the driven counter runs in microseconds
    return OsTimePerfToMicroseconds(ticks);
}

EvtHostProp* EvtHostPropCreate(bool interactive) {
    (void)s_slotRegistered;
    return AsHost(PropContextCreate(interactive ? static_cast<uint32_t>(PropInteractive) : 0u));
}

void EvtHostPropDestroy(EvtHostProp* prop) {
    PropContextDestroy(AsProp(prop));
}

EvtHostProp* EvtHostPropGetCurrent() {
    PropContext* p = PropGetCurrent();
    // The no-context sentinel becomes null, so callers have a single value to test for.
    return p == PropNoContext() ? nullptr : AsHost(p);
}

void EvtHostPropSetCurrent(EvtHostProp* prop) {
    PropSetCurrent(AsProp(prop));
}

bool EvtHostPropIsInteractive() {
    return PropIsInteractive() != 0;
}

EvtContext* EvtHostCurrentState() {
    PropContext* p = PropGetCurrent();
    // Both forms of "no set" are ruled out before slots is read; the cast holds because
    // StateCreate supplies this slot's object.
    if (p == nullptr || p == PropNoContext()) return nullptr;
    return static_cast<EvtContext*>(p->slots[PropSlotEvent]);
}

void EvtHostTimeSetSimulated(uint32_t ms, uint64_t fileTime) {
    TimeSetSimulated(ms, fileTime);
}

uint32_t EvtHostTimeAdvance(uint32_t ms) {
    return TimeAdvance(ms);
}

void EvtHostTimePublishRun() {
    TimePublishRunClock(TimeGetMs(), TimeGetFileTime());
}

uint32_t EvtHostTimeGetMs() {
    return TimeGetMs();
}

void EvtHostTimeSetMode(uint32_t mode) {
    TimeSetMode(mode);
}

void EvtHostAddPollProc(uint32_t (*proc)(uint32_t, uint32_t)) {
    {
        // The lock covers the list alone and is released before the worker pool is called.
        std::lock_guard<std::mutex> g(g_evtHostPollLock);
        g_evtHostPollProcs.push_back(proc);
    }
    if (!g_evtHostHooks.drivenLoop) ExeAddPollProc(proc);
}

void EvtHostRemovePollProc(uint32_t (*proc)(uint32_t, uint32_t)) {
    {
        std::lock_guard<std::mutex> g(g_evtHostPollLock);
        for (size_t i = 0; i < g_evtHostPollProcs.size(); ++i) {
            if (g_evtHostPollProcs[i] == proc) {
                // The last entry fills the gap, so order is not kept: removing A from A, B, C
                // leaves C, B. One call drops one match, so a procedure added twice needs two
                // removals.
                g_evtHostPollProcs[i] = g_evtHostPollProcs.back();
                g_evtHostPollProcs.pop_back();
                break;
            }
        }
    }
    ExeRemovePollProc(proc);
}

void EvtHostWake() {
    // Counted before the hook is looked at, so wakes also show while a driven loop keeps them from
    // the pool.
    g_evtHostWakes.fetch_add(1);
    if (!g_evtHostHooks.drivenLoop) ExeWake();
}

void EvtHostSleep(uint32_t ms) {
    if (g_evtHostHooks.sleep) {
        g_evtHostHooks.sleep(ms);
        return;
    }
    ExeSleep(ms);
}

void EvtHostLog(uint32_t level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    LogVPrintfA(static_cast<int>(level), fmt, ap);
    va_end(ap);
}

