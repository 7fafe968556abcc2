// The ground's outline from the terrain: slope classes, marking, the flood, the tracing of the
// reached region's boundary, the simplification and the shuffled segments.
#include "Engine/Map/PathFlood.h"

#include "Base/rtl/Random.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

// Builds small height grids, floods them from seed points and checks the boundary segments that
// come back. Most tests run the whole path: a terrain goes through the Flood helper, and the
// resulting segments are judged by helpers that group them into outlines, count how often each end
// point is used and look for crossings. Two tests also drive the grid step by step, where the
// order is Init, Classify, marking, SetBorder and then Flood. Heights are stored row by row at 96
// units apart, with row 0 at maxY and later rows at lower y.
struct Terrain {
    uint32_t width, height;
    std::vector<float> heights;
    float minX = 0.0f, maxY = 0.0f;
    Terrain(uint32_t w, uint32_t h, float z = 0.0f) : width(w), height(h), heights(size_t(w) * h, z) {}
    float& At(uint32_t i, uint32_t j) { return heights[size_t(j) * width + i]; }
};

// Runs the whole flood and copies its segments out. A caller that passes no ok pointer states that
// the call must succeed, so a test of a failing input has to pass one or it fails here.
std::vector<PathBuildSegment> Flood(const Terrain& t, uint32_t mode, const std::vector<PropPoint2>& seeds,
                                    const std::vector<PropPoint2>& links = {}, uint32_t* ok = nullptr) {
    PathFloodInput in{mode,        t.width,      t.height,  t.heights.data(),           t.minX, t.maxY,
                      seeds.data(), uint32_t(seeds.size()), links.data(), uint32_t(links.size())};
    Array<PathBuildSegment> out;
    const uint32_t result = PathFlood(in, &out);
    if (ok) *ok = result;
    else EXPECT_EQ(result, 1u);
    return std::vector<PathBuildSegment>(out.begin(), out.end());
}

using Point = std::pair<double, double>;

// Each end point's number of segments; a closed set of outlines uses every point an even number
// of times.
std::map<Point, int> Degrees(const std::vector<PathBuildSegment>& segs) {
    // The keys are exact doubles, so two segments meet only if their shared end is equal to the
    // last bit. An end point that was rounded differently in two segments shows up as two points
    // of degree 1.
    std::map<Point, int> d;
    for (const PathBuildSegment& s : segs) {
        ++d[{s.upperX, s.upperY}];
        ++d[{s.lowerX, s.lowerY}];
    }
    return d;
}

// The connected group (by shared end points) of each segment.
std::vector<size_t> LoopOf(const std::vector<PathBuildSegment>& segs) {
    // A union-find over end points: each point leads to a parent, and a point that is its own
    // parent stands for its group.
    std::map<Point, Point> parent;
    std::function<Point(Point)> find = [&](Point p) {
        auto it = parent.find(p);
        if (it == parent.end()) return parent[p] = p;
        // Shortens the chain while it returns, so later lookups are quick. The iterator outlives
        // the nested call because inserting into a std::map leaves iterators valid.
        return it->second == p ? p : (it->second = find(it->second));
    };
    for (const PathBuildSegment& s : segs) parent[find({s.upperX, s.upperY})] = find({s.lowerX, s.lowerY});
    std::map<Point, size_t> ids;
    std::vector<size_t> out;
    // emplace keeps the number of a group already seen and gives a new one the current count, so
    // numbers are dense in order of first appearance: groups A, B, A give 0, 1, 0.
    for (const PathBuildSegment& s : segs) out.push_back(ids.emplace(find({s.upperX, s.upperY}), ids.size()).first->second);
    return out;
}

// The highest group number plus one is the count, which relies on LoopOf numbering without gaps.
// Outlines that touch at a shared point count as one.
size_t Loops(const std::vector<PathBuildSegment>& segs) {
    const std::vector<size_t> loop = LoopOf(segs);
    return loop.empty() ? 0 : *std::max_element(loop.begin(), loop.end()) + 1;
}

double MaxX(const std::vector<PathBuildSegment>& segs) {
    // With no segments this start value is returned, so a lost outline fails the comparison with
    // an expected edge.
    double m = -1e30;
    for (const PathBuildSegment& s : segs) m = std::max(m, std::max(s.upperX, s.lowerX));
    return m;
}

