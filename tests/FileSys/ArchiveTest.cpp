// The content archive engine over an in-memory file: format, free space, entries and
// links, commits that survive being cut off at every step, loading and repair.
#include "FileSys/ExeArchive.h"

#include "Base/rtl/Crc.h"
#include "Os/OsLog.h"
#include "tests/support/HvFuzz.h"
#include "Os/OsTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

// Test-only access to the engine's free-space manager.
struct ArchiveTestAccess {
    static uint64_t Allocate(CArchive* a, uint32_t n) { return a->m_space.Allocate(n); }
    static void SetFree(CArchive* a, std::vector<std::pair<uint64_t, uint32_t>> extents, uint64_t end) {
        a->m_space.Clear();
        for (auto& e : extents) a->m_space.InsertFree(e.first, e.second);
        a->m_space.SetLogicalEnd(end);
    }
    static size_t FreeCount(CArchive* a) { return a->m_space.FreeCount(); }
    static bool HasFree(CArchive* a, uint64_t off, uint32_t size) { return a->m_space.HasFree(off, size); }
    // True when the byte at the offset lies in free space.
    static bool IsFree(CArchive* a, uint64_t off) { return a->m_space.IsFree(off); }
};

namespace {

// An archive file in memory. Queued reads and writes are carried out at once; flush and
// barrier completions are delivered at once when the engine is known, else (during Open, or
// with `hold` set) kept until Drain.
struct MemFile {
    std::vector<uint8_t> bytes;
    bool failWrites = false;
    bool hold = false;
    CArchive* engine = nullptr;
    std::vector<uint32_t> queued; // completion kinds not yet delivered
    static bool Read(void* u, void* buf, uint64_t off, uint32_t size) {
        MemFile* f = static_cast<MemFile*>(u);
        if (off + size > f->bytes.size()) return false;
        memcpy(buf, f->bytes.data() + off, size);
        return true;
    }
    static bool Write(void* u, const void* data, uint64_t off, uint32_t size) {
        MemFile* f = static_cast<MemFile*>(u);
        if (f->failWrites) return false;
        if (off + size > f->bytes.size()) f->bytes.resize(off + size);
        memcpy(f->bytes.data() + off, data, size);
        return true;
    }
    static void ReadAsync(void* u, void* buf, uint64_t off, uint32_t size) { Read(u, buf, off, size); }
    static void WriteAsync(void* u, const void* data, uint64_t off, uint32_t size) { Write(u, data, off, size); }
    void Complete(uint32_t kind) {
        if (engine && !hold && queued.empty())
            engine->OnIoComplete(kind, 0);
        else
            queued.push_back(kind);
    }
    static void Flush(void* u) { static_cast<MemFile*>(u)->Complete(kArchiveIoFlush); }
    static void Barrier(void* u) { static_cast<MemFile*>(u)->Complete(kArchiveIoBarrier); }
    // Delivers the kept completions in order (and those they cause).
    void Drain() {
        while (!queued.empty()) {
            uint32_t kind = queued.front();
            queued.erase(queued.begin());
            engine->OnIoComplete(kind, 0);
        }
    }
    ArchiveIo Io(bool writable = true) {
        return ArchiveIo{this,
                         writable ? Flush : nullptr,
                         ReadAsync,
                         Read,
                         writable ? Barrier : nullptr,
                         writable ? WriteAsync : nullptr,
                         writable ? Write : nullptr};
    }
    CArchive* Open(bool create = true) {
        queued.clear();
        engine = nullptr;
        CArchive* a = CArchive::Open(create, bytes.size(), Io(create), nullptr);
        engine = a;
        if (a && !hold) Drain();
        return a;
    }
};

std::vector<uint8_t> Content(uint32_t seed, uint32_t size) {
    std::vector<uint8_t> v(size);
    std::mt19937 rng(seed);
    for (auto& b : v) b = uint8_t(rng() % 7); // compressible
    return v;
}

std::vector<uint8_t> ReadStream(CArchive* a, FileId id, uint32_t stream) {
    uint32_t n = a->Find(id, stream);
    if (!n) return {0xEE};
    std::vector<uint8_t> stored(a->Entry(n).size), out;
    if (!a->ReadEntryNow(n, stored.data())) return {0xDD};
    if (!ArchiveDecodeStream(stored.data(), uint32_t(stored.size()), a->Entry(n).tagLength, out)) return {0xCC};
    return out;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, uint32_t* tag) {
    std::vector<uint8_t> stored(data.size());
    stored.resize(ArchiveEncodeStream(data.data(), uint32_t(data.size()), false, stored.data(), tag));
    return stored;
}

void Put(CArchive* a, FileId id, uint32_t stream, const std::vector<uint8_t>& data) {
    uint32_t tag = 0;
    std::vector<uint8_t> stored = Encode(data, &tag);
    ASSERT_NE(a->Write(id, stream, stored.data(), uint32_t(stored.size()), tag), 0u);
}

// Where the header puts the MFT and the MFT puts the directory (as a sample archive holds them).
struct ArchiveLayout {
    uint64_t mftOffset;
    uint32_t mftSize;
    uint64_t dirOffset;
    uint32_t dirSize;
};

ArchiveLayout LayoutOf(const std::vector<uint8_t>& bytes) {
    ArchiveHeader h;
    memcpy(&h, bytes.data(), sizeof h);
    MftEntry dir;
    memcpy(&dir, bytes.data() + h.mftOffset + 2 * sizeof(MftEntry), sizeof dir);
    return {h.mftOffset, h.mftSize, dir.offset, dir.size};
}

// Makes the CRCs agree again after the MFT (and the directory, with dir) was changed at the
// sample's places, so that the damage reaches the checks behind them.
void FixTableCrcs(std::vector<uint8_t>& bytes, const ArchiveLayout& l, bool dir) {
    uint8_t* mft = bytes.data() + l.mftOffset;
    if (dir) {
        uint32_t crc = CrcCompute(0, bytes.data() + l.dirOffset, l.dirSize);
        memcpy(mft + 2 * sizeof(MftEntry) + offsetof(MftEntry, crc), &crc, 4);
    }
    uint32_t crc = CArchiveMft::Crc(reinterpret_cast<const MftEntry*>(mft), l.mftSize / sizeof(MftEntry));
    memcpy(mft + 3 * sizeof(MftEntry) + offsetof(MftEntry, crc), &crc, 4);
}

TEST(Archive, NewArchiveLayout) {
    MemFile f;
    CArchive* a = f.Open();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->LogicalEnd(), 1024u);
    ASSERT_GE(f.bytes.size(), 896u);
    const uint8_t head[12] = {0x33, 0x54, 0x51, 0x1A, 0x20, 0, 0, 0, 0x00, 0x02, 0, 0};
    EXPECT_EQ(memcmp(f.bytes.data(), head, 12), 0);
    ArchiveHeader h;
    memcpy(&h, f.bytes.data(), 32);
    EXPECT_EQ(h.headerCrc, CrcCompute(0, f.bytes.data(), 12));
    EXPECT_EQ(h.mftOffset, 512u);
    EXPECT_EQ(h.mftSize, 384u);
    EXPECT_EQ(h.flags, 0u); // the creating commit completed
    EXPECT_EQ(a->Generation(), 1u);
    EXPECT_EQ(a->Entry(2).size, 0u);
    a->Close();
}

