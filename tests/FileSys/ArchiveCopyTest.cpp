// Listing an archive and copying the files one archive lacks from another, through the
// file layer on disk.
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds two archives on disk, fills them with streams and links through Put and Link, and has
// ExeArchiveCopyMissing bring over what the destination lacks. Copy lists the source, passes the
// listing on and reports through OnProgress, which can also stop the run. Most checks reopen the
// destination first, so they see what reached the disk. The top bit marks the id a half-copied
// file waits under: file 5 is held as 0x80000005 until its last stream has arrived.
constexpr FileId kTemp = 0x80000000u;

// Both archives start empty and open for writing in a folder of the test's own. TearDown releases
// them before the members, the folder among them, are destroyed; a null pointer there means the
// archive is already released or never opened.
struct CopyArchives : ::testing::Test {
    std::wstring srcPath, dstPath;
    CArchiveFile* src = nullptr;
    CArchiveFile* dst = nullptr;

    HvTempDir temp;

    std::wstring Temp(const wchar_t* name) const { return temp.Path(name); }
    // Drops the error code and gives null on failure, so callers check the pointer.
    static CArchiveFile* Open(const std::wstring& p, bool write) {
        int err = -1;
        return ExeArchiveOpen(p.c_str(), write ? kFileAccessRead | kFileAccessWrite : kFileAccessRead, &err,
                                  nullptr);
    }
    void SetUp() override {
        srcPath = Temp(L"src.dat");
        dstPath = Temp(L"dst.dat");
        src = Open(srcPath, true);
        dst = Open(dstPath, true);
        ASSERT_TRUE(src && dst);
    }
    void TearDown() override {
        if (src) ExeArchiveRelease(src);
        if (dst) ExeArchiveRelease(dst);
    }
    // Takes the pointer by reference so that TearDown releases the new handle, or skips it when
    // the open failed. The release has to come first: it closes the file, and the new handle then
    // reads what was written to disk. A failed assertion here leaves only this helper, not the
    // test.
    void Reopen(CArchiveFile*& a, const std::wstring& p, bool write) {
        ExeArchiveRelease(a);
        a = Open(p, write);
        ASSERT_NE(a, nullptr);
    }

    // Opening with write access succeeds for a stream that is not stored yet. The same held
    // variable must go through open, write and release, as it tells the file layer whether this
    // caller holds the stream.
    static void Put(CArchiveFile* a, FileId id, uint32_t stream, const std::vector<uint8_t>& data) {
        int held = 0;
        ASSERT_EQ(ExeArchiveStreamOpen(a, id, stream, kFileAccessRead | kFileAccessWrite, &held), 1);
        ASSERT_EQ(ExeArchiveStreamWrite(a, id, stream, data.data(), uint32_t(data.size()), 0, &held), 1);
        ExeArchiveStreamRelease(a, id, stream, &held);
    }
    // The content, or "absent" when the stream is not stored.
    static std::vector<uint8_t> Get(CArchiveFile* a, FileId id, uint32_t stream, bool* found) {
        *found = false;
        std::vector<uint8_t> out;
        int held = 0;
        if (!ExeArchiveStreamOpen(a, id, stream, kFileAccessRead, &held)) return out;
        uint32_t size = 0;
        void* data = ExeArchiveStreamRead(a, id, stream, &size);
        // A stored empty stream gives a buffer of size 0, not null, so found tells it apart from a
        // missing one.
        if (data) {
            *found = true;
            out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            ExeFileReleaseData(data);
        }
        ExeArchiveStreamRelease(a, id, stream, &held);
        return out;
    }
    // Makes id another name for target's streams. This calls the engine below the file layer, so
    // it takes the file lock itself. Content that id had of its own is given up.
    static void Link(CArchiveFile* a, FileId id, FileId target) {
        OsLockGuard guard(ExeFileLock());
        ASSERT_EQ(ExeFileArchiveEngine(a)->Link(id, target), 1);
    }
    // The same seed gives the same bytes on every run. Compressible content uses only the values 0
    // to 3, two bits of information per byte; the other kind uses whole random bytes, which
    // packing cannot shorten.
    static std::vector<uint8_t> Bytes(uint32_t size, uint32_t seed, bool compressible) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> v(size);
        for (auto& b : v) b = uint8_t(compressible ? rng() % 4 : rng());
        return v;
    }
    void ExpectStream(CArchiveFile* a, FileId id, uint32_t stream, const std::vector<uint8_t>& want) {
        bool found = false;
        std::vector<uint8_t> got = Get(a, id, stream, &found);
        EXPECT_TRUE(found) << std::hex << id << ":" << stream;
        EXPECT_TRUE(got == want) << std::hex << id << ":" << stream;
    }

    struct Progress {
        uint64_t done = 0, total = 0;
        uint32_t calls = 0, stopAfter = 0xFFFFFFFF;
    };
    // A non-zero result lets the copy go on. With stopAfter at 1 the first call gives 1 < 1, which
    // is 0, and stops it; the default lets it run to the end. The done count may stay equal
    // between calls but must not fall.
    static int OnProgress(void* user, uint64_t done, uint64_t total) {
        Progress* p = static_cast<Progress*>(user);
        EXPECT_GE(done, p->done);
        p->done = done;
        p->total = total;
        return ++p->calls < p->stopAfter;
    }
    // Lists the source anew for each run, because the copy reorders and marks the listing it is
    // given. Returns 0 for a finished run and 1 for a stopped one; -1 would mean the flag was not
    // set.
    int Copy(Progress* progress) {
        Array<ArchiveListRecord> listing;
        ExeArchiveListFiles(src, listing);
        int stopped = -1;
        ExeArchiveCopyMissing(src, dst, listing, OnProgress, progress, &stopped);
        return stopped;
    }
};

