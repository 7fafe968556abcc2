// Asynchronous disk files: open modes, ordered queued requests, markers, flush sizes, and
// failed or short reads and writes reported as errors.
#include "Exe/ExeApi.h"
#include "tests/Exe/ExeTestUtil.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// A file in the program's scratch folder (removed when the program ends), made afresh.
std::wstring TempFile(const wchar_t* name) {
    static HvTempDir s_temp;
    wchar_t full[MAX_PATH];
    GetFullPathNameW(s_temp.Path(name).c_str(), MAX_PATH, full, nullptr);
    DeleteFileW(full);
    return full;
}

struct Done {
    uint32_t kind;
    void* request;
    uint32_t key;
    uint32_t result;
};

struct Notes {
    std::mutex m;
    std::vector<Done> done;
    size_t Size() {
        std::lock_guard<std::mutex> g(m);
        return done.size();
    }
};

void Note(ExeFile*, uint32_t kind, ExeFileNotice* notice, uintptr_t* user) {
    auto* notes = reinterpret_cast<Notes*>(*user);
    std::lock_guard<std::mutex> g(notes->m);
    notes->done.push_back(Done{kind, notice->request, notice->key, notice->result});
}

ExeFile* Open(const std::wstring& path, uint32_t flags, Notes* notes, uint32_t* err,
              uint64_t* size = nullptr) {
    return ExeFileOpenPath(path.c_str(), &Note, err, flags, reinterpret_cast<uintptr_t>(notes), size, nullptr);
}

std::string ReadWhole(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    std::string s;
    if (h == INVALID_HANDLE_VALUE) return s;
    char buf[4096];
    DWORD got;
    while (ReadFile(h, buf, sizeof(buf), &got, nullptr) && got) s.append(buf, got);
    CloseHandle(h);
    return s;
}

