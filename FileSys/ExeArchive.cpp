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

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeArchive";
const uint8_t kMagic[4] = {'3', 'T', 'Q', 0x1A};
const uint8_t kMftMagic[4] = {'M', 'f', 't', 0x1A};
constexpr uint32_t kChunk = 1u << 20;
constexpr uint16_t kTagContentSize = 0x8001; // tag record: the size of the packed content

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

MftHead& HeadOf(MftEntry& entry0) { return *reinterpret_cast<MftHead*>(&entry0); }
const MftHead& HeadOf(const MftEntry& entry0) { return *reinterpret_cast<const MftHead*>(&entry0); }

bool IsZeroEntry(const MftEntry& e) {
    static const MftEntry zero{};
    return memcmp(&e, &zero, sizeof zero) == 0;
}

} // namespace

void CArchive::SetCommitHook(void (*hook)(int step)) { s_commitHook = hook; }

// ---- Stream encoding -------------------------------------------------------------------

uint32_t ArchiveEncodeStream(const void* data, uint32_t size, bool raw, uint8_t* out, uint32_t* tagLength) {
    *tagLength = 0;
    if (!raw && size > kArchiveTagListBytes) {
        // The compressor writes at most size bytes.
        uint32_t packed = 0;
        CmpCompress(out, &packed, data, size, nullptr, 0, 0);
        if (packed + kArchiveTagListBytes <= size) {
            uint16_t len = kArchiveTagListBytes, type = kTagContentSize;
            memcpy(out + packed, &len, 2);
            memcpy(out + packed + 2, &type, 2);
            memcpy(out + packed + 4, &size, 4);
            *tagLength = kArchiveTagListBytes;
            return packed + kArchiveTagListBytes;
        }
    }
    if (size) memcpy(out, data, size);
    return size;
}

bool ArchiveParseStream(const uint8_t* stored, uint32_t size, uint32_t tagLength, ArchiveStoredForm* form) {
    *form = ArchiveStoredForm{size, false, 0};
    if (tagLength > size) return false;
    form->body = size - tagLength;
    for (uint32_t pos = form->body; pos < size;) {
        if (size - pos < 4) return false;
        uint16_t len, type;
        memcpy(&len, stored + pos, 2);
        memcpy(&type, stored + pos + 2, 2);
        // A record shorter than its head would not advance through the list.
        if (len < 4 || len > size - pos) return false;
        if (type == kTagContentSize) {
            if (len != kArchiveTagListBytes) return false;
            memcpy(&form->contentSize, stored + pos + 4, 4);
            form->packed = true;
        } else if (type >= 0x8000) {
            return false;
        }
        pos += len;
    }
    // The body of a packed stream is never longer than its content, and the content never
    // larger than what the body can expand to (the size comes from the file).
    return !form->packed || (form->body <= form->contentSize && form->contentSize <= kArchiveMaxContent &&
                             form->contentSize <= CmpMaxExpandedSize(form->body));
}

bool ArchiveExpandStream(const uint8_t* stored, const ArchiveStoredForm& form, uint8_t* out) {
    if (form.contentSize == 0) return true; // and so the body is empty
    return CmpDecompress(out, form.contentSize, stored, form.body, nullptr, 0) == 1;
}

bool ArchiveDecodeStream(const uint8_t* stored, uint32_t size, uint32_t tagLength, std::vector<uint8_t>& out) {
    ArchiveStoredForm form;
    if (!ArchiveParseStream(stored, size, tagLength, &form)) return false;
    if (!form.packed) {
        out.assign(stored, stored + form.body);
        return true;
    }
    out.resize(form.contentSize);
    return ArchiveExpandStream(stored, form, out.data());
}

// ---- Free space and directory ---------------------------------------------------------

bool CArchive::RebuildSpace(uint64_t fileSize) {
    Array<CArchiveSpace::Extent> extents;
    for (uint32_t n = 1; n < m_mft.Count(); ++n)
        if (m_mft[n].size) extents.Add({m_mft[n].offset, m_mft[n].size});
    return m_space.Rebuild(extents, fileSize);
}

