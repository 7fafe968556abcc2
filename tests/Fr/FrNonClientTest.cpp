// Non-client parts: moving a window by its caption, resizing it by its borders, the close box,
// message 41 and the resize cursors chosen over the borders.
#include "Engine/Frames/FrTest.h"
#include "FrInputHarness.h"

#include <algorithm>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_non_client_test {

namespace {

// Window makes a 100 by 100 popup with its lower left corner at (100, 100). Its recorded hit value
// decides which part the pointer is over, so (150, 150) can stand for a border, the caption or the
// close box alike.
class FrNonClient : public FrInputFixture {
protected:
    FrameId Window(uint32_t hit) {
        FrameId w = FrRecCreate(0, 100, 100, 100, 100, kFrameStylePopup);
        FrRecOf(w).hit = hit;
        return w;
    }
};

// The threshold is on the combined distance and is exclusive: (0, 4) is exactly 4 and does
// nothing, while (3, -4) has length 5 and moves although neither axis exceeds 4.
TEST_F(FrNonClient, ACaptionDragMovesOnlyPastFourUnits) {
    struct Case {
        float dx, dy;
        bool moves;
    } cases[] = {{3, 0, false}, {0, 4, false}, {5, 0, true}, {3, -4, true}, {-6, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        FrameId w = Window(kFrameHitCaption);
        MoveTo(150, 150);
        Press(0);
        MoveTo(150 + c.dx, 150 + c.dy);
        FrameLayoutPass();
        FrameRect r = FrameGetFrameRect(w);
        EXPECT_EQ(Count(w, kFrameMsgMoveStart), c.moves ? 1u : 0u);
        EXPECT_EQ((FrameGetState(w) & kFrameStateMoving) != 0, c.moves);
        if (c.moves) {
            // The threshold is not subtracted once the drag starts: a dx of 5 puts x1 at 105, not
            // 101.
            EXPECT_FLOAT_EQ(r.x1, 100 + c.dx) << "moved by the full distance";
            EXPECT_FLOAT_EQ(r.y1, 100 + c.dy);
        } else {
            EXPECT_FLOAT_EQ(r.x1, 100);
            EXPECT_FLOAT_EQ(r.y1, 100);
        }
        Release(0);
        // The end message pairs with a start, so a press that never became a move gets neither.
        EXPECT_EQ(Count(w, kFrameMsgMoveEnd), c.moves ? 1u : 0u);
        EXPECT_FALSE(FrameGetState(w) & kFrameStateMoving);
        FrameDestroy(w);
        Clear();
    }
}

// y grows upwards, so y1 is the bottom edge. The dragged edge stops where the minimum size is
// reached: the left edge pulled 200 units would land at 300, but stops at 200 - 10 = 190, or at
// 200 - 40 = 160 when the default width is 40. Corner hits move two edges, and the others stay.
TEST_F(FrNonClient, ResizingKeepsTheMinimumAndTheOppositeEdge) {
    struct Case {
        uint32_t hit;
        float dx, dy;
        int16_t defW;
        FrameRect expect;
    } cases[] = {
        {kFrameHitLeft, 200, 0, 0, {190, 100, 200, 200}},    // past the right edge: width 10
        {kFrameHitLeft, 200, 0, 40, {160, 100, 200, 200}},   // or the default width
        {kFrameHitRight, 30, 0, 0, {100, 100, 230, 200}},
        {kFrameHitTop, 0, 25, 0, {100, 100, 200, 225}},
        {kFrameHitBottom, 0, -25, 0, {100, 75, 200, 200}},
        {kFrameHitTopLeft, -10, 20, 0, {90, 100, 200, 220}},
        {kFrameHitBottomRight, 10, 20, 0, {100, 120, 210, 200}}, // dragging the bottom up shrinks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hit " << c.hit << " by " << c.dx << "," << c.dy);
        FrameId w = Window(c.hit);
        // A default of 0 sets no minimum of its own, which leaves the built-in width of 10 from
        // the first case.
        const int16_t def[2] = {c.defW, 0};
        FrameSetDefaultSize(w, def);
        FrameSetRect(w, FramePoint{100, 100}, FrameSize{100, 100});
        MoveTo(150, 150);
        Press(0);
        MoveTo(150 + c.dx, 150 + c.dy);
        FrameLayoutPass();
        EXPECT_EQ(Count(w, kFrameMsgSizeStart), 1u);
        FrameRect r = FrameGetFrameRect(w);
        EXPECT_FLOAT_EQ(r.x1, c.expect.x1);
        EXPECT_FLOAT_EQ(r.y1, c.expect.y1);
        EXPECT_FLOAT_EQ(r.x2, c.expect.x2);
        EXPECT_FLOAT_EQ(r.y2, c.expect.y2);
        Release(0);
        EXPECT_EQ(Count(w, kFrameMsgSizeEnd), 1u);
        FrameDestroy(w);
        Clear();
    }
}

// The limit applies to the resulting size, and the edge opposite the dragged one stays. Pulling
// the right edge by 300 would give a width of 400, so x2 stops at 100 + 150 = 250. With a maximum
// width of 160 the left edge stops at 200 - 160 = 40.
TEST_F(FrNonClient, ResizingStopsAtTheMaximumSize) {
    struct Case {
        uint32_t hit;
        float dx, dy;
        int16_t maxW, maxH;
        FrameRect expect;
    } cases[] = {
        {kFrameHitRight, 300, 0, 150, 0, {100, 100, 250, 200}},      // wider than the maximum
        {kFrameHitTop, 0, 300, 0, 140, {100, 100, 200, 240}},        // higher than the maximum
        {kFrameHitTopLeft, -300, 300, 160, 0, {40, 100, 200, 500}},   // only the width is limited
        {kFrameHitRight, 20, 0, 150, 150, {100, 100, 220, 200}},     // within the maximum
        {kFrameHitLeft, 100, 0, 150, 150, {190, 100, 200, 200}},     // shrinking is not limited
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hit " << c.hit << " by " << c.dx << "," << c.dy);
        FrameId w = Window(c.hit);
        // A zero leaves that axis unlimited, which is how the third case reaches y2 = 500.
        const int16_t max[2] = {c.maxW, c.maxH};
        FrameSetMaxSize(w, max);
        FrameSetRect(w, FramePoint{100, 100}, FrameSize{100, 100});
        MoveTo(150, 150);
        Press(0);
        MoveTo(150 + c.dx, 150 + c.dy);
        FrameLayoutPass();
        FrameRect r = FrameGetFrameRect(w);
        EXPECT_FLOAT_EQ(r.x1, c.expect.x1);
        EXPECT_FLOAT_EQ(r.y1, c.expect.y1);
        EXPECT_FLOAT_EQ(r.x2, c.expect.x2);
        EXPECT_FLOAT_EQ(r.y2, c.expect.y2);
        Release(0);
        FrameDestroy(w);
        Clear();
    }
}

TEST_F(FrNonClient, TheCloseBoxClosesOnlyWhenReleasedOverIt) {
    FrameId w = Window(kFrameHitClose);
    MoveTo(150, 150);
    Press(0);
    auto nc = Msgs(w, kFrameMsgNonclient);
    // The calls to back() below need at least one message.
    ASSERT_FALSE(nc.empty());
    EXPECT_EQ(nc.back().nonclient.pressed, kFrameHitClose);
    EXPECT_EQ(nc.back().nonclient.hover, kFrameHitClose);
    // changed is a bit mask indexed by hit code, with a bit set for a part whose state differs.
    EXPECT_TRUE(nc.back().nonclient.changed & (1u << kFrameHitClose));
    // Changing the recorded hit stands for sliding off the close box; the small move that follows
    // makes the frame look again at what lies under the pointer.
    FrRecOf(w).hit = kFrameHitCaption;
    MoveTo(151, 150);
    Release(0);
    EXPECT_TRUE(FrameIsValid(w)) << "released elsewhere";
    // Both start at 9, a value neither check accepts, so a getter that wrote nothing would be
    // noticed.
    uint32_t pressed = 9, hover = 9;
    FrameGetNonclientState(w, &pressed, &hover);
    EXPECT_EQ(pressed, 0u);
    EXPECT_EQ(hover, kFrameHitCaption);

    FrRecOf(w).hit = kFrameHitClose;
    MoveTo(150, 150);
    Press(0);
    FrRecOf(w).vetoClose = 1;
    // Cleared after the press, so the order checked below covers only messages sent by the
    // release.
    Clear();
    Release(0);
    EXPECT_TRUE(FrameIsValid(w)) << "a close request can be vetoed";
    // The close is asked first; only a vetoed close hears that nothing is pressed any more.
    std::vector<uint32_t> codes = Codes(w);
    auto query = std::find(codes.begin(), codes.end(), uint32_t{kFrameMsgCloseQuery});
    auto state = std::find(codes.begin(), codes.end(), uint32_t{kFrameMsgNonclient});
    ASSERT_NE(query, codes.end());
    ASSERT_NE(state, codes.end());
    // Compares positions in the message list: the close query has to come before the state change.
    EXPECT_LT(query - codes.begin(), state - codes.begin());
    nc = Msgs(w, kFrameMsgNonclient);
    EXPECT_EQ(nc.back().nonclient.pressed, 0u);
    EXPECT_EQ(nc.back().nonclient.hover, kFrameHitClose);
    FrRecOf(w).vetoClose = 0;
    // No move is needed, as the pointer is still over the close box. With the veto lifted, the
    // same press and release destroy the window.
    Press(0);
    Release(0);
    EXPECT_FALSE(FrameIsValid(w));
}

// The caption is pulled 20 units, far past the drag threshold, so only the other held button can
// explain why nothing moves.
TEST_F(FrNonClient, ALeftPressWithAnotherButtonHeldStartsNothing) {
    FrameId w = Window(kFrameHitCaption);
    MoveTo(150, 150);
    Press(2);
    Press(0);
    MoveTo(170, 150);
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(FrameGetFrameRect(w).x1, 100);
    EXPECT_EQ(Count(w, kFrameMsgMoveStart), 0u);
    // Both buttons are let go so that no press is left pending when the test ends.
    Release(0);
    Release(2);
}

TEST_F(FrNonClient, LeavingTheFrameResetsTheState) {
    FrameId w = Window(kFrameHitRight);
    MoveTo(150, 150);
    uint32_t pressed = 0, hover = 0;
    FrameGetNonclientState(w, &pressed, &hover);
    EXPECT_EQ(hover, kFrameHitRight);
    Clear();
    // Far outside the window, which spans 100 to 200 on both axes.
    MoveTo(600, 600);
    auto nc = Msgs(w, kFrameMsgNonclient);
    ASSERT_EQ(nc.size(), 1u);
    EXPECT_EQ(nc[0].nonclient.hover, 0u);
    // Compared for equality: only the part that lost the hover is flagged, and going to 0 sets no
    // bit of its own.
    EXPECT_EQ(nc[0].nonclient.changed, 1u << kFrameHitRight);
    FrameGetNonclientState(w, &pressed, &hover);
    EXPECT_EQ(hover, 0u);
}

} // namespace

} // namespace fr_fr_non_client_test
