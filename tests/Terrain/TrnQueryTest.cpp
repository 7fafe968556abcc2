// Terrain queries: the altitude under a disk (against a brute-force search of the mesh), the
// grid conversions.
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Engine/Terrain/TrnTest.h"
#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace ITerrain;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct QueryTerrain {
    CTerrain* t = nullptr;
    QueryTerrain(uint32_t chunksAcross, uint32_t chunksDown, uint32_t flags = 0, float left = 0.0f, float bottom = 0.0f) {
        // The detail the live terrains select depends on the factor an earlier test may have set.
        TrnTestResetLodFactor();
        t = TerrainCreate({left, bottom, left + 3072.0f * float(chunksAcross), bottom + 3072.0f * float(chunksDown)},
                          flags);
    }
    ~QueryTerrain() {
        if (t) TerrainDestroy(t);
    }
    void Fill(const std::function<float(uint32_t, uint32_t)>& f) {
        for (uint32_t y = 0; y <= t->height; ++y)
            for (uint32_t x = 0; x <= t->width; ++x) *t->map.heights.At(x, y) = f(x, y);
        t->map.UpdateAllChunkBounds();
    }
    void Hills(uint32_t seed, float amplitude) {
        uint32_t s = seed * 2654435761u + 1;
        auto rnd = [&]() {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / float(1u << 24);
        };
        const float a = rnd() * 6.0f, b = rnd() * 6.0f, c = rnd() * 0.3f + 0.05f, d = rnd() * 0.3f + 0.05f;
        Fill([&](uint32_t x, uint32_t y) {
            return amplitude * std::sin(a + c * float(x)) * std::cos(b + d * float(y)) + 7.0f * float((x * 7 + y * 3) % 5);
        });
    }
    // The mesh's height at a world point inside the terrain.
    float MeshHeight(float x, float y) const {
        const float u = (x - t->rect.left) / 96.0f, v = (t->rect.top - y) / 96.0f;
        uint32_t col = std::min(uint32_t(u), t->width - 1), row = std::min(uint32_t(v), t->height - 1);
        const float fx = u - float(col), fy = v - float(row);
        const float a = *t->map.heights.At(col, row), b = *t->map.heights.At(col + 1, row);
        const float c = *t->map.heights.At(col, row + 1), d = *t->map.heights.At(col + 1, row + 1);
        if (fx + fy <= 1.0f) return a + fx * (b - a) + fy * (c - a);
        return d + (1.0f - fx) * (c - d) + (1.0f - fy) * (b - d);
    }
    bool Inside(float x, float y) const {
        return x >= t->rect.left && x <= t->rect.right && y >= t->rect.bottom && y <= t->rect.top;
    }
    // The highest ground (smallest z) inside the disk: the circle, a dense grid and the mesh's
    // vertices inside it.
    float BruteAltitude(float px, float py, float r) const {
        float best = std::numeric_limits<float>::infinity();
        auto visit = [&](float x, float y) {
            if (Inside(x, y)) best = std::fmin(best, MeshHeight(x, y));
        };
        for (int k = 0; k < 2048; ++k) {
            const float a = float(k) * 6.2831853f / 2048.0f;
            visit(px + r * std::cos(a), py + r * std::sin(a));
        }
        const int n = 64;
        for (int i = -n; i <= n; ++i)
            for (int j = -n; j <= n; ++j) {
                const float x = px + r * float(i) / n, y = py + r * float(j) / n;
                if ((x - px) * (x - px) + (y - py) * (y - py) <= r * r) visit(x, y);
            }
        for (uint32_t row = 0; row <= t->height; ++row)
            for (uint32_t col = 0; col <= t->width; ++col) {
                const float x = t->rect.left + 96.0f * float(col), y = t->rect.top - 96.0f * float(row);
                if ((x - px) * (x - px) + (y - py) * (y - py) < r * r) best = std::fmin(best, *t->map.heights.At(col, row));
            }
        return best;
    }
};

void ExpectUp(const Vector3& n) {
    EXPECT_NEAR(n.x, 0.0f, 1e-3f);
    EXPECT_NEAR(n.y, 0.0f, 1e-3f);
    EXPECT_NEAR(n.z, -1.0f, 1e-2f);
}

TEST(TrnQueryAltitude, FlatGroundGivesItsHeightAndAnUpwardNormal) {
    QueryTerrain q(2, 2);
    q.Fill([](uint32_t, uint32_t) { return -100.0f; });
    for (const TrnQueryPoint p : {TrnQueryPoint{3072.0f, 3072.0f, 5.0f}, TrnQueryPoint{1000.5f, 2000.25f, 0.0f},
                                  TrnQueryPoint{96.0f * 10, 96.0f * 20, 300.0f}, TrnQueryPoint{0.0f, 0.0f, 5.0f}}) {
        float alt = 0.0f;
        Vector3 n{};
        ASSERT_EQ(1u, TerrainQueryAltitude(q.t, p, &alt, &n)) << p.x << "," << p.y;
        EXPECT_FLOAT_EQ(-100.0f, alt);
        ExpectUp(n);
    }
}

TEST(TrnQueryAltitude, SlopeGivesTheHighestGroundOfTheDisk) {
    QueryTerrain q(2, 2);
    // Ground rises (z falls) toward larger x: z = -x / 2.
    q.Fill([](uint32_t x, uint32_t) { return -48.0f * float(x); });
    float alt = 0.0f;
    Vector3 n{};
    ASSERT_EQ(1u, TerrainQueryAltitude(q.t, {1000.0f, 3000.0f, 10.0f}, &alt, &n));
    EXPECT_NEAR(-505.0f, alt, 0.01f);
    EXPECT_NEAR(-0.447f, n.x, 0.01f); // the normal leans toward the lower ground
    EXPECT_LT(n.z, -0.8f);
    // A point on a cell's diagonal: both triangles give the same height.
    q.Fill([](uint32_t x, uint32_t y) { return float((x * 37 + y * 11) % 17) * 10.0f; });
    const float x = 96.0f * 5 + 30.0f, y = q.t->rect.top - 96.0f * 7 - 66.0f; // fx + fy = 1
    ASSERT_EQ(1u, TerrainQueryAltitude(q.t, {x, y, 0.0f}, &alt, nullptr));
    EXPECT_NEAR(q.BruteAltitude(x, y, 1.0f), alt, 0.2f);
}

TEST(TrnQueryAltitude, MatchesABruteForceSearchOnHillyGround) {
    uint32_t s = 12345;
    auto rnd = [&]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        QueryTerrain q(2, 2, 0, -500.0f, 700.0f);
        q.Hills(seed, 150.0f);
        for (int k = 0; k < 60; ++k) {
            const float x = q.t->rect.left + rnd() * 6144.0f, y = q.t->rect.bottom + rnd() * 6144.0f;
            const float radii[] = {0.0f, rnd() * 40.0f, rnd() * 200.0f, 96.0f * 3 * rnd()};
            const float r = radii[k % 4];
            float alt = 0.0f;
            ASSERT_EQ(1u, TerrainQueryAltitude(q.t, {x, y, r}, &alt, nullptr));
            const float rr = std::fmax(r, 1.0f);
            const float brute = q.BruteAltitude(x, y, rr);
            EXPECT_LE(alt, brute + 0.05f) << x << "," << y << " r " << rr;
            EXPECT_GE(alt, brute - 0.01f * rr - 0.5f) << x << "," << y << " r " << rr;
        }
    }
}

