// Code-page conversions and the wide Win32 wrappers, each run down both paths: the wide calls
// and the ANSI fallbacks of the Windows 9x family (selected by setting OsIsAnsiSystem).
#include "Os/OsAnsi.h"
#include "Os/OsStr.h"

#include "Base/rtl/Str.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Conversions --------------------------------------------------------------------------

TEST(OsStr, ConversionsRoundTripAndCount) {
    char narrow[32];
    wchar_t wide[32];
    // The counts are in units of the destination and leave out the terminator.
    EXPECT_EQ(OsStrToAnsi(narrow, L"plain text", 32), 10u);
    EXPECT_STREQ(narrow, "plain text");
    EXPECT_EQ(OsStrFromAnsi(wide, narrow, 32), 10u);
    EXPECT_STREQ(wide, L"plain text");
    // The euro sign takes three bytes in UTF-8, so with "1" the text is 4 bytes long, and 2 wide
    // characters on the way back. The literals are split because a "1" right after the escape
    // would be read as another hex digit.
    EXPECT_EQ(OsStrToNarrow(narrow, L"\x20AC" L"1", 32, OS_CP_UTF8), 4u);
    EXPECT_STREQ(narrow, "\xE2\x82\xAC" "1");
    EXPECT_EQ(OsStrToWide(wide, "\xE2\x82\xAC" "1", 32, OS_CP_UTF8), 2u);
    EXPECT_STREQ(wide, L"\x20AC" L"1");
    EXPECT_EQ(OsStrToAnsi(narrow, L"", 32), 0u);
    EXPECT_STREQ(narrow, "");
}

TEST(OsStr, TooSmallDestinationGetsTerminatedPrefix) {
    char narrow[8];
    std::memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(OsStrToAnsi(narrow, L"abcdefghijk", 6), 5u);
    EXPECT_STREQ(narrow, "abcde");
    // With size 6 the terminator lands at index 5, so index 6 must keep its filler; this catches a
    // conversion that writes past the given size.
    EXPECT_EQ(narrow[6], '#');
    wchar_t wide[8];
    std::fill(std::begin(wide), std::end(wide), L'#');
    EXPECT_EQ(OsStrFromAnsi(wide, "abcdefghijk", 4), 3u);
    EXPECT_STREQ(wide, L"abc");
    EXPECT_EQ(wide[4], L'#');
    // Exactly the text without room for its terminator.
    EXPECT_EQ(OsStrToAnsi(narrow, L"abcdef", 6), 5u);
    EXPECT_STREQ(narrow, "abcde");
    // Size 0 writes nothing.
    narrow[0] = '#';
    EXPECT_EQ(OsStrToAnsi(narrow, L"abc", 0), 0u);
    EXPECT_EQ(narrow[0], '#');
    // Size 1 has room for the terminator alone, so the text is emptied and the count is 0. Size 0
    // above gives the same count but leaves the buffer untouched.
    EXPECT_EQ(OsStrFromAnsi(wide, "abc", 1), 0u);
    EXPECT_EQ(wide[0], 0);
}

// The buffer is filled beforehand to show that a failed conversion replaces old contents with an
// empty string. A count of 0 alone does not tell a failure from empty input.
TEST(OsStr, FailedConversionGivesEmptyText) {
    char narrow[8];
    std::memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(OsStrToNarrow(narrow, L"abc", 8, 12345), 0u); // no such code page
    EXPECT_STREQ(narrow, "");
}

// Both calls return the value from before the change: adding 3 to 5 returns 5 and leaves 8, and
// the exchange returns -2 and leaves 42.
TEST(OsStr, InterlockedWords) {
    volatile int32_t word = 5;
    EXPECT_EQ(OsInterlockedAdd(&word, 3), 5);
    EXPECT_EQ(word, 8);
    EXPECT_EQ(OsInterlockedAdd(&word, -10), 8);
    EXPECT_EQ(word, -2);
    EXPECT_EQ(OsInterlockedExchange(&word, 42), -2);
    EXPECT_EQ(word, 42);
}

TEST(OsStr, BoundedPrintfKeepsPlatformWidths) {
    char a[8];
    // OsVsnprintfA takes a va_list, which only a variadic function can build, hence the lambda. In
    // Microsoft's narrow printf "%S" means a wide string, while "%s" would read the argument as
    // narrow text.
    EXPECT_EQ([&](const char* f, ...) {
        va_list args;
        va_start(args, f);
        int r = OsVsnprintfA(a, 8, f, args);
        va_end(args);
        return r;
    }("%S", L"wide"), 4);
    EXPECT_STREQ(a, "wide");
}

