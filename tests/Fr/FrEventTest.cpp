// The frame system inside the event loop: the time tick lets dead ids come back and
// broadcasts message 61, the per-frame event broadcasts 60, advances the frame timers and
// runs the layout pass.
#include "Engine/Frames/FrTest.h"
#include "tests/Evt/EvtTestSupport.h"

#include "FrDrawSupport.h"
#include "FrGeoSupport.h"

#include "Os/OsInput.h"
#include "Os/OsWin.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_event_test {

namespace {

struct Seen {
    FrameId frame;
    uint32_t code;
    float smoothed, raw;
};
std::vector<Seen> g_seen;

intptr_t WatchProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTimeTick || msg->code == kFrameMsgUpdate) {
        const float* rec = reinterpret_cast<const float*>(wp);
        g_seen.push_back({msg->frame, msg->code, rec[0], rec[1]});
    }
    if (msg->code == kFrameMsgTimer) {
        auto* t = reinterpret_cast<FrameTimerRecord*>(wp);
        g_seen.push_back({msg->frame, kFrameMsgTimer, t->accumulated, 0});
    }
    return FrameDefaultProc(msg, wp, lp);
}

FrameId g_watch = 0;
FrameId g_dead = 0;

HGrDevice g_device = HGrDevice::None;

void StartFrames() {
    g_device = FrOpenStubDevice();
    FrameSystemStart(g_device);
    g_watch = FrameCreate(0, 0, 0, WatchProc, 0, nullptr);
    FrameSubscribe(g_watch, kFrameMsgTimeTick);
    FrameSubscribe(g_watch, kFrameMsgUpdate);
    FrameSetTimer(g_watch, 9, 1.0f);
    FrameSetRect(g_watch, FramePoint{10, 10}, FrameSize{20, 20});
    g_dead = FrameCreate(0, 0, 0, WatchProc, 0, nullptr);
    FrameDestroy(g_dead);
}

class FrEvents : public evttest::EvtFixture {
protected:
    void SetUp() override {
        evttest::EvtFixture::SetUp();
        g_seen.clear();
        evttest::StartSetup() = &StartFrames;
        static uint8_t record[1140] = {};
        EvtStart(&evttest::StartHandler, sizeof record, record, nullptr);
        Resync();
        Tick(0); // the start event
        // The window reports its size: frames are placed and drawn from the next run on.
        OsInputPostMessage(nullptr, WM_SIZE, 0, MAKELPARAM(1024, 768));
    }
    void TearDown() override {
        FrameSystemStop();
        evttest::EvtFixture::TearDown();
        FrCloseStubDevice(g_device);
        g_device = HGrDevice::None;
    }
};

TEST_F(FrEvents, TicksReleaseDeadIdsAdvanceTimersAndPlaceFrames) {
    EXPECT_FALSE(FrameIsValid(g_dead));
    EXPECT_NE(FrameCreate(0, 0, 0, WatchProc, 0, nullptr), g_dead) << "still dead before the tick";
    Tick(400);
    EXPECT_EQ(FrameCreate(0, 0, 0, WatchProc, 0, nullptr), g_dead) << "free again after the tick";
    // A long step passes through in full: 61 then 60 with 0.4 s each.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].code, static_cast<uint32_t>(kFrameMsgTimeTick));
    EXPECT_EQ(g_seen[1].code, static_cast<uint32_t>(kFrameMsgUpdate));
    EXPECT_FLOAT_EQ(g_seen[1].smoothed, 0.4f);
    EXPECT_FLOAT_EQ(g_seen[1].raw, 0.4f);
    FrExpectRect(FrameGetFrameRect(g_watch), 10, 10, 30, 30, "placed by the per-frame event");

    Tick(400);
    Tick(400);
    std::vector<float> fired;
    for (const Seen& s : g_seen)
        if (s.code == kFrameMsgTimer) fired.push_back(s.smoothed);
    ASSERT_EQ(fired.size(), 1u) << "a 1 s timer fires on the third 0.4 s tick";
    EXPECT_NEAR(fired[0], 1.2f, 1e-5f);
}

TEST_F(FrEvents, ShortStepsFollowTheRunningAverage) {
    Tick(1000);
    EXPECT_FLOAT_EQ(FrameStepSmoothed(), 1.0f);
    float rawSum = 0.0f, smoothSum = 0.0f;
    for (int i = 0; i < 60; ++i) {
        Tick(16);
        rawSum += FrameStepRaw();
        smoothSum += FrameStepSmoothed();
    }
    EXPECT_NEAR(FrameStepSmoothed(), 0.016f, 0.001f);
    EXPECT_NEAR(smoothSum, rawSum, 0.01f) << "what the average differs from is carried, not lost";
}

} // namespace

} // namespace fr_fr_event_test
