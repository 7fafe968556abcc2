// Event contexts and the scheduler: the first run, time and frame events, elapsed-time
// limits, frame pacing, wake times, worker pinning, quit and shutdown.
#include "tests/Evt/EvtTestSupport.h"
#include "Base/rtl/Time.h"
#include "Evt/EvtTest.h"

#include <string>
#include <thread>

using namespace evttest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace evt_evt_scheduler_test {

namespace {

class EvtSchedulerTest : public EvtFixture {};

EvtContext* s_ctx = nullptr;
std::vector<uint64_t> s_frameStamps;
uint32_t s_endCalls = 0;

void OnTime(const EvtMessage*, const void* p) {
    Log().push_back("1:" + std::to_string(*static_cast<const uint32_t*>(p)));
}
void OnFrame(const EvtMessage* m, const void* p) {
    EXPECT_NE(m->frame, nullptr);
    Log().push_back("2:" + std::to_string(*static_cast<const uint32_t*>(p)));
    s_frameStamps.push_back(ClockUs());
}
void OnShutdown(const EvtMessage* m, const void*) {
    Log().push_back(std::string("6") + (m->flags & kEvtMsgLive ? ":live" : ""));
}
void OnPosted(const EvtMessage*, const void* p) {
    const auto* h = static_cast<const EvtPostHeader*>(p);
    Log().push_back("35:" + std::to_string(h->code));
    if (h->code == 1) {
        uint32_t v = 0;
        EvtPost(EvtContextCurrent(), 1, 2, &v, 4); // lands in the next run
    }
}

void RegisterAll() {
    s_ctx = EvtContextCurrent();
    EvtHandlerRegister(kEvtTime, &OnTime, 0);
    EvtHandlerRegister(kEvtFrame, &OnFrame, 0);
    EvtHandlerRegister(kEvtShutdown, &OnShutdown, 0);
    EvtHandlerRegister(kEvtPosted, &OnPosted, 0);
    EvtSetEndCallback([] { ++s_endCalls; });
}

void StartLoop(void (*setup)()) {
    StartSetup() = setup;
    s_frameStamps.clear();
    s_endCalls = 0;
    static uint8_t record[1140] = {};
    EvtStart(&StartHandler, sizeof record, record, nullptr);
}

} // namespace

class EvtSchedulerRun : public EvtSchedulerTest {
protected:
    void Start(void (*setup)() = &RegisterAll) {
        StartLoop(setup);
        Resync();
    }
};

namespace {

std::string Joined() {
    std::string s;
    for (auto& e : Log()) s += e + " ";
    Log().clear();
    return s;
}

} // namespace

TEST_F(EvtSchedulerRun, FirstRunDispatchesOnlyTheStartEvent) {
    Start();
    EXPECT_EQ(EvtHostRegisteredPollProc(), &EvtSchedulerTick);
    EXPECT_EQ(Tick(0), 0u);
    EXPECT_EQ(Joined(), "4:1140 ");
    EXPECT_EQ(Tick(16), 0u);
    EXPECT_EQ(Joined(), "1:16 2:16 ");
    EXPECT_EQ(Tick(5), 0u);
    EXPECT_EQ(Joined(), "1:5 2:5 ");
}

TEST_F(EvtSchedulerRun, ElapsedIsCappedAtTenMinutesAndNeverNegative) {
    Start();
    Tick(0);
    Log().clear();
    struct {
        int32_t step;
        const char* expect;
    } cases[] = {{3600000, "1:600000 2:600000 "}, {-20, "1:0 2:0 "}, {600001, "1:600000 2:600000 "},
                 {7, "1:7 2:7 "}};
    for (auto& k : cases) {
        m_now += static_cast<uint32_t>(k.step);
        // A clock reading that went back is not yet due by wake time; wake the context.
        EvtContextWakeAt(s_ctx, m_now);
        EvtSchedulerTick(m_now, 1);
        EXPECT_EQ(Joined(), k.expect) << k.step;
    }
}

TEST_F(EvtSchedulerRun, FrameLimitSpacesRunsByTheInterval) {
    Start([] {
        RegisterAll();
        EvtSetFrameLimit(60);
    });
    for (int i = 0; i < 2000 && s_frameStamps.size() < 12; ++i) EXPECT_EQ(TickDriven(), 0u);
    ASSERT_GE(s_frameStamps.size(), 12u);
    for (size_t i = 1; i < s_frameStamps.size(); ++i) {
        uint64_t gap = s_frameStamps[i] - s_frameStamps[i - 1];
        EXPECT_GE(gap, 16666u) << i;
        EXPECT_LT(gap, 16666u + 1500u) << i;
    }
}

TEST_F(EvtSchedulerRun, WithoutFrameLimitEveryPollRuns) {
    Start();
    Tick(0);
    for (int i = 0; i < 5; ++i) Tick(0);
    EXPECT_EQ(s_frameStamps.size(), 5u);
}

TEST_F(EvtSchedulerRun, WakeAtNeverPostpones) {
    Start();
    s_ctx = nullptr;
    Tick(0); // the start handler names the new context
    ASSERT_NE(s_ctx, nullptr);
    uint32_t wake = s_ctx->wake;
    EvtContextWakeAt(s_ctx, wake + 100);
    EXPECT_EQ(s_ctx->wake, wake);
    EvtContextWakeAt(s_ctx, wake - 5);
    EXPECT_EQ(s_ctx->wake, wake - 5);
}

TEST_F(EvtSchedulerRun, PinnedContextIsLeftToItsWorker) {
    Start();
    EXPECT_EQ(Tick(0, 1), 0u);
    Log().clear();
    EXPECT_EQ(Tick(10, 2), 1u); // the other worker must not run it
    EXPECT_EQ(Joined(), "");
    EXPECT_EQ(Tick(0, 1), 0u);
    EXPECT_EQ(Joined(), "1:10 2:10 ");
}

TEST_F(EvtSchedulerRun, QuitEndsTheLoopAndReleasesTheMainThread) {
    Start();
    Tick(0);
    Tick(16);
    Log().clear();
    EvtQuit();
    Resync();
    EXPECT_EQ(Tick(16), 0u);
    EXPECT_EQ(Joined(), "6:live ");
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
    EXPECT_EQ(s_endCalls, 1u);
    EXPECT_EQ(EvtHostTakeWakeCount(), 1u);
    EXPECT_EQ(EvtHostRegisteredPollProc(), nullptr);
    EXPECT_EQ(Tick(16), 0xFFFFFFFFu); // nothing left: no wish
}

TEST_F(EvtSchedulerRun, QuitWithoutEventStateReleasesAtOnce) {
    EvtQuit();
    EXPECT_EQ(EvtHostTakeWakeCount(), 1u);
    Start(); // refused: the loop is already ending
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
}

TEST_F(EvtSchedulerRun, ShutdownFromAHandlerEndsAfterThatRun) {
    Start([] {
        RegisterAll();
        EvtHandlerRegister(kEvtFrame, [](const EvtMessage*, const void*) { EvtShutdown(); }, -1);
    });
    Tick(0);
    Tick(16);
    EXPECT_EQ(Joined(), "4:1140 1:16 2:16 ");
    EXPECT_EQ(EvtSchedulerStateCount(), 1u);
    Tick(16);
    EXPECT_EQ(Joined(), "1:16 6:live ");
    EXPECT_EQ(EvtSchedulerStateCount(), 0u);
}

TEST_F(EvtSchedulerRun, PostsFromHandlersArriveInTheNextRun) {
    Start();
    Tick(0);
    uint32_t v = 0;
    ASSERT_EQ(EvtPost(s_ctx, 3, 1, &v, 4), 1);
    Log().clear();
    Tick(1);
    EXPECT_EQ(Joined(), "1:1 35:1 2:1 ");
    Tick(1);
    EXPECT_EQ(Joined(), "1:1 35:2 2:1 ");
}

TEST_F(EvtSchedulerRun, OnePostWakesTheContextUntilItsNextRun) {
    Start();
    Tick(0);
    Tick(60000); // the next wake is a minute ahead of the process clock
    Log().clear();
    uint32_t v = 0;
    // The first post files the context anew, due now; later ones before its run leave it.
    uint32_t before = s_ctx->seq;
    ASSERT_EQ(EvtPost(s_ctx, 3, 3, &v, 4), 1);
    uint32_t woken = s_ctx->seq;
    EXPECT_NE(woken, before);
    ASSERT_EQ(EvtPost(s_ctx, 3, 4, &v, 4), 1);
    EXPECT_EQ(s_ctx->seq, woken);
    Tick(1);
    EXPECT_EQ(Joined(), "1:1 35:3 35:4 2:1 ");
    // After the run a post wakes it again.
    uint32_t refiled = s_ctx->seq;
    ASSERT_EQ(EvtPost(s_ctx, 3, 5, &v, 4), 1);
    EXPECT_NE(s_ctx->seq, refiled);
    Tick(1);
    EXPECT_EQ(Joined(), "1:1 35:5 2:1 ");
}

TEST_F(EvtSchedulerRun, SimulatedClockFollowsTimeEvents) {
    static uint32_t s_seen[2];
    Start([] {
        RegisterAll();
        s_seen[0] = EvtHostTimeGetMs();
        EvtHandlerRegister(kEvtFrame, [](const EvtMessage*, const void*) { s_seen[1] = EvtHostTimeGetMs(); }, 0);
    });
    Tick(0);
    Tick(40);
    EXPECT_EQ(s_seen[1] - s_seen[0], 40u);
}

// The client's context publishes its clock with its time base and every time step: another
// thread (the sound thread, a worker) reads the frame's time, not the process clock.
TEST_F(EvtSchedulerRun, TheRunsClockIsPublishedForOtherThreads) {
    static uint32_t s_frame;
    Start([] {
        RegisterAll();
        EvtHandlerRegister(kEvtFrame, [](const EvtMessage*, const void*) { s_frame = EvtHostTimeGetMs(); }, 0);
    });
    Tick(0);
    for (uint32_t step : {40u, 1000u}) {
        s_frame = 0;
        Tick(step);
        ASSERT_NE(s_frame, 0u) << step;
        uint32_t seen = 0;
        std::thread([&seen] { seen = TimeGetRunMs(); }).join();
        EXPECT_EQ(seen, s_frame) << step;
    }
}

HV_CHILD_CASE(EvtStartWithContextCurrent) {
    UnitContext u;
    EvtStart(&StartHandler, 0, nullptr, nullptr);
}
HV_CHILD_CASE(EvtTickWorkerZero) {
    EvtSchedulerTick(0, 0);
}

TEST_F(EvtSchedulerRun, ProgrammingErrorsAssert) {
    for (const char* name : {"EvtStartWithContextCurrent", "EvtTickWorkerZero"}) {
        HvChildResult r = HvRunChild(name);
        EXPECT_TRUE(HvChildAsserted(r, "EvtApi")) << name;
    }
}

} // namespace evt_evt_scheduler_test
