// Paths: splitting and joining, relative forms, folder chains and file search.
#include "Os/OsPath.h"
#include "Os/OsLog.h"
#include "Os/OsWin.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One input path and the four parts expected from it. In each table row the parts put end to end
// give the path back, separators and dot included, so a missing part is expected as an empty
// string, never as null.
struct SplitCase {
    const wchar_t* path;
    const wchar_t* drive;
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* ext;
};

class PathSplitTable : public testing::TestWithParam<SplitCase> {};

// None of the four buffers is initialised, so PathSplit has to write each of them, even for a path
// such as "name" where drive, folder and extension are empty.
TEST_P(PathSplitTable, GivesTheFourParts) {
    const SplitCase& c = GetParam();
    wchar_t d[kPathPartMax], f[kPathPartMax], n[kPathPartMax], e[kPathPartMax];
    PathSplit(c.path, d, f, n, e);
    EXPECT_STREQ(d, c.drive);
    EXPECT_STREQ(f, c.folder);
    EXPECT_STREQ(n, c.name);
    EXPECT_STREQ(e, c.ext);
}

// The rows fix where the cuts fall. Server and share together count as the drive, the folder keeps
// its trailing separator, and only a dot after the last separator starts an extension:
// "C:\\a.b\\file" has none, "file.tar.gz" has ".gz". A lone trailing dot is itself the extension,
// and forward slashes are kept as given.
INSTANTIATE_TEST_SUITE_P(Paths, PathSplitTable, testing::Values(
    SplitCase{L"\\\\srv\\share\\dir\\file.tar.gz", L"\\\\srv\\share", L"\\dir\\", L"file.tar", L".gz"},
    SplitCase{L"C:\\a.b\\file", L"C:", L"\\a.b\\", L"file", L""},
    SplitCase{L"C:/x/y.txt", L"C:", L"/x/", L"y", L".txt"},
    SplitCase{L"rel\\name.", L"", L"rel\\", L"name", L"."},
    SplitCase{L"name", L"", L"", L"name", L""},
    SplitCase{L"C:", L"C:", L"", L"", L""},
    SplitCase{L"\\\\srv", L"\\\\srv", L"", L"", L""},
    SplitCase{L"dir\\", L"", L"dir\\", L"", L""}));

// Null may be passed for a part that is not wanted. The extension comes out whole although the
// 400-character name before it is cut to kPathPartMax - 1 characters plus terminator, so the cut
// limits only the copy and not the scan of the path.
TEST(PathSplit, CutsPartsLongerThanTheirBuffers) {
    std::wstring longName(400, L'n');
    std::wstring path = L"C:\\" + longName + L".ext";
    wchar_t n[kPathPartMax], e[kPathPartMax];
    PathSplit(path.c_str(), nullptr, nullptr, n, e);
    EXPECT_EQ(wcslen(n), kPathPartMax - 1);
    EXPECT_STREQ(e, L".ext");
}

// PathMake adds a separator or a dot only where neither side brings one: "a/b" and "/c" join with
// one backslash, and both "txt" and ".log" end up with one dot. A drive without a folder gets no
// separator, so "C:" and "f" give the drive-relative "C:f".
TEST(PathMake, InsertsSeparatorsAndDotAndTurnsSlashes) {
    wchar_t out[kPathMax];
    PathMake(out, kPathMax, nullptr, L"a/b", L"/c", L"txt");
    EXPECT_STREQ(out, L"a\\b\\c.txt");
    PathMake(out, kPathMax, L"C:", L"\\dir\\", L"f", L".log");
    EXPECT_STREQ(out, L"C:\\dir\\f.log");
    PathMake(out, kPathMax, L"C:", nullptr, L"f", nullptr);
    EXPECT_STREQ(out, L"C:f");
}

// The capacity counts the terminator. The full text would be "C:folder\\name.ext", and a capacity
// of 6 keeps its first five characters, "C:fol".
TEST(PathMake, TruncatesAndTerminates) {
    wchar_t out[6];
    PathMake(out, 6, L"C:", L"folder", L"name", L"ext");
    EXPECT_STREQ(out, L"C:fol");
}

