// The plane builder: seeds and pruning, portals, the written sections read back, and planes
// built from bad segment data.
#include "PathTestSupport.h"
#include "Engine/Services/MsProgress.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_path_plane_test {

namespace {

using namespace PathTest;

struct Result {
    uint32_t ok = 0;
    Run run;
    bool readable = false;
    uint32_t bytes = 0;
};

Result BuildOne(const Plane& p, int32_t index = 0, PathPortalLinkTable* links = nullptr) {
    Result r;
    Array<uint8_t> out;
    r.ok = Build(p, index, links, &out);
    r.bytes = out.Count();
    const uint8_t* cur = out.Data();
    if (r.ok) {
        r.readable = ReadRun(&cur, out.Data() + out.Count(), &r.run);
        r.readable = r.readable && cur == out.Data() + out.Count();
    }
    return r;
}

// Every index in the run is in range, every bound finite, every child number of its kind.
void CheckRun(const Run& run, const char* what) {
    const uint32_t* c = run.counts;
    EXPECT_LE(run.rootKind, 2) << what;
    auto child = [&](int32_t n) {
        if (n == -1) return true;
        const uint32_t u = static_cast<uint32_t>(n);
        if (u < 0x40000000u) return u < c[3];
        if (u < 0x80000000u) return u - 0x40000000u < c[4];
        return u - 0x80000000u < c[5];
    };
    for (const TrapRecord& t : run.trapezoids) {
        for (int32_t n : {t.upper[0], t.upper[1], t.lower[0], t.lower[1]}) EXPECT_TRUE(n >= -1 && n < static_cast<int32_t>(c[2])) << what;
        for (float f : {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX}) EXPECT_TRUE(std::isfinite(f)) << what;
        EXPECT_LE(t.bottomY, t.topY) << what;
        EXPECT_LE(t.topLeftX, t.topRightX) << what;
        EXPECT_LE(t.bottomLeftX, t.bottomRightX) << what;
        for (uint16_t p : {t.leftPortal, t.rightPortal}) EXPECT_TRUE(p == 0xFFFF || p < c[6]) << what;
    }
    for (const SegRecord& s : run.segments) {
        EXPECT_TRUE(s.upper >= 0 && s.upper < static_cast<int32_t>(c[1])) << what;
        EXPECT_TRUE(s.lower >= 0 && s.lower < static_cast<int32_t>(c[1])) << what;
        EXPECT_TRUE(child(s.left) && child(s.right)) << what;
    }
    for (const PointRecord& p : run.points) {
        EXPECT_TRUE(p.vertex >= 0 && p.vertex < static_cast<int32_t>(c[1])) << what;
        EXPECT_TRUE(child(p.upper) && child(p.lower)) << what;
    }
    for (int32_t l : run.leaves) EXPECT_TRUE(l >= 0 && l < static_cast<int32_t>(c[2])) << what;
    for (int32_t l : run.portalList) EXPECT_TRUE(l >= 0 && l < static_cast<int32_t>(c[2])) << what;
    for (const PortalRecord& p : run.portals) {
        EXPECT_LE(static_cast<uint32_t>(p.start) + p.count, c[7]) << what;
        EXPECT_LT(p.count, 1024) << what;
    }
}

// Walks the written tree as a loader would: the root is the first record of its kind.
int32_t LocateInRun(const Run& run, double x, double y) {
    int32_t n = run.rootKind == 0 ? 0 : run.rootKind == 1 ? 0x40000000 : static_cast<int32_t>(0x80000000u);
    for (int guard = 0; guard < 100000; ++guard) {
        if (n == -1) return -1;
        const uint32_t u = static_cast<uint32_t>(n);
        if (u >= 0x80000000u) return run.leaves[u - 0x80000000u];
        if (u >= 0x40000000u) {
            const PointRecord& p = run.points[u - 0x40000000u];
            const double px = run.vertices[2 * p.vertex], py = run.vertices[2 * p.vertex + 1];
            n = (y > py || (y == py && x >= px)) ? p.upper : p.lower;
        } else {
            const SegRecord& s = run.segments[u];
            const double ux = run.vertices[2 * s.upper], uy = run.vertices[2 * s.upper + 1];
            const double dx = run.vertices[2 * s.lower] - ux, dy = run.vertices[2 * s.lower + 1] - uy;
            n = (y - uy) * dx - (x - ux) * dy > 0 ? s.right : s.left;
        }
    }
    return -1;
}

// The written tree finds the point in a trapezoid that holds it.
void ExpectLocatedInside(const Run& run, double x, double y) {
    const int32_t t = LocateInRun(run, x, y);
    ASSERT_GE(t, 0) << x << "," << y;
    const TrapRecord& tr = run.trapezoids[t];
    EXPECT_TRUE(y >= tr.bottomY - 0.01 && y <= tr.topY + 0.01) << x << "," << y;
    EXPECT_TRUE(x >= std::min(tr.topLeftX, tr.bottomLeftX) - 0.01 && x <= std::max(tr.topRightX, tr.bottomRightX) + 0.01)
        << x << "," << y;
}

TEST(PathPlane, ClosedRoomWithASeed) {
    Plane p;
    Box(&p.segments, 0, 0, 100, 100);
    Ring(&p.segments, {{30, 30}, {60, 35}, {45, 70}}); // a pillar
    p.seeds.push_back({10, 10, 0});
    Result r = BuildOne(p);
    ASSERT_EQ(r.ok, 1u);
    ASSERT_TRUE(r.readable); // every section's length equals its count of records
    CheckRun(r.run, "room");
    EXPECT_EQ(r.run.counts[0], 1u);
    EXPECT_EQ(r.run.seeds[0], 10.0f);
    EXPECT_EQ(r.run.counts[1], 7u); // four corners and three pillar points
    EXPECT_EQ(r.run.leaves.size(), r.run.trapezoids.size());
    for (const TrapRecord& t : r.run.trapezoids) {
        EXPECT_GE(t.bottomY, 0.0f);
        EXPECT_LE(t.topY, 100.0f);
        EXPECT_GE(t.topLeftX, 0.0f);
        EXPECT_LE(t.bottomRightX, 100.0f);
    }
    // The written tree finds, for points of the room, a trapezoid that holds them.
    HvFuzz f(0x5A7E3000u);
    for (int i = 0; i < 200; ++i) {
        const double x = 0.5 + f.Below(9900) / 100.0, y = 0.5 + f.Below(9900) / 100.0;
        if (x > 29 && x < 61 && y > 29 && y < 71) continue; // near the pillar
        ExpectLocatedInside(r.run, x, y);
    }
    // Level walls leave no flat trapezoid with one neighbour a side and no portal.
    for (const TrapRecord& t : r.run.trapezoids)
        EXPECT_FALSE(t.topY == t.bottomY && t.upper[1] == -1 && t.lower[1] == -1 && t.leftPortal == 0xFFFF &&
                     t.rightPortal == 0xFFFF);
    // Nothing of the pillar's inside is kept: no trapezoid has its centre in the triangle.
    for (const TrapRecord& t : r.run.trapezoids) {
        const float cy = (t.topY + t.bottomY) / 2, cx = (t.topLeftX + t.topRightX + t.bottomLeftX + t.bottomRightX) / 4;
        EXPECT_FALSE(cx > 44 && cx < 52 && cy > 38 && cy < 50) << cx << "," << cy;
    }
}

// Rows of short walls on a level line, on a slanted line and overlapping on another level line:
// the gaps of no height between the level pieces go one after the other, each removal making
// the next, and the written tree must still find every open point's trapezoid.
TEST(PathPlane, RowsOfPiecesOnLinesLeaveATreeThatFindsEveryPoint) {
    constexpr int kPieces = 30;
    Plane p;
    Box(&p.segments, -2000, -2000, 2000, 2000);
    for (int i = 0; i < kPieces; ++i) {
        const double x = -50.0 * kPieces + 100.0 * i;
        p.segments.push_back(Seg(x, 0, x + 50, 0));
        p.segments.push_back(Seg(x, 0.5 * x + 300, x + 50, 0.5 * (x + 50) + 300));
        p.segments.push_back(Seg(x, -300, x + 150, -300));
    }
    p.seeds.push_back({0, 1990, 0});
    Result r = BuildOne(p);
    ASSERT_EQ(r.ok, 1u);
    ASSERT_TRUE(r.readable);
    CheckRun(r.run, "rows");
    // No gap of no height is left where it leads nowhere or to one side only.
    for (const TrapRecord& t : r.run.trapezoids)
        EXPECT_FALSE(t.topY == t.bottomY && t.upper[1] == -1 && t.lower[1] == -1 && t.leftPortal == 0xFFFF &&
                     t.rightPortal == 0xFFFF && (t.upper[0] == -1 || t.lower[0] == -1));
    HvFuzz f(0x5A7E3100u);
    for (int i = 0; i < 400; ++i) {
        const double x = f.Below(399000) / 100.0 - 1995, y = f.Below(399000) / 100.0 - 1995;
        // Off the walls: the level lines and the slanted one.
        if (std::fabs(y) < 1 || std::fabs(y + 300) < 1 || std::fabs(y - (0.5 * x + 300)) < 1) continue;
        ExpectLocatedInside(r.run, x, y);
    }
}

TEST(PathPlane, RoomsClosedNearOtherHeightsStayClosed) {
    // Rooms whose walls meet at corners or stand on a sloped wall, with ends elsewhere a few
    // thousandths above or below those corners (which the corners' ends join in the point
    // order). A room that opened would let its seed reach the unbounded outside and the
    // plane would fail; closed, only the room is kept.
    struct Case {
        const char* name;
        std::vector<PathBuildSegment> walls;
        PathPoint seed;
        float x0, y0, x1, y1; // the room's extent
    } cases[] = {
        {"post on a slope",
         {Seg(300, 50.006, 300, 0), Seg(0, 0, 100, 100), Seg(50, 50, 50, 100), Seg(50, 100, 100, 100)}, {60, 90}, 50, 50, 100, 100},
        {"post on a slope, slope last",
         {Seg(300, 49.996, 300, 0), Seg(50, 50, 50, 100), Seg(50, 100, 100, 100), Seg(0, 0, 100, 100)}, {60, 90}, 50, 50, 100, 100},
        {"nearly level floor",
         {Seg(300, 0.004, 300, -9), Seg(0, 0, 100, 0.008), Seg(100, 0.008, 100, 50), Seg(100, 50, 0, 50.009), Seg(0, 50.009, 0, 0)},
         {50, 25}, 0, 0, 100, 50.01f},
        {"level floor with a post on it",
         {Seg(300, 20.005, 300, 0), Seg(0, 20, 100, 20), Seg(100, 20, 100, 60), Seg(100, 60, 0, 60), Seg(0, 60, 0, 20),
          Seg(40, 20, 40, 30)},
         {70, 40}, 0, 20, 100, 60},
    };
    for (const Case& c : cases) {
        Plane p;
        p.segments = c.walls;
        p.seeds.push_back({c.seed.x, c.seed.y, 0});
        HvLogLines log;
        Result r = BuildOne(p);
        ASSERT_EQ(r.ok, 1u) << c.name;
        ASSERT_TRUE(r.readable) << c.name;
        CheckRun(r.run, c.name);
        EXPECT_GT(r.run.trapezoids.size(), 0u) << c.name;
        for (const TrapRecord& t : r.run.trapezoids) {
            EXPECT_GE(t.bottomY, c.y0 - 0.01f) << c.name;
            EXPECT_LE(t.topY, c.y1 + 0.01f) << c.name;
            EXPECT_GE(std::min(t.topLeftX, t.bottomLeftX), c.x0 - 0.01f) << c.name;
            EXPECT_LE(std::max(t.topRightX, t.bottomRightX), c.x1 + 0.01f) << c.name;
        }
    }
}

TEST(PathPlane, RoomsWithoutASeedAreDropped) {
    Plane one, two;
    Box(&one.segments, 0, 0, 100, 100);
    one.seeds.push_back({50, 50, 0});
    two = one;
    Box(&two.segments, 200, 0, 300, 100);
    Result a = BuildOne(one), b = BuildOne(two);
    ASSERT_EQ(a.ok, 1u);
    ASSERT_EQ(b.ok, 1u);
    ASSERT_TRUE(b.readable);
    CheckRun(b.run, "two rooms");
    EXPECT_EQ(b.run.trapezoids.size(), a.run.trapezoids.size());
    for (const TrapRecord& t : b.run.trapezoids) EXPECT_LE(t.topRightX, 100.0f);
}

TEST(PathPlane, FailuresLogAndWriteNothing) {
    struct Case {
        const char* name;
        std::vector<PathBuildSeed> seeds;
        const wchar_t* line;
    } cases[] = {
        {"seed outside the walls", {{150, 50, 0}}, L"Failure: Infinite trapezoid bounds"},
        {"seed inside and outside", {{50, 50, 0}, {-20, 50, 0}}, L"Failure: Infinite trapezoid bounds"},
        {"no seed", {}, L"Failure: No seed reaches a trapezoid of the plane"},
    };
    for (const Case& c : cases) {
        Plane p;
        Box(&p.segments, 0, 0, 100, 100);
        p.seeds = c.seeds;
        HvLogLines log;
        Result r = BuildOne(p);
        EXPECT_EQ(r.ok, 0u) << c.name;
        EXPECT_EQ(r.bytes, 0u) << c.name;
        EXPECT_EQ(HvLogLines::Count(c.line), 1u) << c.name;
    }
}

TEST(PathPlane, PlaneWithoutSegments) {
    // The whole plane is one unbounded trapezoid: a seed reaches it and its bounds are infinite.
    Plane p;
    p.seeds.push_back({0, 0, 0});
    HvLogLines log;
    EXPECT_EQ(BuildOne(p).ok, 0u);
    EXPECT_EQ(HvLogLines::Count(L"Failure: Infinite trapezoid bounds"), 1u);
}

// A room cut in two by a portal toward its own plane, seeds on both sides.
Plane SplitRoom(uint8_t flags) {
    Plane p;
    p.segments.push_back(Seg(0, 0, 100, 0));
    p.segments.push_back(Seg(100, 0, 100, 100));
    p.segments.push_back(Seg(100, 100, 0, 100));
    p.segments.push_back(Seg(0, 100, 0, 0));
    p.segments.push_back(Seg(50, 0, 50, 100, 0));
    p.portals.push_back({0, 0, 3, flags, {0, 0}});
    p.seeds.push_back({25, 50, 0});
    p.seeds.push_back({75, 50, 0});
    return p;
}

TEST(PathPlane, SamePlanePortalBecomesOnePortalPerSide) {
    struct Case {
        uint8_t flags, own, copy;
    } cases[] = {{0, 0, 0}, {1, 1, 4}, {2, 4, 2}, {3, 3, 3}};
    for (const Case& c : cases) {
        Result r = BuildOne(SplitRoom(c.flags));
        ASSERT_EQ(r.ok, 1u);
        ASSERT_TRUE(r.readable);
        CheckRun(r.run, "split room");
        ASSERT_EQ(r.run.portals.size(), 2u);
        const PortalRecord& own = r.run.portals[0];
        const PortalRecord& copy = r.run.portals[1];
        EXPECT_EQ(own.flags, c.own) << int(c.flags);
        EXPECT_EQ(copy.flags, c.copy) << int(c.flags);
        EXPECT_EQ(own.pairId, 3);
        EXPECT_EQ(copy.otherPlane, 0);
        ASSERT_GT(own.count, 0);
        ASSERT_GT(copy.count, 0);
        // The portal keeps the trapezoids on the left of the cut (their right side is the
        // portal); the copy those on the right, whose left portal is the copy's index.
        for (uint32_t i = 0; i < own.count; ++i) {
            const TrapRecord& t = r.run.trapezoids[r.run.portalList[own.start + i]];
            EXPECT_EQ(t.rightPortal, 0);
            EXPECT_EQ(t.topRightX, 50.0f);
        }
        for (uint32_t i = 0; i < copy.count; ++i) {
            const TrapRecord& t = r.run.trapezoids[r.run.portalList[copy.start + i]];
            EXPECT_EQ(t.leftPortal, 1);
            EXPECT_EQ(t.topLeftX, 50.0f);
        }
        // Runs go from top to bottom without gaps.
        const TrapRecord& first = r.run.trapezoids[r.run.portalList[own.start]];
        const TrapRecord& last = r.run.trapezoids[r.run.portalList[own.start + own.count - 1]];
        EXPECT_EQ(first.topY, 100.0f);
        EXPECT_EQ(last.bottomY, 0.0f);
    }
}

TEST(PathPlane, PortalToAnotherPlaneWithTrapezoidsOnBothSidesFails) {
    Plane p = SplitRoom(0);
    p.portals[0].otherPlane = 1;
    HvLogLines log;
    Result r = BuildOne(p);
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.bytes, 0u);
    // At the left x and top y of the first trapezoid of the portal's left side: on the cut.
    EXPECT_EQ(HvLogLines::Count(L"Failure: Dual-sided portal singleton at (50.000000, "), 1u);
}