TEST(Archive, BestFitAllocation) {
    MemFile f;
    CArchive* a = f.Open();
    ArchiveTestAccess::SetFree(a, {{0, 2048}, {4096, 1024}, {8192, 1024}}, 16384);
    EXPECT_EQ(ArchiveTestAccess::Allocate(a, 1000), 4096u);
    EXPECT_EQ(ArchiveTestAccess::Allocate(a, 1536), 0u);
    EXPECT_TRUE(ArchiveTestAccess::HasFree(a, 1536, 512));
    EXPECT_EQ(ArchiveTestAccess::Allocate(a, 4096), 16384u);
    EXPECT_EQ(ArchiveTestAccess::Allocate(a, 1), 1536u); // 1 byte takes a 512-byte block
    EXPECT_EQ(ArchiveTestAccess::FreeCount(a), 1u);       // 1,024 @ 8,192 is left
    EXPECT_EQ(a->LogicalEnd(), 16384u + 4096u);
    a->Close();
}

TEST(Archive, StreamsLinksAndDeletesSurviveReopen) {
    MemFile f;
    CArchive* a = f.Open();
    auto c1 = Content(1, 5000), c2 = Content(2, 3), c3 = Content(3, 70000);
    Put(a, 10, 0, c1);
    Put(a, 10, 3, c2);
    Put(a, 20, 0, c3);
    EXPECT_EQ(a->Link(11, 10), 1);
    EXPECT_EQ(a->Link(12, 99), 0);
    EXPECT_EQ(a->Link(10, 10), 1);
    FileId first = 0, last = 0;
    EXPECT_EQ(a->GetLinkedIds(11, &first, &last), 1);
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 11u);
    // The newest stream follows the head.
    uint32_t head = a->Find(10, 0);
    EXPECT_EQ(a->Entry(head).next, a->Find(10, 3));
    a->Close();

    a = f.Open(false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadStream(a, 11, 0), c1);
    EXPECT_EQ(ReadStream(a, 10, 3), c2);
    EXPECT_EQ(ReadStream(a, 20, 0), c3);
    a->Close();

    a = f.Open();
    EXPECT_EQ(a->Delete(10), 1);
    EXPECT_EQ(ReadStream(a, 11, 3), c2); // the linked id keeps the stored file
    EXPECT_EQ(a->Delete(11), 1);
    EXPECT_EQ(a->Find(11, 0), 0u);
    EXPECT_EQ(a->Delete(11), 0);
    a->Close();
    a = f.Open(false);
    EXPECT_EQ(a->Find(10, 0), 0u);
    EXPECT_EQ(ReadStream(a, 20, 0), c3);
    EXPECT_EQ(a->List().size(), 1u);
    a->Close();
}

TEST(Archive, RewrittenSpaceIsReusedOnlyAfterACommit) {
    MemFile f;
    CArchive* a = f.Open();
    a->SetAutoCommit(false);
    Put(a, 5, 0, std::vector<uint8_t>(600, 1));
    uint64_t first = a->Entry(a->Find(5, 0)).offset;
    Put(a, 5, 0, std::vector<uint8_t>(600, 2));
    EXPECT_NE(a->Entry(a->Find(5, 0)).offset, first);
    a->SetAutoCommit(true); // commits the pending changes
    Put(a, 6, 0, std::vector<uint8_t>(600, 3));
    a->Close();
    a = f.Open(false);
    EXPECT_EQ(ReadStream(a, 5, 0), std::vector<uint8_t>(600, 2));
    EXPECT_EQ(ReadStream(a, 6, 0), std::vector<uint8_t>(600, 3));
    a->Close();
}

ArchiveHeader HeaderOnDisk(const MemFile& f) {
    ArchiveHeader h;
    memcpy(&h, f.bytes.data(), 32);
    return h;
}

