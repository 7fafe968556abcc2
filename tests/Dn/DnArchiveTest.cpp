// The downloader's archive: opening it beside the executable (retries, the rights check, the
// error text), users, the repair window, and installing from discs with fake windows.
#include "Dn/DnLocal.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Path.h"
#include "Const/ConstText.h"
#include "Dn/DnDlg.h"
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "Os/OsPath.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "Dn/DnTest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the fake hooks saw.
struct Seen {
    // One entry for each call of the sleep hook, in milliseconds, so a test can check the number
    // of waits and their length without waiting.
    std::vector<uint32_t> sleeps;
    uint32_t rightsChecks = 0;
    // The answer of the fake rights check. 1 lets the opening go on; a test sets 0 to refuse.
    int rights = 1;
    std::vector<std::string> errors;
    std::vector<uint32_t> repairUnits;
    uint32_t repairWindows = 0;
    uint32_t repairDeleted = 0;
    std::wstring discPath;
    std::vector<uint32_t> chapters;
};
// The hook lambdas capture nothing, so what they see goes through this global. SetUp replaces it
// whole, which keeps one test's records out of the next.
Seen s_seen;

class FakeRepair : public DnRepairWindow {
public:
    ~FakeRepair() override { ++s_seen.repairDeleted; }
    void Show(uint32_t units) override { s_seen.repairUnits.push_back(units); }
};

// The disc window: answers AskForDisc through the test's script.
struct DiscScript {
    std::vector<uint32_t> asked;
    std::vector<std::vector<uint64_t>> ranges;
    uint32_t progressCalls = 0;
    uint32_t cancelAfter = 0; // the copy's progress answers 0 from this call on (0: never)
    // Left empty, the window answers 0, as if the player had closed it. The cancel test relies on
    // that default.
    std::function<int(uint32_t)> onAsk;
    uint32_t windows = 0;
    uint32_t deleted = 0;
};
DiscScript s_disc;

class FakeDisc : public DnDiscWindow {
public:
    ~FakeDisc() override { ++s_disc.deleted; }
    int AskForDisc(uint32_t n) override {
        // Recorded before the script runs, so the request shows up even when the answer is 0.
        s_disc.asked.push_back(n);
        return s_disc.onAsk ? s_disc.onAsk(n) : 0;
    }
    void SetRange(uint64_t before, uint64_t discBytes, uint64_t allBytes) override {
        s_disc.ranges.push_back({before, discBytes, allBytes});
    }
    int OnCopyProgress(uint64_t, uint64_t) override {
        ++s_disc.progressCalls;
        // With cancelAfter 1 the very first call answers 0; with 3, the first two answer 1 and the
        // third and later ones 0. At 0 the first operand is false and the copy runs on.
        return s_disc.cancelAfter && s_disc.progressCalls >= s_disc.cancelAfter ? 0 : 1;
    }
};

DnHooks Hooks() {
    // Starting from the defaults leaves the hooks that are not replaced below with their real
    // behaviour. A test that needs another answer takes this set and overwrites single members.
    DnHooks h = DnDefaultHooks();
    h.sleep = [](uint32_t ms) { s_seen.sleeps.push_back(ms); };
    h.ensureInstallRights = [] {
        ++s_seen.rightsChecks;
        return s_seen.rights;
    };
    h.showError = [](const char* text) { s_seen.errors.push_back(text); };
    h.createRepairWindow = []() -> DnRepairWindow* {
        ++s_seen.repairWindows;
        // The caller owns the window and has to delete it; the destructor's count lets a test see
        // that this happened.
        return new FakeRepair;
    };
    h.createDiscWindow = []() -> DnDiscWindow* {
        ++s_disc.windows;
        return new FakeDisc;
    };
    // lstrcpynW writes at most size - 1 characters and a terminator. An empty discPath therefore
    // arrives as an empty string, which stands for having no disc folder.
    h.getDiscPath = [](wchar_t* out, uint32_t size) { lstrcpynW(out, s_seen.discPath.c_str(), int(size)); };
    h.setChapterInstalled = [](uint32_t chapter) { s_seen.chapters.push_back(chapter); };
    return h;
}

