// Flips, alpha unpacking, alpha sampling, mip filters and scaling.
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgFlip.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgMip.h"
#include "Engine/Img/ImgSample.h"
#include "Engine/Img/ImgScale.h"
#include "Engine/Img/ImgUnpack.h"
#include "tests/Img/ImgAssertCases.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using F = ImgFormat;

TEST(ImgFlip, PixelKernels) {
    uint32_t px[4] = {1, 2, 3, 4};
    uint8_t* l[1] = {reinterpret_cast<uint8_t*>(px)};
    // The braces hold width, height, level count, flip in x and flip in y. After the x flip, a y
    // flip of a single row and a call with neither flag must both leave the pixels alone.
    ImgFlipImage(l, F::Argb8888, {4, 1, 1, 1, 1});
    EXPECT_EQ(px[0], 4u);
    EXPECT_EQ(px[3], 1u);
    ImgFlipImage(l, F::Argb8888, {4, 1, 1, 0, 1});
    EXPECT_EQ(px[0], 4u);
    ImgFlipImage(l, F::Argb8888, {4, 1, 1, 0, 0});
    EXPECT_EQ(px[0], 4u);
    uint8_t rgb[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t* l2[1] = {rgb};
    // A row is 6 bytes here. The y flip swaps whole rows, so byte 7 moves to the front while the
    // order within each row stays.
    ImgFlipImage(l2, F::Rgb888, {2, 2, 1, 0, 1});
    EXPECT_EQ(rgb[0], 7);
    EXPECT_EQ(rgb[6], 1);
}

TEST(ImgFlip, Dxt1BlocksFlipInX) {
    uint8_t blocks[4 * 8] = {};
    for (int b = 0; b < 4; ++b) {
        // The first byte numbers the block, and 0xE4 gives its top row the indices 0, 1, 2, 3.
        // Flipping in x must both swap the blocks of a row and reverse each row inside a block,
        // which turns 0xE4 into 0x1B.
        blocks[b * 8] = uint8_t(b);
        blocks[b * 8 + 4] = 0xE4;
    }
    uint8_t* l[1] = {blocks};
    ImgFlipImage(l, F::Dxt1, {8, 8, 1, 1, 0});
    EXPECT_EQ(blocks[0], 1);
    EXPECT_EQ(blocks[8], 0);
    uint32_t idx;
    std::memcpy(&idx, blocks + 4, 4);
    EXPECT_EQ(idx, 0x0000001Bu);
}

TEST(ImgFlip, Dxt5SmallLevelsRewriteInBlock) {
    ImgMipChain* c = ImgMemCreate(F::Dxt5, {8, 8}, 0, nullptr);
    uint8_t** t = ImgMemLevels(c);
    // Level 2 (2x2): codes 1, 2 in row 0 and 3, 4 in row 1.
    uint8_t* b = t[2];
    std::memset(b, 0, 16);
    b[0] = 200;
    b[1] = 100;
    // Alpha codes take 3 bits and a block row has four, so row 1 starts at bit 12; in the colour
    // indices it starts at bit 8. Only the top left 2 x 2 texels belong to this level, so the flip
    // must swap rows 0 and 1, not rows 0 and 3.
    uint64_t codes = 1 | 2 << 3 | uint64_t(3) << 12 | uint64_t(4) << 15;
    for (int i = 0; i < 6; ++i) b[2 + i] = uint8_t(codes >> (8 * i));
    uint32_t idx = 1 | 2 << 2 | 3 << 8;
    std::memcpy(b + 12, &idx, 4);
    // The larger levels are flipped by the same call, so they get defined contents first. The 1 x
    // 1 level gets a pattern instead, because flipping one texel must leave its whole block
    // untouched.
    std::memset(t[0], 0, 64);
    std::memset(t[1], 0, 16);
    std::memset(t[3], 0x77, 16);
    uint8_t before3[16];
    std::memcpy(before3, t[3], 16);
    ImgFlipImage(t, F::Dxt5, {8, 8, 4, 0, 1});
    uint64_t got = 0;
    for (int i = 0; i < 6; ++i) got |= uint64_t(b[2 + i]) << (8 * i);
    EXPECT_EQ(got, uint64_t(3) | 4 << 3 | uint64_t(1) << 12 | uint64_t(2) << 15);
    uint32_t gotIdx;
    std::memcpy(&gotIdx, b + 12, 4);
    // Row 0 held indices 1, 2 and row 1 held 3, 0. After the swap 3, 0 come first, and 1, 2 sit at
    // bits 8 and 10.
    EXPECT_EQ(gotIdx, uint32_t(3 | 1 << 8 | 2 << 10));
    EXPECT_EQ(std::memcmp(t[3], before3, 16), 0);
    ImgMemFree(c);
}

TEST(ImgFlip, Dxt1ThinLevelGoesThroughArgb) {
    // The image is a red row above a blue one. At a height of 2 the level fills only half of each
    // block's rows, so exchanging all four rows would bring unused texels into view.
    uint32_t img[8 * 2];
    for (int i = 0; i < 16; ++i) img[i] = i < 8 ? 0xFFFF0000u : 0xFF0000FFu;
    uint8_t blocks[16];
    uint8_t* bl[1] = {blocks};
    const uint8_t* il[1] = {reinterpret_cast<const uint8_t*>(img)};
    ImgBltChain(bl, nullptr, F::Dxt1, nullptr, il, nullptr, F::Argb8888, nullptr, {8, 2}, 1, 0, nullptr);
    ImgFlipImage(bl, F::Dxt1, {8, 2, 1, 0, 1});
    uint32_t out[16];
    // The result is checked by decoding it to pixels, so the test does not depend on which end
    // points or indices the encoder chose.
    uint8_t* ol[1] = {reinterpret_cast<uint8_t*>(out)};
    const uint8_t* cbl[1] = {blocks};
    ImgBltChain(ol, nullptr, F::Argb8888, nullptr, cbl, nullptr, F::Dxt1, nullptr, {8, 2}, 1, 0, nullptr);
    EXPECT_EQ(out[0], 0xFF0000FFu);
    EXPECT_EQ(out[8], 0xFFFF0000u);
}

TEST(ImgUnpack, Mapping) {
    const uint32_t in[5] = {0, 64, 127, 128, 255};
    // One alpha channel carries two. Variant 1 spreads the lower half over the full range, a * 2
    // limited to 255, so 64 gives 128. Variant 0 spreads the upper half, (a - 128) * 2 and not
    // below 0, so 255 gives 254.
    const uint32_t lower[5] = {0, 128, 254, 255, 255}, upper[5] = {0, 0, 0, 0, 254};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ImgUnpackAlpha(in[i], 1), lower[i]);
        EXPECT_EQ(ImgUnpackAlpha(in[i], 0), upper[i]);
    }
    uint32_t px[2] = {0x40FFFFFF, 0xFF123456};
    uint8_t* l[1] = {reinterpret_cast<uint8_t*>(px)};
    ImgUnpackImage(l, F::Argb8888, {2, 1}, 1, 1);
    // Alpha 0x40 doubles to 0x80, and 0xFF stays at the limit. The colour bits must not change.
    EXPECT_EQ(px[0], 0x80FFFFFFu);
    EXPECT_EQ(px[1], 0xFF123456u);
}

