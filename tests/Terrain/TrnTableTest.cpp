// The chunk mesh tables: worked examples and the properties the mesh code relies on.
#include "Engine/Terrain/TrnTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

using namespace ITerrain;

namespace {

// Builds before handing out the reference, so no test depends on another having run first. V()
// comes through here on each call, so the build is repeated many times while a test still holds an
// earlier reference; that works because a repeated build keeps both contents and address, which
// the first test checks.
const TrnTables& Tables() {
    TerrainTablesBuild();
    return TrnTablesGet();
}

std::pair<uint32_t, uint32_t> V(uint32_t v) { return {Tables().vertex[v][0], Tables().vertex[v][1]}; }

// Takes a triangle number counted from 1 and returns its corners as {A, B, C}: the right angle
// first, then the two ends of the hypotenuse. The tests below rely on that order, for example when
// they take the midpoint of corners 1 and 2.
std::vector<std::pair<uint32_t, uint32_t>> Tri(uint32_t n) {
    const uint32_t* t = Tables().triangle[n];
    return {V(t[0]), V(t[1]), V(t[2])};
}

using P = std::pair<uint32_t, uint32_t>;

// Twice the signed area of a triangle.
int64_t Area2(P a, P b, P c) {
    // Widening to int64_t comes before the subtraction, because the coordinates are unsigned and a
    // negative difference would wrap. Triangle 1, (0, 0), (32, 0), (0, 32), gives 32 * 32 - 0 * 0
    // = 1024, twice its area of 512.
    return (int64_t(b.first) - a.first) * (int64_t(c.second) - a.second) -
           (int64_t(c.first) - a.first) * (int64_t(b.second) - a.second);
}

TEST(TrnTableTest, BuildingTwiceKeepsTheTables) {
    const TrnTables& t = Tables();
    const uint32_t before = t.baseNeighbour[100];
    TerrainTablesBuild();
    EXPECT_EQ(before, TrnTablesGet().baseNeighbour[100]);
    // The address has to stay the same too, since callers keep the reference across later builds.
    EXPECT_EQ(&t, &TrnTablesGet());
}

TEST(TrnTableTest, WorkedTrianglesAndVertices) {
    struct Case {
        uint32_t n;
        std::vector<P> v;
        // Counted from 0, while n counts from 1: the 13 in the row for triangle 7 means triangle
        // 14, whose own row holds 6 and so points back to triangle 7.
        uint32_t neighbour;
    } cases[] = {
        {1, {{0, 0}, {32, 0}, {0, 32}}, 1},
        {2, {{32, 32}, {0, 32}, {32, 0}}, 0},
        {3, {{16, 16}, {0, 32}, {0, 0}}, 4},
        {5, {{16, 16}, {32, 0}, {32, 32}}, 2},
        {7, {{0, 16}, {16, 16}, {0, 32}}, 13},
        {14, {{16, 32}, {0, 32}, {16, 16}}, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v, Tri(c.n)) << c.n;
        EXPECT_EQ(c.neighbour, Tables().baseNeighbour[c.n]) << c.n;
    }
    // Triangles 1 and 2 meet along the chunk's diagonal. Triangles 3 to 6 have their hypotenuse on
    // the chunk border, so they pair with the triangle on the opposite side: 3 on the left holds
    // 4, meaning triangle 5 on the right.
    const uint32_t firstSix[6] = {1, 0, 4, 5, 2, 3};
    for (uint32_t n = 1; n <= 6; ++n) EXPECT_EQ(firstSix[n - 1], Tables().baseNeighbour[n]);
    const P vertices[] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}, {16, 16}, {0, 16}, {16, 0}, {32, 16}, {16, 32}, {8, 24}, {8, 8}};
    for (uint32_t v = 0; v < 11; ++v) EXPECT_EQ(vertices[v], V(v)) << v;
    // Rows of the map are 33 entries long, one more than the 32 cells of a side, because both
    // border lines have grid points.
    EXPECT_EQ(4u, Tables().vertexMap[16 + 33 * 16]);
}

