// The install-folder chooser: folder tests that leave nothing behind, the validation
// messages, the default folder and the dialog driven as a player would.
#include "In/InFolder.h"

#include "InTestSupport.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvFiles.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "Os/OsWin.h"
#include "In/InTest.h"

#include <commctrl.h>

#include <atomic>
#include <thread>

namespace {

using namespace intest;

class InFolderTest : public InTest {};

TEST_F(InFolderTest, TestingAFolderLeavesNoFolderOrFileBehind) {
    std::wstring deep = Temp(L"a\\b\\c");
    EXPECT_TRUE(InFolderValidate(nullptr, kPathMax, deep.c_str()));
    EXPECT_FALSE(Exists(Temp(L"a")));
    // A folder that existed before keeps existing, without the scratch file.
    CreateDirectoryW(Temp(L"present").c_str(), nullptr);
    EXPECT_TRUE(InFolderValidate(nullptr, kPathMax, Temp(L"present").c_str()));
    EXPECT_TRUE(Exists(Temp(L"present")));
    EXPECT_FALSE(Exists(Temp(L"present\\_temp$.dat")));
    wchar_t candidate[kPathMax];
    wcscpy(candidate, Temp(L"pf").c_str());
    EXPECT_TRUE(InFolderTryCandidate(kPathMax, candidate));
    EXPECT_EQ(std::wstring(candidate), Temp(L"pf\\Halvorheim"));
    EXPECT_FALSE(Exists(Temp(L"pf")));
    EXPECT_TRUE(State().messages.empty());
}

TEST_F(InFolderTest, TooLittleFreeSpaceShowsTheRequiredAndAvailableMegabytes) {
    State().freeBytes = 3599ull * 1000000 + 999999;
    EXPECT_FALSE(InFolderValidate(nullptr, kPathMax, Temp(L"small").c_str()));
    ASSERT_EQ(State().messages.size(), 1u);
    const std::wstring& m = State().messages[0];
    EXPECT_EQ(m.rfind(L"Invalid folder name|The location you've chosen", 0), 0u) << m;
    EXPECT_NE(m.find(L"Required:  3600 MB\n    Available: 3599 MB\n"), std::wstring::npos) << m;
    State().freeBytes = 3600ull * 1000000;
    EXPECT_TRUE(InFolderValidate(nullptr, kPathMax, Temp(L"small").c_str()));
}

TEST_F(InFolderTest, EmptyAndUncreatableFoldersShowTheirErrors) {
    EXPECT_FALSE(InFolderValidate(nullptr, kPathMax, L""));
    EXPECT_FALSE(InFolderValidate(nullptr, kPathMax, Temp(L"bad|name").c_str()));
    ASSERT_EQ(State().messages.size(), 2u);
    EXPECT_EQ(State().messages[0].rfind(L"Invalid folder name|Invalid folder name ", 0), 0u) << State().messages[0];
    EXPECT_NE(State().messages[0].find(L"(3)"), std::wstring::npos);
    EXPECT_EQ(State().messages[1].rfind(L"Invalid folder name|Error: unable to create folder. ", 0), 0u)
        << State().messages[1];
}

TEST_F(InFolderTest, DefaultIsTheRegisteredFolderElseTheProgramsOwn) {
    wchar_t out[kPathMax], exe[kPathMax], dir[kPathMax];
    InFolderGetDefault(kPathMax, out);
    PathGetExeName(exe, kPathMax);
    PathGetDir(dir, exe, kPathMax);
    EXPECT_STREQ(out, dir);
    OsRegKey k = OsRegCreateKey(UserRoot(), L"Software\\Torvelin\\Halvorheim", KEY_ALL_ACCESS);
    OsRegSetString(k, L"Path", L"C:\\Games\\Halvorheim\\Hv.exe");
    OsRegCloseKey(k);
    InFolderGetDefault(kPathMax, out);
    EXPECT_STREQ(out, L"C:\\Games\\Halvorheim\\");
}

// Run as "HvSetup.exe" (a copy of this test program): with nothing registered, the default
// is the program-files folder with the product folder name. The folders come from
// HV_SETUP_ROOT; the answer goes to HV_SETUP_ROOT\answer.txt.
bool SetupFolder(int32_t id, uint32_t size, wchar_t* out) {
    wchar_t root[kPathMax];
    if (!GetEnvironmentVariableW(L"HV_SETUP_ROOT", root, kPathMax)) return false;
    std::wstring path = std::wstring(root) + L"\\f" + std::to_wstring(id & 0xFF);
    if (!HvPathExists(path)) return false;
    wcsncpy(out, path.c_str(), size - 1);
    out[size - 1] = 0;
    return true;
}

HV_CHILD_CASE(InSetupDefaultFolder) {
    const char* texts[kInTextCount] = {"Halvorheim"};
    const uint8_t id[16] = {};
    InInstallInit(texts, id);
    InSystem sys = InDefaultSystem();
    sys.getSpecialFolder = &SetupFolder;
    sys.machineRoot = nullptr;
    sys.userRoot = nullptr;
    InSetSystem(&sys);
    wchar_t out[kPathMax], root[kPathMax];
    InFolderGetDefault(kPathMax, out);
    GetEnvironmentVariableW(L"HV_SETUP_ROOT", root, kPathMax);
    char narrow[kPathMax * 3];
    WideCharToMultiByte(CP_UTF8, 0, out, -1, narrow, sizeof narrow, nullptr, nullptr);
    HvWriteFile(std::wstring(root) + L"\\answer.txt", narrow);
}

TEST_F(InFolderTest, SetupProgramProposesTheProgramFilesFolder) {
    std::wstring setup = Temp(L"HvSetup.exe");
    wchar_t exe[kPathMax];
    PathGetExeName(exe, kPathMax);
    ASSERT_TRUE(CopyFileW(exe, setup.c_str(), FALSE));
    CreateDirectoryW(Temp(L"f38").c_str(), nullptr); // CSIDL_PROGRAM_FILES
    CreateDirectoryW(Temp(L"f5").c_str(), nullptr);  // CSIDL_PERSONAL
    SetEnvironmentVariableW(L"HV_SETUP_ROOT", Root().c_str());
    std::wstring line = L"\"" + setup + L"\" --hv-child=InSetupDefaultFolder";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(setup.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"HV_SETUP_ROOT", nullptr);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    std::string answer = HvReadFile(Temp(L"answer.txt"));
    wchar_t wide[kPathMax] = {};
    MultiByteToWideChar(CP_UTF8, 0, answer.c_str(), -1, wide, kPathMax);
    EXPECT_EQ(std::wstring(wide), Temp(L"f38\\Halvorheim"));
    EXPECT_FALSE(Exists(Temp(L"f38\\Halvorheim"))); // tried, then removed again
}

// A dialog the system could not make: what it answers and the error code it leaves.
struct InFolderUnmadeDialog {
    intptr_t result;
    uint32_t error;
};
InFolderUnmadeDialog s_unmadeDialog;
std::vector<std::wstring>* s_folderProblems = nullptr;

intptr_t InFolderUnmadeDialogBox(const void*, HWND__*, InDialogProc, intptr_t) {
    SetLastError(s_unmadeDialog.error);
    return s_unmadeDialog.result;
}

void InFolderProblemSink(int level, const wchar_t* text) {
    if (s_folderProblems && level == LogProblem) s_folderProblems->push_back(text);
}

// The chooser's dialog of this process (other programs on the desktop may show one too).
HWND OwnFolderDialog() {
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, L"#32770", L"Select installation folder"))) {
        DWORD process = 0;
        GetWindowThreadProcessId(found, &process);
        if (process == GetCurrentProcessId()) return found;
    }
    return nullptr;
}