TEST(Archive, CommitWaitsForItsFlushesAndBarrier) {
    MemFile f;
    CArchive* a = f.Open();
    Put(a, 1, 0, std::vector<uint8_t>(700, 1));
    ArchiveHeader before = HeaderOnDisk(f);
    EXPECT_EQ(before.flags & kArchiveFlagChanging, 0u);

    f.hold = true;
    Put(a, 1, 0, std::vector<uint8_t>(700, 2)); // rewrite: the old extent is freed by this commit
    uint64_t newAt = a->Entry(a->Find(1, 0)).offset;
    EXPECT_TRUE(a->CommitRunning());
    ASSERT_EQ(f.queued, std::vector<uint32_t>{kArchiveIoFlush});
    // Until the first flush is done the header names the previous MFT, marked as changing.
    ArchiveHeader h = HeaderOnDisk(f);
    EXPECT_EQ(h.mftOffset, before.mftOffset);
    EXPECT_NE(h.flags & kArchiveFlagChanging, 0u);

    // A change while the commit runs waits for the next commit.
    Put(a, 2, 0, std::vector<uint8_t>(900, 3));
    EXPECT_TRUE(a->Changed());

    a->OnIoComplete(kArchiveIoWrite, 0); // stream completions leave the commit alone
    f.queued.erase(f.queued.begin());
    a->OnIoComplete(kArchiveIoFlush, 0);
    h = HeaderOnDisk(f);
    EXPECT_NE(h.mftOffset, before.mftOffset); // switched
    EXPECT_NE(h.flags & kArchiveFlagChanging, 0u);
    ASSERT_EQ(f.queued, (std::vector<uint32_t>{kArchiveIoFlush, kArchiveIoBarrier}));
    f.queued.clear();
    a->OnIoComplete(kArchiveIoFlush, 0);
    EXPECT_TRUE(a->CommitRunning());
    a->OnIoComplete(kArchiveIoBarrier, 0);
    // Changed meanwhile and auto-commit on: the next commit started at once.
    EXPECT_TRUE(a->CommitRunning());
    EXPECT_FALSE(a->Changed());
    EXPECT_EQ(f.queued, std::vector<uint32_t>{kArchiveIoFlush});
    f.hold = false;
    f.Drain();
    EXPECT_FALSE(a->CommitRunning());
    EXPECT_EQ(HeaderOnDisk(f).flags & kArchiveFlagChanging, 0u);
    EXPECT_EQ(a->Entry(a->Find(1, 0)).offset, newAt);
    a->Close();
    a = f.Open(false);
    EXPECT_EQ(ReadStream(a, 1, 0), std::vector<uint8_t>(700, 2));
    EXPECT_EQ(ReadStream(a, 2, 0), std::vector<uint8_t>(900, 3));
    a->Close();
}

TEST(Archive, FreedSpaceIsReusedOnlyAfterTheBarrier) {
    MemFile f;
    CArchive* a = f.Open();
    Put(a, 1, 0, Content(1, 4096));
    Put(a, 2, 0, Content(2, 512)); // keeps file 1's extent away from the end
    uint64_t oldAt = a->Entry(a->Find(1, 0)).offset;
    f.hold = true;
    a->Delete(1);
    EXPECT_FALSE(ArchiveTestAccess::IsFree(a, oldAt));
    f.queued.clear();
    a->OnIoComplete(kArchiveIoFlush, 0); // header switched
    EXPECT_FALSE(ArchiveTestAccess::IsFree(a, oldAt));
    f.queued.clear();
    a->OnIoComplete(kArchiveIoFlush, 0);
    EXPECT_FALSE(ArchiveTestAccess::IsFree(a, oldAt)); // the barrier is not done yet
    a->OnIoComplete(kArchiveIoBarrier, 0);
    EXPECT_FALSE(a->CommitRunning());
    EXPECT_TRUE(ArchiveTestAccess::IsFree(a, oldAt));
    f.hold = false;
    a->Close();
}

TEST(Archive, FailedFlushKeepsThePreviousStateAndRetriesWithTheNextChange) {
    MemFile f;
    CArchive* a = f.Open();
    Put(a, 1, 0, std::vector<uint8_t>(300, 1));
    ArchiveHeader before = HeaderOnDisk(f);
    f.hold = true;
    Put(a, 2, 0, std::vector<uint8_t>(300, 2));
    f.queued.clear();
    a->OnIoComplete(kArchiveIoFlush, 4); // the flush failed
    EXPECT_FALSE(a->CommitRunning());
    EXPECT_TRUE(a->Changed());
    EXPECT_EQ(HeaderOnDisk(f).mftOffset, before.mftOffset);
    f.hold = false;
    Put(a, 3, 0, std::vector<uint8_t>(300, 3)); // the next change commits everything
    EXPECT_FALSE(a->CommitRunning());
    EXPECT_FALSE(a->Changed());
    a->Close();
    a = f.Open(false);
    EXPECT_EQ(ReadStream(a, 2, 0), std::vector<uint8_t>(300, 2));
    EXPECT_EQ(ReadStream(a, 3, 0), std::vector<uint8_t>(300, 3));
    a->Close();
}