TEST(TrnTableTest, VertexMapGivesEveryGridPointOneIndex) {
    std::set<uint32_t> seen;
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x) {
            const uint32_t v = Tables().vertexMap[x + 33 * y];
            // An assertion that ends the test, because v is used as an index into the vertex table
            // on the next line.
            ASSERT_LT(v, BintreeVertexCount);
            EXPECT_EQ(P(x, y), V(v));
            seen.insert(v);
        }
    EXPECT_EQ(1089u, seen.size());
}

TEST(TrnTableTest, ChildrenTileTheirParentAndShareTheHypotenuseMidpoint) {
    // The bound stops at the last triangle that has both children, 2n + 1 and 2n + 2.
    for (uint32_t n = 1; 2 * n + 2 <= BintreeTriangleCount; ++n) {
        const auto p = Tri(n), a = Tri(2 * n + 1), b = Tri(2 * n + 2);
        const int64_t whole = std::llabs(Area2(p[0], p[1], p[2]));
        // Splitting at the hypotenuse midpoint halves the area: triangle 1 gives 1024 and its
        // child 3, (16, 16), (0, 32), (0, 0), gives 512. The absolute value leaves winding out of
        // this check.
        EXPECT_EQ(whole, std::llabs(Area2(a[0], a[1], a[2])) * 2) << n;
        EXPECT_EQ(whole, std::llabs(Area2(b[0], b[1], b[2])) * 2) << n;
        const P m{(p[1].first + p[2].first) / 2, (p[1].second + p[2].second) / 2};
        EXPECT_EQ(m, a[0]) << n;
        EXPECT_EQ(m, b[0]) << n;
        // The children's corners are the parent's.
        std::set<P> corners{p.begin(), p.end()};
        corners.insert(m);
        for (const P& q : a) EXPECT_TRUE(corners.count(q)) << n;
        for (const P& q : b) EXPECT_TRUE(corners.count(q)) << n;
        // Each child holds one of the parent's hypotenuse ends, and both hold its corner.
        EXPECT_NE(a[1] == p[1] || a[2] == p[1], b[1] == p[1] || b[2] == p[1]) << n;
    }
}

TEST(TrnTableTest, RightAnglesHypotenuseAndOrientationMatchTheShape) {
    for (uint32_t n = 1; n <= BintreeTriangleCount; ++n) {
        const auto v = Tri(n);
        const int64_t ax = v[0].first, ay = v[0].second;
        const int64_t bx = v[1].first, by = v[1].second, cx = v[2].first, cy = v[2].second;
        EXPECT_EQ(0, (bx - ax) * (cx - ax) + (by - ay) * (cy - ay)) << n; // right angle at A
        auto sgn = [](int64_t d) { return d > 0 ? 1 : d < 0 ? -1 : 0; };
        const int dx = sgn(2 * ax - bx - cx), dy = sgn(2 * ay - by - cy), ex = sgn(bx - ax), ey = sgn(by - ay);
        // Columns are the signs of A minus the hypotenuse midpoint in x and y, then of B minus A
        // in x and y. The first four rows have legs along the axes, the last four have diagonal
        // legs. Triangle 1 gives (-1, -1, 1, 0), row 0; triangle 3 gives (1, 0, -1, 1), row 4. The
        // rows all differ, so one code fits a given shape.
        const int codes[8][4] = {{-1, -1, 1, 0}, {1, 1, -1, 0}, {-1, 1, 0, -1}, {1, -1, 0, 1},
                                 {1, 0, -1, 1},  {0, 1, -1, -1}, {-1, 0, 1, -1}, {0, -1, 1, 1}};
        const int* want = codes[Tables().orientation[n]];
        EXPECT_TRUE(want[0] == dx && want[1] == dy && want[2] == ex && want[3] == ey) << n;
        // The bounding size is the larger side of the bounding box.
        const int64_t w = std::max({ax, bx, cx}) - std::min({ax, bx, cx});
        const int64_t h = std::max({ay, by, cy}) - std::min({ay, by, cy});
        EXPECT_EQ(uint32_t(std::max(w, h)), Tables().boundSize[n]) << n;
    }
    // Triangle 6 has its hypotenuse along a full chunk side, so its box is 32 long; triangle 7 has
    // legs of 16 along the axes and fits a 16 by 16 box.
    EXPECT_EQ(32u, Tables().boundSize[6]);
    EXPECT_EQ(16u, Tables().boundSize[7]);
    EXPECT_EQ(1u, Tables().boundSize[4094]);
}

