// ExeArchive: format, free space, MFT, directory, commits, loading and repair.
//
// Commit (started after a change when auto-commit is on; the directory, MFT and header are
// positioned synchronous writes, flushes and the barrier are queued behind the stream writes
// and their completions come back through OnIoComplete):
//   changed --StartCommit--> 1 directory written --> 2 MFT written, flush queued (state 1)
//     --flush done--> 3 --> 4 header names the new MFT, flush + barrier queued (state 2)
//     --barrier done--> 5 --> 6 old extents freed (state 0)
//     --> 7 header "changes in progress" cleared, or the next commit starts
// Nothing the header's current MFT names is overwritten before step 4 is on disk, and the
// old extents become reusable only after the second flush.
#include "FileSys/ExeArchive.h"

#include "Base/compress/Cmp.h"
#include "Base/rtl/Crc.h"
#include "Ed/EdError.h"
#include "Os/OsLog.h"

#include <algorithm>
#include <cstring>

namespace {

const char kSource[] = "ExeArchive";
const uint8_t kMagic[4] = {'3', 'T', 'Q', 0x1A};
const uint8_t kMftMagic[4] = {'M', 'f', 't', 0x1A};
constexpr uint32_t kChunk = 1u << 20;

void (*s_commitHook)(int step) = nullptr;

void Step(int n) {
    if (s_commitHook) s_commitHook(n);
}

uint32_t Crc(const void* data, size_t size, uint32_t start = 0) { return CrcCompute(start, data, size); }

// Entry 0's overlay.
struct MftHead {
    uint8_t magic[4];
    uint32_t generation;
    uint32_t zero;
    uint32_t count;
    uint64_t zero2;
};
static_assert(sizeof(MftHead) == 24, "MFT entry 0");

MftHead& HeadOf(std::vector<MftEntry>& mft) { return *reinterpret_cast<MftHead*>(&mft[0]); }
const MftHead& HeadOf(const std::vector<MftEntry>& mft) { return *reinterpret_cast<const MftHead*>(&mft[0]); }

bool IsZeroEntry(const MftEntry& e) {
    static const MftEntry zero{};
    return memcmp(&e, &zero, sizeof zero) == 0;
}

} // namespace

void CArchive::SetCommitHook(void (*hook)(int step)) { s_commitHook = hook; }

// ---- Stream encoding -------------------------------------------------------------------

void ArchiveEncodeStream(const void* data, uint32_t size, bool raw, std::vector<uint8_t>& out, uint32_t* tagLength) {
    *tagLength = 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!raw && size > 8) {
        std::vector<uint8_t> packed(size);
        uint32_t packedSize = 0;
        CmpCompress(packed.data(), &packedSize, data, size, nullptr, 0, 0);
        if (packedSize + 8 <= size) {
            out.assign(packed.begin(), packed.begin() + packedSize);
            uint8_t tag[8];
            uint16_t len = 8, type = 0x8001;
            memcpy(tag, &len, 2);
            memcpy(tag + 2, &type, 2);
            memcpy(tag + 4, &size, 4);
            out.insert(out.end(), tag, tag + 8);
            *tagLength = 8;
            return;
        }
    }
    out.assign(p, p + size);
}

bool ArchiveDecodeStream(const uint8_t* stored, uint32_t size, uint32_t tagLength, std::vector<uint8_t>& out) {
    if (tagLength > size) return false;
    uint32_t body = size - tagLength;
    bool hasSize = false;
    uint32_t contentSize = 0;
    uint32_t pos = body;
    while (pos < size) {
        if (size - pos < 4) return false;
        uint16_t len, type;
        memcpy(&len, stored + pos, 2);
        memcpy(&type, stored + pos + 2, 2);
        if (len < 4 || len > size - pos) return false;
        if (type == 0x8001) {
            if (len != 8) return false;
            memcpy(&contentSize, stored + pos + 4, 4);
            hasSize = true;
        } else if (type >= 0x8000) {
            return false;
        }
        pos += len;
    }
    if (!hasSize) {
        out.assign(stored, stored + body);
        return true;
    }
    out.resize(contentSize);
    if (contentSize == 0) return body == 0;
    return CmpDecompress(out.data(), contentSize, stored, body, nullptr, 0) == 1;
}

// ---- Free space ------------------------------------------------------------------------

