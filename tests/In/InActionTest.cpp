// Install and uninstall action lists: the scope and undo rules on recorded actions, then a
// whole install of a signed test program into a temporary folder and its uninstall.
#include "In/InAction.h"
#include "In/InFolder.h"

#include "InTestSupport.h"

#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"

#include <sstream>

namespace {

using namespace intest;

class Recording : public InAction {
public:
    // The flags go to the base class, where they mark the scope and whether failure is tolerated;
    // ok is the fixed answer that Do gives.
    Recording(uint32_t flags, bool ok, std::string name, std::vector<std::string>* log)
        : InAction(flags), m_ok(ok), m_name(std::move(name)), m_log(log) {}
    // Logs before returning, so an action set to fail still shows that it was tried.
    bool Do() override {
        m_log->push_back("do " + m_name);
        return m_ok;
    }
    void Undo() override { m_log->push_back("undo " + m_name); }
    // The name is narrow text while the output is wide, hence %S.
    void Describe(wchar_t* out, uint32_t size) const override { StrPrintfW(out, size, L"%S", m_name.c_str()); }

private:
    bool m_ok;
    std::string m_name;
    std::vector<std::string>* m_log;
};

// Puts a semicolon after each entry, the last one included, so two entries "a" and "b" give "a;b;"
// and an empty log gives an empty string.
std::string Join(const std::vector<std::string>& log) {
    std::string out;
    for (const std::string& s : log) out += s + ";";
    return out;
}

// A machine action that fails is not a failure of the run: it switches the list to the user scope.
// Hence m1 is tried and gets no undo entry, u1 runs, m2 is skipped, and u3 still runs after the
// failure of u2.
TEST(InActionList, FailingMachineActionChoosesTheUserScopeAndSkipsLaterMachineActions) {
    std::vector<std::string> log;
    InActionList list;
    list.Add(new Recording(0, true, "folder", &log));
    list.Add(new Recording(kInActionMachine, false, "m1", &log));
    list.Add(new Recording(kInActionUser, true, "u1", &log));
    list.Add(new Recording(kInActionMachine, true, "m2", &log));
    list.Add(new Recording(kInActionUser | kInActionOptional, false, "u2", &log)); // passed over
    list.Add(new Recording(kInActionUser, true, "u3", &log));
    EXPECT_EQ(InActionListRun(list), 1);
    EXPECT_EQ(Join(log), "do folder;do m1;do u1;do u2;do u3;");
    // The run leaves the list empty, so a list has to be filled again before it can serve a second
    // run.
    EXPECT_EQ(list.Count(), 0u);
}

// The success of m1 settles the machine scope, so u1 is neither done nor undone. The failing
// "file" action has no scope and is not optional, so it ends the run with 0 before "never" is
// reached.
TEST(InActionList, FailureThatMattersUndoesEverythingDoneInReverse) {
    std::vector<std::string> log;
    InActionList list;
    list.Add(new Recording(0, true, "folder", &log));
    list.Add(new Recording(kInActionMachine, true, "m1", &log));
    list.Add(new Recording(kInActionUser, true, "u1", &log)); // skipped: machine chosen
    list.Add(new Recording(0, false, "file", &log));
    list.Add(new Recording(0, true, "never", &log));
    EXPECT_EQ(InActionListRun(list), 0);
    // The failed action is undone too, and first, so an Undo must cope with a Do that got only
    // part of the way.
    EXPECT_EQ(Join(log), "do folder;do m1;do file;undo file;undo m1;undo folder;");
}

TEST(InActionList, UndoWithTheRecordedScopeSkipsTheOtherScope) {
    std::vector<std::string> log;
    InActionList list;
    list.Add(new Recording(0, true, "a", &log));
    list.Add(new Recording(kInActionMachine, true, "m", &log));
    list.Add(new Recording(kInActionUser, true, "u", &log));
    // The 2 is the index of the last action to undo, counted from zero: the walk takes u at 2,
    // passes over m at 1 because the scope is the user's, and ends with a at 0.
    InActionListUndo(list, 2, kInScopeUser);
    EXPECT_EQ(Join(log), "undo u;undo a;");
}

TEST(InInstallPath, OnlyAbsoluteLocalPathsNamingOurProgramQualifyForRemoval) {
    wchar_t exe[kPathMax];
    PathGetExeName(exe, kPathMax);
    // The name of the running program qualifies as well as Hv.exe. The test program has a name of
    // its own, so that case has to be built at run time.
    std::wstring own = std::wstring(L"C:\\Games\\") + PathFindFileName(exe);
    struct Case {
        const wchar_t* path;
        bool valid;
    };
    // The refused rows each break one condition: a foreign name, a wrong extension, a network
    // share, a relative path, a drive letter without a root, a step through "..", and an empty
    // string. The second row shows that case does not matter.
    const Case cases[] = {
        {L"C:\\Games\\Halvorheim\\Hv.exe", true},
        {L"c:\\games\\HV.EXE", true},
        {own.c_str(), true},
        {L"C:\\Windows\\system32\\other.exe", false},
        {L"C:\\Games\\Hv.dll", false},
        {L"\\\\server\\share\\Hv.exe", false},
        {L"Games\\Hv.exe", false},
        {L"C:Hv.exe", false},
        {L"C:\\Games\\..\\Hv.exe", false},
        {L"", false},
    };
    // A failure prints the length of the path as a hint to the row; 8, for example, points to
    // C:Hv.exe.
    for (const Case& c : cases) EXPECT_EQ(InIsValidInstallPath(c.path), c.valid) << std::wstring(c.path).size();
}

// Fixture for the tests that touch real files and registry keys. Its helper hands back the text
// reported by the installed copy, or an empty string if there is no signed image.
class InInstallRun : public InTest {
protected:
    // Installs the signed test program as <root>\Games\Halvorheim\Hv.exe and waits until
    // the installed copy has run (it reports through the environment, as in the
    // self-patching tests).
    std::string InstallAndRun(const std::wstring& exe) {
        std::string image = ReadAll(ExeDir() + L"..\\signed\\signed.exe");
        // The ASSERT macros of GoogleTest return without a value and cannot be used in a function
        // that returns a string, so an EXPECT is followed by an explicit return.
        EXPECT_FALSE(image.empty()) << "the SignTestImages fixture makes the signed image (run through ctest)";
        if (image.empty()) return {};
        std::wstring report = Temp(L"report.txt");
        // The process id keeps test processes running side by side from signalling each other's
        // event.
        std::wstring eventName = L"HvInstallTest" + std::to_wstring(GetCurrentProcessId());
        // Made before the install, so the event exists by the time the new program wants to signal
        // it. It is a manual-reset event and starts unsignalled.
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        // Both variables must be set before the install, because a child process gets its copy of
        // the environment when it is created.
        SetEnvironmentVariableW(L"HV_PATCH_REPORT", report.c_str());
        SetEnvironmentVariableW(L"HV_PATCH_EVENT", eventName.c_str());
        int installed = InInstall(image.data(), static_cast<uint32_t>(image.size()), exe.c_str(), true);
        EXPECT_EQ(installed, 1);
        // An installer ends after starting the new program, which lets go of the patch
        // mutex the new program waits for; this test process carries on, so it lets go here.
        OsPatchRelease();
        // A failed install skips the wait, which would otherwise last the full 60 seconds.
        bool ran = installed && WaitForSingleObject(done, 60000) == WAIT_OBJECT_0;
        // A null value deletes the variable, so later child processes do not inherit it.
        SetEnvironmentVariableW(L"HV_PATCH_REPORT", nullptr);
        SetEnvironmentVariableW(L"HV_PATCH_EVENT", nullptr);
        CloseHandle(done);
        std::string text = ReadAll(report);
        EXPECT_TRUE(ran) << text;
        unsigned pid = 0;
        // Skips the version number and reads the process id after it: "v2 1234" gives 1234. An
        // empty or different report leaves nothing to wait for.
        if (sscanf(text.c_str(), "v%*d %u", &pid) == 1) {
            // The event can be signalled while the program is still running, and Windows does not
            // delete the file of a running program, so the helper waits for its exit before a test
            // uninstalls. A null handle, as for a process already gone, skips the wait.
            if (HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
                WaitForSingleObject(p, 30000);
                CloseHandle(p);
            }
        }
        return text;
    }
};

// Both key paths are relative to a root, so the same strings serve the user and the machine scope.
constexpr wchar_t kProductKey[] = L"Software\\Torvelin\\Halvorheim";
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvorheim";

TEST_F(InInstallRun, UserInstallWritesKeysAndShortcutsAndUninstallRemovesThem) {
    State().version = kVersionXp; // reads the user's keys first, as a process without elevation
    std::wstring folder = Temp(L"Games\\Halvorheim");
    std::wstring exe = folder + L"\\Hv.exe";
    std::string report = InstallAndRun(exe);
    // The installed copy ran as Hv.exe with the image option.
    EXPECT_EQ(report.substr(0, 3), "v2 ") << report;
    EXPECT_NE(report.find("Hv.exe|"), std::string::npos) << report;
    EXPECT_NE(report.find(" -image\n"), std::string::npos) << report;

    wchar_t running[kPathMax];
    PathGetExeName(running, kPathMax);
    OsRegKey user = UserRoot();
    EXPECT_EQ(RegString(user, kProductKey, L"Path"), exe);
    // The source recorded is the program that did the installing, here the test itself.
    EXPECT_EQ(RegString(user, kProductKey, L"Src"), running);
    // The program path is quoted so that spaces in it do not split the command.
    EXPECT_EQ(RegString(user, kUninstallKey, L"UninstallString"), L"\"" + exe + L"\" -uninstall");
    EXPECT_EQ(RegString(user, kUninstallKey, L"DisplayName"), L"Halvorheim");
    EXPECT_EQ(ReadAll(exe), ReadAll(ExeDir() + L"..\\signed\\signed.exe"));
    // Shortcuts of the user scope only (CSIDL_PROGRAMS 2, CSIDL_DESKTOPDIRECTORY 0x10).
    std::wstring programsLink = State().folderRoot + L"\\f2\\Halvorheim\\Halvorheim.lnk";
    // The number in the folder name is the CSIDL in decimal, so 0x10 becomes f16.
    std::wstring desktopLink = State().folderRoot + L"\\f16\\Halvorheim.lnk";
    std::wstring webLink = State().folderRoot + L"\\f2\\Halvorheim\\Halvorheim Support.url";
    EXPECT_TRUE(Exists(programsLink));
    EXPECT_TRUE(Exists(desktopLink));
    EXPECT_NE(ReadAll(webLink).find("https://support.torvelin.example/"), std::string::npos);
    // CSIDL_COMMON_PROGRAMS is 0x17, hence f23.
    EXPECT_FALSE(Exists(State().folderRoot + L"\\f23\\Halvorheim\\Halvorheim.lnk")); // common programs
    // Before Vista: no Game Explorer call, the upgrade entry under the user's classes.
    EXPECT_TRUE(State().gameExplorer.calls.empty());
    // The test creates two files that the uninstall is expected to delete beside the program, and
    // one that it must leave.
    WriteAll(folder + L"\\Hv.dat", "archive");
    WriteAll(folder + L"\\Torvelin.log", "log");
    WriteAll(folder + L"\\notes.txt", "the player's own file");

    EXPECT_EQ(InUninstall(), 1);
    EXPECT_FALSE(KeyExists(user, kProductKey));
    EXPECT_FALSE(KeyExists(user, kUninstallKey));
    EXPECT_FALSE(Exists(exe));
    EXPECT_FALSE(Exists(folder + L"\\Hv.tmp"));
    EXPECT_FALSE(Exists(folder + L"\\Hv.dat"));
    EXPECT_FALSE(Exists(folder + L"\\Torvelin.log"));
    EXPECT_TRUE(Exists(folder + L"\\notes.txt")); // not recorded: left alone with its folder
    EXPECT_FALSE(Exists(programsLink));
    EXPECT_FALSE(Exists(desktopLink));
    EXPECT_FALSE(Exists(webLink));
    // An ASSERT, since the next line reads the first element.
    ASSERT_EQ(State().messages.size(), 1u);
    EXPECT_EQ(State().messages[0], L"Halvorheim|Halvorheim has been uninstalled.");
    // Once the player's file is gone too, nothing of the install is left.
    DeleteFileW((folder + L"\\notes.txt").c_str());
    EXPECT_EQ(InUninstall(), 0); // nothing recorded any more
}

TEST_F(InInstallRun, MachineInstallRegistersWithGameExplorerAndMediaCenter) {
    OsRegKey machine = Sandbox(L"Machine");
    // Gives the run a writable machine root, so the machine actions can succeed and the user ones
    // are passed over.
    UseRoots(machine, UserRoot());
    State().mediaCenter = true;
    std::wstring folder = Temp(L"Machine\\Halvorheim");
    std::wstring exe = folder + L"\\Hv.exe";
    InstallAndRun(exe);
    EXPECT_EQ(RegString(machine, kProductKey, L"Path"), exe);
    EXPECT_FALSE(KeyExists(UserRoot(), kProductKey)); // the machine scope was chosen
    ASSERT_FALSE(State().gameExplorer.calls.empty());
    EXPECT_EQ(State().gameExplorer.calls[0], L"add " + exe + L" " + folder + L"\\ all");
    // Media Center: a shortcut with "-mce" beside the program, the description and image.
    std::wstring mce = State().folderRoot + L"\\f35\\Media Center Programs"; // CSIDL_COMMON_APPDATA
    std::string description = ReadAll(mce + L"\\Halvorheim.mcl");
    EXPECT_NE(description.find("\tTitle = \"Halvorheim\"\r\n"), std::string::npos);
    EXPECT_NE(description.find("Halvorheim.lnk\"\r\n"), std::string::npos);
    std::string jpeg = ReadAll(mce + L"\\Halvorheim.jpg");
    ASSERT_GE(jpeg.size(), 4u);
    // The cast matters: where char is signed, the byte 0xFF would compare as -1. FF D8 is the
    // marker that starts a JPEG.
    EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);
    EXPECT_TRUE(Exists(folder + L"\\Halvorheim.lnk"));

