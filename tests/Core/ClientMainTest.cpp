// The main routine's options: a run recorded to the game-record file (string 49), replayed
// from it (string 45), or nothing started (string 46); the password never reaches the file.
#include "Core/Param.h"
#include "App/ClientHooks.h"
#include "App/ClientMain.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeEntry.h"
#include "In/InSystem.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"
#include "App/ClientTest.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"
#include "In/InTest.h"

#include <cstdio>
#include <string>

namespace {

// The game record in the folder the parent hands its child.
std::wstring RecordPath() { return HvChildArgs() + L"run.rec"; }

std::string ReadAll(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    return text;
}

// The installer steps see no installation: neither registry root is reachable. The
// downloader stays out of the run: the archive counts as open and the
// start-up update ends the run at once.
void HideInstallation() {
    InSystem sys = InDefaultSystem();
    sys.machineRoot = nullptr;
    sys.userRoot = nullptr;
    InSetSystem(&sys);
    ClientHooks hooks = ClientHooksDefault();
    hooks.DnSetEnabled = [](int) {};
    hooks.DnOpenArchive = [] { return 1; };
    hooks.DnShutdown = [] {};
    hooks.DnRunStartupUpdate = [](int, int, int, const wchar_t*, int) { return 0; };
    ClientHooksSet(&hooks);
}

// The client's main, then at once the request to end: the loop runs the start and the
// shutdown and ends.
void MainThenQuit() {
    ClientMain();
    EvtQuit();
}

} // namespace

HV_CHILD_CASE(ClientMainRecords) {
    HideInstallation();
    ParamSetString(kParamGameRecord, RecordPath().c_str());
    ParamSetString(kParamPassword, L"Pw4Record9");
    int code = ExeEntry(&MainThenQuit, &ClientAfterLoop);
    std::printf("entry %d\n", code);
    std::fflush(stdout);
    ExitProcess(0);
}

HV_CHILD_CASE(ClientMainReplays) {
    HideInstallation();
    ParamSetString(kParamPlayback, RecordPath().c_str());
    int code = ExeEntry(&ClientMain, &ClientAfterLoop);
    std::printf("entry %d\n", code);
    std::fflush(stdout);
    ExitProcess(0);
}

HV_CHILD_CASE(ClientMainStartsNothing) {
    HideInstallation();
    ParamSetString(kParamNoStart, L"1");
    int code = ExeEntry(&ClientMain, &ClientAfterLoop);
    std::printf("entry %d\n", code);
    std::fflush(stdout);
    ExitProcess(0);
}

TEST(ClientMain, ARecordedRunReplaysAndKeepsNoPassword) {
    HvTempDir temp;
    HvChildResult r = HvRunChildArgs("ClientMainRecords", temp.Root(), 60000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("entry 0"), std::string::npos) << r.output;
    std::string record = ReadAll(temp.Path(L"run.rec"));
    ASSERT_GE(record.size(), 8u);
    EXPECT_EQ(record.substr(0, 4), "rtve");
    std::string wide;
    for (char c : std::string("Pw4Record9")) wide += std::string(1, c) + '\0';
    EXPECT_EQ(record.find(wide), std::string::npos);

    r = HvRunChildArgs("ClientMainReplays", temp.Root(), 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("entry 0"), std::string::npos) << r.output;
}

TEST(ClientMain, NoStartReturnsAtOnce) {
    HvChildResult r = HvRunChild("ClientMainStartsNothing", 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("entry 0"), std::string::npos) << r.output;
}
