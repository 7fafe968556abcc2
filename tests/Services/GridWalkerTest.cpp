// The grid walker (segments, rays from outside, corners, limits) and the polygon tests (the
// truncated edge test, self-overlapping polygons, centre and radius).
#include "Engine/Services/Partition.h"

#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Cells = std::vector<std::pair<uint32_t, uint32_t>>;

// Tests walking a line through the cells of a grid, and point-in-polygon arithmetic. A walk starts
// with BeginSegment, BeginRay or BeginInRect, which return 0 when there is no first cell; after
// that Column and Row give the current cell and Step moves on until it returns 0. Walk gathers
// those cells into a list that the tests compare with the expected one. The polygon tests feed one
// outline to two functions that want it in different forms, closed and open.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// 4 x 3 cells of 100 over (0, 0)-(400, 300); row 0 is y 200..300.
CGridWalker Grid() {
    CGridWalker w;
    w.Init({0, 0, 400, 300}, 4, 3);
    return w;
}

// The cells of a walk that began with result first.
Cells Walk(CGridWalker& w, uint32_t first) {
    Cells cells;
    // Without a first cell there is no position to read, so Column and Row are not asked.
    if (!first) return cells;
    cells.push_back({w.Column(), w.Row()});
    while (w.Step()) {
        cells.push_back({w.Column(), w.Row()});
        // The grid has 12 cells, so more than 100 means that Step never ends. The break turns a
        // hang into a failed comparison.
        if (cells.size() > 100) break;
    }
    return cells;
}

TEST(GridWalkerTest, SegmentsVisitTheirCellsInOrder) {
    // Cells are written column first, and rows count downwards while y grows upwards. The shallow
    // diagonal reaches y 100 at x 352, already in column 3, so it crosses row 2 completely before
    // entering row 1. A start that is not a number yields no cell, while such an end still yields
    // the starting one.
    const struct {
        const char* what;
        Vector2 from, to;
        Cells cells;
    } cases[] = {
        {"within one cell", {10, 210}, {50, 250}, {{0, 0}}},
        {"zero length inside", {150, 150}, {150, 150}, {{1, 1}}},
        {"zero length outside", {500, 150}, {500, 150}, {}},
        {"horizontal", {10, 150}, {390, 150}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"horizontal, leftwards", {390, 150}, {110, 150}, {{3, 1}, {2, 1}, {1, 1}}},
        {"horizontal, out of the grid", {10, 150}, {1000, 150}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"upwards", {150, 10}, {150, 290}, {{1, 2}, {1, 1}, {1, 0}}},
        {"downwards", {150, 290}, {150, 10}, {{1, 0}, {1, 1}, {1, 2}}},
        {"shallow diagonal", {10, 10}, {390, 110}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {3, 1}}},
        {"from outside", {-100, 250}, {150, 250}, {{0, 0}, {1, 0}}},
        {"outside, never reaching", {-100, 250}, {-10, 250}, {}},
        {"not a number", {kNaN, 150}, {200, 150}, {}},
        {"to nowhere", {150, 150}, {kNaN, 150}, {{1, 1}}},
        {"diagonal, down and right", {30, 270}, {390, 10}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}}},
        {"through corners, down", {50, 250}, {250, 50}, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}},
        {"through corners, up", {10, 10}, {290, 290}, {{0, 2}, {0, 1}, {1, 1}, {1, 0}, {2, 0}}},
    };
    for (const auto& c : cases) {
        CGridWalker w = Grid();
        EXPECT_EQ(Walk(w, w.BeginSegment(c.from, c.to)), c.cells) << c.what;
    }
}

TEST(GridWalkerTest, ARaySpendsTheDistanceToTheBoundsBeforeItsFirstCell) {
    CGridWalker w = Grid();
    // The bounds are 100 away, so 150 of the 250 remain on entry at x 0. They end at x 150, in
    // column 1.
    ASSERT_EQ(w.BeginRay({-100, 150}, {1, 0}, 250), 1u);
    EXPECT_EQ(w.Remaining(), 150.0f);
    EXPECT_EQ(w.Position().x, 0.0f);
    EXPECT_EQ(w.Position().y, 150.0f);
    EXPECT_EQ(Walk(w, 1), (Cells{{0, 1}, {1, 1}}));

    // From above the grid, downwards.
    ASSERT_EQ(w.BeginRay({250, 1000}, {0, -1}, 800), 1u);
    // 700 of the 800 are spent getting down to y 300. The remaining 100 end exactly on y 200, and
    // touching that line already counts as entering row 1.
    EXPECT_EQ(w.Remaining(), 100.0f);
    EXPECT_EQ(Walk(w, 1), (Cells{{2, 0}, {2, 1}}));

    // Pointing away from the bounds, or with no direction.
    EXPECT_EQ(w.BeginRay({-100, 150}, {-1, 0}, 1000), 0u);
    // With no direction the ray cannot reach the bounds, however large its distance.
    EXPECT_EQ(w.BeginRay({-100, 150}, {0, 0}, 1000), 0u);
    // 50 is used up before the bounds, which are 100 away.
    EXPECT_EQ(w.BeginRay({-100, 150}, {1, 0}, 50), 0u);
}

