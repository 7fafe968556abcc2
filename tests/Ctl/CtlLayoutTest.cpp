// Ui::CLayout: rows and columns of child frames and gaps, margins, limits, hidden children,
// measuring against unbounded space, the node pool, and the asserted structural faults.
#include "tests/Fr/FrGeoSupport.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlLayout.h"
#include "Engine/Controls/CtlTest.h"

namespace {

using Ui::CLayout;

// Holds a 400 by 100 window and a layout bound to it. The tests create children with fixed wanted
// sizes, describe them to the layout by child id, apply it and compare the placed rectangles. y
// grows upward, so the top of the window is at 100.
class CtlLayoutTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        // The table is reached through a free function and outlives a single test, so it is
        // emptied both before and after each one.
        FrGeoTable().clear();
        window = CreateAt(&FrameDefaultProc, FrameRect{0, 0, 400, 100}, 0, 1);
        layout.SetFrame(window);
    }
    void TearDown() override {
        // The layout gives its nodes back while the window and its children still exist.
        layout.Clear();
        FrGeoTable().clear();
        UiHarness::TearDown();
    }
    FrameId Child(uint32_t id, FrameSize want) { return FrGeoCreate(window, 0, id, want); }
    FrameRect Placed(FrameId f) {
        // The layout pass has to run first, or the rectangle would not yet reflect the last Apply.
        // The result is made relative to the window's client area, so expectations do not depend
        // on where the window stands.
        FrameLayoutPass();
        const FrameRect r = FrameGetFrameRect(f), w = FrameGetClientRect(window);
        return FrameRect{r.x1 - w.x1, r.y1 - w.y1, r.x2 - w.x1, r.y2 - w.y1};
    }
    void Apply() { layout.Apply(FrameRect{0, 0, 400, 100}); }

    FrameId window = 0;
    CLayout layout;
};

TEST_F(CtlLayoutTest, StackedFramesWithMarginsSitTwiceTheMarginApart) {
    FrameId f[3];
    layout.BeginRow(3, 3, 0);
    for (uint32_t i = 0; i < 3; ++i) {
        f[i] = Child(10 + i, FrameSize{50, 20});
        layout.AddFrame(10 + i, 0, 1, 1)->SetMargins(FrameRect{4, 4, 4, 4});
    }
    layout.EndGroup();
    Apply();
    // Neighbouring margins add up and do not merge: the first frame ends at 54, and 54 + 4 + 4 =
    // 62 starts the second. Each frame takes 50 + 8 units of width, so three measure 174.
    // Vertically the 20 high frames are centred in 4 to 96, which gives 40 to 60.
    FrExpectRect(Placed(f[0]), 4, 40, 54, 60, "first");
    FrExpectRect(Placed(f[1]), 62, 40, 112, 60, "second");
    FrExpectRect(Placed(f[2]), 120, 40, 170, 60, "third");
    const FrameSize s = layout.Measure(FrameSize{400, 100});
    EXPECT_FLOAT_EQ(s.w, 3 * 58.0f);
    EXPECT_FLOAT_EQ(s.h, 28.0f);
}

TEST_F(CtlLayoutTest, AHiddenChildFreesItsSpaceUnlessItKeepsIt) {
    for (uint32_t keep = 0; keep < 2; ++keep) {
        FrameId f[3];
        layout.BeginRow(3, 3, 0);
        for (uint32_t i = 0; i < 3; ++i) {
            // The children of the first round are still in the window during the second, so the
            // ids move from 10 to 12 on to 20 to 22. Otherwise the layout could find the old
            // frames.
            f[i] = Child(10 + i + 10 * keep, FrameSize{50, 20});
            CLayout::SizeNode* n = layout.AddFrame(10 + i + 10 * keep, 0, 1, 1);
            if (i == 1) n->SetKeepWhenHidden(keep);
        }
        layout.EndGroup();
        FrameShow(f[1], 0);
        Apply();
        // With the hidden middle child giving up its 50 units the third starts at 50; when the
        // space is kept it starts at 100.
        EXPECT_FLOAT_EQ(Placed(f[2]).x1, keep ? 100.0f : 50.0f) << "keep " << keep;
        EXPECT_FLOAT_EQ(layout.Measure(FrameSize{400, 100}).w, keep ? 150.0f : 100.0f) << "keep " << keep;
        layout.Clear();
    }
    layout.BeginRow(3, 3, 0);
    layout.AddFrame(99, 0, 1, 1); // no such child: absent
    layout.EndGroup();
    EXPECT_FLOAT_EQ(layout.Measure(FrameSize{400, 100}).w, 0.0f);
}

