// Event queues: chunked lists of variable-length records, filled under the queue's lock by
// any thread and drained by the context's thread without holding it.
#include "Evt/EvtInternal.h"
#include "Evt/EvtLocal.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const char kSource[] = "EvtQueue";

uint32_t Align4(uint32_t v) { return (v + 3) & ~3u; }

// Posted payloads up to this size take the short path of EvtPost.
constexpr uint32_t kSmallPost = 64;

// Copies up to kSmallPost bytes in words, inline: a call to the library's copy would cost more
// than the copy.
inline void SmallCopy(uint8_t* to, const uint8_t* from, uint32_t n) {
    for (; n >= 8; n -= 8, to += 8, from += 8) std::memcpy(to, from, 8);
    if (n >= 4) {
        std::memcpy(to, from, 4);
        n -= 4, to += 4, from += 4;
    }
    for (; n; --n) *to++ = *from++;
}

void ListPushBack(EvtChunkList& l, EvtChunk* c) {
    c->next = nullptr;
    c->prev = l.tail;
    if (l.tail) l.tail->next = c; else l.head = c;
    l.tail = c;
}

void ListRemove(EvtChunkList& l, EvtChunk* c) {
    if (c->prev) c->prev->next = c->next; else l.head = c->next;
    if (c->next) c->next->prev = c->prev; else l.tail = c->prev;
    c->prev = c->next = nullptr;
}

void FreeChunk(EvtChunk* c) {
    if (!c) return;
    g_evtChunksLive.fetch_sub(1, std::memory_order_relaxed);
    std::free(c);
}

void ListFree(EvtChunkList& l) {
    for (EvtChunk* c = l.head; c;) {
        EvtChunk* next = c->next;
        FreeChunk(c);
        c = next;
    }
    l.head = l.tail = nullptr;
}

EvtChunk* NewChunk(uint32_t need) {
    uint32_t capacity = need <= kEvtChunkSize ? kEvtChunkSize : (need + 1023) & ~1023u;
    EvtChunk* c = static_cast<EvtChunk*>(std::malloc(sizeof(EvtChunk) + capacity));
    if (!c) EdErrorAssertFailed("Out of memory", kSource, __LINE__);
    g_evtChunksLive.fetch_add(1, std::memory_order_relaxed);
    c->prev = c->next = nullptr;
    c->read = c->write = 0;
    c->capacity = capacity;
    return c;
}

// The lock of a queue for anything but a small post: the last pending chunk's write field is
// brought up to date from the queue's copy when it is taken, and the copy from the (maybe
// new) last chunk when it is released, so that everything between works on the chunks alone.
void Enter(EvtQueue* q) {
    q->lock.Enter();
    if (q->pending.tail) q->pending.tail->write = q->tailWrite;
}

void Leave(EvtQueue* q) {
    q->tailWrite = q->pending.tail ? q->pending.tail->write : 0;
    q->lock.Leave();
}

class QueueGuard {
public:
    explicit QueueGuard(EvtQueue* q) : m_q(q) { Enter(m_q); }
    ~QueueGuard() { Leave(m_q); }
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;

private:
    EvtQueue* m_q;
};

// Under the lock: the chunk that takes a record of `need` bytes (header included), or null
// when only a new chunk would do and `fresh` holds none big enough.
EvtChunk* ChunkFor(EvtQueue* q, uint32_t need, EvtChunk*& fresh) {
    EvtChunk* last = q->pending.tail;
    if (last && last->capacity - last->write >= need) return last;
    EvtChunk* c = nullptr;
    for (EvtChunk* s = q->spare.head; s; s = s->next) {
        if (s->capacity >= need) {
            c = s;
            break;
        }
    }
    if (c) {
        ListRemove(q->spare, c);
        c->read = c->write = 0;
    } else if (fresh && fresh->capacity >= need) {
        c = fresh;
        fresh = nullptr;
    } else {
        return nullptr;
    }
    ListPushBack(q->pending, c);
    return c;
}

