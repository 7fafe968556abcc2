// Files by path and by packed file id, over the disk stand-in of the archive layer.
#include "Base/rtl/File.h"
#include "Base/rtl/FileLayer.h"
#include "Base/rtl/FileLockStep.h"
#include "Base/rtl/Path.h"
#include "FileSys/ExeFile.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns nothing because ASSERT macros need a void function. A failed assertion leaves only this
// helper, not the test that called it.
void WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    // An empty vector may have a null data pointer; the file has already been created with length
    // 0, so nothing is left to write.
    if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(f);
}

// The expected characters leave out the terminating zero, which the test checks separately.
struct PackCase {
    FileId id;
    uint32_t stream;
    std::vector<wchar_t> chars;
};

class FilePackTable : public testing::TestWithParam<PackCase> {};

TEST_P(FilePackTable, PacksAndUnpacks) {
    const PackCase& c = GetParam();
    // Filled with ones so that the terminator found later must have been written by the call.
    wchar_t name[kFilePackedNameSize] = {1, 1, 1, 1};
    FileIdToNameEx(c.id, c.stream, name);
    for (size_t i = 0; i < c.chars.size(); ++i) EXPECT_EQ(uint32_t(name[i]), uint32_t(c.chars[i])) << i;
    EXPECT_EQ(name[c.chars.size()], 0);
    // Starts at 99, so a result of 0 proves that the stream was stored.
    uint32_t stream = 99;
    EXPECT_EQ(FileIdFromNameEx(name, &stream), c.id);
    EXPECT_EQ(stream, c.stream);
}

// With n = id - 1, the first character is 0x100 + n % 0xFF00 and the second 0x100 + n / 0xFF00.
// For 65281, n is 65280, which gives 0x100 and 0x101. A stream other than 0 adds a third
// character, 0x100 + stream, so stream 5 gives 0x105. Staying at 0x100 or above keeps packed names
// apart from ASCII paths.
INSTANTIATE_TEST_SUITE_P(Ids, FilePackTable, testing::Values(
    PackCase{1, 0, {0x100, 0x100}},
    PackCase{256, 0, {0x1FF, 0x100}},
    PackCase{65280, 0, {0xFFFF, 0x100}},
    PackCase{65281, 0, {0x100, 0x101}},
    PackCase{1, 5, {0x100, 0x100, 0x105}},
    PackCase{1, 255, {0x100, 0x100, 0x1FF}},
    PackCase{kFileIdLargest, 0, {0xFFFF, 0xFFFF}}));

// A packed name has two or three characters, none below 0x100. These break one rule each: a third
// character of 0x41, four characters, plain text, nothing at all, and a single character. 0
// therefore means that the text is not an id.
TEST(FileName, OrdinaryPathsDecodeToZero) {
    const wchar_t third41[] = {0x100, 0x100, 0x41, 0};
    EXPECT_EQ(FileIdFromName(third41), 0u);
    const wchar_t four[] = {0x100, 0x100, 0x101, 0x100, 0};
    EXPECT_EQ(FileIdFromName(four), 0u);
    EXPECT_EQ(FileIdFromName(L"C:\\x"), 0u);
    EXPECT_EQ(FileIdFromName(L""), 0u);
    const wchar_t one[] = {0x100, 0};
    EXPECT_EQ(FileIdFromName(one), 0u);
}

// 0 is the answer for no id, so it has no packed form.
HV_CHILD_CASE(FilePackIdZero) {
    wchar_t name[4];
    FileIdToName(0, name);
}

TEST(FileName, IdZeroIsAnAssertion) {
    HvChildResult r = HvRunChild("FilePackIdZero");
    EXPECT_TRUE(HvChildAsserted(r, "File", 336));
}

