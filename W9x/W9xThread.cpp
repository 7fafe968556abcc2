// W9xThread: the worker pool of the Windows back end and the poll procedures.
//
// Two "W9xWorker" threads. Whichever holds the runner role (a token word: increment to 0
// wins) calls the poll procedures and sleeps for the smallest delay they ask for; a worker
// without the role carries out the next queued file task. Tasks of one file run in queue
// order because the task lock is held until the file's own lock is taken.
//
// Every turn of a worker asks for a run of the poll procedures (the run-wanted word). A worker
// that finds the role taken cannot run them itself, and the holder's run may have copied the
// list before the wake that started that turn (a procedure added just before the wake, as the
// entry routine does at start-up): the holder, once it has given the role up, looks at the word
// and runs the procedures again before it sleeps. Without that the wake was lost and both
// workers could sleep without limit while a procedure waited for its first run.
//
// States: no workers -> started (W9xStart) -> stopping (no new tasks) -> stopped.
#include "W9x/W9x.h"
#include "W9x/W9xLocal.h"

#include "Ed/EdError.h"
#include "Exe/ExeThread.h"
#include "Exe/ExeTime.h"
#include "Os/OsWin.h"
#include "W9x/W9xTest.h"

#include <atomic>
#include <vector>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "W9xThread";

struct Waiter {
    HANDLE event;
    Waiter* next;
    Waiter* prev;
};

struct W9xTask {
    W9xTask* next = nullptr;
    W9xTask* prev = nullptr;
    W9xTaskTarget* target = nullptr;
    void* request = nullptr;
    uint32_t key = 0;
    Waiter waiters{nullptr, nullptr, nullptr}; // sentinel of the waiter list
};

struct TaskList {
    W9xTask head;
    TaskList() { head.next = head.prev = &head; }
    bool Empty() const { return head.next == &head; }
    void PushBack(W9xTask* t) {
        t->prev = head.prev;
        t->next = &head;
        head.prev->next = t;
        head.prev = t;
    }
    static void Unlink(W9xTask* t) {
        t->prev->next = t->next;
        t->next->prev = t->prev;
        t->next = t->prev = nullptr;
    }
    W9xTask* Find(uint32_t key) {
        for (W9xTask* t = head.next; t != &head; t = t->next)
            if (t->key == key) return t;
        return nullptr;
    }
};

struct PoolState {
    HANDLE workers[2] = {nullptr, nullptr};
    HANDLE stopEvent = nullptr;
    HANDLE workEvent = nullptr;
    HANDLE wakeEvent = nullptr;
    volatile LONG runnerToken = -1;
    volatile LONG runWanted = 0; // 1: a worker's turn asked for a run the holder has not begun
    bool stopping = false;
    uint32_t keyCounter = 0;
    TaskList pending;
    TaskList running;
    std::vector<ExePollProc> pollProcs;
};

PoolState& Pool() {
    static OsStatic<PoolState> state;
    return *state;
}

// W9xSetWorkerDelay: milliseconds each worker waits before a file task and before a run of
// the poll procedures (0: none).
std::atomic<uint32_t> s_workerDelay{0};

void WorkerDelay() {
    if (const uint32_t ms = s_workerDelay.load(std::memory_order_relaxed)) Sleep(ms);
}

OsLock& TaskLock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

OsLock& PollLock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

void TaskComplete(W9xTask* task) {
    PoolState& p = Pool();
    task->target->FreeRequest(task->request);
    OsLockGuard guard(TaskLock());
    TaskList::Unlink(task);
    for (Waiter* w = task->waiters.next; w && w != &task->waiters;) {
        Waiter* next = w->next;
        w->next = w->prev = nullptr;
        SetEvent(w->event);
        w = next;
    }
    task->waiters.next = task->waiters.prev = &task->waiters;
    (void)p;
    W9xTaskRelease(task->target);
}

// Runs the head task, if any. True when a task ran.
bool TaskStep() {
    PoolState& p = Pool();
    OsLock& lock = TaskLock();
    lock.Enter();
    if (p.pending.Empty()) {
        lock.Leave();
        return false;
    }
    lock.Leave();
    WorkerDelay();
    lock.Enter();
    if (p.pending.Empty()) {
        lock.Leave();
        return false;
    }
    W9xTask* task = p.pending.head.next;
    TaskList::Unlink(task);
    p.running.PushBack(task);
    // Execute leaves the task lock once it holds the file's own lock.
    task->target->Execute(task->request, lock, task->key);
    ED_ASSERT(!lock.HeldByCaller(), kSource, 120);
    TaskComplete(task);
    delete task;
    return true;
}

