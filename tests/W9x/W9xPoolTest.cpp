// The worker pool: runner role, poll procedures and the task queue.
#include "Exe/ExeApi.h"
#include "Exe/ExeLocal.h"
#include "W9x/W9xLocal.h"
#include "tests/Exe/ExeTestUtil.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"
#include "W9x/W9xTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

TEST(W9xPool, NoPollProceduresMeansNoWish) {
    ASSERT_EQ(ExePollProcCount(), 0u);
    EXPECT_EQ(ExeRunPollProcs(0, 1), 0xFFFFFFFFu);
}

uint32_t Ask7(uint32_t, uint32_t) { return 7; }
uint32_t Ask3(uint32_t, uint32_t) { return 3; }
uint32_t AskNone(uint32_t, uint32_t) { return 0xFFFFFFFFu; }

TEST(W9xPool, RunGivesTheSmallestDelayAndClearsTheNoWaitFlagWhileRunning) {
    static std::atomic<uint32_t> flagInside{99};
    auto probe = [](uint32_t, uint32_t) -> uint32_t {
        flagInside = ExeIoGetNoWait();
        return 0xFFFFFFFFu;
    };
    // Registered procedures run on the workers too; register and run them directly here.
    ExeAddPollProc(&Ask7);
    ExeAddPollProc(&Ask3);
    ExeAddPollProc(&AskNone);
    ExeAddPollProc(probe);
    EXPECT_EQ(ExeRunPollProcs(100, 1), 3u);
    EXPECT_EQ(flagInside.load(), 0u);
    EXPECT_EQ(ExeIoGetNoWait(), 1u);
    ExeIoSetNoWait(0);
    ExeRemovePollProc(&Ask3);
    EXPECT_EQ(ExeRunPollProcs(100, 1), 7u);
    ExeIoSetNoWait(0);
    ExeRemovePollProc(&Ask7);
    ExeRemovePollProc(&AskNone);
    ExeRemovePollProc(probe);
    ExeRemovePollProc(probe); // absent: ignored
    EXPECT_EQ(ExePollProcCount(), 0u);
}

std::atomic<uint32_t> g_runnerThread{0};
std::atomic<uint32_t> g_runnerWorker{0};
std::atomic<int> g_spinRuns{0};
std::atomic<bool> g_spinStop{false};

uint32_t SpinProc(uint32_t, uint32_t worker) {
    if (g_spinStop) return 0xFFFFFFFFu;
    g_runnerThread = GetCurrentThreadId();
    g_runnerWorker = worker;
    ++g_spinRuns;
    return 0;
}

struct TaskProbe {
    std::atomic<int> done{0};
    std::atomic<uint32_t> thread{0};
    TestEvent release;
    bool block = false;
};

void ProbeNotify(ExeFile*, uint32_t, ExeFileNotice* notice, uintptr_t* user) {
    auto* probe = reinterpret_cast<TaskProbe*>(*user);
    probe->thread = GetCurrentThreadId();
    if (probe->block) probe->release.Wait();
    ++probe->done;
    (void)notice;
}

// A file in the program's scratch folder, which is removed when the program ends.
std::wstring TempPath(const wchar_t* name) {
    static HvTempDir s_temp;
    wchar_t full[MAX_PATH];
    GetFullPathNameW(s_temp.Path(name).c_str(), MAX_PATH, full, nullptr);
    return full;
}

