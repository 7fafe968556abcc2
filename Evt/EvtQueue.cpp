// Event queues: chunked lists of variable-length records, filled under the queue's lock by
// any thread and drained by the context's thread without holding it.
#include "Evt/EvtInternal.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kSource[] = "EvtQueue";

uint32_t Align4(uint32_t v) { return (v + 3) & ~3u; }

// Posted payloads up to this size take the short path of EvtPost.
constexpr uint32_t kSmallPost = 64;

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

void ListFree(EvtChunkList& l) {
    for (EvtChunk* c = l.head; c;) {
        EvtChunk* next = c->next;
        std::free(c);
        c = next;
    }
    l.head = l.tail = nullptr;
}

EvtChunk* NewChunk(uint32_t need) {
    uint32_t capacity = need <= kEvtChunkSize ? kEvtChunkSize : (need + 1023) & ~1023u;
    EvtChunk* c = static_cast<EvtChunk*>(std::malloc(sizeof(EvtChunk) + capacity));
    if (!c) EdErrorAssertFailed("Out of memory", kSource, __LINE__);
    c->prev = c->next = nullptr;
    c->read = c->write = 0;
    c->capacity = capacity;
    return c;
}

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

// Takes the queue's lock and returns the chunk where a record of `need` bytes goes, with the
// lock held; null, with the lock released, when the queue is closed. A chunk that must be
// allocated is allocated with the lock released, so that posting threads never wait for one
// another's trips to the heap (a steady stream of posts needs a new chunk every few hundred
// events, since a drain drops the spare chunks); the lock is then taken again and the choice
// made afresh.
EvtChunk* LockForRecord(EvtQueue* q, uint32_t need) {
    EvtChunk* fresh = nullptr;
    for (;;) {
        q->lock.Enter();
        if (q->flags & kEvtQueueClosed) {
            q->lock.Leave();
            std::free(fresh);
            return nullptr;
        }
        if (EvtChunk* c = ChunkFor(q, need, fresh)) {
            if (fresh) ListPushBack(q->spare, fresh); // another thread made room meanwhile
            return c;
        }
        q->lock.Leave();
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
        std::free(c);
    }
}

} // namespace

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
    q->lock.Leave();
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
        // A small record is built whole before the lock is taken, so that posting threads
        // hold it only to find room and copy a few words.
        uint32_t record[(4 + sizeof header + kSmallPost) / 4] = {};
        const uint32_t length = static_cast<uint32_t>(sizeof header) + size;
        const uint32_t words = Align4(4 + length) / 4;
        record[0] = uint32_t(kEvtPosted) | length << 16;
        std::memcpy(&record[1], &header, sizeof header);
        if (size) std::memcpy(&record[1 + sizeof header / 4], payload, size);
        EvtChunk* chunk = LockForRecord(&c->input, 4 * words);
        if (!chunk) return 0;
        if (c->input.flags & kEvtQueueLive) record[0] |= kEvtRecordLiveBit;
        uint8_t* p = chunk->Data() + chunk->write;
        for (uint32_t k = 0; k < words; ++k) std::memcpy(p + 4 * k, &record[k], 4);
        chunk->write += 4 * words;
        c->input.lock.Leave();
        EvtContextWakeForPost(c);
        return 1;
    }
    EvtChunk* chunk = LockForRecord(&c->input, 4 + static_cast<uint32_t>(sizeof header) + size);
    if (!chunk) return 0;
    const void* parts[2] = {&header, payload};
    uint32_t sizes[2] = {static_cast<uint32_t>(sizeof header), size};
    WriteRecord(chunk, kEvtPosted, parts, sizes, 2, (c->input.flags & kEvtQueueLive) != 0);
    c->input.lock.Leave();
    EvtContextWakeForPost(c);
    return 1;
}

int EvtQueueIsEmpty(EvtQueue* q) {
    EvtQueueLockGuard g(q->lock);
    for (EvtChunk* c = q->pending.head; c; c = c->next)
        if (c->write != c->read) return 0;
    return 1;
}

uint32_t EvtQueueBytes(EvtQueue* q) {
    EvtQueueLockGuard g(q->lock);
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
        EvtQueueLockGuard g(q->lock);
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

const uint8_t* EvtQueueNext(EvtQueueReader* r, uint32_t* type, uint32_t* length, uint32_t* live) {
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
    EvtQueueLockGuard g(q->lock);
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
    while (const uint8_t* payload = EvtQueueNext(&reader, &type, &length, &live)) {
        // A replay's own pointer and keys must not change what it replays.
        if (c->isPlayback && !EvtPlaybackKeepsLive(c, type)) continue;
        EvtDispatch(c, type, length, payload, replayed, live);
    }
    EvtQueueEndRead(&reader);
}
