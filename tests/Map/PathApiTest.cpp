// Path queries on built path maps: trapezoid location, the position tests, the obstacle grid
// and its sweep, the plane flags, the raster of the ground and the debug model.
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/PathObstacle.h"
#include "Engine/Map/PathSearch.h"
#include "Engine/Map/PathTest.h"
#include "MapTestSupport.h"
#include "PathChunkSupport.h"
#include "tests/Gr/GrTestSupport.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_path_api_test {

namespace {

using namespace PathChunkTest;

constexpr float kInf = std::numeric_limits<float>::infinity();
const Rect kRect = {-3072, -3072, 3072, 3072};

// The exact walk in its plain form, the reference for FindTrapezoid: every child to follow
// pushed, the last pushed popped next, one step per pop, nothing past the step limit.
const PathTrapezoid* PlainExactWalk(const PathContext* c, const PathPos& at) {
    if (at.plane >= c->map->planes.Count()) return nullptr;
    std::vector<const PathQueryNode*> stack = {c->map->planes[at.plane].root};
    uint32_t steps = 0;
    while (!stack.empty()) {
        if (++steps >= PathStepLimit) return nullptr;
        const PathQueryNode* node = stack.back();
        stack.pop_back();
        if (!node) continue;
        if (node->kind == PathNodeLeaf) return node->trapezoid;
        if (node->kind == PathNodePoint) {
            if (at.y > node->y || (at.y == node->y && at.x > node->x)) {
                stack.push_back(node->child[0]);
            } else if (at.y < node->y || at.x < node->x) {
                stack.push_back(node->child[1]);
            } else {
                stack.push_back(node->child[1]);
                stack.push_back(node->child[0]);
            }
        } else {
            const float s = (at.y - node->y) * node->dx - (at.x - node->x) * node->dy;
            if (s > 0.0f) {
                stack.push_back(node->child[1]);
            } else if (s < 0.0f) {
                stack.push_back(node->child[0]);
            } else {
                stack.push_back(node->child[0]);
                stack.push_back(node->child[1]);
            }
        }
    }
    return nullptr;
}

// A walled field of 64 obstacles, squares and diamonds (slanted sides) of several sizes.
Bytes ObstacleField() {
    std::string field = std::string("stamp 3\nseed -950 -950\nwall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n");
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const int cx = -700 + 200 * i + (j % 3) * 7, cy = -700 + 200 * j + (i % 2) * 11, r = 25 + (i * 7 + j) % 40;
            std::ostringstream w;
            if ((i + j) % 3 == 0) // a diamond: slanted sides
                w << "wall " << cx << ' ' << cy - r << ' ' << cx + r << ' ' << cy << ' ' << cx << ' ' << cy + r << ' '
                  << cx - r << ' ' << cy << '\n';
            else
                w << "wall " << cx - r << ' ' << cy - r << ' ' << cx + r << ' ' << cy - r << ' ' << cx + r << ' '
                  << cy + r << ' ' << cx - r << ' ' << cy + r << '\n';
            field += w.str();
        }
    field += "checksum built\n";
    return Chunk(field);
}

// The same chunk with the root's lower child pointing back at the root (empty when the root
// is not a point node).
Bytes LeadingBack(const Bytes& good) {
    Bytes cyclic = good;
    const Sections s = Map(good);
    if (good[s.Offset(0, 3)] != uint8_t(PathNodePoint)) return {};
    Set32(&cyclic, s.Offset(0, 5) + 8, 0x40000000u);
    return cyclic;
}

// The obstacle field, and the same with a tree that leads back to its root.
struct NamedField {
    const char* name;
    Bytes chunk;
    bool loops;
};
std::vector<NamedField> ObstacleFields() {
    const Bytes good = ObstacleField();
    return {{"field", good, false}, {"tree leading back to its root", LeadingBack(good), true}};
}

class PathQueryTest : public testing::Test {
protected:
    void SetUp() override {
        context = Load(Chunk(std::string(kGround) + "obstacle 100 100 20\nobstacle -10 500 20\n"
                                                    "obstacle 3072 0 25\n"));
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        if (context) PathDestroy(context);
    }
    PathContext* context = nullptr;
};

TEST_F(PathQueryTest, PointsOnAndNearTheWalkableAreaAreLocated) {
    const struct {
        float x, y;
        bool exact, buffered;
        float ox, oy; // where PathLocate puts it
    } kCases[] = {
        {0, 0, true, true, 0, 0},
        {-999, 999, true, true, -999, 999},
        {1030, 0, false, true, 1000, 0},      // 30 outside the right wall: moved onto it
        {0, -1030, false, true, 0, -1000},    // 30 below the bottom wall
        {1060, 0, false, false, 1060, 0},     // 60 outside: not found
        {1020, 1020, false, true, 1000, 1000}, // 28 from the corner
        {1040, 1040, false, false, 1040, 1040}, // 56 from the corner
    };
    for (const auto& k : kCases) {
        for (uint32_t hint : {0u, 0xDEADBEEFu, 3u}) {
            SCOPED_TRACE(testing::Message() << k.x << ", " << k.y << " hint " << hint);
            const PathPos p = {k.x, k.y, 0, hint};
            EXPECT_EQ(FindTrapezoid(context, p) != nullptr, k.exact);
            EXPECT_EQ(FindBufferTrapezoid(context, p) != nullptr, k.buffered);
            PathPos out = {};
            const PathTrapezoid* t = PathLocate(context, p, &out);
            EXPECT_EQ(t != nullptr, k.buffered);
            EXPECT_NEAR(out.x, k.ox, 0.011f);
            EXPECT_NEAR(out.y, k.oy, 0.011f);
            EXPECT_EQ(out.plane, 0u);
            EXPECT_EQ(out.hint, PathTrapezoidHint(t));
            if (t) {
                EXPECT_EQ(PathTrapezoidDistanceSq({out.x, out.y}, *t) < 0.001f, true);
            }
            EXPECT_EQ(PathIsPositionOnMap(context, p), k.buffered ? 1u : 0u);
        }
    }
    // The visited set is empty again after every tolerant walk.
    for (uint32_t slot : context->visited.slots) EXPECT_EQ(slot, 0u);
}