TEST(W9xPool, ARunnerAskingForZeroKeepsItsRoleAndTheOtherWorkerServesTasks) {
    TaskProbe probe;
    uint32_t err = 0;
    std::wstring path = TempPath(L"hv_pool_runner.bin");
    ExeFile* file = ExeFileOpenPath(path.c_str(), &ProbeNotify, &err, EXE_OPEN_WRITE,
                                    reinterpret_cast<uintptr_t>(&probe), nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    g_spinStop = false;
    g_spinRuns = 0;
    ExeAddPollProc(&SpinProc);
    ExeFileQueueMark(file, 1, nullptr); // wakes a worker
    ASSERT_TRUE(WaitUntil([] { return g_spinRuns > 1000; }));
    int tasks = 0;
    for (int i = 0; i < 20; ++i) {
        ExeFileQueueMark(file, 1, nullptr);
        ++tasks;
    }
    ASSERT_TRUE(WaitUntil([&] { return probe.done == tasks + 1; }));
    EXPECT_NE(probe.thread.load(), g_runnerThread.load());
    EXPECT_TRUE(g_runnerWorker == 1 || g_runnerWorker == 2);
    g_spinStop = true;
    ExeRemovePollProc(&SpinProc);
    ExeFileClose(file, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    DeleteFileW(path.c_str());
}

// Holds the worker that runs it inside the run (once armed) until released.
std::atomic<bool> g_holdArmed{false};
TestEvent* g_holdInside = nullptr;
TestEvent* g_holdRelease = nullptr;

uint32_t HoldingProc(uint32_t, uint32_t) {
    if (g_holdArmed.exchange(false)) {
        g_holdInside->Set();
        g_holdRelease->Wait();
    }
    return 0xFFFFFFFFu;
}

std::atomic<int> g_lateRuns{0};
uint32_t LateProc(uint32_t, uint32_t) {
    ++g_lateRuns;
    return 0xFFFFFFFFu;
}

// The order the entry routine meets at start-up, driven: one worker holds the runner role with
// a copy of the list made before a procedure was added, and the wake after the adding reaches
// the other worker, which cannot take the role. The holder, once its run ends without a wish,
// runs the procedures again instead of sleeping with the wake lost.
TEST(W9xPool, AWakeWhileTheRoleIsHeldRunsTheProceduresAddedBeforeIt) {
    TestEvent inside, release;
    g_holdInside = &inside;
    g_holdRelease = &release;
    TaskProbe probe;
    uint32_t err = 0;
    std::wstring path = TempPath(L"hv_pool_held.bin");
    ExeFile* file = ExeFileOpenPath(path.c_str(), &ProbeNotify, &err, EXE_OPEN_WRITE,
                                    reinterpret_cast<uintptr_t>(&probe), nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    g_holdArmed = true;
    ExeAddPollProc(&HoldingProc);
    ExeFileQueueMark(file, 1, nullptr); // a worker wakes, takes the role and stays in the run
    ASSERT_TRUE(inside.Wait());
    g_lateRuns = 0;
    ExeAddPollProc(&LateProc);
    ExeFileQueueMark(file, 1, nullptr); // the other worker wakes and serves both tasks
    EXPECT_TRUE(WaitUntil([&] { return probe.done == 2; }));
    EXPECT_EQ(g_lateRuns.load(), 0);
    release.Set();
    EXPECT_TRUE(WaitUntil([] { return g_lateRuns > 0; }));
    ExeRemovePollProc(&LateProc);
    ExeRemovePollProc(&HoldingProc);
    ExeFileClose(file, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    DeleteFileW(path.c_str());
}

TEST(W9xPool, WaitingOnAnUnknownKeyReturnsAtOnceAndTimeoutZeroDoesNotWait) {
    EXPECT_EQ(ExeFileWait(nullptr, 0x7FFFFFF0u, 1000), 1u);
    TaskProbe probe;
    probe.block = true;
    uint32_t err = 0;
    std::wstring path = TempPath(L"hv_pool_wait.bin");
    ExeFile* file = ExeFileOpenPath(path.c_str(), &ProbeNotify, &err, EXE_OPEN_WRITE,
                                    reinterpret_cast<uintptr_t>(&probe), nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t key = ExeFileQueueMark(file, 1, nullptr);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(ExeFileWait(file, key, 0), 0u);
    EXPECT_EQ(ExeFileWait(file, key, 20), 0u);
    probe.release.Set();
    EXPECT_EQ(ExeFileWait(file, key, 10000), 1u);
    EXPECT_EQ(probe.done.load(), 1);
    ExeFileClose(file, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    DeleteFileW(path.c_str());
}

TEST(W9xPool, KeysWrapFromAllOnesToOne) {
    TaskProbe probe;
    uint32_t err = 0;
    std::wstring path = TempPath(L"hv_pool_keys.bin");
    ExeFile* file = ExeFileOpenPath(path.c_str(), &ProbeNotify, &err, EXE_OPEN_WRITE,
                                    reinterpret_cast<uintptr_t>(&probe), nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    W9xTaskSetKeyCounter(0xFFFFFFFEu);
    EXPECT_EQ(ExeFileQueueMark(file, 0, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(ExeFileQueueMark(file, 0, nullptr), 1u);
    EXPECT_EQ(ExeFileQueueMark(file, 0, nullptr), 2u);
    EXPECT_EQ(ExeFileWait(file, 2, 10000), 1u);
    ExeFileClose(file, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    DeleteFileW(path.c_str());
}

// The entry routine's wake comes before its wait, and a file is opened in between (which makes
// sure the pool runs): the wake is kept and the wait returns.
HV_CHILD_CASE(W9xWakeThenStartThenWait) {
    ExeIoEnsureStarted();
    ExeWake();
    TaskProbe probe;
    uint32_t err = 0;
    std::wstring path = TempPath(L"hv_pool_wake.bin");
    ExeFile* file = ExeFileOpenPath(path.c_str(), &ProbeNotify, &err, EXE_OPEN_WRITE,
                                    reinterpret_cast<uintptr_t>(&probe), nullptr, nullptr);
    if (file) ExeFileClose(file, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    DeleteFileW(path.c_str());
    ExeIoEnsureStarted();
    ExeWaitForWake();
    std::printf("woken\n");
    std::fflush(stdout);
    ExitProcess(0);
}

TEST(W9xPool, AWakeBeforeTheWaitOutlivesALaterStart) {
    HvChildResult r = HvRunChild("W9xWakeThenStartThenWait", 20000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("woken"), std::string::npos) << r.output;
}

} // namespace
