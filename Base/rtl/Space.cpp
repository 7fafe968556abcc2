// Space: released buffers wait in a priority queue, largest first; every buffer, handed out
// or waiting, is in a table keyed by its data pointer.
#include "Base/rtl/Space.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Base/rtl/SpaceLocal.h"

#include <cstddef>
#include <new>

namespace {

// Crash reports name a failed check by its source name and a number. A fixed number is the
// identity the client's crash reports have always given that check (not this file's line);
// checks without one give their line (__LINE__).
const char kSource[] = "Space";

void AddToTable(SpaceCache& c, SpaceBuffer* b) {
    c.table.Add(b, SpaceKey::HashOf(b->data));
}

void DestroyBuffer(SpaceCache& c, SpaceBuffer* b) {
    ED_ASSERT(c.lock.HeldByCaller(), kSource, __LINE__);
    c.table.Remove(b);
    MemFree(b->data);
    b->~SpaceBuffer();
    MemFree(b);
    --c.count;
}

// At exit every buffer must be back in the cache; then all are freed.
struct SpaceShutdown {
    ~SpaceShutdown() {
        SpaceCache& c = SpaceCacheGet();
        OsLockGuard guard(c.lock);
        ED_ASSERT(c.queue.Count() == c.count, kSource, 132);
        while (SpaceBuffer* b = c.queue.Pop()) DestroyBuffer(c, b);
    }
} s_shutdown;

} // namespace

SpaceCache& SpaceCacheGet() {
    alignas(SpaceCache) static unsigned char storage[sizeof(SpaceCache)];
    static SpaceCache* cache = new (storage) SpaceCache;
    return *cache;
}

void* SpaceAlloc(uint32_t size, uint32_t zero) {
    ED_ASSERT(size != 0, kSource, 145);
    SpaceCache& c = SpaceCacheGet();
    void* data;
    {
        OsLockGuard guard(c.lock);
        SpaceBuffer* b = nullptr;
        if (!c.queue.Empty() && size <= SpaceCacheLimit) {
            b = c.queue.Pop();
            if (b->size < size) {
                c.table.Remove(b);
                void* grown = MemRealloc(b->data, size, MemAllocInPlace, kSource, 99);
                if (grown == nullptr) {
                    // The old contents are not kept: a fresh block is cheaper than a copy.
                    MemFree(b->data);
                    grown = MemAlloc(size, 0, kSource, 102);
                }
                b->data = grown;
                b->size = size;
                AddToTable(c, b);
            }
        } else {
            b = new (MemAlloc(sizeof(SpaceBuffer), 0, kSource, 151)) SpaceBuffer;
            b->data = MemAlloc(size, 0, kSource, 86);
            b->size = size;
            AddToTable(c, b);
            ++c.count;
        }
        data = b->data;
    }
    if (zero) MemZero(data, size);
    return data;
}

void SpaceFree(void* buffer) {
    SpaceCache& c = SpaceCacheGet();
    OsLockGuard guard(c.lock);
    SpaceBuffer* b = c.table.Find(buffer);
    ED_ASSERT(b != nullptr, kSource, 177);
    if (b->size <= SpaceCacheLimit) {
        ED_ASSERT(!b->link.IsQueued(), kSource, 177);
        c.queue.Add(b);
    } else {
        DestroyBuffer(c, b);
    }
}

