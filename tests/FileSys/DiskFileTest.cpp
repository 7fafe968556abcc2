// Disk files of the file layer: the shared open-file table and its sharing rules, whole
// writes in order (growing and shrinking, ordered or not), the size kept at open, pinned
// data, deletes of open files and the I/O throttle.
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Exe/ExeApi.h"

#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "FileSys/ExeFileTest.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

struct DiskFiles : ::testing::Test {
    HvTempDir temp;

    std::wstring Temp(const std::wstring& name) { return temp.Path(name); }
    void TearDown() override { ExeFileSetThrottle(0); }
    static void Put(const std::wstring& p, const std::vector<uint8_t>& bytes) {
        HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        if (!bytes.empty()) WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr);
        CloseHandle(h);
    }
    static std::vector<uint8_t> Get(const std::wstring& p) {
        std::vector<uint8_t> out;
        HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return out;
        LARGE_INTEGER size{};
        GetFileSizeEx(h, &size);
        out.resize(size_t(size.QuadPart));
        DWORD got = 0;
        if (!out.empty()) ReadFile(h, out.data(), DWORD(out.size()), &got, nullptr);
        CloseHandle(h);
        return out;
    }
    static std::vector<uint8_t> Bytes(uint32_t seed, uint32_t size) {
        std::vector<uint8_t> v(size);
        for (uint32_t i = 0; i < size; ++i) v[i] = uint8_t((i * 131u + seed * 7u) >> 3);
        return v;
    }
    static std::vector<uint8_t> ReadAll(CDiskFile* d) {
        uint32_t size = 0;
        void* data = ExeFileReadAll(d, &size);
        EXPECT_NE(data, nullptr);
        if (!data) return {};
        std::vector<uint8_t> v(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        EXPECT_EQ(static_cast<uint8_t*>(data)[size], 0);
        ExeFileReleaseData(data);
        return v;
    }
};

TEST_F(DiskFiles, SamePathSharesOneObjectAndOneLoad) {
    std::wstring p = Temp(L"share.bin");
    Put(p, Bytes(1, 70000));
    int err = -1;
    CDiskFile* a = ExeFileOpen(p.c_str(), kFileAccessRead, &err);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(err, 0);
    std::wstring upper = p;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](wchar_t c) { return wchar_t(std::towupper(c)); });
    CDiskFile* b = ExeFileOpen(upper.c_str(), kFileAccessRead, &err);
    EXPECT_EQ(b, a);
    uint32_t n1 = 0, n2 = 0;
    void* d1 = ExeFileReadAll(a, &n1);
    void* d2 = ExeFileReadAll(b, &n2);
    EXPECT_EQ(d1, d2); // one loaded buffer
    ASSERT_EQ(n1, 70000u);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(d1), static_cast<uint8_t*>(d1) + n1), Bytes(1, 70000));
    EXPECT_EQ(ExeFileIsReady(a), 1);
    ExeFileReleaseData(d1);
    ExeFileReleaseData(d2);
    ExeFileRelease(a);
    // Still open through the second reference.
    EXPECT_EQ(ExeFileDelete(p.c_str(), &err), 0);
    EXPECT_EQ(err, kFileErrorSharing);
    ExeFileRelease(b);
    EXPECT_EQ(ExeFileDelete(p.c_str(), &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ExeFileDelete(p.c_str(), &err), 0);
    EXPECT_EQ(err, kFileErrorAccess);
}

TEST_F(DiskFiles, WriteOpenOfAPathOpenReadOnlyGetsTheFirstOpensError) {
    std::wstring p = Temp(L"ro.bin");
    Put(p, Bytes(2, 10));
    int err = -1;
    CDiskFile* r = ExeFileOpen(p.c_str(), kFileAccessRead | kFileAccessReadShared, &err);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(err, kFileErrorSharing); // opened, but only for reading
    EXPECT_EQ(ExeFileOpen(p.c_str(), kFileAccessWrite, &err), nullptr);
    EXPECT_EQ(err, kFileErrorSharing);
    // A file open only for reading refuses whole writes and keeps its content.
    EXPECT_EQ(ExeFileWriteAll(r, "xy", 2, 0), 0);
    EXPECT_EQ(ReadAll(r), Bytes(2, 10));
    ExeFileRelease(r);
    EXPECT_EQ(Get(p), Bytes(2, 10));
}

TEST_F(DiskFiles, APathOpenAsTheOtherKindIsASharingViolation) {
    std::wstring p = Temp(L"kind.dat");
    int err = -1;
    CArchiveFile* a = ExeArchiveOpen(p.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ExeFileOpen(p.c_str(), kFileAccessRead, &err), nullptr);
    EXPECT_EQ(err, kFileErrorSharing);
    EXPECT_EQ(ExeFileDelete(p.c_str(), &err), 0);
    EXPECT_EQ(err, kFileErrorSharing);
    ExeArchiveRelease(a);

    CDiskFile* d = ExeFileOpen(p.c_str(), kFileAccessRead, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ExeArchiveOpen(p.c_str(), kFileAccessRead, &err, nullptr), nullptr);
    EXPECT_EQ(err, kFileErrorSharing);
    ExeFileRelease(d);
    // Closed: the archive opens again.
    a = ExeArchiveOpen(p.c_str(), kFileAccessRead, &err, nullptr);
    ASSERT_NE(a, nullptr);
    ExeArchiveRelease(a);
}

