// Routes and movement on built path maps: the search, its straightening and the directional
// walk.
#include "Engine/Map/PathApi.h"
#include "PathChunkSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_path_route_test {

namespace {

using namespace PathChunkTest;

// The ground box with a wall from the bottom edge up to y = 500 at x = 0.
constexpr const char kWall[] =
    "stamp 3\n"
    "seed -500 0\n"
    "wall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n"
    "line 0 -1000 0 500\n"
    "checksum built\n";

class PathRouteTest : public testing::Test {
protected:
    void Use(const char* text) {
        context = Load(Chunk(text));
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        if (!context) return;
        EXPECT_EQ(context->open.Count(), 0u);
        EXPECT_EQ(context->allocated.Count(), 0u);
        EXPECT_EQ(context->waypoints.Count(), 0u);
        for (uint32_t i = 0; i < context->nodeTable.Count(); ++i) ASSERT_EQ(context->nodeTable[i], nullptr);
        PathDestroy(context);
    }
    PathContext* context = nullptr;
};

TEST_F(PathRouteTest, OpenGroundGivesTheGoalAlone) {
    Use(kGround);
    const struct {
        float gx, gy, limit;
        float ex, ey;
    } cases[] = {
        {500, 500, 1e6f, 500, 500},
        {500, 500, 1.0f, 500, 500},    // same trapezoid: whatever the limit
        {1030, 0, 1e6f, 1000, 0},      // 30 units outside: moved onto the map
    };
    for (const auto& c : cases) {
        PathPos out[4] = {};
        uint32_t count = 99;
        PathFind(context, PathPos{0, 0, 0, 0}, PathPos{c.gx, c.gy, 0, 0}, c.limit, 4, &count, out);
        ASSERT_EQ(count, 1u) << c.gx;
        EXPECT_NEAR(out[0].x, c.ex, 0.02f);
        EXPECT_NEAR(out[0].y, c.ey, 0.02f);
        EXPECT_NE(out[0].hint, 0u);
    }
}

TEST_F(PathRouteTest, ARouteAroundAWallTurnsAtItsEnd) {
    Use(kWall);
    PathPos out[4] = {};
    uint32_t count = 0;
    PathFind(context, PathPos{-500, 0, 0, 0}, PathPos{500, 0, 0, 0}, 1e6f, 4, &count, out);
    ASSERT_EQ(count, 2u);
    EXPECT_NEAR(out[0].x, 0.0f, 0.5f);
    EXPECT_NEAR(out[0].y, 500.0f, 0.5f);
    EXPECT_FLOAT_EQ(out[1].x, 500.0f);
    EXPECT_FLOAT_EQ(out[1].y, 0.0f);

    PathPos one[1] = {};
    PathFind(context, PathPos{-500, 0, 0, 0}, PathPos{500, 0, 0, 0}, 1e6f, 1, &count, one);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(one[0].y, 500.0f, 0.5f);
}

TEST_F(PathRouteTest, OffTheMapStartsFindNothing) {
    Use(kGround);
    PathPos out[2] = {};
    uint32_t count = 99;
    PathFind(context, PathPos{5000, 0, 0, 0}, PathPos{0, 0, 0, 0}, 1e6f, 2, &count, out);
    EXPECT_EQ(count, 0u);
}

TEST_F(PathRouteTest, ATooShortLimitGivesTheWalkTowardsTheGoal) {
    Use(kWall);
    PathPos out[4] = {};
    uint32_t count = 0;
    PathFind(context, PathPos{-500, 0, 0, 0}, PathPos{500, 0, 0, 0}, 600.0f, 4, &count, out);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(out[count - 1].x, 0.0f, 0.5f); // stopped at the wall
    EXPECT_NEAR(out[count - 1].y, 0.0f, 1.0f);
}

TEST_F(PathRouteTest, WalksStopAtWallsOrUseUpTheDistance) {
    Use(kWall);
    const struct {
        float x, y, dx, dy, distance;
        uint32_t mode;
        float ex, ey;
    } cases[] = {
        {-500, 0, 1, 0, 200, 1, -300, 0},   // open ground
        {-500, 0, 1, 0, 2000, 1, 0, 0},     // right angles into the wall
        {-500, 0, 1, 0, 2000, 0, 0, 0},     // mode 0 stops there too
        {-500, 0, 0, 1, 5000, 1, -500, 1000}, // into the outer wall
        // 45 degrees: the hit at (0, 200), then the rest of the distance along the wall
        {-500, -300, 0.70710678f, 0.70710678f, 800, 0, 0, 200 + 800 - 707.10678f},
        {-500, -300, 0.70710678f, 0.70710678f, 800, 1, 0, 200}, // mode 1 stops at the hit
        {-500, 0, 0.70710678f, 0.70710678f, 1000, 0, 207.10678f, 707.10678f}, // grazes the wall's end
    };
    for (const auto& c : cases) {
        PathPos out[8] = {};
        uint32_t count = 0;
        PathWalk(context, PathPos{c.x, c.y, 0, 0}, Vector2{c.dx, c.dy}, c.distance, c.mode, 8, &count, out);
        ASSERT_GE(count, 1u) << c.dx << " " << c.distance;
        EXPECT_NEAR(out[count - 1].x, c.ex, 1.0f) << c.dx << " " << c.distance;
        EXPECT_NEAR(out[count - 1].y, c.ey, 1.0f) << c.dx << " " << c.distance;
    }
}

TEST_F(PathRouteTest, ARouteOntoAnotherPlaneCrossesItsPortal) {
    Use(kProps);
    PathPos out[4] = {};
    uint32_t count = 0;
    PathFind(context, PathPos{300, 0, 1, 0}, PathPos{-300, 0, 3, 0}, 1e6f, 4, &count, out);
    ASSERT_EQ(count, 2u);
    EXPECT_NEAR(out[0].x, 0.0f, 0.01f);
    EXPECT_NEAR(out[0].y, 0.0f, 0.01f);
    EXPECT_EQ(out[0].plane, 3u);
    EXPECT_FLOAT_EQ(out[1].x, -300.0f);
    EXPECT_EQ(out[1].plane, 3u);
    EXPECT_NE(out[1].hint, 0u);

    // With the far plane closed the search never enters it, and the walk stops at the portal.
    PathDisablePlane(context, 3);
    PathFind(context, PathPos{300, 0, 1, 0}, PathPos{-300, 0, 3, 0}, 1e6f, 4, &count, out);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(out[count - 1].x, 0.0f, 0.5f);
    EXPECT_EQ(out[count - 1].plane, 1u);
    PathWalk(context, PathPos{300, 0, 1, 0}, Vector2{-1, 0}, 1000, 0, 4, &count, out);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(out[count - 1].x, 0.0f, 0.5f);
    EXPECT_EQ(out[count - 1].plane, 1u);
    PathEnablePlane(context, 3);
    PathWalk(context, PathPos{300, 0, 1, 0}, Vector2{-1, 0}, 500, 0, 4, &count, out);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(out[count - 1].x, -200.0f, 0.5f);
    EXPECT_EQ(out[count - 1].plane, 3u);

    // A portal closed to the search is never crossed by it: the goal is not reached, and the
    // fallback walk (which does not consult the flags) runs on to the far plane's wall.
    PathPlane& plane1 = context->map->planes[1];
    ASSERT_GE(plane1.portalCount, 1u);
    for (uint32_t i = 0; i < plane1.portalCount; ++i) plane1.portals[i].flags |= PathPortalClosed;
    PathFind(context, PathPos{300, 0, 1, 0}, PathPos{-300, 0, 3, 0}, 1e6f, 4, &count, out);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(out[count - 1].x, -400.0f, 0.5f);
    EXPECT_EQ(out[count - 1].plane, 3u);
}

// Seeded mazes of walls hanging from the top or standing on the bottom at distinct x (seeds 1
// to 4), or of level walls from the left and right edges at distinct y (seeds 5 to 8): every
// waypoint lies on the map, a straight walk from each waypoint reaches the next, and each search
// leaves the context empty.
TEST(PathRouteMaze, WaypointsAreOnTheMapAndWalkableInTurn) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::string text = "stamp 3\nseed -990 0\nwall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n";
        std::vector<std::array<float, 4>> walls;
        for (int i = 0; i < 6; ++i) {
            const int x = -750 + i * 300 + int(rng() % 50);
            const int reach = 400 + int(rng() % 900);
            const int end = i % 2 ? 1000 - reach : -1000 + reach, edge = i % 2 ? 1000 : -1000;
            if (seed > 4) walls.push_back({float(edge), float(x), float(end), float(x)});
            else walls.push_back({float(x), float(edge), float(x), float(end)});
            char line[96];
            std::snprintf(line, sizeof line, "line %g %g %g %g\n", walls.back()[0], walls.back()[1], walls.back()[2], walls.back()[3]);
            text += line;
        }
        // A leg passes through a wall when its ends lie on the two sides of the wall's line
        // and the crossing lies inside the wall (each by a margin).
        auto through = [&walls](const PathPos& p, const PathPos& q) {
            for (const auto& w : walls) {
                const bool level = w[1] == w[3];
                const float a = level ? p.y - w[1] : p.x - w[0], b = level ? q.y - w[1] : q.x - w[0];
                if (!((a > 0.05f && b < -0.05f) || (a < -0.05f && b > 0.05f))) continue;
                const float f = a / (a - b);
                const float at = level ? p.x + f * (q.x - p.x) : p.y + f * (q.y - p.y);
                const float lo = std::min(level ? w[0] : w[1], level ? w[2] : w[3]) + 0.5f;
                const float hi = std::max(level ? w[0] : w[1], level ? w[2] : w[3]) - 0.5f;
                if (at > lo && at < hi) return true;
            }
            return false;
        };
        text += "checksum built\n";
        PathContext* context = Load(Chunk(text));
        ASSERT_NE(context, nullptr) << seed;
        std::uniform_real_distribution<float> coord(-990.0f, 990.0f);
        for (int trial = 0; trial < 30; ++trial) {
            PathPos a = {coord(rng), coord(rng), 0, 0}, b = {coord(rng), coord(rng), 0, 0};
            if (!FindTrapezoid(context, a) || !FindTrapezoid(context, b)) continue;
            PathPos out[32] = {};
            uint32_t count = 0;
            PathFind(context, a, b, 1e6f, 32, &count, out);
            EXPECT_EQ(context->allocated.Count(), 0u);
            EXPECT_EQ(context->open.Count(), 0u);
            ASSERT_GE(count, 1u) << seed << " " << trial;
            EXPECT_FLOAT_EQ(out[count - 1].x, b.x);
            EXPECT_FLOAT_EQ(out[count - 1].y, b.y);
            PathPos from = a;
            for (uint32_t i = 0; i < count; ++i) {
                EXPECT_EQ(PathIsPositionOnMap(context, out[i]), 1u) << seed << " " << trial << " " << i;
                EXPECT_FALSE(through(from, out[i])) << seed << " " << trial << " " << i;
                const float dx = out[i].x - from.x, dy = out[i].y - from.y;
                const float length = std::sqrt(dx * dx + dy * dy);
                if (length > 0.01f) {
                    PathPos walked[16] = {};
                    uint32_t n = 0;
                    PathWalk(context, from, Vector2{dx / length, dy / length}, length, 1, 16, &n, walked);
                    ASSERT_GE(n, 1u) << seed << " " << trial << " " << i;
                    EXPECT_NEAR(walked[n - 1].x, out[i].x, 1.0f) << seed << " " << trial << " " << i;
                    EXPECT_NEAR(walked[n - 1].y, out[i].y, 1.0f) << seed << " " << trial << " " << i;
                }
                from = out[i];
            }
        }
        for (uint32_t i = 0; i < context->nodeTable.Count(); ++i) ASSERT_EQ(context->nodeTable[i], nullptr);
        PathDestroy(context);
    }
}

} // namespace

} // namespace map_path_route_test