// Two segments cross when they share an interior point (touching at end points is allowed).
bool Cross(const PathBuildSegment& a, const PathBuildSegment& b) {
    // Gives the side of the line a-b on which c lies, as 1, -1 or 0. There is no tolerance: 0
    // means that the computed product is exactly zero.
    auto orient = [](double ax, double ay, double bx, double by, double cx, double cy) {
        const double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    const int o1 = orient(a.upperX, a.upperY, a.lowerX, a.lowerY, b.upperX, b.upperY);
    const int o2 = orient(a.upperX, a.upperY, a.lowerX, a.lowerY, b.lowerX, b.lowerY);
    const int o3 = orient(b.upperX, b.upperY, b.lowerX, b.lowerY, a.upperX, a.upperY);
    const int o4 = orient(b.upperX, b.upperY, b.lowerX, b.lowerY, a.lowerX, a.lowerY);
    // With no end on the other's line, the segments cross only when each one's ends lie on
    // opposite sides of the other.
    if (o1 && o2 && o3 && o4) return o1 != o2 && o3 != o4;
    if (!o1 && !o2) { // collinear: overlapping beyond a shared end point
        const bool vertical = a.upperX == a.lowerX;
        // Positions along the common line are compared by x, or by y when the line is vertical and
        // x is the same throughout.
        auto key = [&](double x, double y) { return vertical ? y : x; };
        double a0 = key(a.upperX, a.upperY), a1 = key(a.lowerX, a.lowerY);
        double b0 = key(b.upperX, b.upperY), b1 = key(b.lowerX, b.lowerY);
        if (a0 > a1) std::swap(a0, a1);
        if (b0 > b1) std::swap(b0, b1);
        // The comparison is strict so that touching ends pass: 0..10 and 10..20 give 10 > 10, no
        // crossing, while 0..10 and 5..20 give 10 > 5. A segment of no length never overlaps here.
        return std::min(a1, b1) > std::max(a0, b0);
    }
    // One end lying on the other's line is a touch at most, so an end that stands on the middle of
    // another segment is not reported either.
    return false;
}

bool SameSegment(const PathBuildSegment& a, const PathBuildSegment& b) {
    return a.upperX == b.upperX && a.upperY == b.upperY && a.lowerX == b.lowerX && a.lowerY == b.lowerY;
}

TEST(PathFlood, FlatTerrainWithOneSeedGivesOneOutlineInsideTheBlockedRing) {
    Terrain t(8, 8);
    t.minX = 0.0f;
    t.maxY = 672.0f;
    const std::vector<PathBuildSegment> segs = Flood(t, 0, {{300.0f, 300.0f}});
    ASSERT_GE(segs.size(), 4u);
    EXPECT_EQ(Loops(segs), 1u);
    // Exactly two segments at each point, together with the single group above, makes this one
    // simple ring that does not touch itself.
    for (const auto& kv : Degrees(segs)) EXPECT_EQ(kv.second, 2) << kv.first.first << ", " << kv.first.second;
    // The reached cells run from the samples' first column to one past the last (the copied
    // column); corners may be cut, the sides are not.
    double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
    for (const PathBuildSegment& s : segs) {
        EXPECT_EQ(s.plane, 0);
        EXPECT_EQ(s.portal, PathNoPortal);
        // A level segment has its right end as the upper one, hence the negative dx when dy is 0.
        EXPECT_TRUE(s.dy < 0 || (s.dy == 0 && s.dx < 0)) << "upper end first";
        minX = std::min({minX, s.upperX, s.lowerX});
        maxX = std::max({maxX, s.upperX, s.lowerX});
        minY = std::min({minY, s.upperY, s.lowerY});
        maxY = std::max({maxY, s.upperY, s.lowerY});
    }
    EXPECT_EQ(minX, 0.0);
    // Eight columns of 96 make 768: the samples end at 7 * 96 = 672 and the copied column adds one
    // cell. Downwards the same gives 672 - 768 = -96.
    EXPECT_EQ(maxX, 768.0);
    EXPECT_EQ(maxY, 672.0);
    EXPECT_EQ(minY, -96.0);
}

TEST(PathFlood, SlopeClassesFollowTheModeWord) {
    // Flat on the left, falling at 32 degrees from column 7 on.
    Terrain t(16, 8);
    t.maxY = 672.0f;
    // The fall over one cell for a 32 degree slope, about 60 units, so column 8 is at -60 and
    // column 15 at -480.
    const float drop = 96.0f * std::tan(32.0f * 3.14159265f / 180.0f);
    for (uint32_t j = 0; j < t.height; ++j)
        for (uint32_t i = 7; i < t.width; ++i) t.At(i, j) = -drop * float(i - 7);
    const std::vector<PropPoint2> seed = {{200.0f, 300.0f}};
    struct Case {
        uint32_t mode;
        double maxX;
    };
    // Mode 0: 32 degrees is steep and the flat ground differs by more than 15: the slope stays
    // outside. Mode 2 (top byte): it is walkable up to the copied last column.
    for (const Case& c : {Case{0u, 7 * 96.0}, Case{1u << 24, 7 * 96.0}, Case{2u << 24, 16 * 96.0}}) {
        SCOPED_TRACE(c.mode);
        const std::vector<PathBuildSegment> segs = Flood(t, c.mode, seed);
        EXPECT_EQ(Loops(segs), 1u);
        // 7 * 96 = 672 is the foot of the slope and 16 * 96 = 1536 the far side of the copied
        // column, so the value tells whether the flood climbed onto the slope or stopped before
        // it.
        EXPECT_EQ(MaxX(segs), c.maxX);
    }
    // Ground at or above 0 counts as walkable with bit 0, whatever its slope (46 degrees here).
    Terrain high(16, 8, 0.0f);
    high.maxY = 672.0f;
    for (uint32_t j = 0; j < high.height; ++j)
        for (uint32_t i = 7; i < high.width; ++i) high.At(i, j) = 100.0f * float(i - 7);
    // The run without bit 0 is the control: the same ground must stop the flood at 672, or the
    // next line would prove nothing about the bit.
    EXPECT_EQ(MaxX(Flood(high, 0, seed)), 7 * 96.0);
    EXPECT_EQ(MaxX(Flood(high, 1, seed)), 16 * 96.0);
}

TEST(PathFlood, MarkingMakesTheSeedCellWalkableAndTheBorderBlocked) {
    // Ground above 40 everywhere is blocked; the seed's own cell is opened by its mark.
    Terrain t(10, 10, 100.0f);
    t.maxY = 864.0f;
    IPath::CFloodGrid g;
    g.Init(0, t.width, t.height, t.minX, t.maxY);
    g.Classify(t.heights.data());
    EXPECT_EQ(g.At(3, 3, 0).flags, uint32_t(PathFloodBlocked));
    // Grid cells are numbered one higher than sample cells because of the ring: 390 / 96 gives
    // column 4 and (864 - 400) / 96 gives row 4, so the cell is (5, 5). Ten samples a side make
    // the last index 11.
    const PropPoint2 seed{390.0f, 400.0f}; // first triangle of cell (5, 5)
    g.MarkSeeds(&seed, 1);
    g.SetBorder();
    EXPECT_EQ(g.At(5, 5, 0).flags, 0x30u);
    EXPECT_EQ(g.At(5, 5, 1).flags, 0x30u);
    // 0x21 is the 0x01 of the blocked ground with 0x20 added. This cell is two columns and two
    // rows from the seed; being near a mark adds a bit but does not open the cell.
    EXPECT_EQ(g.At(3, 7, 1).flags, 0x21u); // near the mark, still blocked
    EXPECT_EQ(g.At(2, 5, 0).flags, 0x01u); // three cells away: untouched
    EXPECT_EQ(g.At(0, 5, 0).flags, 0x01u); // the ring
    EXPECT_EQ(g.At(11, 11, 1).flags, 0x01u);
    EXPECT_FLOAT_EQ(g.At(0, 0, 0).slope, 3.14159265f / 2);
    g.Flood(seed);
    EXPECT_TRUE(g.At(5, 5, 0).flags & PathFloodReached);
    EXPECT_TRUE(g.At(5, 5, 1).flags & PathFloodReached);
    // The neighbour stayed blocked, so the flood must not leave the seed's own cell.
    EXPECT_FALSE(g.At(4, 5, 1).flags & PathFloodReached);

    // A seed outside the samples lands in the blocked ring: no flood, no outline.
    Terrain flat(6, 6);
    flat.maxY = 480.0f;
    // No ok pointer is passed, so this also expects success: a seed that reaches nothing gives an
    // empty result, not a failure.
    EXPECT_TRUE(Flood(flat, 0, {{-50.0f, 200.0f}}).empty());
}

TEST(PathFlood, LinkEdgesOpenTheirCellsAndComeInPairs) {
    Terrain t(12, 6, 100.0f); // blocked
    t.maxY = 480.0f;
    IPath::CFloodGrid g;
    g.Init(0, t.width, t.height, t.minX, t.maxY);
    g.Classify(t.heights.data());
    const PropPoint2 link[] = {{100.0f, 200.0f}, {700.0f, 200.0f}};
    // The second argument counts points and the result counts success, so the two points here are
    // one link.
    ASSERT_EQ(g.MarkLinks(link, 2), 1u);
    // x 100 falls in sample column 1 and x 700 in column 7, and (480 - 200) / 96 gives row 2. With
    // the ring added, the link covers columns 2 to 8 of row 3.
    for (uint32_t c = 2; c <= 8; ++c) EXPECT_EQ(g.At(c, 3, 0).flags, 0x30u) << c;
    EXPECT_EQ(g.At(2, 1, 0).flags, 0x21u);
    // This chord falls from y 250 to 150 and meets the link's y of 200 at x 450, between its ends
    // at 100 and 700. The level chord at 430 stays above the link.
    EXPECT_EQ(g.ChordCrossesKeep(0.0f, 250.0f, 900.0f, 150.0f), 1u);
    EXPECT_EQ(g.ChordCrossesKeep(0.0f, 430.0f, 900.0f, 430.0f), 0u);
    // The linked strip is walkable from a seed on it.
    g.SetBorder();
    g.Flood({300.0f, 200.0f});
    for (uint32_t c = 2; c <= 8; ++c) EXPECT_TRUE(g.At(c, 3, 1).flags & PathFloodReached) << c;
    // The cell just past the link's end stays out, so the flood keeps to the opened strip.
    EXPECT_FALSE(g.At(9, 3, 0).flags & PathFloodReached);
    uint32_t ok = 0;

    HvLogLines log;
    // Three points leave one without a partner, and the whole call is refused with one log line.
    Flood(t, 0, {{300.0f, 200.0f}}, {link[0], link[1], link[0]}, &ok);
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(HvLogLines::Count(L"link points do not make pairs"), 1u);
}

TEST(PathFlood, SimplificationKeepsCornersAndDropsOutlinesOfThreePoints) {
    struct Case {
        const char* what;
        std::vector<PathFloodPoint> in;
        std::vector<std::pair<float, float>> out;
    };
    // A closed outline repeats its first point at the end, in the input and in the result, so a
    // triangle takes four points. That is the fewest that survive; anything shorter comes out
    // empty.
    const Case cases[] = {
        {"back and forth: the spike collapses", {{0, 0, 0}, {1000, 0, 0}, {0, 0, 0}}, {}},
        {"three points kept: dropped", {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}}, {}},
        {"a spike on a square collapses",
         {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {1000, 2000, 0}, {1000, 1000, 0}, {0, 1000, 0}, {0, 0, 0}},
         {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}},
        {"two points", {{0, 0, 0}, {1000, 0, 0}}, {}},
        {"a triangle stays", {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 0, 0}},
         {{0, 0}, {1000, 0}, {1000, 1000}, {0, 0}}},
        {"points along a side merge",
         {{0, 0, 0}, {500, 0, 0}, {1000, 0, 0}, {1000, 500, 0}, {1000, 1000, 0}, {0, 0, 0}},
         {{0, 0}, {1000, 0}, {1000, 1000}, {0, 0}}},
        {"a small notch on the left of the chord is cut",
         {{0, 0, 0}, {1000, 0, 0}, {1100, 50, 0}, {1200, 0, 0}, {2000, 0, 0}, {2000, 2000, 0}, {0, 0, 0}},
         {{0, 0}, {2000, 0}, {2000, 2000}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Array<PathFloodPoint> out;
        // Dropping an outline is still a success: the call returns 1 and leaves the output empty.
        ASSERT_EQ(PathFloodSimplify(nullptr, c.in.data(), uint32_t(c.in.size()), &out), 1u);
        // This has to stop the test on a mismatch, since the loop below indexes the expected
        // points by the output's count.
        ASSERT_EQ(out.Count(), c.out.size());
        for (uint32_t i = 0; i < out.Count(); ++i) {
            // Compared exactly, because the points that are kept must be input points that have
            // not moved.
            EXPECT_EQ(out[i].x, c.out[i].first) << i;
            EXPECT_EQ(out[i].y, c.out[i].second) << i;
        }
    }
}

TEST(PathFlood, SeededRandomHeightsGiveClosedOutlinesThatNeverCross) {
    size_t loops = 0, cases = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Lcg lcg;
        lcg.Seed(seed * 7919u);
        Terrain t(24 + seed % 5, 20 + seed % 3);
        t.minX = -1000.0f;
        t.maxY = 1500.0f;
        // Rolling ground: a few broad hills and hollows, steep or blocked on their flanks.
        struct Bump {
            // Position and width are in samples, not in world units; only the height is in the
            // terrain's own units.
            float x, y, height, width;
        };
        std::vector<Bump> bumps;
        // Values in braces are evaluated from left to right, so the random numbers are drawn in a
        // fixed order and a seed gives the same ground on each compiler.
        for (int k = 0; k < 5; ++k)
            bumps.push_back({float(lcg.Next() % t.width), float(lcg.Next() % t.height),
                             float(int(lcg.Next() % 600) - 300), 2.0f + float(lcg.Next() % 4)});
        for (uint32_t j = 0; j < t.height; ++j)
            for (uint32_t i = 0; i < t.width; ++i) {
                float z = -60.0f;
                for (const Bump& b : bumps) {
                    const float dx = (float(i) - b.x) / b.width, dy = (float(j) - b.y) / b.width;
                    // A bump fades smoothly: one width from its centre about 37% is left, so a
                    // height of 300 adds about 110 there.
                    z += b.height * std::exp(-(dx * dx + dy * dy));
                }
                t.At(i, j) = z;
            }
        std::vector<PropPoint2> seeds;
        // The offsets stay below 96 * (samples - 1), so each seed lies within the samples and not
        // in the blocked ring.
        for (int k = 0; k < 3; ++k)
            seeds.push_back({t.minX + float(lcg.Next() % (96 * (t.width - 1))),
                             t.maxY - float(lcg.Next() % (96 * (t.height - 1)))});
        // The smallest terrain, 24 by 20 samples, spans 2208 by 1824 units, so both link points
        // are inside it in each round.
        std::vector<PropPoint2> links = {{t.minX + 300.0f, t.maxY - 300.0f}, {t.minX + 900.0f, t.maxY - 700.0f}};
        const uint32_t mode = (seed % 3) << 24;
        uint32_t ok = 0;
        HvLogLines log;
        const std::vector<PathBuildSegment> a = Flood(t, mode, seeds, links, &ok);
        // Gathers what was logged so that a failed flood shows its reason in the test output.
        std::wstring lines;
        for (const std::wstring& l : HvLogLines::Lines()) lines += l + L"\n";
        ASSERT_EQ(ok, 1u) << std::string(lines.begin(), lines.end());
        loops += Loops(a);
        ++cases;
        // The segments come out shuffled, so a second run on the same input must repeat the order
        // as well as the set.
        const std::vector<PathBuildSegment> b = Flood(t, mode, seeds, links, &ok);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(SameSegment(a[i], b[i])) << "same order at " << i;
        // Even rather than exactly two, because outlines may touch at a corner, where four
        // segments meet.
        for (const auto& kv : Degrees(a)) EXPECT_EQ(kv.second % 2, 0) << kv.first.first << ", " << kv.first.second;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_TRUE(a[i].dx != 0 || a[i].dy != 0);
            // Each pair is tested once. Identical segments are skipped because Cross would report
            // them as overlapping along their whole length.
            for (size_t j = i + 1; j < a.size(); ++j)
                if (!SameSegment(a[i], a[j])) {
                    EXPECT_FALSE(Cross(a[i], a[j])) << i << " " << j;
                }
        }
    }
    // The ground has holes and separate regions, not just one outline per case.
    EXPECT_GT(loops, cases + cases / 2);
}

} // namespace
