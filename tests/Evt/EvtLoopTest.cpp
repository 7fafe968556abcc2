// The real loop: a program that starts through the entry routine, runs the event loop on
// the platform's workers with its own start handler, quits after a few frames and ends
// with every platform thread stopped.
#include "tests/Evt/EvtTestSupport.h"

#include "Exe/ExeApi.h"
#include "Exe/ExeEntry.h"
#include "Exe/ExeThread.h"
#include "Evt/EvtTest.h"
#include "Os/OsTest.h"
#include "Exe/ExeTest.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<uint32_t> s_frames{0};
std::atomic<uint32_t> s_shutdowns{0};
std::atomic<uint32_t> s_worker{0};
bool s_mixedThreads = false;

void OnFrame(const EvtMessage*, const void*) {
    uint32_t self = OsThreadCurrentId();
    uint32_t expected = 0;
    if (!s_worker.compare_exchange_strong(expected, self) && expected != self) s_mixedThreads = true;
    if (s_frames.fetch_add(1) + 1 == 5) EvtQuit();
}

void OnShutdown(const EvtMessage*, const void*) {
    s_shutdowns.fetch_add(1);
}

void LoopStart(const EvtMessage*, const void*) {
    EvtHandlerRegister(kEvtFrame, &OnFrame, 0);
    EvtHandlerRegister(kEvtShutdown, &OnShutdown, 0);
    EvtSetFrameLimit(60);
}

void LoopMain() {
    static uint8_t record[1140] = {};
    EvtStart(&LoopStart, sizeof record, record, nullptr);
}

void LoopAfter() {
    std::printf("frames %u shutdowns %u states %u mixed %d\n", s_frames.load(), s_shutdowns.load(),
                EvtSchedulerStateCount(), s_mixedThreads ? 1 : 0);
    std::fflush(stdout);
}

// Destroyed after the platform's at-exit shutdown (it is constructed before the platform
// starts), so it sees what that shutdown left running.
struct AfterShutdown {
    ~AfterShutdown() {
        wchar_t names[512] = {};
        ExeThreadListNames(names, 512);
        std::printf("threads live %u [%ls]\n", ExeGetCounter(EXE_COUNTER_THREADS_LIVE), names);
        std::fflush(stdout);
    }
};

} // namespace

HV_CHILD_CASE(EvtRealLoopQuitsAfterFiveFrames) {
    static AfterShutdown s_after;
    int code = ExeEntry(&LoopMain, &LoopAfter);
    std::printf("entry returned %d\n", code);
    std::fflush(stdout);
    std::exit(code); // a normal program end: the platform's at-exit shutdown runs
}

TEST(EvtLoop, RealLoopRunsFramesAndEndsWithEveryThreadStopped) {
    HvChildResult r = HvRunChild("EvtRealLoopQuitsAfterFiveFrames", 30000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("frames 5 shutdowns 1 states 0 mixed 0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("entry returned 0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("threads live 0 []"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Deadlock on shutdown"), std::string::npos) << r.output;
}

namespace {

void CrashOnThirdFrame(const EvtMessage*, const void*) {
    static uint32_t frames = 0;
    if (++frames == 3) *static_cast<volatile int*>(nullptr) = 1;
}

void CrashStart(const EvtMessage*, const void*) {
    EvtSetMapId(77);
    EvtHandlerRegister(kEvtFrame, &CrashOnThirdFrame, 0);
    EvtSetFrameLimit(60);
}

void CrashMain() {
    static uint8_t record[1140] = {};
    EvtStart(&CrashStart, sizeof record, record, nullptr);
}

} // namespace

HV_CHILD_CASE(EvtCrashInAHandler) {
    ExeEntry(&CrashMain, [] {});
    std::exit(0);
}

TEST(EvtLoop, ACrashInAHandlerAddsTheGameContextToTheReport) {
    HvChildResult r = HvRunChild("EvtCrashInAHandler", 30000);
    EXPECT_EQ(static_cast<uint32_t>(r.exitCode), 0xC0000005u) << r.output;
    size_t crash = r.output.find("*--> Crash <--*\r\nException: c0000005 \r\n");
    ASSERT_NE(crash, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("*--> Game Context <--*\r\nMapId: 77\r\nFlags: 0x", crash), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\r\nElapsedTime: 00:00:", crash), std::string::npos) << r.output;
}
