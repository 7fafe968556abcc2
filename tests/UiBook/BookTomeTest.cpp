// The tome: the turn state of its leaves (hot regions, grabs, releases, runs of leaves and their
// sounds, the spring), the spread geometry a turn record gives, and the tome in the book window:
// spreads, pages, contents, content hosts and the requests its notifications become.
#include "tests/UiBook/BookSupport.h"

#include "Base/rtl/Time.h"
#include "Const/ConstItem.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Book/BkBook.h"
#include "Ui/Book/BkPages.h"
#include "Ui/Book/BkSpread.h"
#include "Ui/Book/BkTest.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <cmath>

using namespace booktest;

namespace {

// Function-local static, so one list lives for the whole test run and is shared by both fixtures.
// It is never emptied by itself: a test that compares the full list must clear it first, or sounds
// from earlier cases would show up in the comparison.
std::vector<uint32_t>& TurnSounds() {
    static std::vector<uint32_t> s;
    return s;
}
// A plain function rather than a capturing lambda, because the turn state takes a bare function
// pointer as its sound hook; that is why the record has to sit in static storage.
void RecordTurnSound(uint32_t n) { TurnSounds().push_back(n); }

// A turn state of `count` spreads open on `spread`, sounds recorded.
BkBook OpenOn(uint32_t count, uint32_t spread) {
    // The final true makes BkBookGoTo land at once instead of animating, so the returned state is
    // at rest and can be grabbed immediately. It also adds no sound, which lets callers compare
    // the list of sounds exactly afterwards.
    BkBook b;
    BkBookInit(&b);
    BkBookSetCount(&b, count);
    BkBookGoTo(&b, spread, true);
    return b;
}

// Steps until the turn state is idle (bounded).
void Settle(BkBook* b) {
    // Both conditions matter. A leaf that falls back never changes the spread, so only its edge
    // tells that it is still moving, while a run of leaves is finished only when the spread
    // matches too. The cap of 2000 steps of 0.016 is 32 simulated seconds; a turn that never ends
    // then fails in the caller's expectations instead of hanging the run.
    for (int i = 0; i < 2000 && (b->spread != b->spreadTarget || b->edge != b->edgeTarget); ++i) BkBookStep(b, 0.016f);
}

// For tests that drive a bare turn state without frames. Tests that loop over several cases clear
// the list again per case, since SetUp runs once per test.
class BookTurnTest : public ::testing::Test {
protected:
    void SetUp() override {
        TurnSounds().clear();
        BkBookSetSoundProc(&RecordTurnSound);
    }
    // The sound hook is global, so it is taken out again; otherwise later tests would keep writing
    // into the list.
    void TearDown() override { BkBookSetSoundProc(nullptr); }
};

// The corners are 64 units square and overlap the page bodies, so the order of the lookup decides:
// (10, 10) lies in corner 0 and in the left page 4, and the corner must win. Lower bounds belong
// to a region and upper bounds do not: x = 448 is already corner 1, while x = 512 and y = 450 are
// outside.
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
        // The side is derived from the region index, not from the point, so the index 6 for a miss
        // must also be accepted and give no direction.
        EXPECT_EQ(BkBookRegionSide(BkBookRegion(c.x, c.y)), c.side) << c.x << "," << c.y;
    }
}

// A release completes the turn in one of two ways: the pointer has travelled far enough, or it was
// grabbed and released in the same corner. The distance limits are 65% and 35% of the 512 wide
// spread, 512 * 0.65 = 332.8 and 512 * 0.35 = 179.2, and both are strict, so a release exactly on
// the limit falls back.
TEST_F(BookTurnTest, ReleaseCompletesOrFallsBackByPosition) {
    struct Case {
        uint32_t spread;
        float grabX, grabY, releaseX, releaseY;
        bool completes;
    };
    // In the last row the grab is in region 1 and the release in region 3. The corner rule does
    // not apply, and x = 500 is not left of 332.8, so the leaf falls back.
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
        // Spread 2 of 5 has a neighbour on both sides, so neither direction is refused for being
        // at an end.
        BkBook b = OpenOn(5, c.spread);
        BkBookGrab(&b, c.grabX, c.grabY, 1000);
        ASSERT_NE(b.grip, kBkBookNoGrip);
        // Taken while the leaf is still held, so that the expectations below do not depend on what
        // the release leaves in the direction field.
        const bool forward = b.direction == kBkTurnForward;
        BkBookDrag(&b, c.releaseX);
        BkBookRelease(&b, c.releaseX, c.releaseY, 1500);
        EXPECT_EQ(b.grip, kBkBookNoGrip);
        const uint32_t target = c.completes ? (forward ? c.spread + 1 : c.spread - 1) : c.spread;
        EXPECT_EQ(b.spreadTarget, target) << c.grabX << " -> " << c.releaseX;
        // The edge rests at 0 when the leaf lies on the left and at 512 when it lies on the right.
        // A completed forward turn and an abandoned backward one both end at 0; the other two
        // combinations end at 512. Comparing the two flags covers the four cases.
        const float edge = (c.completes == forward) ? 0.0f : 512.0f;
        EXPECT_EQ(b.edgeTarget, edge) << c.grabX << " -> " << c.releaseX;
        Settle(&b);
        EXPECT_EQ(b.spread, target);
    }
}