// Three names for one file give no extra records: 10, 12 and 15 share the streams 10:0 and 10:1,
// whose records name only the smallest and largest id. With 20:0 that makes three.
TEST_F(CopyArchives, ListingHasOneRecordPerStoredStream) {
    std::vector<uint8_t> packed = Bytes(5000, 1, true), raw = Bytes(3000, 2, false);
    Put(src, 10, 0, packed);
    Put(src, 10, 1, raw);
    Put(src, 20, 0, {});
    Link(src, 15, 10);
    Link(src, 12, 10);
    Array<ArchiveListRecord> listing;
    ExeArchiveListFiles(src, listing);
    ASSERT_EQ(listing.Count(), 3u);
    CArchive* e = ExeFileArchiveEngine(src);
    for (const ArchiveListRecord& r : listing) {
        EXPECT_EQ(r.marks, 0);
        EXPECT_EQ(r.reserved, 0);
        // Entry number 0 means not found, so it must be ruled out before Entry is called.
        uint32_t n = e->Find(r.smallest, r.stream);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(r.offset, e->Entry(n).offset);
        // The byte count is what the archive stores, tag list included, and not the size of the
        // content: the packed stream counts fewer than its 5000 bytes.
        EXPECT_EQ(r.byteCount, e->Entry(n).size + e->Entry(n).tagLength);
        if (r.smallest == 10) {
            EXPECT_EQ(r.largest, 15u);
        } else {
            EXPECT_EQ(r.smallest, 20u);
            EXPECT_EQ(r.largest, 20u);
            EXPECT_EQ(r.byteCount, 0u);
        }
    }
}