TEST_F(CtlLayoutTest, LimitsShapeTheChild) {
    struct Case {
        const char* what;
        // A 0 in either part leaves that direction unlimited, as the rows with {0, 30}, {80, 0}
        // and {0, 12} show.
        FrameSize limit;
        uint32_t kind;
        float w, h;   // placed
        float mw, mh; // measured: a maximum limits the space offered, not what the child wants
    } cases[] = {
        {"an exact 0 by 30 fixes only the height", {0, 30}, CLayout::kLimitExact, 50, 30, 50, 30},
        {"an exact 70 by 10", {70, 10}, CLayout::kLimitExact, 70, 10, 70, 10},
        {"a minimum width", {80, 0}, CLayout::kLimitMinimum, 80, 20, 80, 20},
        {"a maximum height", {0, 12}, CLayout::kLimitMaximum, 50, 12, 50, 20},
        {"a maximum larger than wanted", {500, 500}, CLayout::kLimitMaximum, 50, 20, 50, 20},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        FrameId f = Child(id, FrameSize{50, 20});
        layout.BeginColumn(3, 3, 0);
        layout.AddFrame(id, 0, 2, 1)->SetSizeLimit(c.limit, c.kind);
        layout.EndGroup();
        Apply();
        const FrameRect r = Placed(f);
        EXPECT_FLOAT_EQ(r.x2 - r.x1, c.w) << c.what;
        EXPECT_FLOAT_EQ(r.y2 - r.y1, c.h) << c.what;
        const FrameSize s = layout.Measure(FrameSize{400, 100});
        EXPECT_FLOAT_EQ(s.w, c.mw) << c.what << " (measured)";
        EXPECT_FLOAT_EQ(s.h, c.mh) << c.what << " (measured)";
        // The layout lets go of the child before it is destroyed, and the next case takes a new
        // id.
        layout.Clear();
        FrameDestroy(f);
        ++id;
    }
}

TEST_F(CtlLayoutTest, MeasuringWithNothingAvailableMeasuresAgainstTheLargestSpace) {
    FrameId f = Child(10, FrameSize{50, 20});
    layout.BeginRow(3, 3, 0);
    layout.AddFrame(10, 0, 1, 1)->SetMargins(FrameRect{1, 2, 3, 4});
    layout.EndGroup();
    for (FrameSize available : {FrameSize{0, 0}, FrameSize{-10, -1}}) {
        // Earlier queries are dropped so that back() below is one made in this round. The ASSERT
        // matters because back() on an empty list is undefined.
        FrGeoTable()[f].queries.clear();
        const FrameSize s = layout.Measure(available);
        EXPECT_FLOAT_EQ(s.w, 54.0f);
        EXPECT_FLOAT_EQ(s.h, 26.0f);
        ASSERT_FALSE(FrGeoTable()[f].queries.empty());
        // Zero or negative space is replaced by 100000 in each direction. The child is then asked
        // with the margins taken off: 1 + 3 from the width and 2 + 4 from the height.
        EXPECT_FLOAT_EQ(FrGeoTable()[f].queries.back().availableWidth, 100000.0f - 4.0f);
        EXPECT_FLOAT_EQ(FrGeoTable()[f].queries.back().availableHeight, 100000.0f - 6.0f);
    }
}

