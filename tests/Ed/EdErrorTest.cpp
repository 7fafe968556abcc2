// The crash reporter: the report's sections in order, the log file it is appended to, the
// minidump, exception reports (access violation, stray breakpoint) and the
// queued log messages.
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Ed/EdErrorTesting.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"

#include <string>

namespace {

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

// A report folder of its own per test (the log file and the minidump beside it), without its
// trailing separator: the child joins its names with one.
std::wstring ReportFolder(const HvTempDir& temp) {
    const std::wstring& root = temp.Root();
    return root.substr(0, root.size() - 1);
}

void UseReportFolder() {
    EdErrorSetReportPath((HvChildArgs() + L"\\Torvelin.log").c_str());
}

} // namespace

HV_CHILD_CASE(AssertWithSourceAndLine) {
    UseReportFolder();
    EdErrorTestWriteMinidump(true);
    EdErrorAddSection("Game Context", "map 12");
    int count = 0;
    ED_ASSERT(count > 0, "Array", 87);
}

HV_CHILD_CASE(AssertWithExpression) {
    UseReportFolder();
    EdErrorAssertFailed("Out of memory", nullptr, 0);
}

HV_CHILD_CASE(AssertWithLongExpression) {
    UseReportFolder();
    std::string expr(400, 'e');
    EdErrorAssertFailed(expr.c_str(), "Cut", 5);
}

HV_CHILD_CASE(ReturnsNormally) {}

TEST(EdError, AnAssertionWritesEverySectionInOrderAndAMinidump) {
    HvTempDir temp;
    std::wstring folder = ReportFolder(temp);
    HvChildResult r = HvRunChildArgs("AssertWithSourceAndLine", folder);
    EXPECT_TRUE(HvChildAsserted(r, "Array", 87));
    std::string report = ReadAll(folder + L"\\Torvelin.log");
    const char* const inOrder[] = {
        "*--> Crash <--*\r\nAssertion: \r\nArray(87)\r\n",
        "App: Hv.exe\r\nProgramId: 1\r\nBuild: 36850\r\nWhen: ",
        "\r\nFlags: 0\r\n\r\n",
        "*--> System <--*\r\nName: ",
        "\r\nIpAddr: ",
        "\r\nProcessors: ",
        "\r\nOSVersion: ",
        "*--> Thread 0x",
        "rax=",
        "*--> Code <--*\r\n",
        "*--> Trace <--*\r\nPc:",
        "*--> Stack <--*\r\n",
        "*--> Error Logs <--*\r\n",
        "*--> Game Context <--*\r\nmap 12\r\n",
    };
    size_t at = 0;
    for (const char* piece : inOrder) {
        size_t found = report.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\n" << report;
        at = found;
    }
    EXPECT_EQ(report.find("*--> Crash <--*"), 0u);
    // Memory around the general registers, for those that point at readable memory.
    size_t regLines = 0;
    for (const char* reg : {"\nrax", "\nrbx", "\nrcx", "\nrdx", "\nrsi", "\nrdi"})
        regLines += report.find(std::string(reg) + "+16 ") != std::string::npos;
    EXPECT_GE(regLines, 1u) << report;
    // Only the thread dump says "Check Deadlock"; no line ends in a bare line feed.
    EXPECT_EQ(report.find("Check Deadlock"), std::string::npos);
    for (size_t i = 0; i < report.size(); ++i) {
        if (report[i] == '\n') { ASSERT_TRUE(i > 0 && report[i - 1] == '\r') << i; }
    }
    std::string dump = ReadAll(folder + L"\\Crash.dmp");
    ASSERT_GE(dump.size(), 32u);
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
}

TEST(EdError, NullSourceIsEdErrorAndTheExpressionIsCutTo256) {
    HvTempDir temp;
    std::wstring folder = ReportFolder(temp);
    HvChildResult r = HvRunChildArgs("AssertWithExpression", folder);
    EXPECT_TRUE(HvChildAsserted(r, "EdError", 0));
    EXPECT_NE(r.output.find("Assertion: Out of memory\r\nEdError(0)\r\n"), std::string::npos) << r.output;
    // Unattended: no minidump unless asked for.
    EXPECT_EQ(GetFileAttributesW((folder + L"\\Crash.dmp").c_str()), INVALID_FILE_ATTRIBUTES);

    r = HvRunChildArgs("AssertWithLongExpression", folder);
    EXPECT_TRUE(HvChildAsserted(r, "Cut", 5));
    EXPECT_NE(r.output.find("Assertion: " + std::string(256, 'e') + "\r\nCut(5)"), std::string::npos) << r.output;
    // Both reports are in the log file, the first one kept.
    std::string log = ReadAll(folder + L"\\Torvelin.log");
    size_t first = log.find("Out of memory");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Cut(5)", first), std::string::npos);
}

// A program that never said it is unattended (the client) but runs where nobody can answer
// its dialog: the scripts say so through the environment, and the report ends the process.
HV_CHILD_CASE(AssertAttendedProgramInUnattendedRun) {
    UseReportFolder();
    EdErrorSetUnattended(false);
    SetEnvironmentVariableW(L"HV_UNATTENDED", L"1");
    EdErrorAssertFailed("", "Dialog", 3);
}

TEST(EdError, AnUnattendedRunEndsWithTheReportAndNoDialog) {
    HvTempDir temp;
    std::wstring folder = ReportFolder(temp);
    // A dialog would wait for an answer until the child is killed.
    HvChildResult r = HvRunChildArgs("AssertAttendedProgramInUnattendedRun", folder, 30000);
    EXPECT_TRUE(HvChildAsserted(r, "Dialog", 3));
    EXPECT_NE(ReadAll(folder + L"\\Torvelin.log").find("Dialog(3)"), std::string::npos);
}

