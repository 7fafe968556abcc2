// Image memory: level arithmetic, chain and cube layouts, level-count changes, validation.
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgTest.h"
#include "tests/Img/ImgAssertCases.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using F = ImgFormat;
// Layout offsets are counted in pointer-sized slots, so the expectations hold for 4-byte and
// 8-byte pointers.
constexpr size_t kSlot = sizeof(void*);

// The longer side decides, and a side that is not a power of two counts as the nearest one on a
// logarithmic scale: 3 counts as 4 (3 levels), 5 also as 4, 6 as 8 (4 levels) and 1536 as 2048 (12
// levels). Plain halving with rounding down would give 3 only 2 levels.
TEST(ImgCalc, LevelCounts) {
    struct {
        uint32_t w, h, levels;
    } cases[] = {{1, 1, 1},   {2, 2, 2},     {3, 3, 3},    {4, 4, 3},     {5, 5, 3},  {6, 6, 4},
                 {7, 7, 4},   {8, 8, 4},     {1024, 1, 11}, {1536, 2, 12}, {256, 256, 9}, {1, 4096, 13}};
    for (auto& c : cases) EXPECT_EQ(ImgCalcLevelCount({c.w, c.h}), c.levels) << c.w << "x" << c.h;
}

TEST(ImgCalc, LevelBytes) {
    // 64 x 64 is 16 * 16 blocks of 8 bytes. From 4 x 4 downwards a level still takes one whole
    // block, so the size stops at 8.
    uint32_t expected[] = {2048, 512, 128, 32, 8, 8, 8};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(ImgCalcLevelBytes(F::Dxt1, {64, 64}, i), expected[i]);
    EXPECT_EQ(ImgCalcLevelBytes(F::Rgb888, {3, 3}, 0), 27u);
    EXPECT_EQ(ImgCalcLevelBytes(F::Dxt5, {1, 1}, 0), 16u);
    // 65536 * 65536 pixels of 4 bytes are 2^34 bytes, which needs the 64-bit form.
    EXPECT_EQ(ImgCalcBlockLevelBytes64(32, {1, 1}, {65536, 65536}, 0), 0x400000000ull);
}

TEST(ImgMem, FullArgbChainLayout) {
    ImgMipChain* c = ImgMemCreate(F::Argb8888, {256, 256}, 0, nullptr);
    EXPECT_EQ(ImgMemCountLevels(c), 9u);
    // 14 slots of table, then 349,524 bytes of levels (349,580 bytes with 4-byte slots).
    EXPECT_EQ(ImgMemBlockSize(c), 14 * kSlot + 349524);
    uint8_t* base = reinterpret_cast<uint8_t*>(c);
    uint8_t** t = ImgMemLevels(c);
    // Levels are stored smallest first: the 1 x 1 level follows the table directly, and the 256 x
    // 256 level, 262,144 bytes, ends the block. Slots after the last level stay null.
    EXPECT_EQ(t[8], base + 14 * kSlot);
    EXPECT_EQ(t[0], base + ImgMemBlockSize(c) - 262144);
    for (uint32_t i = 9; i < 14; ++i) EXPECT_EQ(t[i], nullptr);
    EXPECT_EQ(ImgMemValidate(c, F::Argb8888, {256, 256}, 0, 0), 1u);
    EXPECT_EQ(ImgMemValidate(c, F::Argb8888, {128, 128}, 0, 0), 0u);
    EXPECT_EQ(ImgMemValidate(c, F::Rgb565, {256, 256}, 0, 0), 0u);
    // A level count of 0 stands for the full chain, nine levels here, so asking for 4 must fail.
    EXPECT_EQ(ImgMemValidate(c, F::Argb8888, {256, 256}, 4, 0), 0u);
    EXPECT_EQ(ImgMemValidate(nullptr, F::Argb8888, {256, 256}, 0, 0), 0u);
    ImgMemFree(c);
}

TEST(ImgMem, SlotCounts) {
    struct {
        uint32_t w, h, slots;
    } cases[] = {{1, 1, 12}, {1024, 1, 16}, {3, 3, 12}};
    for (auto& cs : cases) {
        ImgMipChain* c = ImgMemCreate(F::L8, {cs.w, cs.h}, 0, nullptr);
        uint32_t n = ImgMemCountLevels(c);
        // The smallest level starts right after the table, so its address gives the slot count. In
        // these cases the table has five slots more than there are levels, but at least twelve.
        EXPECT_EQ(ImgMemLevels(c)[n - 1], reinterpret_cast<uint8_t*>(c) + cs.slots * kSlot);
        ImgMemFree(c);
    }
}