uint32_t CArchive::Pad(uint32_t size) const {
    uint32_t b = m_header.blockSize;
    return static_cast<uint32_t>((uint64_t(size) + b - 1) / b * b);
}

uint64_t CArchive::Allocate(uint32_t size) {
    ED_ASSERT(size > 0, kSource, 101);
    uint32_t padded = Pad(size);
    auto it = m_bySize.lower_bound({padded, 0});
    if (it == m_bySize.end()) {
        uint64_t at = m_logicalEnd;
        m_logicalEnd += padded;
        return at;
    }
    uint32_t fsize = it->first;
    uint64_t foff = it->second;
    m_bySize.erase(it);
    m_byOffset.erase({foff, fsize});
    if (fsize > padded) {
        m_bySize.insert({fsize - padded, foff + padded});
        m_byOffset.insert({foff + padded, fsize - padded});
    }
    return foff;
}

void CArchive::FreeExtent(uint64_t offset, uint32_t size) {
    if (size) m_pending.push_back({offset, Pad(size)});
}

void CArchive::ApplyReady() {
    for (const Extent& r : m_ready) {
        if (r.offset + r.size >= m_logicalEnd) {
            m_logicalEnd = r.offset;
            if (!m_byOffset.empty()) {
                auto last = std::prev(m_byOffset.end());
                if (last->first + last->second == m_logicalEnd) {
                    m_logicalEnd = last->first;
                    m_bySize.erase({last->second, last->first});
                    m_byOffset.erase(last);
                }
            }
            // Free extents now beyond the logical end are dropped.
            while (!m_byOffset.empty() && std::prev(m_byOffset.end())->first >= m_logicalEnd) {
                auto last = std::prev(m_byOffset.end());
                m_bySize.erase({last->second, last->first});
                m_byOffset.erase(last);
            }
            continue;
        }
        uint64_t off = r.offset;
        uint64_t end = r.offset + r.size;
        auto after = m_byOffset.lower_bound({off, 0});
        ED_ASSERT(after == m_byOffset.end() || after->first >= end, kSource, 141);
        if (after != m_byOffset.begin()) {
            auto before = std::prev(after);
            ED_ASSERT(before->first + before->second <= off, kSource, 144);
            if (before->first + before->second == off) {
                off = before->first;
                m_bySize.erase({before->second, before->first});
                m_byOffset.erase(before);
            }
        }
        after = m_byOffset.lower_bound({end, 0});
        if (after != m_byOffset.end() && after->first == end) {
            end += after->second;
            m_bySize.erase({after->second, after->first});
            m_byOffset.erase(after);
        }
        if (end >= m_logicalEnd) {
            m_logicalEnd = off;
        } else {
            m_bySize.insert({uint32_t(end - off), off});
            m_byOffset.insert({off, uint32_t(end - off)});
        }
    }
    m_ready.clear();
}

bool CArchive::RebuildSpace(uint64_t fileSize) {
    m_bySize.clear();
    m_byOffset.clear();
    m_pending.clear();
    m_ready.clear();
    m_logicalEnd = 0;
    std::vector<Extent> extents;
    for (const MftEntry& e : m_mft)
        if (&e != &m_mft[0] && e.size) extents.push_back({e.offset, e.size});
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    for (const Extent& e : extents) {
        if (e.offset < m_logicalEnd || e.offset + e.size > fileSize) return false;
        if (e.offset > m_logicalEnd) {
            uint64_t gap = e.offset - m_logicalEnd;
            if (gap > 0xFFFFFFFFu) return false;
            m_ready.push_back({m_logicalEnd, uint32_t(gap)});
        }
        m_logicalEnd = e.offset + Pad(e.size);
    }
    uint64_t end = m_logicalEnd;
    // Gaps are inside the logical end: apply them as frees (none reaches the end).
    std::vector<Extent> ready;
    ready.swap(m_ready);
    for (const Extent& g : ready) {
        m_bySize.insert({g.size, g.offset});
        m_byOffset.insert({g.offset, g.size});
    }
    m_logicalEnd = end;
    return true;
}

// ---- MFT -------------------------------------------------------------------------------

