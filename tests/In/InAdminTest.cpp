// Administrator rights, UAC, the elevated restart's arguments, parental access and the
// Media Center shell.
#include "In/InAdmin.h"

#include "InTestSupport.h"

#include "Os/OsReg.h"
#include "Os/OsWin.h"
#include "In/InTest.h"

namespace {

using namespace intest;

// Checks the rights decisions in two ways: the plain TEST cases mostly pass literal inputs to
// InSkipProgramToken and InElevationChoice, while the InAdminTest cases run the functions over the
// faked system that InTest::SetUp installs. A fixture case changes State() or the registry roots
// first and asks afterwards, because the fakes read State() at the moment of the call. The case on
// system defaults removes the fakes with InSetSystem(nullptr), so its answers depend on the
// machine it runs on.
class InAdminTest : public InTest {};

TEST(InAdmin, RelaunchKeepsExactlyTheArgumentsAfterTheProgramName) {
    struct Case {
        const wchar_t* line;
        const wchar_t* arguments;
    };
    // A quoted program name ends at its closing quote, so the space inside "Program Files" does
    // not split it. An unquoted one ends at the first space or tab, and the blanks after it are
    // dropped too.
    const Case cases[] = {
        {L"\"C:\\Program Files\\Torvelin Games\\Hv.exe\" -email a@b.c -x", L"-email a@b.c -x"},
        {L"C:\\Hv\\Hv.exe   -uninstall", L"-uninstall"},
        {L"C:\\Hv\\Hv.exe\t-a", L"-a"},
        {L"\"C:\\Hv\\Hv.exe\"", L""},
        {L"Hv.exe", L""},
    };
    for (const Case& c : cases) EXPECT_STREQ(InSkipProgramToken(c.line), c.arguments);
}

TEST(InAdmin, ElevatedRestartOnlyWhereTheSystemOffersItAndNeverFromTheTemporaryCopy) {
    // The low byte is the major version, the next byte the minor and the high word the build, so
    // 0x23F00206 is 6.2 build 9200.
    constexpr uint32_t kSevenUacOff = kVersionSeven, kEight = 0x23F00206;
    struct Case {
        bool admin, uac;
        uint32_t version;
        bool runningExe;
        InElevation choice;
    };
    // Rows two and three differ only in uac, rows three and four only in runningExe, so each pair
    // pins the effect of one input.
    const Case cases[] = {
        {true, false, kSevenUacOff, true, InElevation::Administrator},
        {false, false, kSevenUacOff, true, InElevation::ErrorBox}, // Windows 7, UAC off
        {false, true, kVersionSeven, true, InElevation::Relaunch},
        {false, true, kVersionSeven, false, InElevation::ErrorBox}, // the ".tmp" copy
        {false, false, kEight, true, InElevation::Relaunch},        // 6.2 and later
        {false, false, kVersionXp, true, InElevation::Relaunch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InElevationChoice(c.admin, c.uac, c.version, c.runningExe), c.choice)
            << c.admin << c.uac << std::hex << c.version << c.runningExe;
}

TEST_F(InAdminTest, BeforeVistaEveryoneIsAdministratorAndAccessIsAllowedWithoutAsking) {
    State().version = kVersionXp;
    // A Game Explorer that was asked would refuse, so the granted access and the empty call list
    // together show that it was not.
    State().gameExplorer.allow = 0;
    EXPECT_TRUE(InIsAdministrator());
    EXPECT_FALSE(InIsUacEnabled());
    EXPECT_TRUE(InVerifyParentalAccess());
    EXPECT_TRUE(State().gameExplorer.calls.empty());
    EXPECT_EQ(InEnsureAdministrator(), 1);
    EXPECT_FALSE(InRelaunchRequested());
}

TEST_F(InAdminTest, UacFollowsTheEnableLuaPolicy) {
    OsRegKey machine = Sandbox(L"Machine");
    // SetUp leaves the machine root null; the sandbox key lets the policy be written without
    // touching the real machine hive.
    UseRoots(machine, UserRoot());
    EXPECT_FALSE(InIsUacEnabled()); // no policy key
    OsRegKey policy =
        OsRegCreateKey(machine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", KEY_ALL_ACCESS);
    OsRegSetDword(policy, L"EnableLUA", 1);
    EXPECT_TRUE(InIsUacEnabled());
    OsRegSetDword(policy, L"EnableLUA", 0);
    EXPECT_FALSE(InIsUacEnabled());
    OsRegCloseKey(policy);
}

TEST_F(InAdminTest, ParentalAccessIsGameExplorersAnswerAndAllowedWithoutIt) {
    State().gameExplorer.allow = 0;
    EXPECT_FALSE(InVerifyParentalAccess());
    State().gameExplorer.allow = 1;
    EXPECT_TRUE(InVerifyParentalAccess());
    // Two checks leave two calls, so the first answer is not cached.
    EXPECT_EQ(State().gameExplorer.calls.size(), 2u);
    // A check that fails is no denial, whatever it left in its answer.
    State().gameExplorer.verifyResult = int32_t(0x80004005u);
    State().gameExplorer.allow = 0;
    EXPECT_TRUE(InVerifyParentalAccess());
    State().gameExplorer.verifyResult = 0;
    State().gameExplorer.available = false;
    State().gameExplorer.allow = 0;
    EXPECT_TRUE(InVerifyParentalAccess());
}

TEST(InAdmin, SystemDefaultsDegradeQuietly) {
    // Wine: the test user is an administrator, Game Explorer answers or is missing, and
    // there is no Media Center.
    InSetSystem(nullptr);
    EXPECT_TRUE(InIsAdministrator());
    EXPECT_TRUE(InIsRunningExe());
    EXPECT_TRUE(InVerifyParentalAccess());
    EXPECT_FALSE(OsRunMediaCenterShell());
}

TEST_F(InAdminTest, MediaCenterShellIsStartedOnlyWhenItIsThere) {
    State().mediaCenter = true; // but no ehshell.exe under %SystemRoot%\ehome
    EXPECT_FALSE(OsRunMediaCenterShell());
}

} // namespace