// The visited set grows with the walk: a walk through more nodes than the set was sized for
// (here a set made small on purpose) still finds its trapezoid.
TEST_F(PathQueryTest, ATolerantWalkGrowsItsVisitedSet) {
    // The walk over the tree's own nodes (a plane without boxes) keeps its marks in the set.
    PathPlane& plane = context->map->planes[0];
    PathNodeBounds* const bounds = plane.nodeBounds;
    plane.nodeBounds = nullptr;
    IdCacheReset(&context->visited, 1);
    ASSERT_EQ(context->visited.slots.Count(), 2u);
    const PathPos p = {1030, 0, 0, 0};
    PathPos out;
    ASSERT_NE(PathLocate(context, p, &out), nullptr);
    EXPECT_NEAR(out.x, 1000.0f, 0.011f);
    EXPECT_GT(context->visited.slots.Count(), 2u);
    for (uint32_t slot : context->visited.slots) EXPECT_EQ(slot, 0u);
    ASSERT_NE(PathLocate(context, p, &out), nullptr);
    plane.nodeBounds = bounds;
}


// A tolerant walk starts from an empty visited set: one left filled is the program's own fault
// (a walk begun inside another).
HV_CHILD_CASE(PathTolerantWalkWithAFilledVisitedSet) {
    PathContext* c = Load(Chunk(std::string(kGround)));
    IdCacheAdd(&c->visited, 7);
    ++c->visited.count;
    FindBufferTrapezoid(c, PathPos{0, 0, 0, 0});
}
TEST(PathTolerantWalk, BeginsWithAnEmptyVisitedSet) {
    HvExpectAsserts({{"PathTolerantWalkWithAFilledVisitedSet", "PathLocate", 122}});
}

// The walk over the walk tree marks nodes in their records, a new mark per walk: when the
// marks wrap round, the old ones are cleared first (else nodes taken by a walk long ago
// could look taken by the new one, and the walk would miss them).
TEST(PathTolerantWalk, MarksWrappingRoundLeaveNoNodeLookingTaken) {
    std::string field = std::string("stamp 3\nseed -950 -950\nwall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n");
    for (int cx : {-600, -200, 200, 600})
        for (int cy : {-400, 300}) {
            std::ostringstream w;
            w << "wall " << cx - 30 << ' ' << cy - 30 << ' ' << cx + 30 << ' ' << cy - 30 << ' ' << cx + 30 << ' '
              << cy + 30 << ' ' << cx - 30 << ' ' << cy + 30 << '\n';
            field += w.str();
        }
    field += "checksum built\n";
    PathContext* c = Load(Chunk(field));
    ASSERT_NE(c, nullptr);
    // Every point goes to the walk (the near grid would answer some without it).
    ASSERT_GT(c->nearGrids.Count(), 0u);
    c->nearGrids[0].columns = 0;
    // Two points inside obstacles far apart: the tolerant walk finds each through other nodes.
    const PathPos p = {-595, -390, 0, 0}, q = {605, 310, 0, 0};
    ASSERT_EQ(FindTrapezoid(c, p), nullptr);
    ASSERT_EQ(FindTrapezoid(c, q), nullptr);
    PathPos first, other;
    const PathTrapezoid* t = PathLocate(c, p, &first); // marks its nodes with the first mark
    const PathTrapezoid* u = PathLocate(c, q, &other);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u, t);
    c->walkMark = 0xFFFFFFF8u; // the next walk takes the last mark, the one after wraps
    const PathPos order[] = {q, p, q, p};
    for (const PathPos& at : order) {
        const bool isP = at.x == p.x;
        PathPos out;
        EXPECT_EQ(PathLocate(c, at, &out), isP ? t : u) << at.x;
        EXPECT_EQ(out.x, isP ? first.x : other.x) << at.x;
        EXPECT_EQ(out.y, isP ? first.y : other.y) << at.x;
    }
    EXPECT_EQ(c->walkMark, 12u); // the last mark, then 4, 8, 12
    PathDestroy(c);
}

