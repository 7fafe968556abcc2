// Zones: the BSP's point, disc and segment answers, coverage masks and chunk coverage.
#include "Base/rtl/Random.h"
#include "Engine/Zones/ZnZone.h"
#include "tests/Zones/ZnTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace zones_zn_zone_test {

namespace {

// A star-shaped polygon around c, clockwise (inside on the positive side of every edge).
std::vector<Vector2> Star(Rng* rng, uint32_t n, Vector2 c, float rMin, float rMax, bool collinear) {
    std::vector<Vector2> p;
    for (uint32_t i = 0; i < n; ++i) {
        const double a = -6.283185307179586 * (i + 0.5 * rng->NextFloat()) / n;
        const float r = rMin + (rMax - rMin) * rng->NextFloat();
        p.push_back({c.x + float(r * std::cos(a)), c.y + float(r * std::sin(a))});
        if (collinear) {
            // Even whole numbers plus one half: the midpoints added below are exact, so their
            // edges lie on one line, and no vertex lies on a mask cell line.
            p.back().x = 2 * std::round(p.back().x / 2) + 0.5f;
            p.back().y = 2 * std::round(p.back().y / 2) + 0.5f;
        }
    }
    if (collinear) {
        // Insert the midpoint of every third edge: edges that lie on one line.
        std::vector<Vector2> q;
        for (size_t i = 0; i < p.size(); ++i) {
            q.push_back(p[i]);
            if (i % 3 == 0) {
                const Vector2 b = p[(i + 1) % p.size()];
                q.push_back({(p[i].x + b.x) * 0.5f, (p[i].y + b.y) * 0.5f});
            }
        }
        p = q;
    }
    return p;
}

std::vector<Vector2> Convex(Rng* rng, uint32_t n, Vector2 c, float r) { return Star(rng, n, c, r, r, false); }

std::vector<Vector2> Square(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; // clockwise
}

class ZonePopTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Rect map = {-20000, -20000, 20000, 20000};
        ASSERT_EQ(1u, pop.Init(&map, nullptr));
    }
    IZones::Zone* Add(const std::vector<Vector2>& p) {
        return pop.AddZone(0, uint32_t(p.size()), p.data(), 1, 0, nullptr);
    }
    CZonePop pop;
};

TEST_F(ZonePopTest, PointsAndDiscsAgreeWithWindingAndEdgeDistance) {
    Rng rng;
    rng.Seed(12345, 1);
    struct Shape {
        const char* kind;
        std::vector<Vector2> poly;
        bool convex;
    };
    std::vector<Shape> shapes;
    for (int i = 0; i < 6; ++i) {
        shapes.push_back({"convex", Convex(&rng, 3 + rng.Next() % 40, {100.5f, -300.25f}, 700), true});
        shapes.push_back({"concave", Star(&rng, 5 + rng.Next() % 90, {-50.5f, 60.75f}, 150, 900, false), false});
        shapes.push_back({"collinear", Star(&rng, 6 + rng.Next() % 60, {10.25f, 20.5f}, 300, 800, true), false});
    }
    for (const Shape& s : shapes) {
        ASSERT_LE(s.poly.size(), 100u);
        IZones::Zone* z = Add(s.poly);
        ASSERT_TRUE(z) << s.kind;
        int wrongPoints = 0, wrongDiscs = 0, checkedDiscs = 0, refused = 0, insideDiscs = 0;
        for (int k = 0; k < 400; ++k) {
            const Vector2 p = {-1000 + 2000 * rng.NextFloat(), -1300 + 2000 * rng.NextFloat()};
            const bool inside = ZtWinding(s.poly, p) != 0;
            if (ZtEdgeDistSq(s.poly, p) > 1e-2 && (CZoneBsp::ContainsPoint(&pop, z, p) != 0) != inside) ++wrongPoints;
            const float r = 200 * rng.NextFloat();
            const double d2 = ZtEdgeDistSq(s.poly, p);
            // Leave out discs within rounding of touching an edge.
            if (std::fabs(std::sqrt(d2) - r) < 1e-2) continue;
            ++checkedDiscs;
            if (inside && d2 > double(r) * r) ++insideDiscs;
            const bool discInside = inside && d2 > double(r) * r;
            const bool answer = CZoneBsp::ContainsDisc(&pop, z, p, r) != 0;
            // Exact on convex zones; elsewhere a disc that reaches across the line of an edge
            // nearby may be refused, but no disc that crosses the border is ever accepted.
            if (s.convex ? answer != discInside : answer && !discInside) ++wrongDiscs;
            if (!answer && discInside) ++refused;
        }
        EXPECT_EQ(0, wrongPoints) << s.kind << " " << s.poly.size();
        EXPECT_EQ(0, wrongDiscs) << s.kind << " " << s.poly.size() << " of " << checkedDiscs;
        if (s.convex) {
            EXPECT_EQ(0, refused);
        }
    }
}

