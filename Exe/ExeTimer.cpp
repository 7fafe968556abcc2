// ExeTimer: the timer queue and the "ExeTimer" thread.
//
// Timers wait in the base priority queue ordered by due time (signed 32-bit differences, so
// the order survives the wrap of the millisecond clock). The thread sleeps on one auto-reset event
// until the earliest due time or until the head changes. Destroyed timers go to a deletion
// list that the thread empties before it fires anything, so a timer is never freed while
// its procedure runs.
#include "Exe/ExeTimer.h"

#include "Base/rtl/PriQ.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeLocal.h"
#include "Exe/ExeThread.h"
#include "Os/OsLock.h"
#include "Os/OsWin.h"
#include "Exe/ExeTest.h"

#include <cstddef>

struct ExeTimer {
    PriQLink link;           // place in the timer queue; the due time follows as its key
    uint32_t due;            // process milliseconds
    ExeTimerProc proc;
    uintptr_t arg;
    PropContext* context;
    ExeTimer* nextDeleted;   // deletion list
    bool onDeletionList;
    uint32_t warned;         // a negative delay was logged
};

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeTimer";
using TimerQueue = PriQ<ExeTimer, PriQOrderTime>;

struct TimerState {
    TimerQueue heap{static_cast<uint32_t>(offsetof(ExeTimer, link))};
    ExeTimer* deleted = nullptr; // first of the deletion list
    ExeTimer* deletedTail = nullptr;
    HANDLE event = nullptr;
    ExeThreadHandle thread = ExeThreadHandle::None;
    volatile LONG running = 0;
    volatile ExeTimerProc runningProc = nullptr;
};

TimerState& State() {
    static OsStatic<TimerState> state;
    return *state;
}

OsLock& Lock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

bool IsQueued(const ExeTimer* t) {
    return t->link.IsQueued();
}

void QueueInsert(ExeTimer* t) {
    State().heap.Add(t);
}

void QueueRemove(ExeTimer* t) {
    ED_ASSERT(t->link.Queue() == &State().heap, kSource, 110);
    State().heap.Remove(t);
}

bool IsHead(const ExeTimer* t) {
    return State().heap.Top() == t;
}

uint32_t ClampDelay(ExeTimer* t, uint32_t delay) {
    if (static_cast<int32_t>(delay) < 0) {
        if (!t->warned) {
            t->warned = 1;
            ExeIoLog(2, "ExeTimer: negative sleep from %p", reinterpret_cast<void*>(t->proc));
        }
        return 120000;
    }
    return delay;
}

void Schedule(ExeTimer* t, uint32_t due, uint32_t flags) {
    if (IsQueued(t)) {
        bool earlierKept = (flags & EXE_TIMER_ONLY_EARLIER) && static_cast<int32_t>(t->due - due) < 0;
        if (earlierKept || t->due == due) return;
        QueueRemove(t); // the key changes only while the timer is out of the queue
        t->due = due;
        QueueInsert(t);
    } else {
        t->due = due;
        QueueInsert(t);
    }
}

void FreeDeletedLocked() {
    TimerState& s = State();
    while (ExeTimer* t = s.deleted) {
        s.deleted = t->nextDeleted;
        if (!s.deleted) s.deletedTail = nullptr;
        if (IsQueued(t)) QueueRemove(t);
        delete t;
    }
}

uint32_t ExeTimerThreadProc(ExeThreadRecord*) {
    TimerState& s = State();
    OsLock& lock = Lock();
    while (s.running) {
        lock.Enter();
        uint32_t now = ExeIoNowMs();
        DWORD wait = INFINITE;
        for (;;) {
            FreeDeletedLocked();
            if (s.heap.Empty()) {
                wait = INFINITE;
                break;
            }
            ExeTimer* t = s.heap.Top();
            int32_t remaining = static_cast<int32_t>(t->due - now);
            if (remaining > 0) {
                wait = static_cast<DWORD>(remaining);
                break;
            }
            QueueRemove(t);
            s.runningProc = t->proc;
            lock.Leave();
            ExeIoSetContext(t->context);
            uint32_t result = t->proc(t->arg);
            ExeIoSetContext(nullptr);
            lock.Enter();
            s.runningProc = nullptr;
            now = ExeIoNowMs();
            if (result != EXE_TIMER_NEVER) Schedule(t, now + ClampDelay(t, result), EXE_TIMER_ONLY_EARLIER);
        }
        lock.Leave();
        WaitForSingleObject(s.event, wait);
    }
    return 0;
}

} // namespace

