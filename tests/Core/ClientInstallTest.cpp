// The main routine's installer steps: which copies run, which end, when the installation is
// removed, and where the player's files go. Each run of the main routine is a child process
// with the installer's system calls pointed at a sandbox: a registry key of its own below
// the user hive stands for the user root (the machine root is absent), shell folders live
// in a temporary folder, Game Explorer and message boxes are recorded on stdout.
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "App/ClientHooks.h"
#include "App/ClientInstall.h"
#include "App/ClientMain.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeEntry.h"
#include "Exe/ExeThread.h"
#include "In/InSystem.h"
#include "Os/OsPath.h"
#include "Os/OsReg.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"
#include "App/ClientTest.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"
#include "In/InTest.h"

#include <shlwapi.h>

#include <cstdio>
#include <string>

namespace {

// Below HKEY_CURRENT_USER; the product key of the sandbox is kSandbox + kProductKey.
constexpr wchar_t kSandbox[] = L"Software\\HvClientInstallTest";
constexpr wchar_t kProductKey[] = L"Software\\Torvelin\\Halvorheim";
constexpr uint32_t kVersionXp = 0x0A280105;    // 5.1: no parental controls, always an administrator
constexpr uint32_t kVersionSeven = 0x1DB10106; // 6.1

// ---- The child's side ----------------------------------------------------------------

uint32_t s_version = kVersionXp;
int32_t s_allow = 1;
std::wstring s_folders; // shell folders live below it

class RecordingGameExplorer : public InGameExplorer {
public:
    int32_t AddGame(const wchar_t*, const wchar_t*, bool, const uint8_t*) override { return 0; }
    int32_t RemoveGame(const uint8_t*) override { return 0; }
    int32_t VerifyAccess(const wchar_t*, int32_t* hasAccess) override {
        std::printf("verify\n");
        *hasAccess = s_allow;
        return 0;
    }
};

uint32_t Version() { return s_version; }
bool NoMediaCenter() {
    std::printf("media center?\n");
    return false;
}
InGameExplorer* OpenGameExplorer() { return new RecordingGameExplorer; }
bool SpecialFolder(int32_t id, uint32_t size, wchar_t* out) {
    std::wstring path = s_folders + L"f" + std::to_wstring(id & 0xFF);
    CreateDirectoryW(path.c_str(), nullptr);
    return wcsncpy(out, path.c_str(), size - 1), out[size - 1] = 0, true;
}
int32_t RecordMessage(HWND__*, const wchar_t* text, const wchar_t* caption, uint32_t) {
    std::printf("message %ls|%ls\n", caption, text);
    return IDOK;
}

// The answer when no case sets one: uninstall when asked to, else run this copy.
uint32_t QuietAnswer(const wchar_t*, bool uninstall) {
    return static_cast<uint32_t>(uninstall ? ClientInstallChoice::Uninstall : ClientInstallChoice::Reinstall);
}

// Points the installer at the sandbox; the child's argument is the temporary folder. The
// command line is parsed first (the main routine's parse then returns at once), so that a
// case can set options as if they had been given.
void UseSandbox(uint32_t version, int32_t allow) {
    ParamParse();
    s_version = version;
    s_allow = allow;
    s_folders = HvChildArgs();
    InSystem sys = InDefaultSystem();
    sys.getVersion = &Version;
    sys.isMediaCenter = &NoMediaCenter;
    sys.openGameExplorer = &OpenGameExplorer;
    sys.getSpecialFolder = &SpecialFolder;
    sys.messageBox = &RecordMessage;
    sys.machineRoot = nullptr;
    sys.userRoot = OsRegCreateKey(reinterpret_cast<OsRegKey>(HKEY_CURRENT_USER), kSandbox, KEY_ALL_ACCESS);
    InSetSystem(&sys);
    ClientInstallSetAsk(&QuietAnswer);
}

// Runs the main routine and reports what happened; a started loop leaves the file "loop" in the
// temporary folder.
void RunMain() {
    // The downloader stays out of the sandbox: the archive counts as open,
    // the start-up update ends the run at once (the shutdown handler then runs against modules
    // that never started).
    ClientHooks hooks = ClientHooksDefault();
    hooks.DnSetEnabled = [](int) {};
    hooks.DnOpenArchive = [] { return 1; };
    hooks.DnShutdown = [] {};
    hooks.DnRunStartupUpdate = [](int, int, int, const wchar_t*, int) { return 0; };
    // The preferences' device defaults come from a stand-in adapter. Asked of the real one, they
    // start Direct3D and the system's DirectX diagnostics (display, sound and capture devices):
    // seconds of work on an idle machine, and past the child's time limit on a loaded one, for
    // nothing these steps look at.
    hooks.ClientPrefsConnect = [] {
        PrServices services{};
        services.queryAdapter = [](uint32_t* caps, uint32_t* videoMemory) {
            *caps = 0;
            *videoMemory = 0;
            return 0;
        };
        PrSetServices(&services);
    };
    // The loop starts without a game record: a recording first reads and hashes the whole
    // executable for its build identity, which for this test program (some 40 MB) took most of
    // a child's time, 3 to 6 s of 7 to 9 on two busy cores, and on a loaded machine carried a
    // child past its time limit.
    hooks.EvtStart = [](EvtHandler handler, uint32_t size, const void* record, const wchar_t*) {
        HvWriteFile(HvChildArgs() + L"loop", "started");
        EvtStart(handler, size, record, nullptr);
    };
    ClientHooksSet(&hooks);
    ParamSetString(kParamPassword, L"pw");
    int code = ExeEntry(
        [] {
            ClientMain();
            // A started loop is ended at once; a routine that ended the program woke the entry.
            EvtQuit();
        },
        &ClientAfterLoop);
    wchar_t dataDir[MAX_PATH];
    ExeGetDataDir(dataDir, MAX_PATH);
    std::printf("entry %d\ninstalled %u\ndatadir %ls\n", code, ClientInstallIsInstalledCopy(), dataDir);
    std::fflush(stdout);
    ExitProcess(0);
}

uint32_t s_answer = 0;
uint32_t Answer(const wchar_t* installPath, bool uninstall) {
    std::printf("asked %ls %d\n", installPath, uninstall ? 1 : 0);
    return s_answer;
}

// ---- The parent's side ---------------------------------------------------------------

std::wstring ExePath() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return exe;
}