// At a corner both borders are reached together, and the walk still takes two steps, changing the
// row before the column. The distance multiplies the direction as given, without scaling it to
// length 1: 180 along (1, -1) ends at (230, 70), in cell (2, 2), while a unit direction would stop
// in column 1.
TEST(GridWalkerTest, ThroughACornerRowsComeFirst) {
    CGridWalker w = Grid();
    // Along (1, -1) through the corners (100, 200) and (200, 100).
    EXPECT_EQ(Walk(w, w.BeginRay({50, 250}, {1, -1}, 180)), (Cells{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}));
    // Along (1, 1) through (100, 100): up a row first, then right.
    EXPECT_EQ(Walk(w, w.BeginRay({50, 50}, {1, 1}, 100)), (Cells{{0, 2}, {0, 1}, {1, 1}}));
}

TEST(GridWalkerTest, ALimitedWalkEndsAtTheFirstCellOutsideItsLimit) {
    CGridWalker w = Grid();
    // Columns 0..2 (250 reaches into column 2), row 1.
    EXPECT_EQ(Walk(w, w.BeginInRect({10, 150}, {1, 0}, {-50, 100, 250, 200})), (Cells{{0, 1}, {1, 1}, {2, 1}}));
    // BeginInRect takes no distance, so only the limit or the edge of the grid ends such a walk.
    EXPECT_TRUE(std::isinf(w.Remaining()));
    // Starting outside the limit yields nothing.
    EXPECT_EQ(w.BeginInRect({350, 150}, {-1, 0}, {0, 100, 250, 200}), 0u);
    // A limit wholly outside the bounds holds no cell.
    EXPECT_EQ(w.BeginInRect({10, 150}, {1, 0}, {-500, 100, -300, 200}), 0u);
    // The limit stays for rays until Init clears it.
    EXPECT_EQ(Walk(w, w.BeginRay({10, 150}, {1, 0}, 1000)), Cells{});
    // The limit set last holds no cell and would still block the next ray; initialising again
    // removes it.
    w.Init({0, 0, 400, 300}, 4, 3);
    EXPECT_EQ(Walk(w, w.BeginRay({10, 150}, {1, 0}, 1000)).size(), 4u);
}

TEST(GridWalkerTest, CellRectanglesFollowTheWalk) {
    CGridWalker w = Grid();
    ASSERT_EQ(w.BeginSegment({150, 150}, {250, 250}), 1u);
    Rect r = w.GetCellRect();
    EXPECT_EQ(r.left, 100.0f);
    // In the rectangle top is the smaller y, although row 0 is the row with the largest y. Row 1
    // therefore runs from top 100 to bottom 200.
    EXPECT_EQ(r.top, 100.0f);
    EXPECT_EQ(r.right, 200.0f);
    EXPECT_EQ(r.bottom, 200.0f);
    ASSERT_EQ(w.Step(), 1u); // up first: y 200 is reached at x 200, a corner
    r = w.GetCellRect();
    EXPECT_EQ(w.Row(), 0u);
    EXPECT_EQ(r.top, 200.0f);
    EXPECT_EQ(r.bottom, 300.0f);
    EXPECT_EQ(r.left, 100.0f);
    // A grid that does not start at the origin, with cells that are not square.
    w.Init({-1000, 500, 1000, 1500}, 8, 2);
    // Cells are 250 wide and 500 high here. The point is 100 from the left side and 100 above the
    // lowest y, so it falls into column 0 and the lower row, 1.
    ASSERT_EQ(w.BeginSegment({-900, 600}, {-900, 600}), 1u);
    EXPECT_EQ(w.Column(), 0u);
    EXPECT_EQ(w.Row(), 1u);
    r = w.GetCellRect();
    EXPECT_EQ(r.left, -1000.0f);
    EXPECT_EQ(r.right, -750.0f);
    EXPECT_EQ(r.top, 500.0f);
    EXPECT_EQ(r.bottom, 1000.0f);
}

// PolyWindingNumber reads one vertex beyond its count and expects the first one repeated there.
// The list must not be empty, since its first element is copied.
std::vector<Vector2> Closed(std::vector<Vector2> v) {
    v.push_back(v[0]);
    return v;
}

// PolyContainsPoint takes the outline without the repeated vertex, so callers pass the open list
// here.
Array<Vector2> Poly(const std::vector<Vector2>& v) {
    return Array<Vector2>(v.data(), static_cast<uint32_t>(v.size()));
}