// Takes the queue's lock (Enter) and returns the chunk where a record of `need` bytes goes,
// with the lock held (the caller writes the record, then calls Leave); null, with the lock
// released, when the queue is closed. A chunk that must be
// allocated is allocated with the lock released, so that posting threads never wait for one
// another's trips to the heap (a steady stream of posts needs a new chunk every few hundred
// events, since a drain drops the spare chunks); the lock is then taken again and the choice
// made afresh.
EvtChunk* LockForRecord(EvtQueue* q, uint32_t need) {
    EvtChunk* fresh = nullptr;
    for (;;) {
        Enter(q);
        if (q->flags & kEvtQueueClosed) {
            Leave(q);
            FreeChunk(fresh);
            return nullptr;
        }
        if (EvtChunk* c = ChunkFor(q, need, fresh)) {
            if (fresh) ListPushBack(q->spare, fresh); // another thread made room meanwhile
            return c;
        }
        Leave(q);
        fresh = NewChunk(need);
    }
}

// Writes a record of up to three parts into c; the caller holds the lock and has checked sizes.
void WriteRecord(EvtChunk* c, uint32_t type, const void* const* parts, const uint32_t* sizes,
                 int count, bool live) {
    uint32_t length = 0;
    for (int i = 0; i < count; ++i) length += sizes[i];
    uint8_t* p = c->Data() + c->write;
    uint16_t typeWord = static_cast<uint16_t>(type);
    if (live) typeWord |= kEvtRecordLiveBit;
    uint16_t len16 = static_cast<uint16_t>(length);
    std::memcpy(p, &typeWord, 2);
    std::memcpy(p + 2, &len16, 2);
    p += 4;
    for (int i = 0; i < count; ++i) {
        if (sizes[i]) std::memcpy(p, parts[i], sizes[i]);
        p += sizes[i];
    }
    uint32_t end = c->write + 4 + length;
    // Zero the padding so that queued bytes are always defined.
    uint32_t aligned = Align4(end);
    if (aligned > end) std::memset(c->Data() + end, 0, aligned - end);
    c->write = aligned;
}

void HandBack(EvtQueueReader* r, EvtChunk* c) {
    ListRemove(r->chunks, c);
    if (r->queue) {
        EvtQueueLockGuard g(r->queue->lock);
        ListPushBack(r->queue->spare, c);
    } else {
        FreeChunk(c);
    }
}

} // namespace

std::atomic<int32_t> g_evtChunksLive{0};

