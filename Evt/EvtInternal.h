// Evt internals (prefix Evt): the event context record, queues, timers, game record and
// the functions the event system's sources share. Not for use outside Evt/ and its tests.
// Threads and locks as in EvtApi.h: queues and the signal set have their own locks; the
// scheduler lock is private to EvtApi.cpp; everything else belongs to the context's thread.
#pragma once

#include "Base/crypt/Cpt.h"
#include "Base/rtl/PriQ.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"
#include "Os/OsInput.h"
#include "Os/OsLock.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <thread>
#include <vector>

// ---- handler lists
struct EvtHandlerNode {
    uint32_t marker; // 0 handler node, 1 walk marker
    EvtHandler fn;
    int32_t priority;
    EvtHandlerNode* prev;
    EvtHandlerNode* next;
};

struct EvtHandlerList {
    EvtHandlerNode* head = nullptr;
    EvtHandlerNode* tail = nullptr;
};

// ---- queues
struct EvtChunk {
    EvtChunk* prev;
    EvtChunk* next;
    uint32_t read;
    uint32_t write;
    uint32_t capacity;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct EvtChunkList {
    EvtChunk* head = nullptr;
    EvtChunk* tail = nullptr;
};

enum : uint32_t {
    kEvtQueueClosed = 0x1,
    kEvtQueueLive = 0x2,
};

constexpr uint32_t kEvtChunkSize = 8192;
constexpr uint32_t kEvtRecordMax = 0xFFFF; // the 16-bit length of a queued record
constexpr uint16_t kEvtRecordLiveBit = 0x8000;

struct EvtQueueReader;

// The lock of a queue. It is held only to find room and copy a record, or to take or give
// back chunks, never across a call out of the queue code and never twice by one thread; so a
// waiter spins briefly instead of sleeping: under contention a critical section's waits and
// wake-ups are system calls, far longer than the hold (two posting threads into one context
// went from about 2.4 to 6.8 M events/s). A waiter that keeps finding it held (its holder was
// preempted) yields its time slice, and after that sleeps a millisecond at a time, so that a
// holder of lower priority always gets to run.
class EvtQueueLock {
public:
    void Enter() {
        if (!m_held.load(std::memory_order_relaxed) && !m_held.exchange(1, std::memory_order_acquire)) return;
        EnterContended(); // out of line: the posting path stays small
    }
    void Leave() { m_held.store(0, std::memory_order_release); }

private:
    void EnterContended();
    std::atomic<uint32_t> m_held{0};
};

class EvtQueueLockGuard {
public:
    explicit EvtQueueLockGuard(EvtQueueLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~EvtQueueLockGuard() { m_lock.Leave(); }
    EvtQueueLockGuard(const EvtQueueLockGuard&) = delete;
    EvtQueueLockGuard& operator=(const EvtQueueLockGuard&) = delete;

private:
    EvtQueueLock& m_lock;
};

// Posting threads take the lock and write the pending list on every post: a queue starts on
// a cache line of its own, so that posts do not pull in lines the context's thread writes
// while it dispatches (its flags, handler lists, timers). The write position of the last
// pending chunk lives here too, on that line, and not in the chunk: a post then writes only
// this line and the record's bytes, and the chunk's own line stays shared among the posting
// threads (with two of them posting, each post used to take that line from the other). The
// chunk's write field is brought up to date whenever the lock is taken for anything but a
// small post (see EvtQueue.cpp).
struct alignas(64) EvtQueue {
    uint32_t flags = 0;
    EvtQueueLock lock;
    EvtQueueReader* readers = nullptr;
    EvtChunkList pending;
    EvtChunkList spare;
    uint32_t tailWrite = 0; // the write position of pending.tail (0 when there is none)
    ~EvtQueue();
};

struct EvtQueueReader {
    EvtQueue* queue = nullptr;
    EvtChunkList chunks;
    EvtQueueReader* nextReader = nullptr;
    uint32_t lastPos = 0; // header offset of the record just read, in chunks.head
};

int EvtQueueAppend(EvtQueue* q, uint32_t type, uint32_t size, const void* payload,
                   uint32_t extraSize, const void* extra);
// Appends with the given live bit instead of the queue's live mark (playback queue).
int EvtQueueAppendWithLive(EvtQueue* q, uint32_t type, uint32_t size, const void* payload,
                           uint32_t live);
int EvtQueueIsEmpty(EvtQueue* q);
uint32_t EvtQueueBytes(EvtQueue* q);
void EvtQueueSetLive(EvtQueue* q, bool live);
void EvtQueueBeginRead(EvtQueueReader* r, EvtQueue* q);
const uint8_t* EvtQueueNext(EvtQueueReader* r, uint32_t* type, uint32_t* length, uint32_t* live);
void EvtQueuePushBack(EvtQueueReader* r, uint32_t type, uint32_t length, uint32_t live);
void EvtQueueEndRead(EvtQueueReader* r);
void EvtDrainQueue(EvtContext* c, uint32_t replayed);

// ---- timers
struct EvtTimer {
    PriQLink link;      // place in the context's timer queue; the due time follows as its key
    uint32_t due;
    EvtHandler callback;
    uint32_t arg;
    uint32_t start;
};

struct EvtTimerQueue {
    PriQ<EvtTimer, PriQOrderTime> heap{static_cast<uint32_t>(offsetof(EvtTimer, link))};
};

void EvtTimersRun(EvtTimerQueue* q, uint32_t now);
bool EvtTimerPeek(EvtTimerQueue* q, uint32_t* due);
void EvtTimersDestroy(EvtTimerQueue* q);

// ---- game record and playback
struct EvtRecChunk {
    uint32_t used;
    uint32_t capacity;
    std::unique_ptr<uint8_t[]> data;
};

struct EvtGameRecord {
    uint32_t used = 0;
    uint32_t limit = 0xFFFFFFFFu;
    std::vector<EvtRecChunk> chunks;
};

constexpr uint32_t kEvtRecMagic = 0x65767472; // "rtve"
constexpr uint32_t kEvtBuildId = 36850;
constexpr uint32_t kEvtGameRecordLimit = 5242880;

int EvtGameRecordAppend(EvtGameRecord* rec, uint32_t type, uint32_t size, const void* payload,
                        uint32_t live);
int EvtGameRecordWrite(const EvtGameRecord* rec, const wchar_t* file);
void EvtGameRecordClear(EvtGameRecord* rec);

class EvtPlaybackFile {
public:
    virtual ~EvtPlaybackFile() = default;
    virtual void Attach(EvtContext* c) = 0;
    virtual int Pump(uint32_t* consumed) = 0; // 1 when anything was consumed
};

// Loads and checks a recording; null (with the reason logged) when it cannot be played.
// `options`, when given, receives the run identity's option text.
EvtPlaybackFile* EvtPlaybackFileOpen(const wchar_t* file, std::string* options = nullptr);
// Starts the game record of a recording context with its run identity (a fresh run secret
// and the options set with EvtSetRunOptions); 0 (logged) when the build identity cannot be
// read: the run then goes on unrecorded.
int EvtRunIdentityBegin(EvtContext* c);
// A replayed run-device record: 1 when the replay goes on, 0 (logged) when this run's device
// differs from the recorded one.
int EvtRunDeviceMatches(EvtContext* c, const uint8_t* payload, uint32_t size);
// Live OS input of a playback context: 1 when it is dispatched (the window's close), 0 when
// it is dropped (counted, logged once).
int EvtPlaybackKeepsLive(EvtContext* c, uint32_t type);
int EvtPlaybackFeed(EvtContext* c, const uint8_t* data, uint32_t* length);
void EvtPlaybackReplay(EvtContext* c);

struct EvtSignalSet {
    OsLock lock;
    std::vector<uint32_t> bits;
    uint32_t awaited = 0;
    std::vector<uint32_t> delivered; // bits of the job markers the context has dispatched
};

// ---- the context
constexpr uint32_t kEvtListCount = 40;
constexpr uint32_t kEvtLongestWait = 600000;
constexpr uint32_t kEvtPathMax = 260;

struct EvtContext {
    uint32_t flags = 0;
    EvtHostProp* prop = nullptr;
    EvtHandlerList handlers[kEvtListCount];
    EvtQueue input;
    EvtQueue playback;
    EvtTimerQueue timers;
    PriQLink link;      // place in the scheduler queue; wake and seq follow as its keys
    uint32_t wake = 0;
    uint32_t seq = 0;
    // 1 from a post's wake until the scheduler next takes or refiles the context: until
    // then it is due and further posts need not wake it (set and cleared under the
    // scheduler's lock, read by posting threads without it).
    std::atomic<uint32_t> postWoken{0};
    // Fixed at creation; read by posting threads (flags itself changes with every dispatch,
    // so the two stay on different cache lines).
    bool isPlayback = false;
    EvtFrameRecord frame{};
    uint32_t startTime = 0;
    uint32_t contextClock = 0;
    uint32_t timeBase = 0;
    uint64_t lastFrameStamp = 0;
    uint32_t mapId = 0;
    EvtPlaybackFile* reader = nullptr;
    bool playbackTimeBaseFed = false;
    EvtSignalSet signals;
    EvtGameRecord record;
    wchar_t recordFile[kEvtPathMax + 1] = {};
    uint32_t worker = 0;
    // The run secret of a recording or replay (from the identity record).
    bool hasRunSecret = false;
    uint8_t runSecret[kEvtRunSecretSize] = {};
    CptKeyedGen runDraws{}; // the run's secret draws, keyed by the run secret
    // A replay's own device, as the client reported it, for the recorded device record.
    bool liveDeviceSet = false;
    EvtRunDevicePayload liveDevice{};
    // Live OS input a playback context dropped.
    uint32_t droppedInput = 0;
    // Frame events dispatched.
    uint32_t frameCount = 0;
};

// Starts the summary of a new replay.
void EvtReplaySummaryReset();
// A playback context dispatched its frame'th frame.
void EvtReplayFrameSeen(uint32_t frame);
// Notes a job marker as dispatched (EvtJobDelivered).
void EvtJobMarkDelivered(EvtContext* c, uint32_t jobId);

struct EvtContextParams {
    uint32_t mapId;
    EvtHandler startHandler;
    uint32_t startSize;
    const void* startRecord;
    EvtPlaybackFile* reader;
    const wchar_t* gameRecordFile;
};

// Puts the loop's crash guard in front of the crash reporter (adds "Game Context").
void EvtInstallExceptionGuard();

EvtContext* EvtStateCreate();
void EvtStateDestroy(EvtContext* c);
EvtContext* EvtContextCreate(uint32_t flags, const EvtContextParams& params);
void EvtContextDestroy(EvtContext* c);
int EvtSchedulerAdd(EvtContext* c);
int EvtContextRun(EvtContext* c, uint32_t now);
uint32_t EvtContextNextWake(EvtContext* c);
// EvtContextWake for a post: skipped while an earlier post's wake still stands.
void EvtContextWakeForPost(EvtContext* c);

// ---- dispatch
void EvtDispatch(EvtContext* c, uint32_t type, uint32_t size, const void* payload,
                 uint32_t replayed, uint32_t live);
void EvtHandlerWalk(EvtHandlerList* list, uint32_t type, EvtMessage* msg, const void* payload);
void EvtHandlersFree(EvtContext* c);

// ---- OS input
void EvtOsPump(EvtQueue* q);
void EvtOsConvert(OsInputRecord* rec, EvtQueue* q);
void EvtInputTrack(uint32_t type, const void* payload);
int EvtOsLockCursor(uint32_t button, EvtQueue* q);
void EvtOsReleaseCursor(EvtQueue* q);

// Zeroes the bytes of a start record that EvtSetRecordedWipe names, for the recorded copy.
void EvtRecordedWipeApply(uint8_t* record, uint32_t size);
