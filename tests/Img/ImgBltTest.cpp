// The blit registry, chain and rectangle blits, and the uncompressed and DXT kernels.
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgPal.h"
#include "tests/Img/ImgAssertCases.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace img_img_blt_test {

namespace {

using F = ImgFormat;

// One-level blit of packed pixels.
uint32_t Blit1(F dest, void* d, F source, const void* s, ImgSize size, uint32_t mode = 0,
               const uint32_t* destPal = nullptr, const uint32_t* srcPal = nullptr) {
    uint8_t* dl[1] = {static_cast<uint8_t*>(d)};
    const uint8_t* sl[1] = {static_cast<const uint8_t*>(s)};
    uint32_t result = 0;
    // Null pitches mean tightly packed rows. The palettes are passed through as pointers, and
    // PaletteBlits relies on that, because the chain compares them to choose its path.
    ImgBltChain(dl, destPal, dest, nullptr, sl, srcPal, source, nullptr, size, 1, mode, &result);
    return result;
}

TEST(ImgBlt, FindDirectAndChained) {
    // A null second blitter means that the first one converts directly.
    EXPECT_EQ(ImgBltFind(F::Rgb565, F::Argb8888, 0, false).second, nullptr);
    ImgBltPair p = ImgBltFind(F::Rgb565, F::Argb4444, 0, false);
    ASSERT_NE(p.second, nullptr);
    // The first step unpacks the source to ARGB 8888 and the second packs that into the
    // destination. The lookup takes the destination format before the source format.
    EXPECT_EQ(p.first, ImgBltLookup(F::Argb8888, F::Argb4444, 0));
    EXPECT_EQ(p.second, ImgBltLookup(F::Rgb565, F::Argb8888, 0));
    // Same palette format with different palettes goes through ARGB 8888.
    EXPECT_EQ(ImgBltFind(F::P8, F::P8, 0, true).second, nullptr);
    // The last argument tells whether both sides share one palette. Only then may indices be
    // copied as they are; otherwise they have to be turned into colours and matched again.
    EXPECT_NE(ImgBltFind(F::P8, F::P8, 0, false).second, nullptr);
}

TEST(ImgBlt, RegisteredKeysAreUnique) {
    for (uint32_t d = 0; d < kImgFormatCount; ++d)
        for (uint32_t s = 0; s < kImgFormatCount; ++s)
            for (uint32_t m = 0; m < 6; ++m) {
                // A null result is simply a key without a kernel. Where there is one, its own
                // fields must repeat the key, so an entry filed under a wrong key, or hidden by
                // another, is noticed.
                const ImgBlitter* b = ImgBltLookup(static_cast<F>(d), static_cast<F>(s), m);
                if (!b) continue;
                EXPECT_EQ(b->destFormat, d);
                EXPECT_EQ(b->sourceFormat, s);
                EXPECT_EQ(b->mode, m);
            }
    // Every format has its same-format copy.
    for (uint32_t f = 0; f < kImgFormatCount; ++f) EXPECT_NE(ImgBltLookup(static_cast<F>(f), static_cast<F>(f), 0), nullptr);
}

TEST(ImgBlt, ChainedResultAndValues) {
    uint16_t src[2] = {0xF84C, 0x1234};
    uint16_t dst[2] = {};
    EXPECT_EQ(Blit1(F::Rgb565, dst, F::Argb4444, src, {2, 1}), uint32_t(kImgBltChained));
    // 0x8 -> 0x88 -> 5 bits 17; 0x4 -> 0x44 -> 6 bits 17; 0xC -> 0xCC -> 5 bits 25.
    EXPECT_EQ(dst[0], 17u << 11 | 17u << 5 | 25u);
    uint32_t argb[2] = {0xFFFF0000, 0xFF00FF00};
    EXPECT_EQ(Blit1(F::Rgb565, dst, F::Argb8888, argb, {2, 1}), uint32_t(kImgBltDirect));
    EXPECT_EQ(dst[0], 0xF800u);
    EXPECT_EQ(dst[1], 0x07E0u);
}

// Sends all 65536 values of each 16-bit format through ARGB 8888 and back, as a 256x256 image.
// Widening a channel to 8 bits and narrowing it again must lose nothing, and RGB 555 returns its
// unused top bit as 0.
TEST(ImgBlt, UnpackPackRoundTrips) {
    struct {
        F format;
        uint32_t bytes;
        uint32_t mask; // bits that come back
    } cases[] = {{F::Argb4444, 2, 0xFFFF}, {F::Argb1555, 2, 0xFFFF}, {F::Rgb565, 2, 0xFFFF}, {F::Rgb555, 2, 0x7FFF}};
    for (auto& c : cases) {
        std::vector<uint8_t> src(65536 * 2), back(65536 * 2);
        for (uint32_t v = 0; v < 65536; ++v) {
            // The pixels are written low byte first, and the comparison below puts them together
            // in the same order.
            src[2 * v] = uint8_t(v);
            src[2 * v + 1] = uint8_t(v >> 8);
        }
        std::vector<uint32_t> argb(65536);
        Blit1(F::Argb8888, argb.data(), c.format, src.data(), {256, 256});
        Blit1(c.format, back.data(), F::Argb8888, argb.data(), {256, 256});
        for (uint32_t v = 0; v < 65536; ++v) {
            uint32_t got = back[2 * v] | back[2 * v + 1] << 8;
            ASSERT_EQ(got, v & c.mask) << "format " << ImgFormatIndex(c.format) << " value " << v;
        }
    }
}

TEST(ImgBlt, SpecialFormats) {
    // AL 8 unpacks to grey with alpha = luminance, but packs the luminance only.
    uint8_t al8 = 0x40;
    uint32_t px = 0;
    Blit1(F::Argb8888, &px, F::Al8, &al8, {1, 1});
    EXPECT_EQ(px, 0x40404040u);
    px = 0x00FFFFFF;
    Blit1(F::Al8, &al8, F::Argb8888, &px, {1, 1});
    EXPECT_EQ(al8, 255);
    // XRGB forces alpha 255 on unpacking, keeps the byte on packing.
    uint32_t x = 0x12345678;
    Blit1(F::Argb8888, &px, F::Xrgb8888, &x, {1, 1});
    EXPECT_EQ(px, 0xFF345678u);
    // The assignment yields px itself, so the pixel is set before its address is passed.
    Blit1(F::Xrgb8888, &x, F::Argb8888, &(px = 0x12345678), {1, 1});
    EXPECT_EQ(x, 0x12345678u);
    // VU 88.
    uint8_t vu[2];
    // VU 88 stores signed values, the channel minus 128: red 0 becomes -128 and green 255 becomes
    // 127. Blue is not stored, so unpacking returns 255 for it instead of the original 0.
    px = 0xFF00FF00; // R 0, G 255
    Blit1(F::Vu88, vu, F::Argb8888, &px, {1, 1});
    EXPECT_EQ(int8_t(vu[0]), -128);
    EXPECT_EQ(int8_t(vu[1]), 127);
    Blit1(F::Argb8888, &px, F::Vu88, vu, {1, 1});
    EXPECT_EQ(px, 0xFF00FFFFu);
    // R 32F.
    float fl[2] = {0.5f, 1.0f};
    uint32_t out[2];
    Blit1(F::Argb8888, out, F::R32F, fl, {2, 1});
    // 0.5 * 255 = 127.5 is cut to 127 (0x7F), not rounded up to 128.
    EXPECT_EQ(out[0], 0xFF7F7F7Fu);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    // Direct conversions.
    uint8_t a8 = 0x80;
    uint16_t w = 0;
    EXPECT_EQ(Blit1(F::Argb4444, &w, F::A8, &a8, {1, 1}), uint32_t(kImgBltDirect));
    // An alpha-only source supplies white as its colour, and alpha 0x80 becomes nibble 8.
    EXPECT_EQ(w, 0x8FFFu);
    uint8_t l8 = 0xFF;
    Blit1(F::Rgb565, &w, F::L8, &l8, {1, 1});
    EXPECT_EQ(w, 0xFFFFu);
}

TEST(ImgBlt, PaletteBlits) {
    uint32_t pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = 0xFFFFFFFF;
    pal[0] = 0xFF000000;
    pal[7] = 0x00FF0000; // transparent
    uint32_t src[3] = {0xFF000000, 0xFFFFFFFF, 0x10FF0000};
    // Starting from 9, an index that none of the checks expects, makes a pixel that was not
    // written show up.
    uint8_t idx[3] = {9, 9, 9};
    EXPECT_EQ(Blit1(F::P8, idx, F::Argb8888, src, {3, 1}, 0, pal), uint32_t(kImgBltDirect));
    EXPECT_EQ(idx[0], 0);
    // Entries 1 to 6 and 8 to 255 are all white; the lowest index wins.
    EXPECT_EQ(idx[1], 1);
    // Alpha 0x10 counts as transparent here, so the pixel goes to the transparent entry 7.
    EXPECT_EQ(idx[2], 7);
    uint8_t rgb[9];
    EXPECT_EQ(Blit1(F::Rgb888, rgb, F::P8, idx, {3, 1}, 0, nullptr, pal), uint32_t(kImgBltDirect));
    EXPECT_EQ(rgb[3], 0xFF);
    // RGB 888 is stored as blue, green, red, so byte 8 is the red of the third pixel, which comes
    // from entry 7. The alpha 0 of that entry has no place in the format and is dropped.
    EXPECT_EQ(rgb[8], 0xFF);
    uint32_t pal2[256];
    // pal2 has the same contents at another address. The chain still treats it as a different
    // palette, so sameness is decided by the pointer and not by comparing entries.
    std::memcpy(pal2, pal, sizeof pal);
    uint8_t idx2[3];
    EXPECT_EQ(Blit1(F::P8, idx2, F::P8, idx, {3, 1}, 0, pal2, pal), uint32_t(kImgBltChained));
    EXPECT_EQ(Blit1(F::P8, idx2, F::P8, idx, {3, 1}, 0, pal, pal), uint32_t(kImgBltDirect));
}

TEST(ImgPal, Lookup) {
    uint32_t pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = 0xFFFFFFFF;
    pal[0] = 0xFF000000;
    pal[3] = pal[7] = 0x00000000;
    // The table has 65536 slots for 16-bit colours and one more at index 65536 for transparent
    // pixels. The caller owns it and returns it with ImgPalFreeLookup.
    uint8_t* lookup = ImgPalBuildLookup(pal);
    EXPECT_EQ(lookup[0], 0);
    EXPECT_EQ(lookup[0xFFFF], 1);
    // Entries 3 and 7 are equally transparent, and the lower index is taken.
    EXPECT_EQ(lookup[65536], 3);
    ImgPalFreeLookup(lookup);
    EXPECT_EQ(ImgPalHasAlpha(pal), 1u);
    for (int i = 0; i < 256; ++i) pal[i] = 0xFF102030;
    EXPECT_EQ(ImgPalHasAlpha(pal), 0u);
    // One entry just below 255 is enough for the palette to count as having alpha.
    pal[200] = 0xFE102030;
    EXPECT_EQ(ImgPalHasAlpha(pal), 1u);
}

TEST(ImgPal, WithoutOpaqueEntriesEveryColourTakesTheLowestAlpha) {
    uint32_t pal[256];
    // A grey ramp without a single opaque entry. Black has an exact match at index 0, yet the
    // result must be 9, because alpha decides before colour when nothing is opaque.
    for (int i = 0; i < 256; ++i) pal[i] = 0x7F000000u | uint32_t(i) * 0x010101u; // alpha 127
    pal[9] = 0x10FFFFFF;
    pal[40] = 0x10000000; // equal alpha: the lower index wins
    uint8_t* lookup = ImgPalBuildLookup(pal);
    for (uint32_t c : {0u, 0x1234u, 0xFFFFu, 65536u}) EXPECT_EQ(lookup[c], 9) << c;
    // The results are gathered in one flag so that a broken table gives one failure and not 65536.
    bool all = true;
    for (uint32_t c = 0; c < 65536; ++c) all = all && lookup[c] == 9;
    EXPECT_TRUE(all);
    ImgPalFreeLookup(lookup);
}

TEST(ImgBlt, PitchesForChains) {
    uint32_t p[9];
    ImgBltCalcPitches(F::Dxt1, 256, 9, p);
    // A DXT pitch counts rows of blocks: 256 texels are 64 blocks of 8 bytes, 512 in all. From
    // width 4 downwards one whole block remains, so the last three levels stay at 8 and do not go
    // on halving.
    const uint32_t dxt[9] = {512, 256, 128, 64, 32, 16, 8, 8, 8};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p[i], dxt[i]);
    ImgBltCalcPitches(F::Argb8888, 256, 9, p);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p[i], 1024u >> i);
}

