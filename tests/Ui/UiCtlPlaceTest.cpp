// The place control: waiting for a target without size, covering it, the hit codes, resizing
// from a handle keeps the opposite edges, the arrow keys nudge and store the placement, another
// window's placement change is ignored, a double click on the middle restores the placement,
// the end and show broadcasts.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/UiMsg.h"
#include "Ui/UiPrefPlacement.h"

namespace {

constexpr uint32_t kTargetId = 20;
constexpr uint32_t kWindow = 5;

// A target window that wants the size it is set to, or a fixed 60 x 40 with the fixed flag.
bool& FixedTarget() {
    static bool fixed = false;
    return fixed;
}
intptr_t TargetProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgSizeQuery && FixedTarget()) {
        if (auto* q = reinterpret_cast<const FrameSizeQuery*>(wp); q && q->answer) *q->answer = FrameSize{60, 40};
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class UiCtlPlaceTest : public UiArtHarness {
public:
    void SetUp() override {
        UiArtHarness::SetUp();
        FixedTarget() = false;
    }
    FrameId Place() {
        m_record = UiPlaceRecord{kTargetId, kWindow};
        return Create(&UiPlaceProc, 0, 30, reinterpret_cast<intptr_t>(&m_record));
    }
    // The target's rectangle is applied by a tick's layout pass; the next tick follows it.
    void Settle() {
        Step(0.016f);
        Step(0.016f);
    }
    static void Grab(FrameId place, uint32_t part, uint32_t word = 0) {
        FrameNonclientMsg n{word, 0, part, part};
        FrameMsgSend(place, kFrameMsgNonclient, reinterpret_cast<intptr_t>(&n), 0);
    }
    static void Key(FrameId place, uint32_t code) {
        FrameKeyMsg k{code, 0, 0};
        FrameMsgSend(place, kFrameMsgKeyDown, reinterpret_cast<intptr_t>(&k), 0);
    }
    static FrameRect RectOf(FrameId f) {
        FrameLayoutPass();
        return FrameGetFrameRect(f);
    }
    static PrPlacement Stored() {
        PrPlacement p{};
        PrGetPlacement(kWindow, &p);
        return p;
    }
    static PrPlacement FromFrame(FrameId target) {
        FramePlacement fp{};
        FrameGetPlacement(target, &fp);
        PrPlacement p{};
        UiPlacementFromFrame(kWindow, &fp, &p);
        return p;
    }
    UiPlaceRecord m_record{};
};

void ExpectSameRect(FrameRect a, FrameRect b, const char* what) {
    EXPECT_NEAR(a.x1, b.x1, 0.01f) << what;
    EXPECT_NEAR(a.y1, b.y1, 0.01f) << what;
    EXPECT_NEAR(a.x2, b.x2, 0.01f) << what;
    EXPECT_NEAR(a.y2, b.y2, 0.01f) << what;
}

TEST_F(UiCtlPlaceTest, HitCodesOfHandlesAndMiddle) {
    struct Case {
        float x, y;
        uint32_t code;
    } cases[] = {
        {0, 100, 4}, {203, 103, 5}, {196, 96, 5}, {196, 0, 6}, {0, 0, 7}, {-4, -4, 7}, {100, 96, 8},
        {196, 50, 9}, {100, 0, 10}, {0, 50, 11}, {-1, 50, 11}, {50, 50, 12}, {199, 20, 12},
        {204, 100, 0} /* box edges x2 and y2 are outside */, {-5, 50, 0}, {100, 110, 0}, {150, 100, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(UiPlaceHitCode(c.x, c.y, 200, 100), c.code) << c.x << "," << c.y;
    // A control of no size: only the handle boxes around its one point.
    EXPECT_EQ(UiPlaceHitCode(0, 0, 0, 0), 4u);
    EXPECT_EQ(UiPlaceHitCode(5, 5, 0, 0), 0u);
}

TEST_F(UiCtlPlaceTest, WaitsForATargetWithoutSizeThenCoversIt) {
    FrameId target = Create(&TargetProc, 0, kTargetId);
    FrameId place = Place();
    Settle();
    Step(0.016f);
    const FrameRect before = RectOf(place);
    EXPECT_EQ(before.x2 - before.x1, 0.0f);
    FrameSetRect(target, FramePoint{100, 200}, FrameSize{300, 150});
    Step(0.016f);
    // The size arrives with this tick's layout; the next tick covers it.
    Step(0.016f);
    ExpectSameRect(RectOf(place), RectOf(target), "covers the target");
    // A missing target is waited for as well, and never ends the process.
    FrameDestroy(target);
    Step(0.016f);
    Key(place, 30);
    Grab(place, 12);
    Step(0.016f);
    FrameId again = Create(&TargetProc, 0, kTargetId);
    FrameSetRect(again, FramePoint{10, 20}, FrameSize{30, 40});
    Step(0.016f);
    PrPlacementNotifyRecord own{kWindow, nullptr};
    Broadcast(kUiMsgPlacementChanged, &own);
    Settle();
    ExpectSameRect(RectOf(place), RectOf(again), "covers the new target");
}

TEST_F(UiCtlPlaceTest, HandlesKeepTheOppositeEdges) {
    FixedTarget() = true;
    FrameId target = Create(&TargetProc, 0, kTargetId);
    FrameSetRect(target, FramePoint{300, 300}, FrameSize{60, 40});
    FrameId place = Place();
    Settle();
    struct Case {
        uint32_t part;
        bool keepX2, keepY1;
    } cases[] = {{kUiPlacePartX1Y2, true, true}, {kUiPlacePartX2Y1, false, false}, {kUiPlacePartX2Y2, false, true},
                 {kUiPlacePartX1Y1, true, false}};
    for (const Case& c : cases) {
        FrameSetRect(place, FramePoint{300, 300}, FrameSize{60, 40});
        FrameLayoutPass();
        Grab(place, c.part);
        FrameSetRect(place, FramePoint{280, 290}, FrameSize{120, 90});
        const FrameRect p = RectOf(place);
        const FrameRect t = RectOf(target);
        EXPECT_NEAR(t.x2 - t.x1, 60.0f, 0.01f);
        if (c.keepX2) EXPECT_NEAR(t.x2, p.x2, 0.01f) << c.part;
        else EXPECT_NEAR(t.x1, p.x1, 0.01f) << c.part;
        if (c.keepY1) EXPECT_NEAR(t.y1, p.y1, 0.01f) << c.part;
        else EXPECT_NEAR(t.y2, p.y2, 0.01f) << c.part;
        Grab(place, 0);
    }
}

TEST_F(UiCtlPlaceTest, ArrowKeysNudgeAndStoreAndDoubleClickRestores) {
    FrameId target = Create(&TargetProc, 0, kTargetId);
    FrameSetRect(target, FramePoint{400, 300}, FrameSize{200, 100});
    const PrPlacement begun = Stored();
    FrameId place = Place();
    Settle();
    const FrameRect start = RectOf(target);
    FrameSetFocus(place);
    Key(place, 30);
    const float p = FramePixelSize();
    const FrameRect moved = RectOf(target);
    EXPECT_NEAR(moved.x1, start.x1 + p, 0.001f);
    EXPECT_NEAR(moved.y1, start.y1, 0.001f);
    ExpectSameRect(RectOf(place), moved, "the control moves along");
    EXPECT_TRUE(PrPlacementEqual(Stored(), FromFrame(target)));
    EXPECT_FALSE(PrPlacementEqual(Stored(), begun));
    // Other keys do nothing; Up moves along y.
    Key(place, 12);
    EXPECT_NEAR(RectOf(target).x1, moved.x1, 0.001f);
    Key(place, 31);
    EXPECT_NEAR(RectOf(target).y1, moved.y1 + p, 0.001f);
    // Another window's placement change is ignored: the control does not re-read its target.
    Step(0.016f);
    FrameSetRect(target, FramePoint{50, 50}, FrameSize{200, 100});
    PrPlacementNotifyRecord other{kWindow + 1, nullptr};
    Broadcast(kUiMsgPlacementChanged, &other);
    Step(0.016f);
    EXPECT_NEAR(RectOf(place).x1, moved.x1, 0.001f);
    // Its own window's change is followed at the next tick.
    PrPlacementNotifyRecord own{kWindow, nullptr};
    Broadcast(kUiMsgPlacementChanged, &own);
    Step(0.016f);
    ExpectSameRect(RectOf(place), RectOf(target), "re-read");
    // A double click on the middle restores the placement as editing began, keeping the shown flag.
    PrSetPlacementVisible(kWindow, 1);
    Grab(place, kUiPlacePartMove, 1);
    const PrPlacement now = Stored();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(now.f[i], begun.f[i]) << i;
    EXPECT_EQ(PrGetPlacementVisible(kWindow), 1u);
    EXPECT_EQ(Focus(), place);
}

TEST_F(UiCtlPlaceTest, ShowAndEndBroadcasts) {
    FrameId target = Create(&TargetProc, 0, kTargetId);
    FrameSetRect(target, FramePoint{400, 300}, FrameSize{200, 100});
    FrameId place = Place();
    Settle();
    Broadcast(kUiMsgPlaceControlsShow, nullptr, 0);
    EXPECT_FALSE(Shown(place));
    FrameBroadcast(kUiMsgPlaceControlsShow, 1, 0);
    EXPECT_TRUE(Shown(place));
    FrameBroadcast(kUiMsgPlacementEditEnd, 0, 0);
    EXPECT_FALSE(FrameIsValid(place));
    EXPECT_TRUE(FrameIsValid(target));
}

} // namespace
