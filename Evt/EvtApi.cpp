// Event contexts and the scheduler: the client's main loop as a poll procedure of the
// worker pool. Contexts wait in a priority queue by wake time, then by sequence number;
// each due context runs once per poll.
#include "Evt/EvtInternal.h"
#include "Evt/EvtLocal.h"

#include "Base/rtl/Mem.h"
#include "Evt/EvtTest.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

// Creates event contexts, files them in one shared scheduler and drives their frames. A start call
// builds a context inside its own property set and adds it to the heap; a poll then claims it for
// one worker, takes it out, runs a frame with the lock released and files it again. Once a run has
// seen the shutdown event, the context is destroyed instead. The quit flag, the heap and the count
// of live states are shared, so they change under the scheduler lock, and quitting makes the
// waiting contexts due so that they notice it.
const char kSource[] = "EvtApi";
// The result of a poll that found the heap empty and so has no wait to ask for.
constexpr uint32_t kNoWish = 0xFFFFFFFFu;
// A frame remainder up to this long is spun away inside the poll; a longer one ends the pass.
constexpr int64_t kBusyWaitUs = 250;

// The counter is atomic, so numbers can be drawn without the scheduler lock. It may wrap, which is
// why the poll compares numbers by signed difference.
uint32_t NextSequence() {
    return EvtSchedulerGet().sequence.fetch_add(1) + 1;
}

bool IsQueued(const EvtContext* c) {
    return c->link.IsQueued();
}

void HeapInsert(EvtContext* c) {
    ED_ASSERT(!IsQueued(c), kSource, __LINE__);
    EvtSchedulerGet().heap.Add(c);
}

void HeapRemove(EvtContext* c) {
    ED_ASSERT(c->link.Queue() == &EvtSchedulerGet().heap, kSource, __LINE__);
    EvtSchedulerGet().heap.Remove(c);
}

// Under the scheduler lock.
void WakeAllLocked() {
    uint32_t now = EvtHostNowMs();
    auto& h = EvtSchedulerGet().heap;
    // Keys change only outside the queue: take every context out, in order, and put it
    // back due now, keeping that order through the new sequence numbers.
    std::vector<EvtContext*> all;
    all.reserve(h.Count());
    while (EvtContext* c = h.Pop()) all.push_back(c);
    for (EvtContext* c : all) {
        c->wake = now;
        c->seq = NextSequence();
        h.Add(c);
    }
}

// Microseconds of the frame interval still to go for c (may be negative).
int64_t FrameRemaining(const EvtContext* c) {
    // With an interval of 16666, 4000 microseconds since the last frame leave 12666, and 20000
    // leave -3334, meaning the frame is overdue.
    uint64_t elapsed = EvtHostPerfToMicroseconds(EvtHostPerfCounter() - c->lastFrameStamp);
    return static_cast<int64_t>(EvtSchedulerGet().frameInterval.load()) - static_cast<int64_t>(elapsed);
}

// Takes the caller's line so that a failed assertion points at the public function that was called
// without a context.
EvtContext* CurrentOrAssert(int line) {
    ED_ASSERT(EvtHostPropGetCurrent() != nullptr, kSource, line);
    EvtContext* c = EvtHostCurrentState();
    ED_ASSERT(c != nullptr, kSource, line);
    return c;
}

} // namespace

EvtScheduler& EvtSchedulerGet() {
    static EvtScheduler s_scheduler;
    return s_scheduler;
}

EvtContext* EvtContextCurrent() {
    return CurrentOrAssert(__LINE__);
}

uint32_t EvtContextFlags(EvtContext* c) {
    return c->flags;
}

EvtContext* EvtStateCreate() {
    {
        OsLockGuard g(EvtSchedulerGet().lock);
        // The first state starts the polling and the last one to go stops it in EvtStateDestroy;
        // the count must stay balanced for that.
        if (EvtSchedulerGet().states++ == 0) {
            EvtHostTimeSetMode(1);
            EvtHostAddPollProc(&EvtSchedulerTick);
        }
    }
    EvtContext* c = new EvtContext;
    // Zero means unclaimed: the first worker that finds the context on top of the heap puts its
    // own number here.
    c->worker = 0;
    return c;
}