TEST(ImgBlt, WholeDxtChainRoundTrip) {
    ImgSize size{64, 64};
    // A level count of 0 asks for the full chain down to 1x1, so the levels below 4x4, which fill
    // only part of a block, are converted as well.
    ImgMipChain* src = ImgMemCreate(F::Argb8888, size, 0, nullptr);
    ImgMipChain* dxt = ImgMemCreate(F::Dxt5, size, 0, nullptr);
    ImgMipChain* back = ImgMemCreate(F::Argb8888, size, 0, nullptr);
    uint32_t n = ImgMemCountLevels(src);
    for (uint32_t l = 0; l < n; ++l) {
        uint32_t bytes = ImgCalcLevelBytes(F::Argb8888, size, l);
        uint32_t* p = reinterpret_cast<uint32_t*>(ImgMemLevels(src)[l]);
        for (uint32_t i = 0; i < bytes / 4; ++i) p[i] = 0x80C04020;
    }
    uint32_t result = 0;
    ImgBltChain(ImgMemLevels(dxt), nullptr, F::Dxt5, nullptr, ImgMemLevels(src), nullptr, F::Argb8888, nullptr, size, n,
                0, &result);
    EXPECT_EQ(result, uint32_t(kImgBltDirect));
    ImgBltChain(ImgMemLevels(back), nullptr, F::Argb8888, nullptr, ImgMemLevels(dxt), nullptr, F::Dxt5, nullptr, size,
                n, 0, &result);
    for (uint32_t l = 0; l < n; ++l) {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(ImgMemLevels(back)[l]);
        // DXT5 keeps 8-bit alpha endpoints, so a uniform alpha returns exactly. Red does not: the
        // 5-bit neighbours of 192 expand to 189 and 198, and the tolerance of 4 accepts only the
        // nearer one.
        EXPECT_EQ(p[0] >> 24, 0x80u) << l;
        EXPECT_NEAR(double((p[0] >> 16) & 0xFF), 0xC0, 4) << l;
    }
    ImgMemFree(src);
    ImgMemFree(dxt);
    ImgMemFree(back);
}

