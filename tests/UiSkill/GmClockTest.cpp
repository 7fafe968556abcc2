// The recharge sweep: the fan of triangles over the rectangle by the elapsed fraction, the
// clamping at the total and the shared material's life.
#include "Ui/Game/GmClock.h"

#include "Engine/Gr/GrModel.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The cases compare the clock's vertex list with points worked out by hand on simple rectangles.
// SetTime and Advance rebuild that list from the elapsed fraction, and a case that creates a model
// closes it itself. Misuse that asserts runs in the child cases, which the last test starts by
// name.
class GmClockTest : public UiHarness {};

struct Pt {
    float x, y;
};

// The points are listed three to a triangle, the centre first. A wrong count leaves only this
// helper, before any vertex is read past the end.
void ExpectVertices(const GmClock& c, const std::vector<Pt>& want) {
    ASSERT_EQ(c.VertexCount(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(c.Vertices()[i].x, want[i].x, 1e-4f) << i;
        EXPECT_NEAR(c.Vertices()[i].y, want[i].y, 1e-4f) << i;
        EXPECT_EQ(c.Vertices()[i].z, 0.0f);
        EXPECT_EQ(c.Vertices()[i].colour, 0xFFFFFFFFu);
    }
}

} // namespace

TEST_F(GmClockTest, BreakpointsFallOnTheCornersOfASquare) {
    const GmClockRect r{0, 0, 1, 1};
    // On edge 3, t is 0 at the middle and 1 at the corner. The first four rows are the corners in
    // the order the full fan meets them.
    const struct { uint32_t edge; float t, x, y; } cases[] = {
        {3, 1.0f, 1, 1}, {2, -1.0f, 1, 0}, {1, 1.0f, 0, 0}, {0, -1.0f, 0, 1}, {3, 0.0f, 0.5f, 1},
    };
    for (const auto& c : cases) {
        float x, y;
        GmClock::EdgePoint(r, c.edge, c.t, &x, &y);
        EXPECT_FLOAT_EQ(x, c.x) << c.edge;
        EXPECT_FLOAT_EQ(y, c.y) << c.edge;
    }
}

TEST_F(GmClockTest, TheCoveredPartShrinksAsTimePasses) {
    GmClock clock(8.0f);
    const HGrModel model = clock.CreateModel({0, 0, 1, 1});
    ASSERT_NE(model, HGrModel::None);
    // At 0 the five triangles cover the whole square.
    ExpectVertices(clock, {{0.5f, 0.5f}, {0.5f, 1}, {1, 1}, {0.5f, 0.5f}, {1, 1}, {1, 0}, {0.5f, 0.5f}, {1, 0}, {0, 0},
                           {0.5f, 0.5f}, {0, 0}, {0, 1}, {0.5f, 0.5f}, {0, 1}, {0.5f, 1}});
    // A quarter: four triangles from the middle of edge 2.
    clock.SetTime(2.0f, 8.0f);
    ASSERT_EQ(clock.VertexCount(), 12u);
    ExpectVertices(clock, {{0.5f, 0.5f}, {1, 0.5f}, {1, 0}, {0.5f, 0.5f}, {1, 0}, {0, 0}, {0.5f, 0.5f}, {0, 0}, {0, 1},
                           {0.5f, 0.5f}, {0, 1}, {0.5f, 1}});
    // Just below the total: one thin triangle at the middle of edge 3.
    clock.SetTime(7.999f, 8.0f);
    ASSERT_EQ(clock.VertexCount(), 3u);
    EXPECT_NEAR(clock.Vertices()[1].x, 0.5f, 0.01f);
    // The last vertex is the fixed end of the sweep and is held to a tighter tolerance than the
    // moving start before it.
    EXPECT_NEAR(clock.Vertices()[2].x, 0.5f, 1e-6f);
    GrModelClose(model);
}

TEST_F(GmClockTest, AdvancePastTheTotalClampsAndKeepsTheLastGeometry) {
    GmClock clock(1.0f);
    const HGrModel model = clock.CreateModel({0, 0, 2, 2});
    EXPECT_EQ(clock.Advance(0.9f), 1u);
    const uint32_t n = clock.VertexCount();
    const std::vector<GmClockVertex> before(clock.Vertices(), clock.Vertices() + n);
    // 0.9 + 0.5 passes the total of 1, so the time stops at 1, the call returns 0 and the
    // triangles of 0.9 stay.
    EXPECT_EQ(clock.Advance(0.5f), 0u);
    EXPECT_EQ(clock.Elapsed(), 1.0f);
    ASSERT_EQ(clock.VertexCount(), n);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(clock.Vertices()[i].x, before[i].x);
    EXPECT_EQ(clock.Advance(0.1f), 0u);
    GrModelClose(model);
}

TEST_F(GmClockTest, TheSharedMaterialLivesWithTheClocks) {
    EXPECT_EQ(GmClock::LiveCount(), 0u);
    {
        GmClock a(1.0f), b(2.0f);
        EXPECT_EQ(GmClock::LiveCount(), 2u);
    }
    EXPECT_EQ(GmClock::LiveCount(), 0u);
}

HV_CHILD_CASE(GmClockElapsedAboveTotal) {
    UiHarnessChild h;
    GmClock clock(1.0f);
    // Unlike Advance, SetTime does not clamp a time above the total; it asserts.
    clock.SetTime(2.0f, 1.0f);
}
HV_CHILD_CASE(GmClockUnorderedRect) {
    float x, y;
    GmClock::EdgePoint({1, 0, 0, 1}, 0, 1.0f, &x, &y);
}
HV_CHILD_CASE(GmClockEdgeAbove3) {
    float x, y;
    GmClock::EdgePoint({0, 0, 1, 1}, 4, 1.0f, &x, &y);
}

TEST(GmClockMisuse, Asserted) {
    // The first string of each row must match the name of a child case above.
    HvExpectAsserts({{"GmClockElapsedAboveTotal", "GmClock", 60},
                     {"GmClockUnorderedRect", "GmClock", 80},
                     {"GmClockEdgeAbove3", "GmClock", 81}});
}