void EvtStateDestroy(EvtContext* c) {
    if (c->flags & kEvtFlagInteractive) {
        void (*cb)() = nullptr;
        {
            OsLockGuard g(EvtSchedulerGet().lock);
            cb = EvtSchedulerGet().endCallback;
            // Taken out under the lock, so it runs at most once per setting, and called after the
            // lock is released, so it may itself use functions here that take the lock.
            EvtSchedulerGet().endCallback = nullptr;
        }
        if (cb) cb();
        OsLockGuard g(EvtSchedulerGet().lock);
        // The end of an interactive context ends the whole loop: the others are made due, and
        // their next run dispatches the shutdown event. If quit is already set, they have been
        // woken before.
        if (!EvtSchedulerGet().quit.load()) {
            EvtSchedulerGet().quit.store(1);
            WakeAllLocked();
        }
    }
    delete c->reader;
    c->reader = nullptr;
    EvtGameRecordClear(&c->record);
    {
        OsLockGuard g(EvtSchedulerGet().lock);
        // Has to come before the delete, or the heap would keep a pointer to freed memory.
        if (IsQueued(c)) HeapRemove(c);
    }
    EvtTimersDestroy(&c->timers);
    EvtHandlersFree(c);
    delete c; // the queues free their chunks

    OsLockGuard g(EvtSchedulerGet().lock);
    ED_ASSERT(EvtSchedulerGet().states != 0, kSource, __LINE__);
    if (--EvtSchedulerGet().states == 0) {
        EvtHostRemovePollProc(&EvtSchedulerTick);
        EvtHostTimeSetMode(2);
        EvtHostWake();
    }
}

EvtContext* EvtContextCreate(uint32_t flags, const EvtContextParams& p) {
    EvtHostProp* prop = EvtHostPropCreate((flags & kEvtFlagInteractive) != 0);
    ED_ASSERT(prop != nullptr, kSource, __LINE__);
    EvtHostProp* saved = EvtHostPropGetCurrent();
    // EvtHandlerRegister works on the current context, so the new property set must be current
    // during the setup; the caller's set is put back at the end.
    EvtHostPropSetCurrent(prop);
    EvtContext* c = EvtHostCurrentState();
    ED_ASSERT(c != nullptr, kSource, __LINE__);

    c->frame.longestWait = kEvtLongestWait;
    c->flags = flags;
    c->isPlayback = (flags & kEvtFlagPlayback) != 0;
    c->prop = prop;
    c->frame.now = c->startTime = EvtHostNowMs();
    c->mapId = p.mapId;
    if (!(flags & kEvtFlagPlayback)) EvtQueueSetLive(&c->input, true);
    c->seq = NextSequence();
    c->wake = c->frame.now;
    if (p.gameRecordFile && p.gameRecordFile[0]) {
        uint32_t n = 0;
        while (n < kEvtPathMax && p.gameRecordFile[n]) {
            c->recordFile[n] = p.gameRecordFile[n];
            ++n;
        }
        c->recordFile[n] = 0;
        c->record.limit = kEvtGameRecordLimit;
        // An empty path is what turns recording off: dispatch and EvtContextDestroy both test its
        // first character.
        if (!EvtRunIdentityBegin(c)) c->recordFile[0] = 0;
    }
    if (p.reader) {
        // The context owns the reader from here on. It is deleted when its Pump returns 0, or else
        // in EvtStateDestroy.
        c->reader = p.reader;
        p.reader->Attach(c);
    }
    if (p.startHandler) EvtHandlerRegister(kEvtTimeBase, p.startHandler, 0);
    if (flags & kEvtFlagPlayback) EvtHandlerRegister(kEvtFrameCheck, &EvtReplayCheckHandler, 0);
    // A live context gets its clock base and start record from this first queued event, and runs
    // no frames until it has been dispatched. A playback context takes the event from its
    // recording instead.
    if (!(flags & kEvtFlagPlayback)) {
        uint64_t ft = EvtHostFileTime();
        EvtTimeBasePayload head{static_cast<uint32_t>(ft), static_cast<uint32_t>(ft >> 32), c->frame.now,
                                p.startSize};
        int ok = EvtQueueAppend(&c->input, kEvtTimeBase, sizeof head, &head, p.startSize, p.startRecord);
        ED_ASSERT(ok != 0, kSource, __LINE__);
    }
    EvtHostPropSetCurrent(saved);
    return c;
}

