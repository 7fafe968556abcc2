// The segment BSP: split values, new-vertex flags, overlaps with collinear earlier segments.
#include "Engine/Map/PathBsp.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Services/MsChunk.h"
#include "tests/support/HvFuzz.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using IPath::PathBsp;
using IPath::SplitEntry;

// The seventh field is left at zero and the direction is worked out as lower end minus upper end,
// so Seg(0, 10, 0, 0) has dx 0 and dy -10. Nothing here swaps the ends: the caller has to pass the
// upper one first, and on a level segment that is the end with the greater x.
PathBuildSegment Seg(double ux, double uy, double lx, double ly, uint16_t portal = PathNoPortal) {
    return {ux, uy, lx, ly, lx - ux, ly - uy, 0, portal};
}

// The upper end first, in the decomposition's point order.
PathBuildSegment Ordered(double ax, double ay, double bx, double by) {
    // For ends whose order isn't known beforehand, such as random ones. PathAbove settles ties
    // too, so a level edge also comes out in the order the BSP expects.
    PathPoint a = {ax, ay}, b = {bx, by};
    if (IPath::PathAbove(b, a)) std::swap(a, b);
    return Seg(a.x, a.y, b.x, b.y);
}

// An expected entry of the split list. t runs along the added segment from 0 at its upper end to 1
// at its lower end; isNew is 0 when the point is already an end of an earlier segment and 1
// otherwise.
struct Split {
    double t;
    uint32_t isNew;
};

// The earlier segments go into the tree in list order and the splits of the added one are
// compared. An empty expected list means that the added segment lies wholly on earlier ones, so
// not even its own ends are reported.
struct BspCase {
    const char* name;
    std::vector<PathBuildSegment> earlier;
    PathBuildSegment added;
    std::vector<Split> expected;
};

class PathBspCases : public ::testing::TestWithParam<BspCase> {};

TEST_P(PathBspCases, SplitList) {
    const BspCase& c = GetParam();
    PathBsp* bsp = PathBsp::Create(0);
    Array<SplitEntry> splits;
    PathBuildSegment clipped;
    // The same list serves all calls. AddSegment refills it instead of appending, which is why the
    // check below sees the splits of the last segment alone.
    for (const PathBuildSegment& s : c.earlier) PathBsp::AddSegment(bsp, s, &clipped, &splits);
    PathBsp::AddSegment(bsp, c.added, &clipped, &splits);
    // This has to stop the test, because the loop below uses the split count to index the expected
    // list.
    ASSERT_EQ(splits.Count(), c.expected.size()) << c.name;
    for (uint32_t i = 0; i < splits.Count(); ++i) {
        EXPECT_DOUBLE_EQ(splits[i].t, c.expected[i].t) << c.name << " entry " << i;
        EXPECT_EQ(splits[i].isNew, c.expected[i].isNew) << c.name << " entry " << i;
    }
    PathBsp::Destroy(bsp);
}

const PathBuildSegment kPost = Seg(0, 10, 0, 0); // a vertical segment from (0,10) down to (0,0)