TEST(PathPlane, PortalIsCutToTheExtentTheOtherPlaneRegistered) {
    PathPortalLinkTable* links = PathPortalLinkTableCreate();
    // Plane 0: a room whose right wall has a door from y 40 to 60, toward plane 2.
    Plane ground;
    ground.segments = {Seg(0, 0, 100, 0), Seg(100, 0, 100, 40), Seg(100, 40, 100, 60, 0), Seg(100, 60, 100, 100),
                       Seg(100, 100, 0, 100), Seg(0, 100, 0, 0)};
    ground.portals.push_back({0, 2, 7, 0, {0, 0}});
    ground.seeds.push_back({50, 50, 0});
    // Plane 2: a deck beside it whose left side is a portal from y 20 to 80 toward plane 0.
    Plane deck;
    deck.segments = {Seg(100, 0, 200, 0, PathNoPortal, 2), Seg(200, 0, 200, 100, PathNoPortal, 2),
                     Seg(200, 100, 100, 100, PathNoPortal, 2), Seg(100, 100, 100, 80, PathNoPortal, 2),
                     Seg(100, 80, 100, 20, 0, 2), Seg(100, 20, 100, 0, PathNoPortal, 2)};
    deck.portals.push_back({2, 0, 7, 0, {0, 0}});
    deck.seeds.push_back({150, 50, 2});
    Result g = BuildOne(ground, 0, links);
    Result d = BuildOne(deck, 2, links);
    // Without the ground's link the deck keeps its whole door.
    Result alone = BuildOne(deck, 2, nullptr);
    PathPortalLinkTableDestroy(links);
    ASSERT_EQ(g.ok, 1u);
    ASSERT_EQ(d.ok, 1u);
    ASSERT_TRUE(d.readable);
    CheckRun(d.run, "deck");
    auto extent = [](const Result& r, float* top, float* bottom) {
        const PortalRecord& p = r.run.portals[0];
        ASSERT_GT(p.count, 0);
        *top = r.run.trapezoids[r.run.portalList[p.start]].topY;
        *bottom = r.run.trapezoids[r.run.portalList[p.start + p.count - 1]].bottomY;
    };
    float gt, gb, dt, db, at, ab;
    extent(g, &gt, &gb);
    extent(d, &dt, &db);
    extent(alone, &at, &ab);
    EXPECT_EQ(gt, 60.0f);
    EXPECT_EQ(gb, 40.0f);
    EXPECT_EQ(at, 80.0f);
    EXPECT_EQ(ab, 20.0f);
    EXPECT_LE(dt, gt);
    EXPECT_GE(db, gb);
    EXPECT_EQ(dt, 60.0f);
    EXPECT_EQ(db, 40.0f);
    // The parts of the deck's side above and below the door are walls.
    uint32_t walls = 0;
    for (const TrapRecord& t : d.run.trapezoids)
        if (t.topLeftX == 100.0f && t.leftPortal == 0xFFFF) ++walls;
    EXPECT_GE(walls, 2u);
}