// The tolerant walk passes over subtrees whose box lies beyond the buffer or the best
// trapezoid so far, and the near grid answers for it or tells it how far to go. Both must
// give what the walk over the whole band gives (the plane without its boxes), ties included:
// on trapezoid corners and edges, in obstacles near several trapezoids, at the buffer's
// edge, and on a tree that leads back to its root; and the walk alone (the plane without its
// grid) must give it too; and where the grid leaves several nearest trapezoids, so must its
// choice by the walk's order and (a plane without the order) the walks it tells where to end.
TEST(PathTolerantWalk, PassingOverFarSubtreesKeepsEveryAnswer) {
    for (const NamedField& f : ObstacleFields()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.chunk.empty());
        HvLogLines log;
        PathContext* c = Load(f.chunk);
        ASSERT_NE(c, nullptr);
        PathPlane& plane = c->map->planes[0];
        ASSERT_GT(plane.trapezoidCount, 100u);
        std::vector<Vector2> points;
        for (uint32_t k = 0; k < plane.trapezoidCount; ++k) {
            const PathTrapezoid& t = plane.trapezoids[k];
            const Vector2 spots[] = {{t.topLeftX, t.topY},
                                     {t.topRightX, t.topY},
                                     {t.bottomLeftX, t.bottomY},
                                     {t.bottomRightX, t.bottomY},
                                     {(t.topLeftX + t.topRightX) / 2, t.topY},
                                     {(t.topLeftX + t.bottomLeftX) / 2, (t.topY + t.bottomY) / 2}};
            for (const Vector2& v : spots)
                for (float d : {0.0f, 0.5f, 3.0f, 30.0f, 49.9f, 50.0f, 50.1f})
                    for (const Vector2 dir : {Vector2{1, 0}, Vector2{-1, 0}, Vector2{0, 1}, Vector2{0, -1}, Vector2{0.6f, -0.8f}})
                        points.push_back({v.x + d * dir.x, v.y + d * dir.y});
        }
        for (float y = -1080; y <= 1080; y += 9)
            for (float x = -1080; x <= 1080; x += 13) points.push_back({x, y});
        // On the looping tree every exact walk that turns down runs to the step limit: a
        // sample of the points there.
        const size_t stride = f.loops ? 23 : 1;
        ASSERT_GT(c->nearGrids.Count(), 0u);
        ASSERT_GT(c->nearGrids[0].columns, 0u); // the plane has its near grid
        const PathNearGrid grid = c->nearGrids[0];
        ASSERT_GT(c->walkFirstOf.Count(), 0u);
        const uint32_t firstOf = c->walkFirstOf[0];
        // The places in the walk's order (on the tree that leads back, none).
        EXPECT_EQ(firstOf == PathNone, f.loops);
        uint32_t tolerant = 0, same = 0, tried = 0;
        const PathLocateSteps before = PathLocateStepsForTest();
        for (size_t i = 0; i < points.size(); i += stride) {
            const Vector2& v = points[i];
            ++tried;
            const PathPos p = {v.x, v.y, 0, 0};
            PathPos fast, plain, walked;
            const PathTrapezoid* a = PathLocate(c, p, &fast);
            c->walkFirstOf[0] = PathNone;
            PathPos told;
            const PathTrapezoid* l = PathLocate(c, p, &told);
            c->walkFirstOf[0] = firstOf;
            // The tolerant walk alone, also where the exact walk finds a trapezoid (points on
            // shared edges and corners: several trapezoids at distance 0).
            const PathTrapezoid* buffered = FindBufferTrapezoid(c, p);
            c->nearGrids[0].columns = 0;
            const PathTrapezoid* w = PathLocate(c, p, &walked);
            const PathTrapezoid* bufferedWalked = FindBufferTrapezoid(c, p);
            c->nearGrids[0] = grid;
            PathNodeBounds* const bounds = plane.nodeBounds;
            plane.nodeBounds = nullptr;
            const PathTrapezoid* b = PathLocate(c, p, &plain);
            const PathTrapezoid* bufferedPlain = FindBufferTrapezoid(c, p);
            plane.nodeBounds = bounds;
            const PathTrapezoid* exact = FindTrapezoid(c, p);
            tolerant += a && !exact;
            // The exact walk keeps its next node in hand: the same trapezoid as the plain walk,
            // on vertices and segments (both children) and on the looping tree too.
            EXPECT_EQ(exact, PlainExactWalk(c, p)) << v.x << ", " << v.y;
            const bool match = a == b && fast.x == plain.x && fast.y == plain.y && fast.hint == plain.hint && l == b &&
                               told.x == plain.x && told.y == plain.y && w == b &&
                               walked.x == plain.x && walked.y == plain.y && buffered == bufferedPlain &&
                               bufferedWalked == bufferedPlain;
            same += match;
            EXPECT_TRUE(match) << v.x << ", " << v.y;
        }
        const PathLocateSteps after = PathLocateStepsForTest();
        EXPECT_EQ(same, tried);
        EXPECT_GT(tolerant, tried / 20); // the walk under test did run
        // The grid answered points by itself, and told walks where they could end.
        EXPECT_GT(after.nearAnswers - before.nearAnswers, uint64_t(tried / 20));
        EXPECT_GT(after.nearWalks - before.nearWalks, uint64_t(tried / 100));
        // It chose among several nearest by the walk's order (the tree that leads back has no
        // places in it).
        if (!f.loops) {
            EXPECT_GT(after.nearFirsts - before.nearFirsts, uint64_t(tried / 100));
        }
        PathDestroy(c);
    }
}

// The trapezoids met, in order, by the tolerant walk over the band alone (every child whose
// band test opens, no box passed over, each node once) from p: the walk the near grid's choice
// by the walk's order stands for.
std::vector<uint32_t> BandWalkLeaves(const PathContext* c, uint32_t root, const Vector2& p) {
    std::vector<uint32_t> met, stack = {root};
    std::vector<bool> taken(c->walkNodes.Count(), false);
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        if (at == PathNone || taken[at]) continue;
        taken[at] = true;
        const PathWalkNode& w = c->walkNodes[at];
        const uint32_t kind = w.tag & 3;
        if (kind == PathNodeLeaf) {
            met.push_back(w.leaf.trapezoid);
            continue;
        }
        const PathWalkNode::Split& n = w.split;
        const float d = kind == PathNodePoint ? p.y - n.y : ((p.y - n.y) * n.dx - (p.x - n.x) * n.dy) * n.inv;
        // Points: the upper child first; segments: the right child first.
        const uint32_t second = kind == PathNodePoint ? n.child[1] : n.child[0];
        const uint32_t first = kind == PathNodePoint ? n.child[0] : n.child[1];
        if (d > PathBufferDistance) {
            stack.push_back(first);
        } else {
            stack.push_back(second);
            if (d >= -PathBufferDistance) stack.push_back(first);
        }
    }
    return met;
}

// Each trapezoid's place in the walk's order: from every point of its sure box, the walk over
// the band meets it before every trapezoid whose first leaf comes later in that order (which
// is what lets the near grid take it among several nearest without the walk). Checked at the
// box's corners, its middle and points along its edges.
TEST(PathTolerantWalk, FromASureBoxTheWalkMeetsItsTrapezoidBeforeLaterOnes) {
    const NamedField f = ObstacleFields()[0];
    PathContext* c = Load(f.chunk);
    ASSERT_NE(c, nullptr);
    ASSERT_GT(c->walkFirstOf.Count(), 0u);
    ASSERT_NE(c->walkFirstOf[0], PathNone);
    const PathPlane& plane = c->map->planes[0];
    const PathWalkFirst* firsts = c->walkFirsts.Data() + c->walkFirstOf[0];
    uint32_t sure = 0, checked = 0, cut = 0;
    for (uint32_t t = 0; t < plane.trapezoidCount; ++t) {
        const PathNodeBounds& b = firsts[t].sure;
        if (!(b.minX <= b.maxX && b.minY <= b.maxY)) continue;
        ++sure;
        const PathTrapezoid& z = plane.trapezoids[t];
        // (Boxes cut short of the trapezoid's corners and 32 around, by a vertex's band.)
        cut += b.minY > z.bottomY - 32.0f || b.maxY < z.topY + 32.0f;
        std::vector<Vector2> points = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.minX, b.maxY}, {b.maxX, b.maxY},
                                       {(b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2}};
        for (float k = 0.125f; k < 1.0f; k += 0.25f) {
            points.push_back({b.minX + (b.maxX - b.minX) * k, b.minY});
            points.push_back({b.minX + (b.maxX - b.minX) * k, b.maxY});
            points.push_back({b.minX, b.minY + (b.maxY - b.minY) * k});
            points.push_back({b.maxX, b.minY + (b.maxY - b.minY) * k});
        }
        for (const Vector2& p : points) {
            ++checked;
            bool before = true, met = false;
            for (uint32_t u : BandWalkLeaves(c, c->walkRoots[0], p)) {
                if (u == t) {
                    met = true;
                    break;
                }
                if (firsts[u].record > firsts[t].record) before = false;
            }
            EXPECT_TRUE(met && before) << t << " at " << p.x << ", " << p.y;
        }
    }
    // Most trapezoids have a box, some of them cut.
    EXPECT_GT(sure * 2, plane.trapezoidCount) << sure << " of " << plane.trapezoidCount;
    EXPECT_GT(cut, 0u);
    EXPECT_GT(checked, 1000u);
    PathDestroy(c);
}