    EXPECT_EQ(InUninstall(), 1);
    EXPECT_FALSE(KeyExists(machine, kProductKey));
    EXPECT_FALSE(Exists(exe));
    // With no foreign file inside, the folder itself goes as well, unlike in the user install
    // above.
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(Exists(mce + L"\\Halvorheim.mcl"));
    EXPECT_EQ(State().gameExplorer.calls.back(), L"remove");
}

TEST_F(InInstallRun, ImageWithoutThePublishersSignatureIsNotInstalled) {
    State().version = kVersionXp;
    std::string image = ReadAll(ExeDir() + L"..\\signed\\other.exe");
    ASSERT_FALSE(image.empty());
    std::wstring exe = Temp(L"Refused\\Hv.exe");
    EXPECT_EQ(InInstall(image.data(), static_cast<uint32_t>(image.size()), exe.c_str(), false), 0);
    // A refused image must leave neither a folder nor a product key behind.
    EXPECT_FALSE(Exists(Temp(L"Refused")));
    EXPECT_FALSE(KeyExists(UserRoot(), kProductKey));
}

TEST_F(InInstallRun, RecordedPathThatIsNotOurProgramIsNotRemoved) {
    State().version = kVersionXp;
    std::wstring folder = Temp(L"Victim");
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteAll(folder + L"\\other.exe", "someone else's program");
    WriteAll(folder + L"\\other.log", "someone else's log");
    // Plants a product key by hand, as if an install had recorded somebody else's program.
    OsRegKey k = OsRegCreateKey(UserRoot(), kProductKey, KEY_ALL_ACCESS);
    OsRegSetString(k, L"Path", (folder + L"\\other.exe").c_str());
    OsRegCloseKey(k);
    EXPECT_EQ(InUninstall(), 0);
    EXPECT_TRUE(Exists(folder + L"\\other.exe"));
    // The log shows that the refusal covers the whole uninstall and not just the deletion of the
    // program.
    EXPECT_TRUE(Exists(folder + L"\\other.log"));
    EXPECT_TRUE(State().messages.empty());
}