// A disk folder and an archive (the stand-in: a folder of files named by id).
class FileTest : public testing::Test {
protected:
    void SetUp() override {
        dir = m_temp.Root();
        // Root ends in a separator; dropping it avoids a double one when the tests add their own.
        dir.pop_back(); // paths below are joined with their own separator
    }
    void TearDown() override {
        // Closes an archive that a test left as the default. Tests that close it themselves have
        // cleared the default, so it is not closed twice.
        if (FileGetDefaultArchive() != HArchive::None) HandleClose(FileGetDefaultArchive());
    }
    // A missing archive is created because the default flags include write access. The error
    // starts at -1 to show that success really stores 0.
    HArchive OpenArchive(uint32_t flags = kFileAccessRead | kFileAccessWrite) {
        int err = -1;
        HArchive a = FileOpenArchive((dir + L"\\arc").c_str(), flags, &err, nullptr);
        EXPECT_EQ(err, 0);
        return a;
    }
    HvTempDir m_temp;
    std::wstring dir;
};

// The text always comes back in native order with one mark in front, and the count includes the
// mark. FE FF input has its bytes swapped, FF FE input is kept, and bytes 41 42 without a mark
// become one character each. An odd last byte after a mark is dropped, and an empty file gives the
// mark alone.
TEST_F(FileTest, ReadTextAddsOrKeepsTheByteOrderMark) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::vector<wchar_t> text;
    } cases[] = {
        {{0x41, 0x42}, {0xFEFF, 0x41, 0x42}},
        {{0xFE, 0xFF, 0x00, 0x41}, {0xFEFF, 0x41}},
        {{0xFF, 0xFE, 0x41, 0x00}, {0xFEFF, 0x41}},
        {{}, {0xFEFF}},
        {{0x41}, {0xFEFF, 0x41}},
        {{0xFF, 0xFE, 0x41, 0x00, 0x42}, {0xFEFF, 0x41}},
        {{0x61, 0x00, 0x62}, {0xFEFF, 0x61}},
    };
    std::wstring path = dir + L"\\t.txt";
    for (const Case& c : cases) {
        WriteBytes(path, c.bytes);
        int err = -1;
        HFile f = FileOpen(path.c_str(), kFileAccessRead, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(err, 0);
        uint32_t chars = 0;
        wchar_t* text = FileReadText(f, &chars);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(chars, c.text.size());
        for (size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(uint32_t(text[i]), uint32_t(c.text[i])) << i;
        // A zero follows the counted characters, so the text can also be used as a C string.
        EXPECT_EQ(text[chars], 0);
        // The buffer must go back before the handle closes; closing with one outstanding is an
        // assertion.
        FileReleaseData(f, text);
        HandleClose(f);
    }
}

TEST_F(FileTest, DiskWriteReadAndErrors) {
    std::wstring path = dir + L"\\w.bin";
    int err = -1;
    // Reading doesn't create a file, whereas the write-only open further down does.
    EXPECT_EQ(FileOpen(path.c_str(), kFileAccessRead, &err), HFile::None);
    EXPECT_EQ(err, kFileErrorNotFound);
    EXPECT_EQ(FileExists(path.c_str(), &err), 0);
    EXPECT_EQ(err, kFileErrorNotFound);

    HFile w = FileOpen(path.c_str(), kFileAccessWrite, &err);
    ASSERT_NE(w, HFile::None);
    EXPECT_EQ(FileWriteAll(w, "hello world", 11), 1);
    // The read below finds 3 bytes, not 14, so a second write on the same handle starts over
    // instead of appending.
    EXPECT_EQ(FileWriteAll(w, "bye", 3), 1); // replaces the whole content
    HandleClose(w);
    EXPECT_EQ(FileExists(path.c_str(), &err), 1);
    EXPECT_EQ(err, 0);

    HFile r = FileOpen(path.c_str(), kFileAccessRead | kFileAccessReadShared, &err);
    ASSERT_NE(r, HFile::None);
    EXPECT_EQ(FileIsReady(r), 1);
    EXPECT_NE(FileGetTime(r), 0u);
    uint32_t size = 0;
    void* data = FileReadAll(r, &size);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(memcmp(data, "bye", 3), 0);
    // One zero byte follows the data and is not part of the size.
    EXPECT_EQ(static_cast<char*>(data)[3], 0);
    FileReleaseData(r, data);
    HandleClose(r);

    // A folder is not a file; an impossible path is a bad path.
    EXPECT_EQ(FileOpen(dir.c_str(), kFileAccessRead, &err), HFile::None);
    EXPECT_NE(err, 0);
    // A folder counts as not found in the existence check, though something with that name is
    // there.
    EXPECT_EQ(FileExists(dir.c_str(), &err), 0);
    EXPECT_EQ(err, kFileErrorNotFound);
    // 300 characters are more than Windows allows for one name in a path.
    std::wstring tooLong = dir + L"\\" + std::wstring(300, L'x');
    EXPECT_EQ(FileOpen(tooLong.c_str(), kFileAccessRead, &err), HFile::None);
    EXPECT_EQ(err, kFileErrorBadPath);
    // A missing parent folder is a bad path, unlike a missing file in a folder that exists.
    EXPECT_EQ(FileOpen((dir + L"\\missing\\f.txt").c_str(), kFileAccessRead, &err), HFile::None);
    EXPECT_EQ(err, kFileErrorBadPath);
}

TEST_F(FileTest, FileHeldExclusivelyGivesSharingViolation) {
    std::wstring path = dir + L"\\locked.txt";
    WriteBytes(path, {1, 2, 3});
    // Share mode 0 refuses any further open while this handle lives, even one for reading. The
    // file layer must report that as a sharing error and not as a missing file.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int err = -1;
    EXPECT_EQ(FileOpen(path.c_str(), kFileAccessWrite, &err), HFile::None);
    EXPECT_EQ(err, kFileErrorSharing);
    EXPECT_EQ(FileOpen(path.c_str(), kFileAccessRead, &err), HFile::None);
    EXPECT_EQ(err, kFileErrorSharing);
    CloseHandle(h);
}

// A packed name or a bare id says nothing about which archive it belongs to. With no default set,
// the calls fail with their own error before any file is looked for.
TEST_F(FileTest, PackedNamesNeedADefaultArchive) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(77, name);
    int err = -1;
    EXPECT_EQ(FileOpen(name, kFileAccessRead, &err), HFile::None);
    EXPECT_EQ(err, kFileErrorNoName);
    EXPECT_EQ(FileExists(name, &err), 0);
    EXPECT_EQ(err, kFileErrorNoName);
    EXPECT_EQ(FileOpenId(77, kFileAccessRead, &err), HFile::None);
    EXPECT_EQ(err, kFileErrorNoName);
}