// Plays the player: waits for the dialog (until the chooser returned without one), optionally
// opens the tree's root, types a folder and presses a button.
void DriveDialog(const std::wstring& folder, int button, std::atomic<int>* treeChildren,
                 const std::atomic<bool>* chooserReturned) {
    HWND dialog = nullptr;
    for (int i = 0; i < 6000 && !dialog && !*chooserReturned; ++i) { // up to a minute on a busy machine
        dialog = OwnFolderDialog();
        if (!dialog) Sleep(10);
    }
    if (!dialog) return;
    HWND tree = GetDlgItem(dialog, 104);
    auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, 0x1100 + 10, 0, 0)); // TVM_GETNEXTITEM root
    SendMessageW(tree, 0x1100 + 2, 2, reinterpret_cast<LPARAM>(root));              // TVM_EXPAND, TVE_EXPAND
    treeChildren->store(SendMessageW(tree, 0x1100 + 10, 4, reinterpret_cast<LPARAM>(root)) != 0 ? 1 : 0);
    SetDlgItemTextW(dialog, 103, folder.c_str());
    SendMessageW(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
}

TEST_F(InFolderTest, DialogReturnsTheTypedFolderOnOkAndNothingOnCancel) {
    wchar_t path[kPathMax];
    wcscpy(path, Temp(L"initial").c_str());
    std::atomic<int> children{-1};
    std::atomic<bool> returned{false};
    // A dialog the system could not make says why in the log.
    std::vector<std::wstring> problems;
    s_folderProblems = &problems;
    LogAddSink(&InFolderProblemSink);
    std::thread player(DriveDialog, Temp(L"chosen\\Halvorheim"), IDOK, &children, &returned);
    bool ok = InFolderChoose(kPathMax, path);
    returned = true;
    player.join();
    EXPECT_TRUE(ok) << (problems.empty() ? std::wstring(L"the dialog was cancelled") : problems[0]);
    EXPECT_EQ(std::wstring(path), Temp(L"chosen\\Halvorheim"));
    EXPECT_FALSE(Exists(Temp(L"chosen"))); // validation cleaned up after itself
    EXPECT_EQ(children.load(), 1);         // the desktop has folders to show

    returned = false;
    std::thread canceller(DriveDialog, Temp(L"other"), IDCANCEL, &children, &returned);
    ok = InFolderChoose(kPathMax, path);
    returned = true;
    canceller.join();
    LogRemoveSink(&InFolderProblemSink);
    s_folderProblems = nullptr;
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::wstring(path), Temp(L"chosen\\Halvorheim"));
    EXPECT_TRUE(problems.empty()) << problems[0];
}

