// The install-folder chooser: folder tests that leave nothing behind, the validation
// messages, the default folder and the dialog driven as a player would.
#include "In/InFolder.h"

#include "InTestSupport.h"

#include "Base/rtl/Path.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "Os/OsWin.h"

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

// Plays the player: waits for the dialog, optionally opens the tree's root, types a folder
// and presses a button.
void DriveDialog(const std::wstring& folder, int button, std::atomic<int>* treeChildren) {
    HWND dialog = nullptr;
    for (int i = 0; i < 6000 && !dialog; ++i) { // up to a minute on a busy machine
        dialog = FindWindowW(L"#32770", L"Select installation folder");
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
    std::thread player(DriveDialog, Temp(L"chosen\\Halvorheim"), IDOK, &children);
    bool ok = InFolderChoose(kPathMax, path);
    player.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::wstring(path), Temp(L"chosen\\Halvorheim"));
    EXPECT_FALSE(Exists(Temp(L"chosen"))); // validation cleaned up after itself
    EXPECT_EQ(children.load(), 1);         // the desktop has folders to show

    std::thread canceller(DriveDialog, Temp(L"other"), IDCANCEL, &children);
    ok = InFolderChoose(kPathMax, path);
    canceller.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::wstring(path), Temp(L"chosen\\Halvorheim"));
}

} // namespace