// Walks an id through its life: absent, created, read, deleted. Id 65281 is the first whose second
// packed character is not 0x100, so a mix-up of the two would show.
TEST_F(FileTest, ArchiveFilesByIdAndStream) {
    HArchive a = OpenArchive();
    ASSERT_NE(a, HArchive::None);
    FileSetDefaultArchive(a);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(65281, name);
    int err = -1;
    EXPECT_EQ(FileOpen(name, kFileAccessRead, &err), HFile::None);
    EXPECT_EQ(err, kFileErrorNotFound);
    EXPECT_EQ(FileExists(name, &err), 0);
    EXPECT_EQ(err, kFileErrorNotFound);

    // Write access creates the entry that the read-only open just failed to find.
    HFile w = FileOpen(name, kFileAccessRead | kFileAccessWrite, &err);
    ASSERT_NE(w, HFile::None);
    EXPECT_EQ(FileWriteAll(w, "abc", 3), 1);
    HandleClose(w);
    // HArchive::None stands for the default archive. Stream 5 is stored beside stream 0 under the
    // same id, with its own content.
    HFile s5 = FileOpenArchiveFile(HArchive::None, 65281, 5, kFileAccessWrite, &err);
    ASSERT_NE(s5, HFile::None);
    EXPECT_EQ(FileWriteAll(s5, "stream five", 11), 1);
    HandleClose(s5);

    EXPECT_EQ(FileExists(name, &err), 1);
    EXPECT_EQ(FileExistsId(HArchive::None, 65281, 0), 1);
    EXPECT_EQ(FileExistsId(a, 65281, 5), 1);
    // Stream 6 was not written, so an id that exists does not vouch for its streams.
    EXPECT_EQ(FileExistsId(a, 65281, 6), 0);
    wchar_t name5[kFilePackedNameSize];
    FileIdToNameEx(65281, 5, name5);
    EXPECT_EQ(FileExistsName(a, name5), 1);

    HFile r = FileOpen(name5, kFileAccessRead, &err);
    ASSERT_NE(r, HFile::None);
    uint32_t size = 0;
    void* data = FileReadAll(r, &size);
    ASSERT_EQ(size, 11u);
    EXPECT_EQ(memcmp(data, "stream five", 11), 0);
    FileReleaseData(r, data);
    HandleClose(r);

    // Both start at 9 so that the calls must overwrite them, also on failure, where first becomes
    // 0.
    FileId first = 9, last = 9;
    EXPECT_EQ(FileGetLinkedIds(a, 65281, &first, &last), 1);
    EXPECT_EQ(first, 65281u);
    EXPECT_EQ(last, 65281u);
    EXPECT_EQ(FileGetLinkedIds(a, 12, &first, &last), 0);
    EXPECT_EQ(first, 0u);

    // Deleting the id takes its streams along, as the check on stream 5 shows. A second delete
    // finds nothing and returns 0. The archive itself is closed by TearDown.
    EXPECT_EQ(FileDeleteId(HArchive::None, 65281), 1);
    EXPECT_EQ(FileDeleteId(HArchive::None, 65281), 0);
    EXPECT_EQ(FileExistsId(a, 65281, 5), 0);
}