TEST(ImgUnpack, Dxt5Blocks) {
    uint8_t block[16];
    uint32_t words[2];
    ImgDxtEncodeSolidAlpha(words, 0);
    std::memcpy(block, words, 8);
    // The colour half gets a pattern so that the comparison also shows a write outside the alpha
    // half. Alpha 0 maps to 0 in both variants, so the whole block must stay the same bytes.
    std::memset(block + 8, 0x3C, 8);
    uint8_t before[16];
    std::memcpy(before, block, 16);
    uint8_t* l[1] = {block};
    ImgUnpackImage(l, F::Dxt5, {4, 4}, 1, 0);
    ImgUnpackImage(l, F::Dxt5, {4, 4}, 1, 1);
    EXPECT_EQ(std::memcmp(block, before, 16), 0);
    ImgDxtEncodeSolidAlpha(words, 255);
    std::memcpy(block, words, 8);
    ImgUnpackImage(l, F::Dxt5, {4, 4}, 1, 0);
    uint32_t px[16] = {};
    ImgDxtDecodeAlpha8(px, block);
    // Variant 0 turns 255 into (255 - 128) * 2 = 254, and the rewritten block must still hold that
    // value exactly.
    for (auto p : px) EXPECT_EQ(p >> 24, 254u);
}

TEST(ImgUnpack, Dxt5BlockWithFirstEndPointZeroIsStretched) {
    // alpha0 0 and alpha1 200 (a six-value block): codes 0 and 1 give 0 and 200.
    uint8_t block[16] = {0, 200};
    block[2] = 0x08; // texel 1 has code 1 (200), texel 0 code 0 (0)
    std::memset(block + 8, 0x3C, 8);
    uint8_t* l[1] = {block};
    ImgUnpackImage(l, F::Dxt5, {4, 4}, 1, 1);
    uint32_t px[16] = {};
    ImgDxtDecodeAlpha8(px, block);
    EXPECT_EQ(px[0] >> 24, 0u);
    EXPECT_EQ(px[1] >> 24, 255u); // 200 is in the upper half: variant 1 gives 255
    // Bytes 8 to 15 are the colour half, which unpacking alpha leaves alone.
    for (int k = 8; k < 16; ++k) EXPECT_EQ(block[k], 0x3C);
}