TEST(ImgBltDxt, DecodeDxt1Entries) {
    // 0xE4 holds the indices 0, 1, 2, 3 from the low bits up, so each row shows all four palette
    // entries. Since 0xF800 > 0x001F the block has four colours, with entries 2 and 3 a third and
    // two thirds of the way from red to blue.
    uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    uint32_t out[16];
    Blit1(F::Argb8888, out, F::Dxt1, block, {4, 4});
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1], 0xFF0000FFu);
    EXPECT_EQ(out[2], 0xFFAA0055u);
    EXPECT_EQ(out[3], 0xFF5500AAu);
    // White with alpha 0 for the transparent entry of a three-colour block.
    uint8_t white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Blit1(F::Argb8888, out, F::Dxt1, white, {4, 4});
    EXPECT_EQ(out[5], 0x00FFFFFFu);
    uint8_t a8[16];
    Blit1(F::A8, a8, F::Dxt1, white, {4, 4});
    EXPECT_EQ(a8[0], 0);
}

TEST(ImgBltDxt, DecodeUnpremultipliesAndScales) {
    // DXT2 texel with colour (99, 48, 0) and 4-bit alpha 8 -> (186, 90, 0).
    // 565 of (99,48,0) is not exact, so build the block from a colour whose expansion is exact.
    uint8_t dxt2[16] = {};
    std::memset(dxt2, 0x88, 8);
    uint16_t c = uint16_t(12 << 11 | 12 << 5 | 0); // expands to (99, 48, 0)
    std::memcpy(dxt2 + 8, &c, 2);
    std::memcpy(dxt2 + 10, &c, 2);
    uint32_t out[16];
    Blit1(F::Argb8888, out, F::Dxt2, dxt2, {4, 4});
    // Nibble 8 expands to 0x88 = 136. Dividing it out gives 99 * 255/136 = 185.6, so 186, and 48 *
    // 255/136 = 90.
    EXPECT_EQ(out[0], 0x88BA5A00u);
    // With alpha 0 there is nothing to divide by, so the stored colour is returned unchanged.
    std::memset(dxt2, 0, 8);
    Blit1(F::Argb8888, out, F::Dxt2, dxt2, {4, 4});
    EXPECT_EQ(out[0], 0x00633000u);
    // DXTL: colour (255, 130, 0) scaled by 128 -> (128, 65, 0), opaque.
    uint8_t dxtl[16] = {128, 128};
    uint16_t l = uint16_t(31 << 11 | 32 << 5); // (255, 130, 0)
    std::memcpy(dxtl + 8, &l, 2);
    std::memcpy(dxtl + 10, &l, 2);
    Blit1(F::Argb8888, out, F::Dxtl, dxtl, {4, 4});
    EXPECT_EQ(out[0], 0xFF804100u);
}