TEST(TrnTableTest, BaseNeighboursAreMutualAcrossTheHypotenuse) {
    uint32_t flagged = 0;
    for (uint32_t n = 1; n <= BintreeTriangleCount; ++n) {
        // The table counts from 0, so 1 is added to get a triangle number, and the mutual check
        // below subtracts it again.
        const uint32_t other = Tables().baseNeighbour[n] + 1;
        ASSERT_LE(other, BintreeTriangleCount);
        EXPECT_EQ(n - 1, Tables().baseNeighbour[other]) << n;
        const auto a = Tri(n), b = Tri(other);
        // Coordinates run from 0 to 32, so a remainder of 0 means the point lies on one of the two
        // opposite border lines.
        const bool onBorderA = (a[0].first % 32 == 0) || (a[0].second % 32 == 0);
        auto border = [](P p, P q) {
            return (p.first == q.first && p.first % 32 == 0) || (p.second == q.second && p.second % 32 == 0);
        };
        const bool hypOnBorder = border(a[1], a[2]);
        if (hypOnBorder) {
            // The neighbour in the next chunk has its hypotenuse on the opposite border.
            const P shift{a[1].first == a[2].first ? 32 : 0, a[1].second == a[2].second ? 32 : 0};
            // Swapping 0 and 32 on the shifted axis moves the neighbour's hypotenuse onto this
            // one, whichever side it started from. Triangle 3 has (0, 32), (0, 0); its neighbour 5
            // has (32, 0), (32, 32), which becomes (0, 0), (0, 32). Sets are compared because the
            // ends may come in opposite order.
            std::set<P> mine{a[1], a[2]}, theirs;
            for (P q : {b[1], b[2]})
                theirs.insert({q.first == 0 && shift.first ? 32 : q.first == 32 && shift.first ? 0 : q.first,
                               q.second == 0 && shift.second ? 32 : q.second == 32 && shift.second ? 0 : q.second});
            EXPECT_EQ(mine, theirs) << n;
        } else {
            EXPECT_EQ((std::set<P>{a[1], a[2]}), (std::set<P>{b[1], b[2]})) << n;
        }
        // Touching the border with just one end of the hypotenuse does not count. Triangle 16, (8,
        // 24), (0, 16), (16, 16), reaches the border at (0, 16) but has its flag at 0, while
        // triangle 3 is flagged for its hypotenuse.
        const uint8_t want = (onBorderA || hypOnBorder) ? 1 : 0;
        EXPECT_EQ(want, Tables().borderFlag[n]) << n;
        flagged += Tables().borderFlag[n];
    }
    EXPECT_EQ(374u, flagged);
}

