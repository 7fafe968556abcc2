// MsgChannel: the protocol registry. One channel per (protocol, side) holds the out and in
// rows indexed by code; the registry keeps one reference to each channel and every
// connection of the protocol one more.
#include "Net/Msg/MsgLocal.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Net/Msg/MsgTest.h"

#include <new>

// Files message rows by code into channels and hands those channels out by reference count.
// MsgChannelRegister finds or creates the channel of a protocol and side, and FileRows checks and
// copies its rows; MsgChannelAcquire then counts a connection in and reports the record room the
// in rows need. The registry lock guards the list and the counts. Row lookups take no lock: they
// rely on the caller's reference and on registration being finished before the first acquire.
// Unregistering just unlinks a channel, so connections can go on using it until they release it.
struct MsgChannel {
    // The starting count is the registry's own, so linking a new channel adds nothing to it.
    uint32_t refs = 1;
    MsgChannel* next = nullptr;
    uint32_t protocol = 0;
    uint32_t side = 0;
    // Starts at the size of a record holding nothing but its code; in rows can raise it.
    uint32_t largestIn = 4;
    // Both tables may have gaps between codes. A slot whose wordCount is 0 is empty.
    Array<MsgOutDef> out;
    Array<MsgInDef> in;
};

namespace {

const char kSrc[] = "MsgChannel";

struct Registry {
    OsLock lock;
    MsgChannel* first = nullptr;
    ~Registry() {
        // Process exit: drop the registry's references; channels still held by a
        // connection live on until it releases them.
        while (MsgChannel* c = first) {
            first = c->next;
            if (--c->refs == 0) {
                c->~MsgChannel();
                MemFree(c);
            }
        }
    }
};

Registry& Reg() {
    // Built on the first call, so static initializers elsewhere can already register rows.
    static Registry s_registry;
    return s_registry;
}

// Takes no lock itself; the callers hold the registry lock around it.
MsgChannel* Find(uint32_t protocol, uint32_t side) {
    for (MsgChannel* c = Reg().first; c; c = c->next)
        if (c->protocol == protocol && c->side == side) return c;
    return nullptr;
}

// The channel was built by placement new in MemAlloc memory, so destruction and freeing are
// separate steps. It must be off the list by now, which holds because the list's own reference
// keeps the count above 0.
void Destroy(MsgChannel* c) {
    c->~MsgChannel();
    MemFree(c);
}

template <class Row>
uint32_t LargestCode(const Row* rows, uint32_t count, bool needHandler) {
    uint32_t largest = 0;
    for (uint32_t k = 0; k < count; ++k) {
        ED_ASSERT(rows[k].wordCount != 0 && rows[k].format != nullptr, kSrc, __LINE__);
        // Compiled just for row types that have a handler member, so one template serves both
        // tables.
        if constexpr (requires { rows[k].handler; })
            ED_ASSERT(!needHandler || rows[k].handler != nullptr, kSrc, __LINE__);
        if (rows[k].format[0] > largest) largest = rows[k].format[0];
    }
    return largest;
}

template <class Row>
void FileRows(MsgChannel* c, Array<Row>& table, const Row* rows, uint32_t count, uint32_t limit,
              bool in) {
    if (count == 0) return;
    ED_ASSERT(rows != nullptr, kSrc, __LINE__);
    const uint32_t largest = LargestCode(rows, count, in);
    // Codes travel in 16 bits; what side 0 sends carries bit 15 as a mark, so its own
    // codes have 15.
    ED_ASSERT(largest < (in ? 0x10000u : 0x8000u), kSrc, __LINE__);
    // The table is indexed by code, so a largest code of 40 needs 41 slots. A later call with
    // smaller codes leaves the size alone.
    if (table.Count() < largest + 1) table.Extend(largest + 1, true);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t code = rows[k].format[0];
        // A code may be filed once per table; a filled slot means a duplicate, within this call or
        // from an earlier one.
        ED_ASSERT(table[code].wordCount == 0, kSrc, __LINE__);
        const uint32_t size = MsgFormatSize(rows[k].format, rows[k].wordCount, limit);
        ED_ASSERT(size <= kMsgRecordMax, kSrc, __LINE__);
        table[code] = rows[k];
        // Received messages are unpacked into a connection's record area, so out rows have no say
        // in its size.
        if (in && size > c->largestIn) c->largestIn = size;
    }
}

} // namespace