// A grab needs a spread to reveal in its direction and a turn state at rest. Refusal shows as an
// unchanged empty grip, so callers can send each mouse press without checking first.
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
            // The spread being uncovered is known as soon as the leaf is grabbed, before any drag.
            // For 5 spreads open on 0, a grab at x = 400 reveals 1; open on 4, a grab at x = 100
            // reveals 3.
            EXPECT_EQ(b.revealed, int32_t(c.x >= 256 ? c.spread + 1 : c.spread - 1));
        }
    }
    // While a turn runs, a grab does nothing.
    BkBook b = OpenOn(5, 1);
    // No step is made after this, so the edge has not moved yet: the grab must be refused from the
    // very start of a turn, not just once the leaf is visibly moving.
    BkBookGoTo(&b, 3, false);
    BkBookGrab(&b, 400, 200, 0);
    EXPECT_EQ(b.grip, kBkBookNoGrip);
}

// The turn sound needs both a completed turn and a hold of at most 1000 ms, the limit included.
// The last case is quick, but 450 is not left of 332.8, so the leaf falls back and the dropped
// sound plays.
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
        // The grab is 256 ms before the 32-bit clock wraps and the shortest hold is 300 ms, so
        // each release time is a small number: 0xFFFFFF00 + 400 gives 144. Only an unsigned
        // difference of the two times gives 400 back; comparing the times directly would see the
        // release before the grab.
        BkBookGrab(&b, 450, 200, 0xFFFFFF00u); // the clock wraps during the drag
        BkBookRelease(&b, c.releaseX, 200, 0xFFFFFF00u + c.heldMs);
        EXPECT_EQ(TurnSounds(), std::vector<uint32_t>{c.sound}) << c.heldMs << " at " << c.releaseX;
    }
}

// A far target is reached by jumping to three spreads before it and animating the rest: from 0 to
// 10 the book opens on 7, from 10 to 0 on 3. Runs of three or more leaves get a single riffle,
// while shorter runs play one turn sound per leaf, hence two sounds from 0 to 2.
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
        // Read after the jump, so the skipped spreads are not counted as leaves.
        uint32_t last = b.spread;
        // The same bounded loop as Settle, written out here because each change of the open spread
        // has to be counted as one landed leaf.
        for (int i = 0; i < 2000 && (b.spread != b.spreadTarget || b.edge != b.edgeTarget); ++i) {
            BkBookStep(&b, 0.016f);
            if (b.spread != last) ++leaves, last = b.spread;
        }
        EXPECT_EQ(b.spread, c.to);
        // With -1 no spread is being revealed, so the last leaf of the run has been fully put
        // away.
        EXPECT_EQ(b.revealed, -1);
        EXPECT_LE(leaves, 3u);
        EXPECT_EQ(TurnSounds(), c.sounds) << c.from << " -> " << c.to;
    }
}

// Spreads count from 0, so with 6 of them the index 6 is the first one outside and 5 the last
// valid one. The target must be rejected before any field is written and before a sound is played,
// for the jumping as well as the plain call.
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
    // A second spring with the same smoothing time and start runs beside the turn state. Exact
    // float equality is intended: it holds as long as the turn state makes the same spring step
    // with the same inputs, and breaks if it adds its own smoothing or clamping on the way.
    UiSpring s{0.1f, 512.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        BkBookStep(&b, 0.016f);
        UiSpringStep(&s, 0.016f);
        EXPECT_EQ(b.edge, s.current) << i;
        EXPECT_EQ(b.edgeSpeed, s.velocity) << i;
    }
    // Close to the target it snaps, and the leaf lands.
    b.edge = 0.9f;
    // With no speed and a step of 1 ms the spring alone would hardly move the edge from 0.9, so
    // reaching exactly 0 shows the snap. The snap is also what lands the leaf: the spread advances
    // and nothing stays revealed.
    b.edgeSpeed = 0;
    BkBookStep(&b, 0.001f);
    EXPECT_EQ(b.edge, 0.0f);
    EXPECT_EQ(b.spread, 2u);
    EXPECT_EQ(b.revealed, -1);
}