TEST(Archive, RepairRequestDuringACommitReachesTheFileAndStays) {
    MemFile f;
    CArchive* a = f.Open();
    f.hold = true;
    Put(a, 1, 0, std::vector<uint8_t>(300, 1));
    a->MarkForRepair(); // a commit runs: its header write carries the flag
    EXPECT_EQ(HeaderOnDisk(f).flags & kArchiveFlagRepair, 0u);
    f.hold = false;
    f.Drain();
    EXPECT_FALSE(a->CommitRunning());
    ArchiveHeader h = HeaderOnDisk(f);
    EXPECT_NE(h.flags & kArchiveFlagRepair, 0u);
    EXPECT_EQ(h.flags & kArchiveFlagChanging, 0u);
    Put(a, 2, 0, std::vector<uint8_t>(300, 2)); // later commits keep it
    EXPECT_NE(HeaderOnDisk(f).flags & kArchiveFlagRepair, 0u);
    a->Close();
    // The next writer repairs, and its commit clears the flag in the file.
    a = f.Open(true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(HeaderOnDisk(f).flags & (kArchiveFlagRepair | kArchiveFlagChanging), 0u);
    EXPECT_EQ(ReadStream(a, 2, 0), std::vector<uint8_t>(300, 2));
    a->Close();
}

TEST(Archive, AutoCommitOffWhilePendingStillCommitsOnce) {
    MemFile f;
    CArchive* a = f.Open();
    a->SetAutoCommit(false);
    Put(a, 1, 0, std::vector<uint8_t>(300, 1));
    EXPECT_TRUE(a->Changed());
    uint32_t generation = a->Generation();
    a->SetAutoCommit(false);
    EXPECT_FALSE(a->Changed());
    EXPECT_EQ(a->Generation(), generation + 1);
    a->Close();
}

TEST(Archive, StreamEncodingChoosesRawWhenCompressionSavesTooLittle) {
    uint32_t tag = 9;
    std::vector<uint8_t> random(64);
    std::mt19937 rng(5);
    for (auto& b : random) b = uint8_t(rng());
    std::vector<uint8_t> stored = Encode(random, &tag);
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(stored, random);
    std::vector<uint8_t> zeros(4096, 0);
    stored = Encode(zeros, &tag);
    EXPECT_EQ(tag, 8u);
    EXPECT_LT(stored.size(), 4096u);
    std::vector<uint8_t> back;
    ASSERT_TRUE(ArchiveDecodeStream(stored.data(), uint32_t(stored.size()), tag, back));
    EXPECT_EQ(back, zeros);
    // A packed body longer than its content, a content too large to hold.
    const uint8_t longBody[] = {1, 2, 3, 8, 0, 1, 0x80, 2, 0, 0, 0};
    EXPECT_FALSE(ArchiveDecodeStream(longBody, 11, 8, back));
    const uint8_t huge[] = {1, 2, 3, 8, 0, 1, 0x80, 0xF1, 0xFF, 0xFF, 0x7F};
    EXPECT_FALSE(ArchiveDecodeStream(huge, 11, 8, back));
    // Bad tag lists: overrun, a reserved type, a size record of the wrong length.
    const uint8_t overrun[] = {1, 2, 9, 0, 1, 0x80};
    EXPECT_FALSE(ArchiveDecodeStream(overrun, 6, 4, back));
    const uint8_t reserved[] = {1, 2, 4, 0, 2, 0x80};
    EXPECT_FALSE(ArchiveDecodeStream(reserved, 6, 4, back));
    const uint8_t wrongLen[] = {1, 4, 0, 1, 0x80};
    EXPECT_FALSE(ArchiveDecodeStream(wrongLen, 5, 4, back));
    const uint8_t skipped[] = {7, 4, 0, 5, 0};
    ASSERT_TRUE(ArchiveDecodeStream(skipped, 5, 4, back));
    EXPECT_EQ(back, std::vector<uint8_t>{7});
}

struct Cut {};
int g_cutAt = 0;
void CutHook(int step) {
    if (step == g_cutAt) throw Cut{};
}

TEST(Archive, CommitCutOffAtEveryStepLeavesALoadableArchive) {
    for (int step = 1; step <= 7; ++step) {
        MemFile f;
        CArchive* a = f.Open();
        std::map<FileId, std::vector<uint8_t>> committed;
        for (FileId id = 1; id <= 20; ++id) {
            committed[id] = Content(id, 100 + id * 97);
            Put(a, id, 0, committed[id]);
        }
        a->Delete(3);
        committed.erase(3);
        // The cut-off change: rewrite one file, add another, delete a third.
        a->SetAutoCommit(false);
        Put(a, 4, 0, Content(400, 3000));
        Put(a, 50, 0, Content(500, 2000));
        a->Delete(5);
        g_cutAt = step;
        CArchive::SetCommitHook(CutHook);
        bool cut = false;
        try {
            a->SetAutoCommit(true);
        } catch (const Cut&) {
            cut = true;
        }
        CArchive::SetCommitHook(nullptr);
        EXPECT_TRUE(cut);
        // The process "ends" here: the object is abandoned, the bytes stay as written.
        CArchive* b = f.Open(false);
        ASSERT_NE(b, nullptr) << "step " << step;
        bool newState = step >= 4;
        for (auto& [id, data] : committed) {
            if (id == 4 && newState) {
                EXPECT_EQ(ReadStream(b, id, 0), Content(400, 3000)) << step;
            } else if (id == 5 && newState) {
                EXPECT_EQ(b->Find(5, 0), 0u) << step;
            } else {
                EXPECT_EQ(ReadStream(b, id, 0), data) << "step " << step << " id " << id;
            }
        }
        if (newState) EXPECT_EQ(ReadStream(b, 50, 0), Content(500, 2000)) << step;
        else EXPECT_EQ(b->Find(50, 0), 0u) << step;
        b->Close();
        // A writer reopening it can go on.
        CArchive* c = f.Open(true);
        ASSERT_NE(c, nullptr);
        Put(c, 60, 0, Content(600, 100));
        c->Close();
        delete a; // abandoned mid-commit; only its memory remains to free
    }
}

TEST(Archive, DamagedStreamIsDroppedByRepairWithAllItsIds) {
    MemFile f;
    CArchive* a = f.Open();
    auto keep = Content(1, 8000), lose = Content(2, 8000);
    Put(a, 1, 0, keep);
    Put(a, 2, 0, lose);
    Put(a, 2, 1, keep);
    a->Link(3, 2);
    uint64_t at = a->Entry(a->Find(2, 0)).offset;
    std::vector<uint8_t> stored(a->Entry(a->Find(2, 0)).size);
    EXPECT_TRUE(a->ReadEntryNow(a->Find(2, 0), stored.data()));
    f.bytes[at + 5] ^= 0xFF;
    EXPECT_FALSE(a->ReadEntryNow(a->Find(2, 0), stored.data()));
    a->MarkForRepair();
    a->Close();
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    static std::vector<std::pair<uint32_t, uint32_t>>* s_progress;
    s_progress = &progress;
    f.engine = nullptr;
    CArchive* b = CArchive::Open(true, f.bytes.size(), f.Io(), [](uint32_t d, uint32_t t) { s_progress->push_back({d, t}); });
    ASSERT_NE(b, nullptr);
    f.engine = b;
    f.Drain();
    EXPECT_EQ(ReadStream(b, 1, 0), keep);
    EXPECT_EQ(b->Find(2, 1), 0u);
    EXPECT_EQ(b->Find(3, 0), 0u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(10u, 10u)); // a small file: 0 scan, 10 verify steps
    b->Close();
    // The repair was committed: the flag is gone.
    ArchiveHeader h;
    memcpy(&h, f.bytes.data(), 32);
    EXPECT_EQ(h.flags & kArchiveFlagRepair, 0u);
}

TEST(Archive, ScanFindsTheNewestIntactMftWhenTheHeaderPointsIntoGarbage) {
    MemFile f;
    CArchive* a = f.Open();
    for (FileId id = 1; id <= 5; ++id) Put(a, id, 0, Content(id, 700));
    a->Close();
    ArchiveHeader h;
    memcpy(&h, f.bytes.data(), 32);
    h.mftOffset = 512 * 1000; // beyond the end
    memcpy(f.bytes.data(), &h, 32);
    CArchive* b = f.Open(false);
    ASSERT_NE(b, nullptr);
    for (FileId id = 1; id <= 5; ++id) EXPECT_EQ(ReadStream(b, id, 0), Content(id, 700)) << id;
    b->Close();
    // A file with no intact MFT anywhere and a good header cannot be opened for reading.
    MemFile g;
    g.bytes.assign(4096, 0);
    memcpy(g.bytes.data(), f.bytes.data(), 32);
    EXPECT_EQ(g.Open(false), nullptr);
    // Not an archive at all: refused for reading, replaced for writing.
    MemFile junk;
    junk.bytes.assign(100, 7);
    EXPECT_EQ(junk.Open(false), nullptr);
    CArchive* fresh = junk.Open(true);
    ASSERT_NE(fresh, nullptr);
    fresh->Close();
}

TEST(Archive, EntryEndingPastTheLargestOffsetIsRefusedNotWrappedAround) {
    MemFile f;
    CArchive* a = f.Open();
    for (FileId id = 1; id <= 4; ++id) Put(a, id, 0, Content(id, 700));
    std::vector<uint8_t> noise(2000);
    std::mt19937 rng(5);
    for (auto& b : noise) b = uint8_t(rng());
    Put(a, 5, 0, noise); // stored raw: 2,000 bytes
    a->Close();
    // The last MFT names an extent that ends past 2^64, with every CRC made to match.
    ArchiveHeader h;
    memcpy(&h, f.bytes.data(), 32);
    std::vector<MftEntry> mft(h.mftSize / 24);
    memcpy(mft.data(), f.bytes.data() + h.mftOffset, h.mftSize);
    uint32_t victim = 0;
    for (uint32_t n = kArchiveFirstFile; n < mft.size(); ++n)
        if (mft[n].size) victim = n;
    ASSERT_NE(victim, 0u);
    mft[victim].offset = 0xFFFFFFFFFFFFFE00ull;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(mft.data());
    mft[3].crc = CrcCompute(CrcCompute(0, p, 72), p + 96, mft.size() * 24 - 96);
    memcpy(f.bytes.data() + h.mftOffset, mft.data(), h.mftSize);

    CArchive* b = f.Open(true); // the damaged MFT is passed over for an older intact one
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> big(64 * 1024);
    for (auto& x : big) x = uint8_t(rng());
    Put(b, 9, 0, big); // more than any gap holds: space at the logical end
    b->Close();
    CArchive* c = f.Open(false);
    ASSERT_NE(c, nullptr);
    for (FileId id = 1; id <= 4; ++id) EXPECT_EQ(ReadStream(c, id, 0), Content(id, 700)) << id;
    EXPECT_EQ(ReadStream(c, 9, 0), big);
    c->Close();
}

TEST(Archive, HeaderCrcCoversOnlyItsFirstTwelveBytes) {
    MemFile f;
    f.Open()->Close();
    MemFile t = f;
    t.bytes[28] ^= 2; // the repair flag: still an archive
    CArchive* a = t.Open(false);
    ASSERT_NE(a, nullptr);
    a->Close();
    MemFile u = f;
    u.bytes[8] ^= 1; // block size
    EXPECT_EQ(u.Open(false), nullptr);
}

TEST(Archive, DirectorySlotNamingANonHeadIsDroppedOnLoad) {
    MemFile f;
    CArchive* a = f.Open();
    Put(a, 1, 0, Content(1, 100));
    Put(a, 1, 1, Content(2, 100));
    uint32_t second = a->Find(1, 1);
    a->Close();
    // Point the directory's slot at the second stream's entry and fix the CRCs.
    ArchiveHeader h;
    memcpy(&h, f.bytes.data(), 32);
    std::vector<MftEntry> mft(h.mftSize / 24);
    memcpy(mft.data(), f.bytes.data() + h.mftOffset, h.mftSize);
    DirSlot slot{1, second};
    memcpy(f.bytes.data() + mft[2].offset, &slot, 8);
    mft[2].crc = CrcCompute(0, &slot, 8);
    uint32_t crc = CrcCompute(0, mft.data(), 72);
    mft[3].crc = CrcCompute(crc, reinterpret_cast<uint8_t*>(mft.data()) + 96, h.mftSize - 96);
    memcpy(f.bytes.data() + h.mftOffset, mft.data(), h.mftSize);
    std::vector<std::wstring> log;
    static std::vector<std::wstring>* s_log;
    s_log = &log;
    OsLogSetSink([](int, const wchar_t* t) { s_log->push_back(t); });
    CArchive* b = f.Open(false);
    OsLogSetSink(nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Find(1, 0), 0u);
    bool said = false;
    for (auto& l : log) said |= l == L"Entry " + std::to_wstring(second) + L" exists in directory but not mft";
    EXPECT_TRUE(said);
    b->Close();
}

} // namespace

