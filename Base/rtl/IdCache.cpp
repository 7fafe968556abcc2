// IdCache: probing, sizing and rebuilding of the id set.
#include "Base/rtl/IdCache.h"

namespace {
// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "IdCache";
}

// Probes linearly from id & mask, wrapping at the end, and returns 1 only when the id was newly
// stored. It leaves count alone, so callers must add the result. Zero marks an empty slot and
// cannot be a member.
uint32_t IdCacheAdd(IdCache* cache, uint32_t id) {
    ED_ASSERT(cache->slots.Count() != 0, kSource, 33);
    uint32_t* slots = cache->slots.Data();
    const uint32_t home = id & cache->mask;
    uint32_t i = home;
    do {
        if (slots[i] == id) return 0;
        if (slots[i] == 0) {
            slots[i] = id;
            return 1;
        }
        i = (i + 1) & cache->mask;
    } while (i != home);
    EdErrorAssertFailed("", kSource, 33); // full
}

uint32_t IdCacheContains(const IdCache* cache, uint32_t id) {
    // Without the zero check, id 0 would match an empty slot and be reported as present.
    if (cache->count == 0 || cache->slots.Count() == 0 || id == 0) return 0;
    const uint32_t* slots = cache->slots.Data();
    const uint32_t home = id & cache->mask;
    uint32_t i = home;
    do {
        if (slots[i] == id) return 1;
        if (slots[i] == 0) return 0;
        i = (i + 1) & cache->mask;
    } while (i != home);
    return 0;
}

void IdCacheReset(IdCache* cache, uint32_t n) {
    // Twice n, rounded up to a power of two so the mask works: n = 5 gives 16 slots and mask 15.
    uint64_t want = static_cast<uint64_t>(n) * 2;
    uint32_t slots = 1;
    while (slots < want && slots < 0x40000000u) slots <<= 1;
    cache->slots.Reallocate(slots, slots);
    cache->slots.ZeroRange(0, slots);
    cache->mask = slots - 1;
    cache->count = 0;
}

void IdCacheClear(IdCache* cache) {
    if (cache->slots.Count()) cache->slots.ZeroRange(0, cache->slots.Count());
    cache->count = 0;
}

void IdCacheRebuild(IdCache* cache, uint32_t n, const uint32_t* ids) {
    IdCacheReset(cache, n);
    // Repeated ids and zeros add 0, so count holds distinct ids.
    for (uint32_t i = 0; i < n; ++i) cache->count += IdCacheAdd(cache, ids[i]);
}

void IdCacheAddMany(IdCache* cache, uint32_t n, const uint32_t* ids) {
    // Inserts in place only below two-thirds load, counting duplicates in n: with 16 slots, a
    // total of 10 fits (30 < 32), 11 rebuilds.
    if (3ull * (static_cast<uint64_t>(n) + cache->count) < 2ull * cache->slots.Count()) {
        for (uint32_t i = 0; i < n; ++i) cache->count += IdCacheAdd(cache, ids[i]);
        return;
    }
    Array<uint32_t> all;
    all.Grow(cache->count + n, 0);
    // The old ids must be copied out first, because the rebuild zeroes the slots.
    for (uint32_t v : cache->slots)
        if (v) all.Add(v);
    for (uint32_t i = 0; i < n; ++i) all.Add(ids[i]);
    IdCacheRebuild(cache, all.Count(), all.Data());
}
