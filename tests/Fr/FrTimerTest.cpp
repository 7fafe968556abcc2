/*
 * Drives frame timers through FrTimersTick with chosen tick lengths, so no result depends on a
 * real clock. TimerProc logs each timer message in g_fired and, steered by two globals, sets the
 * timer again or destroys its frame from inside the message. The fixture resets the log and both
 * globals before each test, since they outlive the frames.
 */
#include "FrTestSupport.h"

#include <cmath>

namespace {

struct Fired {
    FrameId frame;
    uint32_t id;
    float accumulated;
};
std::vector<Fired> g_fired;
float g_rearm = -1.0f;   // >= 0: set the fired timer again with this interval
bool g_destroyOnFire = false;

intptr_t TimerProc(const FrameMsg* msg, intptr_t wp, intptr_t) {
    if (msg->code == kFrameMsgTimer) {
        auto* rec = reinterpret_cast<FrameTimerRecord*>(wp);
        g_fired.push_back({msg->frame, rec->id, rec->accumulated});
        if (g_rearm >= 0.0f) FrameSetTimer(msg->frame, rec->id, g_rearm);
        if (g_destroyOnFire) FrameDestroy(msg->frame);
    }
    return 0;
}

class FrTimer : public FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        g_fired.clear();
        g_rearm = -1.0f;
        g_destroyOnFire = false;
    }
};

TEST_F(FrTimer, FiresWhenAccumulatedReachesInterval) {
    FrameId f = FrameCreate(0, 0, 0, TimerProc, 0, nullptr);
    FrameSetTimer(f, 3, 1.0f);
    FrTimersTick(0.4f);
    FrTimersTick(0.4f);
    EXPECT_TRUE(g_fired.empty());
    FrTimersTick(0.4f);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].id, 3u);
    // Three ticks of 0.4 make 1.2: the record carries the time really accumulated, not the
    // interval of 1.0.
    EXPECT_NEAR(g_fired[0].accumulated, 1.2f, 1e-5f);
    FrTimersTick(0.4f);
    EXPECT_EQ(g_fired.size(), 1u) << "one-shot";
}

TEST_F(FrTimer, ZeroSecondsFiresAtNextTick) {
    FrameId f = FrameCreate(0, 0, 0, TimerProc, 0, nullptr);
    FrameSetTimer(f, 1, 0.0f);
    FrTimersTick(0.0f);
    EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(FrTimer, TimerSetAgainFromItsMessageWaitsForTheNextTick) {
    FrameId f = FrameCreate(0, 0, 0, TimerProc, 0, nullptr);
    FrameId g = FrameCreate(0, 0, 0, TimerProc, 0, nullptr);
    FrameSetTimer(f, 1, 0.0f);
    FrameSetTimer(f, 2, 1.0f);
    FrameSetTimer(g, 5, 0.0f);
    g_rearm = 0.0f;
    FrTimersTick(0.5f);
    ASSERT_EQ(g_fired.size(), 2u) << "each 0-second timer once per tick";
    FrTimersTick(0.5f);
    // Timer 2 was advanced once per tick, not again when its frame set a new timer.
    ASSERT_EQ(g_fired.size(), 5u);
    // The second tick adds three entries: timer 2, now at 0.5 + 0.5 = 1.0, and the two timers set
    // again. Timer 2 comes first because it was set before them.
    EXPECT_EQ(g_fired[2].id, 2u);
    EXPECT_NEAR(g_fired[2].accumulated, 1.0f, 1e-6f);
    g_rearm = -1.0f;
}

TEST_F(FrTimer, KillRemovesEveryTimerWithTheId) {
    FrameId f = FrameCreate(0, 0, 0, TimerProc, 0, nullptr);
    FrameKillTimer(f, 9);
    FrameSetTimer(f, 4, 0.1f);
    // Setting an id again adds a second timer. Had the kill removed just one, the other would fire
    // in the 1.0 tick too.
    FrameSetTimer(f, 4, 0.2f);
    FrameSetTimer(f, 6, 0.1f);
    FrameKillTimer(f, 4);
    FrTimersTick(1.0f);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].id, 6u);
}

TEST_F(FrTimer, FrameDestroyedByItsOwnTimerEndsItsTick) {
    FrameId f = FrameCreate(0, 0, 0, TimerProc, 0, nullptr);
    FrameId g = FrameCreate(0, 0, 0, TimerProc, 0, nullptr);
    FrameSetTimer(f, 1, 0.0f);
    FrameSetTimer(f, 2, 0.0f);
    FrameSetTimer(g, 3, 0.0f);
    g_destroyOnFire = true;
    FrTimersTick(0.1f);
    // Three timers are due, but timer 2 goes with its frame; the tick still reaches g.
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0].frame, f);
    EXPECT_EQ(g_fired[1].frame, g);
    EXPECT_FALSE(FrameIsValid(f));
}

} // namespace