// Kernels exist for ARGB 8888 and DXT5 only, in both variants.
TEST(ImgUnpack, HasKernelNamesTheFormatsThatHaveOne) {
    for (uint32_t f = 0; f < kImgFormatCount; ++f)
        for (uint32_t variant : {0u, 1u}) {
            bool want = ImgFormat(f) == ImgFormat::Argb8888 || ImgFormat(f) == ImgFormat::Dxt5;
            EXPECT_EQ(ImgUnpackHasKernel(ImgFormat(f), variant), want) << f << " variant " << variant;
        }
}

TEST(ImgSample, Dxt5Texels) {
    std::vector<uint8_t> data(2 * 2 * 16, 0);
    // Block 0: alpha0 10, alpha1 20, code 2 at texel 0. Last block: code 1 at texel 15.
    data[0] = 10;
    data[1] = 20;
    data[2] = 2;
    uint8_t* last = data.data() + 48;
    last[0] = 1;
    last[1] = 99;
    last[7] = 0x20; // code of texel 15 = bits 45-47 -> 1
    // End points 10 and 20 ascend, so code 2 is a mix in fifths: (4 * 10 + 20) / 5 = 12.
    EXPECT_EQ(ImgSampleAlpha(data.data(), F::Dxt5, {8, 8}, 0, 0), 12u);
    // Coordinates of 1 select the last texel, not one past it: texel 15 of the fourth block.
    EXPECT_EQ(ImgSampleAlpha(data.data(), F::Dxt5, {8, 8}, 1, 1), 99u);
    // In a 2 x 2 level the right edge is column 1, where the code is 0 and gives 10. Scaling by
    // the block width instead of the level width would read another texel.
    EXPECT_EQ(ImgSampleAlpha(data.data(), F::Dxt5, {2, 2}, 1, 0), 10u);
}

