// The directional walk's sliding and loop limits, the junction rule, and the straightening's
// step limit, on built path maps.
#include "Engine/Map/PathApi.h"
#include "PathChunkSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_path_walk_test {

namespace {

using namespace PathChunkTest;

struct Point {
    float x, y;
};

// The ground box with a wall from the bottom edge up to y = 500 at x = 0.
constexpr const char kWall[] =
    "stamp 3\n"
    "seed -500 0\n"
    "wall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n"
    "line 0 -1000 0 500\n"
    "checksum built\n";

// The ground box with a wall hanging from the top edge down to y = 500 at x = 0: above
// y = 500 two trapezoids meet at the wall's tip.
constexpr const char kHanging[] =
    "stamp 3\n"
    "seed -500 0\n"
    "wall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n"
    "line 0 1000 0 500\n"
    "checksum built\n";

class PathWalkTest : public testing::Test {
protected:
    void Use(const std::string& text) {
        context = Load(Chunk(text));
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        if (context) PathDestroy(context);
    }
    std::vector<Point> Walk(Point from, Point dir, float distance, uint32_t mode) {
        PathPos out[16] = {};
        uint32_t count = 0;
        PathWalk(context, PathPos{from.x, from.y, 0, 0}, Vector2{dir.x, dir.y}, distance, mode, 16, &count, out);
        std::vector<Point> points;
        for (uint32_t i = 0; i < count; ++i) points.push_back({out[i].x, out[i].y});
        return points;
    }
    PathContext* context = nullptr;
};

std::string Shown(const std::vector<Point>& points) {
    std::string s;
    for (const Point& p : points) {
        char b[64];
        std::snprintf(b, sizeof b, "(%.2f, %.2f) ", double(p.x), double(p.y));
        s += b;
    }
    return s;
}

TEST_F(PathWalkTest, SlidingFollowsWallsAcrossTrapezoidsAndLeavesThemAtTheirEnds) {
    Use(kWall);
    const struct {
        const char* what;
        Point from, dir;
        float distance;
        std::vector<Point> expect;
    } cases[] = {
        {"past the tip of the wall, then straight on", {-300, 0}, {0.70710678f, 0.70710678f}, 1000,
         {{0, 300}, {0, 500}, {265.69f, 765.69f}}},
        {"the same from the wall's other face", {300, 0}, {-0.8f, 0.6f}, 1000, {{0, 225}, {0, 500}, {-280, 710}}},
        {"into a corner: blocked there", {500, 500}, {0.8f, 0.6f}, 2000, {{1000, 875}, {1000, 1000}}},
        {"up a wall that runs on through the trapezoid above", {500, -800}, {0.8f, 0.6f}, 1625,
         {{1000, -425}, {1000, 575}}},
        {"down a wall that runs on through the trapezoid below", {500, 900}, {0.8f, -0.6f}, 1000,
         {{1000, 525}, {1000, 150}}},
        {"along the bottom to the wall's foot: blocked in the corner", {-500, -500}, {0.6f, -0.8f}, 2000,
         {{-125, -1000}, {0, -1000}}},
    };
    for (const auto& c : cases) {
        const std::vector<Point> got = Walk(c.from, c.dir, c.distance, 0);
        ASSERT_EQ(got.size(), c.expect.size()) << c.what << ": " << Shown(got);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expect[i].x, 1.0f) << c.what << " " << i << ": " << Shown(got);
            EXPECT_NEAR(got[i].y, c.expect[i].y, 1.0f) << c.what << " " << i << ": " << Shown(got);
        }
    }
}

TEST_F(PathWalkTest, AtAJunctionOfUpperNeighboursTheDirectionChooses) {
    Use(kHanging);
    // Both walks cross the top edge at y = 500 exactly at the tip, x = 0: with dx > 0 into the
    // right neighbour (and on), with dx < 0 into the left one (and on); mode 1 stops at a wall.
    const struct {
        Point from, dir, end;
    } cases[] = {
        {{-50, 450}, {0.5f, 0.5f}, {50, 550}},
        {{50, 450}, {-0.5f, 0.5f}, {-50, 550}},
    };
    for (const auto& c : cases) {
        const std::vector<Point> got = Walk(c.from, c.dir, 200, 1);
        ASSERT_EQ(got.size(), 1u) << c.dir.x << ": " << Shown(got);
        EXPECT_NEAR(got[0].x, c.end.x, 0.01f) << c.dir.x;
        EXPECT_NEAR(got[0].y, c.end.y, 0.01f) << c.dir.x;
    }
}

