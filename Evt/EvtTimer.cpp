// One-shot event timers on the context's simulated clock, in a heap by due time.
#include "Evt/EvtInternal.h"

namespace {

constexpr const char* kSrc = "EvtTimer";

bool Before(const EvtTimer* a, const EvtTimer* b) {
    return static_cast<int32_t>(b->due - a->due) > 0;
}

void Place(EvtTimerQueue* q, uint32_t i, EvtTimer* t) {
    q->heap[i] = t;
    t->index = i;
}

void SiftUp(EvtTimerQueue* q, uint32_t i) {
    EvtTimer* t = q->heap[i];
    while (i > 0) {
        uint32_t parent = (i - 1) / 2;
        if (!Before(t, q->heap[parent])) break;
        Place(q, i, q->heap[parent]);
        i = parent;
    }
    Place(q, i, t);
}

void SiftDown(EvtTimerQueue* q, uint32_t i) {
    uint32_t n = static_cast<uint32_t>(q->heap.size());
    EvtTimer* t = q->heap[i];
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && Before(q->heap[child + 1], q->heap[child])) ++child;
        if (!Before(q->heap[child], t)) break;
        Place(q, i, q->heap[child]);
        i = child;
    }
    Place(q, i, t);
}

void RemoveAt(EvtTimerQueue* q, uint32_t i) {
    EvtTimer* last = q->heap.back();
    q->heap.pop_back();
    if (i < q->heap.size()) {
        Place(q, i, last);
        SiftDown(q, i);
        SiftUp(q, last->index);
    }
}

EvtContext* CurrentOrAssert(int line) {
    EvtContext* c = EvtHostCurrentState();
    ED_ASSERT(c != nullptr, kSrc, line);
    return c;
}

} // namespace

void EvtTimerAdd(EvtHandler callback, uint32_t arg, float delaySeconds) {
    EvtContext* c = CurrentOrAssert(__LINE__);
    ED_ASSERT(callback != nullptr, kSrc, __LINE__);
    EvtTimer* t = new EvtTimer;
    t->callback = callback;
    t->arg = arg;
    t->start = c->contextClock;
    t->due = t->start + static_cast<uint32_t>(static_cast<int32_t>(delaySeconds * 1000.0f));
    c->timers.heap.push_back(t);
    SiftUp(&c->timers, static_cast<uint32_t>(c->timers.heap.size() - 1));
}

void EvtTimerRemove(EvtHandler callback, uint32_t arg) {
    EvtContext* c = CurrentOrAssert(__LINE__);
    EvtTimerQueue* q = &c->timers;
    for (uint32_t i = 0; i < q->heap.size(); ++i) {
        EvtTimer* t = q->heap[i];
        if (t->callback == callback && t->arg == arg) {
            RemoveAt(q, i);
            delete t;
            return;
        }
    }
}

void EvtTimersRun(EvtTimerQueue* q, uint32_t now) {
    static const EvtMessage s_timerMsg{0, kEvtTimerMsg, 8, nullptr, nullptr};
    while (!q->heap.empty()) {
        EvtTimer* t = q->heap.front();
        if (static_cast<int32_t>(t->due - now) > 0) break;
        RemoveAt(q, 0);
        uint32_t elapsed = now - t->start;
        EvtTimerPayload payload{t->arg, static_cast<float>(elapsed) * 0.001f, elapsed, 0};
        EvtHandler cb = t->callback;
        delete t;
        ED_ASSERT(cb != nullptr, kSrc, __LINE__);
        cb(&s_timerMsg, &payload);
    }
}

bool EvtTimerPeek(EvtTimerQueue* q, uint32_t* due) {
    if (q->heap.empty()) return false;
    if (due) *due = q->heap.front()->due;
    return true;
}

void EvtTimersDestroy(EvtTimerQueue* q) {
    for (EvtTimer* t : q->heap) delete t;
    q->heap.clear();
}