// A stream read still under way for a number of polls, then done (the archive layer's answer
// stands in for a worker that has not finished).
uint32_t s_readingPolls = 0;
// Counts the calls, which tells a single poll from a wait.
uint32_t s_polls = 0;
// Answers 0 as long as polls are left and uses one up each time, then answers 1. With 3 left, the
// fourth call is the first to say ready.
int StreamStillReading(CArchiveFile*, uint32_t, uint32_t) {
    ++s_polls;
    if (s_readingPolls == 0) return 1;
    --s_readingPolls;
    return 0;
}

// In lock-step (a recorded or replayed run) a poll of a stream whose read is under way waits for
// the read, so the load finishes in the same frame whatever the worker's speed; otherwise the
// poll answers at once.
TEST_F(FileTest, LockStepWaitsForAStreamReadUnderWay) {
    struct Case {
        // lockStep and readingPolls are the inputs; ready and polls are the expected answer and
        // number of calls.
        uint32_t lockStep, readingPolls;
        int ready;
        uint32_t polls;
    };
    // With 3 polls left, the ordinary mode asks once and reports not ready, while lock-step asks
    // four times and reports ready. A finished stream takes one poll in both modes.
    const Case cases[] = {{0, 3, 0, 1}, {1, 3, 1, 4}, {1, 0, 1, 1}, {0, 0, 1, 1}};
    FileLayer layer = ExeFileLayer();
    layer.streamIsReady = &StreamStillReading;
    // Installed before the archive opens, so the files below are polled through the substitute.
    FileSetLayer(layer);
    HArchive a = OpenArchive();
    ASSERT_NE(a, HArchive::None);
    FileSetDefaultArchive(a);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(65282, name);
    int err = -1;
    HFile w = FileOpen(name, kFileAccessRead | kFileAccessWrite, &err);
    ASSERT_NE(w, HFile::None);
    EXPECT_EQ(FileWriteAll(w, "abc", 3), 1);
    HandleClose(w);
    for (const Case& c : cases) {
        HFile r = FileOpen(name, kFileAccessRead, &err);
        ASSERT_NE(r, HFile::None);
        // Set after the file is open, so only the poll is tested in this mode. Both counters are
        // set anew for each case.
        FileSetLockStep(c.lockStep);
        s_readingPolls = c.readingPolls;
        s_polls = 0;
        EXPECT_EQ(FileIsReady(r), c.ready) << c.lockStep << " " << c.readingPolls;
        EXPECT_EQ(s_polls, c.polls) << c.lockStep << " " << c.readingPolls;
        FileSetLockStep(0);
        HandleClose(r);
    }
    // Closing the archive also clears the default, so TearDown finds nothing to close. The real
    // layer returns only after this last handle is gone.
    HandleClose(a);
    FileSetLayer(ExeFileLayer());
}