TEST_F(CtlLayoutTest, ColumnsStackDownwardAndNonStackingChildrenOverlap) {
    FrameId a = Child(10, FrameSize{50, 20}), b = Child(11, FrameSize{60, 30}), c = Child(12, FrameSize{10, 10});
    layout.BeginColumn(3, 3, 0);
    layout.AddFrame(10, 0, 0, 1);
    layout.AddGap(5, 1, 0);
    layout.AddFrame(11, 0, 0, 1);
    layout.AddFrame(12, 2, 0, 0); // at the top right, not stacking
    layout.EndGroup();
    Apply();
    // The column is used up from the top: 80 to 100 for the first frame, 5 units of gap, then 45
    // to 75 for the second. The third is placed in the remaining 0 to 45, against its top and
    // right edges.
    FrExpectRect(Placed(a), 0, 80, 50, 100, "first from the top");
    FrExpectRect(Placed(b), 0, 45, 60, 75, "below the gap");
    FrExpectRect(Placed(c), 390, 35, 400, 45, "in what is left, overlapping nothing stacked after it");
    const FrameSize s = layout.Measure(FrameSize{400, 100});
    // The width is the widest child's and the height is 20 + 5 + 30. The non-stacking child adds
    // nothing to it.
    EXPECT_FLOAT_EQ(s.w, 60.0f);
    EXPECT_FLOAT_EQ(s.h, 55.0f);
}

TEST_F(CtlLayoutTest, NestedGroupsAndAnEmptyLayout) {
    EXPECT_FLOAT_EQ(layout.Measure(FrameSize{400, 100}).w, 0.0f);
    layout.Apply(FrameRect{0, 0, 400, 100}); // nothing to place
    FrameId a = Child(10, FrameSize{50, 20}), b = Child(11, FrameSize{30, 30});
    layout.BeginColumn(3, 3, 0);
    layout.BeginRow(2, 0, 1); // at the top right, stacking
    layout.AddFrame(10, 0, 1, 1);
    layout.AddFrame(11, 0, 1, 1);
    layout.EndGroup();
    layout.EndGroup();
    Apply();
    // The row is as wide as both children, 50 + 30, and as high as the taller, 30, so it occupies
    // 320 to 400 by 70 to 100. The 20 high child is centred in it at 75 to 95.
    FrExpectRect(Placed(a), 320, 75, 370, 95, "row of 80 x 30 at the top right");
    FrExpectRect(Placed(b), 370, 70, 400, 100, "");
    EXPECT_EQ(layout.NodeCount(), 6u) << "four nodes and two closing entries";
    // Only a lower bound is checked, because the count covers the pool and not this layout alone.
    // The difference after Clear is exact: two groups and two frames, without the closing entries.
    EXPECT_GE(CtlLayoutNodesInUse(), 4u);
    const uint32_t before = CtlLayoutNodesInUse();
    layout.Clear();
    EXPECT_EQ(CtlLayoutNodesInUse(), before - 4) << "every node goes back to the pool";
}

TEST_F(CtlLayoutTest, MarginsWiderThanTheSpaceLeaveAnEmptySpace) {
    // A small window must not end the process: the space between the margins is empty, not
    // reversed, and what follows gets the space back.
    FrameId a = Child(10, FrameSize{50, 20}), b = Child(11, FrameSize{30, 20});
    layout.BeginRow(3, 3, 0);
    layout.AddFrame(10, 1, 1, 0)->SetMargins(FrameRect{300, 0, 300, 0});
    layout.AddFrame(11, 0, 1, 1);
    layout.EndGroup();
    Apply();
    const FrameRect ra = Placed(a), rb = Placed(b);
    // The margins ask for 600 of the 400 units, yet the child keeps the 50 it wants.
    EXPECT_FLOAT_EQ(ra.x2 - ra.x1, 50.0f);
    EXPECT_FLOAT_EQ(rb.x1, 0.0f) << "the non-stacking child gave the whole row back";
}

