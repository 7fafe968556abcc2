// Blending of uncompressed pixels, blending onto DXT blocks and block transcodes.
#include "Engine/Img/ImgBlend.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using F = ImgFormat;

// Runs a one-level chain with null pitches and null palettes, and returns the path the chain
// reports, so a test can tell a direct kernel from a chained one.
uint32_t Blit1(F dest, void* d, F source, const void* s, ImgSize size, uint32_t mode = 0) {
    uint8_t* dl[1] = {static_cast<uint8_t*>(d)};
    const uint8_t* sl[1] = {static_cast<const uint8_t*>(s)};
    uint32_t result = 0;
    ImgBltChain(dl, nullptr, dest, nullptr, sl, nullptr, source, nullptr, size, 1, mode, &result);
    return result;
}

// The total covers the whole registry, so adding or removing a kernel has to change this number as
// well.
TEST(ImgBltRegistry, AllKeysRegistered) { EXPECT_EQ(ImgBltCount(), 154u); }

TEST(ImgBlend, Rule) {
    // Alpha 128 becomes level 8 of 15, so red is near 200 * 8/15 + 100 * 7/15 = 153.3, and the
    // rounded table shares add up to 154. Weighting by 128/255 directly would give about 150.
    EXPECT_EQ((ImgBlendArgb(0x80C80000, 0xFF640000) >> 16) & 0xFF, 154u);
    EXPECT_EQ(ImgBlendArgb(0x00FFFFFF, 0x40123456), 0x40123456u);
    EXPECT_EQ(ImgBlendArgb(0xFF112233, 0x40123456), 0xFF112233u);
    // Alpha 8 rounds to level 0, so no source colour arrives, yet the result still takes the
    // larger of the two alphas, 8 over 0.
    EXPECT_EQ(ImgBlendArgb(0x08FFFFFF, 0x00123456), 0x08123456u);
    // Steps of 17 hit each of the sixteen levels once. A colour blended with itself must come back
    // unchanged, which needs the two complementary weights of a value to add up to exactly that
    // value.
    for (uint32_t a = 0; a < 256; a += 17) EXPECT_EQ(ImgBlendArgb(a << 24 | 0x7B3C99, 0xFF7B3C99), 0xFF7B3C99u);
    // These two entries pin the rounding of the table: 7 * 1/15 = 0.47 is stored as 1 and 1 * 8/15
    // = 0.53 as 0, so a table rebuilt with plain rounding to nearest would fail here.
    EXPECT_EQ(ImgBlendWeights[1][7], 1u);
    EXPECT_EQ(ImgBlendWeights[8][1], 0u);
    EXPECT_EQ(ImgBlendLevel(8), 0u);
    EXPECT_EQ(ImgBlendLevel(128), 8u);
}

TEST(ImgBlend, Kernels) {
    uint32_t d = 0xFF640000, s = 0x80C80000;
    EXPECT_EQ(Blit1(F::Argb8888, &d, F::Argb8888, &s, {1, 1}, kImgBltBlend), uint32_t(kImgBltDirect));
    EXPECT_EQ((d >> 16) & 0xFF, 154u);
    // With a single alpha bit the blend is a choice: 0x7FFF has the bit clear and leaves the
    // destination, 0x8001 has it set and replaces the whole pixel.
    uint16_t d1555 = 0x1234, s1555 = 0x7FFF;
    Blit1(F::Argb1555, &d1555, F::Argb1555, &s1555, {1, 1}, kImgBltBlend);
    EXPECT_EQ(d1555, 0x1234);
    s1555 = 0x8001;
    Blit1(F::Argb1555, &d1555, F::Argb1555, &s1555, {1, 1}, kImgBltBlend);
    EXPECT_EQ(d1555, 0x8001);
    // Alpha does not add up: 0x20 over 0x30 stays 0x30, and the 0x50 taken from the ARGB pixel
    // below then wins as the larger value.
    uint8_t a8 = 0x30, sa8 = 0x20;
    Blit1(F::A8, &a8, F::A8, &sa8, {1, 1}, kImgBltBlend);
    EXPECT_EQ(a8, 0x30);
    uint32_t argb = 0x50FFFFFF;
    Blit1(F::A8, &a8, F::Argb8888, &argb, {1, 1}, kImgBltBlend);
    EXPECT_EQ(a8, 0x50);
    uint16_t rgb565 = 0;
    argb = 0xFFFFFFFF;
    Blit1(F::Rgb565, &rgb565, F::Argb8888, &argb, {1, 1}, kImgBltBlend);
    EXPECT_EQ(rgb565, 0xFFFF);
    // Blend into a format without a direct kernel goes through ARGB 8888.
    uint16_t src4444 = 0xF00F, dst565 = 0;
    EXPECT_EQ(Blit1(F::Rgb565, &dst565, F::Argb4444, &src4444, {1, 1}, kImgBltBlend), uint32_t(kImgBltChained));
    EXPECT_EQ(dst565, 0x001F);
}

