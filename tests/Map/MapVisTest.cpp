// Map visibility: the grid over terrains of known heights, the sweep and its water layer, the
// pyramids, the block cache and the VisData chunk with its checks.
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnMap.h"
#include "MapTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>* out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

class MapVisTest : public MapContextTest {
protected:
    void SetUp() override {
        MapContextTest::SetUp();
        MapVisReset();
    }
    // A current map of side x side world units with a flat terrain at -100.
    MapRecord* MakeMap(float side) {
        MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
        MapRecord* record = MapCreate(MapFormClient, {side, side}, &progress);
        MapSetCurrent(record);
        MapVisReset();
        return record;
    }
    static ITerrain::CTerrain* Terrain(MapRecord* r) { return static_cast<ITerrain::CTerrain*>(r->terrain); }
    // Sets every sample of the terrain from a function of its world position.
    static void Shape(MapRecord* r, const std::function<float(float x, float y)>& height) {
        ITerrain::CTerrain* t = Terrain(r);
        for (uint32_t y = 0; y <= t->height; ++y)
            for (uint32_t x = 0; x <= t->width; ++x)
                *t->map.heights.At(x, y) = height(t->rect.left + 96.0f * x, t->rect.top - 96.0f * y);
    }
    static uint32_t RawBit(uint32_t layer, int32_t x, int32_t y) {
        return MapVisGetRawMask(layer)[uint32_t(y) * MapVisRawWords + uint32_t(x) / 32] >> (uint32_t(x) % 32) & 1u;
    }
    static uint32_t CountRaw(uint32_t layer) {
        uint32_t n = 0;
        for (uint32_t y = 0; y < MapVisGridCells; ++y)
            for (uint32_t x = 0; x < MapVisGridCells; ++x) n += RawBit(layer, int32_t(x), int32_t(y));
        return n;
    }
};

TEST_F(MapVisTest, TheEyeCellStaysWithinTheWindowAtEveryEdge) {
    MakeMap(12288);
    Rect r;
    MapGetRect(&r);
    struct Case {
        float x, y;
    };
    const Case cases[] = {{r.left, 0},  {r.right, 0},           {0, r.top},  {0, r.bottom}, {r.left, r.bottom},
                          {-1e9f, 1e9f}, {r.left + 95.9f, 100}, {1000, -20}};
    for (const Case& c : cases) {
        MapVisUpdate({c.x, c.y, -500}, 1e9f);
        int32_t ex = 0, ey = 0;
        MapVisGetEyeCell(&ex, &ey);
        EXPECT_GE(ex, 192) << c.x << "," << c.y;
        EXPECT_LE(ex, 207) << c.x << "," << c.y;
        EXPECT_GE(ey, 192) << c.x << "," << c.y;
        EXPECT_LE(ey, 207) << c.x << "," << c.y;
    }
    // Exactly on minX the eye is in the map's first column: the window starts 12 blocks before.
    MapVisUpdate({r.left, 0, -500}, 1e9f);
    int32_t u = 0, w = 0, ex = 0;
    MapVisGetOrigin(&u, &w);
    MapVisGetEyeCell(&ex, nullptr);
    EXPECT_EQ(u, -384);
    EXPECT_EQ(ex, 192);
}

TEST_F(MapVisTest, AFlatPlainSeenFromAboveIsVisibleToTheGridEdge) {
    MapRecord* map = MakeMap(3072.0f * 32);
    (void)map;
    const uint32_t result = MapVisUpdate({100, 100, -5000}, 1e9f);
    EXPECT_EQ(result & MapVisRebuilt, uint32_t(MapVisRebuilt));
    EXPECT_EQ(result & MapVisWaterInView, 0u);
    // Every cell inside the grid's outer ring (the ring is a wall of its own).
    for (int32_t y = 1; y < 399; ++y)
        for (int32_t x = 1; x < 399; ++x) ASSERT_EQ(RawBit(0, x, y), 1u) << x << "," << y;
    EXPECT_EQ(CountRaw(1), 0u);
    // Without a device every row keeps its whole span: level 0 is the raw mask.
    for (uint32_t level = 0; level < MapVisLevels; ++level) {
        const uint32_t cells = MapVisMaskCells(level);
        for (uint32_t y = 1; y + 1 < cells; ++y)
            for (uint32_t x = 1; x + 1 < cells; ++x) ASSERT_EQ(MapVisMaskTest(0, level, x, y), 1u) << level;
    }
}