// Redirecting a running turn must not put the edge back to its starting side, or the visible leaf
// would jump. Only the spread to reach changes; the direction is still forward, so the edge keeps
// heading for 0. The two assertions in the middle make sure that the edge really is between its
// ends.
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
    // One turn record and the placement it must give. The rows use the 512 wide spread with pages
    // of 256. A half is (512 - edge) / 2 wide on a forward turn and edge / 2 on a backward one.
    struct Case {
        BkTurnRecord turn;
        bool left, right, shade1, shade2, swapped;
        // The shift is the width of a half minus 256. Forward at 300 the half is 212 / 2 = 106,
        // the right one starts at 300 + 106 = 406, and the shift is 106 - 256 = -150. Left halves
        // start half a unit further in.
        float leftX, leftW, rightX, rightW, shift;
        uint32_t mirror;
        // The two fractional values fit (half - 10) / 32, capped at 1: a half of 16 gives 6 / 32 =
        // 0.1875 and one of 30 gives 20 / 32 = 0.625. The strips thus fade out as the halves get
        // narrow, before everything is hidden at 8.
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
        // With no direction and not whole, only the visibility flags are compared; the zeros in
        // that row for positions and sizes are placeholders, not expected values.
        if (c.turn.direction > 1 && !c.turn.behind) continue;
        EXPECT_EQ(p.leftPos.x, c.leftX) << at;
        EXPECT_EQ(p.leftSize.w, c.leftW) << at;
        EXPECT_EQ(p.rightPos.x, c.rightX) << at;
        EXPECT_EQ(p.rightSize.w, c.rightW) << at;
        EXPECT_EQ(p.rightShift, c.shift) << at;
        // Mirror and alpha matter for the strips alone, so rows without strips leave them
        // unchecked, including the alpha of 1 in the whole row.
        if (!c.shade1 && !c.shade2) continue;
        EXPECT_EQ(p.mirror, c.mirror) << at;
        // Alpha is compared with a small tolerance, unlike the positions above, which must match
        // exactly.
        EXPECT_FLOAT_EQ(p.alpha, c.alpha) << at;
    }
}

// The first strip ends at the fold and the second starts there. A strip is 128 wide but never
// wider than its half: forward at 100 the half is 206 and the full 128 fits, while backward at 100
// the half is 50 and the first strip shrinks to 50, starting at the left edge.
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

// Changing the third slot argument moves a left page from slot 3 to 4, so the background can
// differ for otherwise equal pages.
TEST(BookPageBack, SlotsAndMarginsByKindAndSide) {
    EXPECT_EQ(BkPageBackSlot(1, 1, 0), 0u);
    EXPECT_EQ(BkPageBackSlot(0, 1, 1), 6u);
    EXPECT_EQ(BkPageBackSlot(0, 0, 1), 4u);
    EXPECT_EQ(BkPageBackSlot(0, 0, 0), 3u);
    struct Case {
        uint32_t kind, side;
        float l, b, r, t;
    };
    // Margins are listed as left, bottom, right, top. The last row passes a kind and side that no
    // other row uses and gets the same margins as kind 0 on side 0, so unexpected values end in a
    // default instead of reading past a table.
    const Case cases[] = {{1, 0, 8, 12, 16, 24}, {0, 1, 8, 20, 20, 24}, {0, 0, 20, 12, 8, 24}, {2, 2, 20, 12, 8, 24}};
    for (const Case& c : cases) {
        const FrameMargins m = BkPageBackMargins(c.kind, c.side);
        EXPECT_EQ(m.left, c.l);
        EXPECT_EQ(m.bottom, c.b);
        EXPECT_EQ(m.right, c.r);
        EXPECT_EQ(m.top, c.t);
    }
}

// ---- The tome in the book window -------------------------------------------------------------