TEST_F(CopyArchives, EveryFileReachesAnEmptyDestinationWithItsLinks) {
    std::vector<uint8_t> a0 = Bytes(5000, 1, true), a1 = Bytes(3000, 2, false), c0 = Bytes(70000, 3, false),
                         d0 = Bytes(900, 4, true);
    Put(src, 10, 0, a0);
    Put(src, 10, 1, a1);
    Link(src, 15, 10); // a file's family id and its version id
    Put(src, 20, 0, {});
    Put(src, 30, 0, c0);
    Put(src, 7, 0, c0);
    // The link drops the content 7 had. Both contents are equal, so only the count of records at
    // the end shows that one copy is left.
    Link(src, 7, 30); // one id alone, replaced by a link
    // An id that has the top bit in the source itself is copied under that same id.
    Put(src, kTemp | 0x40, 0, d0);
    Reopen(src, srcPath, false);

    Progress p;
    EXPECT_EQ(Copy(&p), 0);
    EXPECT_EQ(p.done, p.total);
    // Random content is stored at full size, so the 70000 bytes of file 30 alone nearly make up
    // the bound and file 10 takes the total past it.
    EXPECT_GT(p.total, 70000u);
    Reopen(dst, dstPath, false);
    for (FileId id : {10u, 15u}) {
        ExpectStream(dst, id, 0, a0);
        ExpectStream(dst, id, 1, a1);
    }
    ExpectStream(dst, 20, 0, {});
    ExpectStream(dst, 30, 0, c0);
    ExpectStream(dst, 7, 0, c0);
    ExpectStream(dst, kTemp | 0x40, 0, d0);
    FileId lo = 0, hi = 0;
    ASSERT_EQ(ExeArchiveGetLinkedIds(dst, 15, &lo, &hi), 1);
    EXPECT_EQ(lo, 10u);
    EXPECT_EQ(hi, 15u);
    for (FileId id : {15u, 20u, 30u})
        EXPECT_EQ(ExeArchiveExists(dst, kTemp | id, 0), 0) << id;
    Array<ArchiveListRecord> listing;
    ExeArchiveListFiles(dst, listing);
    // The five are 10:0, 10:1, 20:0, 30:0 and the one with the top bit; 7 and 15 are links and add
    // none.
    EXPECT_EQ(listing.Count(), 5u);
}

TEST_F(CopyArchives, OnlyMissingFilesAreCopiedAndNewerOnesAreKept) {
    std::vector<uint8_t> mine = Bytes(4000, 9, false), a0 = Bytes(2000, 1, false), a1 = Bytes(2500, 2, false),
                         b0 = Bytes(1000, 3, false), b1 = Bytes(1200, 4, false), c0 = Bytes(3000, 5, false);
    // 30: the destination has it (own content): not copied.
    Put(src, 30, 0, c0);
    Put(dst, 30, 0, mine);
    // 10 (linked with 15): the destination lacks stream 1, so the whole file is replaced.
    Put(src, 10, 0, a0);
    Put(src, 10, 1, a1);
    Link(src, 15, 10);
    Put(dst, 10, 0, mine);
    Link(dst, 15, 10);
    // 40 (linked with 41): the destination holds a newer version (linked with 42).
    Put(src, 40, 0, b0);
    // The destination lacks stream 1 here as well, yet nothing is copied: its largest id 42 is
    // above the source's 41. For file 10 both sides have 15, so there the missing stream decides.
    Put(src, 40, 1, b1);
    Link(src, 41, 40);
    Put(dst, 40, 0, mine);
    Link(dst, 42, 40);

    Progress p;
    EXPECT_EQ(Copy(&p), 0);
    EXPECT_EQ(p.total, p.done);
    Reopen(dst, dstPath, false);
    ExpectStream(dst, 30, 0, mine);
    ExpectStream(dst, 10, 0, a0);
    ExpectStream(dst, 10, 1, a1);
    // The link from 15 has to lead to the replaced file, including the stream the destination did
    // not have.
    ExpectStream(dst, 15, 1, a1);
    ExpectStream(dst, 40, 0, mine);
    ExpectStream(dst, 42, 0, mine);
    EXPECT_EQ(ExeArchiveExists(dst, 40, 1), 0);
    EXPECT_EQ(ExeArchiveExists(dst, 41, 0), 0);
    EXPECT_EQ(ExeArchiveExists(dst, kTemp | 15, 0), 0);
    // Only file 10 counted.
    Array<ArchiveListRecord> listing;
    ExeArchiveListFiles(src, listing);
    uint64_t bytes10 = 0;
    for (const ArchiveListRecord& r : listing)
        if (r.smallest == 10) bytes10 += r.byteCount;
    // Random content is stored as it is, so this is 2000 + 2500 = 4500 bytes; files 30 and 40 add
    // nothing, not even to the total.
    EXPECT_EQ(p.total, bytes10);
}