std::wstring ArchivePath() {
    wchar_t path[kPathMax];
    DnArchiveGetPath(path, kPathMax);
    return path;
}

class DnArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_seen = Seen{};
        s_disc = DiscScript{};
        const DnHooks h = Hooks();
        DnTestSetHooks(&h);
        // The archive lies beside the test executable, not in a temporary folder, so one left by
        // an aborted run would still be there. A missing file just makes the call fail, which does
        // not matter here.
        DeleteFileW(ArchivePath().c_str());
    }
    void TearDown() override {
        DnTestSetHooks(nullptr);
        DeleteFileW(ArchivePath().c_str());
    }
};

TEST_F(DnArchiveTest, OpensTheShortNameArchiveBesideTheExecutableOnceForAllUsers) {
    wchar_t dir[kPathMax];
    PathGetExeDir(dir, kPathMax);
    // Nothing is put between folder and name, so the comparison counts on PathGetExeDir ending its
    // result with a separator.
    EXPECT_EQ(ArchivePath(), std::wstring(dir) + L"Hv.dat");

    ASSERT_EQ(DnArchiveOpen(1), 1);
    CArchiveFile* impl = DnArchiveGetImpl();
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(FileGetImpl(FileGetDefaultArchive()), impl); // the default archive
    EXPECT_TRUE(HvPathExists(ArchivePath()));
    // A second user shares it; a user that does not ask for it counts too.
    EXPECT_EQ(DnArchiveOpen(1), 1);
    // Three opens have succeeded by now, so it takes three closes to bring the count back to zero.
    // The first two below must leave the default archive in place.
    EXPECT_EQ(DnArchiveOpen(0), 1);
    EXPECT_EQ(DnArchiveGetImpl(), impl);
    DnArchiveClose();
    DnArchiveClose();
    EXPECT_NE(FileGetDefaultArchive(), HArchive::None);
    DnArchiveClose(); // the last user closes it
    EXPECT_EQ(FileGetDefaultArchive(), HArchive::None);
    EXPECT_EQ(DnArchiveGet(), nullptr);
    EXPECT_TRUE(s_seen.errors.empty());
    EXPECT_TRUE(s_seen.sleeps.empty());
}

// Inputs for the hooks of the next test: its lambdas capture nothing and read the current row from
// these three variables.
uint32_t s_patchApply = 1;
uint32_t s_instance = 0;
uint32_t s_timedOut = 0;

