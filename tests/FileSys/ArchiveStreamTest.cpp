// Streams of archive files through the file layer: one load and one buffer per stored
// stream, reads of a stream being written, raw or compressed storage, corrupt streams,
// cutting the file at close, closing with streams open, commits in flight at the last
// release; and the text form of file data.
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Base/compress/Cmp.h"
#include "Ed/EdError.h"
#include "Ed/EdErrorTesting.h"
#include "Os/OsLog.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"
#include "FileSys/ExeFileTest.h"
#include "Os/OsTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A file in the program's scratch folder, which is removed when the program ends.
std::wstring TempPath(const wchar_t* name) {
    // Made at the first call and shared by all tests of the program, so the same name is the same
    // file; tests delete it before they begin.
    static HvTempDir s_temp;
    return s_temp.Path(name);
}

// A seed and a size fully determine the bytes, so a test can build the expected content again
// after reopening and need not keep it. Packing gains nothing on such bytes, so they are stored at
// their full size.
std::vector<uint8_t> Random(uint32_t seed, uint32_t size) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Only the letters a to c occur, under two bits of information per byte, so this content is stored
// compressed.
std::vector<uint8_t> Compressible(uint32_t seed, uint32_t size) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v) b = uint8_t('a' + rng() % 3);
    return v;
}

// The progress procedure is called while an open repairs the archive. The error code is dropped; a
// failed open gives null.
CArchiveFile* Open(const std::wstring& p, bool write, ExeFileProgressProc progress = nullptr) {
    int err = -1;
    return ExeArchiveOpen(p.c_str(), write ? kFileAccessRead | kFileAccessWrite : kFileAccessRead, &err, progress);
}

// Succeeds only if the stream was opened and written and the release set held back to 0. A flags
// value of 1 asks for raw storage.
bool Put(CArchiveFile* a, FileId id, uint32_t stream, const std::vector<uint8_t>& data, uint32_t flags = 0) {
    int held = 0;
    if (!ExeArchiveStreamOpen(a, id, stream, kFileAccessWrite, &held)) return false;
    int ok = ExeArchiveStreamWrite(a, id, stream, data.data(), uint32_t(data.size()), flags, &held);
    ExeArchiveStreamRelease(a, id, stream, &held);
    return ok == 1 && held == 0;
}

// The stream's content through a held stream; {0xEE} when it cannot be opened.
std::vector<uint8_t> Get(CArchiveFile* a, FileId id, uint32_t stream) {
    int held = 0;
    if (!ExeArchiveStreamOpen(a, id, stream, kFileAccessRead, &held) || !held) return {0xEE};
    uint32_t size = 0;
    void* d = ExeArchiveStreamRead(a, id, stream, &size);
    // A corrupt stream also gives a buffer, with size 0, so an empty result can mean either empty
    // or corrupt content.
    std::vector<uint8_t> out(static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + size);
    ExeFileReleaseData(d);
    ExeArchiveStreamRelease(a, id, stream, &held);
    return out;
}

// A missing file gives the largest 64-bit value, which passes for no real size; its remainder by
// 512 is 511, so the alignment checks fail on it too.
uint64_t SizeOf(const std::wstring& p) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d)) return ~uint64_t(0);
    return (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// The OVERLAPPED structure only carries the position here; the write still completes before the
// call returns. An offset at the file's end makes the file longer. The file is opened without
// sharing, so the archive must be released first.
void WriteAt(const std::wstring& p, uint64_t offset, const void* data, uint32_t size) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.Offset = DWORD(offset);
    ov.OffsetHigh = DWORD(offset >> 32);
    DWORD put = 0;
    WriteFile(h, data, size, &put, &ov);
    CloseHandle(h);
}

// Reads the header straight from the disk file, past the archive code. A failed or short read
// gives a value with every bit set, which fails the checks that expect 0.
uint32_t HeaderFlags(const std::wstring& p) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ~0u;
    ArchiveHeader header{};
    DWORD got = 0;
    ReadFile(h, &header, sizeof header, &got, nullptr);
    CloseHandle(h);
    return got == sizeof header ? header.flags : ~0u;
}

// Each test starts without a file at the path, so opening for writing creates an empty archive.
struct ArchiveStreams : ::testing::Test {
    std::wstring path;
    void SetUp() override {
        path = TempPath(L"streams.dat");
        DeleteFileW(path.c_str());
    }
    void TearDown() override { DeleteFileW(path.c_str()); }
};

