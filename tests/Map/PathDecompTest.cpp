// The trapezoid decomposition: the first segment, the point order, near-horizontal sides and
// properties of seeded random segment sets (location, neighbour symmetry, no overlap).
#include "PathTestSupport.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_path_decomp_test {

namespace {

using IPath::PathBuilder;
using Trap = IPath::IBuild::Trapezoid;
using Node = IPath::IBuild::QueryNodeContainer;
using PathTest::Seg;

struct Built {
    PathBuilder* b;
    explicit Built(const std::vector<PathBuildSegment>& segs) : b(PathBuilder::Create(0, nullptr)) {
        PathBuilder::InsertSegments(b, static_cast<uint32_t>(segs.size()), segs.data(), nullptr);
    }
    ~Built() { PathBuilder::Destroy(b); }
};

std::vector<Trap*> Trapezoids(const PathBuilder* b) {
    std::vector<Trap*> all;
    for (Trap* t = b->FirstTrapezoid(); t; t = t->next) all.push_back(t);
    return all;
}

// The leaves reachable from the root (each counted once).
std::set<const Node*> Leaves(const PathBuilder* b) {
    std::set<const Node*> seen, leaves;
    std::vector<const Node*> stack = {b->Root()};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (!n || !seen.insert(n).second) continue;
        if (n->kind == IPath::IBuild::NodeLeaf) leaves.insert(n);
        else {
            stack.push_back(n->child[0]);
            stack.push_back(n->child[1]);
        }
    }
    return leaves;
}

double SideOf(const PathBuildSegment* s, double x, double y) { return (y - s->upperY) * s->dx - (x - s->upperX) * s->dy; }

// Strictly inside: between the horizontal lines and the side lines.
bool Inside(const Trap* t, double x, double y) {
    if (!(y > t->bottom.y && y < t->top.y)) return false;
    if (t->left && !(SideOf(t->left, x, y) > 0.0)) return false;
    if (t->right && !(SideOf(t->right, x, y) < 0.0)) return false;
    return true;
}
// Inside with a margin for rounding.
bool Holds(const Trap* t, double x, double y) {
    const double e = 1e-7;
    if (y < std::min(t->bottom.y, t->top.y) - e || y > std::max(t->bottom.y, t->top.y) + e) return false;
    if (t->left && SideOf(t->left, x, y) < -e * (std::fabs(t->left->dx) + std::fabs(t->left->dy))) return false;
    if (t->right && SideOf(t->right, x, y) > e * (std::fabs(t->right->dx) + std::fabs(t->right->dy))) return false;
    return true;
}

TEST(PathDecomp, FirstSegmentLeavesFourTrapezoids) {
    Built p({Seg(0, 10, 2, 0)});
    ASSERT_FALSE(p.b->Failed());
    EXPECT_EQ(p.b->TrapezoidCount(), 4u);
    EXPECT_EQ(Leaves(p.b).size(), 4u);
    Trap* above = PathBuilder::Locate(p.b, {1, 20});
    Trap* below = PathBuilder::Locate(p.b, {1, -5});
    Trap* left = PathBuilder::Locate(p.b, {-3, 5});
    Trap* right = PathBuilder::Locate(p.b, {4, 5});
    std::set<Trap*> distinct = {above, below, left, right};
    EXPECT_EQ(distinct.size(), 4u);
    ASSERT_TRUE(above && below && left && right);
    EXPECT_EQ(above->bottom.y, 10.0);
    EXPECT_EQ(below->top.y, 0.0);
    EXPECT_EQ(left->right, right->left);
    EXPECT_EQ(left->top.y, 10.0);
    EXPECT_EQ(left->bottom.y, 0.0);
    EXPECT_EQ(left->topRightX, 0.0);
    EXPECT_EQ(left->bottomRightX, 2.0);
    // Both parts touch the trapezoids above and below.
    EXPECT_EQ(above->lower[0], left);
    EXPECT_EQ(above->lower[1], right);
    EXPECT_EQ(below->upper[0], left);
    EXPECT_EQ(below->upper[1], right);
    EXPECT_EQ(left->upper[0], above);
    EXPECT_EQ(right->lower[0], below);
    // The ends are the plane's vertices.
    EXPECT_EQ(p.b->VertexCount(), 2u);
}