TEST_F(DnArchiveTest, OpeningFinishesTheSelfUpdateAndChecksForAnotherCopyFirst) {
    struct Case {
        const char* what;
        uint32_t patchApply; // 0: this process handed over to the real executable
        uint32_t instance;   // 1: another copy runs
        uint32_t timedOut;   // its window was not found
        int result;
        bool textEleven;
    };
    const Case cases[] = {
        {"the temporary copy handed over", 0, 0, 0, 0, false},
        {"another copy was brought to the front", 1, 1, 0, 0, false},
        {"another copy whose window was not found", 1, 1, 1, 0, true},
        {"the only copy", 1, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, not per row, so texts from the row before have to be
        // cleared here.
        s_seen.errors.clear();
        s_patchApply = c.patchApply;
        s_instance = c.instance;
        s_timedOut = c.timedOut;
        DnHooks h = Hooks();
        h.patchApply = [] { return int(s_patchApply); };
        h.checkSingleInstance = [](uint32_t* timedOut) {
            *timedOut = s_timedOut;
            return s_instance;
        };
        DnTestSetHooks(&h);
        EXPECT_EQ(DnOpenArchive(), c.result);
        EXPECT_EQ(DnArchiveGet() != nullptr, c.result == 1);
        // ASSERT rather than EXPECT, because errors[0] is read below and must exist.
        ASSERT_EQ(s_seen.errors.size(), c.textEleven ? 1u : 0u);
        if (c.textEleven) {
            EXPECT_EQ(s_seen.errors[0], ConstTxtEmbGet(11));
        }
        // Skipping the close after a failed open would leave a user behind and carry the count
        // into the next row.
        DnArchiveClose(); // a user is counted in every case
        EXPECT_EQ(DnArchiveGet(), nullptr);
    }
}

// Ten attempts have nine gaps between them, hence nine sleeps of 500 ms. The 4500 ms are merely
// recorded, as the fake sleep returns at once.
TEST_F(DnArchiveTest, ALockedArchiveIsTriedTenTimesThenTextTenIsShown) {
    const std::wstring path = ArchivePath();
    ASSERT_TRUE(HvWriteFile(path, std::string(64, 'x')));
    // Share mode 0 refuses every other open of the file while this handle lives, which makes each
    // attempt fail. The file has to exist first because of OPEN_EXISTING.
    HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DnArchiveOpen(1), 0);
    // Released before the checks, since an ASSERT that fails below leaves the test at once and
    // TearDown could not delete a file that is still held.
    CloseHandle(lock);
    // Ten attempts, 500 ms apart; the rights are checked once, after the first.
    EXPECT_EQ(s_seen.sleeps, std::vector<uint32_t>(9, 500u));
    EXPECT_EQ(s_seen.rightsChecks, 1u);
    ASSERT_EQ(s_seen.errors.size(), 1u);
    std::string path8;
    // Narrows the path one character at a time, which matches the message as long as the path is
    // plain ASCII.
    for (wchar_t c : path) path8 += char(c);
    std::string expected = ConstTxtEmbGet(10);
    const size_t at = expected.find("%S");
    ASSERT_NE(at, std::string::npos);
    // The two characters of "%S" give way to the path, building the text the code should have
    // formatted. The check above matters because replace throws when the position is npos.
    expected.replace(at, 2, path8);
    EXPECT_EQ(s_seen.errors[0], expected);
    EXPECT_NE(s_seen.errors[0].find("Unable To Open Archive File"), std::string::npos);
    EXPECT_NE(s_seen.errors[0].find(path8), std::string::npos);
    EXPECT_EQ(DnArchiveGet(), nullptr);
    DnArchiveClose(); // the user was counted all the same
}

TEST_F(DnArchiveTest, WithoutTheRightsToWriteTheInstallationNothingIsRetried) {
    const std::wstring path = ArchivePath();
    ASSERT_TRUE(HvWriteFile(path, std::string(64, 'x')));
    HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    // The one difference from the test before: the file is locked in the same way, but the rights
    // check after the first failed attempt now answers 0. That ends the opening without a sleep or
    // a text.
    s_seen.rights = 0;
    EXPECT_EQ(DnArchiveOpen(1), 0);
    CloseHandle(lock);
    EXPECT_EQ(s_seen.rightsChecks, 1u);
    EXPECT_TRUE(s_seen.sleeps.empty());
    EXPECT_TRUE(s_seen.errors.empty()); // the rights check has told the player
    DnArchiveClose();
}

// An archive beside the executable with a few files whose header asks for a repair.
void MakeArchiveToRepair() {
    // The ASSERT macros return from the function they stand in, so a failure here ends this helper
    // and not the test that called it.
    const std::wstring path = ArchivePath();
    {
        int error = 0;
        CArchiveFile* a = ExeArchiveOpen(path.c_str(), kFileAccessRead | kFileAccessWrite, &error, nullptr);
        ASSERT_NE(a, nullptr);
        for (uint32_t id = 100; id < 140; ++id) {
            // Ids 100 to 139 give forty files of 3100 to 3139 bytes, each filled with the low byte
            // of its own id.
            std::string data(3000 + id, char(id));
            int held = 0;
            ASSERT_EQ(ExeArchiveStreamWrite(a, id, 0, data.data(), uint32_t(data.size()), 0, &held), 1);
            ExeArchiveStreamRelease(a, id, 0, &held);
        }
        // Let go before the file is read back as plain bytes, so that the change below is made to
        // a finished archive and not to one still open for writing.
        ExeArchiveRelease(a);
    }
    std::string bytes = HvReadFile(path);
    ASSERT_GT(bytes.size(), 32u);
    // Sets bit 1 and keeps the other bits: a byte of 5 becomes 7, and one that has the bit already
    // stays as it is. The size check above covers the index.
    bytes[28] = char(bytes[28] | 2); // the header's repair request
    ASSERT_TRUE(HvWriteFile(path, bytes));
}

