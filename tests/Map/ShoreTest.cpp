// Shore: the chunk's checks, the strips of chains in cells, the window around the camera, the
// two wave layers and the drawing of the visible cells.
#include "Engine/Map/MapVis.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Gr/GrModel.h"
#include "MapGrSupport.h"

#include <cmath>
#include <cstring>
#include <functional>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_shore_test {

constexpr double kPi = 3.14159265358979323846;

namespace {

using Bytes = std::vector<uint8_t>;

void U32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
void F32(Bytes* b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(b, v);
}

struct ChainDesc {
    uint32_t flags;
    float level, opacity, rate;
    std::vector<Vector2> points;
    uint32_t texture;
};

Bytes ShoreChunk(const std::vector<ChainDesc>& chains, bool end = true) {
    Bytes b;
    U32(&b, ShoreMagic);
    U32(&b, ShoreVersion);
    U32(&b, uint32_t(chains.size()));
    for (const ChainDesc& c : chains) {
        U32(&b, c.flags);
        F32(&b, c.level);
        F32(&b, c.opacity);
        F32(&b, c.rate);
        U32(&b, uint32_t(c.points.size()));
        for (const Vector2& p : c.points) {
            F32(&b, p.x);
            F32(&b, p.y);
        }
        U32(&b, c.texture);
    }
    if (end) {
        b.push_back(255);
        U32(&b, 0);
    }
    return b;
}

// Two packed names, the list ended by an empty one.
const wchar_t kDeps[] = {0x101, 0x100, 0, 0x102, 0x100, 0, 0};
const Rect kRect = {-3072 * 4, -3072 * 4, 3072 * 4, 3072 * 4};

class ShoreTest : public MapDeviceTest {};

TEST_F(ShoreTest, ChunksThatBreakTheFormatAreRefused) {
    const ChainDesc good{0, 0, 0.5f, 1, {{0, 0}, {100, 0}}, 1};
    struct Case {
        const char* what;
        std::function<Bytes()> make;
    };
    const Case cases[] = {
        {"magic", [&] { Bytes b = ShoreChunk({good}); b[0] ^= 1; return b; }},
        {"version", [&] { Bytes b = ShoreChunk({good}); b[4] = 2; return b; }},
        {"truncated", [&] { Bytes b = ShoreChunk({good}); b.resize(b.size() - 9); return b; }},
        {"opacity", [&] { ChainDesc c = good; c.opacity = 1.5f; return ShoreChunk({c}); }},
        {"negative opacity", [&] { ChainDesc c = good; c.opacity = -0.1f; return ShoreChunk({c}); }},
        {"no points", [&] { ChainDesc c = good; c.points.clear(); return ShoreChunk({c}); }},
        {"texture past the names", [&] { ChainDesc c = good; c.texture = 2; return ShoreChunk({c}); }},
        {"no end section", [&] { return ShoreChunk({good}, false); }},
        {"huge chain count", [&] { Bytes b = ShoreChunk({good}); b[8] = 0xFF; b[9] = 0xFF; return b; }},
    };
    for (const Case& c : cases) {
        const Bytes b = c.make();
        EXPECT_EQ(ShoreLoad(kRect, b.data(), uint32_t(b.size()), kDeps), nullptr) << c.what;
    }
    const Bytes b = ShoreChunk({good, {1, 5, 1, 0, {{1, 2}, {3, 4}, {5, 0}}, 0}});
    Shore* s = ShoreLoad(kRect, b.data(), uint32_t(b.size()), kDeps);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->chains.Count(), 2u);
    EXPECT_EQ(s->chains[1]->closed, 1u);
    EXPECT_EQ(s->chains[1]->box[2], 5.0f);
    EXPECT_EQ(s->chains[0]->texture[0], wchar_t(0x102));
    ShoreDestroy(s);
    // Without names no texture index is valid.
    EXPECT_EQ(ShoreLoad(kRect, b.data(), uint32_t(b.size()), nullptr), nullptr);
}

TEST_F(ShoreTest, WavePhasesGiveOffsetsAndIntensities) {
    struct Case {
        float phase, offset, intensity;
    };
    const Case cases[] = {{0.5f, 0.0625f, 0.9f}, {0.0f, -1.0f, 0.5f}, {0.25f, float(std::sin(0.25 * kPi) * 1.0625 - 1), 0.4f * std::pow(0.5f, 8.0f) + 0.5f}, {0.75f, float(std::cos(0.125 * kPi) * 1.0625 - 1), float(std::cos(0.25 * kPi) * 0.9)}};
    for (const Case& c : cases) {
        float o = 0, i = 0;
        ShoreWave(c.phase, &o, &i);
        EXPECT_NEAR(o, c.offset, 1e-6f) << c.phase;
        EXPECT_NEAR(i, c.intensity, 1e-6f) << c.phase;
    }
}

