// Space's own parts, shared with its test counters (Base/rtl/RtlTest.cpp); not for other modules.
#pragma once

#include "Base/rtl/Hash.h"
#include "Base/rtl/PriQ.h"
#include "Os/OsLock.h"

#include <cstddef>
#include <cstdint>

struct SpaceBuffer {
    void* data;
    PriQLink link;
    uint32_t size; // the queue's key: right after the link
    HashLink hash;
};

struct SpaceKey {
    using Key = const void*;
    static uint32_t HashOf(const void* key) {
        return HashKey(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)));
    }
    static bool Matches(const SpaceBuffer& b, const void* key) { return b.data == key; }
};

struct SpaceCache {
    SpaceCache() {
        queue.Init(static_cast<uint32_t>(offsetof(SpaceBuffer, link)));
        table.Init(static_cast<uint32_t>(offsetof(SpaceBuffer, hash)), 8);
    }
    OsLock lock;
    PriQ<SpaceBuffer, PriQOrderLargestU32> queue;
    Hash<SpaceBuffer, SpaceKey> table;
    uint32_t count = 0;
};

static_assert(offsetof(SpaceBuffer, size) == offsetof(SpaceBuffer, link) + sizeof(PriQLink),
              "the size is the queue's key");

// The one cache: built on first use and never destroyed.
SpaceCache& SpaceCacheGet();
