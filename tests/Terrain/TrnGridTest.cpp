// The terrain's grid, its blocked layers and span iterators, flat creation and destruction.
#include "tests/Terrain/TrnTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <cmath>

using namespace ITerrain;

TEST(TrnGridTest, FittingTheGrid) {
    struct Case {
        TrnRect rect;
        uint32_t width, height;
        float right, bottom;
    } cases[] = {
        {{10, 0, 110, 3072}, 32, 32, 10 + 3072, 0},        // 100 units: round(1.04) = 1, up to 32
        {{0, 0, 0, 0}, 64, 64, 6144, -6144},               // empty: 64 x 64
        {{-3072, -3072, 6144, 3072}, 96, 64, 6144, -3072}, // exact
        {{0, 0, 393216, 96}, 4096, 32, 393216, 96 - 3072},     // the largest side
        {{0, 0, 3100, 3200}, 32, 64, 3072, 3200 - 6144},   // 32.3 -> 32 stays, 33.3 -> 64
    };
    for (const Case& c : cases) {
        const TrnFitResult f = TerrainFitGrid(c.rect);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.rect.left, c.rect.left);
        EXPECT_EQ(f.rect.top, c.rect.top);
        EXPECT_EQ(f.rect.right, c.right);
        EXPECT_EQ(f.rect.bottom, c.bottom);
    }
    // 32.3 rounds to 32 and stays.
    EXPECT_EQ(TerrainFitGrid({0, 0, 3100, 96}).width, 32u);
}

TEST(TrnGridTest, ARectangleTooLargeOrInvertedGivesNoTerrain) {
    const TrnRect bad[] = {{0, 0, 393216 + 96 * 32, 96}, {0, 0, 96, 1e9f}, {10, 0, 0, 96}, {0, 0, NAN, 96}};
    for (const TrnRect& r : bad) {
        HvLogLines log;
        EXPECT_EQ(TerrainCreate(r, 0), nullptr);
        EXPECT_EQ(HvLogLines::Lines().size(), 1u);
    }
}

TEST(TrnGridTest, AFlatTerrain) {
    CTerrain* t = TerrainCreate({0, 0, 6144, 3072}, 0x20);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64u);
    EXPECT_EQ(t->height, 32u);
    EXPECT_EQ(t->chunksAcross, 2);
    EXPECT_EQ(t->chunksDown, 1);
    EXPECT_EQ(t->reserved, 0u);
    EXPECT_EQ(t->tex.option, 1u);
    EXPECT_EQ(t->tex.lightColor, 0u);
    EXPECT_EQ(t->tex.files.Count(), 1u); // the empty list
    for (uint32_t y = 0; y <= t->height; ++y)
        for (uint32_t x = 0; x <= t->width; ++x) {
            const bool edge = x == t->width || y == t->height;
            ASSERT_EQ(*t->map.heights.At(x, y), edge ? 0.0f : -100.0f) << x << "," << y;
            ASSERT_EQ(TerrainGetSampleMaterial(t, x, y), 0u);
            // The edge blocks of a new terrain stay zero, the intensity's as well.
            ASSERT_EQ(*t->map.intensity.At(x, y), edge ? 0u : 255u) << x << "," << y;
        }
    uint32_t count = 0;
    const uint32_t* flags = TerrainGetMaterialTable(t, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(flags[0], 0u);
    // Every chunk has the compressed all-zero mask: 255, 18 a row.
    const ChunkShadowTable::Entry& e = t->map.shadows.At(1, 0);
    EXPECT_EQ(e.length, 544u);
    EXPECT_EQ(e.data, t->map.shadows.At(0, 0).data);
    std::vector<uint8_t> mask(9248, 0xAA);
    EXPECT_TRUE(t->map.shadows.Decompress(1, 0, mask.data()));
    EXPECT_EQ(std::vector<uint8_t>(9248, 0), mask);
    const TrnWorldBox box = t->map.GetChunkBox(1, 0, t->rect);
    EXPECT_EQ(box.x0, 3072.0f);
    EXPECT_EQ(box.x1, 6144.0f);
    EXPECT_EQ(box.y1, 3072.0f);
    EXPECT_EQ(box.y0, 0.0f);
    TerrainDestroy(t);
}