TEST(ImgBltDxt, PartialAreaDecodeWritesOnlyInside) {
    uint8_t blocks[16];
    std::memset(blocks, 0, sizeof blocks);
    uint32_t out[8 * 4];
    // The marker differs from the opaque black that the zeroed blocks decode to, so written and
    // untouched pixels can be told apart.
    for (auto& v : out) v = 0xDEADBEEF;
    uint8_t* dl[1] = {reinterpret_cast<uint8_t*>(out)};
    const uint8_t* sl[1] = {blocks};
    uint32_t dp = 8 * 4, sp = 16;
    // An area of 6x2 needs two blocks side by side, with only two columns of the second and the
    // top two rows of both. The destination pitch stays at 8 pixels, so writing whole blocks would
    // reach columns 6 and 7 and rows 2 and 3.
    ImgBltChain(dl, nullptr, F::Argb8888, &dp, sl, nullptr, F::Dxt1, &sp, {6, 2}, 1, 0, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            bool inside = x < 6 && y < 2;
            EXPECT_EQ(out[y * 8 + x] == 0xDEADBEEF, !inside) << x << "," << y;
        }
}

TEST(ImgBltDxt, EncodeRepeatsEdgePixels) {
    // A 6x6 image to DXT5: blocks to the right and below repeat the last pixels.
    uint32_t img[36];
    // Each pixel gets its own colour, at most 35 * 7 = 245 in red, so a texel gathered from the
    // wrong place changes the block.
    for (int i = 0; i < 36; ++i) img[i] = 0xFF000000u | uint32_t(i * 7) << 16 | uint32_t(i * 3);
    uint8_t dxt[64];
    Blit1(F::Dxt5, dxt, F::Argb8888, img, {6, 6});
    // Encode block (1, 0) by hand from the expected gathered texels and compare.
    uint32_t tile[16], words[4], n = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) tile[r * 4 + c] = img[r * 6 + 4 + (c < 2 ? c : 1)];
    ImgDxtEncodeBlock(words, &n, tile, kImgDxtAlpha8, kImgDxtStraight);
    // Blocks are stored row by row at 16 bytes each, so block (1, 0) starts at byte 16 and block
    // (0, 1) at byte 32.
    EXPECT_EQ(std::memcmp(dxt + 16, words, 16), 0);
    // Block (0, 1): rows 2 and 3 repeat the last texel of row 1 (pixel (3, 5)).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) tile[r * 4 + c] = r < 2 ? img[(4 + r) * 6 + c] : img[5 * 6 + 3];
    ImgDxtEncodeBlock(words, &n, tile, kImgDxtAlpha8, kImgDxtStraight);
    EXPECT_EQ(std::memcmp(dxt + 32, words, 16), 0);
    // 1x1 image: one block of sixteen equal texels.
    uint32_t one = 0xFF336699;
    uint8_t b1[8];
    Blit1(F::Dxt1, b1, F::Argb8888, &one, {1, 1});
    uint32_t t16[16];
    for (auto& t : t16) t = one;
    ImgDxtEncodeBlock(words, &n, t16, kImgDxtColor, kImgDxtStraight);
    EXPECT_EQ(std::memcmp(b1, words, 8), 0);
}