// The lock-step filter (the file client's: a file stored sooner than the recording saw it):
// in lock-step, a packed file of the default archive it names is not there for reading by
// name, by id or by an existence check; writers still open it, another archive's handle still
// reads it, and outside lock-step or without a filter nothing is hidden.
FileId s_hiddenId = 0;
// Hides the one id held in s_hiddenId, which the test sets only after the file has been written.
int HidesOneFile(uint32_t id) { return id == s_hiddenId ? 1 : 0; }

TEST_F(FileTest, LockStepFilterHidesAStoredFileFromReadsOfTheDefaultArchive) {
    HArchive a = OpenArchive();
    ASSERT_NE(a, HArchive::None);
    FileSetDefaultArchive(a);
    constexpr FileId kFile = 65283;
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kFile, name);
    int err = -1;
    HFile w = FileOpen(name, kFileAccessRead | kFileAccessWrite, &err);
    ASSERT_NE(w, HFile::None);
    EXPECT_EQ(FileWriteAll(w, "abc", 3), 1);
    HandleClose(w);
    s_hiddenId = kFile;
    // Hiding needs both lock-step and a filter; the other two rows each take one away.
    struct Case {
        uint32_t lockStep;
        FileLockStepHidesProc filter;
        bool hidden;
    } cases[] = {{1, &HidesOneFile, true}, {0, &HidesOneFile, false}, {1, nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock-step " << c.lockStep << ", filter " << (c.filter != nullptr));
        FileSetLockStep(c.lockStep);
        FileSetLockStepHides(c.filter);
        const int there = c.hidden ? 0 : 1;
        // Reset for each case, so kFileErrorNone must have been stored by this open and not left
        // from an earlier one.
        err = -1;
        HFile r = FileOpen(name, kFileAccessRead, &err);
        EXPECT_EQ(r != HFile::None, there == 1);
        // A hidden file gives the same error as one that isn't there, so callers need no special
        // case for it.
        EXPECT_EQ(err, c.hidden ? int(kFileErrorNotFound) : int(kFileErrorNone));
        if (r != HFile::None) HandleClose(r);
        r = FileOpenId(kFile, kFileAccessRead, &err);
        EXPECT_EQ(r != HFile::None, there == 1);
        if (r != HFile::None) HandleClose(r);
        EXPECT_EQ(FileExists(name, &err), there);
        EXPECT_EQ(FileExistsId(HArchive::None, kFile, 0), there);
        // Never hidden: a writer, and the archive named by its own handle.
        HFile rw = FileOpen(name, kFileAccessRead | kFileAccessWrite, &err);
        EXPECT_NE(rw, HFile::None);
        if (rw != HFile::None) HandleClose(rw);
        // Asking with the handle finds the file that HArchive::None has just hidden, although both
        // lead to the same archive. The filter depends on how the archive was named.
        EXPECT_EQ(FileExistsId(a, kFile, 0), 1);
        r = FileOpenArchiveFile(a, kFile, 0, kFileAccessRead, &err);
        EXPECT_NE(r, HFile::None);
        if (r != HFile::None) HandleClose(r);
    }
    // Filter and mode are shared by the program and must be cleared, or later tests would lose
    // sight of this id.
    FileSetLockStepHides(nullptr);
    FileSetLockStep(0);
    HandleClose(a);
}