// The top bit of GetVersion is set on the Windows 9x family. Detection overwrites the global
// switch, so the old value is kept and restored.
TEST(OsStr, DetectionReadsVersionBit) {
    bool saved = OsIsAnsiSystem;
    OsDetectAnsiSystem();
    EXPECT_EQ(OsIsAnsiSystem, (GetVersion() & 0x80000000u) != 0);
    EXPECT_FALSE(OsIsAnsiSystem); // Wine presents an NT system
    OsIsAnsiSystem = saved;
}

// ---- Wrappers on both paths ---------------------------------------------------------------

class OsAnsiPathTest : public ::testing::TestWithParam<bool> {
protected:
    // The old value is kept because the switch is global and TearDown must hand it back to the
    // tests that follow.
    void SetUp() override {
        m_saved = OsIsAnsiSystem;
        OsIsAnsiSystem = GetParam();
        m_dir = m_temp.Root();
        m_dir.pop_back(); // paths below are joined with their own separator
    }
    void TearDown() override { OsIsAnsiSystem = m_saved; }
    // Creates the file through OsCreateFile, so this step also follows the selected path. The name
    // hides the Win32 function inside the class, so the call below needs its leading "::". The
    // terminator is not written: "12345" makes a file of 5 bytes.
    static void WriteFile(const std::wstring& path, const char* text) {
        HANDLE f = OsCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(f, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
        CloseHandle(f);
    }

    bool m_saved = false;
    HvTempDir m_temp;
    std::wstring m_dir;
};

TEST_P(OsAnsiPathTest, FoldersAndCurrentDirectory) {
    wchar_t buf[MAX_PATH];
    DWORD n = OsGetTempPath(MAX_PATH, buf);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, StrLenW(buf));
    // The scratch folder lies under the temporary folder, so the first n characters of its path
    // must equal the text just returned.
    EXPECT_EQ(m_dir.compare(0, n, buf), 0);
    // Too small a buffer: the needed size comes back.
    wchar_t tiny[4] = L"xyz";
    // On success the return value is the length without the terminator; when the buffer is too
    // small it is the size needed, terminator included, hence n + 1.
    EXPECT_EQ(OsGetTempPath(4, tiny), n + 1);

    // The current folder is shared by the whole process and is set back before the test goes on.
    wchar_t saved[MAX_PATH];
    ASSERT_GT(OsGetCurrentDirectory(MAX_PATH, saved), 0u);
    ASSERT_TRUE(OsSetCurrentDirectory(m_dir.c_str()));
    n = OsGetCurrentDirectory(MAX_PATH, buf);
    EXPECT_EQ(n, StrLenW(buf));
    EXPECT_EQ(StrCompareIW(buf, m_dir.c_str()), 0);
    EXPECT_FALSE(OsSetCurrentDirectory((m_dir + L"\\missing").c_str()));
    ASSERT_TRUE(OsSetCurrentDirectory(saved));

    // A null module stands for the running program.
    n = OsGetModuleFileName(nullptr, buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, StrLenW(buf));
    EXPECT_NE(StrFindIW(buf, L"OsTests.exe"), nullptr);

    EXPECT_GT(OsGetPersonalFolder(buf, MAX_PATH), 0u);
    EXPECT_NE(OsGetFileAttributes(buf), INVALID_FILE_ATTRIBUTES);
}

TEST_P(OsAnsiPathTest, FullPathNameAndFilePart) {
    wchar_t buf[MAX_PATH];
    wchar_t* part = nullptr;
    std::wstring name = m_dir + L"\\sub\\..\\file.txt";
    DWORD n = OsGetFullPathName(name.c_str(), MAX_PATH, buf, &part);
    ASSERT_EQ(n, StrLenW(buf));
    EXPECT_EQ(std::wstring(buf), m_dir + L"\\file.txt");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, L"file.txt");
    // The file part must point into the caller's wide buffer, just past the folder and one
    // separator. An ANSI path that works in a narrow buffer has to translate the pointer. The
    // folder "sub" need not exist, as ".." is resolved on the text alone.
    EXPECT_EQ(part, buf + m_dir.size() + 1);
}

