// Container figures: Array append (beside std::vector as a yardstick) and Hash lookups.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "bench/support/HvBench.h"

#include <cstddef>
#include <vector>

namespace {

constexpr uint32_t kAppendCount = 1u << 20;

struct Entry {
    uint32_t id;
    HashLink hash;
    uint32_t value;
};
using EntryHash = Hash<Entry, HashByMember<Entry, uint32_t, &Entry::id>>;

// A table of n entries with ids spread over the key space; lookups hit every entry once.
struct Table {
    explicit Table(uint32_t n) : entries(n) {
        table.Init(offsetof(Entry, hash), 8);
        for (uint32_t i = 0; i < n; ++i) {
            Entry* e = &entries.AtMut(i);
            new (e) Entry();
            e->id = i * 2654435761u;
            e->value = i;
            table.Add(e, EntryHash::HashOf(e->id));
        }
    }
    Array<Entry> entries; // outlives the table
    EntryHash table;
};

uint64_t LookupAll(Table& t, uint32_t rounds) {
    uint32_t sum = 0;
    const uint32_t n = t.entries.Count();
    for (uint32_t r = 0; r < rounds; ++r)
        for (uint32_t i = 0; i < n; ++i) sum += t.table.Find(i * 2654435761u)->value;
    HvBenchKeep(sum);
    return static_cast<uint64_t>(n) * rounds;
}

} // namespace

HV_BENCH(ArrayAppendU32_1M, 9) {
    Array<uint32_t> a;
    for (uint32_t i = 0; i < kAppendCount; ++i) a.Add(i);
    HvBenchKeep(a.Data()[a.Count() - 1]);
    return kAppendCount;
}

// The same appends into storage grown beforehand: the cost of Add itself.
HV_BENCH(ArrayAppendU32Reserved_1M, 9) {
    static Array<uint32_t> a;
    a.Grow(kAppendCount, 0);
    for (uint32_t i = 0; i < kAppendCount; ++i) a.Add(i);
    HvBenchKeep(a.Data()[a.Count() - 1]);
    a.Truncate(0);
    return kAppendCount;
}

HV_BENCH(ArrayAppend16Byte_1M, 9) {
    struct Rec { uint32_t a, b, c, d; };
    Array<Rec> a;
    for (uint32_t i = 0; i < kAppendCount; ++i) a.Add(Rec{i, i, i, i});
    HvBenchKeep(a.Data()[a.Count() - 1]);
    return kAppendCount;
}

HV_BENCH(StdVectorPushBackU32_1M, 9) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < kAppendCount; ++i) v.push_back(i);
    HvBenchKeep(v.back());
    return kAppendCount;
}

HV_BENCH(HashLookupHit_4K, 9) {
    static Table t(4096); // about 4 per bucket at 1,024 buckets
    return LookupAll(t, 64);
}

HV_BENCH(HashLookupHit_64K, 5) {
    static Table t(65536); // at the 1,024-bucket limit: chains of about 64
    return LookupAll(t, 2);
}

HV_BENCH_UNIT(HashBytes16, 9, "bytes") {
    uint8_t key[16] = {};
    uint32_t h = 0;
    for (uint32_t i = 0; i < kAppendCount; ++i) {
        key[i & 15] = static_cast<uint8_t>(i);
        h += HashBytes(key, 16);
    }
    HvBenchKeep(h);
    return static_cast<uint64_t>(kAppendCount) * 16;
}
