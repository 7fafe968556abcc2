// One-shot event timers on the context's simulated clock, in the base priority queue by
// due time.
#include "Evt/EvtInternal.h"

namespace {

const char kSource[] = "EvtTimer";

EvtContext* CurrentOrAssert(int line) {
    EvtContext* c = EvtHostCurrentState();
    ED_ASSERT(c != nullptr, kSource, line);
    return c;
}

} // namespace

void EvtTimerAdd(EvtHandler callback, uint32_t arg, float delaySeconds) {
    EvtContext* c = CurrentOrAssert(__LINE__);
    ED_ASSERT(callback != nullptr, kSource, __LINE__);
    EvtTimer* t = new EvtTimer{};
    t->callback = callback;
    t->arg = arg;
    t->start = c->contextClock;
    // The delay is cut to whole milliseconds: 1.2345 s gives 1234. A negative delay passes through
    // the signed type, so -0.5 s puts `due` 500 ms before `start` and the timer fires on the next
    // run.
    t->due = t->start + static_cast<uint32_t>(static_cast<int32_t>(delaySeconds * 1000.0f));
    c->timers.heap.Add(t);
}

void EvtTimerRemove(EvtHandler callback, uint32_t arg) {
    EvtContext* c = CurrentOrAssert(__LINE__);
    EvtTimerQueue* q = &c->timers;
    // One match goes per call, the first by heap index; a duplicate with the same callback and
    // argument stays.
    for (uint32_t i = 0; i < q->heap.Count(); ++i) {
        EvtTimer* t = q->heap.At(i);
        if (t->callback == callback && t->arg == arg) {
            q->heap.Remove(t);
            delete t;
            return;
        }
    }
}

void EvtTimersRun(EvtTimerQueue* q, uint32_t now) {
    static const EvtMessage s_timerMsg{0, kEvtTimerMsg, 8, nullptr, nullptr};
    while (EvtTimer* t = q->heap.Top()) {
        // The signed difference survives clock wrap: due 5 at now 0xFFFFFFFB gives 10, so not yet.
        // It holds while the two lie less than 2^31 ms apart.
        if (static_cast<int32_t>(t->due - now) > 0) break;
        q->heap.Remove(t);
        // Counted from `start`, so lateness is included: started at 1000, due at 1500 and run at
        // 1516 reports 516.
        uint32_t elapsed = now - t->start;
        EvtTimerPayload payload{t->arg, static_cast<float>(elapsed) * 0.001f, elapsed, 0};
        EvtHandler cb = t->callback;
        // Freed before the callback runs, which may therefore add or remove timers; one it adds
        // that is already due runs in this same loop.
        delete t;
        ED_ASSERT(cb != nullptr, kSource, __LINE__);
        cb(&s_timerMsg, &payload);
    }
}

bool EvtTimerPeek(EvtTimerQueue* q, uint32_t* due) {
    EvtTimer* t = q->heap.Top();
    if (!t) return false;
    if (due) *due = t->due;
    return true;
}

void EvtTimersDestroy(EvtTimerQueue* q) {
    while (EvtTimer* t = q->heap.Pop()) delete t;
}