TEST(PathFind, FileNameAndExtension) {
    const wchar_t* p = L"C:\\dir.d\\file";
    EXPECT_STREQ(PathFindFileName(p), L"file");
    // Without an extension the result points at the path's terminator instead of being null, so it
    // can be read directly. The dot in "dir.d" belongs to a folder and is not taken.
    EXPECT_EQ(*PathFindExtension(p), 0);
    EXPECT_STREQ(PathFindExtension(L"a\\b.c.d"), L".d");
    // The share name is part of the root, so a bare share has no file name. In the next check the
    // colon ends the root in the same way and the name starts right after it.
    EXPECT_STREQ(PathFindFileName(L"\\\\srv\\share"), L"");
    EXPECT_STREQ(PathFindFileName(L"C:x.txt"), L"x.txt");
    EXPECT_STREQ(PathSkipUncRoot(L"\\\\srv\\share\\x"), L"\\x");
    EXPECT_STREQ(PathNextComponent(L"ab\\cd"), L"cd");
    EXPECT_STREQ(PathNextComponent(L"abcd"), L"");
}

// The empty path counts as relative. A single leading separator of either kind makes a path not
// relative, and so does a drive letter, even in "C:a", which Windows itself resolves against the
// current folder of that drive.
TEST(PathIsRelative, Forms) {
    EXPECT_EQ(PathIsRelative(L""), 1);
    EXPECT_EQ(PathIsRelative(L"a\\b"), 1);
    EXPECT_EQ(PathIsRelative(L"\\a"), 0);
    EXPECT_EQ(PathIsRelative(L"/a"), 0);
    EXPECT_EQ(PathIsRelative(L"C:a"), 0);
}

// One call of PathMakeRelative. The field fromFlags tells whether the start path is itself a
// folder (kPathRelIsFolder) or a file whose folder is the start. The flags for the target are 0 in
// all the rows.
struct RelCase {
    uint32_t fromFlags;
    const wchar_t* from;
    const wchar_t* to;
    int result;
    const wchar_t* out;
};

class PathRelativeTable : public testing::TestWithParam<RelCase> {};

// The text is compared even when the expected result is 0, so a failing call must still leave an
// empty string in the uninitialised buffer.
TEST_P(PathRelativeTable, MakesTheRelativePath) {
    const RelCase& c = GetParam();
    wchar_t out[kPathMax];
    EXPECT_EQ(PathMakeRelative(out, c.fromFlags, c.from, 0, c.to, kPathMax), c.result);
    EXPECT_STREQ(out, c.out);
}

// For "C:\\a\\b\\f.txt" the start is its folder C:\\a\\b; the common part is C:\\a, so one ".." is
// followed by "c\\g.txt". With kPathRelIsFolder the last component counts as a level too, hence
// two ".." from C:\\a\\b\\c. Case is ignored, different drives have no relative path, and equal
// folders give ".".
INSTANTIATE_TEST_SUITE_P(Paths, PathRelativeTable, testing::Values(
    RelCase{0, L"C:\\a\\b\\f.txt", L"C:\\a\\c\\g.txt", 1, L"..\\c\\g.txt"},
    RelCase{0, L"C:\\a\\x.txt", L"C:\\a\\y.txt", 1, L".\\y.txt"},
    RelCase{0, L"C:\\a\\x.txt", L"D:\\a\\y.txt", 0, L""},
    RelCase{0, L"c:\\A\\x.txt", L"C:\\a\\y.txt", 1, L".\\y.txt"},
    RelCase{kPathRelIsFolder, L"C:\\a\\b\\c", L"C:\\a\\d", 1, L"..\\..\\d"},
    RelCase{kPathRelIsFolder, L"C:", L"C:", 1, L"."}));

// The answer "..\\c\\g.txt" needs 11 characters with its terminator and the buffer has 5. Unlike
// PathMake, which cuts, this call returns 0 and empties the buffer, since a cut relative path
// would name another place.
TEST(PathRelative, TooSmallBufferIsAnErrorNotACutPath) {
    wchar_t out[5];
    EXPECT_EQ(PathMakeRelative(out, 0, L"C:\\a\\b\\f.txt", 0, L"C:\\a\\c\\g.txt", 5), 0);
    EXPECT_STREQ(out, L"");
}