TEST_F(DnArchiveTest, ARepairRunsUnderTheRepairWindowWhichGoesAtTheEnd) {
    MakeArchiveToRepair();

    ASSERT_EQ(DnArchiveOpen(1), 1);
    EXPECT_EQ(s_seen.repairWindows, 1u);
    // Checked before DnArchiveClose, so the window must be gone by the time DnArchiveOpen returns.
    EXPECT_EQ(s_seen.repairDeleted, 1u);
    ASSERT_GE(s_seen.repairUnits.size(), 2u);
    // Progress may stand still between two updates but must not run backwards. The scale ends at
    // 4096, so the first update has to lie below it.
    for (size_t i = 1; i < s_seen.repairUnits.size(); ++i) EXPECT_GE(s_seen.repairUnits[i], s_seen.repairUnits[i - 1]);
    EXPECT_LT(s_seen.repairUnits.front(), 4096u);
    EXPECT_EQ(s_seen.repairUnits.back(), 4096u); // the last update before it goes
    // File 120 is one of the forty written before, so the repair must have kept it.
    EXPECT_EQ(ExeArchiveExists(DnArchiveGetImpl(), 120, 0), 1);
    DnArchiveClose();
}

TEST_F(DnArchiveTest, TheNativeRepairWindowComesAndGoes) {
    MakeArchiveToRepair();
    DnHooks h = Hooks();
    // Puts the real window back while the other hooks stay fake. FakeRepair sees nothing here, so
    // the paint hook has to prove that the window was drawn.
    h.createRepairWindow = DnDefaultHooks().createRepairWindow;
    DnTestSetHooks(&h);
    static uint32_t s_paints;
    // A static local can be used by a lambda without captures, but it keeps its value when the
    // test is repeated in one process, hence the reset.
    s_paints = 0;
    DnDlgTestSetPaintHook([](CDnDialog*, const uint8_t*, uint32_t, uint32_t) { ++s_paints; });
    ASSERT_EQ(DnArchiveOpen(1), 1);
    DnDlgTestSetPaintHook(nullptr);
    EXPECT_GT(s_paints, 0u);
    DnArchiveClose();
}

// ---- Disc install ---------------------------------------------------------------------------