TEST(ImgBltDxt, DxtnMovesRedIntoAlpha) {
    uint32_t px = 0x0AC8141E; // A 10, R 200, G 20, B 30
    uint8_t dxtn[16];
    Blit1(F::Dxtn, dxtn, F::Argb8888, &px, {1, 1});
    uint32_t tile[16], words[4], n = 0;
    // The expected texel has red 0xC8 in its alpha and 0x80 in place of red; green and blue stay,
    // and the source alpha 0x0A is lost.
    for (auto& t : tile) t = 0xC880141E;
    ImgDxtEncodeBlock(words, &n, tile, kImgDxtAlpha8, kImgDxtStraight);
    EXPECT_EQ(std::memcmp(dxtn, words, 16), 0);
    uint32_t back = 0;
    Blit1(F::Argb8888, &back, F::Dxtn, dxtn, {1, 1});
    EXPECT_EQ(back >> 24, 255u);
    // Red returns exactly because it travelled in the 8-bit alpha half, and alpha is reported as
    // 255 whatever the source held.
    EXPECT_EQ((back >> 16) & 0xFF, 200u);
}

TEST(ImgBltDxt, ChannelSelectiveKernels) {
    // Alpha only into DXT5 keeps the colour half.
    uint32_t img[16];
    for (auto& v : img) v = 0x40123456;
    uint8_t dxt5[16];
    // The fill pattern lets the check below prove that the colour half was not rewritten.
    std::memset(dxt5, 0xA5, sizeof dxt5);
    EXPECT_EQ(Blit1(F::Dxt5, dxt5, F::Argb8888, img, {4, 4}, kImgBltAlphaOnly), uint32_t(kImgBltDirect));
    for (int i = 8; i < 16; ++i) EXPECT_EQ(dxt5[i], 0xA5);
    EXPECT_EQ(dxt5[0], 0x40);

    // Colour only into a DXT1 block whose texels are transparent keeps them transparent.
    uint8_t dxt1[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The source is opaque green, so any alpha that leaked from it into the block would show.
    for (auto& v : img) v = 0xFF00FF00;
    Blit1(F::Dxt1, dxt1, F::Argb8888, img, {4, 4}, kImgBltColorOnly);
    uint32_t out[16];
    Blit1(F::Argb8888, out, F::Dxt1, dxt1, {4, 4});
    for (auto v : out) EXPECT_EQ(v >> 24, 0u);

    // Alpha only into an opaque DXT1 block with a transparent source makes it transparent.
    uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF0, 0, 0, 0, 0};
    for (auto& v : img) v = 0x00FFFFFF;
    Blit1(F::Dxt1, red, F::Argb8888, img, {4, 4}, kImgBltAlphaOnly);
    // The low two bits of byte 4 are the index of texel 0, and 3 is the entry that can be
    // transparent in DXT1.
    EXPECT_EQ(red[4] & 3, 3);
}

