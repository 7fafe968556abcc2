/*
 * Checks the two ways a frame gets its position: placing it directly in a rectangle, which can
 * shrink to leave room for the next frame, and giving its parent layout items that are applied in
 * the layout pass. The frames answer size queries from FrGeoTable, so a test sets the wanted size
 * there and can also read which queries were made. Positions are set first and read after
 * FrameLayoutPass. The y axis points up, so a lower-aligned frame starts at the smallest y. Misuse
 * is checked in child runs that are expected to assert.
 */
#include "FrGeoSupport.h"

#include "tests/support/HvChild.h"

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_layout_test {

namespace {

using FrPlace = FrGeoFixture;

TEST_F(FrPlace, ConsumingPlacesFramesSideBySide) {
    FrameId p = Parent(0, 0, 200, 100);
    FrameId a = FrGeoCreate(p, 0, 0, FrameSize{30, 20});
    FrameId b = FrGeoCreate(p, 0, 0, FrameSize{25, 20});
    FrameRect r{0, 0, 100, 50};
    FramePlaceLimits out{};
    // The rectangle is both input and output. Frame a takes 30 units from the left, so r starts at
    // 30 when b is placed; b then covers 30 to 55 and leaves r starting at 55.
    FramePlace(a, kFrameAlignLeft | kFrameAlignLower | kFrameConsumeWidth, &r, &out);
    FrExpectRect(r, 30, 0, 100, 50);
    EXPECT_FLOAT_EQ(out.x, 0);
    EXPECT_FLOAT_EQ(out.resultWidth, 30);
    EXPECT_FLOAT_EQ(out.resultHeight, 20);
    FramePlace(b, kFrameAlignLeft | kFrameAlignLower | kFrameConsumeWidth, &r, nullptr);
    FrExpectRect(r, 55, 0, 100, 50);
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(a), 0, 0, 30, 20);
    FrExpectRect(FrameGetFrameRect(b), 30, 0, 55, 20);
}

TEST_F(FrPlace, FlagsAndLimitsDecideTheSize) {
    FrameId p = Parent(0, 0, 200, 100);
    FrameId f = FrGeoCreate(p, 0, 0, FrameSize{60, 30});
    // want is the frame's rectangle after the pass, and rectAfter is what FramePlace leaves of the
    // rectangle it was given.
    struct Case { uint32_t flags; uint32_t limits; float lw, lh; FrameRect want; FrameRect rectAfter; };
    const FrameRect R{10, 10, 110, 60};
    // The frame wants 60 x 30 in a space of 100 x 50. Centring (0x2) gives x = 10 + (100 - 60) / 2
    // = 30 and y = 10 + (50 - 30) / 2 = 20. In the fifth row the width is raised to 80 and the
    // height cut to 20, so the right and upper edges give 110 - 80 = 30 and 60 - 20 = 40. Where an
    // axis is both filled and consumed, the rest collapses to the middle: x = 60 in the seventh
    // row, y = 35 in the last.
    const Case cases[] = {
        {0x20 | 0x40, 0, 0, 0, {10, 10, 110, 60}, R},
        {0x4 | 0x1, 0x2, 40, 0, {10, 10, 50, 40}, R},
        {0x4 | 0x1, 0x4, 40, 0, {10, 10, 70, 40}, R},
        {0x4 | 0x1, 0x1 | 0x8, 40, 15, {10, 10, 50, 25}, R},
        {0x8 | 0x10, 0x10 | 0x4, 80, 20, {30, 40, 110, 60}, R},
        {0x2, 0, 0, 0, {30, 20, 90, 50}, R},
        {0x20 | 0x1 | 0x80, 0, 0, 0, {10, 10, 110, 40}, {60, 10, 60, 60}},
        {0x8 | 0x10 | 0x80 | 0x100, 0, 0, 0, {50, 30, 110, 60}, {10, 10, 50, 30}},
        {0x4 | 0x40 | 0x100, 0, 0, 0, {10, 10, 70, 60}, {10, 35, 110, 35}},
    };
    for (const Case& c : cases) {
        // Dropping earlier queries lets the fill case show that its own placement asked for
        // nothing.
        FrGeoTable()[f].queries.clear();
        FrameRect r = R;
        FramePlaceLimits l{c.limits, c.lw, c.lh, 0, 0, 0, 0};
        FramePlace(f, c.flags, &r, &l);
        FrameLayoutPass();
        std::string what = "flags " + std::to_string(c.flags) + " limits " + std::to_string(c.limits);
        FrExpectRect(FrameGetFrameRect(f), c.want.x1, c.want.y1, c.want.x2, c.want.y2, what.c_str());
        FrExpectRect(r, c.rectAfter.x1, c.rectAfter.y1, c.rectAfter.x2, c.rectAfter.y2, what.c_str());
        if (c.flags == (0x20 | 0x40)) {
            EXPECT_TRUE(FrGeoTable()[f].queries.empty()) << "filling asks nothing";
        }
    }
}

// A consumed axis adds up and the other keeps the larger value. From 10 x 40, the first call gives
// 10 + 30 = 40 by max(40, 20) = 40, and the second gives max(40, 30) = 40 by 40 + 20 = 60. The
// frame keeps the rectangle set before.
TEST_F(FrPlace, StackingMeasuresWithoutMoving) {
    FrameId p = Parent(0, 0, 200, 100);
    FrameId f = FrGeoCreate(p, 0, 0, FrameSize{30, 20});
    FrameSetRect(f, FramePoint{1, 1}, FrameSize{5, 5});
    FrameRect r{0, 0, 100, 50};
    FrameSize extent{10, 40};
    FramePlaceStack(f, kFrameAlignLeft | kFrameAlignLower | kFrameConsumeWidth, &r, &extent, nullptr);
    EXPECT_FLOAT_EQ(extent.w, 40);
    EXPECT_FLOAT_EQ(extent.h, 40);
    FramePlaceStack(f, kFrameAlignLeft | kFrameAlignUpper | kFrameConsumeHeight, &r, &extent, nullptr);
    EXPECT_FLOAT_EQ(extent.w, 40);
    EXPECT_FLOAT_EQ(extent.h, 60);
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(f), 1, 1, 6, 6);
}