// A local archive (attached) and a drive folder with "data\" as the disc folder and
// "CDROM.ini" above it.
class DnDiscTest : public DnArchiveTest {
protected:
    void SetUp() override {
        // The base goes first because it replaces s_seen; a discPath set before it would be lost.
        DnArchiveTest::SetUp();
        int error = 0;
        m_local = ExeArchiveOpen(m_dir.Path(L"local.dat").c_str(), kFileAccessRead | kFileAccessWrite, &error, nullptr);
        ASSERT_NE(m_local, nullptr);
        DnArchiveAttach(m_local);
        CreateDirectoryW(m_dir.Path(L"data").c_str(), nullptr);
        s_seen.discPath = m_dir.Path(L"data\\");
    }
    void TearDown() override {
        // Detached before the release, so the downloader is not left with a pointer to an archive
        // that is gone.
        DnArchiveAttach(nullptr);
        // gtest runs TearDown even after a failed ASSERT in SetUp, so m_local can still be null
        // here.
        if (m_local) ExeArchiveRelease(m_local);
        DnArchiveTest::TearDown();
    }
    void Ini(const std::string& text) { ASSERT_TRUE(HvWriteFile(m_dir.Path(L"CDROM.ini"), text)); }
    // A disc archive in the disc folder holding the ids.
    void DiscArchive(const wchar_t* name, std::initializer_list<uint32_t> ids) {
        const std::wstring path = m_dir.Path(L"data\\") + name;
        int error = 0;
        HArchive a = FileOpenArchive(path.c_str(), kFileAccessRead | kFileAccessWrite, &error, nullptr);
        ASSERT_NE(a, HArchive::None) << error;
        for (uint32_t id : ids) {
            HFile f = FileOpenArchiveFile(a, id, 0, kFileAccessWrite, &error);
            ASSERT_NE(f, HFile::None);
            // Size and content follow from the id: 501 gives 2501 bytes of 0xF5, the low byte of
            // 501.
            const std::string data(2000 + id % 1000, char(id));
            ASSERT_EQ(FileWriteAll(f, data.data(), uint32_t(data.size())), 1);
            HandleClose(f);
        }
        // Files first, then the archive: all handles are closed before the installer opens the
        // disc archive itself.
        HandleClose(a);
    }
    bool Local(uint32_t id) { return ExeArchiveExists(m_local, id, 0) != 0; }

    HvTempDir m_dir;
    CArchiveFile* m_local = nullptr;
};

TEST_F(DnDiscTest, NoDiscFolderShowsNothing) {
    s_seen.discPath.clear();
    EXPECT_EQ(DnInstallFromDisc(), 1);
    EXPECT_EQ(s_disc.windows, 0u);
    EXPECT_TRUE(s_seen.chapters.empty());
}

TEST_F(DnDiscTest, TwoDiscsAreCopiedInTurnAndTheChapterIsRecorded) {
    Ini("[CDROM]\r\nBytes=1000,3000\r\nDisc=1,2\r\nChapter=3\r\n");
    // Both archives lie in the folder from the start, so CDROM.ini alone tells which disc is in
    // the drive. Disc 1 reads Hv.dat and disc 2 reads Hv2.dat.
    DiscArchive(L"Hv.dat", {501, 502});
    DiscArchive(L"Hv2.dat", {503});
    // Disc 2 "goes in" when asked for: its description replaces the first's.
    s_disc.onAsk = [this](uint32_t n) {
        if (n == 2) Ini("[CDROM]\r\nBytes=2000,3000\r\nDisc=2,2\r\nChapter=3\r\n");
        return 1;
    };
    EXPECT_EQ(DnInstallFromDisc(), 1);
    EXPECT_EQ(s_disc.asked, std::vector<uint32_t>{2}); // disc 1 was there from the start
    // The first number is the sum of the discs already done: 0 for disc 1, then its 1000 bytes for
    // disc 2. With the 2000 of disc 2 that reaches the total of 3000.
    const std::vector<std::vector<uint64_t>> ranges = {{0, 1000, 3000}, {1000, 2000, 3000}};
    EXPECT_EQ(s_disc.ranges, ranges);
    EXPECT_TRUE(Local(501) && Local(502) && Local(503));
    EXPECT_GT(s_disc.progressCalls, 0u);
    // One entry for two discs: the chapter is recorded once for the whole installation.
    EXPECT_EQ(s_seen.chapters, std::vector<uint32_t>{3});
    EXPECT_EQ(s_disc.windows, 1u);
    EXPECT_EQ(s_disc.deleted, 1u);
}