class BookTomeTest : public BookTest {
public:
    // The base fixture is set up first, then the tome is registered as the presentation for kind
    // 0. This has to happen before a test opens a book, since Open is what brings the tome into
    // the window.
    void SetUp() override {
        BookTest::SetUp();
        BkMainSetKindProc(0, &BookTomeProc);
        TurnSounds().clear();
        BkBookSetSoundProc(&RecordTurnSound);
    }
    // The base teardown runs while the tome and the sound recorder are still registered; both
    // hooks are global and are removed only afterwards.
    void TearDown() override {
        BookTest::TearDown();
        BkBookSetSoundProc(nullptr);
        BkMainSetKindProc(0, nullptr);
    }
    FrameId Tome() const { return Presentation(); }
    // Points at the tome's live turn state, not a copy. Changes made through it take effect in the
    // tome, but the spread views follow only after an update.
    BkBook* Turn() const { return BkTomeGetBook(Tome()); }
    FrameId Spread(uint32_t id) const { return FrameGetChild(Tome(), id); }
    // The spread view whose pages show page n (the contents for 0), 0 when none.
    FrameId SpreadShowing(int32_t n) const {
        // The two views swap roles as leaves turn, so which one holds a page is not fixed and both
        // are searched. Page n sits on spread n, because spread 0 is the contents.
        for (uint32_t id : {kBkTomeChildSpreadA, kBkTomeChildSpreadB}) {
            const FrameId s = Spread(id);
            if (n == 0 && BkContentOf(s, kBkSpreadChildContentsLeft)) return s;
            if (n > 0 && BkPageNumberOf(BkContentOf(s, kBkSpreadChildLeft)) == n) return s;
        }
        return 0;
    }
    // Moves the turn state without animation and then runs a tome update of zero length, which
    // carries the new spread into the views. Without the update SpreadShowing would still find the
    // old page.
    void GoTo(uint32_t spread) {
        BkBookGoTo(Turn(), spread, true);
        BkTomeUpdate(Tome(), 0);
    }
    // Coordinates are in the tome's own space with y growing upwards, so (500, 20) is the lower
    // right corner. The pressed value matters for moves, where it tells whether the button is
    // held.
    void Mouse(uint32_t code, float x, float y, uint32_t pressed = 0) {
        FrameMouseMsg m{0, 0, x, y, 1, pressed, 0};
        FrameMsgSend(Tome(), code, reinterpret_cast<intptr_t>(&m), 0);
    }
    // Rows listed by a contents page (page numbers in list order).
    static std::vector<int32_t> RowsOf(FrameId contentsPage) {
        // Rows are looked up by page number, not by position on the half, so the loop must run
        // past the highest page used here, 18. Numbers without a row are skipped, which makes the
        // result of an empty half an empty list.
        std::vector<int32_t> pages;
        const FrameId rows = BkRowsOf(contentsPage, kBkContentsChildRows);
        for (uint32_t i = 0; i < 20; ++i)
            if (const FrameId row = BkRowOf(rows, i)) pages.push_back(BkPageNumberOf(row));
        return pages;
    }
    // A missing child and a hidden one both give false. Tests that need a child to be really gone
    // check FrameGetChild against 0 instead.
    static bool ChildShown(FrameId frame, uint32_t childId) {
        const FrameId c = FrameGetChild(frame, childId);
        return c && FrameIsShown(c);
    }
};

