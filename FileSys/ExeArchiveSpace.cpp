// ExeArchive: the free space of an open archive (CArchiveSpace).
//
// Free extents live in two B-trees over the same items: by (size, offset) for best fit and
// by (offset, size) for finding neighbours. Frees wait in the pending list until a commit
// starts, then in the ready list until that commit has completed; their records are
// recycled through a small spare list.
#include "FileSys/ExeArchive.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <cstddef>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeArchive";
const char kRecordSource[] = "ArchiveFree";
constexpr uint32_t kSpareRecords = 16;

using Extent = CArchiveSpace::Extent;

int CompareBySize(const void* key, const void* item, uintptr_t) {
    const Extent* a = static_cast<const Extent*>(key);
    const Extent* b = static_cast<const Extent*>(item);
    if (a->size != b->size) return a->size < b->size ? -1 : 1;
    if (a->offset != b->offset) return a->offset < b->offset ? -1 : 1;
    return 0;
}

int CompareByOffset(const void* key, const void* item, uintptr_t) {
    const Extent* a = static_cast<const Extent*>(key);
    const Extent* b = static_cast<const Extent*>(item);
    if (a->offset != b->offset) return a->offset < b->offset ? -1 : 1;
    if (a->size != b->size) return a->size < b->size ? -1 : 1;
    return 0;
}

uint64_t EndOf(const Extent& e) { return e.offset + e.size; }

} // namespace

CArchiveSpace::CArchiveSpace()
    : m_bySize(CompareBySize, sizeof(Extent)), m_byOffset(CompareByOffset, sizeof(Extent)) {
    m_pending.Init(offsetof(Record, link));
    m_ready.Init(offsetof(Record, link));
    m_spare.Init(offsetof(Record, link));
}

CArchiveSpace::~CArchiveSpace() {
    Clear();
    while (Record* r = m_spare.First()) {
        m_spare.Remove(r);
        MemFree(r);
    }
    m_spareCount = 0;
}

uint32_t CArchiveSpace::Pad(uint32_t size) const {
    uint64_t b = m_blockSize;
    return static_cast<uint32_t>((uint64_t(size) + b - 1) / b * b);
}

void CArchiveSpace::InsertFree(uint64_t offset, uint32_t size) {
    Extent e{offset, size};
    m_bySize.Insert(&e);
    m_byOffset.Insert(&e);
    ++m_freeCount;
}

void CArchiveSpace::RemoveFree(const Extent& e) {
    Extent key = e; // the trees free their own copies
    m_bySize.Remove(&key);
    m_byOffset.Remove(&key);
    --m_freeCount;
}

bool CArchiveSpace::HasFree(uint64_t offset, uint32_t size) const {
    Extent key{offset, size};
    return m_byOffset.Find(&key) != nullptr;
}

bool CArchiveSpace::IsFree(uint64_t offset) const {
    // The free extent with the greatest offset not above the byte's.
    Extent key{offset + 1, 0};
    const Extent* e = static_cast<const Extent*>(m_byOffset.Below(&key));
    return e && offset < EndOf(*e);
}

uint64_t CArchiveSpace::Allocate(uint32_t size) {
    ED_ASSERT(size > 0, kSource, 101);
    uint32_t padded = Pad(size);
    // The smallest extent of at least the padded size, the lowest offset among equal sizes.
    Extent key{0, padded};
    const Extent* fit = static_cast<const Extent*>(m_bySize.LowerBound(&key));
    if (!fit) {
        uint64_t at = m_logicalEnd;
        m_logicalEnd += padded;
        return at;
    }
    Extent found = *fit;
    RemoveFree(found);
    if (found.size > padded) InsertFree(found.offset + padded, found.size - padded);
    return found.offset;
}

void CArchiveSpace::AddRecord(List<Record>& list, uint64_t offset, uint32_t size) {
    Record* r = m_spare.First();
    if (r) {
        m_spare.Remove(r);
        --m_spareCount;
    } else {
        r = new (MemAlloc(sizeof(Record), 0, kRecordSource, 0)) Record();
    }
    r->extent = {offset, size};
    list.InsertTail(r);
}