TEST_F(DnDiscTest, ADiscOfAnotherChapterIsTheWrongDisc) {
    Ini("[CDROM]\r\nBytes=10,20\r\nDisc=1,2\r\nChapter=3\r\n");
    DiscArchive(L"Hv.dat", {601});
    DiscArchive(L"Hv2.dat", {602});
    uint32_t asks = 0;
    s_disc.onAsk = [&](uint32_t n) {
        ++asks;
        // First the second disc of another chapter, then the right one.
        Ini(asks == 1 ? "[CDROM]\r\nBytes=10,20\r\nDisc=2,2\r\nChapter=4\r\n"
                      : "[CDROM]\r\nBytes=10,20\r\nDisc=2,2\r\nChapter=3\r\n");
        // A request for any disc but 2 is answered with 0, which cancels, so a wrong number fails
        // the test instead of asking on and on.
        return n == 2 ? 1 : 0;
    };
    EXPECT_EQ(DnInstallFromDisc(), 1);
    EXPECT_EQ(s_disc.asked, (std::vector<uint32_t>{2, 2}));
    EXPECT_TRUE(Local(601) && Local(602));
    EXPECT_EQ(s_seen.chapters, std::vector<uint32_t>{3});
}

TEST_F(DnDiscTest, ASingleDiscWithoutSizesIsDiscOneOfOneByte) {
    // With every key missing the size falls back to 1 byte of 1 and the chapter to 0, and chapter
    // 0 is still recorded.
    Ini("[CDROM]\r\n");
    DiscArchive(L"Hv.dat", {701});
    EXPECT_EQ(DnInstallFromDisc(), 1);
    EXPECT_TRUE(s_disc.asked.empty());
    EXPECT_EQ(s_disc.ranges, (std::vector<std::vector<uint64_t>>{{0, 1, 1}}));
    EXPECT_TRUE(Local(701));
    EXPECT_EQ(s_seen.chapters, std::vector<uint32_t>{0});
}

TEST_F(DnDiscTest, CancellingStopsWithoutRecordingTheChapter) {
    struct Case {
        const char* what;
        bool ini;     // a description in the drive
        bool archive; // the disc's archive in the drive
        uint32_t cancelAfter;
        uint32_t asks; // how often the player was asked before closing the window
    };
    const Case cases[] = {
        {"no disc in the drive", false, true, 0, 1},
        {"the disc archive cannot be read", true, false, 0, 1},
        {"the window closed during the copy", true, true, 1, 0},
    };
    // Counts on across the rows, so the last one copies 803 and 804, ids that no earlier row could
    // have put into the local archive.
    uint32_t id = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves onAsk empty, so the first request closes the window. From s_seen just the
        // chapters are cleared below, because discPath must stay.
        s_disc = DiscScript{};
        s_seen.chapters.clear();
        DeleteFileW(m_dir.Path(L"CDROM.ini").c_str());
        DeleteFileW(m_dir.Path(L"data\\Hv.dat").c_str());
        if (c.ini) Ini("[CDROM]\r\nDisc=1,1\r\nChapter=2\r\n");
        if (c.archive) DiscArchive(L"Hv.dat", {++id, ++id});
        s_disc.cancelAfter = c.cancelAfter;
        EXPECT_EQ(DnInstallFromDisc(), 0);
        EXPECT_EQ(s_disc.asked.size(), c.asks);
        EXPECT_TRUE(s_seen.chapters.empty());
        EXPECT_EQ(s_disc.deleted, 1u);
    }
}

TEST_F(DnDiscTest, MalformedSizesAreLoggedAndTheCopyStillRuns) {
    // Values from the disc are not trusted: not numbers, or a total below this disc's.
    Ini("[CDROM]\r\nBytes=lots,5\r\nDisc=1,x\r\nChapter=99999999999\r\n");
    DiscArchive(L"Hv.dat", {901});
    // The script is empty, so a request for a second disc would answer 0 and fail this line: "1,x"
    // has to count as disc 1 of 1.
    EXPECT_EQ(DnInstallFromDisc(), 1);
    // "lots" becomes 1 while the readable total of 5 is kept. The chapter does not fit into 32
    // bits and ends up as 0 below.
    EXPECT_EQ(s_disc.ranges, (std::vector<std::vector<uint64_t>>{{0, 1, 5}}));
    EXPECT_TRUE(Local(901));
    EXPECT_EQ(s_seen.chapters, std::vector<uint32_t>{0});
}

} // namespace