// A tall box whose left wall carries short stubs at distinct heights: each stub's ends split
// the open ground, so a straight line up the box crosses about two trapezoids per stub. A
// wall across the box near the bottom leaves a gap at the right, a second one above it a gap
// at the left (both slightly slanted).
std::string Stubs(int count, int spacing) {
    const int top = 1000 + count * spacing;
    std::string text = "stamp 3\nseed 500 -900\n";
    text += "wall -1000 -1000 1000 -1000 1000 " + std::to_string(top) + " -1000 " + std::to_string(top) + "\n";
    text += "line -1000 -500 700 -490\n";
    text += "line -700 -290 1000 -300\n";
    for (int k = 0; k < count; ++k) {
        const int y = -200 + k * spacing;
        text += "line -1000 " + std::to_string(y) + " -990 " + std::to_string(y + 1) + "\n";
    }
    return text + "checksum built\n";
}

TEST_F(PathWalkTest, AWalkThroughMoreThanFiveHundredTrapezoidsFails) {
    Use(Stubs(400, 4));
    HvLogLines log;
    // Up the box through about 800 trapezoids: the pass limit ends the walk with nothing.
    for (uint32_t mode : {1u, 0u}) {
        PathPos out[4] = {};
        uint32_t count = 9;
        PathWalk(context, PathPos{500, -200, 0, 0}, Vector2{0.0f, 1.0f}, 3000, mode, 4, &count, out);
        EXPECT_EQ(count, 0u) << mode;
    }
    // Logged once in a run of the program (an earlier hit may have used it up).
    EXPECT_LE(HvLogLines::Count(L"value < 500"), 1u);
    // A short walk through fewer trapezoids is fine.
    PathPos out[4] = {};
    uint32_t count = 0;
    PathWalk(context, PathPos{500, -200, 0, 0}, Vector2{0.0f, 1.0f}, 300, 1, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(out[0].y, 100.0f, 0.01f);
}

TEST_F(PathWalkTest, StraighteningStopsAfterThreeThousandStepsWithWhatItHas) {
    Use(Stubs(1700, 3));
    HvLogLines log;
    // Around the lower wall's end and the upper wall's, then up through more than 3000
    // trapezoids: the first corner is out before the limit, the rest is not.
    PathPos out[8] = {};
    uint32_t count = 0;
    PathFind(context, PathPos{-500, -800, 0, 0}, PathPos{-500, 1000 + 1700 * 3 - 10, 0, 0}, 1e9f, 8, &count, out);
    EXPECT_EQ(HvLogLines::Count(L"PathFind: map="), 1u);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(out[0].x, 700.0f, 0.5f); // the corner at the wall's end came first
    EXPECT_NEAR(out[0].y, -490.0f, 0.5f);
    EXPECT_LT(out[count - 1].y, float(1000 + 1700 * 3 - 10)); // the goal was not reached
    EXPECT_EQ(context->allocated.Count(), 0u);
    EXPECT_EQ(context->open.Count(), 0u);
    // Below the limit the same map gives the whole route.
    PathFind(context, PathPos{-500, -800, 0, 0}, PathPos{-500, 0, 0, 0}, 1e9f, 8, &count, out);
    ASSERT_GE(count, 2u);
    EXPECT_FLOAT_EQ(out[count - 1].y, 0.0f);
}

} // namespace