void EvtQueueLock::EnterContended() {
    for (uint32_t spins = 0;; ++spins) {
        if (!m_held.load(std::memory_order_relaxed) && !m_held.exchange(1, std::memory_order_acquire)) return;
        if (spins < 100) {
#if defined(__i386__) || defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        } else if (spins < 200) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

EvtQueue::~EvtQueue() {
    EvtQueueLockGuard g(lock);
    for (EvtQueueReader* r = readers; r; r = r->nextReader) r->queue = nullptr;
    readers = nullptr;
    ListFree(pending);
    ListFree(spare);
}

namespace {

int Append(EvtQueue* q, uint32_t type, uint32_t size, const void* payload, uint32_t extraSize,
           const void* extra, int live) {
    ED_ASSERT(size == 0 || payload != nullptr, kSource, __LINE__);
    ED_ASSERT(extraSize == 0 || extra != nullptr, kSource, __LINE__);
    ED_ASSERT(type < 0x8000, kSource, __LINE__);
    if (static_cast<uint64_t>(size) + extraSize > kEvtRecordMax) {
        EvtHostLog(2, "Event of type %u with %u bytes does not fit a queue record", type,
                   size + extraSize);
        return 0;
    }
    EvtChunk* chunk = LockForRecord(q, 4 + size + extraSize);
    if (!chunk) return 0;
    if (type == kEvtShutdown) q->flags |= kEvtQueueClosed;
    const void* parts[2] = {payload, extra};
    uint32_t sizes[2] = {size, extraSize};
    WriteRecord(chunk, type, parts, sizes, 2, live < 0 ? (q->flags & kEvtQueueLive) != 0 : live != 0);
    Leave(q);
    return 1;
}

} // namespace

int EvtQueueAppend(EvtQueue* q, uint32_t type, uint32_t size, const void* payload,
                   uint32_t extraSize, const void* extra) {
    return Append(q, type, size, payload, extraSize, extra, -1);
}

int EvtQueueAppendWithLive(EvtQueue* q, uint32_t type, uint32_t size, const void* payload,
                           uint32_t live) {
    return Append(q, type, size, payload, 0, nullptr, live ? 1 : 0);
}

int EvtPost(EvtContext* c, uint32_t word, uint32_t code, const void* payload, uint32_t size) {
    ED_ASSERT(c != nullptr, kSource, __LINE__);
    ED_ASSERT(size == 0 || payload != nullptr, kSource, __LINE__);
    if (c->isPlayback && word == 0) return 1; // the recording supplies it
    if (static_cast<uint64_t>(size) + sizeof(EvtPostHeader) > kEvtRecordMax) {
        EvtHostLog(2, "Posted event %u with %u bytes does not fit a queue record", code, size);
        return 0;
    }
    EvtPostHeader header{code, word, size};
    if (size <= kSmallPost) {
        // A small record is written straight into the last pending chunk: the hold is a few
        // word stores, as short as copying a record built beforehand, and nothing is staged.
        const uint32_t length = static_cast<uint32_t>(sizeof header) + size;
        const uint32_t need = Align4(4 + length);
        // Only the queue's line and the record's are written: the last chunk's write position
        // is the queue's copy (tailWrite), and the chunk's own line is only read.
        EvtQueue* q = &c->input;
        q->lock.Enter();
        EvtChunk* chunk = q->pending.tail;
        uint32_t* write = &q->tailWrite;
        const bool roomy = !(q->flags & kEvtQueueClosed) && chunk && chunk->capacity - q->tailWrite >= need;
        if (!roomy) {
            q->lock.Leave();
            chunk = LockForRecord(q, need); // the last chunk from here on, its write field current
            if (!chunk) return 0;
            write = &chunk->write;
        }
        uint8_t* p = chunk->Data() + *write;
        uint32_t head[4] = {uint32_t(kEvtPosted) | length << 16, code, word, size};
        if (q->flags & kEvtQueueLive) head[0] |= kEvtRecordLiveBit;
        std::memcpy(p, head, sizeof head);
        // The padding is zeroed first, so that queued bytes are always defined.
        if (need != 4 + length) std::memset(p + need - 4, 0, 4);
        SmallCopy(p + sizeof head, static_cast<const uint8_t*>(payload), size);
        *write += need;
        if (roomy) q->lock.Leave(); else Leave(q);
        if (!c->postWoken.load(std::memory_order_acquire)) EvtContextWakeForPost(c);
        return 1;
    }
    EvtChunk* chunk = LockForRecord(&c->input, 4 + static_cast<uint32_t>(sizeof header) + size);
    if (!chunk) return 0;
    const void* parts[2] = {&header, payload};
    uint32_t sizes[2] = {static_cast<uint32_t>(sizeof header), size};
    WriteRecord(chunk, kEvtPosted, parts, sizes, 2, (c->input.flags & kEvtQueueLive) != 0);
    Leave(&c->input);
    EvtContextWakeForPost(c);
    return 1;
}

int EvtQueueIsEmpty(EvtQueue* q) {
    QueueGuard g(q);
    for (EvtChunk* c = q->pending.head; c; c = c->next)
        if (c->write != c->read) return 0;
    return 1;
}

uint32_t EvtQueueBytes(EvtQueue* q) {
    QueueGuard g(q);
    uint32_t total = 0;
    for (EvtChunk* c = q->pending.head; c; c = c->next) total += c->write - c->read;
    return total;
}

void EvtQueueSetLive(EvtQueue* q, bool live) {
    EvtQueueLockGuard g(q->lock);
    if (live) q->flags |= kEvtQueueLive; else q->flags &= ~kEvtQueueLive;
}

void EvtQueueBeginRead(EvtQueueReader* r, EvtQueue* q) {
    r->queue = q;
    r->chunks = EvtChunkList{};
    r->lastPos = 0;
    EvtChunkList unused{};
    {
        QueueGuard g(q);
        if (q->pending.head) { // a queue shrinks once its backlog is taken
            unused = q->spare;
            q->spare = EvtChunkList{};
        }
        r->nextReader = q->readers;
        q->readers = r;
        r->chunks = q->pending;
        q->pending = EvtChunkList{};
    }
    ListFree(unused); // after the lock: posting threads need not wait for the heap
}

namespace {

// EvtQueueNext, inline for the drain.
inline const uint8_t* NextRecord(EvtQueueReader* r, uint32_t* type, uint32_t* length, uint32_t* live) {
    for (;;) {
        EvtChunk* c = r->chunks.head;
        if (!c) return nullptr;
        if (c->read == c->write) {
            HandBack(r, c);
            continue;
        }
        ED_ASSERT(c->write - c->read >= 4, kSource, __LINE__);
        uint8_t* p = c->Data() + c->read;
        uint16_t typeWord, len16;
        std::memcpy(&typeWord, p, 2);
        std::memcpy(&len16, p + 2, 2);
        ED_ASSERT(c->read + 4 + len16 <= c->write, kSource, __LINE__);
        r->lastPos = c->read;
        c->read = Align4(c->read + 4 + len16);
        *type = typeWord & 0x7FFF;
        *live = (typeWord & kEvtRecordLiveBit) ? 1 : 0;
        *length = len16;
        return p + 4;
    }
}

} // namespace

const uint8_t* EvtQueueNext(EvtQueueReader* r, uint32_t* type, uint32_t* length, uint32_t* live) {
    return NextRecord(r, type, length, live);
}

void EvtQueuePushBack(EvtQueueReader* r, uint32_t type, uint32_t length, uint32_t live) {
    EvtChunk* c = r->chunks.head;
    ED_ASSERT(c != nullptr && r->lastPos < c->read, kSource, __LINE__);
    uint8_t* p = c->Data() + r->lastPos;
    uint16_t typeWord, len16;
    std::memcpy(&typeWord, p, 2);
    std::memcpy(&len16, p + 2, 2);
    ED_ASSERT((typeWord & 0x7FFFu) == type && ((typeWord & kEvtRecordLiveBit) != 0) == (live != 0) &&
                  len16 == length,
              kSource, __LINE__);
    c->read = r->lastPos;
}

void EvtQueueEndRead(EvtQueueReader* r) {
    EvtQueue* q = r->queue;
    if (!q) {
        ListFree(r->chunks);
        return;
    }
    EvtChunk* first = r->chunks.head;
    if (first && first->read == first->write) HandBack(r, first);
    QueueGuard g(q);
    if (r->chunks.head) {
        // Unread events go in front of what was posted meanwhile.
        if (q->pending.head) {
            r->chunks.tail->next = q->pending.head;
            q->pending.head->prev = r->chunks.tail;
            q->pending.head = r->chunks.head;
        } else {
            q->pending = r->chunks;
        }
        r->chunks = EvtChunkList{};
    }
    for (EvtQueueReader** link = &q->readers; *link; link = &(*link)->nextReader) {
        if (*link == r) {
            *link = r->nextReader;
            break;
        }
    }
    r->queue = nullptr;
}

void EvtDrainQueue(EvtContext* c, uint32_t replayed) {
    EvtQueueReader reader;
    EvtQueueBeginRead(&reader, &c->input);
    uint32_t type, length, live;
    while (const uint8_t* payload = NextRecord(&reader, &type, &length, &live)) {
        // A replay's own pointer and keys must not change what it replays.
        if (c->isPlayback && !EvtPlaybackKeepsLive(c, type)) continue;
        EvtDispatch(c, type, length, payload, replayed, live);
    }
    EvtQueueEndRead(&reader);
}