TEST(TrnTableTest, QuadtreeNodes) {
    const TrnTables& t = Tables();
    struct Case {
        // The mask adds 1 for left, 2 for right, 4 for top and 8 for bottom, with y growing
        // downwards: node 1 at the top left has 1 + 4 = 5. Neighbours wrap around the chunk, so
        // node 0 is its own neighbour on four sides. The pair counts triangles from 0.
        uint32_t node, side, x, y, mask, left, right, top, bottom, pair0, pair1, bits;
    } cases[] = {
        {0, 32, 0, 0, 15, 0, 0, 0, 0, 0, 1, 0},
        {1, 16, 0, 0, 5, 2, 2, 3, 3, 7, 8, 0},
        {2, 16, 16, 0, 6, 1, 1, 4, 4, 9, 10, 1024},
        {3, 16, 0, 16, 9, 4, 4, 1, 1, 6, 13, 2048},
        {4, 16, 16, 16, 10, 3, 3, 2, 2, 12, 11, 3072},
        {5, 8, 0, 0, 5, 10, 6, 15, 7, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.side, t.side[c.node]) << c.node;
        EXPECT_EQ(c.x, t.origin[c.node][0]) << c.node;
        EXPECT_EQ(c.y, t.origin[c.node][1]) << c.node;
        EXPECT_EQ(c.mask, t.borderMask[c.node]) << c.node;
        EXPECT_EQ(c.left, t.neighbourLeft[c.node]) << c.node;
        EXPECT_EQ(c.right, t.neighbourRight[c.node]) << c.node;
        EXPECT_EQ(c.top, t.neighbourTop[c.node]) << c.node;
        EXPECT_EQ(c.bottom, t.neighbourBottom[c.node]) << c.node;
        // The row for node 5 lists no expected pair, so the comparison ends at node 4.
        if (c.node < 5) {
            EXPECT_EQ(c.pair0, t.coverPair[c.node][0]) << c.node;
            EXPECT_EQ(c.pair1, t.coverPair[c.node][1]) << c.node;
        }
        EXPECT_EQ(c.bits, t.triangleBitOffset[c.node]) << c.node;
    }
}

TEST(TrnTableTest, QuadtreePropertiesHoldForEveryNode) {
    const TrnTables& t = Tables();
    uint32_t first = 0;
    for (uint32_t level = 0; level <= 5; ++level) {
        const uint32_t count = 1u << (2 * level), s = 32u >> level;
        // A node of side s owns 4 * s * s bits, and the level has 4^level such nodes, which comes
        // to 4096 on each level. On level 1 that is 4 nodes of 1024 bits, hence offset 1024 for
        // node 2.
        std::vector<uint32_t> bits(4096, 0);
        for (uint32_t i = first; i < first + count; ++i) {
            EXPECT_EQ(s, t.side[i]);
            EXPECT_EQ(level, QuadtreeLevel(i));
            // Triangle bits of a level partition the 4,096 bits.
            for (uint32_t b = 0; b < 4 * s * s; ++b) ++bits[t.triangleBitOffset[i] + b];
            // Same-size neighbours are mutual and adjacent (wrapping across the chunk).
            EXPECT_EQ(i, t.neighbourRight[t.neighbourLeft[i]]);
            EXPECT_EQ(i, t.neighbourBottom[t.neighbourTop[i]]);
            EXPECT_EQ((t.origin[i][0] + s) % 32, t.origin[t.neighbourRight[i]][0]);
            EXPECT_EQ(t.origin[i][1], t.origin[t.neighbourRight[i]][1]);
            EXPECT_EQ((t.origin[i][1] + s) % 32, t.origin[t.neighbourBottom[i]][1]);
            EXPECT_EQ(t.borderLeft[i] | t.borderRight[i] << 1 | t.borderTop[i] << 2 | t.borderBottom[i] << 3, t.borderMask[i]);
            // The covering pair fills the node's square.
            for (uint32_t k = 0; k < 2; ++k) {
                const uint32_t n = t.coverPair[i][k] + 1;
                EXPECT_EQ(2 * level, BintreeLevel(n)) << i;
                EXPECT_EQ(t.origin[i][0], t.triangleNodeOrigin[n][0]) << i;
                EXPECT_EQ(t.origin[i][1], t.triangleNodeOrigin[n][1]) << i;
                EXPECT_EQ(s, t.boundSize[n]) << i;
            }
            // The two triangles of a pair are partners across their hypotenuse, which is the
            // node's diagonal. Both sides of the comparison count from 0.
            EXPECT_EQ(t.coverPair[i][0], t.baseNeighbour[t.coverPair[i][1] + 1]) << i;
            // The first of the pair has its right angle on the node's left edge.
            EXPECT_EQ(t.origin[i][0], t.vertex[t.triangle[t.coverPair[i][0] + 1][0]][0]) << i;
        }
        // A count of 0 would be a gap and a count of 2 an overlap between nodes of this level.
        for (uint32_t b = 0; b < 4096; ++b) ASSERT_EQ(1u, bits[b]) << level;
        first += count;
    }
    // Odd-level triangles carry their parent's node.
    EXPECT_EQ(t.triangleNodeOrigin[3][0], 0u);
    // Triangles 3 to 6 are children of 1 and 2, which cover node 0, so their node origin is (0, 0)
    // even where the triangle itself lies in the right half.
    EXPECT_EQ(t.triangleNodeOrigin[5][0], 0u);
    for (uint32_t n = 3; n <= 6; ++n) EXPECT_EQ(0u, t.triangleNodeOrigin[n][1]);
}