TEST_F(ZonePopTest, ADiscTouchingAnEdgeFromInsideIsNotInside) {
    IZones::Zone* z = Add(Square(0, 0, 400, 400));
    ASSERT_TRUE(z);
    EXPECT_EQ(1u, CZoneBsp::ContainsDisc(&pop, z, {200, 200}, 199));
    EXPECT_EQ(0u, CZoneBsp::ContainsDisc(&pop, z, {200, 200}, 200));
    EXPECT_EQ(0u, CZoneBsp::ContainsDisc(&pop, z, {50, 200}, 50));
    EXPECT_EQ(1u, CZoneBsp::ContainsDisc(&pop, z, {50, 200}, 49.5f));
    EXPECT_EQ(1u, CZoneBsp::ContainsPoint(&pop, z, {1, 1}));
    EXPECT_EQ(0u, CZoneBsp::ContainsPoint(&pop, z, {-1, 1}));
}

TEST_F(ZonePopTest, BuildingOnePolygonTwiceGivesTheSameNodes) {
    Rng rng;
    rng.Seed(77, 1);
    const std::vector<Vector2> p = Star(&rng, 60, {0.5f, 0.5f}, 100, 900, true);
    ASSERT_LE(p.size(), 100u);
    const uint32_t before = pop.Nodes().Count();
    IZones::Zone* a = Add(p);
    const uint32_t middle = pop.Nodes().Count();
    IZones::Zone* b = Add(p);
    ASSERT_TRUE(a && b);
    const uint32_t n = middle - before;
    ASSERT_EQ(n, pop.Nodes().Count() - middle);
    ASSERT_GE(n, p.size());
    for (uint32_t i = 0; i < n; ++i) {
        IZones::BspNode x = pop.Nodes()[before + i], y = pop.Nodes()[middle + i];
        // Children are indices into the shared array: compare them relative to each root.
        if (x.positive >= 0) x.positive -= int32_t(before);
        if (x.other >= 0) x.other -= int32_t(before);
        if (y.positive >= 0) y.positive -= int32_t(middle);
        if (y.other >= 0) y.other -= int32_t(middle);
        EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << i;
    }
}

TEST_F(ZonePopTest, SegmentsAreClassified) {
    IZones::Zone* z = Add(Square(0, 0, 400, 400));
    const struct {
        Vector2 a, b;
        uint32_t flags;
    } cases[] = {
        {{10, 10}, {390, 390}, CZoneBsp::PartInside | CZoneBsp::AllInside},
        {{-10, 10}, {390, 390}, CZoneBsp::PartInside},
        {{-10, -10}, {-100, 500}, 0},
        {{-10, 200}, {410, 200}, CZoneBsp::PartInside},
    };
    for (const auto& c : cases) EXPECT_EQ(c.flags, CZoneBsp::ClassifySegment(&pop, z, c.a, c.b));
}