// A t follows from where the point lies on the added segment. Seg(0, 20, 0, 5) is 15 long and
// reaches the top of the post after 10, hence 2/3; that point is an earlier end, so its flag is 0,
// and there is no entry at 1 because the rest is covered. Seg(-2, 6, 6, 2) spans 8 in x and meets
// x = 0 after 2 and x = 4 after 6, hence 0.25 and 0.75.
INSTANTIATE_TEST_SUITE_P(
    Table, PathBspCases,
    ::testing::Values(
        BspCase{"first segment", {}, kPost, {{0, 1}, {1, 1}}},
        BspCase{"disjoint", {kPost}, Seg(5, 10, 5, 0), {{0, 1}, {1, 1}}},
        BspCase{"proper crossing", {kPost}, Seg(-5, 10, 5, 0), {{0, 1}, {0.5, 1}, {1, 1}}},
        BspCase{"T-junction through an earlier end", {kPost}, Seg(-5, 5, 5, -5), {{0, 1}, {0.5, 0}, {1, 1}}},
        BspCase{"new end on an earlier end", {kPost}, Seg(0, 0, 5, -5), {{0, 0}, {1, 1}}},
        BspCase{"new lower end on an earlier upper end", {kPost}, Seg(-5, 15, 0, 10), {{0, 1}, {1, 0}}},
        BspCase{"new end inside an earlier segment", {kPost}, Seg(-5, 5, 0, 5), {{0, 1}, {1, 1}}},
        BspCase{"collinear, lower part outside", {kPost}, Seg(0, 5, 0, -5), {{0.5, 0}, {1, 1}}},
        BspCase{"collinear, upper part outside", {kPost}, Seg(0, 20, 0, 5), {{0, 1}, {2.0 / 3.0, 0}}},
        BspCase{"collinear, touching end to end", {kPost}, Seg(0, 0, 0, -10), {{0, 0}, {1, 1}}},
        BspCase{"collinear, wholly on an earlier one", {kPost}, Seg(0, 8, 0, 2), {}},
        BspCase{"collinear, the same segment", {kPost}, kPost, {}},
        BspCase{"collinear, covered by two touching ones", {Seg(0, 10, 0, 5), Seg(0, 5, 0, 0)}, Seg(0, 9, 0, 1), {}},
        BspCase{"collinear horizontal, overlap at the left", {Seg(10, 0, 0, 0)}, Seg(15, 0, 5, 0), {{0, 1}, {0.5, 0}}},
        BspCase{"parallel, not collinear", {kPost}, Seg(1, 10, 1, 0), {{0, 1}, {1, 1}}},
        BspCase{"crossing two earlier segments",
                {kPost, Seg(4, 10, 4, 0)},
                Seg(-2, 6, 6, 2),
                {{0, 1}, {0.25, 1}, {0.75, 1}, {1, 1}}}),
    [](const ::testing::TestParamInfo<BspCase>& info) {
        std::string n = info.param.name;
        // Test names may hold just letters, digits and underscores, and must stay distinct after
        // the replacement. The cast is needed because isalnum is undefined for negative char
        // values.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The added segment runs from y = 5 to -5 and its upper half lies on the post, which leaves 0 to
// -5. The direction must be that of the remaining part, so dy is -5 and not the original -10, and
// the portal index has to survive the clipping.
TEST(PathBsp, ClippedSegmentKeepsTheOutsidePart) {
    PathBsp* bsp = PathBsp::Create(0);
    Array<SplitEntry> splits;
    PathBuildSegment clipped;
    PathBsp::AddSegment(bsp, kPost, &clipped, &splits);
    PathBsp::AddSegment(bsp, Seg(0, 5, 0, -5, 3), &clipped, &splits);
    EXPECT_EQ(clipped.upperY, 0.0);
    EXPECT_EQ(clipped.lowerY, -5.0);
    EXPECT_EQ(clipped.dy, -5.0);
    EXPECT_EQ(clipped.portal, 3);
    PathBsp::Destroy(bsp);
}

TEST(PathBsp, CrossingPointsLieOnLevelAndUprightSegments) {
    // The crossing is taken along the earlier segment and kept exactly on a new level or
    // upright one, so that the pieces of a level wall stay level.
    const PathBuildSegment slope = Seg(97.8425, 94.5789, 34.7636, 3.0009);
    // Both cross the slope well inside its ends: the level one at about x = 50.65, the upright one
    // at about y = 27.0. Neither place is a round number, so a crossing computed along the slope
    // alone could miss the exact level or upright coordinate by a rounding step.
    const PathBuildSegment cases[] = {Seg(70.1587, 26.0707, 37.4351, 26.0707), Seg(51.3, 80.1, 51.3, 10.7)};
    for (const PathBuildSegment& added : cases) {
        PathBsp* bsp = PathBsp::Create(0);
        Array<SplitEntry> splits;
        PathBuildSegment clipped;
        PathBsp::AddSegment(bsp, slope, &clipped, &splits);
        PathBsp::AddSegment(bsp, added, &clipped, &splits);
        ASSERT_EQ(splits.Count(), 3u);
        EXPECT_EQ(splits[1].isNew, 1u);
        // Plain equality is meant here. One differing last bit would give the two pieces of a
        // level wall ends at different heights. The other coordinate is a rounded result and isn't
        // compared.
        if (added.dy == 0.0) {
            EXPECT_EQ(splits[1].y, added.upperY);
        }
        if (added.dx == 0.0) {
            EXPECT_EQ(splits[1].x, added.upperX);
        }
        PathBsp::Destroy(bsp);
    }
}

// The short piece from 6 to 4 is stored first, then the post from 10 to 0 is laid over it. The
// piece's ends fall at (10 - 6) / 10 = 0.4 and (10 - 4) / 10 = 0.6. Covered takes no segment, so
// its t values refer to the one added last; it is asked about the stretches between neighbouring
// splits.
TEST(PathBsp, AMiddleOverlapIsCoveredBetweenItsEnds) {
    PathBsp* bsp = PathBsp::Create(0);
    Array<SplitEntry> splits;
    PathBuildSegment clipped;
    PathBsp::AddSegment(bsp, Seg(0, 6, 0, 4), &clipped, &splits);
    PathBsp::AddSegment(bsp, kPost, &clipped, &splits);
    ASSERT_EQ(splits.Count(), 4u);
    EXPECT_DOUBLE_EQ(splits[1].t, 0.4);
    EXPECT_DOUBLE_EQ(splits[2].t, 0.6);
    EXPECT_EQ(PathBsp::Covered(bsp, splits[0].t, splits[1].t), 0u);
    EXPECT_EQ(PathBsp::Covered(bsp, splits[1].t, splits[2].t), 1u);
    EXPECT_EQ(PathBsp::Covered(bsp, splits[2].t, splits[3].t), 0u);
    PathBsp::Destroy(bsp);
}

TEST(PathBsp, ASkippedSegmentIsNotStored) {
    // The covered segment is not stored: a later crossing sees only the first segment once.
    PathBsp* bsp = PathBsp::Create(0);
    Array<SplitEntry> splits;
    PathBuildSegment clipped;
    PathBsp::AddSegment(bsp, kPost, &clipped, &splits);
    PathBsp::AddSegment(bsp, Seg(0, 8, 0, 2), &clipped, &splits);
    // No splits at all is how AddSegment reports that nothing of the segment is left to keep.
    EXPECT_EQ(splits.Count(), 0u);
    // This crosses at (0, 5), a point on the post and also within the skipped stretch from 8 to 2,
    // so the result is the two ends and a single crossing.
    PathBsp::AddSegment(bsp, Seg(-5, 10, 5, 0), &clipped, &splits);
    EXPECT_EQ(splits.Count(), 3u);
    PathBsp::Destroy(bsp);
}

// Contact ids count the segments in the order they were added, from 0: in the collinear case the
// post is the second one and is reported as 1. Proper crossings and shared end points give no
// contact.
TEST(PathBsp, TouchesOtherThanCrossingsAndSharedEndsAreReported) {
    using IPath::BspContact;
    struct Case {
        const char* name;
        std::vector<PathBuildSegment> earlier;
        PathBuildSegment added;
        std::vector<BspContact> expected; // id, kind, point (NewEnd, OldEnd)
    } cases[] = {
        {"first segment", {}, kPost, {}},
        {"proper crossing", {kPost}, Seg(-5, 10, 5, 0), {}},
        {"shared end points", {kPost}, Seg(0, 0, 5, -5), {}},
        {"new end inside an earlier segment", {kPost}, Seg(-5, 5, 0, 5), {{0, BspContact::NewEnd, 0, 5}}},
        {"earlier end inside the new segment", {kPost}, Seg(-5, 5, 5, -5), {{0, BspContact::OldEnd, 0, 0}}},
        {"collinear overlap", {Seg(9, 9, 9, 0), kPost}, Seg(0, 5, 0, -5), {{1, BspContact::Collinear, 0, 0}}},
        {"collinear, end to end", {kPost}, Seg(0, 0, 0, -10), {}},
    };
    for (const Case& c : cases) {
        PathBsp* bsp = PathBsp::Create(0);
        Array<SplitEntry> splits;
        PathBuildSegment clipped;
        for (const PathBuildSegment& s : c.earlier) PathBsp::AddSegment(bsp, s, &clipped, &splits);
        PathBsp::AddSegment(bsp, c.added, &clipped, &splits);
        const Array<BspContact>& got = PathBsp::Contacts(bsp);
        ASSERT_EQ(got.Count(), c.expected.size()) << c.name;
        for (uint32_t i = 0; i < got.Count(); ++i) {
            EXPECT_EQ(got[i].id, c.expected[i].id) << c.name;
            EXPECT_EQ(got[i].kind, c.expected[i].kind) << c.name;
            // A collinear contact is a stretch and not a point, so the zeros in its table row are
            // fillers that aren't compared.
            if (got[i].kind != BspContact::Collinear) {
                EXPECT_EQ(got[i].x, c.expected[i].x) << c.name;
                EXPECT_EQ(got[i].y, c.expected[i].y) << c.name;
            }
        }
        PathBsp::Destroy(bsp);
    }
}

// Many pieces on one line, then a segment along the whole line and one across it: every piece
// is met (each end a split, the stretches on pieces covered, a crossing of each), and each
// segment is kept once in the tree, not once for every empty slot below the earlier pieces.
TEST(PathBsp, SegmentsOnOneLineAreKeptOnceAndAllMet) {
    struct Line {
        const char* name;
        double slope, offset;
    } lines[] = {{"level", 0.0, 3.0}, {"slanted", 0.5, 1.0}};
    const int kPieces = 40;
    for (const Line& line : lines) {
        // With slopes of 0 and 0.5 and whole-number x, these heights are exact in binary. The
        // pieces are therefore truly collinear and no tolerance enters into it.
        auto at = [&line](double x) { return line.slope * x + line.offset; };
        PathBsp* bsp = PathBsp::Create(0);
        Array<SplitEntry> splits;
        PathBuildSegment clipped;
        PathBsp::AddSegment(bsp, Seg(-100, 500, -100, -500), &clipped, &splits); // a post beside the line
        for (int i = 0; i < kPieces; ++i) {
            // Piece i covers 10i to 10i + 4, so gaps of 6 keep the pieces apart and adding one
            // yields just its own two ends. x1 goes first because the greater x is the upper end
            // on both lines.
            const double x0 = 10.0 * i, x1 = x0 + 4.0;
            PathBsp::AddSegment(bsp, Seg(x1, at(x1), x0, at(x0)), &clipped, &splits);
            ASSERT_EQ(splits.Count(), 2u) << line.name << " " << i;
        }
        // The long segment reaches past the outermost pieces, which end at 394 and 0. Its list is
        // its own two ends plus both ends of the 40 pieces, 82 entries.
        PathBsp::AddSegment(bsp, Seg(410, at(410), -6, at(-6)), &clipped, &splits);
        ASSERT_EQ(splits.Count(), 2u + 2u * kPieces) << line.name;
        EXPECT_EQ(splits[0].isNew, 1u);
        EXPECT_EQ(splits.Last().isNew, 1u);
        for (uint32_t i = 1; i + 1 < splits.Count(); ++i) {
            EXPECT_EQ(splits[i].isNew, 0u) << line.name << " " << i;
            EXPECT_LT(splits[i - 1].t, splits[i].t) << line.name << " " << i;
            // Entries 1 and 2 are the ends 394 and 390 of piece 39, entry 3 is 384 on piece 38,
            // and so on. An odd entry is the upper end of a piece, so the stretch before it is a
            // gap; the stretch before an even entry lies on the piece.
            const int piece = kPieces - 1 - int(i - 1) / 2; // from the upper end down
            EXPECT_EQ(splits[i].x, 10.0 * piece + (i % 2 ? 4.0 : 0.0)) << line.name << " " << i;
            EXPECT_EQ(PathBsp::Covered(bsp, splits[i - 1].t, splits[i].t), i % 2 ? 0u : 1u) << line.name << " " << i;
        }
        // Kept once each: the post, the pieces and the long segment.
        uint32_t nodes = 0;
        // The walk follows all four links of a node, since segments on the same line hang from
        // sameLine and nextOnLine and not below the two sides. Null links are pushed as well and
        // dropped when popped.
        std::vector<const IPath::BspNode*> stack = {bsp->Root()};
        while (!stack.empty()) {
            const IPath::BspNode* n = stack.back();
            stack.pop_back();
            if (!n) continue;
            ++nodes;
            // Stops the walk if the links form a loop or the tree is full of copies; 42 nodes are
            // expected.
            ASSERT_LT(nodes, 1000u) << line.name;
            stack.push_back(n->negative);
            stack.push_back(n->positive);
            stack.push_back(n->sameLine);
            stack.push_back(n->nextOnLine);
        }
        EXPECT_EQ(nodes, uint32_t(kPieces) + 2u) << line.name;
        // x = 102 lies on piece 10, from 100 to 104, and on the long segment above it, yet the
        // shared point must come out as one split.
        PathBsp::AddSegment(bsp, Seg(102, 1000, 102, -1000), &clipped, &splits); // across one piece
        ASSERT_EQ(splits.Count(), 3u) << line.name;
        EXPECT_EQ(splits[1].isNew, 1u) << line.name;
        EXPECT_EQ(splits[1].x, 102.0) << line.name;
        EXPECT_NEAR(splits[1].y, at(102), 1e-9) << line.name;
        PathBsp::Destroy(bsp);
    }
}

// Long segments that each cross most of the others: a segment crossing a node's line goes on
// down each side with only its part there, so the tree stays small and every crossing is
// still found (counted here by orientation tests against every earlier segment). Before, each
// straddling copy went on whole and the work grew about 2.4 times for every ten segments.
TEST(PathBsp, ManyLongCrossingSegments) {
    for (uint64_t seed : {11u, 12u, 13u}) {
        HvFuzz f(seed);
        // The integer draw is scaled to steps of 1e-7 and shifted by lo.
        auto coord = [&f](double lo) { return lo + f.Below(100000001) / 10000000.0; };
        std::vector<PathBuildSegment> segs;
        while (segs.size() < 80) {
            double ax, ay, bx, by;
            // The two kinds alternate, so of the 80 segments 40 run upwards and 40 across.
            if (segs.size() % 2) { // bottom to top
                ax = coord(0), ay = coord(-5) * 0.1, bx = coord(0), by = 95.0 + coord(0) * 0.1;
            } else { // left to right
                ax = coord(-5) * 0.1, ay = coord(0), bx = 95.0 + coord(0) * 0.1, by = coord(0);
            }
            // A level segment is thrown away before it is counted, so the next draw is of the same
            // kind again.
            if (ay == by) continue;
            segs.push_back(Ordered(ax, ay, bx, by));
        }
        // The sign of the cross product tells on which side of the line through a and b the point
        // p lies, 0 being on it.
        auto orient = [](double ax, double ay, double bx, double by, double px, double py) {
            const double v = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
            return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
        };
        PathBsp* bsp = PathBsp::Create(0);
        Array<SplitEntry> splits;
        PathBuildSegment clipped;
        uint32_t crossings = 0;
        for (size_t i = 0; i < segs.size(); ++i) {
            const PathBuildSegment& s = segs[i];
            uint32_t expected = 0;
            for (size_t j = 0; j < i; ++j) {
                const PathBuildSegment& e = segs[j];
                // Two segments cross properly when the ends of each lie strictly on opposite sides
                // of the other. A zero makes the product zero, so a mere touch isn't counted.
                if (orient(s.upperX, s.upperY, s.lowerX, s.lowerY, e.upperX, e.upperY) *
                            orient(s.upperX, s.upperY, s.lowerX, s.lowerY, e.lowerX, e.lowerY) < 0 &&
                    orient(e.upperX, e.upperY, e.lowerX, e.lowerY, s.upperX, s.upperY) *
                            orient(e.upperX, e.upperY, e.lowerX, e.lowerY, s.lowerX, s.lowerY) < 0)
                    ++expected;
            }
            PathBsp::AddSegment(bsp, s, &clipped, &splits);
            // The two ends come on top of the crossings. This also relies on no two crossings
            // falling on the same point.
            ASSERT_EQ(splits.Count(), expected + 2) << "seed " << seed << " segment " << i;
            for (uint32_t k = 0; k < splits.Count(); ++k) EXPECT_EQ(splits[k].isNew, 1u) << seed << " " << i << " " << k;
            crossings += expected;
        }
        // Guards the test itself: with few crossings the checks above would prove little.
        EXPECT_GT(crossings, 1000u) << seed; // most pairs cross
        PathBsp::Destroy(bsp);

        // The whole plane builds, inside a box with a seed between box and segments.
        std::vector<PathBuildSegment> plane = segs;
        // The box edges go through Ordered because two of them are level, and there the upper end
        // is decided by x.
        plane.push_back(Ordered(-20, 120, 120, 120));
        plane.push_back(Ordered(120, 120, 120, -20));
        plane.push_back(Ordered(-20, 120, -20, -20));
        plane.push_back(Ordered(120, -20, -20, -20));
        PathBuildSeed seedPoint = {-10, -10, 0};
        Array<uint8_t> out;
        EXPECT_EQ(PathBuildPlane(MsEncodingBloated, 0, static_cast<uint32_t>(plane.size()), plane.data(), 0, nullptr, 1,
                                 &seedPoint, nullptr, nullptr, &out),
                  1u)
            << seed;
        EXPECT_GT(out.Count(), 0u) << seed;
    }
}

} // namespace