class ClientInstall : public ::testing::Test {
protected:
    void SetUp() override { SHDeleteKeyW(HKEY_CURRENT_USER, kSandbox); }
    void TearDown() override { SHDeleteKeyW(HKEY_CURRENT_USER, kSandbox); }

    // Records an installation at path in the sandbox's product key.
    void RecordInstall(const std::wstring& path) {
        std::wstring key = std::wstring(kSandbox) + L"\\" + kProductKey;
        OsRegKey k = OsRegCreateKey(reinterpret_cast<OsRegKey>(HKEY_CURRENT_USER), key.c_str(), KEY_ALL_ACCESS);
        ASSERT_NE(k, nullptr);
        OsRegSetString(k, L"Path", path.c_str());
        OsRegCloseKey(k);
    }
    bool ProductKeyExists() const {
        std::wstring key = std::wstring(kSandbox) + L"\\" + kProductKey;
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    // The child's report, with its line ends as "\n".
    HvChildResult Run(const char* name) {
        HvChildResult r = HvRunChildArgs(name, m_dir.Root(), 60000);
        std::erase(r.output, '\r');
        return r;
    }
    bool LoopStarted() const { return HvPathExists(m_dir.Path(L"loop")); }

    HvTempDir m_dir;
};

} // namespace

HV_CHILD_CASE(InstallPlainXp) {
    UseSandbox(kVersionXp, 1);
    RunMain();
}
HV_CHILD_CASE(InstallParentalDenied) {
    UseSandbox(kVersionSeven, 0);
    RunMain();
}
HV_CHILD_CASE(InstallParentalAllowed) {
    UseSandbox(kVersionSeven, 1);
    RunMain();
}
HV_CHILD_CASE(InstallUninstall) {
    UseSandbox(kVersionXp, 1);
    ParamSetSwitch(kParamUninstall, 1);
    RunMain();
}
HV_CHILD_CASE(InstallAskClosed) {
    UseSandbox(kVersionXp, 1);
    s_answer = static_cast<uint32_t>(ClientInstallChoice::Closed);
    ClientInstallSetAsk(&Answer);
    RunMain();
}
HV_CHILD_CASE(InstallAskRunInstalledMissing) {
    UseSandbox(kVersionXp, 1);
    s_answer = static_cast<uint32_t>(ClientInstallChoice::RunInstalled);
    ClientInstallSetAsk(&Answer);
    RunMain();
}
HV_CHILD_CASE(InstallFromMediaCenter) {
    UseSandbox(kVersionSeven, 1);
    ParamSetSwitch(kParamMce, 1);
    RunMain();
}
HV_CHILD_CASE(InstallExitFirst) {
    UseSandbox(kVersionSeven, 0);
    ParamSetSwitch(kParamExit, 1);
    RunMain();
}