TEST(CtlLayoutRules, PlacementsFromTheirParts) {
    struct Case {
        // Horizontally 0 gives 0x4 and 2 gives 0x8; vertically 0 gives 0x10 and 2 gives 0x1. A
        // centred direction gives 0x2, and filling both gives 0x60. Stacking adds 0x80 for a
        // horizontal edge and 0x100 for a vertical one, so {0, 2, 1} is 0x4 + 0x1 + 0x180 = 0x185,
        // while {1, 1, 1} has no edge to stack against and stays 0x2.
        uint32_t h, v, stack, flags;
    } cases[] = {
        {0, 0, 0, 0x14}, {1, 1, 0, 0x2}, {2, 2, 0, 0x9}, {3, 3, 0, 0x60},
        {0, 2, 1, 0x185}, {1, 0, 1, 0x112}, {2, 1, 1, 0x8A}, {1, 1, 1, 0x2},
    };
    for (const Case& c : cases) EXPECT_EQ(CLayout::MakePlacement(c.h, c.v, c.stack), c.flags) << c.h << c.v << c.stack;
    CLayout l;
    EXPECT_EQ(l.FilterGapFlags(0x80 | 0x4 | 0x2), 0x84u) << "a horizontal gap keeps its edge, not the centre";
    EXPECT_EQ(l.FilterGapFlags(0x100 | 0x1 | 0x2), 0x101u);
    // Without 0x80 or 0x100 there is no stacking direction, so no edge is kept.
    EXPECT_EQ(l.FilterGapFlags(0x4 | 0x1), 0u);
}

// --- Structural faults --------------------------------------------------------------------------

HV_CHILD_CASE(CtlLayoutFrameOutsideGroup) {
    CLayout l;
    l.AddFrame(1, 0, 0, 0);
}
HV_CHILD_CASE(CtlLayoutBothHorizontalEdges) {
    CLayout l;
    l.BeginRow(3, 3, 0);
    // The vertical flag 0x1 is present, so the pair of opposite horizontal edges is the only
    // fault.
    l.AddFrameRaw(1, 0x4 | 0x8 | 0x1, FrameSize{0, 0}, CLayout::kLimitNone);
}
HV_CHILD_CASE(CtlLayoutNoVerticalFlag) {
    CLayout l;
    l.BeginRow(3, 3, 0);
    l.AddFrameRaw(1, 0x4, FrameSize{0, 0}, CLayout::kLimitNone);
}
HV_CHILD_CASE(CtlLayoutGapThatFills) {
    CLayout l;
    l.BeginRow(3, 3, 0);
    // Placement 3 fills, but a gap has to lie along an edge.
    l.AddGap(4, 3, 1);
}
HV_CHILD_CASE(CtlLayoutBadLimitKind) {
    CLayout l;
    l.BeginRow(3, 3, 0)->SetSizeLimit(FrameSize{1, 1}, 7);
}
HV_CHILD_CASE(CtlLayoutApplyWithoutFrame) {
    CLayout l;
    l.BeginRow(3, 3, 0);
    l.EndGroup();
    // The group is closed properly, which leaves the missing SetFrame as the only fault.
    l.Apply(FrameRect{0, 0, 10, 10});
}
HV_CHILD_CASE(CtlLayoutEndWithoutGroup) {
    CLayout l;
    l.EndGroup();
}

TEST(CtlLayoutMisuse, StructuralFaultsAreAsserted) {
    // The numbers tell the faults apart: a missing vertical flag must report 100 and two
    // horizontal edges 101, although both come from AddFrameRaw.
    HvExpectAsserts({{"CtlLayoutFrameOutsideGroup", "CtlLayout", 310},
                     {"CtlLayoutBothHorizontalEdges", "CtlLayout", 101},
                     {"CtlLayoutNoVerticalFlag", "CtlLayout", 100},
                     {"CtlLayoutGapThatFills", "CtlLayout", 320},
                     {"CtlLayoutBadLimitKind", "CtlLayout", 200},
                     {"CtlLayoutApplyWithoutFrame", "CtlLayout", 600},
                     {"CtlLayoutEndWithoutGroup", "CtlLayout", 330}});
}

} // namespace