TEST(ImgSample, RowsOfBlocksCoverWidthsNotAMultipleOfFour) {
    // 6 x 8 texels: two blocks across (6 rounded up), two down. Each block has its own
    // solid alpha: 10 * (block number + 1).
    std::vector<uint8_t> data(4 * 16, 0);
    // Equal end points with all codes 0 make a block uniform, so the returned alpha tells which
    // block was read.
    for (int b = 0; b < 4; ++b) data[16 * b] = data[16 * b + 1] = uint8_t(10 * (b + 1));
    struct Case {
        ImgSize size;
        float u, v;
        uint32_t alpha;
    } cases[] = {
        {{6, 8}, 0, 0, 10},  {{6, 8}, 1, 0, 20},     {{6, 8}, 0, 1, 30}, {{6, 8}, 1, 1, 40},
        {{2, 8}, 0, 1, 20},  // width 2: one block per row, the second row is block 1
        {{6, 8}, -3, 0, 10}, {{6, 8}, 7, 0, 20},     {{6, 8}, 0.5f, 9, 30},   // clamped
        {{6, 8}, 2, -1, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgSampleAlpha(data.data(), F::Dxt5, c.size, c.u, c.v), c.alpha)
            << c.size.width << "x" << c.size.height << " at " << c.u << "," << c.v;
    // Levels of other formats have no alpha to sample: opaque.
    EXPECT_EQ(ImgSampleAlpha(data.data(), F::Dxt1, {4, 4}, 0, 0), 255u);
    EXPECT_EQ(ImgSampleAlpha(data.data(), F::Argb8888, {4, 4}, 0.5f, 0.5f), 255u);
}

TEST(ImgMip, UncompressedRules) {
    uint32_t src[4] = {0xFF0000FF, 0x00FF0000, 0x00FF0000, 0x00FF0000};
    uint32_t dst[1];
    uint8_t* l[2] = {reinterpret_cast<uint8_t*>(src), reinterpret_cast<uint8_t*>(dst)};
    ImgMipGenerate(l, F::Argb8888, {2, 2}, nullptr, 1, 2);
    // Four equal shares of alpha give 255 / 4, cut to 63 (0x3F). The transparent pixels add
    // nothing to the colour, so the result is pure blue without a red fringe.
    EXPECT_EQ(dst[0], 0x3F0000FFu);
    uint32_t eq[4] = {0xFF000001, 0xFF000002, 0xFF000002, 0xFF000002};
    l[0] = reinterpret_cast<uint8_t*>(eq);
    ImgMipGenerate(l, F::Argb8888, {2, 2}, nullptr, 1, 2);
    // With equal alpha the colours are averaged and rounded: (1 + 2 + 2 + 2) / 4 = 1.75, so 2.
    EXPECT_EQ(dst[0], 0xFF000002u);
    uint16_t s1555[4] = {0x801F, 0x7C00, 0x7C00, 0x7C00}, d1555[1];
    uint8_t* l2[2] = {reinterpret_cast<uint8_t*>(s1555), reinterpret_cast<uint8_t*>(d1555)};
    ImgMipGenerate(l2, F::Argb1555, {2, 2}, nullptr, 1, 2);
    // One opaque pixel of four is not enough to set the one-bit alpha, yet the colour is still
    // taken from that pixel. With two opaque pixels, tested next, the bit is set and blue and
    // green each become 31 / 2 = 15.
    EXPECT_EQ(d1555[0], 0x001Fu);
    s1555[1] = 0x83E0;
    ImgMipGenerate(l2, F::Argb1555, {2, 2}, nullptr, 1, 2);
    EXPECT_EQ(d1555[0], 0x8000u | (31 / 2) | (31 / 2) << 5);
    // Thin levels halve in one direction.
    uint32_t col[8], half[4];
    for (int i = 0; i < 8; ++i) col[i] = 0xFF000000u | uint32_t(i * 2);
    uint8_t* l3[2] = {reinterpret_cast<uint8_t*>(col), reinterpret_cast<uint8_t*>(half)};
    ImgMipGenerate(l3, F::Argb8888, {1, 8}, nullptr, 1, 2);
    // Pixels 6 and 7 hold 12 and 14, so the last result is 13. In the horizontal case pixels 0 and
    // 1 hold 0 and 2 and give 1.
    EXPECT_EQ(half[3], 0xFF00000Du);
    ImgMipGenerate(l3, F::Argb8888, {8, 1}, nullptr, 1, 2);
    EXPECT_EQ(half[0], 0xFF000001u);
    // Formats with the same bit layout share a kernel. A null result means that no mip levels can
    // be made for the format, so callers can ask before generating.
    EXPECT_EQ(ImgMipFindKernel(F::Argb8888), ImgMipFindKernel(F::Xrgb8888));
    EXPECT_EQ(ImgMipFindKernel(F::L8), ImgMipFindKernel(F::A8));
    EXPECT_EQ(ImgMipFindKernel(F::R32F), nullptr);
    EXPECT_EQ(ImgMipFindKernel(F::Dxtn), nullptr);
}

TEST(ImgMip, Dxt1QuadrantsAndChain) {
    uint32_t img[16];
    // White fills the top left and bottom right quadrants and black the other two. Each quadrant
    // averages to a single texel, so the 2 x 2 level is a small checkerboard in exact colours.
    for (int i = 0; i < 16; ++i) img[i] = (i % 4 < 2) == (i / 4 < 2) ? 0xFFFFFFFFu : 0xFF000000u;
    uint8_t src[8], dst[8];
    uint8_t* bl[1] = {src};
    const uint8_t* il[1] = {reinterpret_cast<const uint8_t*>(img)};
    ImgBltChain(bl, nullptr, F::Dxt1, nullptr, il, nullptr, F::Argb8888, nullptr, {4, 4}, 1, 0, nullptr);
    uint8_t* l[2] = {src, dst};
    ImgMipGenerate(l, F::Dxt1, {4, 4}, nullptr, 1, 2);
    uint32_t out[16];
    // The level is 2 x 2, but it is decoded as 4 x 4 to show the whole block, including the texels
    // outside the level.
    uint8_t* ol[1] = {reinterpret_cast<uint8_t*>(out)};
    const uint8_t* dl[1] = {dst};
    ImgBltChain(ol, nullptr, F::Argb8888, nullptr, dl, nullptr, F::Dxt1, nullptr, {4, 4}, 1, 0, nullptr);
    // The 2x2 level's four values repeat in each 2x2 quadrant of the block.
    EXPECT_EQ(out[0], out[2]);
    EXPECT_EQ(out[0], out[8]);
    EXPECT_EQ(out[1], out[11]);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF000000u);

    // A whole DXT5 chain.
    ImgMipChain* c = ImgMemCreate(F::Dxt5, {16, 16}, 0, nullptr);
    // A uniform image must keep its alpha of 0x80 through four reductions and the re-encoding at
    // each level. A small error in one step would add up by level 4.
    std::vector<uint32_t> big(256, 0x80808080u);
    uint8_t* cl[1] = {ImgMemLevels(c)[0]};
    const uint8_t* bigl[1] = {reinterpret_cast<const uint8_t*>(big.data())};
    ImgBltChain(cl, nullptr, F::Dxt5, nullptr, bigl, nullptr, F::Argb8888, nullptr, {16, 16}, 1, 0, nullptr);
    ImgMipGenerate(ImgMemLevels(c), F::Dxt5, {16, 16}, nullptr, 1, 5);
    uint8_t* last[1] = {ImgMemLevels(c)[4]};
    uint32_t px[16];
    uint8_t* pl[1] = {reinterpret_cast<uint8_t*>(px)};
    ImgBltChain(pl, nullptr, F::Argb8888, nullptr, const_cast<const uint8_t* const*>(last), nullptr, F::Dxt5, nullptr,
                {1, 1}, 1, 0, nullptr);
    EXPECT_EQ(px[0] >> 24, 0x80u);
    ImgMemFree(c);
}