// An open file keeps its archive alive. Closing the archive's handle only gives up the caller's
// share, so writing and reading through the file still work. The archive is not the default here,
// so TearDown leaves it alone.
TEST_F(FileTest, ArchiveStaysOpenForItsFilesAfterItsHandleCloses) {
    HArchive a = OpenArchive();
    int err = -1;
    HFile w = FileOpenArchiveFile(a, 3, 0, kFileAccessRead | kFileAccessWrite, &err);
    ASSERT_NE(w, HFile::None);
    HandleClose(a);
    EXPECT_EQ(FileWriteAll(w, "x", 1), 1);
    uint32_t size = 0;
    void* data = FileReadAll(w, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 1u);
    FileReleaseData(w, data);
    HandleClose(w);
}

// Read-only access can neither create an archive nor replace a wrong file, so a missing file and
// one with other content give the same error.
TEST_F(FileTest, ArchiveThatIsMissingOrNoArchiveFailsWithSixWhenReadOnly) {
    int err = -1;
    EXPECT_EQ(FileOpenArchive((dir + L"\\none.dat").c_str(), kFileAccessRead, &err, nullptr), HArchive::None);
    EXPECT_EQ(err, kFileErrorArchive);
    WriteBytes(dir + L"\\plain.dat", {1, 2, 3});
    EXPECT_EQ(FileOpenArchive((dir + L"\\plain.dat").c_str(), kFileAccessRead, &err, nullptr), HArchive::None);
    EXPECT_EQ(err, kFileErrorArchive);
    // With write access a file that is not an archive is replaced by a new one.
    HArchive a = FileOpenArchive((dir + L"\\plain.dat").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ASSERT_NE(a, HArchive::None);
    EXPECT_EQ(err, 0);
    HandleClose(a);
}

// The default is only a reference to an open archive. Closing that handle resets it, so later
// calls don't reach a closed archive.
TEST_F(FileTest, ClosingTheDefaultArchiveClearsIt) {
    EXPECT_EQ(FileGetImpl(HArchive::None), nullptr); // no default archive
    HArchive a = OpenArchive();
    ASSERT_NE(FileGetImpl(a), nullptr);
    FileSetDefaultArchive(a);
    EXPECT_EQ(FileGetDefaultArchive(), a);
    EXPECT_EQ(FileGetImpl(HArchive::None), FileGetImpl(a));
    // A file inside the archive reaches the same archive object.
    int err = -1;
    HFile f = FileOpenArchiveFile(a, 7, 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    // The cast lets the pointers from the two kinds of handle be compared as plain addresses.
    EXPECT_EQ(FileGetImpl(f), static_cast<void*>(FileGetImpl(a)));
    HandleClose(f);
    HandleClose(a);
    EXPECT_EQ(FileGetDefaultArchive(), HArchive::None);
    EXPECT_EQ(FileGetImpl(HArchive::None), nullptr);
}

} // namespace

// Runs in a child process, because the failed check ends it. The folder comes from the parent as
// an argument and ends in a separator, so the name is simply added.
HV_CHILD_CASE(FileCloseWithUnreleasedBuffer) {
    std::wstring path = HvChildArgs() + L"unreleased.txt"; // in the parent's folder
    WriteBytes(path, {1, 2});
    HFile f = FileOpen(path.c_str(), kFileAccessRead, nullptr);
    uint32_t size;
    FileReadAll(f, &size);
    // Deleted before the close, since no line after the failing call is reached.
    DeleteFileW(path.c_str());
    HandleClose(f);
}

// The file is opened for reading only, so the write itself is the misuse.
HV_CHILD_CASE(FileWriteWithoutWriteFlag) {
    std::wstring path = HvChildArgs() + L"noflag.txt";
    WriteBytes(path, {1});
    HFile f = FileOpen(path.c_str(), kFileAccessRead, nullptr);
    // Again the clean-up has to come before the call that ends the process.
    DeleteFileW(path.c_str());
    FileWriteAll(f, "x", 1);
}

TEST(FileMisuse, AssertsWithTheirLines) {
    struct Case {
        const char* child;
        // Source lines of the assertions in the file code; they must follow when that code moves.
        int line;
    } cases[] = {{"FileCloseWithUnreleasedBuffer", 135}, {"FileWriteWithoutWriteFlag", 280}};
    for (const Case& c : cases) {
        // The parent owns the folder, so it is still tidied when the child stops halfway.
        HvTempDir temp;
        HvChildResult r = HvRunChildArgs(c.child, temp.Root());
        EXPECT_TRUE(HvChildAsserted(r, "File", c.line)) << c.child;
    }
}

TEST(PathOps, JoinAndExtensions) {
    wchar_t out[kPathMax];
    wchar_t folder[kPathMax] = L"C:\\data";
    PathCombine(out, folder, L"f.txt", kPathMax);
    // The output may be the same buffer as the input folder and must give the same result as a
    // separate one.
    PathCombine(folder, folder, L"f.txt", kPathMax);
    EXPECT_STREQ(folder, out);
    EXPECT_STREQ(out, L"C:\\data\\f.txt");
    // The default extension is added only when the name has none, and the missing dot is supplied.
    // PathSetExtension replaces an existing one and takes its text with the dot.
    PathSetDefaultExtension(out, L"C:\\a\\b.dat", L"txt", kPathMax);
    EXPECT_STREQ(out, L"C:\\a\\b.dat");
    PathSetDefaultExtension(out, L"C:\\a\\b", L"txt", kPathMax);
    EXPECT_STREQ(out, L"C:\\a\\b.txt");
    PathSetExtension(out, L"C:\\a\\b.dat", L".ini", kPathMax);
    EXPECT_STREQ(out, L"C:\\a\\b.ini");
    // Only the last extension goes, so .tar stays; the slash becomes a backslash on the way.
    PathRemoveExtension(out, L"x/y.tar.gz", kPathMax);
    EXPECT_STREQ(out, L"x\\y.tar");
    // A path that ends in a separator has an empty file name.
    PathGetFileName(out, L"C:\\a\\dir\\", kPathMax);
    EXPECT_STREQ(out, L"");
    PathGetFileName(out, L"C:\\a\\f.txt", kPathMax);
    EXPECT_STREQ(out, L"f.txt");
    PathGetDir(out, L"\\\\srv\\share\\d\\f.txt", kPathMax);
    EXPECT_STREQ(out, L"\\\\srv\\share\\d\\");
    // Room for five characters and the terminator: the folder is cut to fit instead of overrunning
    // the buffer.
    wchar_t small[6];
    PathGetDir(small, L"C:\\abcdef\\f", 6);
    EXPECT_STREQ(small, L"C:\\ab");
}

TEST(PathOps, ExeDirAndIdentity) {
    wchar_t dir[kPathMax], exe[kPathMax];
    PathGetExeDir(dir, kPathMax);
    PathGetExeName(exe, kPathMax);
    std::wstring e = exe;
    // The folder is the program's path up to and including its last backslash; the + 1 keeps that
    // separator.
    EXPECT_EQ(std::wstring(dir), e.substr(0, e.find_last_of(L'\\') + 1));
    EXPECT_STREQ(AppGetShortName(), L"Hv");
    EXPECT_STREQ(AppGetProductName(), L"Halvorheim");
    // The identity values are fixed in the code under test, so a change there must be made here
    // too.
    EXPECT_EQ(AppGetBuild(), 36850u);
}