uint32_t CArchive::NewEntry(uint32_t head, uint32_t stream) {
    if (head) {
        ED_ASSERT(head >= kArchiveFirstFile && head < m_mft.size(), kSource, 200);
        ED_ASSERT((m_mft[head].flags & 3) == 3, kSource, 201);
        ED_ASSERT(FindStream(head, stream) == 0, kSource, 202);
    }
    uint32_t n;
    if (!m_freeEntries.empty()) {
        n = m_freeEntries.back();
        m_freeEntries.pop_back();
    } else {
        n = static_cast<uint32_t>(m_mft.size());
        m_mft.push_back(MftEntry{});
    }
    MftEntry& e = m_mft[n];
    e = MftEntry{};
    e.stream = static_cast<uint8_t>(stream);
    if (!head) {
        e.flags = 3;
    } else {
        e.flags = 1;
        e.next = m_mft[head].next;
        m_mft[head].next = n;
    }
    return n;
}

uint64_t CArchive::SetData(uint32_t n, uint32_t size, uint32_t tagLength, uint32_t crc) {
    MftEntry& e = m_mft[n];
    ED_ASSERT(tagLength <= size && (e.flags & kMftInUse), kSource, 226);
    if (e.size) FreeExtent(e.offset, e.size);
    uint64_t at = size ? Allocate(size) : 0;
    MftEntry& e2 = m_mft[n];
    e2.offset = at;
    e2.size = size;
    e2.tagLength = static_cast<uint16_t>(tagLength);
    e2.crc = crc;
    return at;
}

void CArchive::FreeChain(uint32_t head) {
    ED_ASSERT(head >= kArchiveFirstFile && head < m_mft.size() && (m_mft[head].flags & 3) == 3, kSource, 238);
    uint32_t n = head;
    uint32_t guard = 0;
    while (n && guard++ <= m_mft.size()) {
        MftEntry& e = m_mft[n];
        uint32_t next = e.next;
        if (e.size) FreeExtent(e.offset, e.size);
        e = MftEntry{};
        m_freeEntries.push_back(n);
        n = next;
    }
    // Entries at the end of the array go away instead of staying free.
    while (m_mft.size() > kArchiveFirstFile && IsZeroEntry(m_mft.back())) {
        uint32_t last = static_cast<uint32_t>(m_mft.size() - 1);
        m_mft.pop_back();
        m_freeEntries.erase(std::remove(m_freeEntries.begin(), m_freeEntries.end(), last), m_freeEntries.end());
    }
}

uint32_t CArchive::FindStream(uint32_t head, uint32_t stream) const {
    uint32_t n = head;
    uint32_t guard = 0;
    while (n && n < m_mft.size() && guard++ <= m_mft.size()) {
        if (m_mft[n].stream == stream) return n;
        n = m_mft[n].next;
    }
    return 0;
}

uint32_t CArchive::MftCrc() const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(m_mft.data());
    uint32_t crc = Crc(p, 72);
    return Crc(p + 96, m_mft.size() * 24 - 96, crc);
}

// ---- Directory -------------------------------------------------------------------------

uint32_t CArchive::Lookup(FileId id) const {
    auto it = m_idSlot.find(id);
    return it == m_idSlot.end() ? 0 : m_slots[it->second].mftIndex;
}

void CArchive::DirAdd(FileId id, uint32_t index) {
    ED_ASSERT(id && m_idSlot.find(id) == m_idSlot.end(), kSource, 282);
    uint32_t slot;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        slot = static_cast<uint32_t>(m_slots.size());
        m_slots.push_back({});
    }
    m_slots[slot] = {id, index};
    m_idSlot[id] = slot;
    m_indexIds[index].insert(id);
}

uint32_t CArchive::DirRemove(FileId id) {
    auto it = m_idSlot.find(id);
    if (it == m_idSlot.end()) return 0;
    uint32_t slot = it->second;
    uint32_t index = m_slots[slot].mftIndex;
    m_idSlot.erase(it);
    if (slot + 1 == m_slots.size()) {
        m_slots.pop_back();
        // Free slots left at the end go too.
        while (!m_slots.empty() && m_slots.back().fileId == 0) {
            uint32_t last = static_cast<uint32_t>(m_slots.size() - 1);
            m_slots.pop_back();
            m_freeSlots.erase(std::remove(m_freeSlots.begin(), m_freeSlots.end(), last), m_freeSlots.end());
        }
    } else {
        m_slots[slot] = {0, 0};
        m_freeSlots.push_back(slot);
    }
    auto& ids = m_indexIds[index];
    ids.erase(id);
    if (ids.empty()) {
        m_indexIds.erase(index);
        return index;
    }
    return 0;
}