// A match that ends inside a component falls back to the previous separator: "ab" and "abd" leave
// only "C:\\", 3 characters. The count includes that separator, so "C:\\ab\\" gives 6. Two bare
// drives also give 3 although the text has 2 characters, so the count must not be used as an index
// without a check.
TEST(PathCommonPrefix, CountsWholeComponents) {
    EXPECT_EQ(PathCommonPrefix(L"C:\\ab\\c", L"C:\\abd\\c"), 3u);
    EXPECT_EQ(PathCommonPrefix(L"C:\\ab\\c", L"c:\\AB\\d"), 6u);
    EXPECT_EQ(PathCommonPrefix(L"x\\", L"y\\"), 0u);
    EXPECT_EQ(PathCommonPrefix(L"C:", L"C:"), 3u);
}

// A scratch folder under the temporary folder, removed at the end.
class PathFolderTest : public testing::Test {
protected:
    void SetUp() override {
        root = m_temp.Root();
        root.pop_back(); // paths below are joined with their own separator
    }

    // The folder that holds the file must exist already. The default text is one byte long, which
    // the size check in the search test relies on. The handle is closed before returning because
    // it is opened without sharing and would block a later open or delete. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void Touch(const std::wstring& rel, const char* text = "x") {
        HANDLE f = CreateFileW((root + L"\\" + rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(f, text, DWORD(strlen(text)), &n, nullptr);
        CloseHandle(f);
    }

    // Turns found paths into names relative to root by cutting its length plus one separator, so
    // the records must come from a search that started at root. Sorting makes the comparison
    // independent of the order in which the file system lists entries.
    std::vector<std::wstring> Names(const Array<PathFindRecord>& recs) {
        std::vector<std::wstring> names;
        for (const PathFindRecord& r : recs) names.push_back(std::wstring(r.path).substr(root.size() + 1));
        std::sort(names.begin(), names.end());
        return names;
    }

    HvTempDir m_temp;
    std::wstring root;
};

// An existing folder is a success (0) unless kPathDirExistsIsError asks for code 4. A file of that
// name is an error (3) without any flag. With kPathDirWin32Codes the same outcomes come back as
// system error codes.
TEST_F(PathFolderTest, CreateDirectoryReportsExistingFolderAndFile) {
    EXPECT_EQ(PathCreateDirectory(root.c_str(), 0), 0u);
    EXPECT_EQ(PathCreateDirectory(root.c_str(), kPathDirExistsIsError), 4u);
    Touch(L"file.txt");
    EXPECT_EQ(PathCreateDirectory((root + L"\\file.txt").c_str(), 0), 3u);
    EXPECT_EQ(PathCreateDirectory(root.c_str(), kPathDirWin32Codes), 0u);
    EXPECT_EQ(PathCreateDirectory(root.c_str(), kPathDirWin32Codes | kPathDirExistsIsError),
              uint32_t(ERROR_ALREADY_EXISTS));
}

TEST_F(PathFolderTest, CreateDirectoryMakesParentsOnlyWhenAsked) {
    std::wstring deep = root + L"\\a\\b\\c";
    EXPECT_NE(PathCreateDirectory(deep.c_str(), 0), 0u);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), kPathDirParents), 0u);
    DWORD attr = GetFileAttributesW(deep.c_str());
    ASSERT_NE(attr, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attr & FILE_ATTRIBUTE_DIRECTORY);
    // The folder part of a file path.
    EXPECT_EQ(PathCreateDirectory((root + L"\\x\\y\\f.dat").c_str(), kPathDirParents | kPathDirIsFile), 0u);
    // With kPathDirIsFile the last component is taken as a file name: x and y are created, f.dat
    // is not.
    EXPECT_NE(GetFileAttributesW((root + L"\\x\\y").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((root + L"\\x\\y\\f.dat").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Removal climbs from c to b and ends at a, which still holds keep.txt. Climbing relies on each
// parent being empty once its child has gone.
TEST_F(PathFolderTest, RemoveDirectoryWithParentsStopsAtANonEmptyFolder) {
    ASSERT_EQ(PathCreateDirectory((root + L"\\a\\b\\c").c_str(), kPathDirParents), 0u);
    Touch(L"a\\keep.txt");
    PathRemoveDirectory((root + L"\\a\\b\\c").c_str(), kPathDirParents);
    EXPECT_EQ(GetFileAttributesW((root + L"\\a\\b").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((root + L"\\a").c_str()), INVALID_FILE_ATTRIBUTES);
    // Without the flag only the one folder goes.
    ASSERT_EQ(PathCreateDirectory((root + L"\\p\\q").c_str(), kPathDirParents), 0u);
    PathRemoveDirectory((root + L"\\p\\q").c_str(), 0);
    // By now p is empty, so it is the missing flag and not its contents that keeps it.
    EXPECT_NE(GetFileAttributesW((root + L"\\p").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The "**" pattern matches in the starting folder as well as at each depth below it, so a.log is
// found along with the two files in subfolders, while b.txt fails the ".log" part.
TEST_F(PathFolderTest, FindFilesWithDoubleStarDescends) {
    ASSERT_EQ(PathCreateDirectory((root + L"\\sub\\deeper").c_str(), kPathDirParents), 0u);
    Touch(L"a.log");
    Touch(L"b.txt");
    Touch(L"sub\\c.log");
    Touch(L"sub\\deeper\\d.log");
    Array<PathFindRecord> recs;
    EXPECT_EQ(PathFindFiles(recs, (root + L"\\**.log").c_str(), kPathFindFiles), 1);
    std::vector<std::wstring> expected{L"a.log", L"sub\\c.log", L"sub\\deeper\\d.log"};
    EXPECT_EQ(Names(recs), expected);
    for (const PathFindRecord& r : recs) {
        EXPECT_EQ(r.kind, uint32_t(kPathKindFile));
        EXPECT_EQ(r.size, 1u);
        EXPECT_NE(r.writeTime, 0u);
    }
    // Without "**" or the flag only the pattern's folder is searched.
    recs.Truncate(0);
    PathFindFiles(recs, (root + L"\\*.log").c_str(), kPathFindFiles);
    EXPECT_EQ(Names(recs), std::vector<std::wstring>{L"a.log"});
}

TEST_F(PathFolderTest, FindFilesHonoursKindAndHiddenFlags) {
    ASSERT_EQ(PathCreateDirectory((root + L"\\dir").c_str(), 0), 0u);
    Touch(L"shown.txt");
    Touch(L"hidden.txt");
    SetFileAttributesW((root + L"\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    Array<PathFindRecord> recs;
    // FindFirstFile lists "." and ".." for a "*" pattern, so a result of just "dir" means that
    // both were left out. The two files are dropped because only folders were asked for.
    PathFindFiles(recs, (root + L"\\*").c_str(), kPathFindFolders);
    ASSERT_EQ(Names(recs), std::vector<std::wstring>{L"dir"});
    EXPECT_EQ(recs[0].kind, uint32_t(kPathKindFolder));
    // The list is reused, so it is emptied to let the next check see only the records of its own
    // search.
    recs.Truncate(0);
    PathFindFiles(recs, (root + L"\\*").c_str(), kPathFindFiles);
    EXPECT_EQ(Names(recs), std::vector<std::wstring>{L"shown.txt"});
    recs.Truncate(0);
    // The hidden flag adds hidden files to the normal ones; it does not select hidden files alone.
    PathFindFiles(recs, (root + L"\\*.txt").c_str(), kPathFindFiles | kPathFindHidden);
    std::vector<std::wstring> both{L"hidden.txt", L"shown.txt"};
    EXPECT_EQ(Names(recs), both);
}

// A missing folder is not an error: the call returns 1 and adds no records. Callers must look at
// the list to learn whether anything was found.
TEST_F(PathFolderTest, FindFilesOfAMissingFolderFindsNothing) {
    Array<PathFindRecord> recs;
    EXPECT_EQ(PathFindFiles(recs, (root + L"\\nope\\*.x").c_str(), kPathFindFiles | kPathFindRecurse), 1);
    EXPECT_TRUE(recs.Empty());
}

TEST_F(PathFolderTest, FullPathFromABaseFolderAndFileQueries) {
    wchar_t out[kPathMax];
    ASSERT_EQ(PathGetFullPathFrom(out, L"x\\y.txt", kPathMax, root.c_str()), 1);
    EXPECT_EQ(std::wstring(out), root + L"\\x\\y.txt");
    // The base folder has to exist, whereas the target need not: x\\y.txt above was never created.
    // On failure the output is emptied, so the earlier result does not linger.
    EXPECT_EQ(PathGetFullPathFrom(out, L"y.txt", kPathMax, (root + L"\\missing").c_str()), 0);
    EXPECT_STREQ(out, L"");
    Touch(L"f.txt");
    EXPECT_TRUE(PathFileExists((root + L"\\f.txt").c_str()));
    // A folder does not count as an existing file.
    EXPECT_FALSE(PathFileExists(root.c_str()));
    EXPECT_TRUE(PathDeleteFile((root + L"\\f.txt").c_str()));
    EXPECT_FALSE(PathDeleteFile((root + L"\\f.txt").c_str()));
}

// Source and destination may be the same buffer. The ".." removes "a", and the result is written
// over the input. In the second call a buffer that is too small gives 0 and empty text, not a cut
// path.
TEST(PathFullPath, InPlaceAndTooSmall) {
    wchar_t buf[kPathMax] = L"C:\\a\\..\\b\\c.txt";
    EXPECT_EQ(PathGetFullPath(buf, buf, kPathMax), 1);
    EXPECT_STREQ(buf, L"C:\\b\\c.txt");
    wchar_t small[4];
    EXPECT_EQ(PathGetFullPath(small, L"C:\\long\\path", 4), 0);
    EXPECT_STREQ(small, L"");
}

TEST(PathProgram, ExeNameAndCurrentFolder) {
    wchar_t exe[kPathMax];
    ASSERT_GT(PathGetExeName(exe, kPathMax), 0u);
    EXPECT_NE(std::wstring(exe).find(L"OsTests.exe"), std::wstring::npos);
    wchar_t inst[kPathMax];
    PathGetInstanceName(inst, kPathMax);
    EXPECT_STREQ(inst, exe);

    // The current folder belongs to the whole process, so it is saved here and set back below
    // before other tests run.
    wchar_t saved[kPathMax];
    GetDir(saved, kPathMax);
    ASSERT_EQ(PathSetCurrentDirToExe(), 1);
    wchar_t now[kPathMax];
    GetDir(now, kPathMax);
    std::wstring dir = exe;
    // Cuts the program path at its last backslash and drops the backslash too, to match the form
    // GetDir returns, without a trailing separator.
    dir.resize(dir.find_last_of(L'\\'));
    EXPECT_EQ(std::wstring(now), dir);
    PathSetCurrentDir(saved);

    wchar_t tiny[3];
    GetDir(tiny, 3);
    EXPECT_STREQ(tiny, L"");
}

// The return value 0 reports the failure, yet the buffer still holds a usable folder. "C:\\" with
// its terminator fills exactly the 4 characters given here.
TEST(PathProgram, TempDirFallsBackWhenTooSmall) {
    wchar_t tiny[4];
    EXPECT_EQ(PathGetTempDir(tiny, 4), 0);
    EXPECT_STREQ(tiny, L"C:\\");
}

} // namespace

// Passes the same buffer as input and as drive output, which PathSplit forbids. It runs in a child
// process because the assertion ends the process; the test below starts it by this name.
HV_CHILD_CASE(PathSplitIntoItsInput) {
    wchar_t buf[kPathMax] = L"C:\\a\\b.c";
    PathSplit(buf, buf, nullptr, nullptr, nullptr);
}

TEST(PathSplit, OutputEqualToInputIsAnAssertion) {
    HvChildResult r = HvRunChild("PathSplitIntoItsInput");
    EXPECT_TRUE(HvChildAsserted(r, "OsPath"));
}