TEST_F(DiskFiles, ArchivesOfOnePathShareOneObject) {
    std::wstring p = Temp(L"arc.dat");
    int err = -1;
    CArchiveFile* w = ExeArchiveOpen(p.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ASSERT_NE(w, nullptr);
    CArchiveFile* r = ExeArchiveOpen(p.c_str(), kFileAccessRead, &err, nullptr);
    EXPECT_EQ(r, w);
    ExeArchiveRelease(r);
    // Still open through the first reference: what it writes the second open sees.
    int held = 0;
    ASSERT_EQ(ExeArchiveStreamOpen(w, 7, 0, kFileAccessRead | kFileAccessWrite, &held), 1);
    EXPECT_EQ(ExeArchiveStreamWrite(w, 7, 0, "seven", 5, 0, &held), 1);
    ExeArchiveStreamRelease(w, 7, 0, &held);
    r = ExeArchiveOpen(p.c_str(), kFileAccessRead, &err, nullptr);
    EXPECT_EQ(r, w);
    EXPECT_EQ(ExeArchiveExists(r, 7, 0), 1);
    ExeArchiveRelease(r);
    ExeArchiveRelease(w);

    // Opened first for reading (the file is still opened for writing): a write open of the
    // path shares it too.
    r = ExeArchiveOpen(p.c_str(), kFileAccessRead, &err, nullptr);
    ASSERT_NE(r, nullptr);
    w = ExeArchiveOpen(p.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    EXPECT_EQ(w, r);
    EXPECT_EQ(err, kFileErrorNone);
    EXPECT_EQ(ExeArchiveExists(r, 7, 0), 1);
    if (w) ExeArchiveRelease(w);
    ExeArchiveRelease(r);
}

// Whole writes that grow or shrink a file, ordered or not, in sequences: the file on disk
// ends as the last content, byte for byte, and the size at open stays what it was.
struct WriteCase {
    uint32_t initial;
    std::vector<uint32_t> sizes;
    int ordered;
};

TEST_F(DiskFiles, WholeWritesLeaveTheLastContent) {
    const WriteCase cases[] = {
        {0, {100000}, 1},                 // grows from empty
        {1000, {300000}, 1},              // grows: tail, flush, head
        {300000, {10}, 1},                // shrinks: cut at once
        {300000, {10}, 0},                // shrinks: cut when closed
        {5000, {5000}, 1},                // same size
        {0, {70000, 10, 200000, 0, 33}, 1},
        {0, {70000, 10, 200000, 0, 33}, 0},
        {64, {65536, 1, 65536, 131072, 2}, 1},
        {20, {0}, 1},
        {20, {0}, 0},
    };
    int n = 0;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(n);
        std::wstring p = Temp(L"w" + std::to_wstring(n++) + L".bin");
        Put(p, Bytes(9, c.initial));
        int err = -1;
        CDiskFile* d = ExeFileOpen(p.c_str(), kFileAccessRead | kFileAccessWrite, &err);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(err, 0);
        std::vector<uint8_t> last = Bytes(9, c.initial);
        uint32_t seed = 20;
        for (uint32_t size : c.sizes) {
            last = Bytes(seed++, size);
            EXPECT_EQ(ExeFileWriteAll(d, last.data(), size, c.ordered), 1);
            EXPECT_EQ(ReadAll(d), last); // the content in memory is the new one at once
        }
        EXPECT_EQ(ExeFileGetSize(d), c.initial);
        ExeFileRelease(d);
        EXPECT_EQ(Get(p), last);
        // Reopened: the size at open is the new one.
        d = ExeFileOpen(p.c_str(), kFileAccessRead, &err);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(ExeFileGetSize(d), uint64_t(last.size()));
        EXPECT_EQ(ReadAll(d), last);
        ExeFileRelease(d);
    }
}

struct Step {
    uint32_t kind;
    uint64_t offset;
    uint32_t size;
    bool operator==(const Step& o) const { return kind == o.kind && offset == o.offset && size == o.size; }
};
std::vector<Step> g_steps;
void Record(uint32_t kind, uint64_t offset, uint32_t size) { g_steps.push_back({kind, offset, size}); }
constexpr uint64_t kKeep = ~uint64_t(0);

// The requests a whole write makes, in the order they start (each starts only after the
// one before it has completed).
TEST_F(DiskFiles, WholeWritesMakeTheirRequestsInOrder) {
    struct Case {
        uint32_t initial, size;
        int ordered;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Growing, ordered: the new tail, a flush, then the part over the old content.
        {1000, 300000, 1, {{EXE_FILE_WRITE, 1000, 299000}, {EXE_FILE_FLUSH, kKeep, 0}, {EXE_FILE_WRITE, 0, 1000}}},
        {1000, 300000, 0, {{EXE_FILE_WRITE, 0, 300000}}},
        // Shrinking, ordered: the content, then the file cut to it at once.
        {300000, 10, 1, {{EXE_FILE_WRITE, 0, 10}, {EXE_FILE_FLUSH, 10, 0}}},
        {300000, 0, 1, {{EXE_FILE_FLUSH, 0, 0}}},
        // Unordered: one write; the old bytes beyond stay until the close cuts them.
        {300000, 10, 0, {{EXE_FILE_WRITE, 0, 10}}},
        {0, 5000, 1, {{EXE_FILE_WRITE, 0, 5000}}},
        {5000, 5000, 1, {{EXE_FILE_WRITE, 0, 5000}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        std::wstring p = Temp(L"o" + std::to_wstring(n++) + L".bin");
        Put(p, Bytes(1, c.initial));
        int err = -1;
        CDiskFile* d = ExeFileOpen(p.c_str(), kFileAccessWrite, &err);
        ASSERT_NE(d, nullptr);
        std::vector<uint8_t> v = Bytes(2, c.size);
        g_steps.clear();
        ExeFileSetRequestObserver(Record);
        EXPECT_EQ(ExeFileWriteAll(d, v.data(), c.size, c.ordered), 1);
        ExeFileRelease(d); // waits for the queued requests
        ExeFileSetRequestObserver(nullptr);
        EXPECT_TRUE(g_steps == c.steps);
        EXPECT_EQ(Get(p), v);
    }
}

TEST_F(DiskFiles, PinnedDataOutlivesAWriteAndTheClose) {
    std::wstring p = Temp(L"pin.bin");
    Put(p, Bytes(3, 4000));
    int err = -1;
    CDiskFile* d = ExeFileOpen(p.c_str(), kFileAccessRead | kFileAccessWrite, &err);
    ASSERT_NE(d, nullptr);
    uint32_t size = 0;
    void* old = ExeFileReadAll(d, &size);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(ExeFileWriteAll(d, "new", 3, 1), 1);
    ExeFileRelease(d);
    ASSERT_EQ(size, 4000u);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(old), static_cast<uint8_t*>(old) + size), Bytes(3, 4000));
    ExeFileReleaseData(old);
    EXPECT_EQ(Get(p), std::vector<uint8_t>({'n', 'e', 'w'}));
}

TEST_F(DiskFiles, WriteOnlyOpenReadsTheFileWhenAsked) {
    std::wstring p = Temp(L"late.bin");
    Put(p, Bytes(4, 1234));
    int err = -1;
    CDiskFile* d = ExeFileOpen(p.c_str(), kFileAccessWrite, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ExeFileIsReady(d), 1);
    EXPECT_EQ(ReadAll(d), Bytes(4, 1234));
    // A second open for reading shares the loaded content.
    CDiskFile* r = ExeFileOpen(p.c_str(), kFileAccessRead, &err);
    EXPECT_EQ(r, d);
    ExeFileRelease(r);
    ExeFileRelease(d);
}

TEST_F(DiskFiles, ThrottledLoadsAndWritesAllComplete) {
    ExeFileSetThrottle(1); // every start waits until nothing is in flight
    std::vector<std::wstring> paths;
    std::vector<CDiskFile*> files;
    int err = -1;
    for (uint32_t i = 0; i < 12; ++i) {
        paths.push_back(Temp(L"t" + std::to_wstring(i) + L".bin"));
        Put(paths.back(), Bytes(i, 50000 + i));
        files.push_back(ExeFileOpen(paths.back().c_str(), kFileAccessRead | kFileAccessWrite, &err));
        ASSERT_NE(files.back(), nullptr);
    }
    for (uint32_t i = 0; i < 12; ++i) {
        std::vector<uint8_t> v = Bytes(i + 100, 90000 + i);
        EXPECT_EQ(ExeFileWriteAll(files[i], v.data(), uint32_t(v.size()), int(i % 2)), 1);
    }
    for (uint32_t i = 0; i < 12; ++i) ExeFileRelease(files[i]);
    ExeFileSetThrottle(0);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(Get(paths[i]), Bytes(i + 100, 90000 + i));
}

TEST_F(DiskFiles, OpenFailuresGiveTheirErrors) {
    int err = -1;
    std::wstring missing = Temp(L"missing.bin");
    EXPECT_EQ(ExeFileOpen(missing.c_str(), kFileAccessRead, &err), nullptr);
    EXPECT_EQ(err, kFileErrorNotFound);
    std::wstring held = Temp(L"held.bin");
    Put(held, Bytes(5, 3));
    HANDLE h = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ExeFileOpen(held.c_str(), kFileAccessRead, &err), nullptr);
    EXPECT_EQ(err, kFileErrorSharing);
    CloseHandle(h);
    std::wstring tooLong = Temp(std::wstring(300, L'x'));
    EXPECT_EQ(ExeFileOpen(tooLong.c_str(), kFileAccessRead, &err), nullptr);
    EXPECT_EQ(err, kFileErrorBadPath);
    EXPECT_EQ(ExeFileDelete(tooLong.c_str(), &err), 0);
    EXPECT_EQ(err, kFileErrorBadPath);
}

} // namespace