TEST(ClientInstallClassify, TableOfCases) {
    const struct {
        const wchar_t* installPath;
        const wchar_t* exePath;
        bool uninstall;
        bool archiveBeside;
        ClientInstallCase expected;
    } cases[] = {
        {L"", L"C:\\Games\\Hv.exe", false, false, ClientInstallCase::Run},
        {L"", L"C:\\Games\\Hv.exe", true, true, ClientInstallCase::Run},
        // A self-update's temporary copy never takes part.
        {L"C:\\Games\\Hv.exe", L"C:\\Games\\Hv.tmp", true, false, ClientInstallCase::Run},
        {L"C:\\Games\\Hv.exe", L"C:\\Games\\Hv.EXE", false, false, ClientInstallCase::InstalledCopy},
        {L"c:\\games\\hv.exe", L"C:\\Games\\Hv.exe", false, false, ClientInstallCase::InstalledCopy},
        {L"C:\\Games\\Hv.exe", L"D:\\Copy\\Hv.exe", false, true, ClientInstallCase::InstalledCopy},
        {L"C:\\Games\\Hv.exe", L"D:\\Copy\\Hv.exe", false, false, ClientInstallCase::Ask},
        // Only ASCII letters are folded.
        {L"C:\\Spi\u00e9l\\Hv.exe", L"C:\\Spi\u00c9l\\Hv.exe", false, false, ClientInstallCase::Ask},
        // "uninstall" asks even from the installed copy.
        {L"C:\\Games\\Hv.exe", L"C:\\Games\\Hv.exe", true, true, ClientInstallCase::Ask},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientInstallClassify(c.installPath, c.exePath, c.uninstall, c.archiveBeside), c.expected)
            << c.installPath << " / " << c.exePath << " uninstall " << c.uninstall;
}

TEST_F(ClientInstall, WithNoInstallationTheLoopStartsAndTheDataFolderIsSet) {
    // Before Vista the player's files go beside the executable.
    HvChildResult r = Run("InstallPlainXp");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("entry 0\ninstalled 0\n"), std::string::npos) << r.output;
    EXPECT_TRUE(LoopStarted()) << r.output;
    std::wstring exe = ExePath();
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    std::string expected = "datadir ";
    for (wchar_t c : folder) expected += static_cast<char>(c);
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
}

TEST_F(ClientInstall, ParentalControlsDecideFirst) {
    HvChildResult r = Run("InstallParentalDenied");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("verify\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("entry 0\n"), std::string::npos) << r.output;
    EXPECT_FALSE(LoopStarted()) << r.output;
    EXPECT_EQ(r.output.find("message "), std::string::npos) << r.output;

    r = Run("InstallParentalAllowed");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("verify\n"), std::string::npos) << r.output;
    EXPECT_TRUE(LoopStarted()) << r.output;
}