TEST(PathDecomp, PointOrder) {
    // Between placed points y decides, at equal y the x, exactly (the tree compares the same
    // way); the tolerance is in the placing, below.
    struct Case {
        PathPoint p, q;
        bool above;
    } cases[] = {
        {{0, 1}, {5, 0}, true},
        {{0, 0.005}, {5, 0}, true},
        {{5, 0}, {0, 0.005}, false},
        {{5, 0}, {0, 0}, true},
        {{0, 0}, {5, 0}, false},
        {{3, 0}, {3, 0}, false},
        {{-1e300, 1e-300}, {1e300, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IPath::PathAbove(c.p, c.q), c.above) << c.p.x << "," << c.p.y << " vs " << c.q.x << "," << c.q.y;
}

TEST(PathDecomp, EndsCloserThanTheToleranceSortByX) {
    // Points placed one after the other (each fixing its y key when no key lies within 0.01);
    // the last two are compared. Ends closer than 0.01 in y share a key and sort by x.
    struct Case {
        std::vector<PathPoint> placed;
        bool above; // the second-last above the last
        bool same;  // the two take the same place
    } cases[] = {
        {{{0, 0.005}, {5, 0}}, false, false},
        {{{5, 0}, {0, 0.009}}, true, false},
        {{{5, 0.009}, {0, 0}}, true, false},
        {{{0, -0.01}, {3, 0}}, false, false}, // 0.01 apart exactly: still level
        {{{0, 0.0101}, {3, 0}}, true, false}, // more than 0.01: y decides
        {{{5, 0.004}, {5, 0}}, false, true},  // same key and x: one place
        {{{-1, 7.003}, {-2, 6.995}}, true, false},
        // A chain of ends each within 0.01 of the next is cut into groups more than 0.01
        // apart, so the order stays transitive: 0.006 joins the key 0, 0.012 starts a key of
        // its own and sorts above every end of the key 0 by its y, whatever its x.
        {{{3, 0}, {2, 0.006}, {1, 0.012}, {2, 0.006}}, true, false},
        {{{3, 0}, {2, 0.006}, {1, 0.012}, {9, 0.0}}, true, false},
        // Of two keys within 0.01 the first made is taken, even when the other lies nearer.
        {{{0, 0.014}, {0, 0.026}, {4, 0.021}, {5, 0.014}}, false, false},
        {{{0, 0.026}, {0, 0.014}, {4, 0.019}, {3, 0.026}}, true, false},
        // So one y always goes to one place: 0.008 stays on the key 0 after 0.015 is made.
        {{{0, 0}, {1, 0.008}, {0, 0.015}, {2, 0.008}, {3, 0.008}}, false, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        PathBuilder* b = PathBuilder::Create(0, nullptr);
        std::vector<PathPoint> at;
        for (const PathPoint& p : c.placed) at.push_back(PathBuilder::PlacePoint(b, p));
        const PathPoint& p = at[at.size() - 2];
        const PathPoint& q = at.back();
        EXPECT_EQ(IPath::PathAbove(p, q), c.above) << "case " << i;
        EXPECT_EQ(p.x == q.x && p.y == q.y, c.same) << "case " << i;
        for (size_t k = 0; k < at.size(); ++k) EXPECT_EQ(at[k].x, c.placed[k].x) << "case " << i; // only y moves
        PathBuilder::Destroy(b);
    }
}

TEST(PathDecomp, NearlyLevelSegmentsTakeTheVertexX) {
    // A segment whose ends lie within 0.01 in y is level in the decomposition: its upper end
    // is the one with the greater x, and the trapezoids it bounds take their side x from
    // their own vertices. Posts beside and under it cut the trapezoids around it.
    struct Case {
        PathBuildSegment segment;
        bool level;
        double upperX, y; // the upper end's place when level
    } cases[] = {
        {Seg(0, 0, 10, 0), true, 10, 0},
        {Seg(0, 0.004, 10, 0), true, 10, 0.004},
        {Seg(0, 0, 10, 0.004), true, 10, 0.004},
        {Seg(0, 0.01, 10, 0), true, 10, 0.01},
        {Seg(10, 0.009, 0, 0), true, 10, 0.009},
        {Seg(0, 0.011, 10, 0), false, 0, 0.011},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        Built p({c.segment, Seg(20, 0, 20, -5), Seg(-5, 3, -5, -3), Seg(5, 0.0025, 5, -2), Seg(3, 4, 3, 0.5)});
        ASSERT_FALSE(p.b->Failed()) << "case " << i;
        Trap* above = PathBuilder::Locate(p.b, {5, 0.3});
        ASSERT_NE(above, nullptr) << "case " << i;
        uint32_t levelSides = 0, sides = 0;
        for (Trap* t : Trapezoids(p.b)) {
            for (int side = 0; side < 2; ++side) {
                const PathBuildSegment* s = side ? t->right : t->left;
                if (!s || std::fabs(s->upperX - s->lowerX) < 5) continue; // a post
                ++sides;
                if (s->upperY != s->lowerY) continue;
                ++levelSides;
                EXPECT_EQ(s->upperX, c.upperX) << "case " << i;
                EXPECT_EQ(s->upperY, c.y) << "case " << i;
                EXPECT_EQ(side ? t->topRightX : t->topLeftX, t->top.x) << "case " << i;
                EXPECT_EQ(side ? t->bottomRightX : t->bottomLeftX, t->bottom.x) << "case " << i;
                EXPECT_EQ(t->top.y, t->bottom.y) << "case " << i;
            }
        }
        EXPECT_GT(sides, 0u) << "case " << i;
        EXPECT_EQ(levelSides, c.level ? sides : 0u) << "case " << i;
        if (c.level) {
            // The post's foot at (5, 0.0025), near the segment but not on it, joins the
            // segment's key: the trapezoid above the segment's middle starts at its key.
            EXPECT_EQ(above->bottom.y, c.y) << "case " << i;
        }
    }
}

TEST(PathDecomp, EndsOnAnotherSegmentStayOnIt) {
    // An earlier end at 5.006 makes the key that ends near y 5 join. A wall whose end lies
    // exactly on another wall keeps touching it, in either order of the two: moving the end
    // (or the other wall's ends) onto the key would open a gap between them.
    struct Case {
        std::vector<PathBuildSegment> walls;
        PathPoint foot;    // the end that lies on the other wall, as placed
    } cases[] = {
        {{Seg(0, 0, 10, 10), Seg(5, 5, 5, 8)}, {5, 5}},
        {{Seg(5, 5, 5, 8), Seg(0, 0, 10, 10)}, {5, 5}},
        {{Seg(5, 5, 5, 8), Seg(0, 0, 10, 10), Seg(2, 3, 6, 7)}, {5, 5}},   // and a wall on the line
        {{Seg(0, 5, 10, 5), Seg(5, 5, 5, 8)}, {5, 5.006}},                  // level: all move together
        {{Seg(5, 5, 5, 8), Seg(0, 5, 10, 5)}, {5, 5.006}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        std::vector<PathBuildSegment> segs = {Seg(50, 5.006, 50, 20)};
        segs.insert(segs.end(), cases[i].walls.begin(), cases[i].walls.end());
        Built p(segs);
        ASSERT_FALSE(p.b->Failed()) << "case " << i;
        // The upright wall still ends at the foot (the other wall stays whole when it came
        // first, else it is cut there).
        std::set<const PathBuildSegment*> atFoot;
        for (Trap* t : Trapezoids(p.b)) {
            for (const PathBuildSegment* s : {t->left, t->right}) {
                if (!s) continue;
                if ((s->upperX == cases[i].foot.x && s->upperY == cases[i].foot.y) ||
                    (s->lowerX == cases[i].foot.x && s->lowerY == cases[i].foot.y))
                    atFoot.insert(s);
            }
        }
        uint32_t upright = 0;
        for (const PathBuildSegment* s : atFoot) upright += s->upperX == s->lowerX ? 1 : 0;
        EXPECT_EQ(upright, 1u) << "case " << i;
        // Nothing passes between the foot and the wall: just below the foot lies the wall's
        // other side, not the space beside the upright wall.
        Trap* left = PathBuilder::Locate(p.b, {cases[i].foot.x - 1e-4, cases[i].foot.y + 1e-3});
        Trap* right = PathBuilder::Locate(p.b, {cases[i].foot.x + 1e-4, cases[i].foot.y + 1e-3});
        ASSERT_TRUE(left && right) << "case " << i;
        EXPECT_NE(left, right) << "case " << i;
    }
}

TEST(PathDecomp, LevelSidesTakeTheVertexX) {
    // A level segment, a post whose top lies at its height and one across it: the trapezoids
    // bounded by the level segment take their side x from their own vertices.
    Built p({Seg(0, 0, 10, 0), Seg(20, 0, 20, -5), Seg(-5, 3, -5, -3), Seg(5, 0, 5, -2)});
    ASSERT_FALSE(p.b->Failed());
    uint32_t seen = 0;
    for (Trap* t : Trapezoids(p.b)) {
        for (int side = 0; side < 2; ++side) {
            const PathBuildSegment* s = side ? t->right : t->left;
            if (!s || s->upperY != s->lowerY) continue;
            ++seen;
            EXPECT_EQ(side ? t->topRightX : t->topLeftX, t->top.x);
            EXPECT_EQ(side ? t->bottomRightX : t->bottomLeftX, t->bottom.x);
        }
    }
    EXPECT_GT(seen, 0u);
}

TEST(PathDecomp, CrossingMakesAVertexAndCoveredSegmentAddsNothing) {
    Built p({Seg(0, 10, 0, 0), Seg(-5, 10, 5, 0)});
    ASSERT_FALSE(p.b->Failed());
    EXPECT_EQ(p.b->VertexCount(), 5u);
    EXPECT_NE(PathBuilder::FindVertex(p.b, {0, 5}), nullptr);
    EXPECT_EQ(p.b->PieceCount(), 3u); // the earlier segment stays whole, the new one in two
    const uint32_t traps = p.b->TrapezoidCount();
    Built q({Seg(0, 10, 0, 0), Seg(-5, 10, 5, 0), Seg(0, 8, 0, 2)});
    EXPECT_EQ(q.b->TrapezoidCount(), traps);
    EXPECT_EQ(q.b->PieceCount(), 3u);
}

TEST(PathDecomp, VerticesAreSnappedAndFoundBySnappedCoordinates) {
    PathBuilder* b = PathBuilder::Create(0, nullptr);
    IPath::CVertex* v = PathBuilder::AddVertex(b, {1.23456, -7.891});
    EXPECT_EQ(v, PathBuilder::AddVertex(b, {1.2399, -7.8999}));
    EXPECT_EQ(v, PathBuilder::FindVertex(b, {1.231, -7.89}));
    EXPECT_EQ(nullptr, PathBuilder::FindVertex(b, {1.22, -7.89}));
    EXPECT_DOUBLE_EQ(v->key.x, 1.23);
    EXPECT_DOUBLE_EQ(v->key.y, -7.89);
    // -0.001 and 0.001 both snap to 0.
    IPath::CVertex* zero = PathBuilder::AddVertex(b, {-0.001, 0.004});
    EXPECT_EQ(zero, PathBuilder::FindVertex(b, {0.001, -0.002}));
    EXPECT_EQ(b->VertexCount(), 2u);
    PathBuilder::Destroy(b);
}

TEST(PathDecomp, PieceStoreGrowsPastTwiceTheSegments) {
    // A grid of 12 x 12 crossing segments cuts them into far more pieces than twice their count.
    std::vector<PathBuildSegment> segs;
    for (int i = 0; i < 12; ++i) {
        segs.push_back(Seg(i * 10 + 0.5, 130, i * 10 + 3.5, -10));
        segs.push_back(Seg(-10, i * 10 + 1.5, 130, i * 10 + 4.25));
    }
    Built p(segs);
    ASSERT_FALSE(p.b->Failed());
    EXPECT_GT(p.b->PieceCount(), 2 * segs.size());
    EXPECT_GT(p.b->VertexCount(), 144u);
}

// ---- seeded random sets -----------------------------------------------------------------

using PathTest::Kind;
using PathTest::RandomSet;
using PathTest::kCrossing;
using PathTest::kTouching;
using PathTest::kCollinear;
using PathTest::kLevel;
using PathTest::kMixed;
using PathTest::kBand;

std::string LogText() {
    std::string s;
    for (const std::wstring& l : HvLogLines::Lines()) s += std::string(l.begin(), l.end()) + "\n";
    return s;
}

void CheckProperties(PathBuilder* b, HvFuzz& f, const std::string& what) {
    ASSERT_FALSE(b->Failed()) << what << "\n" << LogText();
    std::vector<Trap*> all = Trapezoids(b);
    std::set<Trap*> live(all.begin(), all.end());
    for (Trap* t : all) {
        for (Trap* n : t->upper) {
            if (!n) continue;
            ASSERT_TRUE(live.count(n)) << what;
            EXPECT_TRUE(n->lower[0] == t || n->lower[1] == t) << what << " upper link not returned";
        }
        for (Trap* n : t->lower) {
            if (!n) continue;
            ASSERT_TRUE(live.count(n)) << what;
            EXPECT_TRUE(n->upper[0] == t || n->upper[1] == t) << what << " lower link not returned";
        }
        EXPECT_FALSE(t->upper[1] && !t->upper[0]) << what;
        EXPECT_FALSE(t->lower[1] && !t->lower[0]) << what;
    }
    for (int i = 0; i < 500; ++i) {
        double x = -20 + f.Below(1400000) / 10000.0 + 1e-5, y = -20 + f.Below(1400000) / 10000.0 + 3e-5;
        if (i >= 300 && b->VertexCount()) {
            // Close to a vertex, where thin trapezoids and nearly level sides meet.
            const IPath::CVertex* v = b->Vertex(f.Below(b->VertexCount()));
            x = v->point.x + (static_cast<int>(f.Below(4001)) - 2000) * 1e-5 + 1e-7;
            y = v->point.y + (static_cast<int>(f.Below(4001)) - 2000) * 1e-5 + 3e-7;
        }
        Trap* t = PathBuilder::Locate(b, {x, y});
        ASSERT_NE(t, nullptr) << what << " at " << x << "," << y;
        EXPECT_TRUE(live.count(t)) << what;
        EXPECT_TRUE(Holds(t, x, y)) << what << " located outside at " << x << "," << y;
        uint32_t inside = 0;
        for (Trap* u : all) inside += Inside(u, x, y) ? 1 : 0;
        EXPECT_LE(inside, 1u) << what << " overlap at " << x << "," << y;
    }
}

TEST(PathDecomp, HardCasesFromSeededRuns) {
    // Vertices within 0.01 in y of each other, a crossing a hair off a level segment, a
    // nearly level segment sharing an end with a level one, a level wall meeting a slope.
    const std::vector<std::vector<PathBuildSegment>> cases = {
        {Seg(4, 9, 5, 1), Seg(8, 10, 4, 2), Seg(2, 5, 7, 2)},
        {Seg(3, 10, 9, 3), Seg(1, 9, 7, 8), Seg(4, 10, 5, 5)},
        {Seg(6, 3, 5, 0), Seg(0, 1, 6, 0), Seg(10, 8, 5, 0)},
        {Seg(7, 0, 2, 0), Seg(10, 0.002, 2, 0)},
        {Seg(6, 8, 4, 8), Seg(7, 8.003, 4, 8)},
        {Seg(98.0049, 59.127, 64.8351, 1.5325), Seg(100, 10, 53, 10), Seg(93.1595, 31.0811, 52.0973, 0.5637)},
        {Seg(26.6627, 61.38533, 1.6859, 61.3832), Seg(13.3311, 61.39006, 92.7809, 61.383), Seg(83, 99, 92, 37)},
        {Seg(90, 89, 3, 23), Seg(24.25, 23, 3, 23)},
        // A level wall crossed twice: the crossings keep the wall's exact height.
        {Seg(97.8425, 94.5789, 34.7636, 3.0009), Seg(70.1587, 26.0707, 37.4351, 26.0707),
         Seg(78.1443, 51.1849, 67.3206, 20.952)},
        // Two ends meeting where the computed crossing lands a rounding step off the end.
        {Seg(219.82583310887307, 158.77467589421985, 241.45952115769853, 120.63118509455275),
         Seg(277.53026198107835, 141.99417422842805, 241.45952115769853, 120.63118509455275)},
        // A thin sliver: a short nearly level segment a hair above a long one, both level
        // on one key, so the short one lies on the long one and adds nothing.
        {Seg(0, 0, 10, 0.009), Seg(3, 0.004, 7, 0.0065), Seg(5, 3, 5, -3)},
        // Nearly level segments crossing on a chain of heights each within 0.01 of the next.
        {Seg(0, 0, 10, 0.018), Seg(0, 0.018, 10, 0), Seg(2, 0.006, 8, 0.012), Seg(5, 1, 5, -1)},
        // An upright post whose foot lies under a nearly level wall by less than 0.01: the
        // part below the wall is shorter than the tolerance and goes.
        {Seg(0, 0, 10, 0.009), Seg(5, 0.003, 5, 5)},
        {Seg(5, 0.0045, 5, 0.003), Seg(4, 0.001, 6, 0.002)},
        // A crossing of two earlier segments computed twice along two collinear level ones.
        {Seg(87.5772, 20.013, 31.4463, 20.003), Seg(17.1841, 19.997, 69.6097, 19.994), Seg(4.7094, 20.001, 91.2623, 20),
         Seg(62.6194, 80.005, 62.6124, 19.993)},
        // Three nearly level segments crossing almost at one point: the crossings along the
        // last one lie 2e-8 apart and stay two points.
        {Seg(54.1527, 20.026, 54.1527, 20.003), Seg(60.1131, 50.007, 60.1041, 20.005), Seg(44.8926, 50.0069, 92.9178, 20.014),
         Seg(12.6813, 20.022, 80.135, 20.015), Seg(85.5006, 20.018, 26.7319, 20.009), Seg(0.0541, 20.023, 65.3157, 20.002),
         Seg(33.017, 20.026, 33.026, 20.003)},
        // Ends within 0.01 in y but more than 0.01 from the key they join.
        {Seg(0, 0, 8, 5), Seg(1, 0.009, 9, 0.017), Seg(3, 0.017, 3, -4), Seg(2, 0.0179, 6, 2)},
    };
    HvFuzz f(7);
    for (size_t i = 0; i < cases.size(); ++i) {
        HvLogLines log;
        Built p(cases[i]);
        CheckProperties(p.b, f, "case " + std::to_string(i));
    }
}

class PathDecompRandom : public ::testing::TestWithParam<Kind> {};

TEST_P(PathDecompRandom, LocatesLinksAndDoesNotOverlap) {
    HvFuzz f(0x5A7E0000u + GetParam());
    const uint32_t rounds = HvFuzz::Iterations(12);
    for (uint32_t r = 0; r < rounds; ++r) {
        std::vector<PathBuildSegment> segs = RandomSet(f, GetParam(), 10 + f.Below(40));
        HvLogLines log;
        Built p(segs);
        CheckProperties(p.b, f, f.Describe(r));
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PathDecompRandom, ::testing::Values(kCrossing, kTouching, kCollinear, kLevel, kMixed, kBand));

TEST(PathDecomp, SameInputSameBytes) {
    HvFuzz f(0x5A7E1000u);
    for (uint32_t r = 0; r < 6; ++r) {
        PathTest::Plane plane;
        plane.segments = RandomSet(f, kMixed, 40);
        PathTest::Box(&plane.segments, -10, -10, 110, 110);
        plane.seeds.push_back({-5, -5, 0});
        Array<uint8_t> one, two;
        const uint32_t a = PathTest::Build(plane, 0, nullptr, &one);
        const uint32_t b = PathTest::Build(plane, 0, nullptr, &two);
        EXPECT_EQ(a, b);
        ASSERT_EQ(one.Count(), two.Count()) << f.Describe(r);
        EXPECT_EQ(0, std::memcmp(one.Data(), two.Data(), one.Count())) << f.Describe(r);
    }
    // The y keys depend on the order of the ends only: a second build gives the same bytes.
    HvFuzz g(0x5A7E1100u);
    for (uint32_t r = 0; r < 6; ++r) {
        PathTest::Plane plane;
        plane.segments = RandomSet(g, kBand, 60);
        PathTest::Box(&plane.segments, -10, -10, 110, 110);
        plane.seeds.push_back({-5, -5, 0});
        Array<uint8_t> one, two;
        const uint32_t a = PathTest::Build(plane, 0, nullptr, &one);
        const uint32_t b = PathTest::Build(plane, 0, nullptr, &two);
        EXPECT_EQ(a, 1u) << g.Describe(r);
        EXPECT_EQ(a, b);
        ASSERT_EQ(one.Count(), two.Count()) << g.Describe(r);
        EXPECT_EQ(0, std::memcmp(one.Data(), two.Data(), one.Count())) << g.Describe(r);
    }
}

} // namespace

} // namespace map_path_decomp_test