void ExeTimerCreate(ExeTimer** out, ExeTimerProc proc, uint32_t firstDelayMs, uintptr_t arg,
                    PropContext* context) {
    ED_ASSERT(out && proc, kSource, 200);
    TimerState& s = State();
    auto* t = new ExeTimer{};
    t->proc = proc;
    t->arg = arg;
    t->context = context;
    t->due = ExeIoNowMs() + firstDelayMs;
    *out = t;
    bool wake = false;
    {
        OsLockGuard guard(Lock());
        if (!s.running) {
            s.running = 1;
            if (!s.event) {
                s.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                if (!s.event) ExeFatalError("CreateEvent %u", static_cast<unsigned>(GetLastError()));
            }
            s.thread = ExeThreadCreate(&ExeTimerThreadProc, nullptr, L"ExeTimer");
        }
        if (firstDelayMs != EXE_TIMER_NEVER) {
            QueueInsert(t);
            wake = IsHead(t);
        }
    }
    if (wake) SetEvent(s.event);
}

void ExeTimerSet(ExeTimer* timer, uint32_t delayMs, uint32_t flags) {
    ED_ASSERT(timer, kSource, 230);
    TimerState& s = State();
    bool wake = false;
    {
        OsLockGuard guard(Lock());
        if (delayMs == EXE_TIMER_NEVER) {
            if (!(flags & EXE_TIMER_ONLY_EARLIER) && IsQueued(timer)) QueueRemove(timer);
        } else {
            uint32_t delay = ClampDelay(timer, delayMs);
            Schedule(timer, ExeIoNowMs() + delay, flags);
            wake = IsHead(timer);
        }
    }
    if (wake && s.event) SetEvent(s.event);
}

void ExeTimerDestroy(ExeTimer* timer, uint32_t flags) {
    ED_ASSERT(timer, kSource, 250);
    TimerState& s = State();
    ExeTimerProc proc = timer->proc;
    {
        OsLockGuard guard(Lock());
        ED_ASSERT(!timer->onDeletionList, kSource, 255);
        timer->onDeletionList = true;
        timer->nextDeleted = nullptr;
        if (s.deletedTail)
            s.deletedTail->nextDeleted = timer;
        else
            s.deleted = timer;
        s.deletedTail = timer;
    }
    if (flags & EXE_TIMER_WAIT) {
        ExeAssertCanWait();
        while (s.runningProc == proc) Sleep(1);
    }
}

void ExeTimerShutdown(uint32_t timeoutMs) {
    TimerState& s = State();
    s.running = 0;
    if (s.thread != ExeThreadHandle::None) {
        SetEvent(s.event);
        ExeThreadJoinTimeout(s.thread, timeoutMs);
        s.thread = ExeThreadHandle::None;
    }
    if (s.event) {
        CloseHandle(s.event);
        s.event = nullptr;
    }
    OsLockGuard guard(Lock());
    FreeDeletedLocked();
    ED_ASSERT(s.heap.Empty(), kSource, 290);
    ED_ASSERT(ExePollProcCount() == 0, kSource, 291);
}

uint32_t ExeTimerQueuedCount() {
    OsLockGuard guard(Lock());
    return State().heap.Count();
}

// Test and diagnostics: the due time of a queued timer, or false when it is idle.
bool ExeTimerGetDue(ExeTimer* timer, uint32_t* due) {
    OsLockGuard guard(Lock());
    if (!IsQueued(timer)) return false;
    *due = timer->due;
    return true;
}