// Ids 10 and 11 name one stored stream, so opening the second must join the load begun by the
// first.
TEST_F(ArchiveStreams, LinkedIdsOpenedForReadingShareOneLoadAndOneBuffer) {
    std::vector<uint8_t> content = Compressible(1, 20000);
    CArchiveFile* a = Open(path, true);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Put(a, 10, 0, content));
    EXPECT_EQ(ExeArchiveLink(a, 11, 10), 1);
    ExeArchiveRelease(a);

    // The archive was closed in between, so the buffer from writing is gone and the first open
    // really has to load.
    a = Open(path, false);
    ASSERT_NE(a, nullptr);
    // The counter runs on across tests, so only its growth is compared.
    uint32_t loads = ExeArchiveLoadCount();
    int held10 = 0, held11 = 0;
    ASSERT_EQ(ExeArchiveStreamOpen(a, 10, 0, kFileAccessRead, &held10), 1);
    ASSERT_EQ(ExeArchiveStreamOpen(a, 11, 0, kFileAccessRead, &held11), 1);
    EXPECT_EQ(held10, 1);
    EXPECT_EQ(held11, 1);
    EXPECT_EQ(ExeArchiveLoadCount(), loads + 1);
    uint32_t n10 = 0, n11 = 0;
    void* d10 = ExeArchiveStreamRead(a, 10, 0, &n10);
    void* d11 = ExeArchiveStreamRead(a, 11, 0, &n11);
    EXPECT_EQ(d10, d11); // one buffer, decoded once
    ASSERT_EQ(n10, content.size());
    EXPECT_EQ(std::memcmp(d10, content.data(), n10), 0);
    // Both pointers are equal, yet each read is matched by a release of its own.
    ExeFileReleaseData(d10);
    ExeFileReleaseData(d11);
    ExeArchiveStreamRelease(a, 11, 0, &held11);
    ExeArchiveStreamRelease(a, 10, 0, &held10);
    EXPECT_EQ(held10 + held11, 0);
    ExeArchiveRelease(a);
}

// One stream stays open for writing through three rounds while a second holder opens, reads and
// releases it. Each round has another seed and size, 30000 to 30002 bytes, so content left from an
// earlier round would show.
TEST_F(ArchiveStreams, StreamWrittenThroughOneHandleReadsBackThroughAnotherAtOnce) {
    CArchiveFile* a = Open(path, true);
    ASSERT_NE(a, nullptr);
    int writer = 0;
    ASSERT_EQ(ExeArchiveStreamOpen(a, 5, 2, kFileAccessWrite, &writer), 1);
    EXPECT_EQ(writer, 0); // nothing stored yet: nothing held
    for (uint32_t round = 0; round < 3; ++round) {
        std::vector<uint8_t> content = Compressible(round, 30000 + round);
        ASSERT_EQ(ExeArchiveStreamWrite(a, 5, 2, content.data(), uint32_t(content.size()), 0, &writer), 1);
        EXPECT_EQ(writer, 1);
        // The written buffer is the stream's: a reader needs no load.
        uint32_t loads = ExeArchiveLoadCount();
        int reader = 0;
        ASSERT_EQ(ExeArchiveStreamOpen(a, 5, 2, kFileAccessRead, &reader), 1);
        EXPECT_EQ(ExeArchiveLoadCount(), loads);
        EXPECT_EQ(ExeArchiveStreamIsReady(a, 5, 2), 1);
        uint32_t size = 0;
        void* d = ExeArchiveStreamRead(a, 5, 2, &size);
        ASSERT_EQ(size, content.size()) << round;
        EXPECT_EQ(std::memcmp(d, content.data(), size), 0) << round;
        ExeFileReleaseData(d);
        ExeArchiveStreamRelease(a, 5, 2, &reader);
        uint32_t stored = 0, tagLength = 0;
        {
            // The engine is asked directly, which needs the file lock; the braces let it go before
            // the next call into the file layer.
            OsLockGuard guard(ExeFileLock());
            ASSERT_NE(ExeFileArchiveEngine(a)->GetEntry(5, 2, &stored, &tagLength), 0u);
        }
        // The tag list takes 8 bytes: 2 for its length, 2 for its type and 4 for the content size.
        EXPECT_EQ(tagLength, 8u); // stored compressed, decoded by the read
        EXPECT_LT(stored, content.size());
    }
    ExeArchiveStreamRelease(a, 5, 2, &writer);
    ExeArchiveRelease(a);
    a = Open(path, false);
    ASSERT_NE(a, nullptr);
    // The last round had seed 2 and 30000 + 2 bytes.
    EXPECT_EQ(Get(a, 5, 2), Compressible(2, 30002));
    ExeArchiveRelease(a);
}