void CArchive::RemoveId(FileId id) {
    uint32_t freed = m_dir.Remove(id);
    if (freed) m_mft.FreeChain(freed);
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
    m_space.MakeReady();

    // 1. The directory, in space the header's MFT does not use.
    uint32_t dirBytes = static_cast<uint32_t>(m_dir.SlotCount() * sizeof(DirSlot));
    uint32_t dirCrc = dirBytes ? Crc(m_dir.Slots(), dirBytes) : 0;
    uint64_t dirAt = m_mft.SetData(2, dirBytes, 0, dirCrc);
    bool ok = !dirBytes || m_io.writeSync(m_io.user, m_dir.Slots(), dirAt, dirBytes);
    Step(1);
    // 2. The MFT, likewise.
    MftHead& head = HeadOf(m_mft[0]);
    head.generation = head.generation == 0xFFFFFFFFu ? 1 : head.generation + 1;
    head.count = m_mft.Count();
    uint32_t mftBytes = static_cast<uint32_t>(m_mft.Count() * sizeof(MftEntry));
    if (m_mft[3].size) m_space.Free(m_mft[3].offset, m_mft[3].size);
    // Entry 3 describes the MFT's own new place; its CRC is left out of the MFT CRC.
    uint64_t mftAt = m_space.Allocate(mftBytes);
    m_mft[3].offset = mftAt;
    m_mft[3].size = mftBytes;
    m_mft[3].crc = 0;
    m_mft[3].crc = m_mft.Crc();
    ok = ok && m_io.writeSync(m_io.user, m_mft.Data(), mftAt, mftBytes);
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
    m_space.ReadyToPending();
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
        m_space.ApplyReady();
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
    uint32_t head = m_dir.Lookup(id);
    return head ? m_mft.FindStream(head, stream) : 0;
}

uint32_t CArchive::GetEntry(FileId id, uint32_t stream, uint32_t* size, uint32_t* tagLength) const {
    uint32_t n = Find(id, stream);
    if (size) *size = n ? m_mft[n].size : 0;
    if (tagLength) *tagLength = n ? m_mft[n].tagLength : 0;
    return n;
}

uint32_t CArchive::ReadEntry(uint32_t n, void* buffer) {
    const MftEntry& e = m_mft[n];
    ED_ASSERT(n >= kArchiveFirstFile && n < m_mft.Count() && (e.flags & kMftInUse) && e.size, kSource, 430);
    m_io.readAsync(m_io.user, buffer, e.offset, e.size);
    return e.crc;
}

bool CArchive::ReadEntryNow(uint32_t n, void* buffer) {
    const MftEntry& e = m_mft[n];
    ED_ASSERT(n >= kArchiveFirstFile && n < m_mft.Count() && (e.flags & kMftInUse), kSource, 440);
    if (!e.size) return true;
    if (!m_io.readSync(m_io.user, buffer, e.offset, e.size)) return false;
    return Crc(buffer, e.size) == e.crc;
}

uint32_t CArchive::Write(FileId id, uint32_t stream, const void* data, uint32_t size, uint32_t tagLength) {
    ED_ASSERT(m_writable && id && stream <= 255, kSource, 447);
    MarkChanged();
    uint32_t head = m_dir.Lookup(id);
    if (!head) {
        head = m_mft.NewEntry(0, stream);
        m_dir.Add(id, head);
    }
    uint32_t n = m_mft.FindStream(head, stream);
    if (!n) n = m_mft.NewEntry(head, stream);
    uint32_t crc = size ? Crc(data, size) : 0;
    uint64_t at = m_mft.SetData(n, size, tagLength, crc);
    if (size) m_io.writeAsync(m_io.user, data, at, size);
    AfterChange();
    return n;
}

int CArchive::Delete(FileId id) {
    ED_ASSERT(m_writable, kSource, 470);
    if (!m_dir.Lookup(id)) return 0;
    MarkChanged();
    RemoveId(id);
    AfterChange();
    return 1;
}