ShoreChain Chain(const std::vector<Vector2>& points, uint32_t closed, float opacity = 1.0f) {
    ShoreChain c{};
    c.points.SetStep(16);
    for (const Vector2& p : points) c.points.Add(p);
    c.closed = closed;
    c.level = 11;
    c.opacity = opacity;
    c.width = c.height = 128;
    return c;
}

TEST_F(ShoreTest, OpenChainsFadeAtBothEndsAndClosedOnesDoNot) {
    const float cell[4] = {0, 0, 3072, 3072};
    const ShoreChain open = Chain({{100, 100}, {200, 100}, {300, 100}}, 0);
    Array<ShoreVertex> v;
    Array<uint16_t> idx;
    ASSERT_EQ(ShoreBuildStrip(open, cell, &v, &idx), 1u);
    ASSERT_EQ(v.Count(), 6u);
    EXPECT_EQ(idx.Count(), 12u);
    EXPECT_EQ(v[1].color >> 24, 0u);   // inner vertex of the first point
    EXPECT_EQ(v[3].color >> 24, 255u); // the middle point
    EXPECT_EQ(v[5].color >> 24, 0u);   // the last point
    for (uint32_t k = 0; k < 6; k += 2) {
        EXPECT_EQ(v[k].color >> 24, 0u); // outer vertices are clear
        EXPECT_EQ(v[k].z, 5.0f);         // (L - 1) / 2
        EXPECT_EQ(v[k + 1].z, 10.0f);    // L - 1
        EXPECT_EQ(v[k].v, 1.0f);
        EXPECT_EQ(v[k + 1].v, 0.0f);
    }
    // The outer edge lies K = 6/7 x 128 along the left normal (+y for a chain going +x).
    EXPECT_NEAR(v[2].y - v[3].y, 128.0f * 6.0f / 7.0f, 1e-3f);
    EXPECT_NEAR(v[2].u, 7.0f / 6.0f * 100.0f / 128.0f, 1e-2f);

    const ShoreChain closed = Chain({{100, 100}, {200, 100}, {200, 200}, {100, 200}}, 1, 0.5f);
    Array<ShoreVertex> cv;
    Array<uint16_t> ci;
    ASSERT_EQ(ShoreBuildStrip(closed, cell, &cv, &ci), 1u);
    EXPECT_EQ(cv.Count(), 10u); // four points and the first again
    for (uint32_t k = 1; k < cv.Count(); k += 2) EXPECT_EQ(cv[k].color >> 24, 127u) << k;
}

TEST_F(ShoreTest, AChainCrossingACellBorderIsSplitBetweenTheCells) {
    const ShoreChain c = Chain({{2900, 10}, {3000, 10}, {3100, 10}, {3200, 10}}, 0);
    const float left[4] = {0, 0, 3072, 3072}, right[4] = {3072, 0, 6144, 3072};
    Array<ShoreVertex> a, b;
    Array<uint16_t> ai, bi;
    ASSERT_EQ(ShoreBuildStrip(c, left, &a, &ai), 1u);
    ASSERT_EQ(ShoreBuildStrip(c, right, &b, &bi), 1u);
    // Left: segments from 2900 and 3000; its strip ends at the first point outside, 3100.
    ASSERT_EQ(a.Count(), 6u);
    EXPECT_EQ(a[5].x, 3100.0f);
    EXPECT_EQ(ai.Count(), 12u);
    // Right: the segment from 3100 only.
    ASSERT_EQ(b.Count(), 4u);
    EXPECT_EQ(b[1].x, 3100.0f);
    EXPECT_EQ(b[3].x, 3200.0f);
    EXPECT_EQ(bi.Count(), 6u);
}