// Content that the compressor shortens by 4 to 7 bytes: random bytes and a run.
std::vector<uint8_t> SavesFourToSeven() {
    std::vector<uint8_t> base = Random(7, 3000);
    std::vector<uint8_t> packed(8000);
    // The run grows by one byte at a time while its packed form hardly grows, so the saving climbs
    // in small steps and passes through the wanted range. The longest input is 3000 + 3999 = 6999
    // bytes, within the 8000 of the output buffer.
    for (uint32_t run = 1; run < 4000; ++run) {
        std::vector<uint8_t> v = base;
        v.insert(v.end(), run, uint8_t('A'));
        uint32_t out = 0;
        CmpCompress(packed.data(), &out, v.data(), uint32_t(v.size()), nullptr, 0, 0);
        // Output longer than the input wraps to a huge number: 3001 - 3010 gives 4294967287, which
        // the test for less than 8 rejects.
        uint32_t saved = uint32_t(v.size()) - out;
        if (saved >= 4 && saved < 8) return v;
    }
    return {};
}

// Compressed storage costs an 8-byte tag list, so a packed body has to be at least 8 bytes shorter
// than the content to be worth it. The first case sits just below that limit.
TEST_F(ArchiveStreams, ContentIsStoredCompressedOnlyWhenThatSavesEightBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> content;
        uint32_t flags;
        bool packed;
    };
    std::vector<uint8_t> close = SavesFourToSeven();
    ASSERT_FALSE(close.empty());
    const Case cases[] = {
        {"saves 4 to 7 bytes", close, 0, false},
        {"incompressible", Random(3, 4000), 0, false},
        {"short", {'a', 'a', 'a', 'a', 'a'}, 0, false},
        {"empty", {}, 0, false},
        {"compressible", Compressible(4, 5000), 0, true},
        {"compressible, raw asked for", Compressible(4, 5000), 1, false},
    };
    CArchiveFile* a = Open(path, true);
    ASSERT_NE(a, nullptr);
    FileId id = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(Put(a, id, 0, c.content, c.flags)) << c.name;
        uint32_t stored = 0, tagLength = 0;
        {
            OsLockGuard guard(ExeFileLock());
            ASSERT_NE(ExeFileArchiveEngine(a)->GetEntry(id, 0, &stored, &tagLength), 0u) << c.name;
        }
        if (c.packed) {
            EXPECT_EQ(tagLength, 8u) << c.name;
            EXPECT_LE(stored, c.content.size()) << c.name;
        } else {
            // No tag list means the body is the content itself, so both sizes must be equal.
            EXPECT_EQ(tagLength, 0u) << c.name;
            EXPECT_EQ(stored, c.content.size()) << c.name;
        }
        ++id;
    }
    ExeArchiveRelease(a);
    a = Open(path, false);
    ASSERT_NE(a, nullptr);
    // The cases were stored under the ids 1 to 6 in their order, which this loop follows.
    id = 1;
    for (const Case& c : cases) EXPECT_EQ(Get(a, id++, 0), c.content) << c.name;
    ExeArchiveRelease(a);
}

std::vector<std::wstring> g_log;
void CaptureLog(int level, const wchar_t* text) {
    // Keeps only messages of level 2, the level at which corrupt streams are reported.
    if (level == 2) g_log.push_back(text);
}
// Counts the calls a repairing open makes; 0 after an open means that no repair ran.
uint32_t g_repairSteps = 0;
void OnRepair(uint32_t, uint32_t) { ++g_repairSteps; }