void EvtContextDestroy(EvtContext* c) {
    c->hasRunSecret = false;
    MemWipe(c->runSecret, kEvtRunSecretSize);
    CptKeyedGenWipe(&c->runDraws);
    if (c->droppedInput) EvtHostLog(1, "Replay: %u live input events were dropped", c->droppedInput);
    // The recording must be written before the property set is destroyed, while the context still
    // holds the record and its path.
    if ((c->flags & kEvtFlagInteractive) && c->recordFile[0] != 0) {
        EvtGameRecordWrite(&c->record, c->recordFile);
    }
    EvtHostPropDestroy(c->prop);
}

int EvtSchedulerAdd(EvtContext* c) {
    OsLockGuard g(EvtSchedulerGet().lock);
    // Testing quit under the same lock that EvtQuit holds means a context is either refused here
    // or already in the heap when the waiting ones are woken.
    if (EvtSchedulerGet().quit.load()) return 0;
    HeapInsert(c);
    return 1;
}

void EvtStart(EvtHandler startHandler, uint32_t startSize, const void* startRecord,
              const wchar_t* gameRecordFile) {
    ED_ASSERT(EvtHostPropGetCurrent() == nullptr, kSource, __LINE__);
    ED_ASSERT(startHandler != nullptr, kSource, __LINE__);
    EvtInstallExceptionGuard();
    EvtContextParams p{0, startHandler, startSize, startRecord, nullptr, gameRecordFile};
    EvtContext* c = EvtContextCreate(kEvtFlagInteractive, p);
    ED_ASSERT(c != nullptr, kSource, __LINE__);
    if (!EvtSchedulerAdd(c)) {
        // Quit came first: the context never runs, and ending it releases the main thread.
        c->recordFile[0] = 0;
        EvtContextDestroy(c);
    }
}

int EvtPlaybackStart(EvtHandler startHandler, const wchar_t* file) {
    ED_ASSERT(EvtHostPropGetCurrent() == nullptr, kSource, __LINE__);
    ED_ASSERT(startHandler != nullptr && file != nullptr, kSource, __LINE__);
    EvtInstallExceptionGuard();
    EvtPlaybackFile* reader = EvtPlaybackFileOpen(file);
    if (!reader) return 0;
    EvtContextParams p{0, startHandler, 0, nullptr, reader, nullptr};
    EvtReplaySummaryReset();
    EvtContext* c = EvtContextCreate(kEvtFlagInteractive | kEvtFlagPlayback | kEvtFlagEndAtEof, p);
    ED_ASSERT(c != nullptr, kSource, __LINE__);
    if (!EvtSchedulerAdd(c)) {
        EvtContextDestroy(c);
        return 0;
    }
    return 1;
}

int EvtPlaybackCheck(const wchar_t* file, std::string* options) {
    ED_ASSERT(file != nullptr, kSource, __LINE__);
    EvtPlaybackFile* reader = EvtPlaybackFileOpen(file, options);
    if (!reader) return 0;
    delete reader;
    return 1;
}

int EvtIsLockStep() {
    const EvtContext* c = EvtHostCurrentState();
    // Reads the current state without asserting, so a thread that has no context gets 0.
    return c && (c->isPlayback || c->recordFile[0] != 0) ? 1 : 0;
}

int EvtIsPlayback() {
    return (CurrentOrAssert(__LINE__)->flags & kEvtFlagPlayback) ? 1 : 0;
}

void EvtSetUnpacedPlayback() {
    CurrentOrAssert(__LINE__)->flags |= kEvtFlagUnpaced;
}

void EvtQuit() {
    EvtContext* c = EvtHostCurrentState();
    // A replay ends where its recording does, so a quit request made from its own context is
    // ignored.
    if (c && (c->flags & kEvtFlagPlayback)) return;
    OsLockGuard g(EvtSchedulerGet().lock);
    EvtSchedulerGet().quit.store(1);
    if (EvtSchedulerGet().states != 0) WakeAllLocked();
    else EvtHostWake();
}