TEST_F(CopyArchives, StoppedCopyKeepsTemporaryIdsAndARerunFinishesIt) {
    std::vector<uint8_t> a0 = Bytes(3000, 1, false), a1 = Bytes(2000, 2, false), b0 = Bytes(100, 3, false);
    Put(src, 5, 0, a0);
    Put(src, 5, 1, a1);
    Put(src, 6, 0, b0);
    Progress p;
    p.stopAfter = 1;
    // Listed here and not through Copy, because the checks below need the listing as the copy
    // leaves it.
    Array<ArchiveListRecord> listing;
    ExeArchiveListFiles(src, listing);
    int stopped = -1;
    ExeArchiveCopyMissing(src, dst, listing, OnProgress, &p, &stopped);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(p.calls, 1u);
    // The listing is now in offset order: its first record is the one copied.
    const ArchiveListRecord& first = listing[0];
    EXPECT_EQ(first.marks & kArchiveListCopy, kArchiveListCopy);
    // Opened for writing, since the second run copies into it.
    Reopen(dst, dstPath, true);
    Array<ArchiveListRecord> held;
    ExeArchiveListFiles(dst, held);
    ASSERT_EQ(held.Count(), 1u);
    // Which stream lies first in the source file is the archive's choice, so both outcomes are
    // allowed for.
    if (first.largest == 6) {
        ExpectStream(dst, 6, 0, b0); // a one-stream file is complete at once
    } else {
        EXPECT_EQ(held[0].smallest, kTemp | 5);
        EXPECT_EQ(ExeArchiveExists(dst, kTemp | 5, first.stream), 1);
        EXPECT_EQ(ExeArchiveExists(dst, 5, first.stream), 0);
    }

    // The second run has to bring the missing stream of file 5 and then move the whole file from
    // its temporary id to 5, leaving nothing under the temporary one.
    Progress again;
    EXPECT_EQ(Copy(&again), 0);
    ExpectStream(dst, 5, 0, a0);
    ExpectStream(dst, 5, 1, a1);
    ExpectStream(dst, 6, 0, b0);
    EXPECT_EQ(ExeArchiveExists(dst, kTemp | 5, 0), 0);
    EXPECT_EQ(ExeArchiveExists(dst, kTemp | 5, 1), 0);
}

TEST_F(CopyArchives, CorruptSourceStreamLeavesTheDestinationsFileAlone) {
    std::vector<uint8_t> mine = Bytes(500, 9, false), a0 = Bytes(3000, 1, false), a1 = Bytes(4000, 2, false),
                         b0 = Bytes(2000, 3, false);
    Put(src, 7, 0, a0);
    Put(src, 7, 1, a1);
    Put(src, 8, 0, b0);
    Put(dst, 7, 0, mine);
    uint64_t at = 0;
    {
        CArchive* e = ExeFileArchiveEngine(src);
        // The offset must be read while the archive is open; the bytes can be overwritten only
        // after it is closed.
        at = e->Entry(e->Find(7, 1)).offset;
    }
    ExeArchiveRelease(src);
    // Keeps TearDown from releasing the archive again if an assertion fails before it is reopened.
    src = nullptr;
    HANDLE h = CreateFileW(srcPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    // 100 bytes into the 4000 of stream 7:1, so stream 7:0, file 8 and the archive's own tables
    // stay intact.
    ov.Offset = DWORD(at + 100);
    DWORD put = 0;
    const char junk[] = "damaged bytes";
    WriteFile(h, junk, sizeof junk, &put, &ov);
    CloseHandle(h);
    src = Open(srcPath, false);
    ASSERT_NE(src, nullptr);

    Progress p;
    // A corrupt stream does not count as a stop.
    EXPECT_EQ(Copy(&p), 0);
    Reopen(dst, dstPath, false);
    // Stream 0 of file 7 is readable in the source, but a file is replaced as a whole or not at
    // all, so the destination keeps its 500 bytes and no temporary id.
    ExpectStream(dst, 7, 0, mine);
    EXPECT_EQ(ExeArchiveExists(dst, 7, 1), 0);
    EXPECT_EQ(ExeArchiveExists(dst, kTemp | 7, 0), 0);
    ExpectStream(dst, 8, 0, b0);
}

} // namespace