// ---- The archive through the file layer, on disk ----------------------------------------
#include "Base/rtl/File.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/support/HvTempDir.h"

namespace {

// The program's scratch folder, removed when it ends; each test starts its files afresh.
std::wstring TempArchive(const wchar_t* name) {
    static HvTempDir s_temp;
    std::wstring p = s_temp.Path(name);
    DeleteFileW(p.c_str());
    return p;
}

uint64_t FileSizeOf(const std::wstring& p) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d);
    return (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

TEST(ArchiveFile, NewArchiveOnDiskIs1024Bytes) {
    std::wstring p = TempArchive(L"new.dat");
    int err = -1;
    HArchive a = FileOpenArchive(p.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ASSERT_NE(a, HArchive::None);
    HandleClose(a);
    EXPECT_EQ(FileSizeOf(p), 1024u);
    DeleteFileW(p.c_str());
}

TEST(ArchiveFile, ManyFilesRoundTripByteExact) {
    std::wstring p = TempArchive(L"many.dat");
    int err = -1;
    HArchive a = FileOpenArchive(p.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ASSERT_NE(a, HArchive::None);
    FileSetArchiveOption(a, 0);
    std::mt19937 rng(42);
    std::vector<std::vector<uint8_t>> files(120);
    for (uint32_t i = 0; i < files.size(); ++i) {
        uint32_t size = (i % 40 == 0) ? 300000 + rng() % 200000 : rng() % 65536;
        files[i].resize(size);
        for (auto& b : files[i]) b = uint8_t((i % 3 == 0) ? rng() : rng() % 5);
        HFile f = FileOpenArchiveFile(a, i + 1, 0, kFileAccessRead | kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        ASSERT_EQ(FileWriteAll(f, files[i].data(), size), 1);
        HandleClose(f);
    }
    FileSetArchiveOption(a, 1);
    HandleClose(a);
    a = FileOpenArchive(p.c_str(), kFileAccessRead, &err, nullptr);
    ASSERT_NE(a, HArchive::None);
    for (uint32_t i = 0; i < files.size(); ++i) {
        HFile f = FileOpenArchiveFile(a, i + 1, 0, kFileAccessRead, &err);
        ASSERT_NE(f, HFile::None) << i;
        uint32_t size = 0;
        void* data = FileReadAll(f, &size);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(size, files[i].size());
        EXPECT_EQ(memcmp(data, files[i].data(), size), 0) << i;
        FileReleaseData(f, data);
        HandleClose(f);
    }
    HandleClose(a);
    DeleteFileW(p.c_str());
}

std::vector<uint8_t> ReadWhole(const std::wstring& p) {
    std::vector<uint8_t> out;
    if (FILE* f = _wfopen(p.c_str(), L"rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        fclose(f);
    }
    return out;
}

void WriteWhole(const std::wstring& p, const std::vector<uint8_t>& bytes) {
    FILE* f = _wfopen(p.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The content of (id, stream) through the file layer; {0xEE} when absent, {0xDD} when it
// reads as corrupt.
std::vector<uint8_t> ReadThroughLayer(HArchive a, FileId id, uint32_t stream) {
    int err = 0;
    HFile f = FileOpenArchiveFile(a, id, stream, kFileAccessRead, &err);
    if (f == HFile::None) return {0xEE};
    uint32_t size = 0;
    void* data = FileReadAll(f, &size);
    std::vector<uint8_t> out = {0xDD};
    if (data) {
        out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        FileReleaseData(f, data);
    }
    HandleClose(f);
    return out;
}

// Archives damaged on disk, opened through the file layer: the tables (with matching
// checksums or not) and the stored bytes of a file, packed or not, with a matching CRC so
// that the damage reaches the tag list and the expansion. Every open succeeds or fails with
// an error; every file reads whole or as corrupt; an archive open for writing takes a new
// file, and after it is closed it opens again and gives the file back.
TEST(ArchiveFile, DamagedArchivesOnDiskOpenReadAndWriteOrAreRefused) {
    const std::wstring p = TempArchive(L"fuzz_good.dat");
    int err = 0;
    HArchive a = FileOpenArchive(p.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ASSERT_NE(a, HArchive::None);
    for (FileId id = 1; id <= 10; ++id) {
        std::vector<uint8_t> data = Content(id, id % 2 ? 2000 + id * 300 : 40 + id);
        HFile f = FileOpenArchiveFile(a, id, id % 3, kFileAccessRead | kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        ASSERT_EQ(FileWriteAll(f, data.data(), uint32_t(data.size())), 1);
        HandleClose(f);
    }
    HandleClose(a);
    const std::vector<uint8_t> good = ReadWhole(p);
    const ArchiveLayout l = LayoutOf(good);
    const uint32_t entries = l.mftSize / sizeof(MftEntry);
    ASSERT_GT(entries, kArchiveFirstFile);
    const std::wstring q = TempArchive(L"fuzz_damaged.dat");
    const std::vector<uint8_t> added = Content(99, 5000);
    HvFuzz fuzz(0xD15C);
    uint32_t opened = 0;
    for (uint32_t i = 0; i < fuzz.Iterations(60); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes = good;
        if (i % 3 == 0) {
            bytes = fuzz.Mutate(good);
        } else {
            // The stored bytes of one file, or an entry's fields, with the checksums made good.
            uint8_t* at = bytes.data() + l.mftOffset + sizeof(MftEntry) * (kArchiveFirstFile + fuzz.Below(entries - kArchiveFirstFile));
            MftEntry e;
            memcpy(&e, at, sizeof e);
            if (i % 3 == 1 && e.size && e.offset + e.size <= bytes.size()) {
                std::vector<uint8_t> stored(bytes.begin() + e.offset, bytes.begin() + e.offset + e.size);
                for (uint32_t n = 1 + fuzz.Below(3); n > 0; --n) {
                    std::vector<uint8_t> changed = stored;
                    fuzz.MutateOnce(changed);
                    changed.resize(stored.size());
                    stored = changed;
                }
                std::copy(stored.begin(), stored.end(), bytes.begin() + e.offset);
                e.crc = CrcCompute(0, stored.data(), stored.size());
            } else {
                e.tagLength = uint16_t(fuzz.Below(2) ? 8 : fuzz.Below(e.size + 2));
                if (fuzz.Below(2)) e.size = fuzz.Below(e.size + 64);
            }
            memcpy(at, &e, sizeof e);
            FixTableCrcs(bytes, l, false);
        }
        WriteWhole(q, bytes);
        const bool write = fuzz.Below(2) != 0;
        err = 0;
        HArchive b = FileOpenArchive(q.c_str(), write ? kFileAccessRead | kFileAccessWrite : kFileAccessRead, &err, nullptr);
        if (b == HArchive::None) {
            EXPECT_NE(err, 0);
            continue;
        }
        ++opened;
        for (FileId id = 1; id <= 10; ++id) ReadThroughLayer(b, id, id % 3);
        if (write) {
            HFile f = FileOpenArchiveFile(b, 500, 0, kFileAccessRead | kFileAccessWrite, &err);
            ASSERT_NE(f, HFile::None);
            EXPECT_EQ(FileWriteAll(f, added.data(), uint32_t(added.size())), 1);
            HandleClose(f);
        }
        HandleClose(b);
        if (!write) continue;
        b = FileOpenArchive(q.c_str(), kFileAccessRead, &err, nullptr);
        ASSERT_NE(b, HArchive::None);
        EXPECT_EQ(ReadThroughLayer(b, 500, 0), added);
        HandleClose(b);
    }
    EXPECT_GT(opened, 0u);
    DeleteFileW(p.c_str());
    DeleteFileW(q.c_str());
}

} // namespace

// ---- A real process ended in the middle of a commit ---------------------------------------
#include "FileSys/ExeFile.h"
#include "tests/support/HvChild.h"

namespace {

int g_killStep = 0;
void KillHook(int step) {
    if (step == g_killStep) TerminateProcess(GetCurrentProcess(), 3);
}

bool PutFile(CArchiveFile* a, FileId id, const std::vector<uint8_t>& data) {
    int held = 0;
    if (!ExeArchiveStreamOpen(a, id, 0, kFileAccessRead | kFileAccessWrite, &held)) return false;
    int ok = ExeArchiveStreamWrite(a, id, 0, data.data(), uint32_t(data.size()), 0, &held);
    ExeArchiveStreamRelease(a, id, 0, &held);
    return ok != 0;
}

std::vector<uint8_t> GetFile(CArchiveFile* a, FileId id) {
    uint32_t size = 0;
    int held = 0;
    if (!ExeArchiveStreamOpen(a, id, 0, kFileAccessRead, &held)) return {0xEE};
    void* d = ExeArchiveStreamRead(a, id, 0, &size);
    std::vector<uint8_t> out;
    if (d) out.assign(static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + size);
    else out = {0xDD};
    if (d) ExeFileReleaseData(d);
    ExeArchiveStreamRelease(a, id, 0, &held);
    return out;
}

} // namespace

HV_CHILD_CASE(ArchiveKilledInCommit) {
    std::wstring args = HvChildArgs();
    size_t space = args.find(L' ');
    g_killStep = _wtoi(args.substr(0, space).c_str());
    std::wstring path = args.substr(space + 1);
    int err = 0;
    CArchiveFile* a = ExeArchiveOpen(path.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    if (!a) ExitProcess(7);
    CArchive::SetCommitHook(KillHook);
    PutFile(a, 4, Content(400, 30000)); // rewrite
    ExeArchiveRelease(a);                 // waits for the commit's queued steps
    ExitProcess(8);                       // not reached: the commit ends the process
}

TEST(ArchiveFile, ProcessEndedAtEveryCommitStepLeavesEveryCommittedFile) {
    std::wstring p = TempArchive(L"killed.dat");
    for (int step = 1; step <= 7; ++step) {
        DeleteFileW(p.c_str());
        int err = 0;
        CArchiveFile* a = ExeArchiveOpen(p.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(a, nullptr);
        for (FileId id = 1; id <= 8; ++id) ASSERT_TRUE(PutFile(a, id, Content(id, 5000 + id)));
        ExeArchiveRelease(a);

        HvChildResult r = HvRunChildArgs("ArchiveKilledInCommit", std::to_wstring(step) + L" " + p);
        EXPECT_EQ(r.exitCode, 3) << "step " << step << " " << r.output;

        a = ExeArchiveOpen(p.c_str(), kFileAccessRead, &err, nullptr);
        ASSERT_NE(a, nullptr) << "step " << step;
        for (FileId id = 1; id <= 8; ++id) {
            std::vector<uint8_t> want = (id == 4 && step >= 4) ? Content(400, 30000) : Content(id, 5000 + id);
            EXPECT_EQ(GetFile(a, id), want) << "step " << step << " id " << id;
        }
        ExeArchiveRelease(a);
        // And it opens for writing again and takes new files.
        a = ExeArchiveOpen(p.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(PutFile(a, 9, Content(9, 100)));
        ExeArchiveRelease(a);
    }
    DeleteFileW(p.c_str());
}

namespace {

TEST(Archive, DamagedBytesAnywhereAreRepairedOrRefusedNeverFatal) {
    MemFile good;
    CArchive* a = good.Open();
    for (FileId id = 1; id <= 12; ++id) {
        Put(a, id, 0, Content(id, 300 + id * 50));
        if (id % 3 == 0) Put(a, id, 2, Content(id + 100, 200));
    }
    a->Link(40, 6);
    a->Close();
    std::mt19937 rng(99);
    int opened = 0;
    for (int round = 0; round < 400; ++round) {
        MemFile f = good;
        int flips = 1 + rng() % 4;
        for (int i = 0; i < flips; ++i) f.bytes[rng() % f.bytes.size()] ^= uint8_t(1 + rng() % 255);
        if (round % 5 == 0) f.bytes.resize(rng() % f.bytes.size()); // truncated too
        bool write = round % 2 == 0;
        CArchive* b = f.Open(write);
        if (!b) continue;
        ++opened;
        for (const CArchive::Listed& l : b->List()) {
            std::vector<uint8_t> stored(b->Entry(l.entry).size), out;
            if (b->ReadEntryNow(l.entry, stored.data()))
                ArchiveDecodeStream(stored.data(), uint32_t(stored.size()), b->Entry(l.entry).tagLength, out);
        }
        if (write) Put(b, 77, 0, Content(77, 900));
        b->Close();
    }
    EXPECT_GT(opened, 0);
}


// Headers with a valid checksum but another block size, some below the alignment of the
// MFT's head, and an MFT offset that makes the load scan for the MFT in steps of that size.
TEST(Archive, OtherBlockSizesInAValidHeaderScanWithoutHarm) {
    MemFile good;
    CArchive* a = good.Open();
    for (FileId id = 1; id <= 4; ++id) Put(a, id, 0, Content(id, 700));
    a->Close();
    for (uint32_t blockSize : {1u, 2u, 4u, 8u, 1024u, 65536u}) {
        for (bool moveMft : {false, true}) {
            MemFile f = good;
            ArchiveHeader h;
            memcpy(&h, f.bytes.data(), sizeof h);
            h.blockSize = blockSize;
            h.headerCrc = CrcCompute(0, &h, 12);
            if (moveMft) h.mftOffset += 1;
            memcpy(f.bytes.data(), &h, sizeof h);
            CArchive* b = f.Open(false);
            if (!b) continue;
            // Whatever loaded reads back whole or not at all.
            for (FileId id = 1; id <= 4; ++id) {
                std::vector<uint8_t> got = ReadStream(b, id, 0);
                EXPECT_TRUE(got == Content(id, 700) || got.size() == 1) << blockSize << " " << moveMft << " " << id;
            }
            b->Close();
        }
    }
}

// Damage with consistent CRCs: MFT entries and directory slots given other offsets, sizes,
// chains, flags, ids and indexes; and plain damage anywhere. Every archive opens (repaired
// or as it is) or is refused; one that opened for writing takes new files, and after its
// close it loads without a repair and gives them back.
TEST(Archive, FuzzedTablesWithMatchingChecksumsLoadRepairOrAreRefused) {
    MemFile good;
    CArchive* a = good.Open();
    for (FileId id = 1; id <= 12; ++id) {
        Put(a, id, 0, Content(id, 300 + id * 50));
        if (id % 3 == 0) Put(a, id, 2, Content(id + 100, 200));
    }
    a->Link(40, 6);
    a->Link(41, 6);
    a->Close();
    a = good.Open(); // a second generation, with a hole where file 2 was
    a->Delete(2);
    Put(a, 13, 0, Content(13, 3000));
    a->Close();
    const ArchiveLayout l = LayoutOf(good.bytes);
    ASSERT_EQ(l.mftSize % sizeof(MftEntry), 0u);
    ASSERT_LE(l.dirOffset + l.dirSize, good.bytes.size());
    const uint32_t entries = l.mftSize / sizeof(MftEntry);

    HvFuzz fuzz(0xA5C1);
    uint32_t opened = 0;
    for (uint32_t i = 0; i < fuzz.Iterations(300); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        MemFile f = good;
        switch (fuzz.Below(4)) {
        case 0: f.bytes = fuzz.Mutate(good.bytes); break;
        case 1: // MFT entry fields
            for (uint32_t n = 1 + fuzz.Below(3); n > 0; --n) {
                uint8_t* at = f.bytes.data() + l.mftOffset + sizeof(MftEntry) * fuzz.Below(entries);
                MftEntry e;
                memcpy(&e, at, sizeof e);
                static const uint32_t kValues[] = {0, 1, 2, 3, 15, 16, 17, entries - 1, entries, entries + 1,
                                                   512, 1024, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
                uint32_t v = kValues[fuzz.Below(sizeof kValues / sizeof kValues[0])] + fuzz.Below(2) * fuzz.Below(600);
                switch (fuzz.Below(6)) {
                case 0: e.offset = fuzz.Below(2) ? v : uint64_t(v) * 512; break;
                case 1: e.size = v; break;
                case 2: e.tagLength = uint16_t(v); break;
                case 3: e.flags = uint8_t(fuzz.Below(8)); break;
                case 4: e.stream = uint8_t(v); break;
                default: e.next = v; break;
                }
                memcpy(at, &e, sizeof e);
            }
            FixTableCrcs(f.bytes, l, false);
            break;
        case 2: // directory slots
            for (uint32_t n = 1 + fuzz.Below(3); n > 0; --n) {
                uint8_t* at = f.bytes.data() + l.dirOffset + sizeof(DirSlot) * fuzz.Below(l.dirSize / sizeof(DirSlot));
                uint32_t v = fuzz.Below(3) == 0 ? fuzz.Next() : fuzz.Below(entries + 8);
                memcpy(at + 4 * fuzz.Below(2), &v, 4);
            }
            FixTableCrcs(f.bytes, l, true);
            break;
        default: { // bytes of either table
            bool dir = fuzz.Below(2) != 0;
            uint64_t from = dir ? l.dirOffset : l.mftOffset;
            uint32_t size = dir ? l.dirSize : l.mftSize;
            for (uint32_t n = 1 + fuzz.Below(4); n > 0; --n) {
                std::vector<uint8_t> part(f.bytes.begin() + from, f.bytes.begin() + from + size);
                fuzz.MutateOnce(part);
                part.resize(size);
                std::copy(part.begin(), part.end(), f.bytes.begin() + from);
            }
            FixTableCrcs(f.bytes, l, dir);
            break;
        }
        }
        if (fuzz.Below(8) == 0) f.bytes.resize(fuzz.Below(uint32_t(f.bytes.size()) + 1));
        const bool write = fuzz.Below(2) != 0;
        CArchive* b = f.Open(write);
        if (!b) continue;
        ++opened;
        for (const CArchive::Listed& e : b->List()) {
            ReadStream(b, e.smallest, b->Entry(e.entry).stream);
            FileId lo = 0, hi = 0;
            EXPECT_EQ(b->GetLinkedIds(e.smallest, &lo, &hi), 1);
            EXPECT_LE(lo, hi);
        }
        Array<ArchiveListRecord> records;
        b->ListStreams(records);
        if (!write) {
            b->Close();
            continue;
        }
        Put(b, 77, 0, Content(77, 900));
        Put(b, 3, 2, Content(5, 100));
        b->Delete(fuzz.Below(15));
        b->Link(1 + fuzz.Below(50), 1 + fuzz.Below(15));
        Put(b, 6, 1, Content(6, 4000));
        b->Close();
        CArchive* c = f.Open(false);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->LoadReport().cause, ArchiveRepairCause::None);
        EXPECT_EQ(ReadStream(c, 77, 0), Content(77, 900));
        EXPECT_EQ(ReadStream(c, 6, 1), Content(6, 4000));
        c->Close();
    }
    EXPECT_GT(opened, 0u);
}

} // namespace
