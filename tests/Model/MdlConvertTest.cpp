// The value tables of model files, each with its fallback, and the texture flag normalisation.
#include "Engine/Model/MdlConvert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Row {
    uint32_t in, out;
};

TEST(ModelConvert, TablesAndFallbacks) {
    const struct {
        const char* name;
        uint32_t (*convert)(uint32_t);
        std::vector<Row> rows;
    } tables[] = {
        {"light", ModelConvertLightType, {{0, 1}, {1, 0}, {2, 1}, {255, 1}}},
        {"sort", ModelConvertSortOrder, {{0, 0}, {5, 5}, {6, 5}, {7, 5}, {8, 11}, {9, 11}, {10, 15}, {11, 0}, {127, 0}}},
        {"op", ModelConvertTextureOp,
         {{0, 0}, {1, 3}, {2, 4}, {3, 5}, {4, 7}, {5, 8}, {6, 13}, {7, 14}, {8, 1}, {9, 2}, {10, 9}, {11, 10}, {12, 6},
          {13, 0}}},
        {"obstacle", ModelConvertObstacleType, {{0, 0}, {3, 3}, {4, 0}, {0xFFFFFFFF, 0}}},
    };
    for (const auto& t : tables)
        for (const Row& r : t.rows) EXPECT_EQ(t.convert(r.in), r.out) << t.name << " " << r.in;
}

TEST(ModelConvert, BlitIds) {
    const struct {
        uint32_t blit, index, out;
    } cases[] = {
        {0, 0, 6}, {1, 0, 0}, {4, 0, 3}, {6, 0, 5}, {7, 0, 6}, {31, 0, 6},
        {5, 0, 6},           // a cube blit on a texture that is not a cube
        {5, 0x80, 4},        // a cube texture
        {0x21, 0, 0x20},     // bit 5 kept
        {0x25, 0, 0x26},     {0xC2, 0, 1}, // bits 6-7 dropped
    };
    for (const auto& c : cases) EXPECT_EQ(ModelConvertBlitId(c.blit, c.index), c.out) << c.blit << "/" << c.index;
}

TEST(ModelConvert, StageFlagsMapAndNormalise) {
    const Row cases[] = {
        {0x0001 | 0x0004, 0x1 | 0x8},       // 0x1 with 0x8
        {0x0001, 0x0},                      // 0x1 alone: none of 0x8..0x40 clears it
        {0x0004, 0x0},                      // 0x8 without 0x1 or 0x2 is cleared
        {0x0003 | 0x0004, 0x0},             // 0x1 and 0x2 cancel, then 0x8 goes
        {0x0002 | 0x0004 | 0x0008, 0x0},    // 0x8 and 0x20 cancel, then 0x2 goes
        {0x0002 | 0x0800, 0x2 | 0x10},      // file bit 11 is 0x10
        {0x0002 | 0x0800 | 0x1000, 0x0},    // 0x10 and 0x40 cancel
        {0x0010, 0x200000},                 // bit 4
        {0x8000 | 0x4000 | 0x2000, 0x20000 | 0x8000 | 0x4000},
        {0x10000, 0x80000},                 // the effects file's bit 16
        {0x00E0, 0x40000 | 0x800 | 0x80},
        {0x0700, 0x100 | 0x200 | 0x400},
    };
    for (const Row& r : cases) EXPECT_EQ(ModelConvertStageFlags(r.in), r.out) << std::hex << r.in;
}

TEST(ModelConvert, CoordinateIndicesAndMaterialFlags) {
    for (int32_t v : {0, 7, -1, -2, -3}) {
        int32_t out = 99;
        EXPECT_TRUE(ModelConvertTextureIndex(v, &out));
        EXPECT_EQ(out, v);
    }
    int32_t out = 99;
    EXPECT_FALSE(ModelConvertTextureIndex(-4, &out));
    EXPECT_FALSE(ModelConvertTextureIndex(-128, &out));
    const struct {
        uint32_t in, material, load;
    } cases[] = {{0x01, 0x80, 0}, {0x02, 0x20000, 0x2}, {0x04, 0x80000, 0}, {0x06, 0x20000 | 0x80000 | 0x40000, 0x2},
                 {0x08, 0x40, 0}, {0x10, 0, 0x4},       {0x20, 0, 0x8},     {0xC0, 0, 0}};
    for (const auto& c : cases) {
        uint32_t m = 1, l = 1;
        ModelConvertMaterialFlags(c.in, &m, &l);
        EXPECT_EQ(m, c.material) << c.in;
        EXPECT_EQ(l, c.load) << c.in;
    }
}

TEST(ModelConvert, EffectStagesUseTheModelTables) {
    const struct {
        uint32_t op, flags;
        int32_t coord;
        bool ok;
        uint32_t wantOp, wantFlags;
    } cases[] = {
        {1, 0x10009, -2, true, 3, 0x80000 | 0x21}, // bit 16 of the effects file's flags
        {99, 0x1, 0, true, 0, 0},                    // unknown operation: 0
        {1, 0x9, -4, false, 1, 0x9},                 // refused: nothing changes
    };
    for (const auto& c : cases) {
        uint32_t op = c.op, flags = c.flags;
        int32_t coord = c.coord;
        EXPECT_EQ(ModelConvertEffectStage(&op, &flags, &coord), c.ok) << c.op;
        EXPECT_EQ(op, c.wantOp);
        EXPECT_EQ(flags, c.wantFlags);
        EXPECT_EQ(coord, c.coord);
    }
}

} // namespace