TEST(PathPlane, ProgressRisesThroughThePlaneRange) {
    struct Seen {
        std::vector<float> values;
    } seen;
    MsProgress progress([](uint32_t, void* user, float f) { static_cast<Seen*>(user)->values.push_back(f); }, &seen);
    Plane p;
    Box(&p.segments, 0, 0, 100, 100);
    p.seeds.push_back({50, 50, 0});
    Array<uint8_t> out;
    ASSERT_EQ(PathBuildPlane(MsEncodingBloated, 0, static_cast<uint32_t>(p.segments.size()), p.segments.data(), 0,
                             nullptr, 1, p.seeds.data(), &progress, nullptr, &out),
              1u);
    ASSERT_GE(seen.values.size(), 4u);
    for (size_t i = 1; i < seen.values.size(); ++i) EXPECT_GE(seen.values[i], seen.values[i - 1]);
    EXPECT_NEAR(seen.values[3], 0.8f, 1e-5); // the four segments take 0.8 of the range
    EXPECT_NEAR(seen.values.back(), 1.0f, 1e-5);
    EXPECT_EQ(progress.Depth(), 1u);
}

TEST(PathPlane, BadSegmentsNeverEndTheProcess) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<PathBuildSegment> extra;
    } cases[] = {
        {"not a number", {{nan, 5, 5, 1, 0, 0, 0, PathNoPortal}}},
        {"infinite", {{inf, 5, 5, 1, 0, 0, 0, PathNoPortal}}},
        {"ends the wrong way round", {{20, 10, 30, 90, 10, 80, 0, PathNoPortal}}},
        {"direction that disagrees with the ends", {{20, 90, 30, 10, 500, -3, 0, PathNoPortal}}},
        {"zero length", {{20, 20, 20, 20, 0, 0, 0, PathNoPortal}}},
        {"twice the same wall", {Seg(0, 0, 100, 0), Seg(0, 0, 100, 0)}},
        {"huge", {Seg(-1e300, 50, 1e300, 50.5)}},
        {"portal index beyond the definitions", {Seg(20, 90, 30, 10, 9)}},
        {"tiny", {Seg(40, 40, 40.000000001, 40.000000002)}},
    };
    for (const Case& c : cases) {
        Plane p;
        Box(&p.segments, 0, 0, 100, 100);
        p.segments.insert(p.segments.end(), c.extra.begin(), c.extra.end());
        p.seeds.push_back({10, 10, 0});
        Result r = BuildOne(p);
        if (r.ok) {
            EXPECT_TRUE(r.readable) << c.name;
            CheckRun(r.run, c.name);
        } else {
            EXPECT_EQ(r.bytes, 0u) << c.name;
        }
    }
}