int CArchive::Link(FileId id, FileId target) {
    ED_ASSERT(m_writable, kSource, 479);
    uint32_t index = m_dir.Lookup(target);
    if (!index) return 0;
    if (id == target) return 1;
    MarkChanged();
    RemoveId(id);
    m_dir.Add(id, index);
    AfterChange();
    return 1;
}

int CArchive::GetLinkedIds(FileId id, FileId* first, FileId* last) const {
    return m_dir.LinkedIds(id, first, last);
}

std::vector<CArchive::Listed> CArchive::List() const {
    std::vector<Listed> out;
    Array<CArchiveDirectory::IndexRecord> files;
    m_dir.IndexRecords(files);
    for (const CArchiveDirectory::IndexRecord& f : files) {
        uint32_t n = f.index;
        uint32_t guard = 0;
        while (n && n < m_mft.Count() && guard++ <= m_mft.Count()) {
            out.push_back({f.smallest, f.largest, n});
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

uint32_t CArchive::Generation() const { return HeadOf(m_mft[0]).generation; }

// ---- Opening, loading, repair ----------------------------------------------------------

CArchive* CArchive::Open(bool create, uint64_t fileSize, const ArchiveIo& io, ArchiveProgressProc progress) {
    CArchive* a = new CArchive();
    a->m_io = io;
    a->m_writable = io.writeSync && io.writeAsync && io.flush && io.barrier;
    a->m_header.blockSize = kArchiveNewBlockSize;
    if (a->Load(fileSize, progress, create && a->m_writable)) return a;
    // An archive that could not be read, or whose repair could not be written, is refused,
    // never replaced by a new one.
    if (create && a->m_writable && !a->m_loadReadFailed && a->Create()) return a;
    delete a;
    return nullptr;
}

uint64_t CArchive::Close() {
    // Space freed by the last commit (the previous directory and MFT) waits for the next
    // commit, so the allocator's end can lie beyond every extent the committed MFT names.
    uint64_t end = (m_changed || m_commitState != 0) ? m_space.LogicalEnd() : ExtentsEnd();
    delete this;
    return end;
}

uint64_t CArchive::ExtentsEnd() const {
    uint64_t end = 0;
    for (uint32_t n = 1; n < m_mft.Count(); ++n) {
        const MftEntry& e = m_mft[n];
        if (e.size && e.offset + m_space.Pad(e.size) > end) end = e.offset + m_space.Pad(e.size);
    }
    return end;
}

bool CArchive::Create() {
    m_header = ArchiveHeader{};
    memcpy(m_header.magic, kMagic, 4);
    m_header.headerSize = 32;
    m_header.blockSize = kArchiveNewBlockSize;
    m_header.headerCrc = Crc(&m_header, 12);
    m_header.flags = kArchiveFlagChanging;
    m_space.SetBlockSize(m_header.blockSize);
    m_mft.Reset(kArchiveFirstFile);
    MftHead& head = HeadOf(m_mft[0]);
    memcpy(head.magic, kMftMagic, 4);
    head.count = kArchiveFirstFile;
    for (uint32_t n : {1u, 3u, 2u}) m_mft.ReserveFixed(n);
    m_dir.Clear();
    RebuildSpace(0);
    uint64_t at = m_mft.SetData(1, 32, 0, 0);
    ED_ASSERT(at == 0, kSource, 566);
    if (!m_io.writeSync(m_io.user, &m_header, 0, 32)) return false;
    m_changed = true;
    StartCommit();
    return !m_changed; // false when the commit's writes failed
}

bool CArchive::LoadRead(void* buffer, uint64_t offset, uint32_t size) {
    if (m_io.readSync(m_io.user, buffer, offset, size)) return true;
    m_loadReadFailed = true;
    return false;
}

bool CArchive::LoadMft(uint64_t offset, uint32_t size, uint64_t fileSize, uint32_t* generation) {
    if (size % 24 || size < 16 * 24 || !ArchiveFits(offset, size, fileSize)) return false;
    const uint32_t count = size / 24;
    Array<MftEntry> mft(count);
    if (!LoadRead(mft.Data(), offset, size)) return false;
    const MftHead& head = HeadOf(mft[0]);
    if (memcmp(head.magic, kMftMagic, 4) || head.zero || head.count != count) return false;
    for (uint32_t n = 1; n <= 3; ++n) {
        const MftEntry& e = mft[n];
        if (e.flags != 3 || e.tagLength || e.stream || e.next) return false;
    }
    if (mft[1].offset != 0 || mft[1].size != 32) return false;
    if (mft[3].offset != offset || mft[3].size != size) return false;
    if (CArchiveMft::Crc(mft.Data(), count) != mft[3].crc) return false;
    for (uint32_t n = 1; n < count; ++n) {
        const MftEntry& e = mft[n];
        if (e.size && ((uint32_t(e.offset) & (m_header.blockSize - 1)) || !ArchiveFits(e.offset, e.size, fileSize))) return false;
        if (n >= kArchiveFirstFile && (e.flags & kMftInUse)) {
            // The chain must stay within the MFT and must not loop.
            uint32_t slow = n, fast = n;
            for (;;) {
                uint32_t f1 = mft[fast].next;
                if (!f1) break;
                if (f1 < kArchiveFirstFile || f1 >= count) return false;
                uint32_t f2 = mft[f1].next;
                if (!f2) break;
                if (f2 < kArchiveFirstFile || f2 >= count) return false;
                fast = f2;
                slow = mft[slow].next;
                if (slow == fast) return false;
            }
        }
    }
    // Every chain member after the head is an in-use non-head that belongs to this chain only.
    Array<uint8_t> seen(count);
    seen.ZeroRange(0, count);
    for (uint32_t n = kArchiveFirstFile; n < count; ++n) {
        if ((mft[n].flags & 3) != 3) continue;
        for (uint32_t k = mft[n].next; k; k = mft[k].next) {
            if ((mft[k].flags & 3) != kMftInUse || seen[k]) return false;
            seen[k] = 1;
        }
    }
    for (uint32_t n = kArchiveFirstFile; n < count; ++n) {
        // An in-use entry that no head reaches would never be freed: refuse it too.
        if ((mft[n].flags & 3) == kMftInUse && !seen[n]) return false;
        if ((mft[n].flags & ~3u) || (!(mft[n].flags & kMftInUse) && !IsZeroEntry(mft[n]))) return false;
    }
    m_mft.Swap(mft);
    if (!RebuildSpace(fileSize)) {
        m_mft.Swap(mft);
        return false;
    }
    if (generation) *generation = HeadOf(m_mft[0]).generation;
    return true;
}

bool CArchive::LoadDirectory(uint64_t fileSize) {
    m_dir.Clear();
    if (!m_mft.NextInUse(0, false)) return true;
    const MftEntry& d = m_mft[2];
    if (!d.size || d.tagLength || d.size % 8 || !ArchiveFits(d.offset, d.size, fileSize)) return false;
    Array<DirSlot> slots(d.size / 8);
    if (!LoadRead(slots.Data(), d.offset, d.size)) return false;
    if (Crc(slots.Data(), d.size) != d.crc) return false;
    // Indexes past the MFT's end are never chain heads: the directory drops their ids.
    Array<uint32_t> outside;
    if (!m_dir.Load(slots.Data(), slots.Count(), m_mft.Count(), outside)) return false;
    for (uint32_t index : outside) OsLogW(2, L"Entry %u exists in directory but not mft", unsigned(index));
    // Cross-check with the MFT's chain heads, both in ascending order.
    const uint32_t end = m_mft.Count() > m_dir.IndexLimit() ? m_mft.Count() : m_dir.IndexLimit();
    for (uint32_t n = 1; n < end; ++n) {
        bool named = m_dir.IdCount(n) != 0;
        bool head = n >= kArchiveFirstFile && n < m_mft.Count() && (m_mft[n].flags & 3) == 3;
        if (named && !head) {
            OsLogW(2, L"Entry %u exists in directory but not mft", unsigned(n));
            m_dir.RemoveIndex(n);
        } else if (head && !named) {
            OsLogW(2, L"Entry %u exists in mft but not directory", unsigned(n));
            m_mft.FreeChain(n);
        }
    }
    return true;
}

bool CArchive::Load(uint64_t fileSize, ArchiveProgressProc progress, bool create) {
    if (fileSize < 32) return false;
    ArchiveHeader h;
    if (!LoadRead(&h, 0, 32)) return false;
    if (memcmp(h.magic, kMagic, 4) || h.headerSize < 32 || !h.blockSize || h.blockSize > 0x10000 ||
        (h.blockSize & (h.blockSize - 1)) || Crc(&h, 12) != h.headerCrc)
        return false;
    const bool truncated = !ArchiveFits(h.mftOffset, h.mftSize, fileSize);
    bool repair = (h.flags & kArchiveFlagRepair) || truncated;
    m_report = ArchiveLoadReport{};
    m_report.fileSize = fileSize;
    // (A garbage offset does not wrap: the end is then shown as the largest offset.)
    m_report.tableEnd = h.mftOffset > ~uint64_t(0) - h.mftSize ? ~uint64_t(0) : h.mftOffset + h.mftSize;
    h.flags &= ~uint32_t(kArchiveFlagChanging | kArchiveFlagRepair);
    h.headerSize = 32;
    m_header = h;
    m_space.SetBlockSize(h.blockSize);
    bool mftOk = h.mftSize && LoadMft(h.mftOffset, h.mftSize, fileSize, nullptr);
    bool dirOk = mftOk && LoadDirectory(fileSize);
    if (m_loadReadFailed) return false;
    if (mftOk && dirOk && !repair) return true;
    m_report.cause = truncated                  ? ArchiveRepairCause::Truncated
                     : !(mftOk && dirOk)        ? ArchiveRepairCause::DamagedTables
                                                : ArchiveRepairCause::Requested;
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
            if (!LoadRead(chunk.data(), base, len)) return false;
            for (uint32_t at = 0; at + 24 <= len; at += m_header.blockSize) {
                // A damaged header can give a block size below the head's alignment: copied.
                MftHead h;
                memcpy(&h, chunk.data() + at, sizeof h);
                if (memcmp(h.magic, kMftMagic, 4) || h.zero || h.count < 16) continue;
                uint32_t gen = 0;
                uint64_t size64 = uint64_t(h.count) * 24;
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
        if (m_loadReadFailed) return false;
        ED_ASSERT(ok, kSource, 760);
        m_header.mftOffset = bestOffset;
        m_header.mftSize = bestSize;
    }
    // Verify every stored stream; a damaged one drops its whole stored file.
    uint32_t done = scanSteps;
    uint32_t count = m_mft.Count();
    std::vector<uint8_t> piece;
    for (uint32_t n = kArchiveFirstFile; n < m_mft.Count(); ++n) {
        if (!(m_mft[n].flags & kMftInUse)) continue;
        while (done < total && uint64_t(n) * 65536 / count >= uint64_t(done - scanSteps) * 65536 / verifySteps) {
            report(done);
            ++done;
        }
        const MftEntry e = m_mft[n];
        uint32_t crc = 0;
        bool readable = true;
        if (e.size && ArchiveFits(e.offset, e.size, fileSize)) {
            for (uint32_t off = 0; off < e.size;) {
                uint32_t len = std::min(kChunk, e.size - off);
                piece.resize(len);
                if (!LoadRead(piece.data(), e.offset + off, len)) {
                    readable = false;
                    break;
                }
                crc = Crc(piece.data(), len, crc);
                off += len;
            }
        }
        // A stream that could not be read may be intact: the repair stops rather than drop it.
        if (!readable) return false;
        if (crc != e.crc) {
            uint32_t head = m_mft.ChainHead(n);
            m_dir.RemoveIndex(head);
            if (head >= kArchiveFirstFile && (m_mft[head].flags & 3) == 3) {
                m_mft.FreeChain(head);
                ++m_report.droppedFiles;
            }
        }
    }
    report(total);
    if (create && m_writable) {
        MarkChanged();
        StartCommit();
        if (m_changed) {
            m_loadReadFailed = true; // the repaired state could not be written: no new archive either
            return false;
        }
    }
    return true;
}