TEST(ImgBltRect, ClipsToDestination) {
    ImgSize ss{64, 64}, ds{32, 32};
    std::vector<uint32_t> src(64 * 64, 0xFF112233), dst(32 * 32, 0);
    uint8_t* dl[1] = {reinterpret_cast<uint8_t*>(dst.data())};
    const uint8_t* sl[1] = {reinterpret_cast<const uint8_t*>(src.data())};
    uint32_t result = 0;
    // A 64x64 source placed at (16, 16) in a 32x32 destination leaves 16x16 pixels. Both the
    // position and the count are checked, so a clip that is too tight fails just like one that is
    // too wide.
    ImgBltRect(dl, nullptr, F::Argb8888, {16, 16}, ds, nullptr, sl, nullptr, F::Argb8888, {0, 0, 64, 64}, ss, nullptr, 1,
               0, &result);
    EXPECT_EQ(result, uint32_t(kImgBltDirect));
    int written = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (dst[y * 32 + x]) {
                ++written;
                EXPECT_TRUE(x >= 16 && y >= 16);
            }
    EXPECT_EQ(written, 16 * 16);
}

// Marks each level's pixels with its level number, blits a white rectangle, and reports
// which pixels of each level changed.
struct RectRun {
    std::vector<std::vector<uint32_t>> levels;
};

// Blits an 8x8 white rectangle to the given point of a black 64x64 chain and returns all levels,
// so the tests can see how the rectangle shrinks from level to level.
RectRun RunRect(ImgPoint at, uint32_t levelCount) {
    ImgSize ds{64, 64}, ss{8, 8};
    RectRun run;
    std::vector<uint8_t*> dl;
    for (uint32_t l = 0; l < levelCount; ++l) {
        run.levels.emplace_back((64 >> l) * (64 >> l), 0xFF000000u);
    }
    // Level pointers are collected only after all levels have been added, so the list is complete
    // and in level order when the blit gets it.
    for (auto& v : run.levels) dl.push_back(reinterpret_cast<uint8_t*>(v.data()));
    std::vector<std::vector<uint32_t>> src;
    std::vector<const uint8_t*> sl;
    // The source buffers are larger than the 8x8 chain that ss declares. They are white all over,
    // so any pixel in the result that is neither black nor white comes from filtering.
    for (uint32_t l = 0; l < levelCount; ++l) src.emplace_back(std::max(1u, 64u >> l) * std::max(1u, 64u >> l), 0xFFFFFFFFu);
    for (auto& v : src) sl.push_back(reinterpret_cast<const uint8_t*>(v.data()));
    ImgBltRect(dl.data(), nullptr, F::Argb8888, at, ds, nullptr, sl.data(), nullptr, F::Argb8888, {0, 0, 8, 8}, ss,
               nullptr, levelCount, 0, nullptr);
    return run;
}

// Returns the smallest rectangle around all pixels that are no longer black, with right and bottom
// exclusive. Partly filtered greys count as changed. An untouched level gives left and top at the
// maximum and right and bottom 0.
ImgRect Changed(const std::vector<uint32_t>& level, uint32_t width) {
    ImgRect r{~0u, ~0u, 0, 0};
    for (uint32_t i = 0; i < level.size(); ++i) {
        if (level[i] == 0xFF000000u) continue;
        uint32_t x = i % width, y = i / width;
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
    }
    return r;
}

TEST(ImgBltRect, LevelsFollowTheRectangle) {
    // The corner (4, 4) and the size 8 divide by 4, so the rectangle falls on whole pixels at all
    // three levels, and every changed pixel must be pure white.
    RectRun run = RunRect({4, 4}, 3);
    ImgRect expect[3] = {{4, 4, 12, 12}, {2, 2, 6, 6}, {1, 1, 3, 3}};
    for (int l = 0; l < 3; ++l) {
        ImgRect r = Changed(run.levels[l], 64 >> l);
        EXPECT_EQ(r.left, expect[l].left) << l;
        EXPECT_EQ(r.top, expect[l].top) << l;
        EXPECT_EQ(r.right, expect[l].right) << l;
        EXPECT_EQ(r.bottom, expect[l].bottom) << l;
        for (uint32_t v : run.levels[l])
            if (v != 0xFF000000u) {
                EXPECT_EQ(v, 0xFFFFFFFFu);
            }
    }
}

TEST(ImgBltRect, MisalignedLevelIsFilteredFromAbove) {
    // From 2 to 10 at level 0 the rectangle runs from 1 to 5 at level 1, but from 0.5 to 2.5 at
    // level 2. There it no longer falls on whole pixels and cannot be taken from the source level.
    RectRun run = RunRect({2, 2}, 3);
    ImgRect r1 = Changed(run.levels[1], 32);
    EXPECT_EQ(r1.left, 1u);
    EXPECT_EQ(r1.right, 5u);
    // Level 2 is made from level 1 over {0, 0, 3, 3}: pixel (0, 0) averages one white pixel
    // of level 1 with three black ones.
    const std::vector<uint32_t>& l2 = run.levels[2];
    // One white pixel of four gives 255 / 4 = 63.75, rounded to 0x40. Pixel (2, 2) mirrors this at
    // the far corner, (1, 1) lies wholly inside, and (3, 3) lies outside the refreshed area.
    EXPECT_EQ(l2[0], 0xFF404040u);
    EXPECT_EQ(l2[1 * 16 + 1], 0xFFFFFFFFu);
    EXPECT_EQ(l2[2 * 16 + 2], 0xFF404040u);
    EXPECT_EQ(l2[3 * 16 + 3], 0xFF000000u);
}