TEST(ImgMem, PaletteReservedOnlyForPaletteFormats) {
    // The pointer starts as a recognisable non-null value, so the test can tell that creation sets
    // it, both for a palette format and, further down, to null for RGB 565.
    uint32_t* pal = reinterpret_cast<uint32_t*>(1);
    ImgMipChain* c = ImgMemCreate(F::P8, {16, 16}, 0, &pal);
    uint8_t* base = reinterpret_cast<uint8_t*>(c);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(pal), base + 12 * kSlot);
    // The palette, 256 entries of 4 bytes, lies between the table and the smallest level. Asking
    // for no palette closes that gap, and the validation flag must match the choice made at
    // creation.
    EXPECT_EQ(ImgMemLevels(c)[4], base + 12 * kSlot + 1024);
    for (int i = 0; i < 256; ++i) pal[i] = 0xFF000000u | uint32_t(i);
    EXPECT_EQ(ImgMemValidate(c, F::P8, {16, 16}, 0, 1), 1u);
    EXPECT_EQ(ImgMemValidate(c, F::P8, {16, 16}, 0, 0), 0u);
    ImgMemFree(c);

    c = ImgMemCreate(F::P8, {16, 16}, 0, nullptr);
    EXPECT_EQ(ImgMemLevels(c)[4], reinterpret_cast<uint8_t*>(c) + 12 * kSlot);
    EXPECT_EQ(ImgMemValidate(c, F::P8, {16, 16}, 0, 1), 0u);
    ImgMemFree(c);

    pal = reinterpret_cast<uint32_t*>(1);
    c = ImgMemCreate(F::Rgb565, {16, 16}, 0, &pal);
    EXPECT_EQ(pal, nullptr);
    ImgMemFree(c);
}

TEST(ImgMem, SetLevelCount) {
    ImgMipChain* c = ImgMemCreate(F::Argb8888, {64, 64}, 0, nullptr);
    // Asking for the size the chain already has changes nothing and returns the same pointer.
    EXPECT_EQ(ImgMemSetLevelCount(c, F::Argb8888, {64, 64}, 0), c);

    // Drop the largest level: the remaining levels keep their bytes (and, when the block
    // shrinks in place, their addresses).
    uint8_t** t = ImgMemLevels(c);
    std::memset(t[1], 0x5A, 32 * 32 * 4);
    uint8_t* level1 = t[1];
    // The new size is that of the new largest level. The call may return another block, so from
    // here on the returned pointer is the one to use, and the old one serves only for comparison.
    ImgMipChain* d = ImgMemSetLevelCount(c, F::Argb8888, {32, 32}, 0);
    if (d == c) {
        EXPECT_EQ(ImgMemLevels(d)[0], level1);
    }
    // The last byte of the 32 x 32 level is tested, to show that the level kept its full length
    // after moving from index 1 to index 0.
    EXPECT_EQ(ImgMemLevels(d)[0][32 * 32 * 4 - 1], 0x5A);
    EXPECT_EQ(ImgMemValidate(d, F::Argb8888, {32, 32}, 0, 0), 1u);

    // Adding it back: in place the old levels stay where they are, one index higher.
    uint8_t* level0 = ImgMemLevels(d)[0];
    ImgMipChain* e = ImgMemSetLevelCount(d, F::Argb8888, {64, 64}, 0);
    if (e == d) {
        EXPECT_EQ(ImgMemLevels(e)[1], level0);
    }
    EXPECT_EQ(ImgMemLevels(e)[1][0], 0x5A);
    EXPECT_EQ(ImgMemValidate(e, F::Argb8888, {64, 64}, 0, 0), 1u);

    // Growing beyond the block moves the data into a new chain.
    ImgMipChain* f = ImgMemSetLevelCount(e, F::Argb8888, {128, 128}, 0);
    EXPECT_EQ(ImgMemValidate(f, F::Argb8888, {128, 128}, 0, 0), 1u);
    // The marked 32 x 32 level is now two steps below the top, so its data must be found at index
    // 2.
    EXPECT_EQ(ImgMemLevels(f)[2][0], 0x5A);
    // One free is enough: each call handed the chain on, and f is the last owner.
    ImgMemFree(f);
}