TEST_F(BookTomeTest, OpensOnTheContentsListingNinePagesPerHalf) {
    BookItem(700, 8); // 18 pages
    ASSERT_NE(Open(700), 0u);
    ASSERT_TRUE(FrameHasProc(Tome(), &BookTomeProc));
    // The 18 pages plus the contents spread in front of them.
    EXPECT_EQ(Turn()->spreadCount, 19u);
    EXPECT_EQ(Turn()->spread, 0u);
    const FrameId s = SpreadShowing(0);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(FrameGetChild(s, kBkSpreadChildLeft), 0u);
    const FrameId left = BkContentOf(s, kBkSpreadChildContentsLeft);
    const FrameId right = BkContentOf(s, kBkSpreadChildContentsRight);
    EXPECT_EQ(RowsOf(left), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(RowsOf(right), (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // The right half has rows of its own here, so there is no room for the cover; compare the
    // small book in the next test.
    EXPECT_FALSE(ChildShown(right, kBkContentsChildCover));
    // The other spread view is empty and hidden by its turn record (no direction).
    const FrameId other = Spread(s == Spread(0) ? 1 : 0);
    EXPECT_EQ(FrameGetChild(other, kBkSpreadChildContentsLeft), 0u);
    EXPECT_EQ(FrameGetChild(other, kBkSpreadChildLeft), 0u);
}

TEST_F(BookTomeTest, ASmallBookShowsItsCoverAndDescriptionOnTheRightContentsPage) {
    BookItem(701, 20); // 6 pages, a cover and a description
    ASSERT_NE(Open(701), 0u);
    const FrameId s = SpreadShowing(0);
    const FrameId left = BkContentOf(s, kBkSpreadChildContentsLeft);
    const FrameId right = BkContentOf(s, kBkSpreadChildContentsRight);
    // Six pages fit within the nine of the left half, so the right half gets an empty range and
    // shows the cover and description in place of its rows.
    EXPECT_EQ(RowsOf(left), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(RowsOf(right).empty());
    EXPECT_FALSE(ChildShown(left, kBkContentsChildCover));
    EXPECT_FALSE(ChildShown(left, kBkContentsChildDescription));
    EXPECT_TRUE(ChildShown(right, kBkContentsChildCover));
    EXPECT_TRUE(ChildShown(right, kBkContentsChildDescription));
    EXPECT_FALSE(ChildShown(right, kBkContentsChildRows));
    // A contents page for a book without pages: both halves get an empty range.
    const BkContentsRange none{1, 1, 0};
    // The refresh goes straight to the left page, which until now listed rows. That it switches to
    // the cover shows that the choice follows the empty range and not the side of the page.
    FrameSend(left, kBkMsgRefresh, reinterpret_cast<intptr_t>(&none), 0);
    EXPECT_TRUE(ChildShown(left, kBkContentsChildCover));
    EXPECT_TRUE(RowsOf(left).empty());
}

TEST_F(BookTomeTest, PagesShowWhatIsInTheBookAndWhatMayBeInserted) {
    BookItem(702, 0, 0b0001); // book 0: page 1 present (flags 7), pages 2-4 missing (flags 5)
    Carry(703, 27, 2);        // a carried copy of page 2
    ASSERT_NE(Open(702), 0u);
    // What the two halves of a page spread must show. The insert button needs a missing page
    // together with a carried copy of it, while the take-out button and the picture need the page
    // to be present.
    struct Case {
        uint32_t page;
        bool stamp, missingText, insert, takeOut, picture, corner;
    };
    const Case cases[] = {
        {1, false, false, false, true, true, true},  // present, may be taken out
        {2, true, true, true, false, false, true},   // missing with a carried copy
        {3, true, true, false, false, false, true},  // missing without a copy
        {4, true, true, false, false, false, false}, // the last page: no corner mark
    };
    for (const Case& c : cases) {
        GoTo(c.page);
        const FrameId s = SpreadShowing(int32_t(c.page));
        ASSERT_NE(s, 0u) << c.page;
        const FrameId left = BkContentOf(s, kBkSpreadChildLeft);
        const FrameId right = BkContentOf(s, kBkSpreadChildRight);
        EXPECT_EQ(BkPageNumberOf(right), int32_t(c.page));
        EXPECT_EQ(ChildShown(right, kBkRightChildStamp), c.stamp) << c.page;
        EXPECT_EQ(ChildShown(right, kBkRightChildMissingText), c.missingText) << c.page;
        EXPECT_EQ(ChildShown(right, kBkRightChildInsert), c.insert) << c.page;
        EXPECT_EQ(ChildShown(right, kBkRightChildInsertText), c.insert) << c.page;
        EXPECT_EQ(ChildShown(right, kBkRightChildNumber), true) << c.page;
        EXPECT_EQ(ChildShown(left, kBkLeftChildTakeOut), c.takeOut) << c.page;
        EXPECT_EQ(ChildShown(left, kBkLeftChildPicture), c.picture) << c.page;
        EXPECT_EQ(ChildShown(left, kBkLeftChildAction), false) << c.page; // book 0 has no action
        EXPECT_EQ(BkRightPageHasCorner(right), c.corner) << c.page;
        // The backgrounds: the left page's parchment follows its picture.
        uint32_t side = 9, noPicture = 9;
        // Both values start at 9, which is neither answer, so a getter that succeeds without
        // writing them is noticed.
        ASSERT_TRUE(BkPageBackGet(left, &side, &noPicture));
        EXPECT_EQ(side, 0u);
        EXPECT_EQ(noPicture, c.picture ? 0u : 1u) << c.page;
        ASSERT_TRUE(BkPageBackGet(right, &side, &noPicture));
        EXPECT_EQ(side, 1u);
    }
    uint32_t side = 9, noPicture = 9;
    GoTo(0);
    ASSERT_TRUE(BkPageBackGet(BkContentOf(SpreadShowing(0), kBkSpreadChildContentsRight), &side, &noPicture));
    EXPECT_EQ(side, 1u);
}

TEST_F(BookTomeTest, TheTakeOutButtonNeedsTheFlagBitAndTheActionButtonTheBooksFlag) {
    BookItem(704, 20, 0b111); // book 20: pages without the take-out bit, the action flag set
    ASSERT_NE(Open(704), 0u);
    GoTo(2);
    // Page 2 is in the book, as the mask has its bit set, and its picture is shown. The hidden
    // take-out button therefore comes from the page's flags and not from a missing page.
    const FrameId left = BkContentOf(SpreadShowing(2), kBkSpreadChildLeft);
    EXPECT_FALSE(ChildShown(left, kBkLeftChildTakeOut));
    EXPECT_TRUE(ChildShown(left, kBkLeftChildPicture));
    EXPECT_TRUE(ChildShown(left, kBkLeftChildAction));
}

TEST_F(BookTomeTest, IndexRowButtonsFollowThePage) {
    BookItem(705, 0, 0b0001);
    Carry(706, 27, 2);
    ASSERT_NE(Open(705), 0u);
    const FrameId contents = BkContentOf(SpreadShowing(0), kBkSpreadChildContentsLeft);
    const FrameId rows = BkRowsOf(contents, kBkContentsChildRows);
    struct Case {
        uint32_t page;
        bool enabled;
    };
    // The button follows the same rule as the insert button on the page itself: page 1 is already
    // there, page 2 is missing with a copy at hand, page 3 is missing without one. It stays in
    // place and is merely disabled otherwise.
    for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, false}}) {
        const FrameId row = BkRowOf(rows, c.page);
        ASSERT_NE(row, 0u);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(row, kBkRowChildButton)) != 0, c.enabled) << c.page;
        EXPECT_TRUE(ChildShown(row, kBkRowChildNumber)) << c.page;
    }
}