uint32_t W9xWorkerProc(ExeThreadRecord* record) {
    PoolState& p = Pool();
    const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->user)) + 1;
    HANDLE stopEvent = p.stopEvent;
    HANDLE workEvent = p.workEvent;
    bool runner = false;
    ExeSmoothClock clock;
    ExeSmoothClockInit(&clock);
    for (;;) {
        uint32_t delay = 0xFFFFFFFFu;
        // Set before the token is tried: a holder that gives the role up after this point sees it.
        InterlockedExchange(&p.runWanted, 1);
        if (!runner) {
            if (InterlockedIncrement(&p.runnerToken) == 0)
                runner = true;
            else
                InterlockedDecrement(&p.runnerToken);
        }
        bool keepRole = false;
        if (runner) {
            // This run answers every request made so far: its copy of the list is taken after this.
            InterlockedExchange(&p.runWanted, 0);
            WorkerDelay();
            delay = ExeRunPollProcs(ExeSmoothClockRead(&clock), id);
            if (delay != 0) {
                InterlockedDecrement(&p.runnerToken);
                runner = false;
                // Asked for while this run held the role (read after giving it up, so a request
                // made later finds the role free): run again before sleeping.
                if (InterlockedCompareExchange(&p.runWanted, 0, 0) != 0) delay = 0;
            } else {
                keepRole = true;
            }
        }
        if (!keepRole && TaskStep()) delay = 0;
        HANDLE handles[2] = {stopEvent, workEvent};
        DWORD r = WaitForMultipleObjects(delay != 0 ? 2 : 1, handles, FALSE, delay);
        if (r == WAIT_OBJECT_0) break;
    }
    if (runner) InterlockedDecrement(&p.runnerToken);
    return 0;
}

HANDLE MakeEvent(bool manualReset) {
    HANDLE e = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    ED_ASSERT(e != nullptr, kSource, 160);
    return e;
}

void CloseEvent(HANDLE& e) {
    if (e) CloseHandle(e);
    e = nullptr;
}

// ---- Slots without a use in this system -----------------------------------------------

void W9xNotImplemented() {
    EdErrorAssertFailed("Not implemented", kSource, 170);
}
uint32_t W9xQuery14() {
    return 1;
}
void W9xSocketSetNotifyProc() {
    EdErrorAssertFailed("SocketSetNotifyProc", kSource, 176);
}
void W9xReserved() {}
uint32_t W9xQuery27(uint32_t*, uint32_t*, uint32_t*) {
    return 0;
}
void W9xReservedWord(uint32_t) {}

const ExeBackEnd kBackEnd = {
    &W9xWake,             // 0
    &W9xWaitForWake,      // 1
    &W9xStart,            // 2
    &W9xStop,             // 3
    &W9xSleep,            // 4
    &W9xNotImplemented,   // 5
    &W9xFileAlloc,        // 6
    &W9xFileFree,         // 7
    &W9xFileOpen,         // 8
    &W9xFileOpenEx,       // 9
    &W9xFileClose,        // 10
    &W9xFileRead,         // 11
    &W9xFileWrite,        // 12
    &W9xFileFlush,        // 13
    &W9xQuery14,          // 14
    &W9xTaskWait,         // 15
    &W9xFileQueueMark,    // 16
    &W9xFileSetTime,      // 17
    &W9xSocketConnect,    // 18
    &W9xSocketPostCheck,  // 19
    &W9xSocketSend,       // 20
    &W9xSocketSendNotify, // 21
    &W9xSocketShutdown,   // 22
    &W9xSocketClose,      // 23
    &W9xSocketSetNotifyProc, // 24
    &W9xReserved,         // 25
    &W9xSocketSetNagle,   // 26
    &W9xQuery27,          // 27
    &W9xReserved,         // 28
    &W9xReservedWord,     // 29
};

} // namespace

void W9xSetWorkerDelay(uint32_t ms) {
    s_workerDelay.store(ms, std::memory_order_relaxed);
}

const ExeBackEnd& W9xBackEnd() {
    return kBackEnd;
}

void W9xInstall() {
    ExeIoInstallBackEnd(EXE_BACKEND_VERSION, kBackEnd);
}

W9xTaskTarget::~W9xTaskTarget() {
    ED_ASSERT(m_refs == 0, kSource, 230);
}

// ---- Pool slots ----------------------------------------------------------------------------

void W9xStart() {
    PoolState& p = Pool();
    // The workers' locks are built here, not by a worker (they are never destroyed, so that
    // the workers and the at-exit shutdown can take them while the process exits).
    (void)PollLock();
    {
        OsLockGuard guard(TaskLock());
        p.stopping = false;
    }
    // Every file open, poll procedure and lookup makes sure the pool runs, so a start usually
    // finds it running: the events are made only when a stop closed them (or on the first
    // start). Resetting them here lost a wake the entry thread had not yet waited for.
    if (!p.stopEvent) p.stopEvent = MakeEvent(true);
    if (!p.workEvent) p.workEvent = MakeEvent(false);
    if (!p.wakeEvent) p.wakeEvent = MakeEvent(true);
    for (uintptr_t i = 0; i < 2; ++i) {
        if (p.workers[i]) continue;
        ExeThreadHandle h = ExeThreadCreate(&W9xWorkerProc, reinterpret_cast<void*>(i), L"W9xWorker");
        p.workers[i] = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h));
    }
}