TEST_F(InFolderTest, ADialogTheSystemCannotMakeIsLoggedWithItsErrorAndChoosesNothing) {
    const InFolderUnmadeDialog cases[] = {
        {-1, ERROR_NOT_ENOUGH_MEMORY},    // the dialog or one of its controls could not be created
        {0, ERROR_INVALID_WINDOW_HANDLE}, // the owner window was gone
    };
    for (const InFolderUnmadeDialog& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result);
        s_unmadeDialog = c;
        InSystem sys = InGetSystem();
        sys.dialogBox = &InFolderUnmadeDialogBox;
        InSetSystem(&sys);
        std::vector<std::wstring> problems;
        s_folderProblems = &problems;
        LogAddSink(&InFolderProblemSink);
        wchar_t path[kPathMax];
        wcscpy(path, Temp(L"initial").c_str());
        const bool chosen = InFolderChoose(kPathMax, path);
        LogRemoveSink(&InFolderProblemSink);
        s_folderProblems = nullptr;
        EXPECT_FALSE(chosen);
        EXPECT_EQ(std::wstring(path), Temp(L"initial"));
        ASSERT_EQ(problems.size(), 1u);
        const std::wstring said = L"(" + std::to_wstring(c.result) + L", error " + std::to_wstring(c.error) + L")";
        EXPECT_NE(problems[0].find(said), std::wstring::npos) << problems[0];
        EXPECT_TRUE(State().messages.empty()); // no message box either
    }
}

} // namespace