namespace {

// A neighbour whose edge does not meet the side it is reached through is logged; the walk goes
// on through it.
TEST_F(PathWalkTest, AnInconsistentNeighbourIsLoggedAndWalkedThrough) {
    Use(kWall);
    PathPlane& ground = context->map->planes[0];
    PathTrapezoid* below = nullptr;
    for (uint32_t i = 0; i < ground.trapezoidCount && !below; ++i) {
        PathTrapezoid& t = ground.trapezoids[i];
        if (t.upper[0] && t.topRightX > 500.0f && t.topLeftX <= 500.0f && t.bottomY < 0.0f) below = &t;
    }
    ASSERT_NE(below, nullptr);
    below->upper[0]->bottomY -= 0.5f; // no longer meets the top edge
    HvLogLines log;
    PathPos out[4] = {};
    uint32_t count = 0;
    PathWalk(context, PathPos{500, below->bottomY + 1.0f, 0, 0}, Vector2{0.0f, 1.0f}, 3000, 1, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(out[0].y, 1000.0f, 0.5f);
    EXPECT_EQ(HvLogLines::Count(L"PathDir: map=0 (0x43fa0000,"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"value <"), 0u);
}

} // namespace

namespace {

// A trapezoid the walk cannot leave (damaged coordinates) ends the walk with nothing and a log
// line; the process goes on.
TEST_F(PathWalkTest, ATrapezoidWithoutAnExitEndsTheWalk) {
    Use(kWall);
    PathPlane& ground = context->map->planes[0];
    PathTrapezoid* below = nullptr;
    for (uint32_t i = 0; i < ground.trapezoidCount && !below; ++i) {
        PathTrapezoid& t = ground.trapezoids[i];
        if (t.upper[0] && t.topRightX > 500.0f && t.topLeftX <= 500.0f && t.bottomY < 0.0f) below = &t;
    }
    ASSERT_NE(below, nullptr);
    PathTrapezoid* above = below->upper[0];
    above->topLeftX = above->topRightX = std::nanf("");
    HvLogLines log;
    PathPos out[4] = {};
    uint32_t count = 9;
    PathWalk(context, PathPos{500, below->bottomY + 1.0f, 0, 0}, Vector2{0.0f, 1.0f}, 3000, 0, 4, &count, out);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(HvLogLines::Count(L"PathDir: map=0 (0x43fa0000,"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"value <"), 0u);
}

} // namespace


namespace {

// Seeded mazes of walls hanging from the top or standing on the bottom, and slanted pieces
// (seeds 1 to 4), or of level walls from the left and right edges (seeds 5 to 8): walks in
// every direction in mode 0 never fail, every position they give lies on the map, and the
// path through them is no longer than the distance.
TEST(PathWalkMaze, SlidingWalksStayOnTheMapAndWithinTheirDistance) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::string text = "stamp 3\nseed -990 0\nwall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n";
        for (int i = 0; i < 6; ++i) {
            const int x = -750 + i * 300 + int(rng() % 50);
            const int reach = 400 + int(rng() % 900);
            const int lean = int(rng() % 200) - 100;
            char line[96];
            if (seed > 4)
                std::snprintf(line, sizeof line, "line %d %d %d %d\n", i % 2 ? 1000 : -1000, x, i % 2 ? 1000 - reach : -1000 + reach, x);
            else if (i % 2)
                std::snprintf(line, sizeof line, "line %d 1000 %d %d\n", x, x + lean, 1000 - reach);
            else
                std::snprintf(line, sizeof line, "line %d -1000 %d %d\n", x, x + lean, -1000 + reach);
            text += line;
        }
        text += "checksum built\n";
        PathContext* context = Load(Chunk(text));
        ASSERT_NE(context, nullptr) << seed;
        HvLogLines log;
        std::uniform_real_distribution<float> coord(-990.0f, 990.0f), angle(0.0f, 6.2831853f);
        for (int trial = 0; trial < 200; ++trial) {
            const PathPos a = {coord(rng), coord(rng), 0, 0};
            if (!FindTrapezoid(context, a)) continue;
            const float t = angle(rng), distance = 100.0f + coord(rng) + 990.0f;
            PathPos out[64] = {};
            uint32_t count = 0;
            PathWalk(context, a, Vector2{std::cos(t), std::sin(t)}, distance, 0, 64, &count, out);
            ASSERT_GE(count, 1u) << seed << " " << trial;
            float travelled = 0.0f;
            PathPos from = a;
            for (uint32_t i = 0; i < count; ++i) {
                EXPECT_EQ(PathIsPositionOnMap(context, out[i]), 1u) << seed << " " << trial << " " << i;
                travelled += std::sqrt((out[i].x - from.x) * (out[i].x - from.x) + (out[i].y - from.y) * (out[i].y - from.y));
                from = out[i];
            }
            EXPECT_LE(travelled, distance + 1.0f) << seed << " " << trial;
        }
        EXPECT_EQ(HvLogLines::Count(L"PathDir:"), 0u) << seed;
        PathDestroy(context);
    }
}

} // namespace

} // namespace map_path_walk_test