// The exact walk starts at its point's start grid cell's node: it must give what the walk
// from the root gives (and the plain walk) at every point, on the cells' edges (the last
// coordinate of a column or row and the first of the next), outside the grid, at coordinates
// that are not numbers, and on a tree that leads back to its root; and the tolerant walk's
// test of the way to a trapezoid, which starts there too, must leave every location as it
// was. The walk from the cell's node takes fewer steps.
TEST(PathExactWalk, CellStartsGiveTheWalkFromTheRootsAnswers) {
    for (const NamedField& f : ObstacleFields()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.chunk.empty());
        HvLogLines log;
        PathContext* c = Load(f.chunk);
        ASSERT_NE(c, nullptr);
        ASSERT_GT(c->startGrids.Count(), 0u);
        const PathStartGrid grid = c->startGrids[0];
        ASSERT_GT(grid.columns, 4u);
        ASSERT_GT(grid.rows, 4u);
        // Each column's and row's edges, a few floats either side of where the arithmetic
        // of the cells puts them.
        const auto edges = [&](float min, uint32_t count) {
            std::vector<float> out;
            for (uint32_t k = 0; k <= count + 1; ++k) {
                float v = min + float(k) / grid.cellsPerUnit;
                for (int i = 0; i < 3; ++i) v = std::nextafter(v, -kInf);
                for (int i = 0; i < 7; ++i, v = std::nextafter(v, kInf)) out.push_back(v);
            }
            return out;
        };
        const std::vector<float> xs = edges(grid.minX, grid.columns), ys = edges(grid.minY, grid.rows);
        std::vector<Vector2> points;
        for (size_t i = 0; i < xs.size(); i += 1)
            for (size_t j = 0; j < ys.size(); j += 1) points.push_back({xs[i], ys[j]});
        const float kNaN = std::numeric_limits<float>::quiet_NaN();
        for (const Vector2 v : {Vector2{-5000, 0}, Vector2{5000, 5000}, Vector2{0, -1e30f}, Vector2{kNaN, 0},
                                Vector2{0, kNaN}, Vector2{kInf, 0}, Vector2{-kInf, -kInf}})
            points.push_back(v);
        // On the looping tree every exact walk that turns down runs to the step limit: a
        // sample of the points there.
        const size_t stride = f.loops ? 97 : 1;
        uint64_t fromCells = 0, fromRoot = 0;
        uint32_t same = 0, tried = 0;
        for (size_t i = 0; i < points.size(); i += stride) {
            const PathPos p = {points[i].x, points[i].y, 0, 0};
            ++tried;
            PathLocateSteps before = PathLocateStepsForTest();
            const PathTrapezoid* started = FindTrapezoid(c, p);
            fromCells += PathLocateStepsForTest().exact - before.exact;
            PathPos located;
            const PathTrapezoid* t = PathLocate(c, p, &located);
            c->startGrids[0].columns = 0;
            before = PathLocateStepsForTest();
            const PathTrapezoid* rooted = FindTrapezoid(c, p);
            fromRoot += PathLocateStepsForTest().exact - before.exact;
            PathPos rootLocated;
            const PathTrapezoid* u = PathLocate(c, p, &rootLocated);
            c->startGrids[0] = grid;
            const bool match = started == rooted && started == PlainExactWalk(c, p) && t == u &&
                               std::memcmp(&located, &rootLocated, sizeof located) == 0;
            same += match;
            EXPECT_TRUE(match) << p.x << ", " << p.y;
        }
        EXPECT_EQ(same, tried);
        // (On the looping tree the walks' steps go mostly to the limit either way.)
        if (!f.loops) EXPECT_LT(fromCells * 3, fromRoot * 2) << fromCells << " against " << fromRoot;
        PathDestroy(c);
    }
}

// Points around every segment of the plane's tree: its ends and middle, a float either side
// of them across it, and the same with the other coordinate huge, infinite or not a number;
// and points far out.
std::vector<Vector2> AroundSegments(const PathPlane& plane) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kMax = std::numeric_limits<float>::max();
    std::vector<Vector2> points;
    for (uint32_t i = 0; i < plane.segmentNodeCount; ++i) {
        const PathQueryNode& n = plane.segmentNodes[i];
        for (const Vector2 v : {Vector2{n.x, n.y}, Vector2{n.x + n.dx, n.y + n.dy}, Vector2{n.x + n.dx / 2, n.y + n.dy / 2}})
            for (const Vector2 d : {Vector2{0, 0}, Vector2{1, 0}, Vector2{-1, 0}, Vector2{0, 1}, Vector2{0, -1}}) {
                const Vector2 p = {d.x > 0 ? std::nextafter(v.x, kInf) : d.x < 0 ? std::nextafter(v.x, -kInf) : v.x,
                                   d.y > 0 ? std::nextafter(v.y, kInf) : d.y < 0 ? std::nextafter(v.y, -kInf) : v.y};
                points.push_back(p);
                for (const float far : {kMax, -kMax, kInf, -kInf, kNaN}) {
                    points.push_back({p.x, far});
                    points.push_back({far, p.y});
                }
            }
    }
    for (const float a : {0.0f, -0.0f, 1e-45f, 3e7f, -kMax, kMax, -kInf, kInf, kNaN})
        for (const float b : {0.0f, -1e-45f, -3e7f, kMax, -kInf, kNaN}) {
            points.push_back({a, b});
            points.push_back({b, a});
        }
    return points;
}

