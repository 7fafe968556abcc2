// Named threads: records, the thread list, counters, the data folder.
#include "Ed/EdErrorTesting.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeThread.h"
#include "tests/Exe/ExeTestUtil.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"
#include "Exe/ExeTest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks named threads and their list, the data folder and application info, and the shutdown,
// dump and watchdog paths. Threads under observation park on a static TestEvent, so a test can
// inspect them while they are listed and then release and join them. Cases that end the process or
// depend on its exit run in a child, and the parent judges the exit code and output. Log lines
// arrive through a hook: PrintLog sends them to stderr for the parent to read, KeepLog collects
// them in a vector.
TEST(ExeThread, LongNamesAreCutToFifteenCharactersAndTheListFollowsTheThread) {
    // Static, because a lambda used as a plain function pointer cannot capture locals.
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
    // The 20 letters are cut to A through O: 15 characters, which with the terminator fill the 16
    // of seenName.
    ExeThreadHandle h = ExeThreadCreate(proc, reinterpret_cast<void*>(uintptr_t{77}), L"ABCDEFGHIJKLMNOPQRST");
    ASSERT_NE(h, ExeThreadHandle::None);
    ASSERT_TRUE(WaitUntil([] { return seenUser == 77; }));
    EXPECT_STREQ(seenName, L"ABCDEFGHIJKLMNO");
    wchar_t names[2048];
    ExeThreadListNames(names, 2048);
    // The line break in the search text shows that the listed name ends right after the O.
    EXPECT_NE(std::wstring(names).find(L"ABCDEFGHIJKLMNO\n"), std::wstring::npos);
    // At least one more, since the counter covers the whole process and other threads may start
    // meanwhile.
    EXPECT_GE(ExeGetCounter(EXE_COUNTER_THREADS_STARTED), started + 1);
    release.Set();
    // The handle value is the Win32 handle itself. The exit code is read before ExeThreadJoin,
    // after which the test no longer uses the handle.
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
    // The + 1 keeps the final backslash, which the data folder is expected to have too.
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);
    wchar_t dir[MAX_PATH];
    ExeGetDataDir(dir, MAX_PATH);
    EXPECT_EQ(std::wstring(dir), folder);
    // The folder has already been read once, so this later setting must not change it.
    ExeSetDataDir(L"C:\\elsewhere");
    ExeGetDataDir(dir, MAX_PATH);
    EXPECT_EQ(std::wstring(dir), folder);
}

TEST(ExeThread, AppFlagsAndNotedTime) {
    ExeSetAppInfo("Torvelin", 0x15);
    EXPECT_EQ(ExeGetAppFlags(), 0x15u);
    char name[64] = {};
    ExeGetAppName(name, sizeof name);
    EXPECT_STREQ(name, "Torvelin");
    // The name is cut to its store of 63 characters and to the caller's capacity; null keeps it.
    const std::string longName(100, 'q');
    ExeSetAppInfo(longName.c_str(), 1);
    ExeGetAppName(name, sizeof name);
    EXPECT_EQ(std::string(name), longName.substr(0, 63));
    // A null name keeps the old one, but the flags are still replaced, here by 0. The small buffer
    // then takes four letters and the terminator.
    ExeSetAppInfo(nullptr, 0);
    char small[5] = {};
    ExeGetAppName(small, sizeof small);
    EXPECT_STREQ(small, "qqqq");
    EXPECT_EQ(ExeGetAppFlags(), 0u);
    uint32_t a = ExeNoteTime();
    uint32_t b = ExeNoteTime();
    // The unsigned difference stays correct even if the clock wraps between the two readings.
    EXPECT_LE(b - a, 1000u);
}

} // namespace