TEST(ImgTranscode, Dxt3ToDxt1) {
    uint8_t dxt3[16];
    // Every alpha nibble is 15, so no texel needs the transparent entry. The colour half already
    // has its endpoints in four-colour order (0xF800 > 0x001F) and can be taken over byte for
    // byte.
    std::memset(dxt3, 0xFF, 8);
    const uint8_t colour[8] = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0x2C, 0x3D, 0x4E};
    std::memcpy(dxt3 + 8, colour, 8);
    uint8_t dxt1[8];
    EXPECT_EQ(Blit1(F::Dxt1, dxt1, F::Dxt3, dxt3, {4, 4}), uint32_t(kImgBltDirect));
    EXPECT_EQ(std::memcmp(dxt1, colour, 8), 0);
    std::memset(dxt3, 0, 8);
    Blit1(F::Dxt1, dxt1, F::Dxt3, dxt3, {4, 4});
    uint32_t w0, w1;
    std::memcpy(&w0, dxt1, 4);
    std::memcpy(&w1, dxt1 + 4, 4);
    // With all alphas 0 the block must be in three-colour mode, which DXT1 selects when the first
    // endpoint is not greater than the second. Equal endpoints do that, and index 3 in every texel
    // is then transparent.
    EXPECT_EQ(w0, 0xF800F800u);
    EXPECT_EQ(w1, 0xFFFFFFFFu);
}

TEST(ImgTranscode, Dxt1ToDxt3AndDxt5) {
    // Three-colour block: texels 0 and 5 transparent.
    uint8_t dxt1[8] = {0x1F, 0x00, 0x00, 0xF8, 0, 0, 0, 0};
    // Indices take two bits a texel, so texel 5 starts at bit 10. In the DXT3 alpha read back
    // below a texel takes four bits, which puts texel 5 at bit 20.
    uint32_t idx = 3u | 3u << 10;
    std::memcpy(dxt1 + 4, &idx, 4);
    uint8_t dxt3[16];
    Blit1(F::Dxt3, dxt3, F::Dxt1, dxt1, {4, 4});
    uint32_t a0;
    std::memcpy(&a0, dxt3, 4);
    EXPECT_EQ(a0 & 0xF, 0u);
    EXPECT_EQ((a0 >> 20) & 0xF, 0u);
    EXPECT_EQ((a0 >> 4) & 0xF, 15u);
    uint32_t out[16];
    Blit1(F::Argb8888, out, F::Dxt3, dxt3, {4, 4});
    // The colour beneath the zero alpha is pinned too: (128, 0, 128), halfway between the blue and
    // red endpoints.
    EXPECT_EQ(out[0], 0x00800080u);
    EXPECT_EQ(out[1] >> 24, 255u);
    uint8_t dxt5[16];
    Blit1(F::Dxt5, dxt5, F::Dxt1, dxt1, {4, 4});
    Blit1(F::Argb8888, out, F::Dxt5, dxt5, {4, 4});
    EXPECT_EQ(out[5] >> 24, 0u);
    EXPECT_EQ(out[6] >> 24, 255u);
}

TEST(ImgTranscode, Dxt5ToDxt3Nibbles) {
    uint8_t dxt5[16] = {8, 9}; // all texels index 0 -> 8, except texel 1 index 1 -> 9
    // The 3-bit indices start at byte 2, so texel 1 occupies bits 3 to 5. Indices 0 and 1 name the
    // endpoints themselves in both DXT5 alpha modes, so their order does not matter here.
    dxt5[2] = 1 << 3;
    uint8_t dxt3[16];
    Blit1(F::Dxt3, dxt3, F::Dxt5, dxt5, {4, 4});
    // Alpha is rounded to the nearest of 15 steps: 8 * 15/255 = 0.47 gives nibble 0 and 9 * 15/255
    // = 0.53 gives nibble 1. Texel 1 sits in the high half of the byte.
    EXPECT_EQ(dxt3[0], 0x10);
}

TEST(ImgTranscode, DxtaToDxt5IsWhite) {
    uint8_t dxta[8] = {200, 200, 0, 0, 0, 0, 0, 0};
    uint8_t dxt5[16];
    Blit1(F::Dxt5, dxt5, F::Dxta, dxta, {4, 4});
    uint32_t out[16];
    Blit1(F::Argb8888, out, F::Dxt5, dxt5, {4, 4});
    for (auto v : out) EXPECT_EQ(v, 0xC8FFFFFFu);
}

TEST(ImgTranscode, Dxt1AlphaOnly) {
    // Index 3 in the first row is an opaque colour here, because the endpoints are in four-colour
    // order. The source therefore has no transparency to pass on, and the destination keeps its
    // bytes.
    uint8_t src[8] = {0x00, 0xF8, 0x1F, 0x00, 0xFF, 0, 0, 0};
    uint8_t dst[8] = {0xE0, 0x07, 0x1F, 0x00, 0x12, 0x34, 0x56, 0x78};
    uint8_t before[8];
    std::memcpy(before, dst, 8);
    Blit1(F::Dxt1, dst, F::Dxt1, src, {4, 4}, kImgBltAlphaOnly);
    EXPECT_EQ(std::memcmp(dst, before, 8), 0);
}