// The exact walk's packed tree keeps a segment along an axis by its coordinate across it, its
// side found from that coordinate alone (the factor's sign in its children's order): at every point around every segment, also with huge,
// infinite and not-a-number coordinates, it must give what the plain walk over the tree's own
// nodes gives, from the start grid's cells and from the root. Also where a segment cannot be
// kept so (coordinates beyond what that takes, no length, a factor below 1), and for factors of
// either sign.
TEST(PathExactWalk, EveryRecordFormGivesThePlainWalksAnswers) {
    PathContext* c = Load(ObstacleFields()[0].chunk);
    ASSERT_NE(c, nullptr);
    PathPlane& plane = c->map->planes[0];
    // The field has segments of every form: 4 words for a point, 3 for a segment along an
    // axis, 6 for the others.
    uint32_t vertical = 0, horizontal = 0, slanted = 0;
    PathQueryNode *firstVertical = nullptr, *lastVertical = nullptr, *firstHorizontal = nullptr;
    for (uint32_t i = 0; i < plane.segmentNodeCount; ++i) {
        PathQueryNode& n = plane.segmentNodes[i];
        if (n.dx == 0.0f) {
            ++vertical;
            if (!firstVertical) firstVertical = &n;
            lastVertical = &n;
        } else if (n.dy == 0.0f) {
            ++horizontal;
            if (!firstHorizontal) firstHorizontal = &n;
        } else {
            ++slanted;
        }
    }
    ASSERT_GT(vertical, 10u);
    ASSERT_GT(horizontal, 10u);
    ASSERT_GT(slanted, 10u);
    ASSERT_NE(c->exactRoots[0], PathNone);
    EXPECT_EQ(c->exactNodes.Count(), 4 * plane.pointNodeCount + 3 * (vertical + horizontal) + 6 * slanted);
    const struct {
        const char* name;
        PathQueryNode* node; // changed as told, then the walk trees built again
        float x, y, dx, dy;
    } kCases[] = {
        {"as loaded", nullptr, 0, 0, 0, 0},
        {"a vertical segment far out", firstVertical, 3e7f, firstVertical->y, 0.0f, firstVertical->dy},
        {"a horizontal segment at a huge y", firstHorizontal, firstHorizontal->x, -1e30f, firstHorizontal->dx, 0.0f},
        {"a vertical segment of no length", lastVertical, lastVertical->x, lastVertical->y, -0.0f, 0.0f},
        {"a vertical segment of a tiny length", firstVertical, firstVertical->x, firstVertical->y, 0.0f, -1e-40f},
        {"a horizontal segment of a tiny length", firstHorizontal, firstHorizontal->x, firstHorizontal->y, 3e-45f, 0.0f},
        {"a vertical segment upside down", lastVertical, lastVertical->x, lastVertical->y, 0.0f, 40.0f},
        {"a horizontal segment the other way", firstHorizontal, firstHorizontal->x, firstHorizontal->y, 35.0f, 0.0f},
        {"a horizontal segment the first way", firstHorizontal, firstHorizontal->x, firstHorizontal->y, -35.0f, 0.0f},
        {"a vertical segment of factor 1", firstVertical, firstVertical->x, firstVertical->y, 0.0f, -1.0f},
        {"a vertical segment of factor just below 1", firstVertical, firstVertical->x, firstVertical->y, 0.0f, -0.99999994f},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        if (k.node) {
            *k.node = {k.node->kind, k.node->id, k.x, k.y, k.dx, k.dy, {k.node->child[0], k.node->child[1]},
                       k.node->trapezoid};
            IPath::BuildWalkTrees(c);
        }
        ASSERT_NE(c->exactRoots[0], PathNone);
        const PathStartGrid grid = c->startGrids[0];
        ASSERT_GT(grid.columns, 0u);
        uint32_t same = 0, tried = 0, found = 0;
        for (const Vector2& v : AroundSegments(plane)) {
            const PathPos p = {v.x, v.y, 0, 0};
            const PathTrapezoid* plain = PlainExactWalk(c, p);
            const PathTrapezoid* started = FindTrapezoid(c, p);
            c->startGrids[0].columns = 0;
            const PathTrapezoid* rooted = FindTrapezoid(c, p);
            c->startGrids[0] = grid;
            ++tried;
            found += plain != nullptr;
            same += started == plain && rooted == plain;
            EXPECT_TRUE(started == plain && rooted == plain) << v.x << ", " << v.y;
        }
        EXPECT_EQ(same, tried);
        EXPECT_GT(found, tried / 10); // (most points lie far out)
    }
    PathDestroy(c);
}

// A plane whose exact walk tree would pass the links' range keeps to the walk over the
// tree's own nodes, without a start grid; the planes before it keep theirs. Every location
// stays as it was (here with the range cut down to fit only some planes, or none).
TEST(PathExactWalk, APlaneTooLargeToPackKeepsToTheTreesOwnNodes) {
    PathContext* whole = Load(Chunk(kProps));
    ASSERT_NE(whole, nullptr);
    const uint32_t planes = whole->map->planes.Count();
    ASSERT_EQ(planes, 4u);
    uint32_t lastTree = PathNone;
    for (uint32_t k = 0; k < planes; ++k)
        if (whole->exactRoots[k] != PathNone) lastTree = k;
    ASSERT_NE(lastTree, PathNone);
    ASSERT_GT(lastTree, 0u);
    ASSERT_NE(whole->exactRoots[0], PathNone);
    const uint32_t words = whole->exactNodes.Count();
    for (const uint32_t limit : {1u, words - 1}) {
        SCOPED_TRACE(limit);
        PathSetExactWordLimitForTest(limit);
        PathContext* c = Load(Chunk(kProps));
        PathSetExactWordLimitForTest(0);
        ASSERT_NE(c, nullptr);
        EXPECT_LE(c->exactNodes.Count(), limit);
        EXPECT_EQ(c->exactRoots[lastTree], PathNone);
        EXPECT_EQ(c->startGrids[lastTree].columns, 0u);
        EXPECT_EQ(c->exactRoots[0] != PathNone, limit > 1);
        uint32_t same = 0, tried = 0;
        for (uint32_t plane = 0; plane < planes; ++plane) {
            const PathPlane& pl = c->map->planes[plane];
            for (uint32_t k = 0; k < pl.trapezoidCount; ++k) {
                const PathTrapezoid& t = pl.trapezoids[k];
                for (const PathPos at : {PathPos{(t.topLeftX + t.bottomRightX) / 2, (t.topY + t.bottomY) / 2, plane, 0},
                                         PathPos{t.topLeftX, t.topY, plane, 0}, PathPos{t.bottomRightX, t.bottomY, plane, 0},
                                         PathPos{t.topRightX + 20, t.topY + 20, plane, 0}}) {
                    ++tried;
                    PathPos out, wholeOut;
                    const PathTrapezoid* u = PathLocate(c, at, &out);
                    const PathTrapezoid* w = PathLocate(whole, at, &wholeOut);
                    const PathTrapezoid* e = FindTrapezoid(c, at);
                    const bool match = (u ? u->id : PathNone) == (w ? w->id : PathNone) &&
                                       std::memcmp(&out, &wholeOut, sizeof out) == 0 && e == PlainExactWalk(c, at);
                    same += match;
                    EXPECT_TRUE(match) << plane << ": " << at.x << ", " << at.y;
                }
            }
        }
        EXPECT_EQ(same, tried);
        EXPECT_GT(tried, 8u);
        PathDestroy(c);
    }
    PathDestroy(whole);
}

