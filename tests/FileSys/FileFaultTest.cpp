// Every file operation run again and again with the 1st, 2nd, ... Nth file request (open,
// read, write, flush, barrier) failing, until a run goes through without reaching N. Each run
// must end, succeed or fail cleanly, leave no handle or open file behind, and leave the
// archive loadable with every file in its old or its new state.
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"
#include "Os/OsWin.h"
#include "tests/support/HvPlatform.h"
#include "tests/support/HvTempDir.h"
#include "Base/rtl/RtlTest.h"
#include "FileSys/ExeFileTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Files = std::map<FileId, Bytes>; // what an archive holds, stream 0 only

Bytes Content(FileId id, uint32_t version, uint32_t size) {
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(id * 31 + version * 7 + i / 3);
    return b;
}

// The files of an archive; false when it cannot be opened.
bool Load(const std::wstring& path, const std::vector<FileId>& ids, Files* out) {
    out->clear();
    int err = 0;
    HArchive a = FileOpenArchive(path.c_str(), kFileAccessRead, &err, nullptr);
    if (a == HArchive::None) return false;
    for (FileId id : ids) {
        HFile f = FileOpenArchiveFile(a, id, 0, kFileAccessRead, nullptr);
        if (f == HFile::None) continue;
        uint32_t size = 0;
        void* data = FileReadAll(f, &size);
        if (data) {
            (*out)[id] = Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            FileReleaseData(f, data);
        }
        HandleClose(f);
    }
    HandleClose(a);
    return true;
}

// Writes the files into the archive at the path (created when missing); 1 when every write
// was accepted.
int Store(const std::wstring& path, const Files& files) {
    int err = 0;
    HArchive a = FileOpenArchive(path.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    if (a == HArchive::None) return 0;
    int ok = 1;
    for (const auto& [id, bytes] : files) {
        HFile f = FileOpenArchiveFile(a, id, 0, kFileAccessWrite, nullptr);
        if (f == HFile::None) {
            ok = 0;
            continue;
        }
        if (!FileWriteAll(f, bytes.data(), static_cast<uint32_t>(bytes.size()))) ok = 0;
        HandleClose(f);
    }
    HandleClose(a);
    return ok;
}

Bytes DiskContent(const std::wstring& path) {
    Bytes out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    out.resize(GetFileSize(h, nullptr));
    DWORD got = 0;
    if (!out.empty() && !ReadFile(h, out.data(), DWORD(out.size()), &got, nullptr)) got = 0;
    out.resize(got);
    CloseHandle(h);
    return out;
}

void SetRepairFlag(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ArchiveHeader header{};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, &header, sizeof header, &got, nullptr) && got == sizeof header);
    header.flags |= kArchiveFlagRepair;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(h, &header, sizeof header, &got, nullptr) && got == sizeof header);
    CloseHandle(h);
}

// One operation under test: makes its starting files, runs, and checks what it left.
struct FaultCase {
    const char* name;
    std::function<void(HvTempDir&)> prepare;
    std::function<void(HvTempDir&)> run;
    std::function<void(HvTempDir&)> check;
};

const std::vector<FileId> kIds = {1, 2, 3, 4, 5};

// Old content: files 1 to 3 (version 1). New content: 2 rewritten (version 2), 4 added.
Files OldFiles() { return {{1, Content(1, 1, 3000)}, {2, Content(2, 1, 70000)}, {3, Content(3, 1, 10)}}; }
Files NewFiles() { return {{2, Content(2, 2, 5000)}, {4, Content(4, 2, 90000)}}; }

// Each file of the archive holds its old or its new content, or is absent when it had none
// before; nothing else is there.
void ExpectOldOrNew(const std::wstring& path, const Files& before, const Files& after) {
    Files now;
    ASSERT_TRUE(Load(path, kIds, &now)) << "the archive no longer loads";
    for (FileId id : kIds) {
        auto b = before.find(id);
        auto a = after.find(id);
        auto n = now.find(id);
        bool matchesOld = (b == before.end()) ? n == now.end() : (n != now.end() && n->second == b->second);
        bool matchesNew = (a == after.end()) ? matchesOld : (n != now.end() && n->second == a->second);
        EXPECT_TRUE(matchesOld || matchesNew) << "file " << id;
    }
}

Files Merge(Files a, const Files& b) {
    for (const auto& [id, bytes] : b) a[id] = bytes;
    return a;
}

