// Riff: chunk containers behind "HRiff" handles (tag 0: lookups are not checked).
#include "Base/rtl/Riff.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstring>
#include <new>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Riff";

const uint8_t kMagic[4] = {0x66, 0x66, 0x71, 0x74}; // "ffqt"
constexpr uint32_t kHeaderSize = 5;
constexpr uint32_t kMaxType = 8;

// The three container bits go in m_flags and kChunkWriting in a chunk's flags; both fields use the
// value 1, so a bit must be tested against the right field.
enum : uint32_t {
    kContainerUseBuffer = 1,
    kContainerWritable = 2,
    kContainerAddOnly = 4,
    kChunkWriting = 1,
};

// One chunk, keyed by id. Its data points either into the memory given to RiffOpen (or the
// container's copy of it) or into its own bytes array once written through RiffBeginChunk and
// RiffEndChunk. A size of 0 means no content: RiffGetChunk and RiffSave treat such an entry as
// absent.
struct RiffChunk {
    HashLink link;
    uint32_t id;
    uint32_t flags;
    // Counts RiffGetChunk results not yet released; RiffBeginChunk asserts that it is 0, because
    // rewriting would invalidate the pointers handed out.
    uint32_t readers;
    const uint8_t* data;
    uint32_t size;
    Array<uint8_t> bytes;
};

using ChunkTable = Hash<RiffChunk, HashByMember<RiffChunk, uint32_t, &RiffChunk::id>>;

class RiffContainer : public CRefObject {
public:
    RiffContainer(uint32_t type, uint32_t flags) : m_type(type), m_flags(flags), m_total(kHeaderSize) {
        m_chunks.Init(0, 8);
    }
    ~RiffContainer() override {
        // Chunks are built by placement new in MemAlloc memory, so each is unlinked, destroyed
        // explicitly and then freed.
        while (RiffChunk* c = m_chunks.First()) {
            m_chunks.Remove(c);
            c->~RiffChunk();
            MemFree(c);
        }
        if (m_buffer && !(m_flags & kContainerUseBuffer)) MemFree(m_buffer);
    }

    RiffChunk* Find(uint32_t id) const { return m_chunks.Find(id); }
    RiffChunk* Add(uint32_t id, int line) {
        // The empty parentheses value-initialise the struct, so flags, readers, data and size
        // start at zero.
        auto* c = new (MemAlloc(sizeof(RiffChunk), MemAllocZero, kSource, line)) RiffChunk();
        c->id = id;
        c->bytes.SetStep(256);
        m_chunks.Add(c, ChunkTable::HashOf(id));
        return c;
    }

    uint32_t m_type;
    uint32_t m_flags;
    // The exact size RiffSave will write: 5 header bytes plus 8 + size for each chunk with
    // content. One chunk of 10 bytes gives 5 + 18 = 23. Every change of a chunk's size must be
    // mirrored here.
    uint32_t m_total;
    // Set only when RiffOpen copied its input. With kContainerUseBuffer it stays null and the
    // chunks point into the caller's memory, which must then outlive the container.
    uint8_t* m_buffer = nullptr;
    ChunkTable m_chunks;
};

RiffContainer* Get(HRiff riff) {
    return static_cast<RiffContainer*>(
        HandleGetObject(reinterpret_cast<HandleRecord*>(riff), HandleTagUnchecked));
}

// Reads little-endian byte by byte, since chunks follow a 5-byte header and have no alignment.
uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

HRiff Register(RiffContainer* c) {
    return static_cast<HRiff>(reinterpret_cast<uintptr_t>(HandleCreate(c, "HRiff", HandleTagUnchecked)));
}

} // namespace

uint32_t RiffGetType(uint32_t size, const void* data) {
    ED_ASSERT(data != nullptr || size == 0, kSource, 128);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size < kHeaderSize || !p || std::memcmp(p, kMagic, 4) != 0 || p[4] > kMaxType) return 0;
    return p[4];
}

HRiff RiffCreate(uint32_t type) {
    if (type < 1 || type > kMaxType) {
        EdErrorAssertFailed("", kSource, 146);
    }
    return Register(new (kSource, 146) RiffContainer(type, kContainerWritable));
}

HRiff RiffOpen(uint32_t flags, uint32_t size, const void* data) {
    ED_ASSERT(data != nullptr || size == 0, kSource, 163);
    const uint8_t* src = static_cast<const uint8_t*>(data);
    // The header comes from outside data: a bad one is rejected, not asserted.
    if (size < kHeaderSize || std::memcmp(src, kMagic, 4) != 0 || src[4] > kMaxType) {
        LogPrintfA(LogProblem, "Riff: Invalid header (%u bytes)", size);
        return HRiff::None;
    }
    auto* c = new (kSource, 176) RiffContainer(src[4], flags & (kContainerUseBuffer | kContainerWritable | kContainerAddOnly));
    const uint8_t* p = src;
    if (!(flags & kContainerUseBuffer)) {
        c->m_buffer = static_cast<uint8_t*>(MemAllocCopy(src, size, 0, kSource, 176));
        p = c->m_buffer;
    }
    // The offset never passes size, so the unsigned subtraction cannot wrap. Fewer than 8 bytes
    // left cannot hold a chunk header and are ignored.
    for (uint32_t at = kHeaderSize; size - at >= 8;) {
        uint32_t id = Load32(p + at), chunkSize = Load32(p + at + 4);
        // Comparing with what remains, rather than adding chunkSize to the offset, keeps a huge
        // claimed size from wrapping past the check.
        if (chunkSize > size - at - 8) {
            // A cut file: its last chunk claims more bytes than remain. The chunks before it
            // are kept.
            LogPrintfA(LogProblem, "Riff: Chunk %u of %u bytes runs past the end of the data", id, chunkSize);
            break;
        }
        const uint8_t* bytes = p + at + 8;
        // Advances before the zero-size test, so that its continue cannot loop on the same chunk.
        at += 8 + chunkSize;
        if (chunkSize == 0) {
            LogPrintfA(LogInfo, "Riff: Discarding zero byte chunk %u", id);
            continue;
        }
        RiffChunk* chunk = c->Find(id);
        if (!chunk) {
            chunk = c->Add(id, 212);
        } else {
            // For a repeated id the last chunk wins, so the earlier one leaves the total: 10
            // bytes, then 4 under the same id, take it from 23 to 5 to 17. The old size is never 0
            // here, as empty chunks are skipped above.
            c->m_total -= 8 + chunk->size;
        }
        chunk->data = bytes;
        chunk->size = chunkSize;
        c->m_total += 8 + chunkSize;
    }
    return Register(c);
}

