// The tome: the turn state of its leaves (hot regions, grabs, releases, runs of leaves and their
// sounds, the spring), the spread geometry a turn record gives, and the tome in the book window:
// spreads, pages, contents, content hosts and the requests its notifications become.
#include "tests/UiBook/BookSupport.h"

#include "Base/rtl/Time.h"
#include "Const/ConstItem.h"
#include "Fr/FrInputApi.h"
#include "Ui/Book/BkBook.h"
#include "Ui/Book/BkPages.h"
#include "Ui/Book/BkSpread.h"
#include "Ui/UiSpring.h"

#include <cmath>

using namespace booktest;

namespace {

std::vector<uint32_t>& TurnSounds() {
    static std::vector<uint32_t> s;
    return s;
}
void RecordTurnSound(uint32_t n) { TurnSounds().push_back(n); }

// A turn state of `count` spreads open on `spread`, sounds recorded.
BkBook OpenOn(uint32_t count, uint32_t spread) {
    BkBook b;
    BkBookInit(&b);
    BkBookSetCount(&b, count);
    BkBookGoTo(&b, spread, true);
    return b;
}

// Steps until the turn state is idle (bounded).
void Settle(BkBook* b) {
    for (int i = 0; i < 2000 && (b->spread != b->spreadTarget || b->edge != b->edgeTarget); ++i) BkBookStep(b, 0.016f);
}

class BookTurnTest : public ::testing::Test {
protected:
    void SetUp() override {
        TurnSounds().clear();
        BkBookSetSoundProc(&RecordTurnSound);
    }
    void TearDown() override { BkBookSetSoundProc(nullptr); }
};

TEST(BookTurn, HotRegionsFirstHitWins) {
    struct Case {
        float x, y;
        uint32_t region, side;
    };
    const Case cases[] = {
        {0, 0, 0, kBkTurnBackward},     {63.9f, 63.9f, 0, kBkTurnBackward}, {64, 10, 4, kBkTurnBackward},
        {448, 0, 1, kBkTurnForward},    {511.9f, 63, 1, kBkTurnForward},    {10, 386, 2, kBkTurnBackward},
        {10, 385.9f, 4, kBkTurnBackward}, {500, 449.9f, 3, kBkTurnForward}, {255.9f, 200, 4, kBkTurnBackward},
        {256, 200, 5, kBkTurnForward},  {512, 200, 6, kBkTurnNone},         {100, 450, 6, kBkTurnNone},
        {-1, 10, 6, kBkTurnNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BkBookRegion(c.x, c.y), c.region) << c.x << "," << c.y;
        EXPECT_EQ(BkBookRegionSide(BkBookRegion(c.x, c.y)), c.side) << c.x << "," << c.y;
    }
}

TEST_F(BookTurnTest, ReleaseCompletesOrFallsBackByPosition) {
    struct Case {
        uint32_t spread;
        float grabX, grabY, releaseX, releaseY;
        bool completes;
    };
    const Case cases[] = {
        // Forward drags from the right page: completes left of 332.8.
        {2, 400, 200, 332.8f, 200, false},
        {2, 400, 200, 332.7f, 200, true},
        // Backward drags from the left page: completes right of 179.2.
        {2, 100, 200, 179.2f, 200, false},
        {2, 100, 200, 179.3f, 200, true},
        // A click on a corner turns; on the page body it falls back.
        {2, 500, 20, 500, 20, true},
        {2, 10, 420, 10, 420, true},
        {2, 400, 200, 400, 200, false},
        {2, 100, 200, 100, 200, false},
        // Released on another corner than the grabbed one: only the distance counts.
        {2, 500, 20, 500, 420, false},
    };
    for (const Case& c : cases) {
        BkBook b = OpenOn(5, c.spread);
        BkBookGrab(&b, c.grabX, c.grabY, 1000);
        ASSERT_NE(b.grip, kBkBookNoGrip);
        const bool forward = b.direction == kBkTurnForward;
        BkBookDrag(&b, c.releaseX);
        BkBookRelease(&b, c.releaseX, c.releaseY, 1500);
        EXPECT_EQ(b.grip, kBkBookNoGrip);
        const uint32_t target = c.completes ? (forward ? c.spread + 1 : c.spread - 1) : c.spread;
        EXPECT_EQ(b.spreadTarget, target) << c.grabX << " -> " << c.releaseX;
        const float edge = (c.completes == forward) ? 0.0f : 512.0f;
        EXPECT_EQ(b.edgeTarget, edge) << c.grabX << " -> " << c.releaseX;
        Settle(&b);
        EXPECT_EQ(b.spread, target);
    }
}

TEST_F(BookTurnTest, GrabsRefusedAtTheEndsWhileTurningAndWithOneSpread) {
    struct Case {
        uint32_t count, spread;
        float x, y;
        bool grabbed;
    };
    const Case cases[] = {
        {1, 0, 400, 200, false}, {1, 0, 100, 200, false}, // a single spread
        {5, 0, 100, 200, false}, {5, 0, 400, 200, true},  // the contents: nothing to go back to
        {5, 4, 400, 200, false}, {5, 4, 100, 200, true},  // the last spread
        {5, 2, 600, 200, false},                          // outside every region
    };
    for (const Case& c : cases) {
        BkBook b = OpenOn(c.count, c.spread);
        BkBookGrab(&b, c.x, c.y, 0);
        EXPECT_EQ(b.grip != kBkBookNoGrip, c.grabbed) << c.count << "/" << c.spread << " at " << c.x;
        if (c.grabbed) {
            EXPECT_EQ(b.revealed, int32_t(c.x >= 256 ? c.spread + 1 : c.spread - 1));
        }
    }
    // While a turn runs, a grab does nothing.
    BkBook b = OpenOn(5, 1);
    BkBookGoTo(&b, 3, false);
    BkBookGrab(&b, 400, 200, 0);
    EXPECT_EQ(b.grip, kBkBookNoGrip);
}

TEST_F(BookTurnTest, AQuickCompletedDragTurnsASlowOneDropsTheLeaf) {
    struct Case {
        uint32_t heldMs;
        float releaseX;
        uint32_t sound;
    };
    const Case cases[] = {{400, 100, kBkSoundTurn}, {1000, 100, kBkSoundTurn}, {1001, 100, kBkSoundDropped},
                          {300, 450, kBkSoundDropped}};
    for (const Case& c : cases) {
        TurnSounds().clear();
        BkBook b = OpenOn(5, 1);
        BkBookGrab(&b, 450, 200, 0xFFFFFF00u); // the clock wraps during the drag
        BkBookRelease(&b, c.releaseX, 200, 0xFFFFFF00u + c.heldMs);
        EXPECT_EQ(TurnSounds(), std::vector<uint32_t>{c.sound}) << c.heldMs << " at " << c.releaseX;
    }
}

TEST_F(BookTurnTest, RunsOfLeavesAnimateAtMostThreeWithTheirSounds) {
    struct Case {
        uint32_t from, to;
        uint32_t jumpedTo; // the open spread when the animation starts
        std::vector<uint32_t> sounds;
    };
    const Case cases[] = {
        {0, 10, 7, {kBkSoundRiffle}},
        {10, 0, 3, {kBkSoundRiffle}},
        {0, 3, 0, {kBkSoundRiffle}},
        {0, 2, 0, {kBkSoundTurn, kBkSoundTurn}},
        {5, 4, 5, {kBkSoundTurn}},
        {0, 0, 0, {kBkSoundTurn}}, // the contents button on the contents: no leaf, the turn sound
    };
    for (const Case& c : cases) {
        TurnSounds().clear();
        BkBook b = OpenOn(14, c.from);
        BkBookGoToFast(&b, c.to);
        EXPECT_EQ(b.spread, c.jumpedTo) << c.from << " -> " << c.to;
        EXPECT_EQ(b.spreadTarget, c.to);
        uint32_t leaves = 0;
        uint32_t last = b.spread;
        for (int i = 0; i < 2000 && (b.spread != b.spreadTarget || b.edge != b.edgeTarget); ++i) {
            BkBookStep(&b, 0.016f);
            if (b.spread != last) ++leaves, last = b.spread;
        }
        EXPECT_EQ(b.spread, c.to);
        EXPECT_EQ(b.revealed, -1);
        EXPECT_LE(leaves, 3u);
        EXPECT_EQ(TurnSounds(), c.sounds) << c.from << " -> " << c.to;
    }
}

TEST_F(BookTurnTest, ASpreadOutsideTheBookIsLoggedAndIgnored) {
    BkBook b = OpenOn(6, 2);
    const BkBook before = b;
    BkBookGoToFast(&b, 6);
    BkBookGoTo(&b, 40, false);
    EXPECT_EQ(b.spread, before.spread);
    EXPECT_EQ(b.spreadTarget, before.spreadTarget);
    EXPECT_EQ(b.edge, before.edge);
    EXPECT_TRUE(TurnSounds().empty());
}

TEST_F(BookTurnTest, TheEdgeFollowsTheSpringAndSnapsWithinOneUnit) {
    BkBook b = OpenOn(5, 1);
    BkBookGoTo(&b, 2, false); // forward: from 512 to 0
    EXPECT_EQ(b.edge, 512.0f);
    EXPECT_EQ(b.smoothTime, 0.1f);
    UiSpring s{0.1f, 512.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        BkBookStep(&b, 0.016f);
        UiSpringStep(&s, 0.016f);
        EXPECT_EQ(b.edge, s.current) << i;
        EXPECT_EQ(b.edgeSpeed, s.velocity) << i;
    }
    // Close to the target it snaps, and the leaf lands.
    b.edge = 0.9f;
    b.edgeSpeed = 0;
    BkBookStep(&b, 0.001f);
    EXPECT_EQ(b.edge, 0.0f);
    EXPECT_EQ(b.spread, 2u);
    EXPECT_EQ(b.revealed, -1);
}

TEST_F(BookTurnTest, AnAnimatedTurnStartedWhileTheEdgeMovesKeepsTheEdge) {
    BkBook b = OpenOn(8, 1);
    BkBookGoTo(&b, 2, false);
    BkBookStep(&b, 0.016f);
    const float edge = b.edge;
    ASSERT_GT(edge, 0.0f);
    ASSERT_LT(edge, 512.0f);
    BkBookGoTo(&b, 4, false);
    EXPECT_EQ(b.edge, edge);
    EXPECT_EQ(b.edgeTarget, 0.0f);
}

// ---- Spread geometry ---------------------------------------------------------------------

TEST(BookSpreadGeometry, PlacementsByTurnRecord) {
    struct Case {
        BkTurnRecord turn;
        bool left, right, shade1, shade2, swapped;
        float leftX, leftW, rightX, rightW, shift;
        uint32_t mirror;
        float alpha;
    };
    const Case cases[] = {
        // Whole: both halves, no strips.
        {{300, 1, kBkTurnForward}, true, true, false, false, false, 0.5f, 256, 256, 256, 0, 0, 1},
        // Forward at 300: halves of 106, the right one shifted by 150.
        {{300, 0, kBkTurnForward}, true, true, true, true, false, 300.5f, 106, 406, 106, -150, 1, 1},
        // Forward at 496 and 500: halves of 8 and 6 are hidden.
        {{496, 0, kBkTurnForward}, false, false, false, false, false, 496.5f, 8, 504, 8, -248, 1, 0},
        {{480, 0, kBkTurnForward}, true, true, true, true, false, 480.5f, 16, 496, 16, -240, 1, 0.1875f},
        // Backward at 16 hides, at 200 shows halves of 100 from the left edge, strips swapped.
        {{16, 0, kBkTurnBackward}, false, false, false, false, true, 0.5f, 8, 8, 8, -248, 0, 0},
        {{200, 0, kBkTurnBackward}, true, true, true, true, true, 0.5f, 100, 100, 100, -156, 0, 1},
        {{100, 0, kBkTurnBackward}, true, true, true, true, true, 0.5f, 50, 50, 50, -206, 0, 1},
        {{60, 0, kBkTurnBackward}, true, true, true, true, true, 0.5f, 30, 30, 30, -226, 0, 0.625f},
        // No direction while not whole: everything hidden.
        {{0, 0, kBkTurnNone}, false, false, false, false, false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        BkSpreadPlacement p;
        BkSpreadPlace(c.turn, &p);
        const std::string at = std::to_string(c.turn.edge) + " dir " + std::to_string(c.turn.direction);
        EXPECT_EQ(p.showLeft, c.left) << at;
        EXPECT_EQ(p.showRight, c.right) << at;
        EXPECT_EQ(p.showShade1, c.shade1) << at;
        EXPECT_EQ(p.showShade2, c.shade2) << at;
        EXPECT_EQ(p.shadesSwapped, c.swapped) << at;
        if (c.turn.direction > 1 && !c.turn.behind) continue;
        EXPECT_EQ(p.leftPos.x, c.leftX) << at;
        EXPECT_EQ(p.leftSize.w, c.leftW) << at;
        EXPECT_EQ(p.rightPos.x, c.rightX) << at;
        EXPECT_EQ(p.rightSize.w, c.rightW) << at;
        EXPECT_EQ(p.rightShift, c.shift) << at;
        if (!c.shade1 && !c.shade2) continue;
        EXPECT_EQ(p.mirror, c.mirror) << at;
        EXPECT_FLOAT_EQ(p.alpha, c.alpha) << at;
    }
}

TEST(BookSpreadGeometry, StripsSitOnBothSidesOfTheFold) {
    BkSpreadPlacement p;
    BkSpreadPlace(BkTurnRecord{100, 0, kBkTurnForward}, &p); // halves of 206, the fold at 306
    EXPECT_EQ(p.shade1Pos.x, 306 - 128 + 0.5f);
    EXPECT_EQ(p.shade1Size.w, 128.0f);
    EXPECT_EQ(p.shade2Pos.x, 305.5f);
    EXPECT_EQ(p.shade2Size.w, 128.0f);
    EXPECT_EQ(p.shade1Size.h, 450.0f);
    BkSpreadPlace(BkTurnRecord{100, 0, kBkTurnBackward}, &p); // halves of 50, the fold at 50
    EXPECT_EQ(p.shade1Pos.x, 0.5f);
    EXPECT_EQ(p.shade1Size.w, 50.0f);
    EXPECT_EQ(p.shade2Pos.x, 49.5f);
}

TEST(BookPageBack, SlotsAndMarginsByKindAndSide) {
    EXPECT_EQ(BkPageBackSlot(1, 1, 0), 0u);
    EXPECT_EQ(BkPageBackSlot(0, 1, 1), 6u);
    EXPECT_EQ(BkPageBackSlot(0, 0, 1), 4u);
    EXPECT_EQ(BkPageBackSlot(0, 0, 0), 3u);
    struct Case {
        uint32_t kind, side;
        float l, b, r, t;
    };
    const Case cases[] = {{1, 0, 8, 12, 16, 24}, {0, 1, 8, 20, 20, 24}, {0, 0, 20, 12, 8, 24}, {2, 2, 20, 12, 8, 24}};
    for (const Case& c : cases) {
        const FrameMargins m = BkPageBackMargins(c.kind, c.side);
        EXPECT_EQ(m.left, c.l);
        EXPECT_EQ(m.bottom, c.b);
        EXPECT_EQ(m.right, c.r);
        EXPECT_EQ(m.top, c.t);
    }
}

} // namespace
