// MsgPerf: the process-wide traffic counters (bytes received and sent in 512-ms buckets)
// and the per-context connection table of property slot 9.
#include "Net/Msg/MsgLocal.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"

#include <atomic>
#include <new>

namespace {

// Keeps running byte totals in a ring of time slots and derives a rate from the difference between
// two of them. MsgPerfAdd moves the ring on when the clock enters a new bucket, and MsgPerfGetRate
// measures from the oldest slot still in range to the current one. Both share the one Perf of
// State(), whose lock covers moving and scanning the ring. Separately, a static object registers
// the procedures that create and destroy a connection table.
const char kSrc[] = "MsgPerf";
constexpr uint32_t kSlots = 8;
constexpr uint32_t kBucketMask = ~511u;
constexpr uint32_t kRateSpanMs = 4096;

struct PerfSlot {
    uint32_t bucket = 0;
    std::atomic<uint32_t> total{0};
};
struct PerfCounter {
    std::atomic<uint32_t> current{0};
    PerfSlot slots[kSlots];
};

struct Perf {
    OsLock lock;
    PerfCounter counters[2];
};

Perf& State() {
    static Perf s_perf;
    return s_perf;
}

void* TableCreate() {
    void* mem = MemAlloc(sizeof(Array<MsgConn*>), 0, kSrc, __LINE__);
    auto* table = new (mem) Array<MsgConn*>();
    table->SetStep(64);
    return table;
}

void TableDestroy(void* object) {
    if (!object) return;
    auto* table = static_cast<Array<MsgConn*>*>(object);
    // Placement new on MemAlloc memory needs the destructor called by hand before MemFree.
    table->~Array<MsgConn*>();
    MemFree(table);
}

} // namespace

void MsgPerfAdd(uint32_t counter, uint32_t bytes) {
    ED_ASSERT(counter < 2, kSrc, __LINE__);
    Perf& p = State();
    PerfCounter& c = p.counters[counter];
    const uint32_t bucket = MsgNowMs() & kBucketMask;
    uint32_t cur = c.current.load();
    if (c.slots[cur].bucket != bucket) {
        OsLockGuard g(p.lock);
        // Another thread may have moved the ring on during the wait for the lock; without this
        // second look one bucket would take two slots.
        cur = c.current.load();
        if (c.slots[cur].bucket != bucket) {
            const uint32_t next = (cur + 1) % kSlots;
            c.slots[next].bucket = bucket;
            // The total carries over from slot to slot, so a rate needs only one subtraction.
            c.slots[next].total.store(c.slots[cur].total.load());
            c.current.store(next);
            cur = next;
        }
    }
    c.slots[cur].total.fetch_add(bytes);
}

uint32_t MsgPerfGetRate(uint32_t counter) {
    ED_ASSERT(counter < 2, kSrc, __LINE__);
    Perf& p = State();
    OsLockGuard g(p.lock);
    PerfCounter& c = p.counters[counter];
    const uint32_t now = MsgNowMs() & kBucketMask;
    const uint32_t cur = c.current.load();
    // Runs from the oldest slot to the current one. With now 10240, a slot of bucket 8192 at 4000
    // bytes and a current total of 12192, the rate is 8192 * 1000 / 2048 = 4000 bytes per second.
    for (uint32_t k = 1; k <= kSlots; ++k) {
        const PerfSlot& s = c.slots[(cur + k) % kSlots];
        if (now - s.bucket > kRateSpanMs) continue;
        const uint32_t span = now - s.bucket;
        if (span == 0) return 0;
        const uint64_t bytes = c.slots[cur].total.load() - s.total.load();
        return uint32_t(bytes * 1000 / span);
    }
    return 0;
}

void MsgPropRegister() {
    PropSetCreateProc(PropSlotMsgConn, &TableCreate);
    PropSetDestroyProc(PropSlotMsgConn, &TableDestroy);
}

namespace {

// The slot's procedures are in place before any context is created, like the base
// library's own slots; this file is linked with every connection.
struct PropStartup {
    PropStartup() { MsgPropRegister(); }
} s_propStartup;

} // namespace