TEST_F(MapVisTest, CellsBehindARidgeAreHiddenAndTheRidgeIsSeen) {
    MapRecord* map = MakeMap(3072.0f * 32);
    // A ridge 3000 units high across the map 20 grid cells north of the eye (y grows north).
    Shape(map, [](float, float y) { return (y > 3000.0f && y < 5000.0f) ? -3100.0f : -100.0f; });
    MapVisUpdate({96, 96, -300}, 1e9f);
    int32_t ex = 0, ey = 0;
    MapVisGetEyeCell(&ex, &ey);
    // Straight north: the plain before the ridge and the ridge are visible; far behind is not.
    EXPECT_EQ(RawBit(0, ex, ey - 5), 1u);
    int32_t ridge = -1;
    for (int32_t y = ey; y > 0; --y) {
        float top = 0;
        MapVisGetCell(uint32_t(ex), uint32_t(y), &top, nullptr);
        if (top < -3000.0f) {
            ridge = y;
            break;
        }
    }
    ASSERT_GT(ridge, 0);
    EXPECT_EQ(RawBit(0, ex, ridge), 1u);
    for (int32_t y = ridge - 15; y > ridge - 45; --y) EXPECT_EQ(RawBit(0, ex, y), 0u) << y;
    // South, away from the ridge, everything is visible to the edge.
    EXPECT_EQ(RawBit(0, ex, 398), 1u);
}

TEST_F(MapVisTest, GroundBelowTheZeroPlaneCountsAsZero) {
    MapRecord* map = MakeMap(3072.0f * 8);
    Shape(map, [](float, float) { return 500.0f; });
    MapVisUpdate({0, 0, -500}, 1e9f);
    int32_t ex = 0, ey = 0;
    MapVisGetEyeCell(&ex, &ey);
    float top = 1, bottom = 1;
    MapVisGetCell(uint32_t(ex), uint32_t(ey), &top, &bottom);
    EXPECT_EQ(bottom, 0.0f);
    EXPECT_EQ(top, -240.0f);
}

TEST_F(MapVisTest, WaterIsInViewOnlyWhereSightReachesTheWaterLevel) {
    MapRecord* map = MakeMap(3072.0f * 32);
    // Lines of sight stay above water z 1000 everywhere.
    EXPECT_EQ(MapVisUpdate({0, 0, -5000}, 1000.0f) & MapVisWaterInView, 0u);
    EXPECT_EQ(CountRaw(1), 0u);
    // A changed water level sweeps again; ground at -100 lies under water at -200.
    const uint32_t r = MapVisUpdate({0, 0, -5000}, -200.0f);
    EXPECT_EQ(r & MapVisRebuilt, uint32_t(MapVisRebuilt));
    EXPECT_EQ(r & MapVisWaterInView, uint32_t(MapVisWaterInView));
    EXPECT_GT(CountRaw(1), 0u);
    // A lake only in the north half of the map.
    Shape(map, [](float, float y) { return y > 6000.0f ? 300.0f : -100.0f; });
    MapVisReset();
    MapVisUpdate({0, 0, -5000}, -50.0f);
    int32_t ex = 0, ey = 0;
    MapVisGetEyeCell(&ex, &ey);
    EXPECT_EQ(RawBit(1, ex, ey + 20), 0u);
    EXPECT_EQ(RawBit(1, ex, ey - 60), 1u);
}

TEST_F(MapVisTest, UpdatesSweepOnlyWhenTheEyeCellHeightOrWaterChange) {
    MakeMap(3072.0f * 16);
    struct Step {
        Vector3 eye;
        float water;
        uint32_t rebuilt;
    };
    const Step steps[] = {
        {{10, 10, -1000}, 1e9f, 1},  // first build
        {{10, 10, -1000}, 1e9f, 0},  // nothing changed
        {{50, 60, -1030}, 1e9f, 0},  // same cell, 30 units higher
        {{50, 60, -1060}, 1e9f, 1},  // more than 50 above the last sweep
        {{250, 60, -1060}, 1e9f, 1}, // the next cell
        {{250, 60, -900}, 1e9f, 0},  // lower: no sweep
        {{250, 60, -900}, 5.0f, 1},  // another water level
        {{3300, 60, -900}, 5.0f, 1}, // the next block: a rebuild
    };
    for (const Step& s : steps)
        EXPECT_EQ(MapVisUpdate(s.eye, s.water) & MapVisRebuilt, s.rebuilt) << s.eye.x << " " << s.eye.z;
}