namespace {

void PrintLog(int, const char* text) {
    fprintf(stderr, "LOG: %s\n", text);
}

// Never returns, so the shutdown has to give up on this thread.
uint32_t StuckProc(ExeThreadRecord*) {
    Sleep(INFINITE);
    return 0;
}

HV_CHILD_CASE(ExeShutdownWithAStuckThread) {
    ExeIoSetLogHook(&PrintLog);
    ExeThreadCreate(&StuckProc, nullptr, L"Stuck");
    DWORD start = GetTickCount();
    // The 100 does not shorten the wait for a stuck thread: the parent expects at least 9900 ms.
    ExeThreadShutdown(100);
    fprintf(stderr, "waited %lu\n", static_cast<unsigned long>(GetTickCount() - start));
    // ExitProcess does not flush C streams, so the output is flushed by hand first.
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
    EXPECT_NE(r.output.find("*--> StuckThread 0x"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Check Deadlock"), std::string::npos) << r.output;
    size_t at = r.output.find("waited ");
    ASSERT_NE(at, std::string::npos);
    // "waited " has 7 characters, so the number starts at + 7. The bound lies 100 ms under ten
    // seconds to allow for the coarse steps of GetTickCount.
    EXPECT_GE(std::stoul(r.output.substr(at + 7)), 9900u);
}

// File requests that keep both workers busy while the process exits: the at-exit shutdown
// then meets workers that still take the pool's locks.
void SlowNotice(ExeFile*, uint32_t, ExeFileNotice*, uintptr_t*) { Sleep(2); }

// Queues 20000 marks, 40 of them with the flag set (every 500th). SlowNotice sleeps 2 ms in each
// notice, which keeps the workers occupied longer.
void QueueBusyWork() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // The process id gives each child a file of its own.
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
    // Whether the shutdown meets a busy worker depends on timing, so the case is run four times.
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

// The hook is a plain function without a user pointer, so it reaches the test's vector through
// this global. While it is null, KeepLog drops the lines.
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
    HvTempDir dir;
    std::wstring report = dir.Path(L"ExeThreadDump.log");
    DeleteFileW(report.c_str());
    EdErrorSetReportPath(report.c_str());
    // Set before the hook is installed and cleared after it is removed, so KeepLog has its vector
    // for the whole dump. The thread is released only later, so it is still listed when the dump
    // runs.
    g_dumpLines = &lines;
    ExeIoSetLogHook(&KeepLog);
    ExeThreadDumpAll();
    ExeIoSetLogHook(nullptr);
    g_dumpLines = nullptr;
    EdErrorSetReportPath(nullptr);
    release.Set();
    ExeThreadJoin(h);
    std::string all;
    // Joined into one text, so the search does not depend on how the log is split into lines.
    for (auto& l : lines) all += l;
    EXPECT_NE(all.find("Thread dump: "), std::string::npos) << all;
    // The dump is the crash reporter's: the thread's section with its registers and trace.
    std::string text;
    HANDLE f = CreateFileW(report.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    DeleteFileW(report.c_str());
    // Position 0 means that the report begins with this heading.
    EXPECT_EQ(text.find("*--> Crash <--*\r\nCheck Deadlock\r\n"), 0u) << text;
    size_t at = text.find("*--> DumpMeThread 0x");
    ASSERT_NE(at, std::string::npos) << text;
    // Searching from the thread's own heading skips the traces of threads dumped before it.
    size_t trace = text.find("*--> Trace <--*\r\nPc:", at);
    EXPECT_NE(trace, std::string::npos) << text;
    EXPECT_EQ(text.find("Error Logs"), std::string::npos) << text;
}

} // namespace

namespace {

// SendInput feeds the real keyboard state of the session, so each press needs a matching call with
// false, or the keys stay down for other programs too.
void PressChord(bool down) {
    const WORD keys[] = {'D', 'L', VK_MENU, VK_SHIFT, VK_CONTROL};
    INPUT in[5] = {};
    for (int i = 0; i < 5; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = keys[i];
        in[i].ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(5, in, sizeof(INPUT));
}

// The watchdog looks at the keys every 5 s: with the chord held, it dumps every thread.
HV_CHILD_CASE(ExeWatchdogChordDumps) {
    // The parent passes the report path as the child's argument.
    EdErrorSetReportPath(HvChildArgs().c_str());
    static TestEvent release;
    ExeThreadHandle h = ExeThreadCreate([](ExeThreadRecord*) -> uint32_t {
        release.Wait();
        return 0;
    }, nullptr, L"Chorded");
    PressChord(true);
    // 0x8000 is the bit for a key held down. Where injected input does not arrive, the watchdog
    // could not see the chord either, so the child ends with 3, distinct from 4 for a missing
    // dump.
    if ((GetAsyncKeyState('D') & 0x8000) == 0) {
        std::printf("no key state\n");
        std::fflush(stdout);
        ExitProcess(3);
    }
    ExeWatchdogSetFlags(1, 0);
    bool dumped = false;
    // 30 s leaves room for several of the watchdog's 5 s looks.
    for (DWORD start = GetTickCount(); !dumped && GetTickCount() - start < 30000;) {
        Sleep(100); // the watchdog runs on the real clock: poll its report up to the deadline
        // Write sharing lets the open succeed while the watchdog still has the report open for
        // writing. Until the file exists the open fails and the loop tries again.
        HANDLE f = CreateFileW(HvChildArgs().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        char buf[256] = {};
        DWORD got = 0;
        // Reading one byte less than the buffer keeps a terminator for strstr. 255 bytes are
        // enough, as the text looked for stands in the report's second line.
        ReadFile(f, buf, sizeof buf - 1, &got, nullptr);
        CloseHandle(f);
        dumped = strstr(buf, "Check Deadlock") != nullptr;
    }
    // Released before the exit on both outcomes, dumped or not.
    PressChord(false);
    release.Set();
    ExeThreadJoin(h);
    ExitProcess(dumped ? 0 : 4);
}

TEST(ExeWatchdog, TheKeyChordDumpsEveryThread) {
    HvTempDir dir;
    std::wstring report = dir.Path(L"ExeWatchdogChord.log");
    DeleteFileW(report.c_str());
    // The 60 s limit is longer than the child's own 30 s deadline, so the child can still report a
    // missing dump by its exit code.
    HvChildResult r = HvRunChildArgs("ExeWatchdogChordDumps", report, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("*--> ChordedThread 0x"), std::string::npos) << r.output;
    DeleteFileW(report.c_str());
}

} // namespace