// Rebuilds the expected size from the row's own children, so the test holds for any font. If the
// margins were added both by the row and by its layout, the height would come out 8 too large.
TEST_F(BookTomeTest, AnIndexRowAsksForItsChildrenSideBySideAndItsMarginsOnce) {
    BookItem(705, 0, 0b0001);
    Carry(706, 27, 2);
    ASSERT_NE(Open(705), 0u);
    const FrameId contents = BkContentOf(SpreadShowing(0), kBkSpreadChildContentsLeft);
    const FrameId rows = BkRowsOf(contents, kBkContentsChildRows);
    const float offered = 300;
    for (uint32_t page : {1u, 2u, 3u}) {
        const FrameId row = BkRowOf(rows, page);
        ASSERT_NE(row, 0u) << page;
        const float font = FrameGetFontHeight(row);
        // The button, 2 units, the number and half a line on the right, then the caption
        // within what is left, at most two lines high; the margins (4 above, 4 below) on top.
        float width = 2, height = 0, left = offered;
        // Each child is measured with the width the earlier ones left over, since that width can
        // decide how text wraps. A button 20 wide, for example, leaves 300 - 20 - 2 = 278 for the
        // number.
        if (ChildShown(row, kBkRowChildButton)) {
            const FrameSize b = FrameCalcSize(FrameGetChild(row, kBkRowChildButton), FrameSize{left, 0});
            width += b.w, left -= b.w, height = std::max(height, b.h);
        }
        left -= 2;
        if (ChildShown(row, kBkRowChildNumber)) {
            const FrameSize n = FrameCalcSize(FrameGetChild(row, kBkRowChildNumber), FrameSize{left, 0});
            width += n.w + font / 2, left -= n.w + font / 2, height = std::max(height, n.h);
        }
        // A long caption may ask for more, but counts for two lines at most: with a line height of
        // 12, a caption 40 high adds 24.
        if (ChildShown(row, kBkRowChildCaption)) {
            const FrameSize c = FrameCalcSize(FrameGetChild(row, kBkRowChildCaption), FrameSize{left, 0});
            width += c.w, height = std::max(height, std::min(c.h, 2 * font));
        }
        // Guards against a row in which nothing is shown, where the comparison below would say
        // little.
        ASSERT_GT(height, 0.0f) << page;
        const FrameSize asked = FrameCalcSize(row, FrameSize{offered, 0});
        EXPECT_FLOAT_EQ(asked.w, width) << page;
        EXPECT_FLOAT_EQ(asked.h, height + 8) << page;
    }
}

TEST_F(BookTomeTest, ASpreadToldMinusOneEmptiesAndToldAgainRebuilds) {
    BookItem(707, 0, 0b0000);
    ASSERT_NE(Open(707), 0u);
    const FrameId s = Spread(0);
    // Message 71 tells a spread view its page: a positive number for a page, 0 for the contents,
    // -1 for nothing. It is sent directly to a view here, past the tome.
    FrameSend(s, 71, 2, 0);
    const FrameId right = BkContentOf(s, kBkSpreadChildRight);
    EXPECT_TRUE(ChildShown(right, kBkRightChildStamp));
    FrameSend(s, 71, uint32_t(-1), 0);
    for (uint32_t id : {kBkSpreadChildLeft, kBkSpreadChildRight, kBkSpreadChildContentsLeft,
                        kBkSpreadChildContentsRight})
        EXPECT_EQ(FrameGetChild(s, id), 0u) << id;
    // The shade strips belong to the spread itself and not to its content, so emptying the view
    // leaves them alive.
    EXPECT_NE(FrameGetChild(s, kBkSpreadChildShadeA), 0u);
    // The page arrives; told the same page again, the spread shows it anew.
    FrameSend(s, 71, 2, 0);
    const FrameId again = BkContentOf(s, kBkSpreadChildRight);
    ASSERT_NE(again, 0u);
    // Only the data changes here, not the page number. The spread must therefore not skip a
    // repeated message as already done, or the missing stamp would stay on a page that has
    // arrived.
    BkContextGet()->pageMask = 0b0010; // as a reload leaves it
    FrameSend(s, 71, 2, 0);
    // The page is looked up again instead of reusing the earlier id, since showing it anew may
    // replace the frame.
    EXPECT_FALSE(ChildShown(BkContentOf(s, kBkSpreadChildRight), kBkRightChildStamp));
    // The contents replace the page halves.
    FrameSend(s, 71, 0, 0);
    EXPECT_EQ(FrameGetChild(s, kBkSpreadChildLeft), 0u);
    EXPECT_NE(BkContentOf(s, kBkSpreadChildContentsRight), 0u);
}