TEST_F(ClientInstall, OnlyMceLooksForTheMediaCenterShellAtExit) {
    HvChildResult r = Run("InstallFromMediaCenter");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("media center?\nentry 0\n"), std::string::npos) << r.output;

    r = Run("InstallParentalAllowed");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("media center?"), std::string::npos) << r.output;
}

TEST_F(ClientInstall, ExitEndsBeforeTheInstallerSteps) {
    HvChildResult r = Run("InstallExitFirst");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("verify\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("entry 0\n"), std::string::npos) << r.output;
    EXPECT_FALSE(LoopStarted());
}

TEST_F(ClientInstall, TheInstalledCopyRunsAsSuch) {
    // The recorded path differs from the running one in ASCII case only.
    std::wstring path = ExePath();
    for (wchar_t& c : path) c = (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
    RecordInstall(path);
    HvChildResult r = Run("InstallPlainXp");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("entry 0\ninstalled 1\n"), std::string::npos) << r.output;
    EXPECT_TRUE(LoopStarted()) << r.output;
    EXPECT_TRUE(ProductKeyExists());
}

TEST_F(ClientInstall, AnotherInstallationRunsThisCopyUnlessUninstallIsGiven) {
    std::wstring installed = m_dir.Path(L"Games\\Hv.exe");
    CreateDirectoryW(m_dir.Path(L"Games").c_str(), nullptr);
    ASSERT_TRUE(HvWriteFile(installed, "MZ installed copy"));
    RecordInstall(installed);

    HvChildResult r = Run("InstallPlainXp");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("entry 0\ninstalled 0\n"), std::string::npos) << r.output;
    EXPECT_TRUE(LoopStarted()) << r.output;
    EXPECT_TRUE(ProductKeyExists());
    EXPECT_TRUE(HvPathExists(installed));
    DeleteFileW(m_dir.Path(L"loop").c_str());

    r = Run("InstallUninstall");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("message Halvorheim|Uninstall Successful\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("entry 0\n"), std::string::npos) << r.output;
    EXPECT_FALSE(LoopStarted()) << r.output;
    EXPECT_FALSE(ProductKeyExists());
    EXPECT_FALSE(HvPathExists(installed));
}

TEST_F(ClientInstall, ThePlayersAnswerDecides) {
    std::wstring installed = m_dir.Path(L"Games\\Hv.exe");
    RecordInstall(installed);

    // Closing the question ends the program; nothing is removed.
    HvChildResult r = Run("InstallAskClosed");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string asked = "asked ";
    for (wchar_t c : installed) asked += static_cast<char>(c);
    EXPECT_NE(r.output.find(asked + " 0\n"), std::string::npos) << r.output;
    EXPECT_FALSE(LoopStarted()) << r.output;
    EXPECT_TRUE(ProductKeyExists());

    // Running the installed copy when its file is gone runs this one instead.
    r = Run("InstallAskRunInstalledMissing");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("entry 0\ninstalled 0\n"), std::string::npos) << r.output;
    EXPECT_TRUE(LoopStarted()) << r.output;
}

TEST(ClientInstallPath, OnlyALocalAbsolutePathOfOurExecutableCounts) {
    const struct {
        const wchar_t* installPath;
        bool usable;
    } cases[] = {
        {L"C:\\Games\\Hv.exe", true},
        {L"d:\\Games\\HV.EXE", true},
        {L"C:\\Games\\Runner.exe", true}, // the running executable's own name
        {L"", false},
        {L"Games\\Hv.exe", false},                  // relative
        {L"\\\\server\\share\\Hv.exe", false},       // a share
        {L"C:Hv.exe", false},                        // drive-relative
        {L"C:\\Games\\..\\Windows\\Hv.exe", false},  // climbs
        {L"C:\\Games\\Other.exe", false},            // another program
        {L"C:\\Games\\Hv.exe.lnk", false},
        {L"1:\\Games\\Hv.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientInstallPathUsable(c.installPath, L"E:\\Copy\\Runner.exe"), c.usable) << c.installPath;
}