void RiffClose(HRiff riff) { HandleClose(reinterpret_cast<HandleRecord*>(riff)); }

// Appends to whatever the array already holds. With 100 bytes present and a total of 23, the
// header lands at 100, the first chunk at 105 and the end at 123. A chunk still being written has
// size 0 and is left out.
void RiffSave(HRiff riff, Array<uint8_t>* out) {
    RiffContainer* c = Get(riff);
    ED_ASSERT(c != nullptr, kSource, 231);
    ED_ASSERT(out != nullptr, kSource, 232);
    uint32_t start = out->Count();
    out->Grow(start + c->m_total, start + c->m_total);
    // Taken after Grow, which may move the storage.
    uint8_t* base = out->Data() + start;
    const uint8_t* end = base + c->m_total;
    std::memcpy(base, kMagic, 4);
    base[4] = uint8_t(c->m_type);
    uint8_t* w = base + kHeaderSize;
    for (RiffChunk* chunk = c->m_chunks.First(); chunk; chunk = c->m_chunks.Next(chunk)) {
        if (chunk->size == 0) continue;
        ED_ASSERT(uint64_t(end - w) >= 8ull + chunk->size, kSource, 69);
        Store32(w, chunk->id);
        Store32(w + 4, chunk->size);
        std::memcpy(w + 8, chunk->data, chunk->size);
        w += 8 + chunk->size;
    }
    // Fails if m_total has drifted from the chunks actually stored.
    ED_ASSERT(w == end, kSource, 259);
}

// A non-null result must be paired with one RiffReleaseChunk. A missing or empty chunk gives null
// and size 0 without counting a reader, so it must not be released.
const void* RiffGetChunk(HRiff riff, uint32_t id, uint32_t* size) {
    RiffContainer* c = Get(riff);
    ED_ASSERT(c != nullptr, kSource, 272);
    ED_ASSERT(size != nullptr, kSource, 272);
    *size = 0;
    RiffChunk* chunk = c->Find(id);
    if (!chunk) return nullptr;
    ED_ASSERT(!(chunk->flags & kChunkWriting), kSource, 279);
    if (chunk->size == 0) return nullptr;
    ++chunk->readers;
    *size = chunk->size;
    return chunk->data;
}

void RiffReleaseChunk(HRiff riff, uint32_t id) {
    RiffContainer* c = Get(riff);
    ED_ASSERT(c != nullptr, kSource, 302);
    RiffChunk* chunk = c->Find(id);
    ED_ASSERT(chunk != nullptr, kSource, 302);
    ED_ASSERT(chunk->readers != 0, kSource, 303);
    ED_ASSERT(!(chunk->flags & kChunkWriting), kSource, 305);
    --chunk->readers;
}

// Returns the array to fill; the content counts only after RiffEndChunk. An existing chunk loses
// its old content at once, and an add-only container refuses an id it already has, even if it is
// also writable.
Array<uint8_t>* RiffBeginChunk(HRiff riff, uint32_t id) {
    RiffContainer* c = Get(riff);
    ED_ASSERT(c != nullptr && (c->m_flags & (kContainerWritable | kContainerAddOnly)), kSource, 317);
    RiffChunk* chunk = c->Find(id);
    if (chunk) {
        ED_ASSERT(!(c->m_flags & kContainerAddOnly), kSource, 325);
        ED_ASSERT(!(chunk->flags & kChunkWriting), kSource, 326);
        ED_ASSERT(chunk->readers == 0, kSource, 327);
        if (chunk->size) {
            // Holds because the total also includes the 5 header bytes.
            ED_ASSERT(c->m_total > 8 + chunk->size, kSource, 333);
            c->m_total -= 8 + chunk->size;
        }
        chunk->data = nullptr;
        chunk->size = 0;
    } else {
        chunk = c->Add(id, 340);
    }
    chunk->flags |= kChunkWriting;
    chunk->bytes.Truncate(0);
    return &chunk->bytes;
}

void RiffEndChunk(HRiff riff, uint32_t id) {
    RiffContainer* c = Get(riff);
    ED_ASSERT(c != nullptr, kSource, 363);
    RiffChunk* chunk = c->Find(id);
    ED_ASSERT(chunk != nullptr, kSource, 363);
    ED_ASSERT(chunk->flags & kChunkWriting, kSource, 364);
    ED_ASSERT(c->m_flags & (kContainerWritable | kContainerAddOnly), kSource, 366);
    chunk->flags &= ~kChunkWriting;
    // Captures the array's current storage, so the pointer from RiffBeginChunk must not be used to
    // change the array after this.
    chunk->data = chunk->bytes.Data();
    chunk->size = chunk->bytes.Count();
    // A chunk ended with no bytes adds nothing, matching its omission from RiffSave; rewriting a
    // chunk as empty thus removes it from the output.
    if (chunk->size) c->m_total += 8 + chunk->size;
}