// PathLocate's hint names the trapezoid found on every plane (ids run on across planes), by
// the exact walk and by the tolerant one.
TEST(PathLocateHint, TheHintNamesTheFoundTrapezoidOnEveryPlane) {
    PathContext* c = Load(Chunk(kProps));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->map->planes.Count(), 4u);
    uint32_t found = 0, moved = 0;
    for (uint32_t plane = 0; plane < 4; ++plane) {
        const PathPlane& p = c->map->planes[plane];
        for (uint32_t k = 0; k < p.trapezoidCount; ++k) {
            const PathTrapezoid& t = p.trapezoids[k];
            const float mx = (t.topLeftX + t.topRightX + t.bottomLeftX + t.bottomRightX) / 4, my = (t.topY + t.bottomY) / 2;
            for (const PathPos at : {PathPos{mx, my, plane, 0}, PathPos{t.topRightX + 20, t.topY + 20, plane, 7}}) {
                PathPos out;
                const PathTrapezoid* u = PathLocate(c, at, &out);
                if (!u) continue;
                ++found;
                moved += out.x != at.x || out.y != at.y;
                EXPECT_EQ(out.hint, u->id + 1) << plane << ": " << at.x << ", " << at.y;
                EXPECT_EQ(out.plane, plane);
            }
        }
    }
    EXPECT_GT(found, 8u);
    EXPECT_GT(moved, 0u); // the tolerant walk found some
    PathDestroy(c);
}

TEST_F(PathQueryTest, APlaneOutOfRangeIsNotTouched) {
    context->stack.Add(nullptr); // a marker the walks would clear
    const PathPos p = {0, 0, 1, 0};
    EXPECT_EQ(FindTrapezoid(context, p), nullptr);
    EXPECT_EQ(FindBufferTrapezoid(context, p), nullptr);
    PathPos out;
    EXPECT_EQ(PathLocate(context, p, &out), nullptr);
    EXPECT_EQ(out.plane, 1u);
    EXPECT_EQ(out.hint, 0u);
    EXPECT_EQ(context->stack.Count(), 1u);
}

TEST_F(PathQueryTest, SnappingKeepsToTheBoundaryAndInsetsSlantedSides) {
    PathTrapezoid t{};
    t.topY = 100;
    t.bottomY = 0;
    t.topLeftX = 0;
    t.topRightX = 100;
    t.bottomLeftX = -100;
    t.bottomRightX = 200;
    const struct {
        float x, y, ox, oy;
    } kCases[] = {
        {50, 130, 50, 100},   // above the top edge
        {50, -20, 50, 0},     // below the bottom edge
        {-300, 0, -100, 0},   // beyond the bottom-left corner
        {150, 110, 119.995f, 79.995f}, // beside the right side: onto it, from its inset end
    };
    for (const auto& k : kCases) {
        const Vector2 v = PathSnapToTrapezoid({k.x, k.y}, t);
        EXPECT_NEAR(v.x, k.ox, 1e-3f) << k.x << ", " << k.y;
        EXPECT_NEAR(v.y, k.oy, 1e-3f) << k.x << ", " << k.y;
    }
    // A point beside the slanted right side lands on the side, inset from the corners.
    const Vector2 side = PathSnapToTrapezoid({200, 60}, t);
    EXPECT_GT(side.x, 100.0f);
    EXPECT_LT(side.x, 200.0f);
    EXPECT_NEAR((side.x - 100) * 100 + (side.y - 100) * 100, 0.0f, 2.0f); // on the line x - 100 = 100 - y
    // A top edge narrower than 0.02 is not inset: the corner itself is the answer.
    PathTrapezoid thin = t;
    thin.topRightX = 0.01f;
    const Vector2 corner = PathSnapToTrapezoid({0.005f, 200}, thin);
    EXPECT_EQ(corner.y, 100.0f);
    EXPECT_GE(corner.x, 0.0f);
    EXPECT_LE(corner.x, 0.01f);
}

TEST_F(PathQueryTest, ClearPositionsAreExactlyOnTheMapAndOutsideObstacles) {
    const struct {
        float x, y;
        uint32_t onMap, clear;
    } kCases[] = {
        {0, 0, 1, 1},
        {1010, 0, 1, 0},   // 10 outside the wall: on the map, not clear
        {100, 100, 1, 0},  // the obstacle's centre
        {110, 110, 1, 0},  // inside it
        {120, 100, 1, 1},  // exactly on its circle: clear
        {100, 121, 1, 1},
    };
    for (const auto& k : kCases) {
        const PathPos p = {k.x, k.y, 0, 0};
        EXPECT_EQ(PathIsPositionOnMap(context, p), k.onMap) << k.x << ", " << k.y;
        EXPECT_EQ(PathIsPositionClear(context, kRect, p), k.clear) << k.x << ", " << k.y;
    }
}