// The sweep's walk reuses the sight line of the ray before over the cells two rays share: it
// must mark exactly the cells the plain walk marks, on hills, a ridge wall, water and the map's
// edge, from eyes high and low (the low ones end rays early on the sky cut).
TEST_F(MapVisTest, TheSweepMarksWhatThePlainWalkMarks) {
    MapRecord* map = MakeMap(3072.0f * 24);
    Shape(map, [](float x, float y) {
        const float hills = -400.0f - 900.0f * std::sin(x * 0.00032f) * std::cos(y * 0.00028f) -
                            300.0f * std::sin(x * 0.0011f + y * 0.0007f);
        return (x > 4000.0f && x < 4300.0f) ? hills - 2500.0f : hills;
    });
    struct Case {
        Vector3 eye;
        float water;
    };
    const Case cases[] = {
        {{1000, 1000, -1200}, 1e9f},  {{1200, 1000, -1200}, -200.0f}, {{-3000, 7000, -2600}, 100.0f},
        {{5000, -2000, -700}, -900.0f}, {{30000, 30000, -1500}, 0.0f},  {{-36000, -36000, -900}, -300.0f},
        {{4150, 0, -3500}, -1000.0f},  {{8000, 12000, -20000}, -100.0f},
    };
    const uint32_t words = MapVisGridCells * MapVisRawWords;
    for (const Case& c : cases) {
        MapVisUsePlainRays(1);
        const uint32_t plainFlags = MapVisUpdate(c.eye, c.water);
        std::vector<uint32_t> plain[2];
        for (uint32_t layer = 0; layer < 2; ++layer)
            plain[layer].assign(MapVisGetRawMask(layer), MapVisGetRawMask(layer) + words);
        MapVisUsePlainRays(0);
        const uint32_t flags = MapVisUpdate(c.eye, c.water);
        EXPECT_EQ(flags, plainFlags) << c.eye.x << "," << c.eye.y;
        EXPECT_GT(CountRaw(0), 0u);
        for (uint32_t layer = 0; layer < 2; ++layer)
            for (uint32_t k = 0; k < words; ++k)
                ASSERT_EQ(MapVisGetRawMask(layer)[k], plain[layer][k])
                    << "layer " << layer << " word " << k << " eye " << c.eye.x << "," << c.eye.y << "," << c.eye.z;
    }
}

TEST_F(MapVisTest, PyramidLevelsAreTheOrOfTheCellsBelow) {
    MapRecord* map = MakeMap(3072.0f * 32);
    Shape(map, [](float x, float y) { return -100.0f - 2000.0f * float((int(x / 700) + int(y / 900)) % 3 == 0); });
    MapVisUpdate({300, -200, -400}, 1e9f);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        for (uint32_t level = 1; level < MapVisLevels; ++level) {
            const uint32_t cells = MapVisMaskCells(level);
            for (uint32_t y = 0; y < cells; ++y) {
                for (uint32_t x = 0; x < cells; ++x) {
                    const uint32_t below = MapVisMaskTest(layer, level - 1, 2 * x, 2 * y) |
                                           MapVisMaskTest(layer, level - 1, 2 * x + 1, 2 * y) |
                                           MapVisMaskTest(layer, level - 1, 2 * x, 2 * y + 1) |
                                           MapVisMaskTest(layer, level - 1, 2 * x + 1, 2 * y + 1);
                    ASSERT_EQ(MapVisMaskTest(layer, level, x, y), below) << layer << " " << level;
                }
            }
        }
    }
    const uint32_t* end = nullptr;
    const uint32_t* first = MapGetVisMask(0, 4, &end);
    EXPECT_EQ(end - first, 25);
    first = MapGetVisMask(1, 0, &end);
    EXPECT_EQ(end - first, 400 * 13);
    MapVisFillMasks();
    for (uint32_t layer = 0; layer < 2; ++layer)
        for (uint32_t level = 0; level < MapVisLevels; ++level) {
            const uint32_t* e = nullptr;
            for (const uint32_t* p = MapGetVisMask(layer, level, &e); p < e; ++p) ASSERT_EQ(*p, 0xFFFFFFFFu);
        }
}

