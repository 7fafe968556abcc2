// Base/rtl, for tests only: counters over the handle registry, the log queue and the space
// cache. Nothing in the client refers to these, so the client program does not link them.
#include "Base/rtl/RtlTest.h"

#include "Base/rtl/HandleLocal.h"
#include "Base/rtl/LogLocal.h"
#include "Base/rtl/SpaceLocal.h"

uint32_t HandleBlockCount() {
    HandleRegistry& r = HandleRegistryGet();
    OsLockGuard guard(r.lock);
    return r.blockCount;
}

uint32_t HandleLiveCount() {
    HandleRegistry& r = HandleRegistryGet();
    OsLockGuard guard(r.lock);
    return r.liveCount;
}

uint32_t LogQueueBytes() {
    LogState& s = LogStateGet();
    OsLockGuard guard(s.lock);
    return s.queueBytes;
}

uint32_t SpaceBufferCount() {
    SpaceCache& c = SpaceCacheGet();
    OsLockGuard guard(c.lock);
    return c.count;
}

uint32_t SpaceCachedCount() {
    SpaceCache& c = SpaceCacheGet();
    OsLockGuard guard(c.lock);
    return c.queue.Count();
}

uint32_t SpaceBufferSize(const void* buffer) {
    SpaceCache& c = SpaceCacheGet();
    OsLockGuard guard(c.lock);
    SpaceBuffer* b = c.table.Find(buffer);
    return b ? b->size : 0;
}