TEST_F(PathQueryTest, ThePlaneFlagsOpenAndClosePlanes) {
    EXPECT_EQ(PathIsPlaneEnabled(context, 0), 1u);
    PathDisablePlane(context, 0);
    EXPECT_EQ(context->planeFlags[0], PathPlaneDisabled);
    EXPECT_EQ(PathIsPlaneEnabled(context, 0), 0u);
    PathEnablePlane(context, 0);
    EXPECT_EQ(context->planeFlags[0], 0u);
    EXPECT_EQ(PathIsPlaneEnabled(context, 1), 0u);
}

// ---- Obstacles ----------------------------------------------------------------------------

TEST_F(PathQueryTest, TheObstacleGridFindsCirclesAcrossCellBorders) {
    const PathObstacleGrid& grid = context->map->obstacles;
    EXPECT_EQ(grid.columns, 6u);
    EXPECT_EQ(grid.rows, 6u);
    const struct {
        float x, y;
        uint32_t inside;
    } kCases[] = {
        {-5, 500, 1},   // the circle's own cell (column 2)
        {5, 500, 1},    // the neighbouring cell (column 3), through the margin
        {-10, 520, 0},  // on its circle
        {3060, 0, 1},   // the circle on the map's edge, clipped into the grid
        {3072, 0, 0},   // on the map's edge: outside the rectangle
        {-4000, 0, 0},  // off the map
    };
    for (const auto& k : kCases)
        EXPECT_EQ(PathObstacleContains(grid, kRect, k.x, k.y), k.inside) << k.x << ", " << k.y;
}

TEST_F(PathQueryTest, SweepsStopAtTheFirstTouch) {
    const Rect cell3 = {0, 0, 1024, 1024}; // only the cells under it are searched
    const struct {
        const char* name;
        Vector2 start, vector;
        float radius;
        Rect walk;
        float s;
        Vector2 centre;
        float obstacle;
    } kCases[] = {
        {"touches after 70 of 100", {100, 200}, {0, -100}, 10, kRect, 0.7f, {100, 100}, 20},
        {"overlapping at the start", {100, 110}, {0, -50}, 10, kRect, 0.0f, {100, 100}, 20},
        {"overlapping but moving sideways", {100, 110}, {50, 0}, 10, kRect, kInf, {kInf, kInf}, 0},
        {"moving away", {100, 140}, {0, 100}, 10, kRect, kInf, {kInf, kInf}, 0},
        {"passing beside", {200, 200}, {0, -300}, 10, kRect, kInf, {kInf, kInf}, 0},
        {"zero vector", {100, 110}, {0, 0}, 10, kRect, kInf, {kInf, kInf}, 0},
        {"from the neighbouring cell", {200, 500}, {-400, 0}, 5, cell3, 0.4625f, {-10, 500}, 20},
        {"entering the map from outside", {-5000, 0}, {100, 0}, 5, kRect, 80.42f, {3072, 0}, 25},
        {"the walk limited to cells before the obstacle", {-5000, 0}, {100, 0}, 5, cell3, kInf, {kInf, kInf}, 0},
    };
    for (const auto& k : kCases) {
        Vector2 centre = {1, 1};
        float radius = -1;
        const float s = PathSweepCircle(context, kRect, k.start, k.vector, k.radius, k.walk, &centre, &radius);
        if (k.s == kInf)
            EXPECT_EQ(s, kInf) << k.name;
        else
            EXPECT_NEAR(s, k.s, 1e-3f) << k.name;
        EXPECT_EQ(radius, k.obstacle) << k.name;
        EXPECT_EQ(centre.x, k.centre.x) << k.name;
        EXPECT_EQ(centre.y, k.centre.y) << k.name;
    }
}

Bytes Grid(const Rect& rect, const std::vector<PathObstacleCircle>& circles, uint32_t* ok) {
    Array<uint8_t> out;
    *ok = PathObstacleWrite(rect, uint32_t(circles.size()), circles.data(), &out);
    return Bytes(out.Data(), out.Data() + out.Count());
}

TEST(PathObstacleBuild, CirclesAreFiledPerCellInRowOrder) {
    uint32_t ok = 0;
    // A 2 x 2 grid; the circle near the centre reaches all four cells, the other only its own.
    const Bytes b = Grid({0, 0, 2048, 2048}, {{1000, 1000, 10}, {1500, 300, 10}, {600, 1500, 0}}, &ok);
    ASSERT_EQ(ok, 1u);
    ASSERT_EQ(b.size(), 6u + 4 * 3 + 5 * 12);
    EXPECT_EQ(Get32(b, 0), 2u | 2u << 16);
    EXPECT_EQ(b[4] | b[5] << 8, 5);
    // Row 0 lies at the max y: cell (1, 1) holds the second circle as well.
    const uint8_t cells[12] = {1, 0, 0, 1, 1, 0, 1, 2, 0, 2, 3, 0};
    EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 18), Bytes(cells, cells + 12));
    PathObstacleGrid grid;
    ASSERT_EQ(PathObstacleRead(b.data(), uint32_t(b.size()), &grid), 1u);
    EXPECT_EQ(grid.cells[3].count, 2u);
    EXPECT_EQ(grid.cells[3].first[1].x, 1500.0f);
}

TEST(PathObstacleBuild, WhatCannotBeStoredFailsAndBadRadiiAreSkipped) {
    HvLogLines log;
    uint32_t ok = 1;
    Grid({0, 0, 1024, 1024}, std::vector<PathObstacleCircle>(256, {500, 500, 5}), &ok);
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(HvLogLines::Count(L"more than 255 circles"), 1u);
    std::vector<PathObstacleCircle> many;
    for (uint32_t cell = 0; cell < 400; ++cell)
        for (uint32_t k = 0; k < 164; ++k)
            many.push_back({512.0f + 1024.0f * float(cell % 20), 512.0f + 1024.0f * float(cell / 20), 1});
    Grid({0, 0, 20480, 20480}, many, &ok);
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(HvLogLines::Count(L"more than 65535 circle entries"), 1u);
    // Negative and non-finite radii are skipped with a line each; a box wholly off the map adds
    // nothing; the rest is built.
    HvLogLines::Lines().clear();
    const Bytes b = Grid({0, 0, 1024, 1024},
                         {{500, 500, -5}, {500, 500, std::nanf("")}, {500, 500, kInf}, {-900, 500, 50}, {500, 500, 5}},
                         &ok);
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(HvLogLines::Count(L"no usable radius"), 3u);
    EXPECT_EQ(b[4] | b[5] << 8, 1);
    // A rectangle that is reversed or too large has no grid.
    Grid({0, 0, -5, 10}, {}, &ok);
    EXPECT_EQ(ok, 0u);
    Grid({0, 0, 1e12f, 1e12f}, {}, &ok);
    EXPECT_EQ(ok, 0u);
}