TEST(TrnQueryAltitude, GroundAtZeroAndOutsideTheTerrain) {
    QueryTerrain plain(1, 1);
    plain.Fill([](uint32_t, uint32_t) { return 50.0f; });
    QueryTerrain floored(1, 1, TerrainFlagGroundAtZero);
    floored.Fill([](uint32_t, uint32_t) { return 50.0f; });
    struct Case {
        QueryTerrain* q;
        float x, y;
        uint32_t result;
        float alt;
        bool up;
    } cases[] = {
        {&plain, 1500.0f, 1500.0f, 1, 50.0f, true},
        {&floored, 1500.0f, 1500.0f, 1, 0.0f, true},
        {&plain, -200.0f, 1500.0f, 0, 0.0f, false},
        {&plain, 1500.0f, 5000.0f, 0, 0.0f, false},
        {&floored, -200.0f, 1500.0f, 1, 0.0f, true},
        // A disk that touches the terrain's edge from outside leaves no cells to read.
        {&plain, -5.0f, 1500.0f, 0, 0.0f, false},
        {&plain, 1500.0f, 3072.0f + 5.0f, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        float alt = 77.0f;
        Vector3 n{9.0f, 9.0f, 9.0f};
        EXPECT_EQ(c.result, TerrainQueryAltitude(c.q->t, {c.x, c.y, 5.0f}, &alt, &n)) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(c.alt, alt);
        if (c.up) {
            ExpectUp(n);
        } else {
            EXPECT_EQ(0.0f, n.x);
            EXPECT_EQ(0.0f, n.y);
            EXPECT_EQ(0.0f, n.z);
        }
    }
    // A negative radius (from game data) is taken as 0; no answer wanted is fine too.
    float alt = 0.0f;
    EXPECT_EQ(1u, TerrainQueryAltitude(plain.t, {1500.0f, 1500.0f, -3.0f}, &alt, nullptr));
    EXPECT_FLOAT_EQ(50.0f, alt);
    EXPECT_EQ(1u, TerrainQueryAltitude(plain.t, {1500.0f, 1500.0f, 3.0f}, nullptr, nullptr));
}

TEST(TrnQueryGrid, SpacingSampleRectAndWorldToSample) {
    EXPECT_EQ(3072.0f, TerrainGetSpacing(0).x);
    EXPECT_EQ(96.0f, TerrainGetSpacing(1).y);
    QueryTerrain q(2, 1, 0, 1000.0f, -2000.0f);
    const SampleRect r = TerrainGetSampleRect(q.t);
    EXPECT_EQ(0, r.x0);
    EXPECT_EQ(65, r.x1);
    EXPECT_EQ(33, r.y1);
    const float left = q.t->rect.left, top = q.t->rect.top;
    struct Case {
        float x, y;
        uint32_t ok;
        int32_t col, row;
    } cases[] = {
        {left - 48.0f, top, 1, 0, 0},         {left - 48.5f, top, 0, 0, 0},
        {left + 100.0f, top - 150.0f, 1, 1, 2}, {left + 96.0f * 64 + 47.9f, top, 1, 64, 0},
        {left + 96.0f * 64 + 48.0f, top, 0, 0, 0}, {left, top + 48.0f, 1, 0, 0},
        {left, top + 48.5f, 0, 0, 0},          {left, top - 96.0f * 32 - 48.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t col = -1, row = -1;
        EXPECT_EQ(c.ok, TerrainWorldToSample(q.t, c.x, c.y, &col, &row)) << c.x << "," << c.y;
        if (c.ok) {
            EXPECT_EQ(c.col, col);
            EXPECT_EQ(c.row, row);
        }
    }
}

TEST(TrnQueryGrid, WorldRectToSamples) {
    QueryTerrain q(1, 1);
    const float top = q.t->rect.top;
    struct Case {
        Rect rect; // left = smallest x, top = smallest y
        uint32_t alignment;
        uint32_t ok;
        SampleRect out;
    } cases[] = {
        {{96.0f * 5, top - 96.0f * 9, 96.0f * 9, top - 96.0f * 5}, 1, 1, {5, 5, 10, 10}},
        {{96.0f * 5, top - 96.0f * 9, 96.0f * 9, top - 96.0f * 5}, 4, 1, {4, 4, 12, 12}},
        {{96.0f * 29, top - 96.0f * 32, 96.0f * 33, top - 96.0f * 29}, 4, 1, {28, 28, 32, 32}},
        {{-5000.0f, top + 100.0f, -4000.0f, top + 900.0f}, 1, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SampleRect out{};
        int32_t centre[2] = {}, size[2] = {};
        EXPECT_EQ(c.ok, TerrainWorldRectToSamples(q.t, c.rect, c.alignment, &out, centre, size));
        EXPECT_EQ(c.out.x0, out.x0);
        EXPECT_EQ(c.out.y0, out.y0);
        EXPECT_EQ(c.out.x1, out.x1);
        EXPECT_EQ(c.out.y1, out.y1);
    }
    SampleRect out{};
    int32_t centre[2] = {}, size[2] = {};
    TerrainWorldRectToSamples(q.t, {96.0f * 5, top - 96.0f * 9, 96.0f * 9, top - 96.0f * 5}, 1, &out, centre, size);
    EXPECT_EQ(7, centre[0]);
    EXPECT_EQ(7, centre[1]);
    EXPECT_EQ(5, size[0]);
    EXPECT_EQ(5, size[1]);
}

TEST(TrnQueryIntersect, SegmentsOnFlatGround) {
    QueryTerrain q(2, 2);
    q.Fill([](uint32_t, uint32_t) { return -100.0f; });
    QueryTerrain floored(2, 2, TerrainFlagGroundAtZero);
    floored.Fill([](uint32_t, uint32_t) { return 50.0f; });
    struct Case {
        QueryTerrain* q;
        Vector3 s, e;
        uint32_t hit;
        float fraction;
    } cases[] = {
        {&q, {1000.0f, 1000.0f, -500.0f}, {1000.0f, 1000.0f, 0.0f}, 1, 0.8f},
        {&q, {1000.0f, 1000.0f, 0.0f}, {1000.0f, 1000.0f, -500.0f}, 0, 0.0f}, // leaves the ground upward
        {&q, {1000.0f, 1000.0f, -500.0f}, {5000.0f, 3000.0f, -150.0f}, 0, 0.0f}, // stays above
        {&q, {-500.0f, 3000.0f, -300.0f}, {6500.0f, 3000.0f, 100.0f}, 1, 0.5f},   // enters from outside
        {&q, {-500.0f, -500.0f, -300.0f}, {-100.0f, -100.0f, 100.0f}, 0, 0.0f},   // wholly outside
        {&floored, {1000.0f, 1000.0f, -100.0f}, {1000.0f, 1000.0f, 100.0f}, 1, 0.5f},
        {&floored, {-900.0f, 1000.0f, -100.0f}, {-900.0f, 1000.0f, 100.0f}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        float f = 9.0f;
        EXPECT_EQ(c.hit, TerrainIntersectSegmentTo(c.q->t, c.s, c.e, &f)) << c.s.x << "," << c.s.y << "," << c.s.z;
        EXPECT_NEAR(c.fraction, f, 1e-4f);
    }
}

TEST(TrnQueryIntersect, FirstHitOnHillyGroundMatchesAMarch) {
    uint32_t s = 777;
    auto rnd = [&]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    QueryTerrain q(3, 2, 0, 200.0f, -300.0f);
    q.Hills(4, 250.0f);
    uint32_t hits = 0;
    for (int k = 0; k < 200; ++k) {
        const Vector3 a{q.t->rect.left + rnd() * 9216.0f, q.t->rect.bottom + rnd() * 6144.0f, -400.0f - rnd() * 200.0f};
        const Vector3 b{q.t->rect.left + rnd() * 9216.0f, q.t->rect.bottom + rnd() * 6144.0f, 400.0f * rnd() - 100.0f};
        float f = 0.0f;
        const uint32_t hit = TerrainIntersectSegmentTo(q.t, a, b, &f);
        // March along the segment: the first point at or below the ground.
        float first = 2.0f;
        const int steps = 20000;
        for (int i = 0; i <= steps; ++i) {
            const float t = float(i) / steps;
            const float x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y), z = a.z + t * (b.z - a.z);
            if (z >= q.MeshHeight(x, y)) {
                first = t;
                break;
            }
        }
        ASSERT_EQ(first <= 1.0f, hit == 1) << k;
        if (hit) {
            ++hits;
            EXPECT_NEAR(first, f, 2.0f / steps + 1e-4f) << k;
            const float x = a.x + f * (b.x - a.x), y = a.y + f * (b.y - a.y), z = a.z + f * (b.z - a.z);
            EXPECT_NEAR(q.MeshHeight(x, y), z, 0.5f) << k;
        }
    }
    EXPECT_GT(hits, 50u);
}

TEST(TrnQueryIntersect, RaySearchesAtMost40000Units) {
    QueryTerrain q(18, 1);
    q.Fill([](uint32_t, uint32_t) { return 0.0f; });
    struct Case {
        float run; // horizontal distance to the hit
        uint32_t hit;
    } cases[] = {{30000.0f, 1}, {39000.0f, 1}, {45000.0f, 0}};
    for (const Case& c : cases) {
        Vector3 dir{c.run, 0.0f, 500.0f};
        dir.Normalize();
        const float expected = std::sqrt(c.run * c.run + 500.0f * 500.0f);
        float distance = 100000.0f;
        EXPECT_EQ(c.hit, TerrainIntersectRay(q.t, {10.0f, 1500.0f, -500.0f}, dir, &distance)) << c.run;
        if (c.hit) {
            EXPECT_NEAR(expected, distance, expected * 1e-3f);
        }
    }
}

TEST(TrnQueryNormals, FlatGroundSlopesAndTheCellDiagonal) {
    QueryTerrain q(2, 2);
    q.Fill([](uint32_t, uint32_t) { return 40.0f; });
    for (const Vector3 d : {Vector3{100.0f, 100.0f, 0.0f}, Vector3{3072.0f, 3072.0f, 500.0f}, Vector3{5000.0f, 10.0f, 95.0f},
                            Vector3{6144.0f, 6144.0f, 0.0f}}) {
        Vector3 n{};
        TrnQueryNormal(q.t, {d.x, d.y}, &n);
        ExpectUp(n);
        TrnQueryNormalAverage(q.t, d, &n);
        ExpectUp(n);
    }
    // One raised corner: the lower-right triangle of cell (10, 10) leans, the upper-left is flat.
    q.Fill([](uint32_t x, uint32_t y) { return x == 11 && y == 11 ? 96.0f : 0.0f; });
    const float x0 = 96.0f * 10, y0 = q.t->rect.top - 96.0f * 10;
    struct Case {
        float fx, fy;
        Vector3 n;
    } cases[] = {
        {48.5f, 48.0f, {0.577f, -0.577f, -0.577f}},
        {47.5f, 48.0f, {0.0f, 0.0f, -1.0f}},
        {90.0f, 1.0f, {0.0f, 0.0f, -1.0f}}, // fx > fy but on the upper-left side of the diagonal
        {10.0f, 90.0f, {0.577f, -0.577f, -0.577f}},
    };
    for (const Case& c : cases) {
        Vector3 n{};
        TrnQueryNormal(q.t, {x0 + c.fx, y0 - c.fy}, &n);
        EXPECT_NEAR(c.n.x, n.x, 0.01f) << c.fx << "," << c.fy;
        EXPECT_NEAR(c.n.y, n.y, 0.01f) << c.fx << "," << c.fy;
        EXPECT_NEAR(c.n.z, n.z, 0.01f) << c.fx << "," << c.fy;
    }
}

TEST(TrnQueryNormals, AveragesOverADisc) {
    QueryTerrain q(2, 2);
    // A plane rising toward larger x and smaller y: every vertex normal is the plane's normal.
    q.Fill([](uint32_t x, uint32_t y) { return -30.0f * float(x) + 20.0f * float(y); });
    Vector3 plane{}, n{};
    TrnQueryNormal(q.t, {3000.0f, 3000.0f}, &plane);
    EXPECT_LT(plane.x, -0.2f);
    for (const float r : {96.0f, 400.0f, 2000.0f}) {
        TrnQueryNormalAverage(q.t, {3000.0f, 3000.0f, r}, &n);
        EXPECT_NEAR(plane.x, n.x, 0.01f) << r;
        EXPECT_NEAR(plane.y, n.y, 0.01f) << r;
        EXPECT_NEAR(plane.z, n.z, 0.01f) << r;
    }
    // Below 96 units the disc gives the normal at its centre.
    q.Hills(9, 200.0f);
    for (const Vector2 p : {Vector2{1234.0f, 4321.0f}, Vector2{5000.5f, 77.0f}}) {
        TrnQueryNormal(q.t, p, &plane);
        TrnQueryNormalAverage(q.t, {p.x, p.y, 95.0f}, &n);
        EXPECT_EQ(plane.x, n.x);
        EXPECT_EQ(plane.y, n.y);
        EXPECT_EQ(plane.z, n.z);
    }
}

TEST(TrnQueryDark, NoLightTextureIsNeverDark) {
    QueryTerrain q(2, 2);
    EXPECT_EQ(0u, TerrainIsFullyDark(q.t, 100.0f, 100.0f));
    EXPECT_EQ(0u, TerrainIsFullyDark(q.t, -100.0f, 100.0f));
    EXPECT_EQ(0u, TerrainIsFullyDark(q.t, 100.0f, 6144.0f)); // the top edge is outside
    uint32_t level = 7;
    EXPECT_EQ(HGrTexture::None, TrnTexGetLightTexture(q.t, 64, 64, &level));
    EXPECT_EQ(0u, level);
}

TEST(TrnQueryAltitude, LodAnswersOnTheDrawnTriangles) {
    TerrainTablesBuild();
    QueryTerrain q(4, 4);
    q.Hills(5, 300.0f);
    TrnSetViewRange(&q.t->update, 3.0f * 3072.0f);
    const Vector3 cam{1536.0f, q.t->rect.top - 1536.0f, -3000.0f};
    TrnUpdateFrame(q.t, cam, cam, 1);
    TrnFlushTasks(q.t);
    const TrnTables& T = TrnTablesGet();
    uint32_t coarse = 0, differ = 0;
    uint32_t s = 99;
    for (TrnChunk* c : q.t->chunkGrid.slots) {
        if (!c || !(c->flags & TrnChunkCreated) || (c->flags & TrnChunkModelFull)) continue;
        if (c->current->leafCount >= 1024) continue;
        ++coarse;
        Array<uint16_t> idx;
        TrnBoxTriangles(c->current, &idx);
        for (int k = 0; k < 40; ++k) {
            s = s * 1664525u + 1013904223u;
            const float u = 0.5f + float(s >> 8) / float(1u << 24) * 31.0f;
            s = s * 1664525u + 1013904223u;
            const float v = 0.5f + float(s >> 8) / float(1u << 24) * 31.0f;
            // The drawn triangle under (u, v) in the chunk's sample offsets.
            float drawn = std::numeric_limits<float>::quiet_NaN();
            for (uint32_t i = 0; i + 2 < idx.Count(); i += 3) {
                float x[3], y[3], z[3];
                for (uint32_t j = 0; j < 3; ++j) {
                    x[j] = float(T.vertex[idx[i + j]][0]);
                    y[j] = float(T.vertex[idx[i + j]][1]);
                    z[j] = *q.t->map.heights.At(32 * c->column + T.vertex[idx[i + j]][0], 32 * c->row + T.vertex[idx[i + j]][1]);
                }
                const float det = (y[1] - y[2]) * (x[0] - x[2]) + (x[2] - x[1]) * (y[0] - y[2]);
                const float a = ((y[1] - y[2]) * (u - x[2]) + (x[2] - x[1]) * (v - y[2])) / det;
                const float b = ((y[2] - y[0]) * (u - x[2]) + (x[0] - x[2]) * (v - y[2])) / det;
                if (a < 0.0f || b < 0.0f || a + b > 1.0f) continue;
                drawn = a * z[0] + b * z[1] + (1.0f - a - b) * z[2];
                break;
            }
            ASSERT_FALSE(std::isnan(drawn));
            const float wx = c->worldX + 96.0f * u, wy = c->worldY - 96.0f * v;
            float lod = 0.0f, full = 0.0f;
            ASSERT_EQ(1u, TerrainQueryAltitudeLod(q.t, {wx, wy, 0.0f}, &lod));
            ASSERT_EQ(1u, TerrainQueryAltitude(q.t, {wx, wy, 0.0f}, &full, nullptr));
            EXPECT_LE(lod, drawn + 0.01f);
            EXPECT_GE(lod, drawn - 25.0f); // radius 1 on slopes of at most ~20 per unit sample step
            differ += std::fabs(lod - full) > 30.0f ? 1 : 0;
        }
    }
    EXPECT_GT(coarse, 0u);
    EXPECT_GT(differ, 0u);
}

// The height of the drawn mesh of a live chunk at a world point (NaN when no triangle holds it).
float DrawnHeight(const QueryTerrain& q, float wx, float wy) {
    const CTerrain* t = q.t;
    const TrnTables& T = TrnTablesGet();
    const uint32_t cx = std::min(uint32_t((wx - t->rect.left) / 3072.0f), uint32_t(t->chunksAcross) - 1);
    const uint32_t cy = std::min(uint32_t((t->rect.top - wy) / 3072.0f), uint32_t(t->chunksDown) - 1);
    const TrnChunk* c = t->chunkGrid.At({cx, cy});
    if (!c || !(c->flags & TrnChunkCreated)) return std::numeric_limits<float>::quiet_NaN();
    if (c->flags & TrnChunkModelFull) return q.MeshHeight(wx, wy);
    const float u = (wx - c->worldX) / 96.0f, v = (c->worldY - wy) / 96.0f;
    Array<uint16_t> idx;
    TrnBoxTriangles(c->current, &idx);
    for (uint32_t i = 0; i + 2 < idx.Count(); i += 3) {
        float x[3], y[3], z[3];
        for (uint32_t j = 0; j < 3; ++j) {
            x[j] = float(T.vertex[idx[i + j]][0]);
            y[j] = float(T.vertex[idx[i + j]][1]);
            z[j] = *t->map.heights.At(32 * c->column + T.vertex[idx[i + j]][0], 32 * c->row + T.vertex[idx[i + j]][1]);
        }
        const float det = (y[1] - y[2]) * (x[0] - x[2]) + (x[2] - x[1]) * (y[0] - y[2]);
        const float a = ((y[1] - y[2]) * (u - x[2]) + (x[2] - x[1]) * (v - y[2])) / det;
        const float b = ((y[2] - y[0]) * (u - x[2]) + (x[0] - x[2]) * (v - y[2])) / det;
        if (a < -1e-4f || b < -1e-4f || a + b > 1.0001f) continue;
        return a * z[0] + b * z[1] + (1.0f - a - b) * z[2];
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// A 4 x 4-chunk hilly terrain whose chunks are all live and drawn coarser than the grid.
struct LiveTerrain : QueryTerrain {
    LiveTerrain() : QueryTerrain(4, 4) {
        TerrainTablesBuild();
        Hills(5, 300.0f);
        TrnSetViewRange(&t->update, 6.0f * 3072.0f);
        const Vector3 cam{6144.0f, 6144.0f, -9000.0f};
        TrnUpdateFrame(t, cam, cam, 1);
        TrnFlushTasks(t);
    }
};

// Whether node n of the detail state is split into its four children.
bool Split(const TrnChunkBox* box, uint32_t n) {
    if (n >= QuadtreeInnerCount) return false;
    for (uint32_t k = 1; k <= 4; ++k)
        if (!TrnChunkBoxHasNode(box, 4 * n + k)) return false;
    return true;
}

// The nodes below the root of a live chunk's quadtree that lie wholly inside the disk (all four
// corners strictly inside the circle) and that a walk from the root reaches: the smallest of
// their samples' heights, found by reading every sample (infinity when there is none).
float HighestSampleOfNodesInside(const CTerrain* t, const TrnChunk* c, float px, float py, float r) {
    const TrnTables& T = TrnTablesGet();
    float h = kInf;
    std::function<void(uint32_t)> visit = [&](uint32_t n) {
        const uint32_t col = 32 * c->column + T.origin[n][0], row = 32 * c->row + T.origin[n][1], side = T.side[n];
        bool inside = true;
        for (uint32_t k = 0; k < 4; ++k) {
            const float x = t->rect.left + 96.0f * float(col + (k & 1) * side) - px;
            const float y = t->rect.top - 96.0f * float(row + (k >> 1) * side) - py;
            inside = inside && x * x + y * y < r * r;
        }
        if (inside) {
            for (uint32_t y = row; y <= row + side; ++y)
                for (uint32_t x = col; x <= col + side; ++x) h = std::fmin(h, *t->map.heights.At(x, y));
            return;
        }
        if (Split(c->current, n))
            for (uint32_t k = 1; k <= 4; ++k) visit(4 * n + k);
    };
    if (Split(c->current, 0))
        for (uint32_t k = 1; k <= 4; ++k) visit(k);
    return h;
}

// A sample that no drawn triangle uses, strictly inside a leaf node of side 2 or more, raised
// far above the ground: a disk holding that node wholly reaches the sample's height on the drawn
// mesh too, from the chunk's table of each node's highest vertex.
// The query on the drawn meshes gives its scratch stacks back, whatever it found.
TEST(TrnQueryAltitude, LodGivesItsScratchStacksBack) {
    TerrainTablesBuild();
    QueryTerrain q(2, 2);
    q.Hills(3, 200.0f);
    float alt = 0.0f;
    for (const Vector2& p : {Vector2{1000.0f, 1000.0f}, Vector2{-5000.0f, 0.0f}, Vector2{kNaN, 0.0f}}) {
        TerrainQueryAltitudeLod(q.t, {p.x, p.y, 10.0f}, &alt);
        for (uint32_t slot : {0u, 1u}) {
            ScratchStackTake(slot);
            ScratchStackRelease(slot);
        }
    }
}

TEST(TrnQueryAltitude, LodTakesTheHighestSampleOfANodeWhollyInsideTheDisk) {
    LiveTerrain q;
    const TrnTables& T = TrnTablesGet();
    uint32_t tried = 0;
    for (TrnChunk* c : q.t->chunkGrid.slots) {
        if (!c || !(c->flags & TrnChunkCreated) || (c->flags & TrnChunkModelFull)) continue;
        Array<uint16_t> idx;
        TrnBoxTriangles(c->current, &idx);
        std::vector<bool> drawn(33 * 33, false);
        for (uint32_t i = 0; i < idx.Count(); ++i) drawn[T.vertex[idx[i]][0] + 33 * T.vertex[idx[i]][1]] = true;
        // A leaf node that the walk reaches (all its ancestors split) with an undrawn inner sample.
        uint32_t leaf = 0, sx = 0, sy = 0;
        std::function<void(uint32_t)> find = [&](uint32_t n) {
            if (leaf) return;
            if (Split(c->current, n)) {
                for (uint32_t k = 1; k <= 4; ++k) find(4 * n + k);
                return;
            }
            const uint32_t ox = T.origin[n][0], oy = T.origin[n][1], side = T.side[n];
            for (uint32_t y = oy + 1; y < oy + side && !leaf; ++y)
                for (uint32_t x = ox + 1; x < ox + side && !leaf; ++x)
                    if (!drawn[x + 33 * y]) leaf = n, sx = x, sy = y;
        };
        if (Split(c->current, 0))
            for (uint32_t k = 1; k <= 4; ++k) find(k);
        if (!leaf) continue;
        ++tried;
        const float spike = -5000.0f;
        *q.t->map.heights.At(32 * c->column + sx, 32 * c->row + sy) = spike;
        TrnNodePeaks(q.t, c);
        const float side = 96.0f * float(T.side[leaf]);
        const float px = q.t->rect.left + 96.0f * float(32 * c->column + T.origin[leaf][0]) + side / 2.0f;
        const float py = q.t->rect.top - 96.0f * float(32 * c->row + T.origin[leaf][1]) - side / 2.0f;
        float lod = 0.0f, full = 0.0f;
        ASSERT_EQ(1u, TerrainQueryAltitudeLod(q.t, {px, py, 0.75f * side}, &lod));
        ASSERT_EQ(1u, TerrainQueryAltitude(q.t, {px, py, 0.75f * side}, &full, nullptr));
        EXPECT_EQ(spike, lod) << "node " << leaf;
        EXPECT_EQ(spike, full);
        // A disk that leaves a corner of the node outside walks the drawn triangles only: the
        // spike is not on them.
        ASSERT_EQ(1u, TerrainQueryAltitudeLod(q.t, {px, py, 0.6f * side}, &lod));
        EXPECT_GT(lod, spike + 100.0f) << "node " << leaf;
        break;
    }
    EXPECT_EQ(tried, 1u);
}

TEST(TrnQueryLine, ProfileFollowsTheDrawnTriangles) {
    LiveTerrain q;
    uint32_t s = 4242;
    auto rnd = [&]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (int k = 0; k < 20; ++k) {
        const Vector2 a{100.0f + rnd() * 12000.0f, 100.0f + rnd() * 12000.0f};
        const Vector2 b{100.0f + rnd() * 12000.0f, 100.0f + rnd() * 12000.0f};
        Array<Vector3> out;
        ASSERT_EQ(1u, TrnQueryLine(q.t, a, b, &out));
        ASSERT_GE(out.Count(), 2u);
        EXPECT_NEAR(a.x, out[0].x, 0.01f);
        // The end, or the last edge crossed when less than one unit and the square root of 10
        // units remain past it.
        const Vector3& end = out[out.Count() - 1];
        EXPECT_LE(std::hypot(b.x - end.x, b.y - end.y), std::sqrt(10.0f) + 1.05f) << k;
        // The start stands at the ground's altitude there (the highest ground within one unit).
        float alt = 0.0f;
        TerrainQueryAltitudeLod(q.t, {out[0].x, out[0].y, 0.0f}, &alt);
        EXPECT_NEAR(alt, out[0].z, 0.05f) << k;
        EXPECT_LE(out[0].z, DrawnHeight(q, out[0].x, out[0].y) + 0.05f) << k;
        for (uint32_t i = 1; i < out.Count(); ++i) {
            const float h = DrawnHeight(q, out[i].x, out[i].y);
            ASSERT_FALSE(std::isnan(h)) << k << " " << i;
            EXPECT_NEAR(h, out[i].z, 0.05f) << k << " " << i;
            if (i + 1 < out.Count()) {
                // Between two profile points the ground is one straight piece of one triangle, but
                // for a sliver of a triangle the walk may step over (it goes on one unit past each
                // edge it leaves): there the ground bends within a unit of a point.
                const Vector3& p = out[i];
                const Vector3& n = out[i + 1];
                EXPECT_TRUE(std::fabs(p.x - n.x) > 0.1f || std::fabs(p.y - n.y) > 0.1f || std::fabs(p.z - n.z) > 0.1f);
                for (const float f : {0.25f, 0.5f, 0.75f}) {
                    const float x = p.x + f * (n.x - p.x), y = p.y + f * (n.y - p.y);
                    EXPECT_NEAR(DrawnHeight(q, x, y), p.z + f * (n.z - p.z), 0.5f) << k << " " << i;
                }
            }
        }
    }
}

// Heights are a map file's data; the walk over the drawn triangles reads them only for the
// profile's heights. The roughest ground a file can give (every sample at an extreme, the mesh
// at its finest) is traced along diagonals, along grid lines (edges collinear with the segment)
// and across every chunk, one point per triangle edge crossed.
TEST(TrnQueryLine, TheRoughestGroundIsTracedTriangleByTriangle) {
    QueryTerrain q(4, 4);
    TerrainTablesBuild();
    for (const float extreme : {3.0e38f, 30000.0f}) {
        SCOPED_TRACE(extreme);
        q.Fill([&](uint32_t x, uint32_t y) { return ((x * 7 + y * 3) % 2) ? extreme : -extreme; });
        TrnSetViewRange(&q.t->update, 6.0f * 3072.0f);
        const Vector3 cam{6144.0f, 6144.0f, -100.0f};
        TrnUpdateFrame(q.t, cam, cam, 1);
        TrnFlushTasks(q.t);
        const Vector2 lines[][2] = {
            {{1.0f, 1.0f}, {12287.0f, 12287.0f}},      // the diagonal of every chunk on it
            {{12287.0f, 1.0f}, {1.0f, 12287.0f}},      // the other one
            {{0.0f, 96.0f * 5}, {12288.0f, 96.0f * 5}}, // along a grid line
            {{96.0f * 7, 0.0f}, {96.0f * 7, 12288.0f}},
            {{10.0f, 3.0f}, {12280.0f, 9000.0f}},
        };
        for (const auto& l : lines) {
            Array<Vector3> out;
            ASSERT_EQ(1u, TrnQueryLine(q.t, l[0], l[1], &out));
            // A segment over 128 x 128 cells crosses at most three edges a cell it enters.
            EXPECT_GE(out.Count(), 2u);
            EXPECT_LE(out.Count(), 3u * 2u * 129u);
        }
    }
}

TEST(TrnQueryLine, InsideOneTriangleAndOutsideTheTerrain) {
    LiveTerrain q;
    // A segment wholly outside: result 0 and the two points at height 0.
    Array<Vector3> out;
    EXPECT_EQ(0u, TrnQueryLine(q.t, {-500.0f, 100.0f}, {-100.0f, 900.0f}, &out));
    ASSERT_EQ(2u, out.Count());
    EXPECT_EQ(-500.0f, out[0].x);
    EXPECT_EQ(0.0f, out[0].z);
    EXPECT_EQ(900.0f, out[1].y);
    EXPECT_EQ(0.0f, out[1].z);
    // A short segment near the centre of a drawn triangle of the first chunk.
    const TrnChunk* c = nullptr;
    for (const TrnChunk* k : q.t->chunkGrid.slots)
        if (k && (k->flags & TrnChunkCreated) && !(k->flags & TrnChunkModelFull)) c = k;
    ASSERT_NE(nullptr, c);
    Array<uint16_t> idx;
    TrnBoxTriangles(c->current, &idx);
    const TrnTables& T = TrnTablesGet();
    float cx = 0.0f, cy = 0.0f;
    for (uint32_t j = 0; j < 3; ++j) {
        cx += float(T.vertex[idx[j]][0]) / 3.0f;
        cy += float(T.vertex[idx[j]][1]) / 3.0f;
    }
    const Vector2 a{c->worldX + 96.0f * cx, c->worldY - 96.0f * cy};
    const Vector2 b{a.x + 6.0f, a.y - 3.0f};
    out.Truncate(0);
    ASSERT_EQ(1u, TrnQueryLine(q.t, a, b, &out));
    ASSERT_EQ(2u, out.Count());
    float alt = 0.0f;
    TerrainQueryAltitudeLod(q.t, {a.x, a.y, 0.0f}, &alt);
    EXPECT_EQ(alt, out[0].z);
    EXPECT_NEAR(DrawnHeight(q, b.x, b.y), out[1].z, 0.05f);
    EXPECT_NEAR(b.x, out[1].x, 0.01f);
}

// The crossings of a segment with every drawn triangle of the live chunks (each triangle's
// entry and exit on the segment), in order along it: what a profile must contain.
struct Crossing {
    float t;
    Vector3 p;
};
Array<Crossing> DrawnCrossings(const QueryTerrain& q, const Vector2& a, const Vector2& b) {
    const CTerrain* t = q.t;
    const TrnTables& T = TrnTablesGet();
    Array<Crossing> out;
    const Vector2 d{b.x - a.x, b.y - a.y};
    auto clip = [&](const Vector3* v) {
        const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
        const float sign = area > 0.0f ? 1.0f : -1.0f;
        double t0 = 0.0, t1 = 1.0;
        for (uint32_t k = 0; k < 3; ++k) {
            const Vector3& p = v[k];
            const Vector3& n = v[(k + 1) % 3];
            const double ex = n.x - p.x, ey = n.y - p.y;
            const double f = sign * (ex * (double(a.y) - p.y) - ey * (double(a.x) - p.x));
            const double g = sign * (ex * d.y - ey * d.x);
            if (g == 0.0) {
                if (f < 0.0) return;
                continue;
            }
            const double s = -f / g;
            if (g > 0.0) t0 = std::max(t0, s);
            else t1 = std::min(t1, s);
            if (t0 > t1) return;
        }
        for (const double s : {t0, t1}) {
            const float x = float(a.x + s * d.x), y = float(a.y + s * d.y);
            out.Add({float(s), {x, y, 0.0f}});
        }
    };
    for (const TrnChunk* c : t->chunkGrid.slots) {
        if (!c || !(c->flags & TrnChunkCreated)) continue;
        auto corner = [&](uint32_t x, uint32_t y) {
            return Vector3{c->worldX + 96.0f * float(x), c->worldY - 96.0f * float(y),
                           *t->map.heights.At(32 * c->column + x, 32 * c->row + y)};
        };
        if (c->flags & TrnChunkModelFull) {
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    const Vector3 ul[3] = {corner(x, y), corner(x + 1, y), corner(x, y + 1)};
                    const Vector3 lr[3] = {corner(x + 1, y), corner(x + 1, y + 1), corner(x, y + 1)};
                    clip(ul), clip(lr);
                }
            continue;
        }
        Array<uint16_t> idx;
        TrnBoxTriangles(c->current, &idx);
        for (uint32_t i = 0; i + 2 < idx.Count(); i += 3) {
            Vector3 v[3];
            for (uint32_t j = 0; j < 3; ++j) v[j] = corner(T.vertex[idx[i + j]][0], T.vertex[idx[i + j]][1]);
            clip(v);
        }
    }
    for (uint32_t i = 0; i < out.Count(); ++i) out[i].p.z = DrawnHeight(q, out[i].p.x, out[i].p.y);
    std::sort(out.Data(), out.Data() + out.Count(), [](const Crossing& l, const Crossing& r) { return l.t < r.t; });
    return out;
}

// The profile against the crossings of every drawn triangle: every point after the start is a
// crossing (or the end); every crossing lies within one unit and a half of a profile point (the
// walk steps one unit past each edge it leaves, so it may pass a sliver of a triangle near a
// vertex without stopping); the start is the ground's altitude there; the end is the segment's,
// unless the walk stopped short of it (then the last edge it crossed).
TEST(TrnQueryLine, ProfileHoldsTheCrossingsOfTheDrawnTriangles) {
    LiveTerrain q;
    const float g = 96.0f * 32.0f;
    struct Case {
        Vector2 a, b;
    };
    const Case cases[] = {
        {{100.0f, 200.0f}, {12000.0f, 11000.0f}},          // across most chunks
        {{2000.0f, 2500.0f}, {4500.0f, 2600.0f}},          // over one chunk border
        {{96.0f * 5, 300.0f}, {96.0f * 5, 9000.0f}},       // along a sample line
        {{300.0f, 96.0f * 7}, {8000.0f, 96.0f * 7}},       // along a sample row
        {{g - 1000.0f, g + 1000.0f}, {g + 1000.0f, g - 1000.0f}}, // along cell diagonals through a chunk corner
        {{g + 500.0f, g + 500.0f}, {g + 500.0f + 50.0f, g + 500.0f + 20.0f}}, // short
        {{-800.0f, 5000.0f}, {13000.0f, 5200.0f}},         // enters and leaves the terrain
        {{6000.0f, 6000.0f}, {6003.0f, 6001.0f}},          // shorter than the step limit, from an edge
        {{4500.0f, 5000.3f}, {4610.0f, 5001.0f}},          // last edge two units before the end
    };
    uint32_t s = 777;
    auto rnd = [&]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    Array<Case> all;
    for (const Case& c : cases) all.Add(c);
    for (int k = 0; k < 12; ++k) all.Add({{rnd() * 12288.0f, rnd() * 12288.0f}, {rnd() * 12288.0f, rnd() * 12288.0f}});
    for (uint32_t k = 0; k < all.Count(); ++k) {
        const Vector2 a = all[k].a, b = all[k].b;
        const Array<Crossing> want = DrawnCrossings(q, a, b);
        ASSERT_GE(want.Count(), 2u) << k;
        float alt = 0.0f;
        TerrainQueryAltitudeLod(q.t, {want[0].p.x, want[0].p.y, 0.0f}, &alt);
        Array<Vector3> out;
        ASSERT_EQ(1u, TrnQueryLine(q.t, a, b, &out)) << k;
        ASSERT_GE(out.Count(), 2u) << k;
        // The start: where the segment enters the terrain, at the altitude there (or an edge
        // crossing there, when the start lies on the edge and the two merge within 0.1).
        const Vector3& first = out[0];
        EXPECT_NEAR(want[0].p.x, first.x, 0.05f) << k;
        EXPECT_NEAR(want[0].p.y, first.y, 0.05f) << k;
        EXPECT_NEAR(alt, first.z, 0.1f) << k;
        // The end: the last crossing (the segment's end when it ends on the terrain). Stepping
        // stops once less than the square root of 10 units remain past the unit stepped beyond
        // the last edge: then that edge's crossing closes the profile and the end is not added.
        const Crossing* last = &want[want.Count() - 1];
        const Vector3& end = out[out.Count() - 1];
        // (A segment wholly inside one triangle crosses no edge: its end is always added.)
        bool endAdded = true;
        if (q.Inside(b.x, b.y) && want.Count() > 2) {
            const Crossing& edge = want[want.Count() - 2];
            const float left = std::hypot(b.x - edge.p.x, b.y - edge.p.y) - 1.0f;
            ASSERT_TRUE(std::fabs(left - std::sqrt(10.0f)) > 0.05f) << k; // clear of the limit
            if (left < std::sqrt(10.0f)) endAdded = false, last = &edge;
        }
        EXPECT_NEAR(last->p.x, end.x, 0.05f) << k;
        EXPECT_NEAR(last->p.y, end.y, 0.05f) << k;
        EXPECT_NEAR(last->p.z, end.z, 0.05f) << k;
        if (q.Inside(b.x, b.y) && endAdded) {
            EXPECT_NEAR(b.x, end.x, 0.01f) << k;
            EXPECT_NEAR(b.y, end.y, 0.01f) << k;
        }
        for (uint32_t i = 1; i < out.Count(); ++i) {
            float best = kInf;
            for (uint32_t j = 0; j < want.Count(); ++j) {
                const Vector3& w = want[j].p;
                best = std::fmin(best, std::fmax(std::fabs(w.x - out[i].x), std::fmax(std::fabs(w.y - out[i].y),
                                                                                  std::fabs(w.z - out[i].z))));
            }
            EXPECT_LT(best, 0.05f) << k << " point " << i;
        }
        for (uint32_t j = 0; j < want.Count() - (endAdded ? 0u : 1u); ++j) {
            float best = kInf;
            for (uint32_t i = 0; i < out.Count(); ++i)
                best = std::fmin(best, std::hypot(want[j].p.x - out[i].x, want[j].p.y - out[i].y));
            EXPECT_LT(best, 1.5f) << k << " crossing " << j;
        }
    }
}

Array<Vector3> GeosetTriangles(HGrGeoset g) {
    GrTransLoadIdentity(GrStackObject);
    Array<Vector3> out;
    GrGeosetCollectTriangles(g, {0.0f, 0.0f, -1.0e6f}, {0, 0, 1}, 1.0e6f, &out);
    return out;
}

TEST(TrnQueryShape, CircleAndQuadGeosetsFollowTheTriangleSet) {
    LiveTerrain q;
    HGrGeoset g = HGrGeoset::None;
    uint32_t hash = 0, changed = 9;
    const Vector3 circle{9000.0f, 4000.0f, 300.0f};
    TrnQueryGeoCircle(q.t, circle, &g, &hash, &changed);
    ASSERT_NE(HGrGeoset::None, g);
    EXPECT_EQ(1u, changed);
    EXPECT_NE(0u, hash);
    const Array<Vector3> tris = GeosetTriangles(g);
    ASSERT_GT(tris.Count(), 0u);
    for (uint32_t i = 0; i < tris.Count(); ++i) {
        EXPECT_LT(std::fabs(tris[i].x - circle.x), circle.z + 3072.0f);
        EXPECT_NEAR(DrawnHeight(q, tris[i].x, tris[i].y), tris[i].z, 0.05f);
    }
    // The same circle again keeps the geoset.
    const HGrGeoset first = g;
    const uint32_t firstHash = hash;
    TrnQueryGeoCircle(q.t, circle, &g, &hash, &changed);
    EXPECT_EQ(0u, changed);
    EXPECT_EQ(first, g);
    EXPECT_EQ(firstHash, hash);
    // A quad around the same place builds another set; radius 0 releases.
    const Vector2 quad[4] = {{8800.0f, 3800.0f}, {9300.0f, 3850.0f}, {9250.0f, 4300.0f}, {8850.0f, 4200.0f}};
    TrnQueryGeoQuad(q.t, quad, &g, &hash, &changed);
    EXPECT_EQ(1u, changed);
    ASSERT_NE(HGrGeoset::None, g);
    TrnQueryGeoQuad(q.t, quad, &g, &hash, &changed);
    EXPECT_EQ(0u, changed);
    TrnQueryGeoCircle(q.t, {9000.0f, 4000.0f, 0.0f}, &g, &hash, &changed);
    EXPECT_EQ(HGrGeoset::None, g);
    EXPECT_EQ(0u, hash);
    EXPECT_EQ(1u, changed);
    // Outside the terrain: nothing.
    TrnQueryGeoCircle(q.t, {-9000.0f, 4000.0f, 50.0f}, &g, &hash, &changed);
    EXPECT_EQ(HGrGeoset::None, g);
    // A shape over more than 5,461 triangles keeps the first 5,461.
    TrnQueryGeoCircle(q.t, {6144.0f, 6144.0f, 5000.0f}, &g, &hash, &changed);
    ASSERT_NE(HGrGeoset::None, g);
    EXPECT_EQ(3u * 5461u, GeosetTriangles(g).Count());
    GrGeosetClose(g);
}

// The walks that descend a chunk's quadtree and bintrees give exactly the drawn triangles whose
// bounds the reach reaches, in the drawn list's order; a reach over the whole chunk gives the
// whole list.
TEST(TrnQueryReach, DescentFindsTheDrawnTrianglesUnderTheQuery) {
    LiveTerrain q;
    const TrnTables& T = TrnTablesGet();
    uint32_t s = 777, chunks = 0, partial = 0;
    auto rnd = [&]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (const TrnChunk* c : q.t->chunkGrid.slots) {
        if (!c || !(c->flags & TrnChunkCreated) || (c->flags & TrnChunkModelFull)) continue;
        ++chunks;
        Array<uint16_t> all, whole;
        TrnBoxTriangles(c->current, &all);
        TrnReach everything;
        everything.x0 = everything.y0 = -64.0f;
        everything.x1 = everything.y1 = 96.0f;
        TrnBoxTrianglesIn(c->current, everything, &whole);
        ASSERT_EQ(all.Count(), whole.Count());
        for (uint32_t i = 0; i < all.Count(); ++i) ASSERT_EQ(all[i], whole[i]);
        for (int k = 0; k < 30; ++k) {
            const float wx = c->worldX + rnd() * 3600.0f - 300.0f, wy = c->worldY - rnd() * 3600.0f + 300.0f;
            const float r = rnd() * (k % 3 == 0 ? 1500.0f : 150.0f);
            TrnReach reach = TrnReachOfWorldBox(q.t, c->column, c->row, wx - r, wy - r, wx + r, wy + r);
            if (k % 2) {
                const Vector2 from{wx - r, wy + r * 0.3f}, to{wx + r, wy - r * 0.7f};
                reach = TrnReachOfWorldBox(q.t, c->column, c->row, from.x, to.y, to.x, from.y);
                TrnReachAddSegment(&reach, q.t, c->column, c->row, from, to);
            }
            Array<uint16_t> got, want;
            TrnBoxTrianglesIn(c->current, reach, &got);
            for (uint32_t i = 0; i + 2 < all.Count(); i += 3) {
                float x0 = 99.0f, x1 = -99.0f, y0 = 99.0f, y1 = -99.0f;
                for (uint32_t j = 0; j < 3; ++j) {
                    x0 = std::fmin(x0, float(T.vertex[all[i + j]][0])), x1 = std::fmax(x1, float(T.vertex[all[i + j]][0]));
                    y0 = std::fmin(y0, float(T.vertex[all[i + j]][1])), y1 = std::fmax(y1, float(T.vertex[all[i + j]][1]));
                }
                if (reach.Reaches(x0, y0, x1, y1))
                    for (uint32_t j = 0; j < 3; ++j) want.Add(all[i + j]);
            }
            ASSERT_EQ(want.Count(), got.Count()) << k;
            for (uint32_t i = 0; i < want.Count(); ++i) ASSERT_EQ(want[i], got[i]) << k;
            partial += got.Count() < all.Count() ? 1 : 0;
        }
    }
    EXPECT_GT(chunks, 0u);
    EXPECT_GT(partial, 0u);
}

// Both altitude queries give exactly what every triangle of the mesh they read would give (and,
// on the drawn mesh, every node wholly inside the disk).
TEST(TrnQueryReach, AltitudesEqualATestOfEveryTriangle) {
    LiveTerrain q;
    const TrnTables& T = TrnTablesGet();
    const CTerrain* t = q.t;
    auto corner = [&](uint32_t col, uint32_t row, float px, float py) {
        return Vector3{t->rect.left + 96.0f * float(col) - px, t->rect.top - 96.0f * float(row) - py, *t->map.heights.At(col, row)};
    };
    auto cells = [&](uint32_t cx, uint32_t cy, float px, float py, float r, float* alt, Vector3* sum) {
        uint32_t found = 0;
        for (uint32_t row = 32 * cy; row < 32 * cy + 32; ++row)
            for (uint32_t col = 32 * cx; col < 32 * cx + 32; ++col) {
                found |= TriangleAltitudeInDisk(corner(col, row, px, py), corner(col + 1, row, px, py),
                                                corner(col, row + 1, px, py), r, alt, sum);
                found |= TriangleAltitudeInDisk(corner(col + 1, row, px, py), corner(col + 1, row + 1, px, py),
                                                corner(col, row + 1, px, py), r, alt, sum);
            }
        return found;
    };
    uint32_t s = 31337;
    auto rnd = [&]() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (int k = 0; k < 300; ++k) {
        const float px = rnd() * 12288.0f, py = rnd() * 12288.0f;
        const float r = k % 4 == 0 ? 0.0f : (k % 4 == 1 ? rnd() * 3.0f : rnd() * (k % 4 == 2 ? 60.0f : 700.0f));
        const float rr = std::fmax(r, 1.0f);
        float full = kNaN, lod = kNaN, wantFull = kInf, wantLod = kInf;
        Vector3 n{}, sum{0.0f, 0.0f, 0.0f};
        uint32_t found = 0, foundLod = 0;
        for (uint32_t cy = 0; cy < 4; ++cy)
            for (uint32_t cx = 0; cx < 4; ++cx) {
                found |= cells(cx, cy, px, py, rr, &wantFull, &sum);
                const TrnChunk* c = t->chunkGrid.At({cx, cy});
                if (!c || !(c->flags & TrnChunkCreated) || (c->flags & TrnChunkModelFull)) {
                    foundLod |= cells(cx, cy, px, py, rr, &wantLod, nullptr);
                    continue;
                }
                Array<uint16_t> idx;
                TrnBoxTriangles(c->current, &idx);
                for (uint32_t i = 0; i + 2 < idx.Count(); i += 3) {
                    Vector3 v[3];
                    for (uint32_t j = 0; j < 3; ++j)
                        v[j] = corner(32 * cx + T.vertex[idx[i + j]][0], 32 * cy + T.vertex[idx[i + j]][1], px, py);
                    foundLod |= TriangleAltitudeInDisk(v[0], v[1], v[2], rr, &wantLod, nullptr);
                }
                // Nodes wholly inside the disk give their highest sample (the triangles inside
                // them give nothing higher).
                const float inside = HighestSampleOfNodesInside(t, c, px, py, rr);
                wantLod = std::fmin(wantLod, inside);
                foundLod |= inside < kInf ? 1u : 0u;
            }
        ASSERT_EQ(1u, found);
        ASSERT_EQ(1u, TerrainQueryAltitude(q.t, {px, py, r}, &full, &n)) << k;
        ASSERT_EQ(1u, TerrainQueryAltitudeLod(q.t, {px, py, r}, &lod)) << k;
        EXPECT_EQ(wantFull, full) << k << " " << px << " " << py << " " << r;
        EXPECT_EQ(wantLod, lod) << k << " " << px << " " << py << " " << r;
        float len2 = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
        MathFastInvSqrt(&len2);
        EXPECT_NEAR(sum.x * len2, n.x, 1e-5f) << k;
        EXPECT_NEAR(sum.y * len2, n.y, 1e-5f) << k;
        EXPECT_NEAR(sum.z * len2, n.z, 1e-5f) << k;
        EXPECT_EQ(1u, foundLod);
    }
}

// A busy terrain (its reserved word not 0) is misuse of every query that walks its meshes.
HV_CHILD_CASE(QueryLineOnABusyTerrain) {
    QueryTerrain q(1, 1);
    q.t->reserved = 1;
    Array<Vector3> out;
    TrnQueryLine(q.t, {100.0f, 100.0f}, {200.0f, 200.0f}, &out);
}
HV_CHILD_CASE(QueryCircleOnABusyTerrain) {
    QueryTerrain q(1, 1);
    q.t->reserved = 1;
    HGrGeoset g = HGrGeoset::None;
    uint32_t hash = 0, changed = 0;
    TrnQueryGeoCircle(q.t, {100.0f, 100.0f, 50.0f}, &g, &hash, &changed);
}
HV_CHILD_CASE(QueryQuadOnABusyTerrain) {
    QueryTerrain q(1, 1);
    q.t->reserved = 1;
    HGrGeoset g = HGrGeoset::None;
    uint32_t hash = 0, changed = 0;
    const Vector2 quad[4] = {{0.0f, 0.0f}, {0.0f, 100.0f}, {100.0f, 100.0f}, {100.0f, 0.0f}};
    TrnQueryGeoQuad(q.t, quad, &g, &hash, &changed);
}
HV_CHILD_CASE(QueryNormalOnABusyTerrain) {
    QueryTerrain q(1, 1);
    q.t->reserved = 1;
    Vector3 n{};
    TrnQueryNormal(q.t, {100.0f, 100.0f}, &n);
}

TEST(TrnQueryMisuse, ABusyTerrainStopsTheProgram) {
    HvExpectAsserts({{"QueryLineOnABusyTerrain", "TrnQueryLine", 301},
                     {"QueryCircleOnABusyTerrain", "TrnQueryGeo", 601},
                     {"QueryQuadOnABusyTerrain", "TrnQueryGeo", 701},
                     {"QueryNormalOnABusyTerrain", "TrnQueryGeo", 1101}});
}

TEST(TrnQueryShape, SequentialIndices) {
    for (const uint32_t n : {1u, 2u, 7u, 16383u}) {
        uint16_t* idx = TrnSequentialIndices(n);
        for (uint32_t i = 0; i < ((n + 1) & ~1u); ++i) ASSERT_EQ(i, idx[i]);
        MemFree(idx);
    }
}

} // namespace