TEST_F(InInstallRun, ElevatedUninstallReadsOnlyTheMachineKeys) {
    // Under Wine the test runs as an administrator: with a Vista-era version it counts as
    // elevated, and a path recorded under the user root alone is not used.
    std::wstring folder = Temp(L"UserOnly");
    CreateDirectoryW(folder.c_str(), nullptr);
    WriteAll(folder + L"\\Hv.exe", "program");
    OsRegKey k = OsRegCreateKey(UserRoot(), kProductKey, KEY_ALL_ACCESS);
    OsRegSetString(k, L"Path", (folder + L"\\Hv.exe").c_str());
    OsRegCloseKey(k);
    // The machine root is a fresh key without a recorded path, so an uninstall that looks there
    // finds nothing to do.
    UseRoots(Sandbox(L"Machine"), UserRoot());
    EXPECT_EQ(InUninstall(), 0);
    EXPECT_TRUE(Exists(folder + L"\\Hv.exe"));
}

TEST_F(InInstallRun, UninstallBatchDeletesOnlyTheProgramItsEmptyFolderAndItself) {
    // The space and the percent sign are deliberate: both have a meaning in a batch file, and the
    // script must still find the folder.
    std::wstring folder = Temp(L"Batch 100%");
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring exe = folder + L"\\Hv.exe";
    WriteAll(exe, "program");
    std::wstring batch = Temp(L"_uninhv$.bat");
    char exeA[kPathMax], folderA[kPathMax], batchA[kPathMax], text[2048];
    // The batch text is narrow, so the paths are converted to the ANSI code page; the length -1
    // makes the conversion include the terminating zero.
    WideCharToMultiByte(CP_ACP, 0, exe.c_str(), -1, exeA, kPathMax, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, folderA, kPathMax, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, batch.c_str(), -1, batchA, kPathMax, nullptr, nullptr);
    InFormatUninstallBatch(text, sizeof text, exeA, folderA, batchA);
    std::string body = text;
    // /s would make a delete command recurse into subfolders.
    EXPECT_EQ(body.find("/s"), std::string::npos);
    // In a batch file a percent sign starts a variable, and a doubled one stands for the sign
    // itself.
    EXPECT_NE(body.find("Batch 100%%"), std::string::npos); // no expansion inside paths
    EXPECT_NE(body.find("geq 60"), std::string::npos);     // a bounded number of tries
    WriteAll(batch, body);

    std::wstring line = L"cmd.exe /c \"" + batch + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer. The
    // working directory is the test root, because Windows does not remove a folder that a process
    // is using as its current directory.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               Root().c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    // The checks below hold only once the script has ended, so the process handle is kept for this
    // wait.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    EXPECT_FALSE(Exists(exe));
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(Exists(batch));
    EXPECT_TRUE(Exists(Temp(L"keep.txt")));
}

TEST(InMceImage, IsAWholeJpeg) {
    uint32_t size = 0;
    const uint8_t* image = InGetMceImage(&size);
    // Also keeps size - 2 below from wrapping round, as size is unsigned.
    ASSERT_GE(size, 4u);
    EXPECT_EQ(image[0], 0xFF);
    EXPECT_EQ(image[1], 0xD8);
    // FF D9 is the end marker of a JPEG, so finding it in the last two bytes shows that the data
    // was not cut short.
    EXPECT_EQ(image[size - 2], 0xFF);
    EXPECT_EQ(image[size - 1], 0xD9);
}

} // namespace