TEST_F(ZonePopTest, AnAlignedSquareGivesInsideBorderAndPadding) {
    // Cells 1..3 in x (3 cells, rounded up to 4) and 2..4 in y; the border lies on cell lines.
    IZones::Zone* z = Add(Square(192, 384, 768, 960));
    ASSERT_TRUE(z);
    EXPECT_EQ(1, z->x0);
    EXPECT_EQ(5, z->x1);
    EXPECT_EQ(2, z->y0);
    EXPECT_EQ(5, z->y1);
    const uint32_t expected[3][4] = {{3, 3, 3, 0}, {3, 3, 3, 0}, {3, 3, 3, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(expected[y][x], pop.MaskCell(z, 1 + x, 2 + y)) << x << "," << y;

    // Off the cell lines: the cells the border crosses are 1.
    IZones::Zone* w = Add(Square(200, 200, 900, 700));
    ASSERT_TRUE(w);
    EXPECT_EQ(1, w->x0);
    EXPECT_EQ(5, w->x1); // ceiling(900 / 192) = 5
    EXPECT_EQ(1, w->y0);
    EXPECT_EQ(4, w->y1);
    const uint32_t rows[3][4] = {{1, 1, 1, 1}, {1, 3, 3, 1}, {1, 1, 1, 1}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(rows[y][x], pop.MaskCell(w, 1 + x, 1 + y)) << x << "," << y;
    // The first row's bytes: cells 1 1 1 1 -> 0x55, first cell in the highest bits.
    EXPECT_EQ(0x55, pop.MaskBytes()[w->maskOffset]);
    EXPECT_EQ(0xFC, pop.MaskBytes()[z->maskOffset]);
}

TEST_F(ZonePopTest, AZoneInsideOneCellLeavesItEmpty) {
    IZones::Zone* z = Add(Square(400, 400, 420, 430));
    ASSERT_TRUE(z);
    EXPECT_EQ(2, z->x0);
    EXPECT_EQ(6, z->x1);
    EXPECT_EQ(2, z->y0);
    EXPECT_EQ(3, z->y1);
    for (int x = 2; x < 6; ++x) EXPECT_EQ(0u, pop.MaskCell(z, x, 2));
}

TEST_F(ZonePopTest, MasksMatchACellByCellEvaluation) {
    Rng rng;
    rng.Seed(99, 1);
    for (int shape = 0; shape < 8; ++shape) {
        const std::vector<Vector2> p =
            Star(&rng, 4 + rng.Next() % 70, {333.3f + 50 * shape, -211.7f}, 100, 1500, shape % 2 == 1);
        ASSERT_LE(p.size(), 100u);
        IZones::Zone* z = Add(p);
        ASSERT_TRUE(z);
        int wrong = 0, cells = 0, border = 0;
        for (int y = z->y0; y < z->y1; ++y) {
            for (int x = z->x0; x < z->x1; ++x) {
                const Vector2 c[4] = {{192.0f * x, 192.0f * y},
                                      {192.0f * (x + 1), 192.0f * y},
                                      {192.0f * (x + 1), 192.0f * (y + 1)},
                                      {192.0f * x, 192.0f * (y + 1)}};
                bool crossed = false;
                for (size_t i = 0; i < p.size() && !crossed; ++i)
                    for (int e = 0; e < 4 && !crossed; ++e)
                        crossed = ZtSegmentsMeet(p[i], p[(i + 1) % p.size()], c[e], c[(e + 1) % 4]);
                const Vector2 centre = {192.0f * x + 96, 192.0f * y + 96};
                const uint32_t want = crossed ? 1 : ZtWinding(p, centre) ? 3 : 0;
                const uint32_t got = pop.MaskCell(z, x, y);
                // Slivers of the tree near its vertices can only turn a cell into a border cell,
                // which costs tests but never places or drops an object by mistake.
                if (got != want && got != 1) {
                    ++wrong;
                    ADD_FAILURE() << "cell " << x << "," << y << " is " << got << " not " << want;
                }
                ++cells;
                if (got != want) ++border;
            }
        }
        EXPECT_EQ(0, wrong) << shape;
        EXPECT_LE(border * 10, cells) << shape;
    }
}

TEST_F(ZonePopTest, ChunkCoverage) {
    // Inside cells 1..8 x 1..8, border on the ring around them.
    IZones::Zone* z = Add(Square(100, 100, 1800, 1800));
    ASSERT_TRUE(z);
    ASSERT_EQ(3u, pop.MaskCell(z, 2, 2));
    ASSERT_EQ(1u, pop.MaskCell(z, 0, 3));
    const struct {
        uint32_t level;
        int32_t cx, cy;
        uint32_t want;
    } cases[] = {
        {0, 4, 4, 3},    // cell (2, 2)
        {0, 1, 6, 1},    // cell (0, 3): border
        {0, 40, 40, 0},  // outside the mask rectangle
        {1, 3, 3, 3},    // cell (3, 3)
        {3, 1, 1, 3},    // cells 4..7
        {3, 0, 0, 1},    // cells 0..3: one border row and column
        {4, 0, 0, 1},    // cells 0..7 with borders
        {3, 2, 2, 1},    // cells 8..11: cut by the rectangle (x1 = 12 after rounding) and border at 9
        {2, -1, -1, 0},  // left of the rectangle
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, pop.ChunkCoverage(z, c.level, c.cx, c.cy)) << c.level << " " << c.cx << " " << c.cy;
}

TEST(ZonePop, AMapRectangleThePartitionCannotCoverIsRefused) {
    CZonePop pop;
    const Rect tooWide = {0, 0, 256 * 1536.0f, 1000};
    EXPECT_EQ(0u, pop.Init(&tooWide, nullptr));
    const Rect fits = {0, 0, 255 * 1536.0f, 1000};
    EXPECT_EQ(1u, pop.Init(&fits, nullptr));
}

TEST(ZonePop, ZonesOfTooFewVerticesOrAnUnknownDefinitionAreRefused) {
    CZoneDefs defs;
    defs.Init(1);
    CZonePop pop;
    const Rect map = {0, 0, 4000, 4000};
    ASSERT_EQ(1u, pop.Init(&map, &defs));
    const Vector2 two[2] = {{0, 0}, {10, 10}};
    EXPECT_EQ(nullptr, pop.AddZone(0, 2, two, 0, 0, nullptr));
    const std::vector<Vector2> sq = Square(0, 0, 100, 100);
    EXPECT_EQ(nullptr, pop.AddZone(3, 4, sq.data(), 0, 0, nullptr));
    const std::vector<Vector2> nan = {{0, 0}, {0, NAN}, {10, 10}};
    EXPECT_EQ(nullptr, pop.AddZone(0, 3, nan.data(), 0, 0, nullptr));
    EXPECT_EQ(0u, pop.Zones().Count());
}

} // namespace

} // namespace zones_zn_zone_test