void W9xStop(uint32_t timeoutMs) {
    PoolState& p = Pool();
    OsLock& lock = TaskLock();
    // Every queued and running task completes first (bounded by the time-out).
    for (uint32_t waited = 0;; waited += 10) {
        lock.Enter();
        if ((p.pending.Empty() && p.running.Empty()) || waited >= timeoutMs) break;
        lock.Leave();
        Sleep(10);
    }
    p.stopping = true;
    lock.Leave();
    if (p.stopEvent) SetEvent(p.stopEvent);
    for (int i = 1; i >= 0; --i) {
        if (!p.workers[i]) continue;
        ExeThreadJoinTimeout(static_cast<ExeThreadHandle>(reinterpret_cast<uintptr_t>(p.workers[i])),
                             timeoutMs);
        p.workers[i] = nullptr;
    }
    W9xSocketStopThread(timeoutMs);
    CloseEvent(p.stopEvent);
    CloseEvent(p.wakeEvent);
    CloseEvent(p.workEvent);
}

void W9xWake() {
    PoolState& p = Pool();
    if (p.wakeEvent) SetEvent(p.wakeEvent);
}

void W9xWaitForWake() {
    PoolState& p = Pool();
    // Never started: nothing can wake the entry thread, so the wait ends at once.
    if (!p.wakeEvent) return;
    if (p.workEvent) SetEvent(p.workEvent);
    WaitForSingleObject(p.wakeEvent, INFINITE);
}

void W9xSleep(uint32_t ms) {
    Sleep(ms);
}

// ---- Tasks ---------------------------------------------------------------------------------

uint32_t W9xTaskSubmit(W9xTaskTarget* target, void* request) {
    PoolState& p = Pool();
    auto* task = new W9xTask;
    task->target = target;
    task->request = request;
    task->waiters.next = task->waiters.prev = &task->waiters;
    uint32_t key;
    {
        OsLockGuard guard(TaskLock());
        ED_ASSERT(!p.stopping, kSource, 300);
        ++target->m_refs;
        if (++p.keyCounter == 0) p.keyCounter = 1;
        key = p.keyCounter;
        task->key = key;
        p.pending.PushBack(task);
    }
    if (p.workEvent) SetEvent(p.workEvent);
    return key;
}

void W9xTaskRelease(W9xTaskTarget* target) {
    OsLockGuard guard(TaskLock());
    ED_ASSERT(target->m_refs != 0, kSource, 315);
    if (--target->m_refs == 0) delete target;
}

uint32_t W9xTaskWait(ExeFile*, uint32_t key, uint32_t timeoutMs) {
    PoolState& p = Pool();
    OsLock& lock = TaskLock();
    lock.Enter();
    W9xTask* task = p.pending.Find(key);
    if (!task) task = p.running.Find(key);
    if (!task) {
        lock.Leave();
        return 1;
    }
    if (timeoutMs == 0) {
        lock.Leave();
        return 0;
    }
    Waiter waiter;
    waiter.event = MakeEvent(false);
    waiter.prev = task->waiters.prev;
    waiter.next = &task->waiters;
    task->waiters.prev->next = &waiter;
    task->waiters.prev = &waiter;
    lock.Leave();
    DWORD r = WaitForSingleObject(waiter.event, timeoutMs);
    if (r == WAIT_OBJECT_0) {
        CloseHandle(waiter.event);
        return 1;
    }
    lock.Enter();
    if (waiter.next) {
        waiter.prev->next = waiter.next;
        waiter.next->prev = waiter.prev;
    }
    lock.Leave();
    CloseHandle(waiter.event);
    return 0;
}

// Test and diagnostics: sets the key counter (the next key is value + 1, skipping 0).
void W9xTaskSetKeyCounter(uint32_t value) {
    OsLockGuard guard(TaskLock());
    Pool().keyCounter = value;
}

// ---- Poll procedures -------------------------------------------------------------------------

void ExeAddPollProc(ExePollProc proc) {
    ED_ASSERT(proc, kSource, 400);
    ExeIoEnsureStarted();
    OsLockGuard guard(PollLock());
    Pool().pollProcs.push_back(proc);
}

void ExeRemovePollProc(ExePollProc proc) {
    OsLockGuard guard(PollLock());
    auto& list = Pool().pollProcs;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == proc) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
    }
}

uint32_t ExePollProcCount() {
    OsLockGuard guard(PollLock());
    return static_cast<uint32_t>(Pool().pollProcs.size());
}

uint32_t ExeRunPollProcs(uint32_t timeMs, uint32_t workerId) {
    ExeIoSetContext(nullptr);
    ExePollProc local[32];
    std::vector<ExePollProc> more;
    ExePollProc* procs = local;
    size_t count;
    {
        OsLockGuard guard(PollLock());
        auto& list = Pool().pollProcs;
        count = list.size();
        if (count > 32) {
            more = list;
            procs = more.data();
        } else {
            for (size_t i = 0; i < count; ++i) local[i] = list[i];
        }
    }
    ExeIoSetNoWait(0);
    uint32_t result = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        uint32_t d = procs[i](timeMs, workerId);
        if (d < result) result = d;
    }
    ExeIoSetNoWait(1);
    ExeIoSetContext(nullptr);
    return result;
}