TEST(W9xFile, OpenModes) {
    Notes notes;
    uint32_t err = 99;
    std::wstring path = TempFile(L"hv_file_modes.bin");
    // Must exist: fails with "not found".
    EXPECT_EQ(Open(path, EXE_OPEN_WRITE | EXE_OPEN_EXISTING, &notes, &err), nullptr);
    EXPECT_EQ(err, kFileErrorNotFound);
    EXPECT_EQ(Open(path, EXE_OPEN_READ_ONLY, &notes, &err), nullptr);
    EXPECT_EQ(err, kFileErrorNotFound);
    // Write: created.
    uint64_t size = 7;
    ExeFile* f = Open(path, EXE_OPEN_WRITE, &notes, &err, &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(size, 0u);
    // Held without sharing: flags 0 falls back to a read-only attempt, which is refused too.
    ExeFile* g = Open(path, 0, &notes, &err);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(err, kFileErrorSharing);
    ExeFileClose(f, 5, 0); // extends the file to 5 bytes
    EXPECT_EQ(ReadWhole(path).size(), 5u);
    // Another holder that allows reading: flags 0 opens read-only and reports 5.
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    g = Open(path, 0, &notes, &err, &size);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(err, kFileErrorSharing);
    EXPECT_EQ(size, 5u);
    ExeFileClose(g, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    CloseHandle(other);
    DeleteFileW(path.c_str());
}

TEST(W9xFile, QueuedWritesLandInOrderAndTheMarkerComesLast) {
    Notes notes;
    uint32_t err = 0;
    std::wstring path = TempFile(L"hv_file_order.bin");
    ExeFile* f = Open(path, EXE_OPEN_WRITE, &notes, &err);
    ASSERT_NE(f, nullptr);
    // Many writes to the same bytes: only queue order gives the last one's content.
    std::vector<std::string> blocks;
    int tags[200];
    for (int i = 0; i < 200; ++i) blocks.push_back(std::string(64, static_cast<char>('A' + i % 26)));
    for (int i = 0; i < 200; ++i) {
        tags[i] = i;
        ExeFileWrite(f, blocks[i].data(), 0, 0, 64, EXE_IO_NOTIFY, &tags[i]);
    }
    int markTag = -1;
    uint32_t markKey = ExeFileQueueMark(f, 1, &markTag);
    ASSERT_EQ(ExeFileWait(f, markKey, 10000), 1u);
    ASSERT_TRUE(WaitUntil([&] { return notes.Size() == 201; }));
    {
        // Notifications run after the file lock is released and may overlap the next
        // request, so their order is not fixed; each request is notified once, in full.
        std::lock_guard<std::mutex> g(notes.m);
        std::set<void*> seen;
        for (const Done& d : notes.done) {
            EXPECT_EQ(d.result, 0u);
            EXPECT_TRUE(seen.insert(d.request).second);
            if (d.kind == EXE_FILE_MARK) {
                EXPECT_EQ(d.key, markKey);
            }
        }
        EXPECT_EQ(seen.size(), 201u);
    }
    ExeFileClose(f, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    EXPECT_EQ(ReadWhole(path), blocks[199]);
    DeleteFileW(path.c_str());
}

TEST(W9xFile, ReadsWritesAndFlushRoundTrip) {
    Notes notes;
    uint32_t err = 0;
    std::wstring path = TempFile(L"hv_file_rw.bin");
    ExeFile* f = Open(path, EXE_OPEN_WRITE, &notes, &err);
    ASSERT_NE(f, nullptr);
    char data[100];
    for (int i = 0; i < 100; ++i) data[i] = static_cast<char>(i);
    EXPECT_EQ(ExeFileWrite(f, data, 0, 0, 100, EXE_IO_NOW, nullptr), 0u);
    char back[50] = {};
    uint32_t key = ExeFileRead(f, back, 25, 0, 50, EXE_IO_NOTIFY, nullptr);
    ASSERT_EQ(ExeFileWait(f, key, 10000), 1u);
    EXPECT_EQ(memcmp(back, data + 25, 50), 0);
    // A flush with a size truncates.
    key = ExeFileFlush(f, 1, 40, 0, nullptr);
    ASSERT_EQ(ExeFileWait(f, key, 10000), 1u);
    ASSERT_TRUE(WaitUntil([&] { return notes.Size() == 2; }));
    EXPECT_EQ(notes.done[1].kind, EXE_FILE_FLUSH);
    EXPECT_EQ(notes.done[1].result, 0u);
    ExeFileClose(f, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    EXPECT_EQ(ReadWhole(path), std::string(data, 40));
    DeleteFileW(path.c_str());
}

TEST(W9xFile, AReadPastTheEndIsReportedAsAnErrorNotAsZeroFilledSuccess) {
    Notes notes;
    uint32_t err = 0;
    std::wstring path = TempFile(L"hv_file_short.bin");
    ExeFile* f = Open(path, EXE_OPEN_WRITE, &notes, &err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ExeFileWrite(f, "abcdef", 0, 0, 6, EXE_IO_NOW, nullptr), 0u);
    char buf[16];
    memset(buf, 'x', sizeof(buf));
    // Immediate form: failure result.
    EXPECT_EQ(ExeFileRead(f, buf, 2, 0, 16, EXE_IO_NOW, nullptr), EXE_IO_FAILED);
    EXPECT_EQ(memcmp(buf, "cdef", 4), 0);
    // Queued form: the notification carries an error code.
    uint32_t key = ExeFileRead(f, buf, 4, 0, 16, EXE_IO_NOTIFY, nullptr);
    ASSERT_EQ(ExeFileWait(f, key, 10000), 1u);
    ASSERT_TRUE(WaitUntil([&] { return notes.Size() == 1; }));
    EXPECT_NE(notes.done[0].result, 0u);
    // A read that fits is fine.
    EXPECT_EQ(ExeFileRead(f, buf, 0, 0, 6, EXE_IO_NOW, nullptr), 0u);
    ExeFileClose(f, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    DeleteFileW(path.c_str());
}

TEST(W9xFile, AFailedWriteIsReportedAsAnError) {
    Notes notes;
    uint32_t err = 0;
    std::wstring path = TempFile(L"hv_file_ro.bin");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ExeFile* f = Open(path, EXE_OPEN_READ_ONLY, &notes, &err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(err, kFileErrorSharing); // open, but read-only
    EXPECT_EQ(ExeFileWrite(f, "zz", 0, 0, 2, EXE_IO_NOW, nullptr), EXE_IO_FAILED);
    uint32_t key = ExeFileWrite(f, "zz", 0, 0, 2, EXE_IO_NOTIFY, nullptr);
    ASSERT_EQ(ExeFileWait(f, key, 10000), 1u);
    ASSERT_TRUE(WaitUntil([&] { return notes.Size() == 1; }));
    EXPECT_EQ(notes.done[0].result, kFileErrorAccess);
    ExeFileClose(f, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    DeleteFileW(path.c_str());
}

TEST(W9xFile, TheHandleClosesOnlyAfterQueuedRequestsFinish) {
    Notes notes;
    uint32_t err = 0;
    std::wstring path = TempFile(L"hv_file_late.bin");
    ExeFile* f = Open(path, EXE_OPEN_WRITE, &notes, &err);
    ASSERT_NE(f, nullptr);
    static char big[1 << 16];
    memset(big, 'q', sizeof(big));
    uint32_t last = 0;
    for (int i = 0; i < 32; ++i) last = ExeFileWrite(f, big, static_cast<uint32_t>(i) << 16, 0, sizeof(big), 0, nullptr);
    ExeFileClose(f, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    ASSERT_EQ(ExeFileWait(nullptr, last, 10000), 1u);
    ASSERT_TRUE(WaitUntil([&] { return ReadWhole(path).size() == 32u << 16; }));
    // The file is closed: an exclusive open now works.
    ASSERT_TRUE(WaitUntil([&] {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }));
    DeleteFileW(path.c_str());
}

HV_CHILD_CASE(W9xFileBadFlags) {
    uint32_t err;
    wchar_t full[MAX_PATH];
    GetFullPathNameW(L"x.bin", MAX_PATH, full, nullptr);
    ExeFileOpenPath(full, &Note, &err, EXE_OPEN_WRITE | EXE_OPEN_READ_ONLY, 0, nullptr, nullptr);
}

TEST(W9xFile, WriteAndReadOnlyTogetherIsAProgrammingError) {
    HvChildResult r = HvRunChild("W9xFileBadFlags");
    EXPECT_TRUE(HvChildAsserted(r, "W9xFile"));
}

} // namespace

namespace {

// Immediate writes share the file with queued ones running on a worker: each lands at its
// own offset, and so do the queued ones.
TEST(W9xFile, ImmediateWritesBesideQueuedWritesLandAtTheirOffsets) {
    std::wstring path = TempFile(L"w9x_now.bin");
    constexpr uint32_t kSlots = 64, kSlot = 4096;
    std::vector<std::vector<uint8_t>> queued(kSlots), now(kSlots);
    for (int round = 0; round < 4; ++round) {
        Notes notes;
        uint32_t err = 99;
        ExeFile* f = Open(path, EXE_OPEN_WRITE, &notes, &err);
        ASSERT_NE(f, nullptr);
        uint32_t last = 0;
        for (uint32_t i = 0; i < kSlots; ++i) {
            queued[i].assign(kSlot, uint8_t(1 + i));
            now[i].assign(kSlot, uint8_t(0x80 + i));
            last = ExeFileWrite(f, queued[i].data(), 2 * i * kSlot, 0, kSlot, 0, nullptr);
            ASSERT_EQ(ExeFileWrite(f, now[i].data(), (2 * i + 1) * kSlot, 0, kSlot, EXE_IO_NOW, nullptr), 0u);
        }
        EXPECT_EQ(ExeFileWait(f, last, 10000), 1u);
        ExeFileClose(f, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
        // The back end closes its handle once the worker has let the last request go, which
        // can be just after the wait returned: until then the file is not shared.
        HANDLE h = INVALID_HANDLE_VALUE;
        for (int tries = 0; tries < 5000 && h == INVALID_HANDLE_VALUE; ++tries) {
            h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                ASSERT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
                Sleep(1);
            }
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::vector<uint8_t> bytes(2 * kSlots * kSlot);
        DWORD got = 0;
        ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr);
        CloseHandle(h);
        ASSERT_EQ(got, bytes.size());
        for (uint32_t i = 0; i < kSlots; ++i) {
            EXPECT_EQ(std::memcmp(&bytes[2 * i * kSlot], queued[i].data(), kSlot), 0) << "queued " << i;
            EXPECT_EQ(std::memcmp(&bytes[(2 * i + 1) * kSlot], now[i].data(), kSlot), 0) << "immediate " << i;
        }
        DeleteFileW(path.c_str());
    }
}

} // namespace