TEST(ImgMem, CubeLayout) {
    ImgMipCube* cube = ImgMemCreateCube(F::Dxt1, {16, 16}, 0);
    EXPECT_EQ(ImgMemValidateCube(cube, F::Dxt1, {16, 16}, 0), 1u);
    EXPECT_EQ(ImgMemValidateCube(cube, F::Dxt5, {16, 16}, 0), 0u);
    EXPECT_EQ(ImgMemValidateCube(cube, F::Dxt1, {16, 16}, 2), 0u);
    uint8_t* base = reinterpret_cast<uint8_t*>(cube);
    // A cube is one allocation: six face pointers, then six chains of equal size back to back,
    // each with its own table.
    size_t faceBytes = (ImgMemBlockSize(cube) - 6 * kSlot) / 6;
    for (int f = 0; f < 6; ++f) EXPECT_EQ(reinterpret_cast<uint8_t*>(cube->face[f]), base + 6 * kSlot + f * faceBytes);
    // A face pointer that is off is refused.
    ImgMipChain* saved = cube->face[3];
    cube->face[3] = cube->face[2];
    EXPECT_EQ(ImgMemValidateCube(cube, F::Dxt1, {16, 16}, 0), 0u);
    // The pointer is put back before the cube is freed as a whole.
    cube->face[3] = saved;
    ImgMemFree(cube);
}

TEST(ImgMem, ValidateRefusesDamagedTables) {
    ImgMipChain* c = ImgMemCreate(F::Argb8888, {32, 32}, 0, nullptr);
    uint8_t** t = ImgMemLevels(c);
    uint8_t* saved = t[5];
    // Smallest level pointing far outside the block: refused, nothing read there.
    t[5] = reinterpret_cast<uint8_t*>(c) + (1u << 30);
    EXPECT_EQ(ImgMemValidate(c, F::Argb8888, {32, 32}, 0, 0), 0u);
    // This address is inside the block but points at the table itself, where no level may lie.
    t[5] = reinterpret_cast<uint8_t*>(c);
    EXPECT_EQ(ImgMemValidate(c, F::Argb8888, {32, 32}, 0, 0), 0u);
    t[5] = saved;
    // A 32 x 32 chain has six levels, so slot 7 is beyond the last one and must be null, even if
    // the address in it is a valid level.
    t[7] = t[0];
    EXPECT_EQ(ImgMemValidate(c, F::Argb8888, {32, 32}, 0, 0), 0u);
    t[7] = nullptr;
    EXPECT_EQ(ImgMemValidate(c, F::Argb8888, {32, 32}, 0, 0), 1u);
    // A size whose levels need far more than the block is refused, not overrun.
    EXPECT_EQ(ImgMemValidate(c, F::Argb8888, {65536, 32768}, 6, 0), 0u);
    ImgMemFree(c);
}

// Unlike the calls in the child cases below, this query answers false for a zero side or an
// unknown format instead of asserting, so it can be used to test a size before creating an image.
TEST(ImgMem, FitsRefusesHugeSizes) {
    EXPECT_TRUE(ImgMemFits(F::Dxt5, {1024, 1024}, 0));
    EXPECT_FALSE(ImgMemFits(F::Argb8888, {65536, 65536}, 0));
    EXPECT_FALSE(ImgMemFits(F::Argb8888, {0, 16}, 0));
    EXPECT_FALSE(ImgMemFits(static_cast<F>(40), {16, 16}, 0));
}

HV_CHILD_CASE(ImgCalcZeroSize) { ImgCalcLevelCount({0, 4}); }
// A cube has no place for a palette, so a palette format is not accepted.
HV_CHILD_CASE(ImgMemCubePalette) { ImgMemCreateCube(F::P8, {4, 4}, 0); }
HV_CHILD_CASE(ImgMemBadBlock) { ImgMemCreateBits(8, {3, 4}, {4, 4}, 0); }

TEST(ImgMem, MisuseAsserts) {
    // Each case runs in its own process (all at once) and must end at its assertion.
    ImgExpectAsserts({
        {"ImgCalcZeroSize", "ImgCalc", 20},
        {"ImgMemCubePalette", "ImgMem", 233},
        {"ImgMemBadBlock", "ImgMem", 227},
    });
}

} // namespace