void EvtShutdown() {
    EvtContext* c = CurrentOrAssert(__LINE__);
    // The event goes through the queue, so input queued earlier is still ahead of it; its dispatch
    // sets the flag that makes EvtContextRun destroy the context.
    EvtQueueAppend(&c->input, kEvtShutdown, 0, nullptr, 0, nullptr);
    OsLockGuard g(EvtSchedulerGet().lock);
    c->wake = c->frame.now;
    c->seq = NextSequence();
    if (IsQueued(c)) {
        HeapRemove(c);
        HeapInsert(c);
    }
}

void EvtSetFrameLimit(uint32_t fps) {
    EvtSchedulerGet().frameLimit.store(fps);
    // Microseconds per frame: 60 gives 16666. A limit of 0 means unlimited and must not reach the
    // division.
    EvtSchedulerGet().frameInterval.store(fps ? 1000000u / fps : 0);
}

uint32_t EvtGetFrameLimit() {
    return EvtSchedulerGet().frameLimit.load();
}

void EvtSetMapId(uint32_t mapId) {
    CurrentOrAssert(__LINE__)->mapId = mapId;
}

void EvtSetEndCallback(void (*callback)()) {
    OsLockGuard g(EvtSchedulerGet().lock);
    EvtSchedulerGet().endCallback = callback;
}

namespace {

// Under the scheduler lock.
void WakeLocked(EvtContext* c, uint32_t time) {
    // The signed difference survives the wrap of the millisecond clock: with wake at 0xFFFFFFF0, a
    // time of 5 counts as 21 ms later and is ignored.
    if (static_cast<int32_t>(time - c->wake) > 0) return; // never postpones
    c->seq = NextSequence();
    c->wake = time;
    if (IsQueued(c)) {
        HeapRemove(c);
        HeapInsert(c);
    }
}

} // namespace

void EvtContextWakeAt(EvtContext* c, uint32_t time) {
    OsLockGuard g(EvtSchedulerGet().lock);
    WakeLocked(c, time);
}

void EvtContextWake(EvtContext* c) {
    EvtContextWakeAt(c, EvtHostNowMs());
}

void EvtContextWakeForPost(EvtContext* c) {
    // Posts come in bursts. Once one has woken the context, it is due and filed, and the
    // later ones until the scheduler takes it would only read the clock again and file it
    // anew among contexts due in the same millisecond: they skip the clock and the lock.
    if (c->postWoken.load(std::memory_order_acquire)) return;
    uint32_t now = EvtHostNowMs();
    OsLockGuard g(EvtSchedulerGet().lock);
    WakeLocked(c, now);
    // Set after the wake is filed and still under the lock, so a poster that reads 1 can rely on
    // the context being due already.
    c->postWoken.store(1, std::memory_order_release);
}

uint32_t EvtContextNextWake(EvtContext* c) {
    if (EvtSchedulerGet().frameLimit.load() != 0) {
        int64_t remaining = FrameRemaining(c);
        // Whole milliseconds, rounded down: a frame at 1000 with 12666 microseconds left wakes at
        // 1012, and the poll waits out the fraction.
        if (remaining > 0) return c->frame.now + static_cast<uint32_t>(remaining / 1000);
    }
    return c->frame.now;
}