TEST(ImgScale, Paths) {
    // A constant image must come out unchanged at an exact ratio, at an uneven one (8 to 3) and
    // when enlarged. That fails if the filter weights do not add up to one.
    std::vector<uint32_t> src(64, 0xFF336699), dst(16);
    ImgScaleLevel(dst.data(), {4, 4}, src.data(), {8, 8}, 0.5f);
    for (auto v : dst) EXPECT_EQ(v, 0xFF336699u);
    std::vector<uint32_t> d3(9);
    ImgScaleLevel(d3.data(), {3, 3}, src.data(), {8, 8}, 0.5f);
    for (auto v : d3) EXPECT_EQ(v, 0xFF336699u);
    std::vector<uint32_t> up(64);
    ImgScaleLevel(up.data(), {8, 8}, src.data(), {4, 4}, 0.75f);
    for (auto v : up) EXPECT_EQ(v, 0xFF336699u);
    float w[4];
    // With a second argument of 0 the outer two of the four weights vanish, leaving a blend of the
    // two nearest samples.
    ImgScaleWeights(w, 0.3f, 0);
    EXPECT_FLOAT_EQ(w[0], 0);
    EXPECT_FLOAT_EQ(w[3], 0);
    EXPECT_NEAR(w[1] + w[2], 1.0, 1e-6);
    // 2x2 to 4x4: column 0 samples columns 0, 1, 0, 1 (wrapped).
    uint32_t two[4] = {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF};
    uint32_t four[16];
    ImgScaleLevel(four, {4, 4}, two, {2, 2}, 0.5f);
    // The centre of target column 0 falls at 0.5 * 2 / 4 - 0.5 = -0.25 in the source, which is
    // 0.75 past column -1. The four samples are columns -2 to 1, and the white ones among them
    // have weights 1 and 3.
    ImgScaleWeights(w, 0.75f, 0.5f);
    float expect = 255 * (w[1] + w[3]);
    EXPECT_NEAR(double(four[0] & 0xFF), double(expect), 1.0);
    // A transparent pixel takes the plain colour sum.
    std::vector<uint32_t> clear(64, 0x00FF0000), out(16);
    ImgScaleLevel(out.data(), {4, 4}, clear.data(), {8, 8}, 0.5f);
    // With alpha 0 everywhere an alpha-weighted colour would have nothing to divide by. The red
    // must survive rather than turn black.
    EXPECT_EQ(out[0], 0x00FF0000u);
}

