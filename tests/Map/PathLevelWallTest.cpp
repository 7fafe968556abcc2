// Level walls: walls along a line of constant y, alone, meeting other ends at their y, and on
// the map's edge, block in the built trapezoids, in routes and in walks.
#include "Engine/Map/PathApi.h"
#include "PathChunkSupport.h"
#include "PathTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

struct Wall {
    double x0, y0, x1, y1;
};

struct LevelCase {
    const char* name;
    std::vector<PathPoint> seeds;
    std::vector<Wall> walls; // inside the walled square -1000..1000, or on its edge
    std::vector<PathPoint> border; // the map's edge; the square when empty
};

const std::vector<PathPoint> kSquare = {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}};

const LevelCase kCases[] = {
    {"from the left edge", {{0, 500}}, {{-1000, 0, 500, 0}}, {}},
    {"standing alone", {{0, 500}}, {{-500, 0, 500, 0}}, {}},
    // Other walls end at the level wall's y: a slanted one beside it, a post on it, a second
    // level wall in line beyond a gap (the gap stays open).
    {"ends at its y", {{0, 500}}, {{-500, 0, 300, 0}, {700, 0, 900, 400}, {-300, 0, -300, -400}, {500, 0, 800, 0}}, {}},
    {"two in line with a gap", {{0, 500}}, {{-800, 0, -200, 0}, {200, 0, 800, 0}}, {}},
    {"a level wall over a level wall", {{0, 500}}, {{-600, 200, 600, 200}, {-600, 0, 600, 0}, {-900, -200, 900, -200}}, {}},
    // On the edge: a wall along the bottom edge, one across the map from edge to edge, and an
    // edge whose bottom has a corner at one y.
    {"on the edge", {{0, 500}, {0, -500}}, {{-1000, -1000, 0, -1000}, {-1000, 300, 1000, 300}, {0, -1000, 0, -600}}, {}},
    {"edge with a corner at one y",
     {{0, 500}},
     {{1000, 0, -200, 0}},
     {{-1000, -1000}, {0, -1000}, {1000, -1000}, {1000, 1000}, {0, 1000}, {-1000, 1000}}},
};

std::string Text(const LevelCase& c) {
    const std::vector<PathPoint>& border = c.border.empty() ? kSquare : c.border;
    std::string text = "stamp 3\n";
    char line[160];
    for (const PathPoint& p : c.seeds) {
        std::snprintf(line, sizeof line, "seed %g %g\n", p.x, p.y);
        text += line;
    }
    text += "wall";
    for (const PathPoint& p : border) {
        std::snprintf(line, sizeof line, " %g %g", p.x, p.y);
        text += line;
    }
    text += "\n";
    for (const Wall& w : c.walls) {
        std::snprintf(line, sizeof line, "line %g %g %g %g\n", w.x0, w.y0, w.x1, w.y1);
        text += line;
    }
    return text + "checksum built\n";
}

