// Installation keys and installer texts.
#include "In/InInstall.h"

#include "InTestSupport.h"
#include "tests/support/HvChild.h"

#include "Base/rtl/Path.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "Os/OsWin.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace in_install_test {

namespace {

using namespace intest;

// Checks what the installation functions read and write under the product key, with sandbox keys
// standing for the machine and user roots. A case hands its roots over with UseRoots, then either
// writes values with the plain registry functions and asks for them, or calls a setter and reads
// the registry back. Sandbox handles stay open until TearDown, while keys opened with
// OsRegCreateKey are closed by the case itself. The programming errors run in child processes,
// because they end the process with exit code 1.
constexpr wchar_t kProductKey[] = L"Software\\Torvelin\\Halvorheim";

class InInstallKeys : public InTest {};

TEST_F(InInstallKeys, TextsAndProductKey) {
    // Text numbers are positions in kTexts, counted from 0, so moving an entry there changes what
    // 3 and 14 return.
    EXPECT_STREQ(InStringGetA(3), "Select installation folder");
    wchar_t wide[64];
    EXPECT_STREQ(InStringGetW(14, 64, wide), L"Halvorheim has been uninstalled.");
    EXPECT_STREQ(InGetProductName(), L"Halvorheim");
    EXPECT_STREQ(InGetProductKey(), kProductKey);
}

TEST_F(InInstallKeys, ValueUnderBothRootsIsReadFromTheUserRootWithScopeTwo) {
    OsRegKey machine = Sandbox(L"Machine"), user = Sandbox(L"User");
    UseRoots(machine, user);
    OsRegKey m = OsRegCreateKey(machine, kProductKey, KEY_ALL_ACCESS);
    OsRegSetString(m, L"Path", L"C:\\Machine\\Hv.exe");
    OsRegSetString(m, L"CD", L"D:\\");
    OsRegCloseKey(m);
    wchar_t path[kPathMax];
    // 9 is neither expected scope, so a call that left the variable untouched would show.
    uint32_t scope = 9;
    EXPECT_EQ(InGetInstallPathEx(kPathMax, path, &scope), 1);
    EXPECT_STREQ(path, L"C:\\Machine\\Hv.exe");
    EXPECT_EQ(scope, uint32_t{kInScopeMachine});

    OsRegKey u = OsRegCreateKey(user, kProductKey, KEY_ALL_ACCESS);
    OsRegSetString(u, L"Path", L"C:\\User\\Hv.exe");
    OsRegCloseKey(u);
    EXPECT_EQ(InGetInstallPathEx(kPathMax, path, &scope), 1);
    EXPECT_STREQ(path, L"C:\\User\\Hv.exe");
    EXPECT_EQ(scope, uint32_t{kInScopeUser});
    // The user key exists by now but has no CD value. The search therefore falls back to the
    // machine root for each value, not for the key as a whole.
    InGetCdPath(path, kPathMax);
    EXPECT_STREQ(path, L"D:\\");
}

TEST_F(InInstallKeys, NothingRecordedReadsAsEmptyAndMinusOne) {
    UseRoots(Sandbox(L"Machine"), Sandbox(L"User"));
    wchar_t path[kPathMax] = L"junk";
    uint32_t scope = 9;
    EXPECT_EQ(InGetInstallPathEx(kPathMax, path, &scope), 0);
    EXPECT_STREQ(path, L"");
    EXPECT_EQ(scope, 0u);
    EXPECT_EQ(InGetTerritory(), -1);
}

TEST_F(InInstallKeys, TerritoryAndChaptersGoWhereTheInstallIsRecorded) {
    OsRegKey machine = Sandbox(L"Machine"), user = Sandbox(L"User");
    UseRoots(machine, user);
    // No install path: nothing is written anywhere.
    InSetTerritory(2);
    InSetChapterInstalled(3);
    EXPECT_FALSE(KeyExists(machine, kProductKey));
    EXPECT_FALSE(KeyExists(user, kProductKey));

    OsRegKey u = OsRegCreateKey(user, kProductKey, KEY_ALL_ACCESS);
    OsRegSetString(u, L"Path", L"C:\\User\\Hv.exe");
    OsRegCloseKey(u);
    // The same two calls as above now take effect, because a Path under the user root marks where
    // the install is recorded. The machine root must stay without a product key.
    InSetTerritory(2);
    InSetChapterInstalled(3);
    EXPECT_EQ(InGetTerritory(), 2);
    EXPECT_EQ(RegString(user, kProductKey, L"Chapter 3"), L"1");
    EXPECT_FALSE(KeyExists(machine, kProductKey));
}

TEST_F(InInstallKeys, UserDataFolderIsTheProgramFolderBeforeVistaAndTheDocumentsAfter) {
    wchar_t dir[kPathMax], expected[kPathMax];
    State().version = kVersionXp;
    InGetUserDataDir(dir, kPathMax);
    PathGetExeDir(expected, kPathMax);
    EXPECT_STREQ(dir, expected);
    // The fake version is read at each call, so changing State() is enough and the system need not
    // be installed again.
    State().version = kVersionSeven;
    InGetUserDataDir(dir, kPathMax);
    wchar_t documents[kPathMax];
    GetPersonalDir(documents, kPathMax);
    PathCombine(expected, documents, L"Halvorheim", kPathMax);
    EXPECT_STREQ(dir, expected);
}

TEST_F(InInstallKeys, DeletingTheProductKeyClearsBothRoots) {
    OsRegKey machine = Sandbox(L"Machine"), user = Sandbox(L"User");
    UseRoots(machine, user);
    // Closing the handle at once leaves an empty key behind, which is all the deletion needs to
    // find.
    OsRegCloseKey(OsRegCreateKey(machine, kProductKey, KEY_ALL_ACCESS));
    OsRegCloseKey(OsRegCreateKey(user, kProductKey, KEY_ALL_ACCESS));
    InDeleteProductKey(L"Halvorheim");
    EXPECT_FALSE(KeyExists(machine, kProductKey));
    EXPECT_FALSE(KeyExists(user, kProductKey));
}

// The child calls no InInstallInit first. This could not be tested in the parent, where a fixture
// may already have initialised the texts for the rest of the process.
HV_CHILD_CASE(InProductKeyBeforeInit) { InGetProductKey(); }
HV_CHILD_CASE(InTextIndexPastTheTable) {
    const char* texts[kInTextCount] = {"Halvorheim"};
    const uint8_t id[16] = {};
    InInstallInit(texts, id);
    // The last text is number 14, so 15 is the first index past the end.
    InStringGetA(15);
}

TEST(InInstallAsserts, CallsBeforeInitAndTextsPastTheTableAreProgrammingErrors) {
    HvChildResult before = HvRunChild("InProductKeyBeforeInit");
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_NE(before.output.find("InInstall"), std::string::npos) << before.output;
    HvChildResult past = HvRunChild("InTextIndexPastTheTable");
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_NE(past.output.find("InString"), std::string::npos) << past.output;
}

} // namespace

} // namespace in_install_test