// ---- Raster -------------------------------------------------------------------------------

class PathRasterTest : public MapContextTest {};

TEST_F(PathRasterTest, TheGroundIsRasterisedInCellsOf96) {
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u); // a 6144 x 6144 map
    const struct {
        const char* walls;
        uint32_t open;
    } kCases[] = {
        {"wall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n", 0},
        {"wall -5000 -5000 5000 -5000 5000 5000 -5000 5000\n", 64 * 64}, // rows beyond the grid clipped
    };
    for (const auto& k : kCases) {
        PathContext* c = Load(Chunk(std::string("seed 0 0\n") + k.walls + "checksum built\n"));
        ASSERT_NE(c, nullptr);
        uint32_t w = 0, h = 0;
        Array<uint8_t> grid;
        PathRasterize(c, &w, &h, &grid);
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(h, 64u);
        ASSERT_EQ(grid.Count(), 64u * 64u);
        uint32_t open = 0;
        for (uint8_t v : grid) open += v == 0;
        if (k.open) {
            EXPECT_EQ(open, k.open);
        } else {
            // Rows every 96 from the top edge (y 1000, row 21) while above the bottom: rows 21
            // to 41; from the left x (column 21) the span of 2000 and one cell: columns 21 to 41.
            EXPECT_EQ(open, 21u * 21u);
            EXPECT_EQ(grid[21 * 64 + 21], 0);
            EXPECT_EQ(grid[41 * 64 + 41], 0);
            EXPECT_EQ(grid[42 * 64 + 41], 1);
            EXPECT_EQ(grid[41 * 64 + 42], 1);
            EXPECT_EQ(grid[20 * 64 + 32], 1);
        }
        PathDestroy(c);
    }
    // A rectangle with more cells than any terrain has samples gives an empty raster, logged.
    MapGetCurrent()->params.rect = {0, 0, 1e9f, 1e9f};
    PathContext* c = Load(Chunk(kGround));
    ASSERT_NE(c, nullptr);
    HvLogLines log;
    uint32_t w = 1, h = 1;
    Array<uint8_t> grid;
    PathRasterize(c, &w, &h, &grid);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(grid.Count(), 0u);
    EXPECT_EQ(HvLogLines::Count(L"PathRasterize: the map rectangle gives no raster"), 1u);
    PathDestroy(c);
}

// ---- Debug model --------------------------------------------------------------------------

class PathDebugModelTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        for (uint32_t s = 0; s <= GrStackBump; ++s) {
            GrTransPush(s);
            GrTransLoadIdentity(s);
        }
    }
    void TearDown() override {
        for (uint32_t s = 0; s <= GrStackBump; ++s) GrTransPop(s, 1);
        GrTransShutdown();
        GrDeviceTest::TearDown();
    }
};

struct Vertex {
    float x, y, z;
};

TEST_F(PathDebugModelTest, WallsAndObstaclesBecomeOneModel) {
    PathContext* c = Load(Chunk(std::string(kGround) + "obstacle 100 100 20\n"));
    ASSERT_NE(c, nullptr);
    Array<HGrModel> list;
    PathAddDebugModel(c, &list);
    EXPECT_EQ(list.Count(), 0u);
    PathSetDebugModel(c, 1, 0x60FF0000u);
    ASSERT_NE(c->debugModel, HGrModel::None);
    GrModel* model = GrModelFromHandle(c->debugModel);
    ASSERT_EQ(model->parts.Count(), 2u); // the walls, then the cylinder
    // The walls: vertical quads from 100 below to 100 above the altitude (0 here) along the
    // square's sides, 8000 units of wall in all.
    uint32_t indexCount = 0, vertexCount = 0, fvf = 0;
    GrGeoset* walls = model->parts[0].geometrySet;
    const uint16_t* idx = DdiGeosetGetIndices(GrGeosetGetId(walls), &indexCount, &vertexCount);
    const auto* v = static_cast<const Vertex*>(DdiVertexDataGet(GrGeosetGetVertexDataId(walls), &vertexCount, &fvf));
    ASSERT_NE(idx, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(fvf, uint32_t(GrFvfPosition));
    EXPECT_EQ(indexCount % 6, 0u);
    EXPECT_EQ(vertexCount, indexCount / 6 * 4);
    float length = 0;
    for (uint32_t q = 0; q < vertexCount / 4; ++q) {
        const Vertex* quad = v + 4 * q;
        EXPECT_EQ(quad[0].z, -100.0f);
        EXPECT_EQ(quad[1].z, 100.0f);
        EXPECT_EQ(quad[2].z, 100.0f);
        EXPECT_EQ(quad[3].z, -100.0f);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(std::fabs(quad[k].x) == 1000.0f || std::fabs(quad[k].y) == 1000.0f) << q;
        length += std::hypot(quad[2].x - quad[0].x, quad[2].y - quad[0].y);
    }
    EXPECT_NEAR(length, 8000.0f, 0.5f);
    PathAddDebugModel(c, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], c->debugModel);
    // A new colour keeps the model; clearing the flag releases it.
    const HGrModel first = c->debugModel;
    PathSetDebugModel(c, 1, 0xFF00FF00u);
    EXPECT_EQ(c->debugModel, first);
    PathSetDebugModel(c, 0, 0);
    EXPECT_EQ(c->debugModel, HGrModel::None);
    list.Truncate(0);
    PathAddDebugModel(c, &list);
    EXPECT_EQ(list.Count(), 0u);
    // The context releases a model it still holds.
    PathSetDebugModel(c, 1, 0x60FF0000u);
    PathDestroy(c);
}

} // namespace

} // namespace map_path_api_test