PathTest::Plane PlaneOf(const LevelCase& c) {
    PathTest::Plane p;
    PathTest::Ring(&p.segments, c.border.empty() ? kSquare : c.border);
    for (const Wall& w : c.walls) p.segments.push_back(PathTest::Seg(w.x0, w.y0, w.x1, w.y1));
    for (const PathPoint& s : c.seeds) p.seeds.push_back({s.x, s.y, 0});
    return p;
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The leg from p to q passes through the wall: its ends lie on the two sides of the wall's
// line, and the wall's ends on the two sides of the leg's line, each by a margin (so that
// stopping on a wall or grazing its end does not count).
bool Crosses(const PathPos& p, const PathPos& q, const Wall& w) {
    const double wx = w.x1 - w.x0, wy = w.y1 - w.y0, wl = std::hypot(wx, wy);
    const double d1 = Cross(wx, wy, p.x - w.x0, p.y - w.y0) / wl;
    const double d2 = Cross(wx, wy, q.x - w.x0, q.y - w.y0) / wl;
    if (!((d1 > 0.05 && d2 < -0.05) || (d1 < -0.05 && d2 > 0.05))) return false;
    const double lx = q.x - p.x, ly = q.y - p.y, ll = std::hypot(lx, ly);
    const double e1 = Cross(lx, ly, w.x0 - p.x, w.y0 - p.y) / ll;
    const double e2 = Cross(lx, ly, w.x1 - p.x, w.y1 - p.y) / ll;
    return (e1 > 0.5 && e2 < -0.5) || (e1 < -0.5 && e2 > 0.5);
}

// The built trapezoids: a way down across a level wall's line, from a trapezoid of some
// height above it through those of no height on the line (the wall's faces and the gaps
// between ends at one y) to one of some height below, crosses the line only where all its
// edges are; that is never inside a wall.
TEST(PathLevelWall, BuiltTrapezoidsLeadAcrossTheLineOnlyBesideTheWalls) {
    for (const LevelCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Array<uint8_t> out;
        ASSERT_EQ(PathTest::Build(PlaneOf(c), 0, nullptr, &out), 1u);
        const uint8_t* cur = out.Data();
        PathTest::Run run;
        ASSERT_TRUE(PathTest::ReadRun(&cur, cur + out.Count(), &run));
        const auto& traps = run.trapezoids;
        struct Step {
            int32_t at;
            float left, right;
            int depth;
        };
        for (size_t i = 0; i < traps.size(); ++i) {
            const PathTest::TrapRecord& u = traps[i];
            if (!(u.topY > u.bottomY)) continue;
            const float y = u.bottomY;
            std::vector<Step> open = {{int32_t(i), u.bottomLeftX, u.bottomRightX, 0}};
            while (!open.empty()) {
                const Step s = open.back();
                open.pop_back();
                const PathTest::TrapRecord& t = traps[size_t(s.at)];
                for (int32_t k : t.lower) {
                    if (k < 0) continue;
                    ASSERT_LT(size_t(k), traps.size());
                    ASSERT_LT(s.depth, 64);
                    const PathTest::TrapRecord& n = traps[size_t(k)];
                    const float l = std::max({s.left, n.topLeftX, t.bottomLeftX});
                    const float r = std::min({s.right, n.topRightX, t.bottomRightX});
                    if (n.topY > n.bottomY) {
                        for (const Wall& w : c.walls) {
                            if (w.y0 != w.y1 || float(w.y0) != y) continue;
                            const double lo = std::min(w.x0, w.x1) + 0.5, hi = std::max(w.x0, w.x1) - 0.5;
                            EXPECT_FALSE(std::min<double>(r, hi) > std::max<double>(l, lo))
                                << "from trapezoid " << i << " to " << k << " across " << l << ".." << r << " at y " << y;
                        }
                    } else {
                        open.push_back({k, l, r, s.depth + 1});
                    }
                }
            }
        }
        // The ground on both faces of each level wall is kept and is not one trapezoid.
        PathContext* context = PathChunkTest::Load(PathChunkTest::Chunk(Text(c)));
        ASSERT_NE(context, nullptr);
        for (const Wall& w : c.walls) {
            if (w.y0 != w.y1 || w.y0 <= -1000 || w.y0 >= 1000) continue;
            const float x = static_cast<float>((w.x0 + w.x1) / 2), y = static_cast<float>(w.y0);
            const PathTrapezoid* above = FindTrapezoid(context, PathPos{x, y + 1, 0, 0});
            const PathTrapezoid* below = FindTrapezoid(context, PathPos{x, y - 1, 0, 0});
            EXPECT_TRUE(above && below && above != below) << "wall at y " << y << " x " << x;
        }
        PathDestroy(context);
    }
}

// Straight at each level wall from either face: the walk stops on it, and the route between
// the two faces goes round an end.
TEST(PathLevelWall, WalksStopAndRoutesTurnAtTheWall) {
    for (const LevelCase& c : kCases) {
        SCOPED_TRACE(c.name);
        PathContext* context = PathChunkTest::Load(PathChunkTest::Chunk(Text(c)));
        ASSERT_NE(context, nullptr);
        for (const Wall& w : c.walls) {
            if (w.y0 != w.y1) continue;
            const float x = static_cast<float>(std::min(w.x0, w.x1) + 0.3 * std::fabs(w.x1 - w.x0));
            const float y = static_cast<float>(w.y0);
            for (float face : {1.0f, -1.0f}) {
                const PathPos from = {x, y + 90 * face, 0, 0};
                if (!FindTrapezoid(context, from)) continue; // beyond the map's edge
                for (uint32_t mode : {1u, 0u}) {
                    PathPos out[8] = {};
                    uint32_t count = 0;
                    PathWalk(context, from, Vector2{0.0f, -face}, 180.0f, mode, 8, &count, out);
                    ASSERT_GE(count, 1u) << y << " " << face << " " << mode;
                    EXPECT_NEAR(out[count - 1].y, y, 0.5f) << "wall at y " << y << " face " << face << " mode " << mode;
                    EXPECT_NEAR(out[count - 1].x, x, 1.0f) << "wall at y " << y << " face " << face << " mode " << mode;
                }
                const PathPos goal = {x, y - 90 * face, 0, 0};
                if (!FindTrapezoid(context, goal)) continue;
                if (w.x0 == -1000 && w.x1 == 1000) continue; // across the map: no way round
                PathPos out[16] = {};
                uint32_t count = 0;
                PathFind(context, from, goal, 1e6f, 16, &count, out);
                EXPECT_GE(count, 2u) << "wall at y " << y << " face " << face;
            }
        }
        PathDestroy(context);
    }
}

// A gap between level walls in line stays open: the route through it is straight.
TEST(PathLevelWall, AGapBetweenLevelWallsStaysOpen) {
    PathContext* context = PathChunkTest::Load(PathChunkTest::Chunk(Text(kCases[3])));
    ASSERT_NE(context, nullptr);
    PathPos out[8] = {};
    uint32_t count = 0;
    PathFind(context, PathPos{0, 100, 0, 0}, PathPos{0, -100, 0, 0}, 1e6f, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_FLOAT_EQ(out[0].y, -100.0f);
    PathWalk(context, PathPos{0, 100, 0, 0}, Vector2{0.0f, -1.0f}, 200.0f, 1, 8, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(out[0].y, -100.0f, 0.01f);
    PathDestroy(context);
}

// Seeded routes and walks in every direction: no leg passes through a wall.
TEST(PathLevelWall, NoRouteOrWalkPassesThroughAWall) {
    for (const LevelCase& c : kCases) {
        SCOPED_TRACE(c.name);
        PathContext* context = PathChunkTest::Load(PathChunkTest::Chunk(Text(c)));
        ASSERT_NE(context, nullptr);
        HvLogLines log;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coord(-990.0f, 990.0f), angle(0.0f, 6.2831853f);
        auto check = [&](const PathPos& start, const PathPos* out, uint32_t count, const char* what, int trial) {
            PathPos from = start;
            for (uint32_t i = 0; i < count; ++i) {
                for (const Wall& w : c.walls)
                    EXPECT_FALSE(Crosses(from, out[i], w))
                        << what << " " << trial << " leg " << i << " (" << from.x << "," << from.y << ")-(" << out[i].x
                        << "," << out[i].y << ") wall (" << w.x0 << "," << w.y0 << ")-(" << w.x1 << "," << w.y1 << ")";
                from = out[i];
            }
        };
        for (int trial = 0; trial < 150; ++trial) {
            const PathPos a = {coord(rng), coord(rng), 0, 0}, b = {coord(rng), coord(rng), 0, 0};
            const float t = angle(rng), distance = 200.0f + coord(rng) + 990.0f;
            if (!FindTrapezoid(context, a)) continue;
            PathPos out[64] = {};
            uint32_t count = 0;
            for (uint32_t mode : {1u, 0u}) {
                PathWalk(context, a, Vector2{std::cos(t), std::sin(t)}, distance, mode, 64, &count, out);
                EXPECT_GE(count, 1u) << trial;
                check(a, out, count, mode ? "walk" : "slide", trial);
            }
            if (!FindTrapezoid(context, b)) continue;
            PathFind(context, a, b, 1e6f, 64, &count, out);
            check(a, out, count, "route", trial);
        }
        EXPECT_EQ(HvLogLines::Count(L"PathDir:"), 0u);
        PathDestroy(context);
    }
}

} // namespace
