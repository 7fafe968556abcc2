// The platform I/O layer: error map, counters, back-end slots, entry routine, timer period.
#include "Exe/ExeApi.h"
#include "Exe/ExeEntry.h"
#include "Exe/ExeLocal.h"
#include "tests/Exe/ExeTestUtil.h"
#include "tests/support/HvChild.h"
#include "Exe/ExeTest.h"

#include <gtest/gtest.h>

namespace {

// Checks the platform layer directly where a call returns, and in child processes where a misuse
// is expected to end the program. Each child case makes one such call;
// ProgrammingErrorsEndTheProcess starts them by name and judges the exit code and the output. The
// entry tests give ExeEntry a start function and a function to run afterwards, and reset the
// shared run counts they check first.
struct MapCase {
    uint32_t win32;
    uint32_t code;
    bool logged;
};

class ExeMapErrorTest : public testing::TestWithParam<MapCase> {};

TEST_P(ExeMapErrorTest, MapsWindowsErrors) {
    LogCapture log;
    const MapCase& c = GetParam();
    // Set directly before the mapping, because other calls in between could change the thread's
    // last error.
    SetLastError(c.win32);
    EXPECT_EQ(ExeMapLastError(), c.code);
    EXPECT_EQ(log.Count("Unexpected Win32 error"), c.logged ? 1u : 0u);
}

// Code 3 is also the fallback, so the code alone does not show whether an error is known: 53 and
// 1231 map to 3 silently, while 1233 and 87 map to 3 with a log line.
INSTANTIATE_TEST_SUITE_P(Table, ExeMapErrorTest,
    testing::Values(MapCase{0, 0, false}, MapCase{2, 2, false}, MapCase{3, 3, false},
                    MapCase{53, 3, false}, MapCase{67, 3, false}, MapCase{123, 3, false},
                    MapCase{1231, 3, false}, MapCase{1232, 3, false}, MapCase{1351, 3, false},
                    MapCase{5, 4, false}, MapCase{80, 4, false}, MapCase{183, 4, false},
                    MapCase{32, 5, false}, MapCase{1233, 3, true}, MapCase{87, 3, true}));

TEST(ExeIo, UnexpectedErrorLogLineCarriesTheCode) {
    LogCapture log;
    // 1233 is 0x4d1, the form the log line uses.
    SetLastError(1233);
    ExeMapLastError();
    EXPECT_EQ(log.Count("Unexpected Win32 error [0x4d1]"), 1u);
}

TEST(ExeIo, UnmaintainedCountersReadZero) {
    // Indices 1, 2, 14 and 15 are left out of the list. 16 is the last valid index; 17 ends the
    // process, as the child case below shows.
    for (uint32_t i : {0u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 16u})
        EXPECT_EQ(ExeGetCounter(i), 0u) << i;
}

HV_CHILD_CASE(ExeCounterPastEnd) { ExeGetCounter(17); }
HV_CHILD_CASE(ExeSlotNotImplemented) { ExeIoBackEnd().reserved5(); }
HV_CHILD_CASE(ExeSlotSetNotifyProc) { ExeIoBackEnd().socketSetNotifyProc(); }
HV_CHILD_CASE(ExeInstallTwice) { ExeIoInstallBackEnd(EXE_BACKEND_VERSION, ExeIoBackEnd()); }
// The parent expects the text "version 2, expected 1", so that text has to change whenever
// EXE_BACKEND_VERSION does.
HV_CHILD_CASE(ExeInstallOtherVersion) { ExeIoInstallBackEnd(EXE_BACKEND_VERSION + 1, ExeIoBackEnd()); }
HV_CHILD_CASE(ExeRelativePath) {
    uint32_t err = 0;
    ExeFileOpenPath(L"relative.bin", [](ExeFile*, uint32_t, ExeFileNotice*, uintptr_t*) {}, &err, 0, 0,
                    nullptr, nullptr);
}
HV_CHILD_CASE(ExeFatal) { ExeFatalError("WSAStartup %#x", 0x22u); }

TEST(ExeIo, ProgrammingErrorsEndTheProcess) {
    // A source name checks the report's place; a text checks the assertion's message.
    struct Case {
        const char* name;
        const char* source;
        const char* text;
    };
    for (Case c : {Case{"ExeCounterPastEnd", "ExeIo", ""}, Case{"ExeSlotNotImplemented", nullptr, "Not implemented"},
                   Case{"ExeSlotSetNotifyProc", nullptr, "SocketSetNotifyProc"},
                   Case{"ExeInstallTwice", "ExeIo", ""}, Case{"ExeRelativePath", "ExeIo", ""},
                   Case{"ExeInstallOtherVersion", nullptr, "Platform back end version 2, expected 1"},
                   Case{"ExeFatal", nullptr, "WSAStartup 0x22"}}) {
        HvChildResult r = HvRunChild(c.name);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        // A null source skips this check, and the case is then judged by its exit code and
        // message.
        if (c.source) {
            EXPECT_TRUE(HvChildAsserted(r, c.source)) << c.name;
        }
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.name << "\n" << r.output;
    }
}

TEST(ExeIo, TimerPeriodIsClampedToTheDeviceRange) {
    // The result is the shortest period the range allows, but at least 1: a minimum of 0 is raised
    // to 1, while 5 and 16 are used as they are.
    EXPECT_EQ(ExeTimerPeriodFor(1, 1000000), 1u);
    EXPECT_EQ(ExeTimerPeriodFor(0, 10), 1u);
    EXPECT_EQ(ExeTimerPeriodFor(5, 10), 5u);
    EXPECT_EQ(ExeTimerPeriodFor(16, 16), 16u);
}

// ---- Entry routine ---------------------------------------------------------------------

std::atomic<int> g_entryRuns{0};
std::atomic<int> g_afterRuns{0};
std::atomic<uint32_t> g_entryThread{0};

uint32_t EntryPoll(uint32_t, uint32_t) {
    g_entryThread = GetCurrentThreadId();
    if (++g_entryRuns == 3) {
        // Removes itself before the wake, so that the loop does not call it again and the count
        // stays at the 3 the test expects.
        ExeRemovePollProc(&EntryPoll);
        ExeWake();
        return 0xFFFFFFFFu;
    }
    return 0;
}

TEST(ExeEntry, MainHandsTheLoopToAWorkerAndTheWakeEndsTheWait) {
    g_entryRuns = 0;
    g_afterRuns = 0;
    // ExeEntry returns only after ExeWake, which the third poll calls. The poll procedure runs on
    // a worker, so the thread it records differs from this one.
    int rc = ExeEntry([] { ExeAddPollProc(&EntryPoll); }, [] { ++g_afterRuns; });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(g_entryRuns.load(), 3);
    EXPECT_EQ(g_afterRuns.load(), 1);
    EXPECT_NE(g_entryThread.load(), GetCurrentThreadId());
}

TEST(ExeEntry, AWakeBeforeTheWaitReturnsAtOnce) {
    g_afterRuns = 0;
    // The wake comes from the start function, before anything waits. It has to be remembered until
    // the wait begins, or the wait would not end.
    int rc = ExeEntry([] { ExeWake(); }, [] { ++g_afterRuns; });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(g_afterRuns.load(), 1);
}

// A start that failed asks for a code (the client's start handler does so on a worker); the
// entry routine returns it once, and the next run starts again from 0.
TEST(ExeEntry, AnExitCodeAskedForIsReturnedOnce) {
    g_afterRuns = 0;
    int rc = ExeEntry(
        [] {
            ExeSetExitCode(3);
            ExeWake();
        },
        [] { ++g_afterRuns; });
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(g_afterRuns.load(), 1);
    EXPECT_EQ(ExeGetExitCode(), 0);
    EXPECT_EQ(ExeEntry([] { ExeWake(); }, [] {}), 0);
}

} // namespace