HV_CHILD_CASE(ImgMipNoKernel) {
    uint32_t a[4] = {}, b[1] = {};
    uint8_t* l[2] = {reinterpret_cast<uint8_t*>(a), reinterpret_cast<uint8_t*>(b)};
    ImgMipGenerate(l, F::R32F, {2, 2}, nullptr, 1, 2);
}
// A 1 x 1 image has no smaller level, so asking for level 1 must assert.
HV_CHILD_CASE(ImgMipBelowOnePixel) {
    uint32_t a[1] = {}, b[1] = {};
    uint8_t* l[2] = {reinterpret_cast<uint8_t*>(a), reinterpret_cast<uint8_t*>(b)};
    ImgMipGenerate(l, F::Argb8888, {1, 1}, nullptr, 1, 2);
}
HV_CHILD_CASE(ImgUnpackNoKernel) {
    uint16_t a[1] = {};
    uint8_t* l[1] = {reinterpret_cast<uint8_t*>(a)};
    ImgUnpackImage(l, F::Argb4444, {1, 1}, 1, 1);
}
HV_CHILD_CASE(ImgSampleNoData) {
    ImgSampleAlpha(nullptr, F::Dxt5, {4, 4}, 0.5f, 0);
}
// DXTN is a format id without a flip of its own, unlike DXT1 and DXT5 tested above.
HV_CHILD_CASE(ImgFlipDxtn) {
    uint8_t b[16] = {};
    uint8_t* l[1] = {b};
    ImgFlipImage(l, F::Dxtn, {4, 4, 1, 1, 0});
}

TEST(ImgOps, MisuseAsserts) {
    // Each case runs in its own process (all at once) and must end at its assertion.
    ImgExpectAsserts({
        {"ImgMipNoKernel", "ImgMip", 43},
        {"ImgMipBelowOnePixel", "ImgMip", 54},
        {"ImgUnpackNoKernel", "ImgUnpack", 80},
        {"ImgSampleNoData", "ImgSample", 10},
        {"ImgFlipDxtn", "ImgFlip", 200},
    });
}

} // namespace