uint32_t MsgFieldLimit(uint32_t protocol, uint32_t side, bool outTable) {
    if (protocol & 0x80) return kMsgFieldLimitLarge;
    // The two ends of a protocol get matching limits: what side 0 sends is small in its out table
    // and small in the other side's in table. Protocol 1, side 0 gives small for out and large for
    // in; side 1 gives the reverse.
    if (outTable ? side == 0 : side != 0) return kMsgFieldLimitSmall;
    return kMsgFieldLimitLarge;
}

// Computes the record room of a format at its limits, checking each field word on the way. A count
// with n 10 and shift 2 followed by its block takes 4 for the code, 4 for the count and 40 for the
// block: 48 bytes.
uint32_t MsgFormatSize(const uint32_t* format, uint32_t wordCount, uint32_t fieldLimit) {
    ED_ASSERT(format != nullptr || wordCount == 0, kSrc, __LINE__);
    if (wordCount < 2) return 4;
    uint64_t size = 4;
    uint32_t pendingBlock = 0; // reserved bytes of a type 11 waiting for its block
    bool pending = false;
    bool group = false;
    uint64_t groupStart = 0;
    uint32_t groupN = 0;
    for (uint32_t k = 1; k < wordCount; ++k) {
        const uint32_t w = format[k];
        const uint32_t type = MsgFieldType(w);
        const uint32_t n = MsgFieldN(w);
        const uint32_t shift = MsgFieldShift(w);
        ED_ASSERT(type <= kMsgFieldRepeat, kSrc, __LINE__);
        if (pending) ED_ASSERT(type == kMsgFieldBlock || type == kMsgFieldBlock2, kSrc, __LINE__);
        switch (type) {
        case kMsgFieldU32:
        case kMsgFieldWord: size += 4; break;
        case kMsgFieldTwoWords: size += 8; break;
        case kMsgFieldThreeWords: size += 12; break;
        case kMsgFieldInt:
        case kMsgFieldInt2:
            ED_ASSERT(n >= 1 && n <= 4 && n <= fieldLimit, kSrc, __LINE__);
            size += 4;
            break;
        case kMsgFieldBytes:
        case kMsgFieldBytes2:
            ED_ASSERT(n >= 1 && n <= fieldLimit, kSrc, __LINE__);
            size += n;
            break;
        case kMsgFieldBlock:
        case kMsgFieldBlock2:
            ED_ASSERT(pending, kSrc, __LINE__);
            size += pendingBlock;
            break;
        case kMsgFieldString:
            // A text unit is two bytes, hence half the field limit; an even n keeps the text's
            // room a multiple of 4.
            ED_ASSERT(shift == 1 && n % 2 == 0 && n >= 1 && n <= fieldLimit / 2, kSrc, __LINE__);
            size += 2ull * n;
            break;
        case kMsgFieldCount: {
            ED_ASSERT(shift < 16 && n >= 1, kSrc, __LINE__);
            const uint64_t bytes = uint64_t(n) << shift;
            ED_ASSERT(bytes >= 1 && bytes <= fieldLimit, kSrc, __LINE__);
            ED_ASSERT(k + 1 < wordCount, kSrc, __LINE__);
            size += 4;
            pendingBlock = uint32_t(bytes);
            pending = true;
            // Skips the reset below the switch, so the pending size is still there for the next
            // field word.
            continue; // the block that follows consumes it
        }
        case kMsgFieldRepeat:
            ED_ASSERT(!group, kSrc, __LINE__);
            ED_ASSERT(n >= 1 && n <= 128, kSrc, __LINE__);
            ED_ASSERT(k + 1 < wordCount, kSrc, __LINE__);
            size += 4;
            group = true;
            // A group has no end mark: it runs from here to the last field word, which is also why
            // a second one is refused.
            groupStart = size;
            groupN = n;
            break;
        default: break;
        }
        pending = false;
        pendingBlock = 0;
        ED_ASSERT(size <= 0xFFFFFFFFull, kSrc, __LINE__);
    }
    ED_ASSERT(!pending, kSrc, __LINE__);
    if (group) {
        const uint64_t groupSize = size - groupStart;
        ED_ASSERT(groupSize != 0, kSrc, __LINE__);
        size += groupSize * groupN;
    }
    // Saturates instead of wrapping, so a huge format cannot pass for a small one.
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
}