TEST_F(FrPlace, InsetStopsAtTheOppositeEdge) {
    struct Case { uint32_t edges; float amount; FrameRect want; };
    // An inset of 100 on a height of 50 stops with y1 at 50. With left and right both inset by 60,
    // the left edge moves to 60 first, and the right edge stops there instead of going on to 40.
    const Case cases[] = {
        {0x1, 100, {0, 50, 100, 50}}, {0x4, 30, {30, 0, 100, 50}},     {0x8, 30, {0, 0, 70, 50}},
        {0x10, 20, {0, 0, 100, 30}},  {0x4 | 0x8, 60, {60, 0, 60, 50}}, {0x1 | 0x10, 10, {0, 10, 100, 40}},
    };
    for (const Case& c : cases) {
        FrameRect r{0, 0, 100, 50};
        FrameSize total{1, 2};
        FrameRectInsetTrack(c.edges, &r, c.amount, &total);
        FrExpectRect(r, c.want.x1, c.want.y1, c.want.x2, c.want.y2);
        // The total grows by what was really taken, not by the amount asked for: the first row
        // adds 50 to the height, giving 52, not 102.
        EXPECT_FLOAT_EQ(total.w, 1 + 100 - (c.want.x2 - c.want.x1));
        EXPECT_FLOAT_EQ(total.h, 2 + 50 - (c.want.y2 - c.want.y1));
    }
}

using FrLayout = FrGeoFixture;

