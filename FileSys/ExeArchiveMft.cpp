// ExeArchive: the MFT of an open archive (CArchiveMft): entries, chains and free numbers.
#include "FileSys/ExeArchive.h"

#include "Base/rtl/Crc.h"
#include "Ed/EdError.h"

#include <utility>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeArchive";

} // namespace

// Keeps the entry table of an open archive, where each stored file is a chain of entries, one per
// stream, linked by next from a head entry, and 0 ends a chain. NewEntry hands out numbers and
// SetData then gives an entry its place through m_space, while FreeChain returns both. Numbers
// below kArchiveFirstFile are never put on the free list by Swap, which rebuilds it from the table
// it takes in.
void CArchiveMft::Reset(uint32_t count) {
    m_entries.Reallocate(count, 0);
    m_entries.Extend(count, true);
    m_free.Truncate(0);
}

void CArchiveMft::Swap(Array<MftEntry>& entries) {
    std::swap(m_entries, entries);
    m_free.Truncate(0);
    for (uint32_t n = kArchiveFirstFile; n < m_entries.Count(); ++n)
        if (!(m_entries[n].flags & kMftInUse)) m_free.Add(n);
}

uint32_t CArchiveMft::NewEntry(uint32_t head, uint32_t stream) {
    if (head) {
        ED_ASSERT(head >= kArchiveFirstFile && head < m_entries.Count(), kSource, 200);
        ED_ASSERT((m_entries[head].flags & 3) == 3, kSource, 201);
        ED_ASSERT(FindStream(head, stream) == 0, kSource, 202);
    }
    uint32_t n;
    if (!m_free.Empty()) {
        // Listed numbers stay below the count: FreeChain drops the last entry from the table
        // instead of listing it.
        n = m_free.Last();
        m_free.RemoveLast();
    } else {
        n = m_entries.Count();
        m_entries.Add(MftEntry{});
    }
    MftEntry& e = m_entries[n];
    // An entry that Swap found unused may still hold old fields.
    e = MftEntry{};
    e.stream = static_cast<uint8_t>(stream);
    if (!head) {
        e.flags = kMftInUse | kMftHead;
    } else {
        e.flags = kMftInUse;
        // Linked right after the head, so the head's number stays valid: 20 -> 21 becomes 20 -> 30
        // -> 21 for a new 30.
        e.next = m_entries[head].next;
        m_entries[head].next = n;
    }
    return n;
}

void CArchiveMft::ReserveFixed(uint32_t n) {
    ED_ASSERT(n >= 1 && n < kArchiveFirstFile && n < m_entries.Count(), kSource, 212);
    MftEntry& e = m_entries[n];
    ED_ASSERT(!(e.flags & kMftInUse) && e.size == 0, kSource, 213);
    e = MftEntry{};
    e.flags = kMftInUse | kMftHead;
}

uint64_t CArchiveMft::SetData(uint32_t n, uint32_t size, uint32_t tagLength, uint32_t crc) {
    MftEntry& e = m_entries[n];
    ED_ASSERT(tagLength <= size && (e.flags & kMftInUse), kSource, 226);
    // The old extent only joins the pending frees, so the allocation below cannot return it and
    // the old bytes stay intact until a commit has completed.
    if (e.size) m_space.Free(e.offset, e.size);
    uint64_t at = size ? m_space.Allocate(size) : 0;
    e.offset = at;
    e.size = size;
    e.tagLength = static_cast<uint16_t>(tagLength);
    e.crc = crc;
    return at;
}

void CArchiveMft::FreeChain(uint32_t head) {
    ED_ASSERT(head >= kArchiveFirstFile && head < m_entries.Count() && (m_entries[head].flags & 3) == 3, kSource,
              238);
    uint32_t n = head;
    uint32_t guard = 0;
    while (n && n < m_entries.Count() && guard++ <= m_entries.Count()) {
        MftEntry& e = m_entries[n];
        // Read before the entry is cleared, which zeroes the link.
        uint32_t next = e.next;
        if (e.size) m_space.Free(e.offset, e.size);
        e = MftEntry{};
        if (n + 1 == m_entries.Count())
            m_entries.RemoveLast();
        else
            m_free.Add(n);
        n = next;
    }
}

uint32_t CArchiveMft::FindStream(uint32_t head, uint32_t stream) const {
    uint32_t n = head;
    uint32_t guard = 0;
    // The guard ends the walk with 0 when damaged links form a loop.
    while (n && n < m_entries.Count() && guard++ <= m_entries.Count()) {
        if (m_entries[n].stream == stream) return n;
        n = m_entries[n].next;
    }
    return 0;
}

uint32_t CArchiveMft::ChainHead(uint32_t n) const {
    uint32_t guard = 0;
    while (n < m_entries.Count() && !(m_entries[n].flags & kMftHead) && m_entries.Count() > kArchiveFirstFile &&
           guard++ < m_entries.Count()) {
        // Links run forward only, so each step back scans the table for the entry pointing at n;
        // with none, the entry reached is returned though it is no head.
        uint32_t prev = 0;
        for (uint32_t k = kArchiveFirstFile; k < m_entries.Count(); ++k)
            if ((m_entries[k].flags & kMftInUse) && m_entries[k].next == n) {
                prev = k;
                break;
            }
        if (!prev) break;
        n = prev;
    }
    return n;
}

uint32_t CArchiveMft::NextInUse(uint32_t n, bool headsOnly) const {
    uint32_t want = headsOnly ? kMftInUse | kMftHead : kMftInUse;
    // Start with 0 and pass each result back in; 0 means the end.
    for (uint32_t k = n < kArchiveFirstFile ? kArchiveFirstFile : n + 1; k < m_entries.Count(); ++k)
        if ((m_entries[k].flags & want) == want) return k;
    return 0;
}

uint32_t CArchiveMft::Crc(const MftEntry* entries, uint32_t count) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(entries);
    uint32_t crc = CrcCompute(0, p, 72);
    // Bytes 72 to 95 are left out, so changing them keeps the CRC; the table must span at least 96
    // bytes, as the subtraction is unsigned.
    return CrcCompute(crc, p + 96, size_t(count) * sizeof(MftEntry) - 96);
}

uint32_t CArchiveMft::Crc() const { return Crc(m_entries.Data(), m_entries.Count()); }
