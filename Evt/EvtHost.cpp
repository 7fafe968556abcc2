// The event system's view of the clocks, property sets and worker pool below it.
#include "Evt/EvtHost.h"

#include "Evt/EvtInternal.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

struct EvtHostProp {
    bool interactive = false;
    EvtContext* state = nullptr;
    bool clockStarted = false;
    uint64_t fileTime = 0;
    uint32_t ms = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

thread_local EvtHostProp* t_current = nullptr;

EvtHostTestHooks s_hooks{};
std::atomic<uint32_t> s_timeMode{0};
std::atomic<uint32_t> s_wakes{0};

std::mutex s_pollLock;
std::vector<uint32_t (*)(uint32_t, uint32_t)> s_pollProcs;

uint64_t SteadyMicroseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

} // namespace

uint32_t EvtHostNowMs() {
    return static_cast<uint32_t>(SteadyMicroseconds() / 1000);
}

uint64_t EvtHostFileTime() {
    // 100-ns units since 1601-01-01.
    auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<uint64_t>(since1970) * 10 + 116444736000000000ull;
}

uint64_t EvtHostPerfCounter() {
    if (s_hooks.perfCounter) return s_hooks.perfCounter();
    return SteadyMicroseconds();
}

uint64_t EvtHostPerfToMicroseconds(uint64_t ticks) {
    return ticks; // the counter runs in microseconds
}

EvtHostProp* EvtHostPropCreate(bool interactive) {
    EvtHostProp* prop = new EvtHostProp;
    prop->interactive = interactive;
    EvtHostProp* saved = t_current;
    t_current = prop;
    prop->state = EvtStateCreate();
    t_current = saved;
    return prop;
}

void EvtHostPropDestroy(EvtHostProp* prop) {
    EvtHostProp* saved = t_current;
    t_current = prop;
    if (prop->state) EvtStateDestroy(prop->state);
    t_current = saved == prop ? nullptr : saved;
    delete prop;
}

EvtHostProp* EvtHostPropGetCurrent() {
    return t_current;
}

void EvtHostPropSetCurrent(EvtHostProp* prop) {
    t_current = prop;
}

bool EvtHostPropIsInteractive() {
    return t_current == nullptr || t_current->interactive;
}

EvtContext* EvtHostCurrentState() {
    return t_current ? t_current->state : nullptr;
}

void EvtHostTimeSetSimulated(uint32_t ms, uint64_t fileTime) {
    EvtHostProp* p = t_current;
    ED_ASSERT(p != nullptr, "EvtHost", __LINE__);
    p->clockStarted = true;
    p->ms = ms;
    p->fileTime = fileTime;
}

uint32_t EvtHostTimeAdvance(uint32_t ms) {
    EvtHostProp* p = t_current;
    ED_ASSERT(p != nullptr && p->clockStarted, "EvtHost", __LINE__);
    p->fileTime += static_cast<uint64_t>(ms) * 10000;
    p->ms += ms;
    return p->ms;
}

uint32_t EvtHostTimeGetMs() {
    EvtHostProp* p = t_current;
    if (s_timeMode.load() == 1 && p && p->clockStarted) return p->ms;
    return EvtHostNowMs();
}

void EvtHostTimeSetMode(uint32_t mode) {
    s_timeMode.store(mode);
}

void EvtHostAddPollProc(uint32_t (*proc)(uint32_t, uint32_t)) {
    std::lock_guard<std::mutex> g(s_pollLock);
    s_pollProcs.push_back(proc);
}

void EvtHostRemovePollProc(uint32_t (*proc)(uint32_t, uint32_t)) {
    std::lock_guard<std::mutex> g(s_pollLock);
    for (size_t i = 0; i < s_pollProcs.size(); ++i) {
        if (s_pollProcs[i] == proc) {
            s_pollProcs[i] = s_pollProcs.back();
            s_pollProcs.pop_back();
            return;
        }
    }
}

void EvtHostWake() {
    s_wakes.fetch_add(1);
}

void EvtHostSleep(uint32_t ms) {
    if (s_hooks.sleep) {
        s_hooks.sleep(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void EvtHostLog(uint32_t level, const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "[%u] %s\n", level, text);
}

void EvtHostSetTestHooks(const EvtHostTestHooks* hooks) {
    s_hooks = hooks ? *hooks : EvtHostTestHooks{};
}

uint32_t (*EvtHostRegisteredPollProc())(uint32_t, uint32_t) {
    std::lock_guard<std::mutex> g(s_pollLock);
    return s_pollProcs.empty() ? nullptr : s_pollProcs.front();
}

uint32_t EvtHostTakeWakeCount() {
    return s_wakes.exchange(0);
}