// The child cases are started by name from MisuseAsserts, each in a process of its own, and have
// to stop at an assertion. This one asks for R 32F as a destination, which no kernel produces.
HV_CHILD_CASE(ImgBltIntoR32F) {
    uint32_t px = 0;
    float f;
    Blit1(F::R32F, &f, F::Argb8888, &px, {1, 1});
}
HV_CHILD_CASE(ImgBltVuBlend) {
    uint32_t px = 0;
    uint16_t vu;
    Blit1(F::Vu88, &vu, F::Argb8888, &px, {1, 1}, kImgBltBlend);
}
// Packing to P8 needs a destination palette to match colours against, and Blit1 passes null by
// default.
HV_CHILD_CASE(ImgBltMissingPalette) {
    uint8_t i = 0;
    uint32_t px = 0;
    Blit1(F::P8, &i, F::Argb8888, &px, {1, 1});
}
HV_CHILD_CASE(ImgBltMisalignedDxtRect) {
    std::vector<uint8_t> d(64 * 64), s(64 * 64 * 4);
    uint8_t* dl[1] = {d.data()};
    const uint8_t* sl[1] = {s.data()};
    // Destination x = 2 lies inside a 4x4 block, and a DXT rectangle has to start on a block
    // corner at the top level.
    ImgBltRect(dl, nullptr, F::Dxt5, {2, 0}, {64, 64}, nullptr, sl, nullptr, F::Argb8888, {0, 0, 8, 8}, {64, 64}, nullptr,
               1, 0, nullptr);
}

// A chain of 8192 texels a side has 14 levels (texture files may be that large): a whole-chain
// blit converts every one of them, each with its own packed pitch.
TEST(ImgBlt, ChainsOfMoreThanTwelveLevelsConvertEveryLevel) {
    // The sizes are one texel high, one texel wide, and wide with a short side that reaches 1
    // early, so the clamping of the shorter side is covered along with the level count.
    for (ImgSize size : {ImgSize{4096, 1}, ImgSize{1, 8192}, ImgSize{8192, 8}}) {
        ImgMipChain* src = ImgMemCreate(F::Argb8888, size, 0, nullptr);
        ImgMipChain* dst = ImgMemCreate(F::Rgb565, size, 0, nullptr);
        uint32_t n = ImgMemCountLevels(src);
        // Guards the test itself: with no more levels than kImgBltMaxLevels the long-chain path
        // would not be reached.
        ASSERT_GT(n, kImgBltMaxLevels);
        for (uint32_t l = 0; l < n; ++l) {
            auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(src)[l]);
            ImgSize ls = ImgCalcLevelSize(size, l);
            // Neighbouring levels alternate between blue and red, so a level converted from the
            // wrong source level is caught.
            for (uint32_t i = 0; i < ls.width * ls.height; ++i) p[i] = l % 2 ? 0xFFFF0000u : 0xFF0000FFu;
            // The fill 0xABAB matches neither expected colour, so a level that was skipped cannot
            // pass.
            std::memset(ImgMemLevels(dst)[l], 0xAB, ImgCalcLevelBytes(F::Rgb565, size, l));
        }
        ImgBltChain(ImgMemLevels(dst), nullptr, F::Rgb565, nullptr, ImgMemLevels(src), nullptr, F::Argb8888, nullptr,
                    size, n, 0, nullptr);
        for (uint32_t l = 0; l < n; ++l) {
            const auto* p = reinterpret_cast<const uint16_t*>(ImgMemLevels(dst)[l]);
            ImgSize ls = ImgCalcLevelSize(size, l);
            for (uint32_t i = 0; i < ls.width * ls.height; ++i)
                ASSERT_EQ(p[i], l % 2 ? 0xF800 : 0x001F) << size.width << "x" << size.height << " level " << l;
        }
        ImgMemFree(src);
        ImgMemFree(dst);
    }
}