TEST(TrnTableTest, CurveVisitsEveryNodeOfItsLevelThroughEdgeNeighbours) {
    const TrnTables& t = Tables();
    EXPECT_EQ(0u, t.curveNext[0]);
    uint32_t first = 1;
    for (uint32_t level = 1; level <= 5; ++level) {
        const uint32_t count = 1u << (2 * level);
        std::set<uint32_t> seen;
        uint32_t node = first;
        for (uint32_t k = 0; k < count; ++k) {
            ASSERT_GE(node, first);
            ASSERT_LT(node, first + count);
            seen.insert(node);
            const uint32_t next = t.curveNext[node];
            const int dx = std::abs(int(t.origin[next][0]) - int(t.origin[node][0]));
            const int dy = std::abs(int(t.origin[next][1]) - int(t.origin[node][1]));
            // Together with the next check this demands a step of one side length along one axis.
            // It also rules out wrapping over the chunk border, where the origins would lie
            // further apart on levels with more than two nodes per row.
            EXPECT_EQ(int(t.side[node]), dx + dy) << node;
            EXPECT_TRUE(dx == 0 || dy == 0) << node;
            node = next;
        }
        // Being back at the start after count steps, with count different nodes seen, proves a
        // single closed loop; several shorter loops would leave nodes unseen.
        EXPECT_EQ(first, node) << level; // closes
        EXPECT_EQ(count, seen.size()) << level;
        first += count;
    }
    const uint32_t level2[] = {7, 5, 6, 8, 11, 9, 10, 12, 18, 20, 19, 17, 14, 16, 15, 13};
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(level2[(k + 1) % 16], t.curveNext[level2[k]]);
    const uint32_t level1[] = {1, 2, 4, 3};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(level1[(k + 1) % 4], t.curveNext[level1[k]]);
}