// Runs once per access mode on a new file. Both modes must read the damaged stream as empty and
// log it at each read, but only an archive opened for writing leaves the repair flag in the
// header. Reads of the other file must not be affected.
TEST_F(ArchiveStreams, CorruptStreamReadsAsEmptyEveryTimeAndAsksForARepairWhenWritable) {
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "open for writing" : "open for reading");
        DeleteFileW(path.c_str());
        std::vector<uint8_t> bad = Random(1, 4000), good = Random(2, 3000);
        CArchiveFile* a = Open(path, true);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(Put(a, 3, 0, bad));
        ASSERT_TRUE(Put(a, 4, 0, good));
        uint64_t at = 0;
        {
            OsLockGuard guard(ExeFileLock());
            CArchive* e = ExeFileArchiveEngine(a);
            // Taken while the archive is open; the damage itself has to wait for the release.
            at = e->Entry(e->Find(3, 0)).offset;
        }
        ExeArchiveRelease(a);
        const char junk[] = "damaged";
        WriteAt(path, at + 100, junk, sizeof junk);

        a = Open(path, write);
        ASSERT_NE(a, nullptr);
        g_log.clear();
        OsLogSetSink(CaptureLog);
        int held = 0;
        ASSERT_EQ(ExeArchiveStreamOpen(a, 3, 0, kFileAccessRead, &held), 1);
        for (int read = 0; read < 2; ++read) {
            // Set to a wrong value so that the read has to store the 0 itself.
            uint32_t size = 99;
            void* d = ExeArchiveStreamRead(a, 3, 0, &size);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(size, 0u);
            ExeFileReleaseData(d);
        }
        OsLogSetSink(nullptr);
        // One message per read: the second read may neither stay silent nor return other content
        // because the first had failed.
        ASSERT_EQ(g_log.size(), 2u);
        EXPECT_EQ(g_log[0], L"File 0x3 stream 0x0 is corrupt");
        EXPECT_EQ(g_log[1], g_log[0]);
        ExeArchiveStreamRelease(a, 3, 0, &held);
        EXPECT_EQ(Get(a, 4, 0), good);
        ExeArchiveRelease(a);
        // Written at the release at the latest, so the header is looked at only after the archive
        // is closed.
        EXPECT_EQ((HeaderFlags(path) & kArchiveFlagRepair) != 0, write);

        // The next open for writing repairs: the damaged file is dropped, the other stays.
        g_repairSteps = 0;
        a = Open(path, true, OnRepair);
        ASSERT_NE(a, nullptr);
        // In the reading round nothing asked for a repair, so this open makes none and the damaged
        // file 3 is still listed. In the writing round file 3 is dropped and the flag cleared.
        EXPECT_EQ(g_repairSteps > 0, write);
        EXPECT_EQ(ExeArchiveExists(a, 3, 0), write ? 0 : 1);
        EXPECT_EQ(Get(a, 4, 0), good);
        ExeArchiveRelease(a);
        EXPECT_EQ(HeaderFlags(path) & kArchiveFlagRepair, 0u);
    }
}

// Stored bytes as a damaged or hostile file holds them: a short body whose tag list claims
// a content size the body cannot expand to.
std::vector<uint8_t> ClaimingStream(uint32_t contentSize) {
    // Ten random bytes form the body and 2 + 2 + 4 = 8 bytes the tag list after it, 18 in all. The
    // length field counts the whole list, itself included.
    std::vector<uint8_t> stored = Random(77, 10);
    uint16_t len = 8, type = 0x8001;
    const uint8_t* l = reinterpret_cast<const uint8_t*>(&len);
    const uint8_t* t = reinterpret_cast<const uint8_t*>(&type);
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&contentSize);
    stored.insert(stored.end(), l, l + 2);
    stored.insert(stored.end(), t, t + 2);
    stored.insert(stored.end(), c, c + 4);
    return stored;
}

// The smallest claim, 0x10000000, is 268435456 bytes from a body of ten. Both parser and decoder
// have to refuse such a claim by comparing it with the body's size, before a buffer of the claimed
// size is made.
TEST_F(ArchiveStreams, ClaimedSizesBeyondWhatTheBodyExpandsToReadAsCorruptWithoutAllocating) {
    const uint32_t claims[] = {0x7FFFFFEFu, 0x7FFFFFF0u, 0x7FFFFF00u, 0x40000000u, 0xFFFFFFFFu, 0x10000000u};
    for (uint32_t claim : claims) {
        std::vector<uint8_t> stored = ClaimingStream(claim);
        ArchiveStoredForm form;
        EXPECT_FALSE(ArchiveParseStream(stored.data(), uint32_t(stored.size()), 8, &form)) << claim;
        std::vector<uint8_t> content;
        EXPECT_FALSE(ArchiveDecodeStream(stored.data(), uint32_t(stored.size()), 8, content)) << claim;
    }
    // Through the file layer: each reads as corrupt (logged, size 0) and, open for writing,
    // asks for a repair.
    CArchiveFile* a = Open(path, true);
    ASSERT_NE(a, nullptr);
    // Outlives the release below, so the bytes given to the engine stay valid until the archive is
    // closed. Growing the outer vector moves the inner ones without moving their bytes.
    std::vector<std::vector<uint8_t>> kept;
    for (FileId id = 1; id <= std::size(claims); ++id) {
        kept.push_back(ClaimingStream(claims[id - 1]));
        OsLockGuard guard(ExeFileLock());
        // Written through the engine with the tag length stated, since the file layer would choose
        // the stored form and tag list itself.
        ExeFileArchiveEngine(a)->Write(id, 0, kept.back().data(), uint32_t(kept.back().size()), 8);
    }
    ASSERT_TRUE(Put(a, 50, 0, Compressible(5, 3000)));
    ExeArchiveRelease(a);
    // Reading comes first because the writing round leaves the repair flag set, and the next open
    // for writing would then drop these files.
    for (bool write : {false, true}) {
        a = Open(path, write);
        ASSERT_NE(a, nullptr);
        g_log.clear();
        OsLogSetSink(CaptureLog);
        for (FileId id = 1; id <= std::size(claims); ++id) EXPECT_TRUE(Get(a, id, 0).empty()) << id;
        OsLogSetSink(nullptr);
        EXPECT_EQ(g_log.size(), std::size(claims));
        EXPECT_EQ(Get(a, 50, 0), Compressible(5, 3000));
        ExeArchiveRelease(a);
        EXPECT_EQ((HeaderFlags(path) & kArchiveFlagRepair) != 0, write);
    }
}