void CArchiveSpace::Recycle(Record* r) {
    if (m_spareCount < kSpareRecords) {
        m_spare.InsertTail(r);
        ++m_spareCount;
    } else {
        MemFree(r);
    }
}

void CArchiveSpace::Free(uint64_t offset, uint32_t size) {
    if (size) AddRecord(m_pending, offset, Pad(size));
}

void CArchiveSpace::MakeReady() {
    if (!m_pending.Empty()) m_ready.MoveRange(m_pending, nullptr, nullptr, List<Record>::kBefore, nullptr);
}

void CArchiveSpace::ReadyToPending() {
    // The ready ones were freed first: they go in front of the pending ones.
    if (!m_ready.Empty()) m_pending.MoveRange(m_ready, nullptr, nullptr, List<Record>::kAfter, nullptr);
}

void CArchiveSpace::ApplyReady() {
    while (Record* r = m_ready.First()) {
        m_ready.Remove(r);
        uint64_t off = r->extent.offset;
        uint64_t end = off + r->extent.size;
        Recycle(r);
        if (end >= m_logicalEnd) {
            // The end of the archive moves down, and past a free extent ending there.
            m_logicalEnd = off;
            if (const Extent* last = static_cast<const Extent*>(m_byOffset.Last())) {
                ED_ASSERT(EndOf(*last) <= m_logicalEnd, kSource, 141);
                if (EndOf(*last) == m_logicalEnd) {
                    Extent gone = *last;
                    m_logicalEnd = gone.offset;
                    RemoveFree(gone);
                }
            }
            continue;
        }
        // Join the free neighbours that touch the record.
        Extent key{off, 0};
        const Extent* after = static_cast<const Extent*>(m_byOffset.LowerBound(&key));
        ED_ASSERT(!after || after->offset >= end, kSource, 141);
        const Extent* before = static_cast<const Extent*>(m_byOffset.Below(&key));
        if (before) {
            ED_ASSERT(EndOf(*before) <= off, kSource, 144);
            if (EndOf(*before) == off) {
                Extent gone = *before;
                off = gone.offset;
                RemoveFree(gone);
            }
        }
        if (after && after->offset == end) {
            Extent gone = *after;
            end += gone.size;
            RemoveFree(gone);
        }
        // A free extent never reaches the logical end (end > size 32 bits cannot happen:
        // neighbours that touch were joined when they were freed, below the end).
        if (end >= m_logicalEnd)
            m_logicalEnd = off;
        else
            InsertFree(off, static_cast<uint32_t>(end - off));
    }
}

bool CArchiveSpace::Rebuild(const Array<Extent>& extents, uint64_t fileSize) {
    Clear();
    Array<Extent> sorted(extents);
    std::sort(sorted.begin(), sorted.end(), [](const Extent& x, const Extent& y) { return x.offset < y.offset; });
    for (const Extent& e : sorted) {
        if (!e.size) continue;
        if (e.offset < m_logicalEnd || !ArchiveFits(e.offset, e.size, fileSize)) {
            Clear();
            return false;
        }
        if (e.offset > m_logicalEnd) {
            uint64_t gap = e.offset - m_logicalEnd;
            if (gap > 0xFFFFFFFFu) {
                Clear();
                return false;
            }
            AddRecord(m_pending, m_logicalEnd, static_cast<uint32_t>(gap));
        }
        m_logicalEnd = e.offset + Pad(e.size);
    }
    // The gaps all lie below the logical end.
    MakeReady();
    ApplyReady();
    return true;
}

void CArchiveSpace::Clear() {
    m_bySize.Clear();
    m_byOffset.Clear();
    m_freeCount = 0;
    while (Record* r = m_pending.First()) {
        m_pending.Remove(r);
        Recycle(r);
    }
    while (Record* r = m_ready.First()) {
        m_ready.Remove(r);
        Recycle(r);
    }
    m_logicalEnd = 0;
}