TEST(TrnTableTest, CurveCodesGiveTheTraversalOfChildren) {
    const TrnTables& t = Tables();
    auto children = [&](uint32_t c) {
        // The code is the position, 0 to 3, of the child where the curve enters; the other three
        // follow through curveNext. For node 4 with code 1 that starts at 4 * 4 + 1 + 1 = 18 and
        // goes on to 20, 19, 17.
        std::vector<uint32_t> out{4 * c + 1 + t.curveCode[c]};
        for (int k = 0; k < 3; ++k) out.push_back(t.curveNext[out.back()]);
        return out;
    };
    EXPECT_EQ((std::vector<uint32_t>{7, 5, 6, 8}), children(1));
    EXPECT_EQ((std::vector<uint32_t>{18, 20, 19, 17}), children(4));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 4, 3}), children(0));
    EXPECT_EQ(2, t.curveCode[1]);
    EXPECT_EQ(1, t.curveCode[4]);
    uint32_t ones = 0, twos = 0;
    for (uint32_t c = 1; c < QuadtreeInnerCount; ++c) {
        ones += t.curveCode[c] == 1;
        twos += t.curveCode[c] == 2;
        const auto ch = children(c);
        EXPECT_EQ((std::set<uint32_t>{4 * c + 1, 4 * c + 2, 4 * c + 3, 4 * c + 4}), std::set<uint32_t>(ch.begin(), ch.end())) << c;
    }
    // Levels 1 to 4 hold 4 + 16 + 64 + 256 = 340 nodes, so 170 of each leaves no room for another
    // code.
    EXPECT_EQ(170u, ones);
    EXPECT_EQ(170u, twos);
    for (uint32_t c = QuadtreeInnerCount; c < QuadtreeNodeCount; ++c) EXPECT_EQ(0, t.curveCode[c]);
}

TEST(TrnTableTest, ReciprocalsQuadIndicesAndScaledVertices) {
    const TrnTables& t = Tables();
    // Columns are d, 256 / d and 65536 / d, both rounded down, with 0 giving 0 instead of a
    // division. For 200 the quotients 1.28 and 327.68 become 1 and 327.
    const uint32_t cases[][3] = {{0, 0, 0}, {1, 256, 65536}, {3, 85, 21845}, {255, 1, 257}, {200, 1, 327}};
    for (const auto& c : cases) {
        EXPECT_EQ(c[1], t.reciprocal256[c[0]]) << c[0];
        EXPECT_EQ(c[2], t.reciprocal65536[c[0]]) << c[0];
    }
    std::vector<uint16_t> quads(QuadIndexTableCount);
    QuadIndexTableFill(quads.data());
    // Each quad takes six indices over four vertices, so entries 12 to 17 belong to the third
    // quad, whose vertices start at 8. The last entry, 4095 = 4 * 1023 + 3, closes quad 1023.
    EXPECT_EQ((std::vector<uint16_t>{8, 9, 10, 10, 9, 11}), std::vector<uint16_t>(quads.begin() + 12, quads.begin() + 18));
    EXPECT_EQ(4095, quads.back());
    // Vertex (16, 16) in a node of side 8 at (8, 16): shift 2.
    const TrnPoint p = BintreeVertexAt(4, 2, {8, 16});
    EXPECT_EQ(12u, p.x);
    EXPECT_EQ(20u, p.y);
    const TrnPoint q = BintreeVertexAt(3, 0, {0, 0});
    EXPECT_EQ(32u, q.x);
    EXPECT_EQ(32u, q.y);
}

} // namespace