std::vector<FaultCase> Cases() {
    return {
        {"ArchiveCreate", [](HvTempDir&) {},
         [](HvTempDir& d) { Store(d.Path(L"a.dat"), OldFiles()); },
         [](HvTempDir& d) {
             // A new archive: either it does not load, or it holds the files written so far.
             Files now;
             if (Load(d.Path(L"a.dat"), kIds, &now)) ExpectOldOrNew(d.Path(L"a.dat"), {}, OldFiles());
         }},
        {"ArchiveLoad", [](HvTempDir& d) { ASSERT_EQ(Store(d.Path(L"a.dat"), OldFiles()), 1); },
         [](HvTempDir& d) {
             Files now;
             if (Load(d.Path(L"a.dat"), kIds, &now)) {
                 // A file read is either whole and right or missing (its read failed).
                 for (const auto& [id, bytes] : now) {
                     if (!bytes.empty()) {
                         EXPECT_EQ(bytes, OldFiles()[id]) << "file " << id;
                     }
                 }
             }
         },
         [](HvTempDir& d) { ExpectOldOrNew(d.Path(L"a.dat"), OldFiles(), OldFiles()); }},
        {"ArchiveRepair",
         [](HvTempDir& d) {
             ASSERT_EQ(Store(d.Path(L"a.dat"), OldFiles()), 1);
             SetRepairFlag(d.Path(L"a.dat"));
         },
         [](HvTempDir& d) {
             int err = 0;
             HArchive a = FileOpenArchive(d.Path(L"a.dat").c_str(), kFileAccessRead | kFileAccessWrite, &err,
                                          nullptr);
             if (a != HArchive::None) HandleClose(a);
         },
         [](HvTempDir& d) { ExpectOldOrNew(d.Path(L"a.dat"), OldFiles(), OldFiles()); }},
        {"StreamWriteAndCommit", [](HvTempDir& d) { ASSERT_EQ(Store(d.Path(L"a.dat"), OldFiles()), 1); },
         [](HvTempDir& d) { Store(d.Path(L"a.dat"), NewFiles()); },
         [](HvTempDir& d) { ExpectOldOrNew(d.Path(L"a.dat"), OldFiles(), Merge(OldFiles(), NewFiles())); }},
        {"CopyMissing",
         [](HvTempDir& d) {
             ASSERT_EQ(Store(d.Path(L"src.dat"), Merge(OldFiles(), NewFiles())), 1);
             ASSERT_EQ(Store(d.Path(L"dst.dat"), {{1, Content(1, 1, 3000)}}), 1);
         },
         [](HvTempDir& d) {
             int err = 0;
             CArchiveFile* src = ExeArchiveOpen(d.Path(L"src.dat").c_str(), kFileAccessRead, &err, nullptr);
             CArchiveFile* dst =
                 ExeArchiveOpen(d.Path(L"dst.dat").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
             if (src && dst) {
                 Array<ArchiveListRecord> listing;
                 ExeArchiveListFiles(src, listing);
                 int stopped = 0;
                 if (listing.Count()) ExeArchiveCopyMissing(src, dst, listing, nullptr, nullptr, &stopped);
             }
             if (src) ExeArchiveRelease(src);
             if (dst) ExeArchiveRelease(dst);
         },
         [](HvTempDir& d) {
             ExpectOldOrNew(d.Path(L"dst.dat"), {{1, Content(1, 1, 3000)}}, Merge(OldFiles(), NewFiles()));
         }},
        {"DiskFileWholeWrite",
         [](HvTempDir& d) {
             HANDLE h = CreateFileW(d.Path(L"f.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             Bytes old = Content(9, 1, 50000);
             DWORD put = 0;
             WriteFile(h, old.data(), DWORD(old.size()), &put, nullptr);
             CloseHandle(h);
         },
         [](HvTempDir& d) {
             for (int ordered = 0; ordered < 2; ++ordered) {
                 int err = 0;
                 bool firedBefore = HvFaultFired() != 0;
                 CDiskFile* f = ExeFileOpen(d.Path(L"f.bin").c_str(), kFileAccessWrite, &err);
                 if (!f) continue;
                 Bytes now = Content(9, 2 + ordered, ordered ? 120000 : 20000);
                 int ok = ExeFileWriteAll(f, now.data(), uint32_t(now.size()), ordered) &&
                          ExeFileFinishWrites(f);
                 ExeFileRelease(f);
                 // Reported as written: the file holds exactly the new content.
                 if (ok) {
                     EXPECT_EQ(DiskContent(d.Path(L"f.bin")), now) << "ordered " << ordered;
                 }
                 // A failed request is never reported as written.
                 if (!firedBefore && HvFaultFired()) {
                     EXPECT_FALSE(ok) << "ordered " << ordered;
                 }
             }
         },
         [](HvTempDir& d) {
             // Whole writes of a disk file are not atomic; the file must only open again.
             int err = 0;
             CDiskFile* f = ExeFileOpen(d.Path(L"f.bin").c_str(), kFileAccessRead, &err);
             ASSERT_NE(f, nullptr);
             ExeFileRelease(f);
         }},
    };
}

class FileFault : public ::testing::TestWithParam<size_t> {};

TEST_P(FileFault, EveryFailedRequestEndsCleanly) {
    const FaultCase c = Cases()[GetParam()];
    uint32_t n = 1;
    for (; n < 5000; ++n) {
        HvTempDir dir;
        c.prepare(dir);
        uint32_t handles = HandleLiveCount();
        uint32_t files = ExeFileTableCount();
        HvFaultArm(kHvFaultFileAll, n);
        c.run(dir);
        bool fired = HvFaultFired() != 0;
        HvFaultDisarm();
        EXPECT_EQ(HandleLiveCount(), handles) << c.name << " failing request " << n;
        EXPECT_EQ(ExeFileTableCount(), files) << c.name << " failing request " << n;
        c.check(dir);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << c.name << ": failing request " << n;
            return;
        }
        if (!fired) break;
    }
    EXPECT_GT(n, 1u) << c.name << " made no file request";
    EXPECT_LT(n, 5000u) << c.name << " never ran without a failure";
}

INSTANTIATE_TEST_SUITE_P(Operations, FileFault, ::testing::Range<size_t>(0, 6),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(Cases()[info.param].name);
                         });

} // namespace