TEST_F(FrLayout, OneContainerItemAlignsTheChild) {
    struct Case { uint32_t flags; FrameSize want; FramePoint pos; };
    // The parent is 200 x 100. A 40 x 20 child is centred at (200 - 40) / 2 = 80 and (100 - 20) /
    // 2 = 40, and right-aligned at 200 - 40 = 160. The last row is wider than its parent and still
    // starts at 0.
    const Case cases[] = {
        {0x900, {40, 20}, {0, 40}},
        {0xA00, {40, 20}, {160, 40}},
        {0x800, {40, 20}, {80, 40}},
        {0x800 | 0x100 | 0x400, {40, 20}, {0, 80}},
        {0x900, {300, 20}, {0, 40}},
    };
    for (const Case& c : cases) {
        FrameId p = Parent(0, 0, 200, 100);
        FrameId child = FrGeoCreate(p, 0, 0, c.want);
        FrameLayoutAdd(p, 0, c.flags, 0xFFFFFFFFu);
        FrameLayoutPass();
        FramePoint pos;
        FrameSize size;
        FrameGetGeometry(child, &pos, &size, nullptr, nullptr);
        std::string what = "flags " + std::to_string(c.flags);
        EXPECT_FLOAT_EQ(pos.x, c.pos.x) << what;
        EXPECT_FLOAT_EQ(pos.y, c.pos.y) << what;
        // No wanted width is above 300, so this expects the full wanted width, even where the
        // parent has only 200.
        EXPECT_FLOAT_EQ(size.w, std::min(c.want.w, 300.0f)) << what;
        EXPECT_TRUE(FrameGetStyle(child) & kFrameStyleLayoutParent) << "a sized child tells its parent of changes";
        FrameDestroy(p);
    }
}

float FiveUnits() { return 5.0f; }

TEST_F(FrLayout, ItemsBesideTheirReferenceAndTheMeasuredSize) {
    // The hooks are shared by the frame system, so they are saved here and must be put back at the
    // end of the test.
    FrPartHooks saved = FrHooks();
    FrHooks().gapHeight = FiveUnits;
    FrameId p = Parent(0, 0, 200, 100);
    FrameId a = FrGeoCreate(p, 0, 1, FrameSize{40, 20});
    FrameId b = FrGeoCreate(p, 0, 2, FrameSize{30, 10});
    FrameId c = FrGeoCreate(p, 0, 3, FrameSize{30, 10});
    // Children are named by child id. Frame b goes beside the item added before it, at 40 + 5 =
    // 45; the gap comes from the gapHeight hook although it is horizontal here. Frame c names
    // child 1 as its reference and sits on top of it at y = 20.
    FrameLayoutAdd(p, 1, kFrameLayoutLeft | kFrameLayoutLower, 0xFFFFFFFFu);
    FrameLayoutAdd(p, 2, kFrameLayoutRightOf | kFrameLayoutGap, 0xFFFFFFFFu);
    FrameLayoutAdd(p, 3, kFrameLayoutAbove | kFrameLayoutLeft, 1);
    FrameLayoutPass();
    struct Case { FrameId f; float x, y; };
    for (const Case& k : {Case{a, 0, 0}, Case{b, 45, 0}, Case{c, 0, 20}}) {
        FramePoint pos;
        FrameGetGeometry(k.f, &pos, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, k.x) << k.f;
        EXPECT_FLOAT_EQ(pos.y, k.y) << k.f;
    }
    // The measured size spans all three items: 40 + 5 + 30 = 75 wide and 20 + 10 = 30 high.
    FrameSize need = FrameCalcSize(p, FrameSize{0, 0});
    EXPECT_FLOAT_EQ(need.w, 75);
    EXPECT_FLOAT_EQ(need.h, 30);
    FrHooks() = saved;
}

TEST_F(FrLayout, PopupsAndHiddenChildrenTakeNoRoom) {
    FrameId p = Parent(0, 0, 200, 100);
    FrGeoCreate(p, kFrameStylePopup, 1, FrameSize{40, 20});
    FrameLayoutAdd(p, 1, 0x900, 0xFFFFFFFFu);
    FrameSize need = FrameCalcSize(p, FrameSize{0, 0});
    EXPECT_FLOAT_EQ(need.w, 0);
    EXPECT_FLOAT_EQ(need.h, 0);

    FrameId q = Parent(0, 0, 200, 100);
    FrameId hidden = FrGeoCreate(q, kFrameStyleHidden, 1, FrameSize{40, 20});
    FrameLayoutAdd(q, 1, 0x900 | kFrameLayoutSkipHidden, 0xFFFFFFFFu);
    FrameLayoutAdd(q, 2, kFrameLayoutRightOf, 0xFFFFFFFFu); // no such child: an empty place
    // Cleared only after the items are added, so the final check covers just the measuring call.
    FrGeoTable()[hidden].queries.clear();
    FrameSize measured = FrameCalcSize(q, FrameSize{0, 0});
    EXPECT_FLOAT_EQ(measured.w, 0);
    EXPECT_FLOAT_EQ(measured.h, 0);
    EXPECT_TRUE(FrGeoTable()[hidden].queries.empty()) << "a hidden child is not asked";
}