TEST_F(ArchiveStreams, ClosingCutsTheFileToItsLogicalEndOnlyAfterAChange) {
    CArchiveFile* a = Open(path, true);
    ASSERT_NE(a, nullptr);
    for (FileId id = 1; id <= 3; ++id) ASSERT_TRUE(Put(a, id, 0, Random(id, 1000 * id)));
    ExeArchiveRelease(a);
    uint64_t end = SizeOf(path);
    // The archive ends on a 512-byte boundary, so the 3000 bytes added next lie wholly past its
    // end.
    ASSERT_EQ(end % 512, 0u);
    std::vector<uint8_t> garbage = Random(9, 3000);
    WriteAt(path, end, garbage.data(), uint32_t(garbage.size()));
    ASSERT_EQ(SizeOf(path), end + 3000);

    // Neither mode changes anything, so the file keeps its extra bytes; opening for writing alone
    // is no reason to cut it.
    for (bool write : {false, true}) {
        a = Open(path, write);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Get(a, 2, 0), Random(2, 2000));
        ExeArchiveRelease(a);
        EXPECT_EQ(SizeOf(path), end + 3000) << "only read, opened for " << (write ? "writing" : "reading");
    }
    a = Open(path, true);
    ASSERT_NE(a, nullptr);
    // The first change since the extra bytes were added, which makes the release cut the file.
    ASSERT_TRUE(Put(a, 4, 0, Random(4, 700)));
    ExeArchiveRelease(a);
    uint64_t cut = SizeOf(path);
    EXPECT_EQ(cut % 512, 0u);
    EXPECT_LT(cut, end + 3000);
    a = Open(path, false);
    ASSERT_NE(a, nullptr);
    {
        OsLockGuard guard(ExeFileLock());
        // The size on disk has to equal the end the engine works out from the reopened archive, so
        // nothing was cut that is still in use.
        EXPECT_EQ(ExeFileArchiveEngine(a)->LogicalEnd(), cut);
    }
    // Files 1 to 3 have 1000, 2000 and 3000 bytes, file 4 has 700.
    for (FileId id = 1; id <= 4; ++id) EXPECT_EQ(Get(a, id, 0), Random(id, id == 4 ? 700 : 1000 * id));
    ExeArchiveRelease(a);
}

// The previous directory and MFT are freed by a commit only for the next one to reuse, so
// the allocator's end can lie past every extent the committed MFT names: closing cuts the
// file to the end of those extents.
TEST_F(ArchiveStreams, ClosingAfterAShrinkingCommitCutsTheFileBack) {
    CArchiveFile* a = Open(path, true);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Put(a, 1, 0, Random(1, 700)));
    // Large enough that replacing it leaves a hole which later small writes fit into.
    ASSERT_TRUE(Put(a, 2, 0, Random(2, 200000)));
    ExeArchiveRelease(a);
    // The large file replaced by a small one: the new bytes, directory and MFT go to the end.
    a = Open(path, true);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Put(a, 2, 0, Random(3, 600)));
    ExeArchiveRelease(a);
    // Still over 200000 bytes, since the new data was placed after the large version.
    const uint64_t before = SizeOf(path);
    // A small change: its directory and MFT fit the hole the large file left, and the last
    // extents in the file are only the previous directory and MFT.
    a = Open(path, true);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Put(a, 3, 0, Random(4, 100)));
    ExeArchiveRelease(a);
    const uint64_t after = SizeOf(path);
    EXPECT_LT(after, before);
    a = Open(path, false);
    ASSERT_NE(a, nullptr);
    {
        OsLockGuard guard(ExeFileLock());
        CArchive* e = ExeFileArchiveEngine(a);
        // The file ends exactly where the last extent named by the committed MFT ends, and the
        // load finds no cause for a repair, so the cut took only unused space.
        EXPECT_EQ(e->ExtentsEnd(), after);
        EXPECT_EQ(e->LoadReport().cause, ArchiveRepairCause::None);
    }
    EXPECT_EQ(Get(a, 1, 0), Random(1, 700));
    EXPECT_EQ(Get(a, 2, 0), Random(3, 600));
    EXPECT_EQ(Get(a, 3, 0), Random(4, 100));
    ExeArchiveRelease(a);
}

