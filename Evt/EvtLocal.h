// Evt's module state that its test hooks (Evt/EvtTest.cpp) read and reset: the host's hooks,
// poll procedures and wake count, the count of queue chunks, the scheduler, and the input
// state on both sides. Not for use outside Evt/.
#pragma once

#include "Base/rtl/PriQ.h"
#include "Evt/EvtInternal.h"
#include "Evt/EvtTest.h"
#include "Os/OsKey.h"
#include "Os/OsLock.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// ---- host (EvtHost.cpp)
extern EvtHostTestHooks g_evtHostHooks; // all null in the client
extern std::atomic<uint32_t> g_evtHostWakes;
extern std::mutex g_evtHostPollLock;
extern std::vector<uint32_t (*)(uint32_t, uint32_t)> g_evtHostPollProcs;

// ---- queues (EvtQueue.cpp): queue chunks allocated and not yet freed, in every queue
extern std::atomic<int32_t> g_evtChunksLive;

// ---- scheduler (EvtApi.cpp)
struct EvtScheduler {
    OsLock lock;
    PriQ<EvtContext, PriQOrderWakeSequence> heap{static_cast<uint32_t>(offsetof(EvtContext, link))};
    std::atomic<uint32_t> sequence{0};
    uint32_t states = 0;
    std::atomic<uint32_t> quit{0};
    std::atomic<uint32_t> frameLimit{0};
    std::atomic<uint64_t> frameInterval{0};
    void (*endCallback)() = nullptr;
};

EvtScheduler& EvtSchedulerGet();

// ---- input state (EvtOs.cpp): as the system reported it, and as dispatched
struct EvtOsSide {
    std::bitset<kKeyCodeCount> keys;
    uint32_t modifiers = 0;
    uint32_t buttons = 0;
    uint32_t relLock = 0;
    float x = 0.0f;
    float y = 0.0f;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct EvtDispatchSide {
    std::bitset<kKeyCodeCount> keys;
    uint32_t modifiers = 0;
    float x = 0.0f;
    float y = 0.0f;
    uint32_t buttons = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t text1 = 0;
    uint32_t text2 = 0;
};

extern EvtOsSide g_evtOsSide;
extern EvtDispatchSide g_evtOsSeen;
