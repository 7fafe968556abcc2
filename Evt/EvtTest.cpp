// Evt, for tests only. Nothing in the client refers to these, so the client program does not
// link them.
#include "Evt/EvtTest.h"

#include "Evt/EvtLocal.h"

void EvtHostSetTestHooks(const EvtHostTestHooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call; null stores an
    // all-zero set.
    g_evtHostHooks = hooks ? *hooks : EvtHostTestHooks{};
}

uint32_t (*EvtHostRegisteredPollProc())(uint32_t, uint32_t) {
    std::lock_guard<std::mutex> g(g_evtHostPollLock);
    return g_evtHostPollProcs.empty() ? nullptr : g_evtHostPollProcs.front();
}

uint32_t EvtHostTakeWakeCount() {
    // One atomic exchange reads and clears the count, so a wake landing between the two is counted
    // in the next call rather than lost.
    return g_evtHostWakes.exchange(0);
}

uint32_t EvtQueueChunkCount(EvtQueue* q, uint32_t* lastCapacity) {
    EvtQueueLockGuard g(q->lock);
    uint32_t n = 0;
    for (EvtChunk* c = q->pending.head; c; c = c->next) ++n;
    // An empty pending list reports capacity 0 along with count 0.
    if (lastCapacity) *lastCapacity = q->pending.tail ? q->pending.tail->capacity : 0;
    return n;
}

uint32_t EvtQueueChunksHeld(EvtQueue* q, uint32_t* bytes) {
    EvtQueueLockGuard g(q->lock);
    uint32_t n = 0, total = 0;
    // Both lists are walked under one hold of the queue lock, so a chunk moving from pending to
    // spare is not missed or counted twice.
    for (const EvtChunkList* l : {&q->pending, &q->spare}) {
        for (EvtChunk* c = l->head; c; c = c->next) {
            ++n;
            total += c->capacity;
        }
    }
    if (bytes) *bytes = total;
    return n;
}

int32_t EvtQueueChunksLive() {
    return g_evtChunksLive.load();
}

uint32_t EvtSchedulerStateCount() {
    OsLockGuard g(EvtSchedulerGet().lock);
    return EvtSchedulerGet().states;
}

bool EvtSchedulerQuitSet() {
    return EvtSchedulerGet().quit.load() != 0;
}

// Leaves `states` as it is; just the quit flag, the frame settings and the end callback are
// cleared.
void EvtSchedulerResetForTest() {
    OsLockGuard g(EvtSchedulerGet().lock);
    EvtSchedulerGet().quit.store(0);
    EvtSchedulerGet().frameLimit.store(0);
    EvtSchedulerGet().frameInterval.store(0);
    EvtSchedulerGet().endCallback = nullptr;
}

void EvtOsResetForTest() {
    g_evtOsSide = EvtOsSide{};
    g_evtOsSeen = EvtDispatchSide{};
}