TEST_F(BookTomeTest, ASpreadWithoutDirectionHidesEverythingAndATurnClipsItsHalves) {
    BookItem(708, 7, 0b11);
    ASSERT_NE(Open(708), 0u);
    const FrameId s = Create(&BookSpreadProc, 0, 34); // a spread view of its own, not fed by the tome
    // Gives the view the full 512 by 450 of an open book, the size the placement numbers are based
    // on.
    FrameSetRect(s, FramePoint{0, 0}, FrameSize{512, 450});
    FrameSend(s, 71, 2, 0);
    const FrameId l = FrameGetChild(s, kBkSpreadChildLeft), r = FrameGetChild(s, kBkSpreadChildRight);
    const FrameId a = FrameGetChild(s, kBkSpreadChildShadeA), b = FrameGetChild(s, kBkSpreadChildShadeB);
    const BkTurnRecord none{0, 0, kBkTurnNone};
    // Message 70 hands over a turn record. The view places its halves and strips by the same rules
    // that the geometry tests check on their own.
    FrameSend(s, 70, reinterpret_cast<intptr_t>(&none), 0);
    for (FrameId f : {l, r, a, b}) EXPECT_EQ(FrameIsShown(f), 0u);
    const BkTurnRecord forward{300, 0, kBkTurnForward};
    FrameSend(s, 70, reinterpret_cast<intptr_t>(&forward), 0);
    for (FrameId f : {l, r, a, b}) EXPECT_NE(FrameIsShown(f), 0u);
    // The positions are read after a step of zero length, so the frames get a pass without any
    // time going by.
    Step(0.0f);
    FramePoint pos{};
    FrameSize size{};
    FrameGetGeometry(r, &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, 406.0f);
    EXPECT_EQ(size.w, 106.0f);
    FrameGetGeometry(l, &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, 300.5f);
    EXPECT_EQ(size.w, 106.0f);
    FrameGetGeometry(a, &pos, &size, nullptr, nullptr);
    // The fold is at 406 and the half is 106, less than the full strip width of 128, so the strip
    // starts at 406 - 106 and not at 406 - 128.
    EXPECT_EQ(pos.x, 406 - 106 + 0.5f);
    // At 500 the halves would be (512 - 500) / 2 = 6 wide, under the size at which they are still
    // drawn, so the view hides them with their strips although the turn is not over.
    const BkTurnRecord late{500, 0, kBkTurnForward};
    FrameSend(s, 70, reinterpret_cast<intptr_t>(&late), 0);
    for (FrameId f : {l, r, a, b}) EXPECT_EQ(FrameIsShown(f), 0u);
}

TEST_F(BookTomeTest, AContentHostKeepsItsContentsLowCodes) {
    const FrameId host = Create(&BookContentHostProc, 0, 33);
    const BkContentDef def{0, &BkMainEmptyProc, 0};
    FrameSend(host, kBkHostReplace, reinterpret_cast<intptr_t>(&def), 0);
    const FrameId content = FrameGetChild(host, 0);
    ASSERT_NE(content, 0u);
    // Drops whatever creating and filling the host has recorded, so the list below holds only the
    // codes sent by the loop.
    ClearNotices();
    for (uint32_t code : {0u, 3u, 5u, 6u, 9u, 13u}) {
        // Codes up to 5 are the toolkit's own; they reach the host as its child's notifications.
        FrameNotifyRecord rec{content, 0, code, intptr_t(40 + code), 0, 0};
        // Plays the part of the child by sending the host the notification record itself. The
        // value 40 + code differs per code, so a passed-on notice can be matched to its origin:
        // code 9 must arrive with 49.
        FrameMsgSend(host, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&rec), 0);
    }
    EXPECT_EQ(NoticeCodes(host), (std::vector<uint32_t>{6, 9, 13}));
    EXPECT_EQ(NoticesOf(9, host).at(0).wparam, 49);
    // Replacing the content destroys the old one.
    FrameSend(host, kBkHostReplace, reinterpret_cast<intptr_t>(&def), 0);
    // The new definition is identical to the old one, yet the content is made afresh; ids of a
    // host's content must not be kept across a replace.
    EXPECT_FALSE(FrameIsValid(content));
    EXPECT_NE(FrameGetChild(host, 0), 0u);
}