int EvtContextRun(EvtContext* c, uint32_t now) {
    // A clock that stepped back gives 0 elapsed, and a long stall is cut to kEvtLongestWait: from
    // 1000 to 1016 is 16, from 1000 to 990 is 0.
    int32_t diff = static_cast<int32_t>(now - c->frame.now);
    uint32_t elapsed = diff <= 0 ? 0 : (static_cast<uint32_t>(diff) > kEvtLongestWait ? kEvtLongestWait
                                                                                     : static_cast<uint32_t>(diff));
    c->frame.now = now;
    EvtHostPropSetCurrent(c->prop);
    if (c->flags & kEvtFlagInteractive) EvtOsPump(&c->input);
    const uint32_t live = (c->flags & kEvtFlagPlayback) ? 0 : 1;

    // Quit outranks everything, including a replay with records left.
    if (EvtSchedulerGet().quit.load()) {
        EvtDispatch(c, kEvtShutdown, 0, nullptr, 0, live);
    } else if (!c->reader && EvtQueueIsEmpty(&c->playback)) {
        // No reader and no queued records means the recording is used up, which ends the replay.
        if (c->flags & kEvtFlagPlayback) {
            EvtDispatch(c, kEvtShutdown, 0, nullptr, 0, 0);
        } else if (c->flags & kEvtFlagTimeBase) {
            // The order matters: time first, so that queued events see the new clock, then the
            // queue, then the frame. A shutdown met in the queue suppresses the frame.
            EvtDispatch(c, kEvtTime, 4, &elapsed, 0, live);
            EvtDrainQueue(c, 0);
            if (!(c->flags & kEvtFlagShutdownSeen)) {
                EvtDispatch(c, kEvtFrame, 4, &elapsed, 0, live);
                // Dispatching the frame event zeroes both words before its handlers run, so they
                // are read afterwards. In a live run they match by construction; they are
                // dispatched so that a recording holds them for its replay to compare.
                uint32_t words[2] = {c->frame.check1, c->frame.check2};
                EvtDispatch(c, kEvtFrameCheckWords, 8, words, 0, live);
            }
        } else {
            EvtDrainQueue(c, 0);
        }
    } else {
        EvtPlaybackReplay(c);
        if (c->reader) {
            uint32_t consumed = 0;
            // After the reader is gone, records still in the playback queue keep leading to this
            // branch until the queue is empty.
            if (!c->reader->Pump(&consumed)) {
                delete c->reader;
                c->reader = nullptr;
            }
        }
    }

    if (c->flags & kEvtFlagShutdownSeen) {
        EvtContextDestroy(c);
        // The context has been given up, so the caller must not touch it after a 0.
        return 0;
    }
    return 1;
}

uint32_t EvtSchedulerTick(uint32_t now, uint32_t worker) {
    ED_ASSERT(worker != 0, kSource, __LINE__);
    EvtScheduler& s = EvtSchedulerGet();
    // Drawn before the loop to mark the pass: a context filed again during it gets a higher
    // number, say 11 against 10, and is not due until the next poll.
    const uint32_t pass = NextSequence();
    uint32_t result = kNoWish;
    bool interactive = false;
    s.lock.Enter();
    for (;;) {
        if (s.heap.Empty()) break;
        EvtContext* c = s.heap.Top();
        // A context stays with the worker that first claimed it; any other worker stops here and
        // leaves it alone.
        if (c->worker != 0 && c->worker != worker) {
            result = 1;
            break;
        }
        c->worker = worker;
        interactive = true;
        result = 0;
        bool due = static_cast<int32_t>(pass - c->seq) > 0 && static_cast<int32_t>(now - c->wake) >= 0;
        if (!due) {
            int32_t ahead = static_cast<int32_t>(c->wake - now);
            result = (ahead > 0 && s.frameLimit.load() != 0) ? static_cast<uint32_t>(ahead) : 0;
            break;
        }
        if (s.frameLimit.load() != 0) {
            int64_t remaining = FrameRemaining(c);
            if (remaining > kBusyWaitUs) {
                result = 1;
                break;
            }
            while (remaining > 0) remaining = FrameRemaining(c);
            // Stamped after the wait, so the next interval is measured from the real start of this
            // frame.
            c->lastFrameStamp = EvtHostPerfCounter();
        }
        HeapRemove(c);
        // Taken: posts from here on (the run may not see them) wake it afresh.
        c->postWoken.store(0, std::memory_order_release);
        // The run needs the lock free, because handlers may quit, wake or shut down contexts, and
        // those calls take it.
        s.lock.Leave();
        int goesOn = EvtContextRun(c, now);
        s.lock.Enter();
        if (goesOn) {
            c->seq = NextSequence();
            c->wake = EvtContextNextWake(c);
            c->postWoken.store(0, std::memory_order_release); // a post's wake was just replaced
            HeapInsert(c);
            if (s.frameLimit.load() != 0) {
                int64_t remaining = FrameRemaining(c);
                if (remaining > 0) result = static_cast<uint32_t>(remaining / 1000);
            }
        }
    }
    s.lock.Leave();
    // The run left its context's property set current on this worker thread.
    EvtHostPropSetCurrent(nullptr);
    // A worker that has claimed a context does its waiting here and returns 0, so it is polled
    // again at once. A result of 1 sleeps for 0, anything longer for 1, and the next pass measures
    // the remainder anew.
    if (interactive && result != 0) {
        EvtHostSleep(result == 1 ? 0 : 1);
        result = 0;
    }
    ED_ASSERT(!interactive || result == 0, kSource, __LINE__);
    return result;
}