TEST_F(FrLayout, OnlyWindowsMayLieOutsideTheClientArea) {
    struct Case { uint32_t style; float x; };
    // Right-aligning 300 units to the parent's right edge at 500 gives x = 200, which is left of
    // the parent. The popup stays there, while the plain and overlay children are moved to the
    // parent's left edge at 300.
    const Case cases[] = {{0, 300}, {kFrameStyleOverlay, 300}, {kFrameStylePopup, 200}};
    for (const Case& c : cases) {
        FrameId p = Parent(300, 0, 500, 100);
        FrameId child = FrGeoCreate(p, c.style, 0, FrameSize{300, 20});
        FrameLayoutAdd(p, 0, 0xA00, 0xFFFFFFFFu); // right-aligned, wider than the parent
        FrameLayoutPass();
        EXPECT_FLOAT_EQ(FrameGetFrameRect(child).x1, c.x) << "style " << c.style;
        FrameDestroy(p);
    }
}

TEST_F(FrLayout, FixedItemSizesAndFullWidth) {
    FrameId p = Parent(0, 0, 200, 100);
    FrameId a = FrGeoCreate(p, 0, 1, FrameSize{40, 20});
    // The full-width flag stretches the child from its wanted 40 to the parent's 200. The height
    // stays 20, so upper alignment puts it at y 80 to 100.
    FrameLayoutAdd(p, 1, 0x800 | kFrameLayoutLeft | kFrameLayoutUpper | kFrameLayoutFullWidth, 0xFFFFFFFFu);
    FrameLayoutPass();
    FrExpectRect(FrameGetFrameRect(a), 0, 80, 200, 100);
    EXPECT_GE(FrGeoTable()[p].laidOut.size(), 1u) << "adding an item lays the frame out again";
}

} // namespace

HV_CHILD_CASE(FrPlaceNoHorizontal) {
    FrStartup();
    FrameId f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameRect r{0, 0, 10, 10};
    // Only a vertical alignment is given, with nothing that decides the horizontal position.
    FramePlace(f, kFrameAlignLower, &r, nullptr);
}
HV_CHILD_CASE(FrPlaceInverted) {
    FrStartup();
    FrameId f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    // x1 is greater than x2. The flags are valid, so the rectangle alone is at fault.
    FrameRect r{10, 0, 0, 10};
    FramePlace(f, kFrameAlignLower | kFrameAlignLeft, &r, nullptr);
}
HV_CHILD_CASE(FrPlaceConsumeCentred) {
    FrStartup();
    FrameId f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameRect r{0, 0, 10, 10};
    // A centred frame would leave free space on both sides, which one rectangle cannot describe.
    FramePlace(f, kFrameAlignCentre | kFrameConsumeWidth, &r, nullptr); // consuming needs an edge
}
HV_CHILD_CASE(FrInsetNoEdge) {
    FrameRect r{0, 0, 10, 10};
    // 0x2 is not among the edge bits used by the inset test (0x1, 0x4, 0x8 and 0x10). The call
    // works on a plain rectangle, so nothing is started first.
    FrameRectInset(0x2, &r, 1);
}

TEST(FrLayoutMisuse, IsAnAssertion) {
    // Only the source is given, not a line, so each child case should break just one rule.
    for (const char* name : {"FrPlaceNoHorizontal", "FrPlaceInverted", "FrPlaceConsumeCentred", "FrInsetNoEdge"})
        EXPECT_TRUE(HvChildAsserted(HvRunChild(name), "FrLayout")) << name;
}

} // namespace fr_fr_layout_test