TEST_F(ShoreTest, TheWindowFollowsTheCameraOnlyInTheGround) {
    const Bytes bytes = ShoreChunk({{0, 0, 0.8f, 0, {{-100, 50}, {100, 50}, {300, 60}}, 0},
                                    {0, 0, 0.8f, 2, {{5000, 50}, {5100, 60}}, 1}});
    Shore* s = ShoreLoad(kRect, bytes.data(), uint32_t(bytes.size()), kDeps);
    ASSERT_NE(s, nullptr);
    ShoreUpdate(s, {10, 10, -500}, 0.1f, 0);
    EXPECT_EQ(s->window[0], 0);
    EXPECT_EQ(s->window[2], 8); // clamped to the map's 8 cells
    const int32_t before[4] = {s->window[0], s->window[1], s->window[2], s->window[3]};
    const HGrModel a = s->cells[(4 - s->window[1]) * ShoreWindow + (4 - s->window[0])].a;
    ASSERT_NE(a, HGrModel::None); // the cell holding the first chain (column 4, row 4)
    // Only z changes: nothing moves.
    ShoreUpdate(s, {10, 10, -5000}, 0.1f, 0);
    EXPECT_EQ(std::memcmp(before, s->window, sizeof before), 0);
    EXPECT_EQ(s->cells[(4 - s->window[1]) * ShoreWindow + (4 - s->window[0])].a, a);
    // Into the next cell east: the window moves, the kept cell keeps its models.
    ShoreUpdate(s, {3100, 10, -500}, 0.1f, 0);
    EXPECT_EQ(s->window[0], 0);
    EXPECT_EQ(s->window[2], 8);
    ShoreUpdate(s, {3 * 3072 + 10, 10, -500}, 0.1f, 0);
    EXPECT_EQ(s->window[0], 2);
    EXPECT_EQ(s->cells[(4 - s->window[1]) * ShoreWindow + (4 - s->window[0])].a, a);
    // Drawing: every bit set shows both layers of the three cells with strips (the first
    // chain crosses from column 3 into column 4; the second lies in column 5).
    MapVisFillMasks();
    Array<HGrModel> list;
    EXPECT_EQ(ShoreRender(s, &list), 6u);
    // No bits: nothing.
    MapVisReset();
    std::memset(const_cast<uint32_t*>(MapGetVisMask(0, 4)), 0, 25 * 4);
    list.Truncate(0);
    EXPECT_EQ(ShoreRender(s, &list), 0u);
    ShoreDestroy(s);
}

TEST_F(ShoreTest, LightMixesTheTwoColoursByTheDirection) {
    Shore* s = ShoreCreate(kRect);
    const uint8_t c1[3] = {255, 0, 100}, c2[3] = {0, 255, 100};
    ShoreSetLight(s, {0, 0, 0.5f}, c1, 1.0f, c2, 0.5f);
    EXPECT_EQ(s->light[0], 127);
    EXPECT_EQ(s->light[1], 127);
    EXPECT_EQ(s->light[2], uint8_t(std::floor((100.0f * 0.5f / 255.0f + 0.5f * 100.0f / 255.0f) * 255.0f)));
    ShoreSetLight(s, {0, 0, 4.0f}, c1, 1.0f, c2, 1.0f);
    EXPECT_EQ(s->light[0], 255);
    ShoreSetLight(s, {0, 0, -4.0f}, c1, 1.0f, c2, 0.0f);
    EXPECT_EQ(s->light[0], 0);
    ShoreDestroy(s);
}

TEST_F(ShoreTest, TheWavesTintThePartsWithTheLightInItsOwnByteOrder) {
    // The second chain lies level along y = 50 (a box without height): its cell draws it too.
    const Bytes bytes = ShoreChunk({{0, 0, 0.8f, 0, {{-100, 50}, {100, 50}, {300, 60}}, 0},
                                    {0, 0, 0.8f, 0, {{5000, 50}, {5100, 50}}, 1}});
    Shore* s = ShoreLoad(kRect, bytes.data(), uint32_t(bytes.size()), kDeps);
    ASSERT_NE(s, nullptr);
    // Light bytes as the environment stores them (blue, green, red): 200, 100, 20.
    const uint8_t c1[3] = {0, 0, 0}, c2[3] = {200, 100, 20};
    ShoreSetLight(s, {0, 0, 0}, c1, 1.0f, c2, 1.0f);
    ShoreUpdate(s, {10, 10, -500}, 0.1f, 0);
    const HGrModel a = s->cells[(4 - s->window[1]) * ShoreWindow + (4 - s->window[0])].a;
    ASSERT_NE(a, HGrModel::None);
    // Rate 0: intensity 0.9 gives alpha floor(0.9 x 255) = 229.
    EXPECT_EQ(GrModelFromHandle(a)->parts[0].color, Color32(200u | 100u << 8 | 20u << 16 | 229u << 24));
    EXPECT_NE(s->cells[(4 - s->window[1]) * ShoreWindow + (5 - s->window[0])].a, HGrModel::None);
    ShoreDestroy(s);
}

} // namespace

} // namespace map_shore_test