TEST(TrnGridTest, SpanIterationVisitsEverySampleInRunsWithinBlocks) {
    CTerrain* t = TerrainCreate({0, 0, 9216, 6144}, 0);
    ASSERT_NE(t, nullptr);
    // Number every sample so that the visits can be checked.
    for (uint32_t y = 0; y <= t->height; ++y)
        for (uint32_t x = 0; x <= t->width; ++x) *t->map.heights.At(x, y) = float(y * 1000 + x);
    struct Case {
        SampleRect rect;
        std::vector<int32_t> firstRuns;
    } cases[] = {
        {{0, 0, int32_t(t->width + 1), int32_t(t->height + 1)}, {32, 32, 32, 1, 32}},
        {{31, 5, 64, 7}, {1, 32, 1, 32}},
        {{64, 0, 97, 33}, {32, 1, 32, 1}},
        {{96, 64, 97, 65}, {1}}, // the corner alone
    };
    for (const Case& c : cases) {
        GridSpanIter it;
        it.Begin(t, c.rect);
        const uint32_t want = uint32_t((c.rect.x1 - c.rect.x0) * (c.rect.y1 - c.rect.y0));
        uint32_t seen = 0;
        std::vector<int32_t> runs;
        int32_t x = c.rect.x0, y = c.rect.y0;
        while (seen < want) {
            runs.push_back(it.Run());
            ASSERT_GT(it.Run(), 0);
            for (int32_t k = 0; k < it.Run(); ++k) {
                ASSERT_EQ(it.Cur()[k], float(y * 1000 + x)) << x << "," << y;
                if (++x == c.rect.x1) {
                    x = c.rect.x0;
                    ++y;
                }
            }
            seen += uint32_t(it.Run());
            it.Next();
        }
        EXPECT_EQ(seen, want);
        for (size_t k = 0; k < c.firstRuns.size(); ++k) EXPECT_EQ(runs[k], c.firstRuns[k]) << k;
    }
    // A position past the last block row starts the iterator over at (0, 0).
    GridSpanIter it;
    it.Begin(t, {0, 64, 1, 65});
    it.Seek(5, 96);
    EXPECT_EQ(it.X(), 0);
    EXPECT_EQ(it.Y(), 0);
    EXPECT_EQ(it.HeightAt(96, 64), 64096.0f);
    // Byte iteration steps element by element across runs.
    ByteSpanIter bytes;
    for (uint32_t x = 0; x <= t->width; ++x) *t->map.materials.At(x, 3) = uint8_t(x);
    bytes.Begin(t, {30, 3, 35, 4});
    for (int32_t x = 30; x < 35; ++x, bytes.Step()) EXPECT_EQ(*bytes.Cur(), uint8_t(x));
    // Copy out: row by row, width x height.
    uint32_t size[2];
    Array<float> all;
    GridSpanIter::CopyOut(t, size, &all);
    EXPECT_EQ(size[0], 96u);
    EXPECT_EQ(size[1], 64u);
    EXPECT_EQ(all.Count(), 96u * 64u);
    EXPECT_EQ(all[63 * 96 + 95], float(63 * 1000 + 95));
    // Bounds follow the heights.
    t->map.UpdateAllChunkBounds();
    EXPECT_EQ(t->map.bounds[4].minimum, float(32 * 1000 + 32));
    EXPECT_EQ(t->map.bounds[4].maximum, float(64 * 1000 + 64));
    TerrainDestroy(t);
}

TEST(TrnGridTest, TheCornerSampleHasItsOwnSlot) {
    CTerrain* t = TerrainCreate({0, 0, 3072, 3072}, 0);
    ASSERT_NE(t, nullptr);
    const uint32_t flags[3] = {0x04, 0x3C, 0x40};
    t->map.SetMaterialFlags(3, flags);
    *t->map.materials.At(32, 32) = 2;
    *t->map.materials.At(31, 32) = 1;
    EXPECT_EQ(TerrainGetSampleMaterial(t, 32, 32), 0x40u);
    EXPECT_EQ(TerrainGetSampleMaterial(t, 31, 32), 0x3Cu);
    EXPECT_EQ(TerrainGetSampleMaterial(t, 32, 31), 0x04u);
    TerrainDestroy(t);
}

TEST(TrnGridTest, StepAndSkipRunWalkRowsAcrossBlocks) {
    CTerrain* t = TerrainCreate({0, 0, 9216, 6144}, 0);
    ASSERT_NE(t, nullptr);
    for (uint32_t y = 0; y <= t->height; ++y)
        for (uint32_t x = 0; x <= t->width; ++x) *t->map.heights.At(x, y) = float(y * 1000 + x);
    // Step: along the row, into the next block, then to the next row's start column.
    GridSpanIter it;
    it.Begin(t, {30, 5, 34, 7});
    const float order[] = {5030, 5031, 5032, 5033, 6030, 6031, 6032, 6033};
    for (float want : order) {
        EXPECT_EQ(want, *it.Cur());
        it.Step();
    }
    // SkipRun from the second element of a run: the rest of the run and the current one are
    // taken from the count, and the walk goes on with the next run.
    const struct {
        int32_t steps, before, after;
        float next;
    } cases[] = {{0, 100, 98, 5032}, {1, 100, 99, 5032}, {2, 100, 98, 6030}};
    for (const auto& k : cases) {
        it.Begin(t, {30, 5, 34, 7});
        for (int32_t s = 0; s < k.steps; ++s) it.Step();
        int32_t count = k.before;
        it.SkipRun(&count);
        EXPECT_EQ(k.after, count) << k.steps;
        EXPECT_EQ(k.next, *it.Cur()) << k.steps;
    }
    TerrainDestroy(t);
}