// A VisData chunk for a map of across x down blocks: a record for block (0, 0) and (1, 0),
// none for the others.
std::vector<uint8_t> VisChunk(uint32_t across, uint32_t down, float margin, const std::vector<uint8_t>& codes,
                              float base, float scale) {
    std::vector<uint8_t> blocks;
    const uint32_t table = across * down * 4;
    for (uint32_t k = 0; k < across * down; ++k) PutU32(&blocks, k == 0 ? table : 0xFFFFFFFFu);
    PutF32(&blocks, base);
    PutF32(&blocks, scale);
    blocks.insert(blocks.end(), codes.begin(), codes.end());
    std::vector<uint8_t> out;
    PutU32(&out, MapVisDataMagic);
    PutU32(&out, 0);
    PutF32(&out, margin);
    PutU32(&out, uint32_t(blocks.size()));
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

TEST_F(MapVisTest, VisDataRaisesCellTopsUntilItIsSwitchedOff) {
    MapRecord* map = MakeMap(3072.0f * 4);
    // Cell 0: code 5 (-1000 + 5 x -100 = -1500), then a run of 3 (2 x 3, count 253) to the end.
    const std::vector<uint8_t> chunk = VisChunk(4, 4, 100.0f, {5, 3, 3, 253}, -1000.0f, -100.0f);
    ASSERT_EQ(MapVisDataLoad(MapEncodingBloated, L"t", 0, 0, uint32_t(chunk.size()), chunk.data(), nullptr, nullptr,
                             map),
              1u);
    ASSERT_NE(map->visData, nullptr);
    EXPECT_EQ(MapVisGetMargin(), 100.0f);
    Rect r;
    MapGetRect(&r);
    MapVisUpdate({r.left + 10, r.bottom - 10, -500}, 1e9f);
    int32_t u = 0, w = 0;
    MapVisGetOrigin(&u, &w);
    const uint32_t gx = uint32_t(-u / 2), gy = uint32_t(-w / 2); // the map's first cell
    float top = 0;
    MapVisGetCell(gx, gy, &top, nullptr);
    EXPECT_EQ(top, -1500.0f);
    MapVisGetCell(gx + 15, gy + 15, &top, nullptr);
    EXPECT_EQ(top, -1300.0f);
    MapVisGetCell(gx + 16, gy, &top, nullptr); // the next block has no record
    EXPECT_EQ(top, -200.0f);
    // Switched off: the bare terrain with the default margin.
    EXPECT_EQ(MapToggleVisData(), 0u);
    EXPECT_EQ(MapVisGetMargin(), 240.0f);
    MapVisUpdate({r.left + 10, r.bottom - 10, -500}, 1e9f);
    MapVisGetCell(gx, gy, &top, nullptr);
    EXPECT_EQ(top, -340.0f);
    EXPECT_EQ(MapToggleVisData(), 1u);
}

TEST_F(MapVisTest, DamagedVisDataIsDroppedAndTheLoadSucceeds) {
    MapRecord* map = MakeMap(3072.0f * 2);
    const std::vector<uint8_t> good = VisChunk(2, 2, 50.0f, {1, 1, 254}, 0, 1);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> damage;
    };
    const Case cases[] = {
        {"short header", [](std::vector<uint8_t>* c) { c->resize(15); }},
        {"magic", [](std::vector<uint8_t>* c) { (*c)[0] ^= 1; }},
        {"second word", [](std::vector<uint8_t>* c) { (*c)[4] = 1; }},
        {"length past the end", [](std::vector<uint8_t>* c) { (*c)[12] += 1; }},
        {"table cut short", [](std::vector<uint8_t>* c) { c->resize(16 + 12); (*c)[12] = 12; }},
        {"offset outside", [](std::vector<uint8_t>* c) { (*c)[16] = 200; }},
        {"record cut short", [](std::vector<uint8_t>* c) { (*c)[16] = uint8_t(c->size() - 16 - 4); }},
        {"codes past 256 cells", [](std::vector<uint8_t>* c) { c->back() = 0; c->push_back(1); c->push_back(1); c->push_back(255); }},
        {"codes short of 256", [](std::vector<uint8_t>* c) { c->back() = 250; }},
        {"run past 256", [](std::vector<uint8_t>* c) { c->back() = 255 - 0; (*c)[c->size() - 3] = 7; (*c)[c->size() - 2] = 7; c->back() = 255; }},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bad = good;
        k.damage(&bad);
        // The length field follows the bytes unless the case is about it.
        if (std::string(k.what) != "length past the end" && std::string(k.what) != "table cut short" && bad.size() >= 16) {
            const uint32_t n = uint32_t(bad.size() - 16);
            for (int i = 0; i < 4; ++i) bad[12 + i] = uint8_t(n >> (8 * i));
        }
        HvLogLines log;
        MapVisReset();
        EXPECT_EQ(MapVisDataLoad(MapEncodingBloated, L"t", 0, 0, uint32_t(bad.size()), bad.data(), nullptr, nullptr,
                                 map),
                  1u)
            << k.what;
        EXPECT_EQ(map->visData, nullptr) << k.what;
        EXPECT_EQ(MapVisGetMargin(), 240.0f) << k.what;
        MapVisDataDestroy(0, map);
    }
    // The good one loads.
    EXPECT_EQ(MapVisDataLoad(MapEncodingBloated, L"t", 0, 0, uint32_t(good.size()), good.data(), nullptr, nullptr,
                             map),
              1u);
    EXPECT_NE(map->visData, nullptr);
}

} // namespace