namespace {

// Children, vertex numbers, covering pairs and the curve, each as its construction rule gives it.
TEST(TrnTableTest, TablesFollowTheirConstructionRules) {
    const TrnTables& t = Tables();
    // Children of {A, B, C} with M the hypotenuse midpoint: on odd levels {M, C, A} then
    // {M, A, B}; on even levels the other way round.
    for (uint32_t n = 1; 2 * n + 2 <= BintreeTriangleCount; ++n) {
        const auto p = Tri(n);
        const P m{(p[1].first + p[2].first) / 2, (p[1].second + p[2].second) / 2};
        const std::vector<P> mca{m, p[2], p[0]}, mab{m, p[0], p[1]};
        // The level tested is that of the children, not of n. Triangle 1 has children on level 1,
        // so 3 is {M, C, A}; triangle 3 has children on level 2, so 7 is {M, A, B} = (0, 16), (16,
        // 16), (0, 32).
        const bool odd = BintreeLevel(2 * n + 1) % 2 == 1;
        EXPECT_EQ(odd ? mca : mab, Tri(2 * n + 1)) << n;
        EXPECT_EQ(odd ? mab : mca, Tri(2 * n + 2)) << n;
    }
    // Vertices from 5 on are numbered by their first appearance as a right angle.
    uint32_t next = 5;
    std::set<uint32_t> seen;
    for (uint32_t n = 7; n <= BintreeTriangleCount; ++n) {
        const uint32_t a = t.triangle[n][0];
        // Numbers 0 to 4 are the chunk's corners and centre, fixed beforehand. Later repeats are
        // skipped as well: triangles 7 and 8 share the right angle (0, 16), and just the first of
        // them counts as vertex 5.
        if (a < 5 || !seen.insert(a).second) continue;
        EXPECT_EQ(next, a) << n;
        // Continues from the number found instead of the one expected, so a single jump is
        // reported once and does not fail the rest.
        next = a + 1;
    }
    EXPECT_EQ(BintreeVertexCount, next);
    // Covering pair: with the node's diagonal from top-right to bottom-left, the right angles
    // lie at the top-left and the bottom-right corner, otherwise at the bottom-left and the
    // top-right.
    for (uint32_t i = 0; i < QuadtreeNodeCount; ++i) {
        const uint32_t x = t.origin[i][0], y = t.origin[i][1], s = t.side[i];
        const auto first = Tri(t.coverPair[i][0] + 1), second = Tri(t.coverPair[i][1] + 1);
        const std::set<P> diagonal{first[1], first[2]};
        // Node 0 has the diagonal (32, 0) to (0, 32), so its right angles are (0, 0) and (32, 32).
        // Node 1 has (0, 0) to (16, 16), so its first right angle is (0, 16) and its second (16,
        // 0).
        const bool falling = diagonal == std::set<P>{{x + s, y}, {x, y + s}};
        EXPECT_EQ(falling ? P(x, y) : P(x, y + s), first[0]) << i;
        EXPECT_EQ(falling ? P(x + s, y + s) : P(x + s, y), second[0]) << i;
    }
    // Each level's curve visits the children of the level above in that level's order: entry
    // child, its neighbour other than the exit, the child diagonal to the entry, the exit.
    std::vector<uint32_t> curve{1, 2, 4, 3};
    for (uint32_t level = 2; level <= 5; ++level) {
        std::vector<uint32_t> below;
        const size_t count = curve.size();
        for (size_t k = 0; k < count; ++k) {
            // Adding count before subtracting 1 keeps the unsigned index from wrapping at k = 0;
            // the curve is closed, so the first node follows the last.
            const uint32_t before = curve[(k + count - 1) % count], p = curve[k], after = curve[(k + 1) % count];
            const int inX = int(t.origin[p][0]) - int(t.origin[before][0]);
            const int inY = int(t.origin[p][1]) - int(t.origin[before][1]);
            const int outX = int(t.origin[after][0]) - int(t.origin[p][0]);
            const int outY = int(t.origin[after][1]) - int(t.origin[p][1]);
            const uint32_t e = inY < 0 || inX > 0 ? 2 : 1;  // bottom-left or top-right
            const uint32_t x = outX > 0 || outY > 0 ? 3 : 0; // bottom-right or top-left
            // In a child position bit 0 means right and bit 1 means bottom, so ^ 1 and ^ 2 give
            // the edge neighbours and ^ 3 the diagonal one. Node 1 is entered going up from 3 and
            // left to the right towards 2: e = 2, x = 3, a = 0, o = 1, giving children 7, 5, 6, 8.
            const uint32_t a = (e ^ 1) == x ? e ^ 2 : e ^ 1, o = e ^ 3;
            for (uint32_t pos : {e, a, o, x}) below.push_back(4 * p + 1 + pos);
        }
        for (size_t k = 0; k < below.size(); ++k)
            ASSERT_EQ(below[(k + 1) % below.size()], t.curveNext[below[k]]) << level << " " << below[k];
        // The order just checked becomes the parent order for the next level.
        curve = below;
    }
}

} // namespace