// The hook overwrites this at each step of a commit, so it shows how far the last one got.
int g_lastStep = 0;
void RecordStep(int step) { g_lastStep = step; }

// Each round writes 40000 bytes and releases the archive at once. The release must wait for the
// commit: afterwards the hook has seen step 7, the header flags are clear and the file can be
// opened by others. Four rounds store the ids 2 to 5.
TEST_F(ArchiveStreams, CommitInFlightAtTheLastReleaseFinishesBeforeTheFileCloses) {
    CArchiveFile* a = Open(path, true);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(Put(a, 1, 0, Random(1, 5000)));
    ExeArchiveRelease(a);
    for (int round = 0; round < 4; ++round) {
        a = Open(path, true);
        ASSERT_NE(a, nullptr);
        g_lastStep = 0;
        // Set before the write so that no step goes unseen, and removed only after the release,
        // which still runs the commit's remaining steps.
        CArchive::SetCommitHook(RecordStep);
        ASSERT_TRUE(Put(a, 2 + round, 0, Random(2 + round, 40000)));
        ExeArchiveRelease(a); // the commit's flushes and barrier are still queued here
        CArchive::SetCommitHook(nullptr);
        EXPECT_EQ(g_lastStep, 7) << round;
        EXPECT_EQ(HeaderFlags(path), 0u) << round; // committed, nothing in progress
        // Closed: the path can be opened as a disk file now.
        int err = -1;
        CDiskFile* d = ExeFileOpen(path.c_str(), 0, &err);
        ASSERT_NE(d, nullptr) << err;
        ExeFileRelease(d);
    }
    a = Open(path, false);
    ASSERT_NE(a, nullptr);
    for (FileId id = 2; id < 6; ++id) EXPECT_EQ(Get(a, id, 0), Random(id, 40000));
    ExeArchiveRelease(a);
}

} // namespace

// Runs in a process of its own because the assertion ends the process. Exit code 7 means the
// archive could not be opened, 8 that the releases passed without the assertion; the parent test
// accepts neither.
HV_CHILD_CASE(ArchiveClosedWithAStreamOpen) {
    // Must be the name the parent test reads afterwards: the archive's path with .log added.
    EdErrorSetReportPath((HvChildArgs() + L".log").c_str());
    CArchiveFile* a = Open(HvChildArgs(), true);
    if (!a) ExitProcess(7);
    int held = 0;
    std::vector<uint8_t> content = Random(5, 100);
    ExeArchiveStreamOpen(a, 0x12, 3, kFileAccessWrite, &held);
    ExeArchiveStreamWrite(a, 0x12, 3, content.data(), 100, 0, &held);
    // The handle's reference, the hold's and the stream's: one release too many for a
    // caller that still holds the stream.
    ExeArchiveRelease(a);
    ExeArchiveRelease(a);
    ExeArchiveRelease(a);
    ExitProcess(8);
}

// Deletes an id while one of its streams is held and then asks about that stream. The archive must
// open and the first write succeed, else the child ends with 7; reaching the last line gives 8.
HV_CHILD_CASE(ArchiveStreamAskedAboutAfterItsIdWasDeleted) {
    CArchiveFile* a = Open(HvChildArgs(), true);
    if (!a || !Put(a, 0x21, 1, Random(6, 300))) ExitProcess(7);
    int held = 0;
    ExeArchiveStreamOpen(a, 0x21, 1, kFileAccessRead, &held);
    ExeArchiveDelete(a, 0x21);
    ExeArchiveStreamIsReady(a, 0x21, 1);
    ExitProcess(8);
}