TEST_F(BookTomeTest, ContentsRowsTurnFastAndPageButtonsBecomeRequests) {
    BookItem(709, 31, 0); // 13 pages
    ASSERT_NE(Open(709), 0u);
    const FrameId contents = BkContentOf(SpreadShowing(0), kBkSpreadChildContentsRight);
    const FrameId row = BkRowOf(BkRowsOf(contents, kBkContentsChildRows), 10);
    ASSERT_NE(row, 0u);
    TurnSounds().clear();
    // From the contents to page 10 is more than three leaves, so the book opens on 7 at once and
    // only the last three are animated.
    FrameNotify(row, 7, 0, 0); // the row's caption clicked
    EXPECT_EQ(Turn()->spread, 7u);
    EXPECT_EQ(Turn()->spreadTarget, 10u);
    Advance(3.0f, 0.02f);
    EXPECT_EQ(Turn()->spread, 10u);
    EXPECT_EQ(TurnSounds(), std::vector<uint32_t>{kBkSoundRiffle});
    EXPECT_NE(SpreadShowing(10), 0u);
    // The contents button goes back the same way.
    TurnSounds().clear();
    // From 10 back to 0 the jump lands on 3, the mirror image of the way there, again with one
    // riffle for the run.
    FrameNotify(FrameGetChild(Tome(), kBkTomeChildContents), 6, 0, 0);
    EXPECT_EQ(Turn()->spread, 3u);
    Advance(3.0f, 0.02f);
    EXPECT_EQ(Turn()->spread, 0u);
    EXPECT_EQ(TurnSounds(), std::vector<uint32_t>{kBkSoundRiffle});
}

TEST_F(BookTomeTest, PageButtonsBecomeItemRequests) {
    BookItem(710, 0, 0b0001);
    Carry(711, 27, 2);
    ASSERT_NE(Open(710), 0u);
    GoTo(1);
    // Clears requests recorded so far, so the list compared at the end holds just the two clicks,
    // in the order they were made.
    Sent().clear();
    const FrameId left = BkContentOf(SpreadShowing(1), kBkSpreadChildLeft);
    FrameNotify(FrameGetChild(left, kBkLeftChildTakeOut), 6, 0, 0);
    GoTo(2);
    const FrameId right = BkContentOf(SpreadShowing(2), kBkSpreadChildRight);
    FrameNotify(FrameGetChild(right, kBkRightChildInsert), 6, 0, 0);
    // Pages are counted from 0 in the requests: inserting page 2 sends 1, after the book 710 and
    // the carried copy 711.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{109, 710, 0, 0, 0xFF}, {108, 710, 711, 1}}));
}

TEST_F(BookTomeTest, DraggingALeafTurnsItOnTheInjectedClock) {
    BookItem(712, 7, 0);
    ASSERT_NE(Open(712), 0u);
    // Starting on spread 1 leaves a spread on either side, so the leaf can be turned forward and
    // back.
    GoTo(1);
    // A click on the lower-right corner turns forward with the turn sound.
    TurnSounds().clear();
    Mouse(kFrameMsgMouseDown, 500, 20);
    EXPECT_EQ(Turn()->grip, 1u);
    // Pressed and released in the same corner, so the turn completes without any distance covered.
    Mouse(kFrameMsgMouseUp, 500, 20);
    EXPECT_EQ(Turn()->spreadTarget, 2u);
    // Mid-turn the revealed spread sits on top, clipped by the leaf.
    Advance(0.05f, 0.05f);
    EXPECT_EQ(Turn()->revealed, 2);
    EXPECT_NE(SpreadShowing(2), 0u);
    Advance(2.0f, 0.02f);
    EXPECT_EQ(Turn()->spread, 2u);
    EXPECT_EQ(TurnSounds(), std::vector<uint32_t>{kBkSoundTurn});
    // A slow drag back: grabbed on the left page, moved with the button held, released late.
    TurnSounds().clear();
    Mouse(kFrameMsgMouseDown, 100, 200);
    Mouse(kFrameMsgMouseMove, 300, 200, 1);
    // While the leaf is held the edge target is the pointer's x, and the leaf follows it through
    // the spring.
    EXPECT_EQ(Turn()->edgeTarget, 300.0f);
    Mouse(kFrameMsgMouseMove, 400, 200, 0); // the button is not held: ignored
    EXPECT_EQ(Turn()->edgeTarget, 300.0f);
    // Passes the 1000 ms limit on the test clock, with the leaf still held. The release at 300 is
    // right of 179.2 and completes the turn back to spread 1, but the long hold makes it sound as
    // a dropped leaf.
    Advance(1.2f, 0.05f);
    Mouse(kFrameMsgMouseUp, 300, 200);
    EXPECT_EQ(TurnSounds(), std::vector<uint32_t>{kBkSoundDropped});
    Advance(2.0f, 0.02f);
    EXPECT_EQ(Turn()->spread, 1u);
}

} // namespace
