// Named threads: records, the thread list, counters, the data folder.
#include "Exe/ExeApi.h"
#include "Exe/ExeThread.h"
#include "tests/Exe/ExeTestUtil.h"
#include "tests/support/HvChild.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ExeThread, LongNamesAreCutToFifteenCharactersAndTheListFollowsTheThread) {
    static TestEvent release;
    static std::atomic<uint32_t> seenUser{0};
    static wchar_t seenName[16];
    auto proc = [](ExeThreadRecord* r) -> uint32_t {
        seenUser = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->user));
        wcscpy(seenName, r->name);
        release.Wait();
        return 42;
    };
    uint32_t started = ExeGetCounter(EXE_COUNTER_THREADS_STARTED);
    ExeThreadHandle h = ExeThreadCreate(proc, reinterpret_cast<void*>(uintptr_t{77}), L"ABCDEFGHIJKLMNOPQRST");
    ASSERT_NE(h, ExeThreadHandle::None);
    ASSERT_TRUE(WaitUntil([] { return seenUser == 77; }));
    EXPECT_STREQ(seenName, L"ABCDEFGHIJKLMNO");
    wchar_t names[2048];
    ExeThreadListNames(names, 2048);
    EXPECT_NE(std::wstring(names).find(L"ABCDEFGHIJKLMNO\n"), std::wstring::npos);
    EXPECT_GE(ExeGetCounter(EXE_COUNTER_THREADS_STARTED), started + 1);
    release.Set();
    HANDLE raw = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h));
    ASSERT_EQ(WaitForSingleObject(raw, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(raw, &code);
    EXPECT_EQ(code, 42u);
    ExeThreadJoin(h);
    ExeThreadListNames(names, 2048);
    EXPECT_EQ(std::wstring(names).find(L"ABCDEFGHIJKLMNO"), std::wstring::npos);
}

TEST(ExeThread, DataFolderDefaultsToTheExecutableFolderAndKeepsItsFirstSetting) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    wchar_t dir[MAX_PATH];
    ExeGetDataDir(dir, MAX_PATH);
    EXPECT_EQ(std::wstring(dir), folder);
    ExeSetDataDir(L"C:\\elsewhere");
    ExeGetDataDir(dir, MAX_PATH);
    EXPECT_EQ(std::wstring(dir), folder);
}

TEST(ExeThread, AppFlagsAndNotedTime) {
    ExeSetAppInfo("Torvelin", 0x15);
    EXPECT_EQ(ExeGetAppFlags(), 0x15u);
    uint32_t a = ExeNoteTime();
    uint32_t b = ExeNoteTime();
    EXPECT_LE(b - a, 1000u);
}

} // namespace

namespace {

void PrintLog(int, const char* text) {
    fprintf(stderr, "LOG: %s\n", text);
}

uint32_t StuckProc(ExeThreadRecord*) {
    Sleep(INFINITE);
    return 0;
}

HV_CHILD_CASE(ExeShutdownWithAStuckThread) {
    ExeIoSetLogHook(&PrintLog);
    ExeThreadCreate(&StuckProc, nullptr, L"Stuck");
    DWORD start = GetTickCount();
    ExeThreadShutdown(100);
    fprintf(stderr, "waited %lu\n", static_cast<unsigned long>(GetTickCount() - start));
    fflush(stderr);
    ExitProcess(0);
}

HV_CHILD_CASE(ExeWaitWithoutStart) {
    ExeWaitForWake(); // never started: returns at once
    ExitProcess(0);
}

TEST(ExeThread, ShutdownWaitsTenSecondsForAStuckThreadThenReportsADeadlock) {
    HvChildResult r = HvRunChild("ExeShutdownWithAStuckThread");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("LOG: Deadlock on shutdown"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Thread Stuck"), std::string::npos) << r.output;
    size_t at = r.output.find("waited ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::stoul(r.output.substr(at + 7)), 9900u);
}

// File requests that keep both workers busy while the process exits: the at-exit shutdown
// then meets workers that still take the pool's locks.
void SlowNotice(ExeFile*, uint32_t, ExeFileNotice*, uintptr_t*) { Sleep(2); }

void QueueBusyWork() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring path = std::wstring(dir) + L"hvexit_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    uint32_t err = 0;
    ExeFile* f = ExeFileOpenPath(path.c_str(), &SlowNotice, &err, EXE_OPEN_WRITE, 0, nullptr, nullptr);
    if (!f) return;
    // Short requests, so that both workers take the pool's lock all the time; a few that
    // take a while, so that the shutdown meets them still running.
    for (int i = 0; i < 20000; ++i) ExeFileQueueMark(f, i % 500 == 0, nullptr);
    ExeFileClose(f, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
}

HV_CHILD_CASE(ExeExitWithBusyWorkers) {
    ExeIoSetLogHook(&PrintLog);
    ExeIoEnsureStarted(); // registers the at-exit shutdown before the pool's locks exist
    // Registered last, so it runs first at exit: the requests are queued as static
    // destruction and the shutdown begin.
    atexit(&QueueBusyWork);
    std::fprintf(stderr, "queued\n");
    std::fflush(stderr);
    std::exit(0); // as a program ends: the at-exit functions run
}

TEST(ExeIo, ExitWithBusyWorkersEndsWithoutADeadlock) {
    for (int run = 0; run < 4; ++run) {
        HvChildResult r = HvRunChild("ExeExitWithBusyWorkers", 120000);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("queued"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Deadlock on shutdown"), std::string::npos) << r.output;
    }
}

TEST(ExeIo, WaitingForTheWakeOfAPlatformNeverStartedReturnsAtOnce) {
    HvChildResult r = HvRunChild("ExeWaitWithoutStart", 20000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

} // namespace

namespace {

std::vector<std::string>* g_dumpLines = nullptr;

void KeepLog(int, const char* text) {
    if (g_dumpLines) g_dumpLines->push_back(text);
}

TEST(ExeThread, ADumpNamesEveryListedThreadWithItsPosition) {
    static TestEvent release;
    ExeThreadHandle h = ExeThreadCreate([](ExeThreadRecord*) -> uint32_t {
        release.Wait();
        return 0;
    }, nullptr, L"DumpMe");
    std::vector<std::string> lines;
    g_dumpLines = &lines;
    ExeIoSetLogHook(&KeepLog);
    ExeThreadDumpAll();
    ExeIoSetLogHook(nullptr);
    g_dumpLines = nullptr;
    release.Set();
    ExeThreadJoin(h);
    std::string all;
    for (auto& l : lines) all += l;
    EXPECT_NE(all.find("Thread DumpMe: pc "), std::string::npos) << all;
}

} // namespace