void CArchive::DirClear() {
    m_slots.clear();
    m_freeSlots.clear();
    m_idSlot.clear();
    m_indexIds.clear();
}

void CArchive::RemoveId(FileId id) {
    uint32_t freed = DirRemove(id);
    if (freed) FreeChain(freed);
}

// ---- Changes and commits ---------------------------------------------------------------

bool CArchive::WriteHeaderTail() {
    if (!m_io.writeSync) return false;
    return m_io.writeSync(m_io.user, reinterpret_cast<const uint8_t*>(&m_header) + 16, 16, 16);
}

void CArchive::MarkChanged() {
    if (m_changed) return;
    m_changed = true;
    if (!(m_header.flags & kArchiveFlagChanging)) {
        m_header.flags |= kArchiveFlagChanging;
        WriteHeaderTail();
    }
}

void CArchive::AfterChange() {
    if (m_autoCommit && m_commitState == 0) StartCommit();
}

void CArchive::StartCommit() {
    ED_ASSERT(m_writable && m_changed && (m_header.flags & kArchiveFlagChanging) && m_commitState == 0, kSource,
              350);
    m_changed = false;
    // Space freed by the changes so far becomes reusable once this commit is on disk.
    m_ready.insert(m_ready.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();

    // 1. The directory, in space the header's MFT does not use.
    uint32_t dirBytes = static_cast<uint32_t>(m_slots.size() * sizeof(DirSlot));
    uint32_t dirCrc = dirBytes ? Crc(m_slots.data(), dirBytes) : 0;
    uint64_t dirAt = SetData(2, dirBytes, 0, dirCrc);
    bool ok = !dirBytes || m_io.writeSync(m_io.user, m_slots.data(), dirAt, dirBytes);
    Step(1);
    // 2. The MFT, likewise.
    MftHead& head = HeadOf(m_mft);
    head.generation = head.generation == 0xFFFFFFFFu ? 1 : head.generation + 1;
    head.count = static_cast<uint32_t>(m_mft.size());
    uint32_t mftBytes = static_cast<uint32_t>(m_mft.size() * sizeof(MftEntry));
    if (m_mft[3].size) FreeExtent(m_mft[3].offset, m_mft[3].size);
    // Entry 3 describes the MFT's own new place; its CRC is left out of the MFT CRC.
    uint64_t mftAt = Allocate(mftBytes);
    m_mft[3].offset = mftAt;
    m_mft[3].size = mftBytes;
    m_mft[3].crc = 0;
    m_mft[3].crc = MftCrc();
    ok = ok && m_io.writeSync(m_io.user, m_mft.data(), mftAt, mftBytes);
    if (!ok) {
        AbandonCommit();
        return;
    }
    m_newMftOffset = mftAt;
    m_newMftSize = mftBytes;
    Step(2);
    // 3. Everything written so far, stream bytes included, reaches the disk before the
    // header names the new MFT.
    m_commitState = 1;
    m_io.flush(m_io.user);
}

void CArchive::AbandonCommit() {
    // The header still names the previous MFT, whose extents were never reused: keep the
    // changes pending for the next commit.
    OsLogW(2, L"Archive commit failed; the previous state stays in effect");
    m_commitState = 0;
    m_changed = true;
    m_pending.insert(m_pending.end(), m_ready.begin(), m_ready.end());
    m_ready.clear();
}

void CArchive::OnIoComplete(uint32_t kind, uint32_t result) {
    if (m_commitState == 1 && kind == kArchiveIoFlush) {
        Step(3);
        if (result != 0) {
            AbandonCommit();
            return;
        }
        // 4. Switch the header to the new MFT ("changes in progress" stays set).
        m_header.mftOffset = m_newMftOffset;
        m_header.mftSize = m_newMftSize;
        if (!WriteHeaderTail()) {
            // The header on disk may name either MFT; both stay intact until the frees of
            // this commit are applied, which now waits for the next commit.
            AbandonCommit();
            return;
        }
        Step(4);
        // 5. A second flush covers the switched header before the old extents are reused;
        // the barrier reports when it and everything before it are done.
        m_commitState = 2;
        m_barrierFailed = false;
        m_io.flush(m_io.user);
        m_io.barrier(m_io.user);
        return;
    }
    if (m_commitState == 2 && kind == kArchiveIoFlush) {
        if (result != 0) m_barrierFailed = true;
        return;
    }
    if (m_commitState == 2 && kind == kArchiveIoBarrier) {
        Step(5);
        if (m_barrierFailed || result != 0) {
            AbandonCommit();
            return;
        }
        // 6. The old extents become free space.
        ApplyReady();
        m_commitState = 0;
        Step(6);
        if (!m_changed) {
            // 7. Nothing changed meanwhile: clear "changes in progress" (no flush needed: a
            // set flag only makes the next load look harder).
            m_header.flags &= ~uint32_t(kArchiveFlagChanging);
            WriteHeaderTail();
            Step(7);
        } else {
            Step(7);
            if (m_autoCommit) StartCommit();
        }
        return;
    }
    // Stream reads and writes leave the commit alone.
}

void CArchive::SetAutoCommit(bool on) {
    m_autoCommit = on;
    if (m_changed && m_writable && m_commitState == 0) StartCommit();
}

void CArchive::MarkForRepair() {
    m_header.flags |= kArchiveFlagRepair;
    // While a commit runs, its next header write carries the flag.
    if (m_writable && m_commitState == 0) WriteHeaderTail();
}

// ---- Operations ------------------------------------------------------------------------

uint32_t CArchive::Find(FileId id, uint32_t stream) const {
    uint32_t head = Lookup(id);
    return head ? FindStream(head, stream) : 0;
}

uint32_t CArchive::GetEntry(FileId id, uint32_t stream, uint32_t* size, uint32_t* tagLength) const {
    uint32_t n = Find(id, stream);
    if (size) *size = n ? m_mft[n].size : 0;
    if (tagLength) *tagLength = n ? m_mft[n].tagLength : 0;
    return n;
}

uint32_t CArchive::ReadEntry(uint32_t n, void* buffer) {
    const MftEntry& e = m_mft[n];
    ED_ASSERT(n >= kArchiveFirstFile && n < m_mft.size() && (e.flags & kMftInUse) && e.size, kSource, 430);
    m_io.readAsync(m_io.user, buffer, e.offset, e.size);
    return e.crc;
}

bool CArchive::ReadEntryNow(uint32_t n, void* buffer) {
    const MftEntry& e = m_mft[n];
    ED_ASSERT(n >= kArchiveFirstFile && n < m_mft.size() && (e.flags & kMftInUse), kSource, 440);
    if (!e.size) return true;
    if (!m_io.readSync(m_io.user, buffer, e.offset, e.size)) return false;
    return Crc(buffer, e.size) == e.crc;
}

uint32_t CArchive::Write(FileId id, uint32_t stream, const void* data, uint32_t size, uint32_t tagLength) {
    ED_ASSERT(m_writable && id && stream <= 255, kSource, 447);
    MarkChanged();
    uint32_t head = Lookup(id);
    if (!head) {
        head = NewEntry(0, stream);
        DirAdd(id, head);
    }
    uint32_t n = FindStream(head, stream);
    if (!n) n = NewEntry(head, stream);
    uint32_t crc = size ? Crc(data, size) : 0;
    uint64_t at = SetData(n, size, tagLength, crc);
    if (size) m_io.writeAsync(m_io.user, data, at, size);
    AfterChange();
    return n;
}

int CArchive::Delete(FileId id) {
    ED_ASSERT(m_writable, kSource, 470);
    if (!Lookup(id)) return 0;
    MarkChanged();
    RemoveId(id);
    AfterChange();
    return 1;
}

int CArchive::Link(FileId id, FileId target) {
    ED_ASSERT(m_writable, kSource, 479);
    uint32_t index = Lookup(target);
    if (!index) return 0;
    if (id == target) return 1;
    MarkChanged();
    RemoveId(id);
    DirAdd(id, index);
    AfterChange();
    return 1;
}

int CArchive::GetLinkedIds(FileId id, FileId* first, FileId* last) const {
    uint32_t index = Lookup(id);
    if (!index) return 0;
    auto it = m_indexIds.find(index);
    if (it == m_indexIds.end() || it->second.empty()) return 0;
    if (first) *first = *it->second.begin();
    if (last) *last = *it->second.rbegin();
    return 1;
}

std::vector<CArchive::Listed> CArchive::List() const {
    std::vector<Listed> out;
    for (const auto& [index, ids] : m_indexIds) {
        uint32_t n = index;
        uint32_t guard = 0;
        while (n && n < m_mft.size() && guard++ <= m_mft.size()) {
            out.push_back({*ids.begin(), *ids.rbegin(), n});
            n = m_mft[n].next;
        }
    }
    return out;
}

void CArchive::ListStreams(Array<ArchiveListRecord>& out) const {
    for (const Listed& l : List()) {
        const MftEntry& e = m_mft[l.entry];
        ArchiveListRecord r{};
        r.offset = e.offset;
        r.byteCount = e.size + e.tagLength;
        r.stream = e.stream;
        r.smallest = l.smallest;
        r.largest = l.largest;
        out.Add(r);
    }
}

uint32_t CArchive::Generation() const { return HeadOf(m_mft).generation; }

// ---- Opening, loading, repair ----------------------------------------------------------

CArchive* CArchive::Open(bool create, uint64_t fileSize, const ArchiveIo& io, ArchiveProgressProc progress) {
    CArchive* a = new CArchive();
    a->m_io = io;
    a->m_writable = io.writeSync && io.writeAsync && io.flush && io.barrier;
    a->m_header.blockSize = kArchiveNewBlockSize;
    if (a->Load(fileSize, progress, create && a->m_writable)) return a;
    if (create && a->m_writable && a->Create()) return a;
    delete a;
    return nullptr;
}

uint64_t CArchive::Close() {
    uint64_t end = m_logicalEnd;
    delete this;
    return end;
}

bool CArchive::Create() {
    m_header = ArchiveHeader{};
    memcpy(m_header.magic, kMagic, 4);
    m_header.headerSize = 32;
    m_header.blockSize = kArchiveNewBlockSize;
    m_header.headerCrc = Crc(&m_header, 12);
    m_header.flags = kArchiveFlagChanging;
    m_mft.assign(kArchiveFirstFile, MftEntry{});
    MftHead& head = HeadOf(m_mft);
    memcpy(head.magic, kMftMagic, 4);
    head.count = kArchiveFirstFile;
    for (uint32_t n : {1u, 3u, 2u}) m_mft[n].flags = 3;
    m_freeEntries.clear();
    DirClear();
    RebuildSpace(0);
    m_pending.clear();
    uint64_t at = SetData(1, 32, 0, 0);
    ED_ASSERT(at == 0, kSource, 566);
    if (!m_io.writeSync(m_io.user, &m_header, 0, 32)) return false;
    m_changed = true;
    StartCommit();
    return !m_changed; // false when the commit's writes failed
}

bool CArchive::LoadMft(uint64_t offset, uint32_t size, uint64_t fileSize, uint32_t* generation) {
    if (size % 24 || size < 16 * 24 || offset + size > fileSize) return false;
    std::vector<MftEntry> mft(size / 24);
    if (!m_io.readSync(m_io.user, mft.data(), offset, size)) return false;
    const MftHead& head = HeadOf(mft);
    if (memcmp(head.magic, kMftMagic, 4) || head.zero || head.count != size / 24) return false;
    for (uint32_t n = 1; n <= 3; ++n) {
        const MftEntry& e = mft[n];
        if (e.flags != 3 || e.tagLength || e.stream || e.next) return false;
    }
    if (mft[1].offset != 0 || mft[1].size != 32) return false;
    if (mft[3].offset != offset || mft[3].size != size) return false;
    std::swap(m_mft, mft);
    if (MftCrc() != m_mft[3].crc) {
        std::swap(m_mft, mft);
        return false;
    }
    bool ok = true;
    uint32_t count = static_cast<uint32_t>(m_mft.size());
    for (uint32_t n = 1; n < count && ok; ++n) {
        const MftEntry& e = m_mft[n];
        if (e.size && ((uint32_t(e.offset) & (m_header.blockSize - 1)) || e.offset + e.size > fileSize)) ok = false;
        if (n >= kArchiveFirstFile && (e.flags & kMftInUse)) {
            // The chain must stay within the MFT and must not loop.
            uint32_t slow = n, fast = n;
            for (;;) {
                uint32_t f1 = m_mft[fast].next;
                if (!f1) break;
                if (f1 < kArchiveFirstFile || f1 >= count) { ok = false; break; }
                uint32_t f2 = m_mft[f1].next;
                if (!f2) break;
                if (f2 < kArchiveFirstFile || f2 >= count) { ok = false; break; }
                fast = f2;
                slow = m_mft[slow].next;
                if (slow == fast) { ok = false; break; }
            }
        }
    }
    // Every chain member after the head is an in-use non-head that belongs to this chain only.
    if (ok) {
        std::vector<uint8_t> seen(count, 0);
        for (uint32_t n = kArchiveFirstFile; n < count && ok; ++n) {
            if ((m_mft[n].flags & 3) != 3) continue;
            for (uint32_t k = m_mft[n].next; k && ok; k = m_mft[k].next) {
                if ((m_mft[k].flags & 3) != kMftInUse || seen[k]) ok = false;
                else seen[k] = 1;
            }
        }
        // An in-use entry that no head reaches would never be freed: refuse it too.
        for (uint32_t n = kArchiveFirstFile; n < count && ok; ++n)
            if ((m_mft[n].flags & 3) == kMftInUse && !seen[n]) ok = false;
        for (uint32_t n = kArchiveFirstFile; n < count && ok; ++n)
            if ((m_mft[n].flags & ~3u) || (!(m_mft[n].flags & kMftInUse) && !IsZeroEntry(m_mft[n]))) ok = false;
    }
    if (!ok) {
        std::swap(m_mft, mft);
        return false;
    }
    m_freeEntries.clear();
    for (uint32_t n = count; n-- > kArchiveFirstFile;)
        if (!(m_mft[n].flags & kMftInUse)) m_freeEntries.push_back(n);
    if (!RebuildSpace(fileSize)) {
        std::swap(m_mft, mft);
        return false;
    }
    if (generation) *generation = HeadOf(m_mft).generation;
    return true;
}

bool CArchive::LoadDirectory(uint64_t fileSize) {
    DirClear();
    bool anyInUse = false;
    for (uint32_t n = kArchiveFirstFile; n < m_mft.size(); ++n)
        if (m_mft[n].flags & kMftInUse) anyInUse = true;
    if (!anyInUse) return true;
    const MftEntry& d = m_mft[2];
    if (!d.size || d.tagLength || d.size % 8 || d.offset + d.size > fileSize) return false;
    std::vector<DirSlot> slots(d.size / 8);
    if (!m_io.readSync(m_io.user, slots.data(), d.offset, d.size)) return false;
    if (Crc(slots.data(), d.size) != d.crc) return false;
    m_slots = slots;
    for (uint32_t s = 0; s < m_slots.size(); ++s) {
        const DirSlot& slot = m_slots[s];
        if (slot.fileId == 0) {
            m_freeSlots.push_back(s);
            continue;
        }
        if (int32_t(slot.mftIndex) <= 0) continue;
        if (m_idSlot.count(slot.fileId)) {
            DirClear();
            return false;
        }
        m_idSlot[slot.fileId] = s;
        m_indexIds[slot.mftIndex].insert(slot.fileId);
    }
    // Cross-check with the MFT's chain heads.
    std::vector<uint32_t> badIndices;
    for (const auto& [index, ids] : m_indexIds) {
        if (index < kArchiveFirstFile || index >= m_mft.size() || (m_mft[index].flags & 3) != 3) {
            OsLogW(2, L"Entry %u exists in directory but not mft", unsigned(index));
            badIndices.push_back(index);
        }
    }
    for (uint32_t index : badIndices) {
        std::set<FileId> ids = m_indexIds[index];
        for (FileId id : ids) DirRemove(id);
    }
    for (uint32_t n = kArchiveFirstFile; n < m_mft.size(); ++n) {
        if ((m_mft[n].flags & 3) == 3 && !m_indexIds.count(n)) {
            OsLogW(2, L"Entry %u exists in mft but not directory", unsigned(n));
            FreeChain(n);
        }
    }
    return true;
}

bool CArchive::Load(uint64_t fileSize, ArchiveProgressProc progress, bool create) {
    if (fileSize < 32) return false;
    ArchiveHeader h;
    if (!m_io.readSync(m_io.user, &h, 0, 32)) return false;
    if (memcmp(h.magic, kMagic, 4) || h.headerSize < 32 || !h.blockSize || h.blockSize > 0x10000 ||
        (h.blockSize & (h.blockSize - 1)) || Crc(&h, 12) != h.headerCrc)
        return false;
    bool repair = (h.flags & kArchiveFlagRepair) || h.mftOffset + h.mftSize > fileSize;
    h.flags &= ~uint32_t(kArchiveFlagChanging | kArchiveFlagRepair);
    h.headerSize = 32;
    m_header = h;
    bool mftOk = h.mftSize && LoadMft(h.mftOffset, h.mftSize, fileSize, nullptr);
    bool dirOk = mftOk && LoadDirectory(fileSize);
    if (mftOk && dirOk && !repair) return true;
    return Repair(fileSize, mftOk && dirOk, progress, create);
}

bool CArchive::Repair(uint64_t fileSize, bool loaded, ArchiveProgressProc progress, bool create) {
    OsLogW(1, L"Repairing corrupt archive");
    if (kChunk % m_header.blockSize) return false;
    uint32_t mib = static_cast<uint32_t>((fileSize + kChunk - 1) / kChunk);
    uint32_t scanSteps = loaded ? 0 : mib;
    uint32_t verifySteps = std::max<uint32_t>(mib, 10);
    uint32_t total = scanSteps + verifySteps;
    auto report = [&](uint32_t done) {
        if (progress) progress(done, total);
    };
    if (!loaded) {
        if (fileSize == 0) return false;
        std::vector<uint8_t> chunk(kChunk);
        bool chosen = false;
        uint64_t bestOffset = 0;
        uint32_t bestSize = 0, bestGen = 0;
        for (uint32_t c = 0; c < mib; ++c) {
            report(c);
            uint64_t base = uint64_t(c) * kChunk;
            uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(kChunk, fileSize - base));
            if (!m_io.readSync(m_io.user, chunk.data(), base, len)) continue;
            for (uint32_t at = 0; at + 24 <= len; at += m_header.blockSize) {
                const MftHead* h = reinterpret_cast<const MftHead*>(chunk.data() + at);
                if (memcmp(h->magic, kMftMagic, 4) || h->zero || h->count < 16) continue;
                uint32_t gen = 0;
                uint64_t size64 = uint64_t(h->count) * 24;
                if (size64 > 0xFFFFFFFFu) continue;
                if (!LoadMft(base + at, uint32_t(size64), fileSize, &gen) || !LoadDirectory(fileSize)) continue;
                if (!chosen || int32_t(gen - bestGen) > 0) {
                    chosen = true;
                    bestOffset = base + at;
                    bestSize = uint32_t(size64);
                    bestGen = gen;
                }
            }
        }
        if (!chosen || bestGen == 0) return false;
        bool ok = LoadMft(bestOffset, bestSize, fileSize, nullptr) && LoadDirectory(fileSize);
        ED_ASSERT(ok, kSource, 760);
        m_header.mftOffset = bestOffset;
        m_header.mftSize = bestSize;
    }
    // Verify every stored stream; a damaged one drops its whole stored file.
    uint32_t done = scanSteps;
    uint32_t count = static_cast<uint32_t>(m_mft.size());
    std::vector<uint8_t> piece;
    for (uint32_t n = kArchiveFirstFile; n < m_mft.size(); ++n) {
        if (!(m_mft[n].flags & kMftInUse)) continue;
        while (done < total && uint64_t(n) * 65536 / count >= uint64_t(done - scanSteps) * 65536 / verifySteps) {
            report(done);
            ++done;
        }
        const MftEntry e = m_mft[n];
        uint32_t crc = 0;
        bool readable = true;
        if (e.size && e.offset + e.size <= fileSize) {
            for (uint32_t off = 0; off < e.size;) {
                uint32_t len = std::min(kChunk, e.size - off);
                piece.resize(len);
                if (!m_io.readSync(m_io.user, piece.data(), e.offset + off, len)) {
                    readable = false;
                    break;
                }
                crc = Crc(piece.data(), len, crc);
                off += len;
            }
        }
        if (!readable || crc != e.crc) {
            uint32_t head = n;
            uint32_t guard = 0;
            while ((m_mft[head].flags & kMftHead) == 0 && guard++ < count) {
                uint32_t prev = 0;
                for (uint32_t k = kArchiveFirstFile; k < m_mft.size(); ++k)
                    if ((m_mft[k].flags & kMftInUse) && m_mft[k].next == head) prev = k;
                if (!prev) break;
                head = prev;
            }
            auto it = m_indexIds.find(head);
            if (it != m_indexIds.end()) {
                std::set<FileId> ids = it->second;
                for (FileId id : ids) DirRemove(id);
            }
            if ((m_mft[head].flags & 3) == 3) FreeChain(head);
        }
    }
    report(total);
    if (create && m_writable) {
        MarkChanged();
        StartCommit();
        if (m_changed) return false; // the repaired state could not be written
    }
    return true;
}