// Starts the child above with the archive's path as its argument and accepts only the assertion
// named here as its end, not an ordinary exit.
TEST(ArchiveStreamsChild, StreamAskedAboutAfterItsIdWasDeletedEndsInTheAssertion) {
    std::wstring p = TempPath(L"deleted.dat");
    DeleteFileW(p.c_str());
    HvChildResult r = HvRunChildArgs("ArchiveStreamAskedAboutAfterItsIdWasDeleted", p);
    EXPECT_TRUE(HvChildAsserted(r, "ExeFile", 450)) << r.output;
    DeleteFileW(p.c_str());
}

// An archive opened for reading is still opened for writing when the file allows it; only a
// file that cannot be opened for writing (here: another reader holds it) gives a read-only
// archive, which refuses every change and gives its error to a later open for writing.
TEST_F(ArchiveStreams, ArchiveOpenForReadingTakesWritesOnlyWhenTheFileCanBeWritten) {
    struct Case {
        bool heldByAReader;
        int changed;   // result of the write, delete and link calls
        int writeOpen; // FileError of a later open for writing (0: it shares the open archive)
    };
    // The column changed serves three ways: as the result of the calls, as the held flag after the
    // write, and as whether file 2 exists afterwards.
    const Case cases[] = {{false, 1, kFileErrorNone}, {true, 0, kFileErrorSharing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heldByAReader ? "held by a reader" : "writable file");
        DeleteFileW(path.c_str());
        CArchiveFile* a = Open(path, true);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(Put(a, 1, 0, Random(1, 900)));
        ExeArchiveRelease(a);
        const uint64_t size = SizeOf(path);
        // This handle shares the file for reading only, so another open that asks for write access
        // fails with a sharing error while it lasts.
        HANDLE reader = c.heldByAReader ? CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                        : INVALID_HANDLE_VALUE;
        ASSERT_EQ(reader != INVALID_HANDLE_VALUE, c.heldByAReader);
        a = Open(path, false);
        ASSERT_NE(a, nullptr);
        int err = -1;
        CArchiveFile* w = ExeArchiveOpen(path.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        EXPECT_EQ(err, c.writeOpen);
        // A later open of the same path gives the same archive object with a reference of its own,
        // which is why w is released while a stays in use.
        EXPECT_EQ(w, c.writeOpen ? nullptr : a);
        if (w) ExeArchiveRelease(w);
        int held = 0;
        std::vector<uint8_t> other = Random(2, 50);
        // Writes without opening the stream first; a write that succeeds makes the caller a
        // holder, a refused one leaves held at 0.
        EXPECT_EQ(ExeArchiveStreamWrite(a, 2, 0, other.data(), 50, 0, &held), c.changed);
        EXPECT_EQ(held, c.changed);
        ExeArchiveStreamRelease(a, 2, 0, &held);
        // Linked before 1 is deleted: 3 then keeps the content that would otherwise go with the
        // last id. In the read-only case the link is refused and Get gives its 0xEE mark.
        EXPECT_EQ(ExeArchiveLink(a, 3, 1), c.changed);
        EXPECT_EQ(ExeArchiveDelete(a, 1), c.changed);
        ExeArchiveSetAutoCommit(a, 1);
        EXPECT_EQ(ExeArchiveExists(a, 2, 0), c.changed);
        EXPECT_EQ(Get(a, 3, 0), c.changed ? Random(1, 900) : std::vector<uint8_t>{0xEE});
        ExeArchiveRelease(a);
        if (c.heldByAReader) {
            // Not only the calls failed: the file on disk has kept its size. The reader is closed
            // after this check and before the path is opened again.
            EXPECT_EQ(SizeOf(path), size);
            CloseHandle(reader);
        }
        a = Open(path, false);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(ExeArchiveExists(a, 2, 0), c.changed);
        // Where changes were taken, file 1 is gone after reopening; where they were refused, it is
        // still there.
        EXPECT_EQ(ExeArchiveExists(a, 1, 0), 1 - c.changed);
        ExeArchiveRelease(a);
    }
}

TEST(ArchiveStreamsChild, ClosingWithAStreamOpenEndsInTheAssertionListingOpenFiles) {
    std::wstring p = TempPath(L"open.dat"), report = p + L".log";
    DeleteFileW(p.c_str());
    // A report left from an earlier run could otherwise pass the text check below.
    DeleteFileW(report.c_str());
    HvChildResult r = HvRunChildArgs("ArchiveClosedWithAStreamOpen", p);
    EXPECT_TRUE(HvChildAsserted(r, "ExeFile", 290)) << r.output;
    std::string text;
    HANDLE f = CreateFileW(report.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    // The report names the stream the child still held, id 0x12 and stream 3, both in hex.
    EXPECT_NE(text.find("*--> Open files <--*\r\nFile 0x12:0x3\r\n"), std::string::npos) << text;
    DeleteFileW(p.c_str());
    DeleteFileW(report.c_str());
}

namespace {

struct TextCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> units; // the result after the mark
};

// Each case goes through a real file and is converted after a full read. Bytes without a mark
// become one unit each and end at the first zero byte; marked ones are taken as UTF-16, with
// big-endian pairs swapped, so 0x20 0xAC becomes 0x20AC.
TEST(FileText, DataBecomesUtf16TextCountedInBytesWithItsMark) {
    const TextCase cases[] = {
        {"narrow", {'a', 'b', 'c'}, {'a', 'b', 'c'}},
        {"narrow up to a zero byte", {'a', 0, 'c'}, {'a'}},
        {"empty", {}, {}},
        {"one byte", {'x'}, {'x'}},
        {"marked", {0xFF, 0xFE, 'h', 0, 'i', 0}, {'h', 'i'}},
        {"marked big-endian", {0xFE, 0xFF, 0, 'h', 0x20, 0xAC}, {'h', 0x20AC}},
    };
    std::wstring p = TempPath(L"text.txt");
    for (const TextCase& c : cases) {
        DeleteFileW(p.c_str());
        int err = -1;
        CDiskFile* f = ExeFileOpen(p.c_str(), kFileAccessWrite, &err);
        ASSERT_NE(f, nullptr) << c.name;
        ExeFileWriteAll(f, c.bytes.data(), uint32_t(c.bytes.size()), 0);
        // Closed here so that the second open reads the data back from the file.
        ExeFileRelease(f);
        f = ExeFileOpen(p.c_str(), kFileAccessRead, &err);
        ASSERT_NE(f, nullptr) << c.name;
        uint32_t size = 0;
        void* data = ExeFileReadAll(f, &size);
        ASSERT_NE(data, nullptr) << c.name;
        uint32_t count = 0;
        const wchar_t* text = ExeFileToText(data, size, &count);
        ASSERT_NE(text, nullptr) << c.name;
        // The count is in bytes and includes the mark but not the closing zero: three letters give
        // 2 * (3 + 1) = 8, empty data gives 2.
        EXPECT_EQ(count, 2 * (c.units.size() + 1)) << c.name;
        EXPECT_EQ(uint16_t(text[0]), 0xFEFF) << c.name;
        // The second condition keeps the loop within the text if the result is shorter than
        // expected.
        for (size_t i = 0; i < c.units.size() && i + 1 < count / 2; ++i)
            EXPECT_EQ(uint16_t(text[i + 1]), c.units[i]) << c.name << " unit " << i;
        EXPECT_EQ(text[count / 2], 0) << c.name; // always followed by a zero unit
        ExeFileReleaseData(text);
        ExeFileRelease(f);
    }
    DeleteFileW(p.c_str());
}

} // namespace

// A copied tail leaves out bytes at the front only, so the tag list at the end stays whole and its
// length still holds. The zero bytes after the data let it be read as text, narrow or wide,
// without counting towards the size.
TEST(FileBuffer, CopyOfATailKeepsTheTagLengthAndEndsInZeroBytes) {
    OsLockGuard guard(ExeFileLock());
    const char text[] = "stored bytes+tag";
    CFileBuffer* from = CFileBuffer::Copy(text, 16);
    // The last 4 of the 16 bytes, "+tag", play the tag list; the literal's own closing zero is not
    // copied.
    from->m_tagLength = 4;
    CFileBuffer* tail = CFileBuffer::CopyTail(from, 7);
    // 16 - 7 = 9 bytes are left once "stored " is skipped.
    ASSERT_EQ(tail->m_size, 9u);
    EXPECT_EQ(std::memcmp(tail->Data(), "bytes+tag", 9), 0);
    EXPECT_EQ(tail->Data()[9], 0);
    EXPECT_EQ(tail->Data()[10], 0);
    EXPECT_EQ(tail->m_tagLength, 4u);
    // Skipping all 16 bytes is allowed and gives an empty buffer that still ends in a zero byte.
    CFileBuffer* none = CFileBuffer::CopyTail(from, 16);
    EXPECT_EQ(none->m_size, 0u);
    EXPECT_EQ(none->Data()[0], 0);
    // Each copy has a reference of its own, so all three are released.
    none->Release();
    tail->Release();
    from->Release();
}