TEST(ImgDxtBlend, DxtOverDxt) {
    // Opaque DXT5 source over DXT5: mode 1 copies the block, mode 3 only its colour half.
    uint8_t src[16] = {255, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 1, 2, 3, 4};
    uint8_t dst[16];
    std::memset(dst, 0x5A, 16);
    Blit1(F::Dxt5, dst, F::Dxt5, src, {4, 4}, kImgBltBlend);
    EXPECT_EQ(std::memcmp(dst, src, 16), 0);
    std::memset(dst, 0x5A, 16);
    Blit1(F::Dxt5, dst, F::Dxt5, src, {4, 4}, kImgBltBlend | kImgBltColorOnly);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], 0x5A);
    EXPECT_EQ(std::memcmp(dst + 8, src + 8, 8), 0);
    // A transparent DXT3 source leaves every destination untouched.
    uint8_t clear[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::memset(dst, 0x5A, 16);
    // The destination is not refilled between these four blits, so a write by any one of them
    // shows in the check after the loop.
    for (uint32_t mode : {1u, 3u}) {
        Blit1(F::Dxt3, dst, F::Dxt3, clear, {4, 4}, mode);
        Blit1(F::Dxt3, dst, F::Dxt2, clear, {4, 4}, mode);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[i], 0x5A);
    // DXT1 over DXT1 with a four-colour source copies it.
    uint8_t s1[8] = {0x00, 0xF8, 0x1F, 0x00, 9, 8, 7, 6}, d1[8] = {};
    Blit1(F::Dxt1, d1, F::Dxt1, s1, {4, 4}, kImgBltBlend);
    EXPECT_EQ(std::memcmp(d1, s1, 8), 0);
}

TEST(ImgDxtBlend, Dxt2OverDxt3Saturates) {
    // DXT2 texel stored (200, 0, 0) with nibble 8 over opaque white DXT3.
    uint8_t src[16];
    std::memset(src, 0x88, 8);
    // 5-bit red 0x19 expands to 206, 0x18 to 198: build the expected texels from the decoded
    // source instead, so the test checks the combine rule rather than the 565 rounding.
    uint16_t red = uint16_t(24 << 11);
    std::memcpy(src + 8, &red, 2);
    std::memcpy(src + 10, &red, 2);
    std::memset(src + 12, 0, 4);
    uint8_t dst[16];
    std::memset(dst, 0xFF, 8);
    uint16_t white = 0xFFFF;
    std::memcpy(dst + 8, &white, 2);
    std::memcpy(dst + 10, &white, 2);
    std::memset(dst + 12, 0, 4);
    uint8_t expectBlock[16];
    uint32_t texels[16], words[4], n = 0;
    // Premultiplied source colour is added in full and the destination is weighted by 15 - 8 = 7,
    // so red is 198 + 119 = 317 and must clamp to 255, while green and blue are 0 + 119.
    uint32_t r = 198 + ImgBlendWeights[7][255];
    for (auto& t : texels) t = 0xFF000000u | (r > 255 ? 255 : r) << 16 | ImgBlendWeights[7][255] << 8 | ImgBlendWeights[7][255];
    EXPECT_EQ(ImgBlendWeights[7][255], 119u);
    ImgDxtEncodeBlock(words, &n, texels, kImgDxtAlpha4, kImgDxtStraight);
    std::memcpy(expectBlock, words, 16);
    Blit1(F::Dxt3, dst, F::Dxt2, src, {4, 4}, kImgBltBlend);
    EXPECT_EQ(std::memcmp(dst, expectBlock, 16), 0);
}

TEST(ImgDxtBlend, SmallSourceOverDxt1) {
    uint8_t dst[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00}; // all red
    uint32_t src[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    uint8_t* dl[1] = {dst};
    const uint8_t* sl[1] = {reinterpret_cast<const uint8_t*>(src)};
    uint32_t dp = 8, sp = 8;
    // The area covers only a quarter of the block, so the other twelve texels have to survive the
    // block being rebuilt. Red and blue are both exact in 565, which allows the comparison below
    // to be exact.
    ImgBltChain(dl, nullptr, F::Dxt1, &dp, sl, nullptr, F::Argb8888, &sp, {2, 2}, 1, kImgBltBlend, nullptr);
    uint32_t out[16];
    Blit1(F::Argb8888, out, F::Dxt1, dst, {4, 4});
    for (int i = 0; i < 16; ++i) {
        bool corner = (i % 4) < 2 && (i / 4) < 2;
        EXPECT_EQ(out[i], corner ? 0xFF0000FFu : 0xFFFF0000u) << i;
    }
}

} // namespace