// A failure on another thread while the first is being reported: the log walk of the first
// report starts it and waits, so it always comes while the report is being written.
HV_CHILD_CASE(SecondFailureWhileReporting) {
    UseReportFolder();
    EdErrorSetLogSource([](EdErrorLogEmit, void*) {
        HANDLE t = CreateThread(
            nullptr, 0,
            [](void*) -> DWORD {
                EdErrorAssertFailed("", "Second", 2);
            },
            nullptr, 0, nullptr);
        if (t) WaitForSingleObject(t, INFINITE);
    });
    EdErrorAssertFailed("queue broken", "First", 1);
}

TEST(EdError, TheCauseComesFirstInOneLineEvenWhenASecondFailureEndsTheReport) {
    HvTempDir temp;
    std::wstring folder = ReportFolder(temp);
    HvChildResult r = HvRunChildArgs("AssertWithSourceAndLine", folder);
    EXPECT_TRUE(HvChildAsserted(r, "Array", 87));
    EXPECT_EQ(r.output.find("EdTests: internal error: check failed at Array(87); the report follows\r\n*--> Crash <--*"),
              0u)
        << r.output;
    // The log file keeps the report alone.
    EXPECT_EQ(ReadAll(folder + L"\\Torvelin.log").find("*--> Crash <--*"), 0u);

    r = HvRunChildArgs("SecondFailureWhileReporting", folder);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.find("EdTests: internal error: check failed at First(1): queue broken; the report follows\r\n"),
              0u)
        << r.output;
    EXPECT_NE(r.output.find("EdTests: internal error: check failed at Second(2) while another failure was being "
                            "reported\r\n"),
              std::string::npos)
        << r.output;
}

TEST(EdError, ChildCaseThatReturnsExitsWithZero) {
    HvChildResult r = HvRunChild("ReturnsNormally");
    EXPECT_EQ(r.exitCode, 0);
}

// ---- Queued log messages -----------------------------------------------------------------

HV_CHILD_CASE(AssertAfterLogging) {
    UseReportFolder();
    LogReaderOpen(0); // keeps every later message queued, as the client does
    for (const char* text : {"alpha", "alpha", "beta", "alpha", "gamma", "delta", "epsilon", "alpha"})
        LogPrintfA(2, "%s", text);
    LogPrintfA(1, "last");
    EdErrorAssertFailed("", "Logged", 1);
}

TEST(EdError, ErrorLogsListQueuedMessagesSkippingRecentRepeats) {
    HvTempDir temp;
    std::wstring folder = ReportFolder(temp);
    HvChildResult r = HvRunChildArgs("AssertAfterLogging", folder);
    EXPECT_TRUE(HvChildAsserted(r, "Logged", 1));
    size_t at = r.output.find("*--> Error Logs <--*\r\n");
    ASSERT_NE(at, std::string::npos) << r.output;
    // "alpha" repeats within four distinct messages are skipped; after four others it shows.
    EXPECT_NE(r.output.find("(2) alpha\r\n(2) beta\r\n(2) gamma\r\n(2) delta\r\n(2) epsilon\r\n(2) alpha\r\n(1) last\r\n"
                            "\r\n",
                            at),
              std::string::npos)
        << r.output.substr(at);
}

// ---- Exceptions ---------------------------------------------------------------------------

volatile uintptr_t g_badAddress = 0; // read at run time, so the compiler cannot see the fault

HV_CHILD_CASE(ReadNull) {
    UseReportFolder();
    ExitProcess(static_cast<UINT>(*reinterpret_cast<volatile int*>(g_badAddress)));
}

HV_CHILD_CASE(WriteHigh) {
    UseReportFolder();
    *reinterpret_cast<volatile int*>(g_badAddress + 0x10) = 1;
    ExitProcess(3);
}

HV_CHILD_CASE(StrayBreakpoint) {
    __asm__ __volatile__("int3\n\tnop\n\tnop");
    ExitProcess(7);
}

TEST(EdError, AccessViolationsAreReportedWithTheAddressAndAccess) {
    struct Case {
        const char* child;
        const char* expect;
        const char* line;
    } cases[] = {{"ReadNull", "Memory at address 00000000 could not be read\r\n", "memory at 00000000 could not be read) at "},
                 {"WriteHigh", "Memory at address 00000010 could not be written\r\n",
                  "memory at 00000010 could not be written) at "}};
    for (const Case& c : cases) {
        HvTempDir temp;
        std::wstring folder = ReportFolder(temp);
        HvChildResult r = HvRunChildArgs(c.child, folder);
        EXPECT_EQ(static_cast<uint32_t>(r.exitCode), 0xC0000005u) << c.child << r.output;
        EXPECT_EQ(r.output.find(std::string("EdTests: internal error: exception c0000005 (") + c.line), 0u) << r.output;
        std::string report = ReadAll(folder + L"\\Torvelin.log");
        EXPECT_EQ(report.find(std::string("*--> Crash <--*\r\nException: c0000005 \r\n") + c.expect), 0u) << report;
        EXPECT_NE(report.find("*--> Trace <--*\r\nPc:"), std::string::npos) << report;
    }
}

TEST(EdError, AStrayBreakpointResumesAfterItsByte) {
    HvChildResult r = HvRunChild("StrayBreakpoint");
    EXPECT_EQ(r.exitCode, 7) << r.output;
    EXPECT_EQ(r.output.find("*--> Crash"), std::string::npos) << r.output;
}
