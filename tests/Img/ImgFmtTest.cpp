// Pixel formats: descriptor table, colour conversion, mask search and the bit-depth tables.
#include "Ed/EdError.h"
#include "Engine/Img/ImgAlpha.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgPrec.h"
#include "tests/Img/ImgAssertCases.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

namespace {

using F = ImgFormat;

// The value is laid out in the source format's bits and the expected result in the destination's.
struct ConvertCase {
    F dest;
    F source;
    uint32_t value;
    uint32_t expected;
};

class ImgFmtConvert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ImgFmtConvert, GivesExpectedValue) {
    const ConvertCase& c = GetParam();
    EXPECT_EQ(ImgFmtConvertColor(c.dest, c.source, c.value), c.expected)
        << "dest " << ImgFormatIndex(c.dest) << " source " << ImgFormatIndex(c.source);
}

// In the first case 0x80, 0xFF, 0x80 and 0x00 narrow to the nibbles 8, F, 8 and 0. One-bit alpha
// switches between 0x7F and 0x80. Widening scales to the full range: blue 16 of 31 becomes 132
// (0x84), and a source without alpha reads as opaque. For L8 the colour is reduced to its
// luminance and alpha is dropped.
INSTANTIATE_TEST_SUITE_P(Cases, ImgFmtConvert,
                         ::testing::Values(ConvertCase{F::Argb4444, F::Argb8888, 0x80FF8000, 0x8F80},
                                           ConvertCase{F::Rgb565, F::Argb8888, 0x80FF8000, 0xFC00},
                                           ConvertCase{F::L8, F::Argb8888, 0x80FF8000, 0x7F},
                                           ConvertCase{F::Argb1555, F::Argb8888, 0x7FFFFFFF, 0x7FFF},
                                           ConvertCase{F::Argb1555, F::Argb8888, 0x80FFFFFF, 0xFFFF},
                                           ConvertCase{F::Argb8888, F::Rgb565, 0xF800 | 0x1F, 0xFFFF00FF},
                                           ConvertCase{F::Argb8888, F::Rgb565, 0x10, 0xFF000084},
                                           ConvertCase{F::Argb8888, F::Al8, 0x40, 0x40404040},
                                           ConvertCase{F::Argb8888, F::Al88, 0x8020, 0x80202020},
                                           ConvertCase{F::Al44, F::Argb8888, 0xFF0000FF, 0xF5},
                                           ConvertCase{F::A8, F::Argb8888, 0x12345678, 0x12},
                                           ConvertCase{F::Rgb555, F::Argb8888, 0xFFFFFFFF, 0x7FFF}));

TEST(ImgFmt, TableQueries) {
    EXPECT_EQ(ImgFmtGetBitsPerPixel(F::Dxt1), 4u);
    EXPECT_EQ(ImgFmtGetBitsPerPixel(F::Dxt5), 8u);
    EXPECT_EQ(ImgFmtGetBitsPerPixel(F::Rgb888), 24u);
    EXPECT_EQ(ImgFmtGetBlockSize(F::Rgb565).width, 1u);
    EXPECT_EQ(ImgFmtGetBlockSize(F::Dxtn).height, 4u);
    // The X channel counts as eight alpha bits in this query, although FindByMasks below finds the
    // format with an alpha mask of 0.
    EXPECT_EQ(ImgFmtGetAlphaBits(F::Xrgb8888), 8u);
    EXPECT_EQ(ImgFmtGetAlphaBits(F::Argb1555), 1u);
    EXPECT_EQ(ImgFmtGetFlags(F::Argb8888), 0x0B2u);
    EXPECT_EQ(ImgFmtGetFlags(F::Dxtn), 0x201u);
    EXPECT_STREQ(ImgFmtGetName(F::Dxtn), L"DXTN");
    EXPECT_STREQ(ImgFmtGetName(F::Argb8888), L"ARGB 8888");
    ImgChannelMasks m = ImgFmtGetChannelMasks(F::Rgb565);
    EXPECT_EQ(m.blue, 0x1Fu);
    EXPECT_EQ(m.green, 0x7E0u);
    EXPECT_EQ(m.red, 0xF800u);
    EXPECT_EQ(m.alpha, 0u);
    // AL 8 uses the same eight bits for luminance and alpha, so the two masks overlap. A caller
    // must not assume that masks are disjoint. P8 has no masks at all, because its pixels are
    // palette indices.
    m = ImgFmtGetChannelMasks(F::Al8);
    EXPECT_EQ(m.red, 0xFFu);
    EXPECT_EQ(m.alpha, 0xFFu);
    m = ImgFmtGetChannelMasks(F::Vu88);
    EXPECT_EQ(m.red, 0xFFu);
    EXPECT_EQ(m.green, 0xFF00u);
    m = ImgFmtGetChannelMasks(F::P8);
    EXPECT_EQ(m.red | m.green | m.blue | m.alpha, 0u);
}