TEST_P(OsAnsiPathTest, FilesFindMoveAndDelete) {
    std::wstring sub = m_dir + L"\\folder";
    ASSERT_TRUE(OsCreateDirectory(sub.c_str(), nullptr));
    EXPECT_FALSE(OsCreateDirectory(sub.c_str(), nullptr));
    // The wrapper must keep the system error: any cleanup after the failing call that changes it
    // would break this check and the one after the second delete.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    WriteFile(m_dir + L"\\one.dat", "12345");
    WriteFile(m_dir + L"\\two.dat", "1");

    DWORD attrs = OsGetFileAttributes((m_dir + L"\\one.dat").c_str());
    ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(attrs & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(OsGetFileAttributes(sub.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(OsGetFileAttributes((m_dir + L"\\none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(OsSetFileAttributes((m_dir + L"\\two.dat").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(OsGetFileAttributes((m_dir + L"\\two.dat").c_str()) & FILE_ATTRIBUTE_READONLY);

    WIN32_FIND_DATAW fd;
    // Filled with junk so that a field the wrapper forgets to set shows up, such as a high size
    // word that is not 0.
    std::memset(&fd, 0xCC, sizeof fd);
    HANDLE h = OsFindFirstFile((m_dir + L"\\*.dat").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    uint32_t totalSize = 0;
    // The first entry is already in fd when the search opens, so the body runs before
    // OsFindNextFile is called.
    do {
        names.push_back(fd.cFileName);
        totalSize += fd.nFileSizeLow;
        EXPECT_EQ(fd.nFileSizeHigh, 0u);
        EXPECT_NE(fd.ftLastWriteTime.dwLowDateTime | fd.ftLastWriteTime.dwHighDateTime, 0u);
    } while (OsFindNextFile(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"one.dat", L"two.dat"}));
    // Five bytes of one.dat plus one of two.dat.
    EXPECT_EQ(totalSize, 6u);
    EXPECT_EQ(OsFindFirstFile((m_dir + L"\\*.none").c_str(), &fd), INVALID_HANDLE_VALUE);

    ASSERT_TRUE(OsMoveFile((m_dir + L"\\one.dat").c_str(), (sub + L"\\moved.dat").c_str()));
    EXPECT_EQ(OsGetFileAttributes((m_dir + L"\\one.dat").c_str()), INVALID_FILE_ATTRIBUTES);
    // The moved file has to go before the folder can be removed, since only an empty folder can
    // be.
    EXPECT_TRUE(OsDeleteFile((sub + L"\\moved.dat").c_str()));
    EXPECT_FALSE(OsDeleteFile((sub + L"\\moved.dat").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(OsRemoveDirectory(sub.c_str()));
    EXPECT_EQ(OsGetFileAttributes(sub.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The three results are checked only against 0 and not against each other, because free space can
// change between calls. A query that fails returns 0.
TEST_P(OsAnsiPathTest, FreeSpaceWithOrWithoutSeparator) {
    uint64_t a = OsGetDiskFreeSpace(m_dir.c_str());
    uint64_t b = OsGetDiskFreeSpace((m_dir + L"\\").c_str());
    uint64_t c = OsGetDiskFreeSpace((m_dir + L"/").c_str());
    EXPECT_GT(a, 0u);
    EXPECT_GT(b, 0u);
    EXPECT_GT(c, 0u);
    EXPECT_GT(OsGetDiskFreeSpace(m_dir.substr(0, 2).c_str()), 0u); // "C:"
    EXPECT_EQ(OsGetDiskFreeSpace(L"Q:\\no\\such\\folder"), 0u);
}

TEST_P(OsAnsiPathTest, WindowText) {
    // A message-only parent keeps the window off the screen. Where no window can be created at
    // all, the test is skipped instead of failing.
    HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!w) GTEST_SKIP() << "no window station";
    EXPECT_TRUE(OsSetWindowText(w, L"Caption text"));
    wchar_t buf[64];
    EXPECT_EQ(OsGetWindowText(w, buf, 64), 12);
    EXPECT_STREQ(buf, L"Caption text");
    // The limit counts the terminator, so 5 gives the 4 characters "Capt", and the return value is
    // the length copied, not the length of the full caption.
    EXPECT_EQ(OsGetWindowText(w, buf, 5), 4);
    EXPECT_STREQ(buf, L"Capt");
    DestroyWindow(w);
}

INSTANTIATE_TEST_SUITE_P(WideAndAnsi, OsAnsiPathTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ansi" : "Wide"; });

// The name built here has 301 characters: the base, one separator and filler. The ANSI path keeps
// MAX_PATH - 1 = 259 of them, so the folder is created under the cut name and the call still
// succeeds.
TEST(OsAnsi, AnsiPathsAreCutAt259Bytes) {
    bool saved = OsIsAnsiSystem;
    OsIsAnsiSystem = true;
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    std::wstring base = std::wstring(tmp) + L"OsAnsiLong";
    CreateDirectoryW(base.c_str(), nullptr);
    std::wstring longName = base + L"\\" + std::wstring(300 - base.size(), L'n');
    std::wstring cut = longName.substr(0, 259);
    // Clears a folder left by an earlier run, which would make the creation below fail.
    RemoveDirectoryW(cut.c_str());
    EXPECT_TRUE(OsCreateDirectory(longName.c_str(), nullptr));
    OsIsAnsiSystem = saved;
    EXPECT_NE(GetFileAttributesW(cut.c_str()), INVALID_FILE_ATTRIBUTES);
    // The inner folder goes first, as the base can be removed only when empty.
    RemoveDirectoryW(cut.c_str());
    RemoveDirectoryW(base.c_str());
}

TEST(OsAnsi, SystemMessageHasBlanksForLineEnds) {
    wchar_t text[256];
    uint32_t n = OsFormatSystemMessage(ERROR_FILE_NOT_FOUND, 256, text);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, StrLenW(text));
    EXPECT_EQ(StrFindCharW(text, L'\r'), nullptr);
    EXPECT_EQ(StrFindCharW(text, L'\n'), nullptr);
    char raw[256];
    // The raw ANSI message serves as the reference. Each line-end character becomes one blank, so
    // the length stays the same and the texts can be compared index by index.
    DWORD m = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_FILE_NOT_FOUND, 0, raw, sizeof raw, nullptr);
    ASSERT_EQ(m, n);
    for (uint32_t i = 0; i < n; ++i)
        EXPECT_EQ(text[i], (raw[i] == '\r' || raw[i] == '\n') ? L' ' : static_cast<wchar_t>(raw[i]));
    // The limit includes the terminator, leaving 5 characters. The number in the next call has no
    // system message, which gives 0 and empty text.
    EXPECT_EQ(OsFormatSystemMessage(ERROR_FILE_NOT_FOUND, 6, text), 5u);
    EXPECT_EQ(StrLenW(text), 5u);
    EXPECT_EQ(OsFormatSystemMessage(0x2FFFFFFF, 64, text), 0u);
    EXPECT_STREQ(text, L"");
}

// ---- Misuse -------------------------------------------------------------------------------

HV_CHILD_CASE(OsStrNullDestination) { OsStrToAnsi(nullptr, L"x", 4); }
// The size is what -1 becomes as an unsigned 32-bit number. It has to be caught before it is used
// as a capacity for a buffer of 4.
HV_CHILD_CASE(OsStrSizeMinusOne) {
    wchar_t w[4];
    OsStrFromAnsi(w, "x", 0xFFFFFFFFu);
}
HV_CHILD_CASE(OsStrWindowTextLimitZero) {
    wchar_t w[4];
    OsGetWindowText(nullptr, w, 0);
}
HV_CHILD_CASE(OsStrSystemMessageSizeZero) {
    wchar_t w[4];
    OsFormatSystemMessage(2, 0, w);
}
// The buffer is shorter than the MAX_PATH characters passed in the normal test of this call, and
// that alone must trigger the assertion.
HV_CHILD_CASE(OsStrPersonalFolderSmallBuffer) {
    wchar_t w[100];
    OsGetPersonalFolder(w, 100);
}
HV_CHILD_CASE(OsStrSetCurrentDirectoryNull) { OsSetCurrentDirectory(nullptr); }

// Names a child case and the place of the assertion it must hit in OsStr. Moving code there shifts
// that place, and the table then has to be updated.
struct MisuseCase {
    const char* child;
    int line;
};

class OsStrMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

// Each misuse runs in its own child process because the assertion ends it. Checking the place as
// well keeps a crash or another assertion from passing as the expected one.
TEST_P(OsStrMisuseTest, EndsProcessThroughAssertion) {
    HvChildResult r = HvRunChild(GetParam().child);
    EXPECT_TRUE(HvChildAsserted(r, "OsStr", GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(Cases, OsStrMisuseTest,
                         ::testing::Values(MisuseCase{"OsStrNullDestination", 31},
                                           MisuseCase{"OsStrSizeMinusOne", 54},
                                           MisuseCase{"OsStrWindowTextLimitZero", 190},
                                           MisuseCase{"OsStrSystemMessageSizeZero", 220},
                                           MisuseCase{"OsStrPersonalFolderSmallBuffer", 140},
                                           MisuseCase{"OsStrSetCurrentDirectoryNull", 120}));

} // namespace