// Callers with formats from files ask first; whatever is answered yes, ImgBltFind finds.
TEST(ImgBlt, CanConvertAnswersWhatFindFinds) {
    struct Case {
        F dest, source;
        uint32_t mode;
        bool can;
    } cases[] = {
        {F::Argb8888, F::Argb8888, 0, true},
        {F::Rgb565, F::Dxt5, 0, true},
        {F::Dxt1, F::L8, kImgBltBlend, true},
        {F::Dxt5, F::Argb8888, kImgBltBlend | kImgBltColorOnly, true},
        {F::Rgb888, F::Argb8888, kImgBltBlend | kImgBltColorOnly, false}, // no alpha to keep
        {F::R32F, F::Argb8888, 0, false},                                  // nothing converts into R 32F
        {F::Vu88, F::Argb8888, kImgBltBlend, false},
        {F::None, F::Argb8888, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(ImgFormatIndex(c.dest)) + " <- " + std::to_string(ImgFormatIndex(c.source)) +
                     " mode " + std::to_string(c.mode));
        EXPECT_EQ(ImgBltCanConvert(c.dest, c.source, c.mode), c.can);
    }
    // Goes through every pair of formats with all eight mode values, but checks one direction
    // only: a yes must lead to a blitter, while a no makes no claim about what ImgBltFind does.
    for (uint32_t d = 0; d < kImgFormatCount; ++d)
        for (uint32_t s = 0; s < kImgFormatCount; ++s)
            for (uint32_t mode = 0; mode < 8; ++mode)
                if (ImgBltCanConvert(F(d), F(s), mode)) {
                    ImgBltPair pair = ImgBltFind(F(d), F(s), mode, true);
                    EXPECT_NE(pair.first, nullptr) << d << " <- " << s << " mode " << mode;
                }
}

TEST(ImgBlt, MisuseAsserts) {
    // Each case runs in its own process (all at once) and must end at its assertion.
    ImgExpectAsserts({
        {"ImgBltIntoR32F", "ImgBlt", 157},
        {"ImgBltVuBlend", "ImgBlt", 157},
        {"ImgBltMissingPalette", "ImgBlt", 175},
        {"ImgBltMisalignedDxtRect", "ImgBlt", 242},
    });
}

} // namespace

namespace {

TEST(ImgBltRect, DxtChainFollowsTheRectangle) {
    ImgSize size{64, 64};
    ImgMipChain* dst = ImgMemCreate(ImgFormat::Dxt5, size, 4, nullptr);
    std::vector<uint32_t> black(64 * 64, 0xFF000000u), white(64 * 64, 0xFFFFFFFFu);
    // Fill every level with black.
    for (uint32_t l = 0; l < 4; ++l) {
        ImgSize ls{64u >> l, 64u >> l};
        uint8_t* d[1] = {ImgMemLevels(dst)[l]};
        // The black buffer has the size of level 0 and serves the smaller levels too, because
        // packed rows read only its beginning.
        const uint8_t* s[1] = {reinterpret_cast<const uint8_t*>(black.data())};
        ImgBltChain(d, nullptr, ImgFormat::Dxt5, nullptr, s, nullptr, ImgFormat::Argb8888, nullptr, ls, 1, 0, nullptr);
    }
    std::vector<const uint8_t*> sl;
    std::vector<std::vector<uint32_t>> src;
    for (uint32_t l = 0; l < 4; ++l) src.emplace_back((64u >> l) * (64u >> l), 0xFFFFFFFFu);
    for (auto& v : src) sl.push_back(reinterpret_cast<const uint8_t*>(v.data()));
    uint32_t result = 0;
    ImgBltRect(ImgMemLevels(dst), nullptr, ImgFormat::Dxt5, {4, 4}, size, nullptr, sl.data(), nullptr,
               ImgFormat::Argb8888, {0, 0, 8, 8}, {64, 64}, nullptr, 4, 0, &result);
    EXPECT_EQ(result, uint32_t(kImgBltDirect));
    // Decodes one level of dst to packed ARGB 8888 so that single texels can be compared.
    auto decode = [&](uint32_t l) {
        ImgSize ls{64u >> l, 64u >> l};
        std::vector<uint32_t> px(ls.width * ls.height);
        uint8_t* d[1] = {reinterpret_cast<uint8_t*>(px.data())};
        const uint8_t* s[1] = {ImgMemLevels(dst)[l]};
        ImgBltChain(d, nullptr, ImgFormat::Argb8888, nullptr, s, nullptr, ImgFormat::Dxt5, nullptr, ls, 1, 0, nullptr);
        return px;
    };
    // At level 0 the rectangle from 4 to 12 covers whole blocks, so each block is purely black or
    // purely white and survives the compression exactly.
    std::vector<uint32_t> l0 = decode(0);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            ASSERT_EQ(l0[y * 64 + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
    // Level 1 holds the rectangle at {2, 2} (4x4), filtered from level 0 since it is not
    // block-aligned there; the blocks far away stay black.
    std::vector<uint32_t> l1 = decode(1);
    EXPECT_EQ(l1[3 * 32 + 3], 0xFFFFFFFFu);
    EXPECT_EQ(l1[20 * 32 + 20], 0xFF000000u);
    // At level 2 the rectangle covers 1 to 3, so (1, 1) is white while its block also holds black
    // texels.
    std::vector<uint32_t> l2 = decode(2);
    EXPECT_EQ(l2[1 * 16 + 1], 0xFFFFFFFFu);
    EXPECT_EQ(l2[10 * 16 + 10], 0xFF000000u);
    ImgMemFree(dst);
}

} // namespace

} // namespace img_img_blt_test