TEST(PathPlane, BrokenInvariantFailsThePlaneWithALogLine) {
    // Far from the origin the doubles keep no fraction to speak of: the crossings round so far
    // that one lands outside the trapezoid it must split. The plane fails with its reason
    // logged and nothing written; the process goes on.
    const double o = 1e15;
    Plane p;
    p.segments = {Seg(o + 81.7955, o + 74.8811, o + 53.7092, o + 52.9559), Seg(o + 29.7161, o + 38.1005, o + 92.54, o + 80.0321),
                  Seg(o + 32.8909, o + 71.586, o + 89.9844, o + 37.6282)};
    Box(&p.segments, o - 10, o - 10, o + 110, o + 110);
    p.seeds.push_back({o - 5, o - 5, 0});
    HvLogLines log;
    Result r = BuildOne(p);
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_EQ(HvLogLines::Count(L"Failure: Trapezoid split outside its bounds"), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

// Seeded planes of the given kinds (any of the first five when kMixed), in walls, with
// portals and seeds: each builds or fails with one of the plane's own faults.
void BuildSeededPlanes(uint64_t seed, Kind kind) {
    HvFuzz f(seed);
    const uint32_t rounds = HvFuzz::Iterations(40);
    uint32_t built = 0;
    for (uint32_t r = 0; r < rounds; ++r) {
        Plane p;
        const Kind k = kind == kMixed ? static_cast<Kind>(f.Below(5)) : kind;
        p.segments = RandomSet(f, k, 5 + f.Below(60));
        // Some segments become portals of a few definitions, toward this plane or others.
        const uint32_t defs = f.Below(3);
        for (uint32_t i = 0; i < defs; ++i)
            p.portals.push_back({0, static_cast<int16_t>(f.Below(2)), static_cast<int16_t>(i), static_cast<uint8_t>(f.Below(4)), {0, 0}});
        for (PathBuildSegment& s : p.segments)
            if (defs && f.Below(4) == 0) s.portal = static_cast<uint16_t>(f.Below(defs + 1));
        Box(&p.segments, -10, -10, 110, 110);
        for (uint32_t i = f.Below(4); i > 0; --i) p.seeds.push_back({f.Below(12000) / 100.0 - 9.995, f.Below(12000) / 100.0 - 9.995, 0});
        HvLogLines log;
        Result res = BuildOne(p);
        if (res.ok) {
            ++built;
            EXPECT_TRUE(res.readable) << f.Describe(r);
            CheckRun(res.run, f.Describe(r).c_str());
        } else {
            EXPECT_EQ(res.bytes, 0u) << f.Describe(r);
            // Only the planes' own faults: a portal toward another plane with trapezoids on
            // both sides, or seeds that reach nothing.
            ASSERT_EQ(log.Lines().size(), 1u) << f.Describe(r);
            const std::wstring& why = log.Lines()[0];
            EXPECT_TRUE(why.find(L"Dual-sided portal singleton") != std::wstring::npos ||
                        why.find(L"No seed reaches") != std::wstring::npos)
                << f.Describe(r);
        }
    }
    EXPECT_GT(built, rounds / 4);
}

TEST(PathPlane, SeededPlanesBuildOrFailCleanly) {
    BuildSeededPlanes(0x5A7E2000u, kMixed);
    BuildSeededPlanes(0x5A7E2100u, kBand); // ends on a few heights, within 0.01 of each other
}

} // namespace

} // namespace map_path_plane_test