void MsgChannelRegister(uint32_t protocol, uint32_t side, const MsgOutDef* out, uint32_t outCount,
                        const MsgInDef* in, uint32_t inCount) {
    Registry& r = Reg();
    OsLockGuard g(r.lock);
    MsgChannel* c = Find(protocol, side);
    if (!c) {
        void* p = MemAlloc(sizeof(MsgChannel), 0, kSrc, __LINE__);
        c = new (p) MsgChannel();
        c->protocol = protocol;
        c->side = side;
        c->out.SetStep(32);
        c->in.SetStep(32);
        c->next = r.first;
        r.first = c;
    }
    // Every row is filed before the first connection of the protocol holds the channel.
    ED_ASSERT(c->refs == 1, kSrc, __LINE__);
    FileRows(c, c->out, out, outCount, MsgFieldLimit(protocol, side, true), false);
    FileRows(c, c->in, in, inCount, MsgFieldLimit(protocol, side, false), true);
}

void MsgChannelUnregister(uint32_t protocol, uint32_t side) {
    Registry& r = Reg();
    OsLockGuard g(r.lock);
    // Walks the links rather than the channels, so the head is unlinked like any other entry.
    // Without a match nothing happens.
    for (MsgChannel** link = &r.first; *link; link = &(*link)->next) {
        MsgChannel* c = *link;
        if (c->protocol != protocol || c->side != side) continue;
        *link = c->next;
        c->next = nullptr;
        if (--c->refs == 0) Destroy(c);
        return;
    }
}

MsgChannel* MsgChannelAcquire(uint32_t protocol, uint32_t side, uint32_t* largestIn) {
    Registry& r = Reg();
    OsLockGuard g(r.lock);
    MsgChannel* c = Find(protocol, side);
    if (!c) return nullptr;
    // Counted under the same lock as the lookup, so the channel cannot be destroyed in between.
    ++c->refs;
    if (largestIn) *largestIn = c->largestIn;
    return c;
}

void MsgChannelRelease(MsgChannel* channel) {
    ED_ASSERT(channel != nullptr, kSrc, __LINE__);
    Registry& r = Reg();
    OsLockGuard g(r.lock);
    ED_ASSERT(channel->refs > 0, kSrc, __LINE__);
    if (--channel->refs == 0) Destroy(channel);
}

const MsgOutDef* MsgChannelGetOutDef(MsgChannel* channel, uint32_t code) {
    ED_ASSERT(channel != nullptr, kSrc, __LINE__);
    ED_ASSERT(code < channel->out.Count(), kSrc, __LINE__);
    const MsgOutDef* row = &channel->out[code];
    // An unknown code here is the sender's own mistake, so it asserts; MsgChannelGetInDef gets its
    // code from the wire and answers null instead.
    ED_ASSERT(row->wordCount != 0, kSrc, __LINE__);
    return row;
}

const MsgInDef* MsgChannelGetInDef(MsgChannel* channel, uint32_t code) {
    ED_ASSERT(channel != nullptr, kSrc, __LINE__);
    if (code >= channel->in.Count()) return nullptr;
    const MsgInDef* row = &channel->in[code];
    return row->wordCount ? row : nullptr;
}

uint32_t MsgChannelProtocol(const MsgChannel* channel) { return channel->protocol; }

// Includes the registry's reference: 1 when registered without connections, 3 with two
// connections, 0 when not registered.
uint32_t MsgChannelRefCount(uint32_t protocol, uint32_t side) {
    Registry& r = Reg();
    OsLockGuard g(r.lock);
    MsgChannel* c = Find(protocol, side);
    return c ? c->refs : 0;
}
