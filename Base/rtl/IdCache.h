// IdCache: a compact set of non-zero u32 ids (open addressing, linear probing, power-of-two
// slots kept below two thirds full by rebuilding). Id 0 marks an empty slot and is never
// stored. Clearing is one pass, for searches that reuse one set many times. Checks fail
// with source "IdCache". No lock: a set belongs to one thread.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

struct IdCache {
    uint32_t count = 0; // ids added through IdCacheAddMany / IdCacheRebuild
    uint32_t mask = 0;  // slot count - 1
    Array<uint32_t> slots;
};

// 1 when added, 0 when already present (the id count is not changed). The set must have
// slots (IdCacheReset, IdCacheRebuild or IdCacheAddMany first).
uint32_t IdCacheAdd(IdCache* cache, uint32_t id);
// Adds n ids, rebuilding first when the table would pass two thirds; counts the new ids.
void IdCacheAddMany(IdCache* cache, uint32_t n, const uint32_t* ids);
uint32_t IdCacheContains(const IdCache* cache, uint32_t id);
// For an empty set: slots for n ids (2 n rounded up to a power of two), all zero.
void IdCacheReset(IdCache* cache, uint32_t n);
// Empties the set, sizes it for n ids and adds them.
void IdCacheRebuild(IdCache* cache, uint32_t n, const uint32_t* ids);
// Empties the set, keeping the slot count.
void IdCacheClear(IdCache* cache);