TEST(PolygonTest, WindingNumbers) {
    const std::vector<Vector2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Vector2> clockwise = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    const std::vector<Vector2> twice = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A square, then an overlapping one to its right, as one outline.
    const std::vector<Vector2> pair = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0},
                                       {5, 0}, {15, 0}, {15, 10}, {5, 10}, {5, 0}};
    // The outline crosses itself at (5, 5), and its two loops run in opposite directions.
    const std::vector<Vector2> bowTie = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    // The distance from an edge is weighted by the edge's length and truncated to a whole number.
    // At x 9.95 the right edge gives 10 times 0.05, or 0.5, which becomes 0 and does not count; at
    // 9.85 it gives 1.5, which becomes 1. On the left edge that edge gives 0, but the right one
    // still counts.
    const struct {
        const char* what;
        const std::vector<Vector2>* poly;
        Vector2 point;
        int32_t winding;
    } cases[] = {
        {"inside", &square, {5, 5}, 1},
        {"outside", &square, {15, 5}, 0},
        {"on the right edge", &square, {10, 5}, 0},
        {"half a unit of edge value inside", &square, {9.95f, 5}, 0},
        {"one and a half units inside", &square, {9.85f, 5}, 1},
        {"on the left edge: the right edge counts", &square, {0, 5}, 1},
        {"on the bottom edge", &square, {5, 0}, 1},
        {"on the top edge", &square, {5, 10}, 0},
        {"clockwise", &clockwise, {5, 5}, -1},
        {"around twice", &twice, {5, 5}, 2},
        {"on an edge of one square, inside the other", &pair, {10, 5}, 1},
        {"in both squares", &pair, {7, 5}, 2},
        {"left loop of a bow tie", &bowTie, {2, 5}, 1},
        {"right loop of a bow tie", &bowTie, {8, 5}, -1},
        {"not a number", &square, {kNaN, 5}, 0},
    };
    for (const auto& c : cases) {
        std::vector<Vector2> v = Closed(*c.poly);
        // The count leaves out the repeated vertex that Closed has added.
        EXPECT_EQ(PolyWindingNumber(c.point, v.data(), static_cast<uint32_t>(c.poly->size())), c.winding) << c.what;
        // A winding of either sign means inside, so clockwise outlines and the right loop of the
        // bow tie hold their points too.
        EXPECT_EQ(PolyContainsPoint(c.point, Poly(*c.poly)), c.winding != 0 ? 1u : 0u) << c.what;
    }
}

TEST(PolygonTest, APentagramHoldsItsCentreTwice) {
    std::vector<Vector2> star;
    for (int k = 0; k < 5; ++k) {
        // Steps of 144 degrees visit every second corner; five of them make 720 degrees, two full
        // turns around the centre.
        double a = (90.0 + 144.0 * k) * 3.14159265358979 / 180.0;
        star.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a))});
    }
    std::vector<Vector2> v = Closed(star);
    // Only the amount is checked, so the drawing direction of the star does not matter.
    EXPECT_EQ(std::abs(PolyWindingNumber({0, 0}, v.data(), 5)), 2);
    EXPECT_EQ(PolyContainsPoint({0, 0}, Poly(star)), 1u);
    EXPECT_EQ(std::abs(PolyWindingNumber({0, 80}, v.data(), 5)), 1); // in the top point
    EXPECT_EQ(PolyContainsPoint({0, 120}, Poly(star)), 0u);
}

TEST(PolygonTest, CentreAndSquaredRadius) {
    // The centre is the average of the listed points, with repeated ones counted again: (0 + 10 +
    // 0 + 0) / 4 is 2.5. The radius goes to the farthest point, here 7.5 away, so 56.25 squared.
    // An empty list gives zeros.
    const struct {
        std::vector<Vector2> points;
        Vector2 centre;
        float radiusSq;
    } cases[] = {
        {{{0, 0}, {4, 0}, {4, 2}, {0, 2}}, {2, 1}, 5},
        {{{-3, 7}}, {-3, 7}, 0},
        {{{0, 0}, {10, 0}, {0, 0}, {0, 0}}, {2.5f, 0}, 56.25f},
        {{}, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        Vector2 centre{-1, -1};
        float r = -1;
        PolyCentreAndRadiusSq(Poly(c.points), &centre, &r);
        EXPECT_EQ(centre.x, c.centre.x);
        EXPECT_EQ(centre.y, c.centre.y);
        EXPECT_EQ(r, c.radiusSq);
    }
}

// An empty polygon is a caller's error for the point test, unlike for PolyCentreAndRadiusSq, which
// accepts it.
HV_CHILD_CASE(PolygonWithoutVertices) {
    Array<Vector2> none;
    PolyContainsPoint({0, 0}, none);
}

TEST(PolygonTest, APolygonWithoutVerticesFailsItsAssertion) {
    HvExpectAsserts({{"PolygonWithoutVertices", "Partition", 612}});
}

} // namespace