TEST(ImgFmt, FindByMasks) {
    // The masks are given in the order blue, green, red, alpha. The second argument is part of the
    // match: the same masks that find ARGB 1555 with 0 find nothing with 1. AL 88 is found with 1
    // and has its luminance mask in the red place.
    EXPECT_EQ(ImgFmtFindByMasks({0x1F, 0x3E0, 0x7C00, 0x8000}, 0), F::Argb1555);
    EXPECT_EQ(ImgFmtFindByMasks({0x1F, 0x3E0, 0x7C00, 0x8000}, 1), F::None);
    EXPECT_EQ(ImgFmtFindByMasks({0, 0, 0xFF, 0xFF00}, 1), F::Al88);
    EXPECT_EQ(ImgFmtFindByMasks({0xFF, 0xFF00, 0xFF0000, 0}, 0), F::Xrgb8888);
    EXPECT_EQ(ImgFmtFindByMasks({0, 0, 0, 0xFF}, 0), F::A8);
}

TEST(ImgFmt, NarrowingAndWidening) {
    // These pairs sit on either side of a switch between codes. The rule is not plain rounding to
    // nearest: 28 * 31 / 255 is 3.4, yet the five-bit result is 4. Replacing it with a rounded
    // division would change results.
    EXPECT_EQ(ImgBitQuantize(7, 4), 0u);
    EXPECT_EQ(ImgBitQuantize(8, 4), 1u);
    EXPECT_EQ(ImgBitQuantize(247, 4), 15u);
    EXPECT_EQ(ImgBitQuantize(246, 4), 14u);
    EXPECT_EQ(ImgBitQuantize(3, 5), 0u);
    EXPECT_EQ(ImgBitQuantize(4, 5), 1u);
    EXPECT_EQ(ImgBitQuantize(28, 5), 4u);
    EXPECT_EQ(ImgBitQuantize(1, 6), 0u);
    EXPECT_EQ(ImgBitQuantize(2, 6), 1u);
    // A channel of width 0 widens to 255, which is what makes formats without alpha opaque after
    // conversion.
    EXPECT_EQ(ImgBitExpand(0, 0), 255u);
    EXPECT_EQ(ImgBitExpand(1, 1), 255u);
    // Widening and narrowing again must return each 4, 5 and 6-bit value, so a trip through eight
    // bits loses nothing.
    for (uint32_t w : {4u, 5u, 6u})
        for (uint32_t v = 0; v < (1u << w); ++v) EXPECT_EQ(ImgBitQuantize(ImgBitExpand(v, w), w), v);
    EXPECT_EQ(ImgLuminance(0xFFFFFFFF), 255u);
    EXPECT_EQ(ImgLuminance(0), 0u);
}

TEST(ImgPrec, TablesMatchTheirEdgeValues) {
    EXPECT_EQ(g_imgPrec8To5[3], 0u);
    EXPECT_EQ(g_imgPrec8To5[4], 1u);
    EXPECT_EQ(g_imgPrec8To5[255], 31u);
    // Widening rounds to the full range: 4 * 255 / 31 is 32.9, so 33, and 16 * 255 / 63 is 64.8,
    // so 65.
    EXPECT_EQ(g_imgPrec5To8[4], 33u);
    EXPECT_EQ(g_imgPrec5To8[31], 255u);
    EXPECT_EQ(g_imgPrec6To8[16], 65u);
    EXPECT_EQ(g_imgPrec8To4[255], 15u);
    EXPECT_EQ(g_imgPrec8To4[7], 0u);
    EXPECT_EQ(g_imgPrec8To4[8], 1u);
    EXPECT_EQ(g_imgPrec6To5[63], 31u);
    EXPECT_EQ(g_imgPrec5To4[31], 15u);
    // The self-check returns how many entries it checked: three tables for each source width of 4,
    // 5, 6 and 8 bits, 1104 in all. Adding a table changes this number.
    EXPECT_EQ(ImgPrecSelfCheck(), 16u * 3 + 32 * 3 + 64 * 3 + 256 * 3);
}

TEST(ImgAlpha, ScaleTable) {
    EXPECT_EQ(g_imgAlphaScale[1][15], 1u);
    EXPECT_EQ(g_imgAlphaScale[8][15], 8u);
    EXPECT_EQ(g_imgAlphaScale[15][200], 200u);
    EXPECT_EQ(g_imgAlphaScale[0][255], 0u);
    // This table's entries are already shifted into the alpha byte of an ARGB pixel.
    EXPECT_EQ(g_imgAlpha4ToByte[15], 0xFF000000u);
    // Rows k and 15 - k must add up to j exactly. Blending two equal values with complementary
    // weights then gives that value back, with no rounding drift.
    for (uint32_t k = 0; k < 16; ++k)
        for (uint32_t j = 0; j < 256; ++j) EXPECT_EQ(g_imgAlphaScale[k][j] + g_imgAlphaScale[15 - k][j], j);
    EXPECT_GT(ImgAlphaSelfCheck(), 0u);
}

HV_CHILD_CASE(ImgFmtBadId) { ImgFmtGetFlags(F::None); }
// DXT1 stores blocks and has no per-pixel channels, so a single colour cannot be converted from
// it.
HV_CHILD_CASE(ImgFmtConvertNoChannels) { ImgFmtConvertColor(F::Argb8888, F::Dxt1, 0); }

TEST(ImgFmt, MisuseAsserts) {
    // Each case runs in its own process (all at once) and must end at its assertion.
    ImgExpectAsserts({
        {"ImgFmtBadId", "ImgFmt", 40},
        {"ImgFmtConvertNoChannels", "ImgFmt", 72},
    });
}

} // namespace
