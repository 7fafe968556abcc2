// ExeArchive: the directory of an open archive (CArchiveDirectory).
//
// Every file id in use has one node: in the hash of ids, and in the doubly linked list of
// the MFT index it names (the per-index table holds each list's first node and length).
// Nodes come from blocks and are recycled through a spare list.
#include "FileSys/ExeArchive.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstddef>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeArchive";
const char kNodeSource[] = "ArchiveDirNode";

// The largest power of two not above slots + 512, at least 16.
uint32_t BucketsFor(uint32_t slots) {
    uint64_t want = uint64_t(slots) + 512;
    uint32_t n = 16;
    while (uint64_t(n) * 2 <= want && n < 0x80000000u) n <<= 1;
    return n;
}

} // namespace

CArchiveDirectory::CArchiveDirectory() {
    m_hash.Init(static_cast<uint32_t>(offsetof(Node, hash)), BucketsFor(0));
    m_hash.SetLimit(m_hash.BucketCount()); // the table grows only as the slots grow
}

CArchiveDirectory::~CArchiveDirectory() {
    Clear();
    for (Node* block : m_blocks) MemFree(block);
}

uint32_t CArchiveDirectory::Lookup(FileId id) const {
    const Node* n = FindNode(id);
    return n ? n->index : 0;
}

CArchiveDirectory::Node* CArchiveDirectory::NewNode() {
    if (!m_spareNodes) {
        uint32_t base = m_slots.Count() > m_hash.BucketCount() ? m_slots.Count() : m_hash.BucketCount();
        uint32_t capacity = (base + 256 + 511) / 512 * 512;
        ED_ASSERT(capacity > m_nodeCapacity, kSource, 280);
        uint32_t count = capacity - m_nodeCapacity;
        // An impossible size saturates so that it reaches the heap's size check.
        uint64_t bytes = uint64_t(sizeof(Node)) * count;
        Node* block = static_cast<Node*>(
            MemAlloc(bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes), 0, kNodeSource, 0));
        m_blocks.Add(block);
        for (uint32_t i = count; i-- > 0;) {
            Node* n = new (&block[i]) Node();
            n->next = m_spareNodes;
            m_spareNodes = n;
        }
        m_nodeCapacity = capacity;
    }
    Node* n = m_spareNodes;
    m_spareNodes = n->next;
    return n;
}

void CArchiveDirectory::GrowBuckets() {
    uint32_t want = BucketsFor(m_slots.Count());
    if (want <= m_hash.BucketCount()) return;
    m_hash.Resize(want);
    m_hash.SetLimit(want);
}

void CArchiveDirectory::Enter(FileId id, uint32_t slot, uint32_t index) {
    Node* n = NewNode();
    n->id = id;
    n->slot = slot;
    n->index = index;
    m_hash.Add(n, NodeKey::HashOf(id));
    if (index >= m_indexes.Count()) m_indexes.Extend(index + 1, true);
    IndexEntry& list = m_indexes[index];
    n->prev = nullptr;
    n->next = list.first;
    if (list.first) list.first->prev = n;
    list.first = n;
    ++list.count;
}

void CArchiveDirectory::Add(FileId id, uint32_t index) {
    ED_ASSERT(id && index && !FindNode(id), kSource, 282);
    uint32_t slot;
    if (!m_freeSlots.Empty()) {
        slot = m_freeSlots.Last();
        m_freeSlots.RemoveLast();
    } else {
        slot = m_slots.Count();
        m_slots.Add(DirSlot{});
        GrowBuckets();
    }
    m_slots[slot] = {id, index};
    Enter(id, slot, index);
}

void CArchiveDirectory::FreeSlot(uint32_t slot) {
    if (slot + 1 == m_slots.Count()) {
        m_slots.RemoveLast();
    } else {
        m_slots[slot] = {0, 0};
        m_freeSlots.Add(slot);
    }
}

// Takes the node out of the hash and its index list and makes it spare; the slot stays.
void CArchiveDirectory::Unlink(Node* n) {
    m_hash.Remove(n);
    IndexEntry& list = m_indexes[n->index];
    if (n->prev)
        n->prev->next = n->next;
    else
        list.first = n->next;
    if (n->next) n->next->prev = n->prev;
    --list.count;
    n->next = m_spareNodes;
    m_spareNodes = n;
}

uint32_t CArchiveDirectory::Remove(FileId id) {
    Node* n = FindNode(id);
    if (!n) return 0;
    uint32_t index = n->index;
    FreeSlot(n->slot);
    Unlink(n);
    return m_indexes[index].count == 0 ? index : 0;
}

void CArchiveDirectory::RemoveIndex(uint32_t index) {
    if (index >= m_indexes.Count()) return;
    while (Node* n = m_indexes[index].first) {
        FreeSlot(n->slot);
        Unlink(n);
    }
}

int CArchiveDirectory::LinkedIds(FileId id, FileId* smallest, FileId* largest) const {
    const Node* n = FindNode(id);
    if (!n || !n->index) return 0;
    FileId lo = id, hi = id;
    for (const Node* k = m_indexes[n->index].first; k; k = k->next) {
        if (k->id < lo) lo = k->id;
        if (k->id > hi) hi = k->id;
    }
    if (smallest) *smallest = lo;
    if (largest) *largest = hi;
    return 1;
}

void CArchiveDirectory::IndexRecords(Array<IndexRecord>& out) const {
    for (const Node* n = m_hash.First(); n; n = m_hash.Next(n)) {
        FileId lo = n->id, hi = n->id;
        for (const Node* k = m_indexes[n->index].first; k; k = k->next) {
            if (k->id < lo) lo = k->id;
            if (k->id > hi) hi = k->id;
        }
        if (hi == n->id) out.Add({lo, hi, n->index});
    }
}

bool CArchiveDirectory::Load(const DirSlot* slots, uint32_t count, uint32_t indexLimit, Array<uint32_t>& outside) {
    Clear();
    m_slots = Array<DirSlot>(slots, count);
    uint32_t highest = 0;
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t index = slots[s].mftIndex;
        if (slots[s].fileId && int32_t(index) > 0 && index < indexLimit && index > highest) highest = index;
    }
    m_indexes.Extend(highest + 1, true);
    GrowBuckets();
    Array<uint32_t> dropped;
    for (uint32_t s = 0; s < count; ++s) {
        const DirSlot slot = slots[s];
        if (slot.fileId == 0) {
            m_freeSlots.Add(s);
            continue;
        }
        if (int32_t(slot.mftIndex) <= 0) continue; // ignored, as readers do
        if (FindNode(slot.fileId)) {
            Clear();
            return false;
        }
        if (slot.mftIndex >= indexLimit) {
            // Names no entry of the MFT: the id goes; the caller reports the index.
            outside.Add(slot.mftIndex);
            dropped.Add(s);
            continue;
        }
        Enter(slot.fileId, s, slot.mftIndex);
    }
    for (uint32_t s : dropped) FreeSlot(s);
    return true;
}

void CArchiveDirectory::Clear() {
    while (Node* n = m_hash.First()) {
        m_hash.Remove(n);
        n->next = m_spareNodes;
        m_spareNodes = n;
    }
    m_slots.Release();
    m_freeSlots.Truncate(0);
    m_indexes.Truncate(0);
    GrowBuckets();
}
