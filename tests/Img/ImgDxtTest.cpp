// The DXT block compressor and decoder.
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgTest.h"
#include "tests/Img/ImgAssertCases.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

void Fill(uint32_t px[16], uint32_t v) {
    for (int i = 0; i < 16; ++i) px[i] = v;
}

// The encoder writes 32-bit words while the decoder reads bytes, so tests pass blocks through
// here. The count is in words, not bytes, and out must have room for four times as many bytes.
void ToBytes(const uint32_t* words, uint32_t count, uint8_t* out) { std::memcpy(out, words, count * 4); }

// The order of the two 565 end points, first in the low half, selects the palette: first greater
// than second gives four colours. White therefore gets 0xFFFF and 0xFFFE with index 0 everywhere.
// Black has no smaller second value, so the first is raised to 0x0001 and index 1 (0x55555555)
// picks the true black.
TEST(ImgDxt, OpaqueWhiteAndBlackTiles) {
    uint32_t px[16], out[4], n = 0;
    Fill(px, 0xFFFFFFFF);
    ImgDxtEncodeBlock(out, &n, px, kImgDxtColor, kImgDxtStraight);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(out[0], 0xFFFEFFFFu);
    EXPECT_EQ(out[1], 0u);
    Fill(px, 0xFF000000);
    ImgDxtEncodeBlock(out, &n, px, kImgDxtColor, kImgDxtStraight);
    EXPECT_EQ(out[0], 0x00000001u);
    EXPECT_EQ(out[1], 0x55555555u);
}

// Alpha 0x7F is 127, one below the cut-off, so all sixteen texels take index 3, the transparent
// entry. That entry exists only when the first end point is not greater than the second, hence
// 0x07DF before 0x07E0 for green. For black the second end point goes up instead, giving 0 and 1.
TEST(ImgDxt, AllTransparentDxt1Tile) {
    uint32_t px[16], out[4], n = 0;
    Fill(px, 0x7F00FF00); // green, alpha below 128
    ImgDxtEncodeBlock(out, &n, px, kImgDxtColor, kImgDxtStraight);
    EXPECT_EQ(out[0], (0x07E0u - 1) | 0x07E0u << 16);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    Fill(px, 0x10000000);
    ImgDxtEncodeBlock(out, &n, px, kImgDxtColor, kImgDxtStraight);
    EXPECT_EQ(out[0], 0x00010000u);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
}

TEST(ImgDxt, PartlyTransparentDxt1TileUsesThreeColours) {
    uint32_t px[16], out[4], n = 0;
    // Red rises from 0 to 240 while blue falls from 255 to 15, so the opaque texels need a real
    // spread of indices. Texels 3 and 9 then get alpha 0 and a colour off the ramp.
    for (int i = 0; i < 16; ++i) px[i] = 0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(255 - i * 16);
    px[3] = px[9] = 0x00123456;
    ImgDxtEncodeBlock(out, &n, px, kImgDxtColor, kImgDxtStraight);
    EXPECT_LE(out[0] & 0xFFFF, out[0] >> 16);
    for (int i = 0; i < 16; ++i) {
        // Indices are two bits each with texel 0 in the lowest bits. Index 3 must mark exactly the
        // two transparent texels, because an opaque texel using it would vanish on decoding.
        uint32_t idx = (out[1] >> (2 * i)) & 3;
        if (i == 3 || i == 9) EXPECT_EQ(idx, 3u) << i;
        else EXPECT_LT(idx, 3u) << i;
    }
    uint32_t dec[16];
    uint8_t bytes[8];
    ToBytes(out, 2, bytes);
    ImgDxtDecodeBlock(dec, bytes, kImgDxtColor, kImgDxtStraight);
    EXPECT_EQ(dec[3] >> 24, 0u);
    EXPECT_EQ(dec[0] >> 24, 255u);
}

TEST(ImgDxt, OpaqueTileIsFourColour) {
    // The fixed seed gives the same 200 tiles on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int t = 0; t < 200; ++t) {
        uint32_t px[16], out[4], n = 0;
        for (int i = 0; i < 16; ++i) px[i] = 0xFF000000u | (rng() & 0xFFFFFF);
        ImgDxtEncodeBlock(out, &n, px, kImgDxtColor, kImgDxtStraight);
        EXPECT_GE(out[0] & 0xFFFF, out[0] >> 16);
    }
}

TEST(ImgDxt, InterpolatedAlphaModes) {
    uint32_t px[16], out[2];
    // Alternating 0 and 255 is stored with end points 254 and 255. Ascending end points select
    // six-value mode, where codes 6 and 7 stand for exactly 0 and 255, so both extremes survive
    // without using the end points.
    for (int i = 0; i < 16; ++i) px[i] = (i & 1) ? 0xFF000000u : 0;
    ImgDxtEncodeAlpha8(out, px);
    EXPECT_EQ(out[0] & 0xFFFF, 254u | 255u << 8);
    // The sixteen 3-bit codes form a 48-bit string that begins in the upper half of word 0 and
    // continues through word 1.
    uint64_t codes = (out[0] >> 16) | uint64_t(out[1]) << 16;
    for (int i = 0; i < 16; ++i) EXPECT_EQ((codes >> (3 * i)) & 7, (i & 1) ? 7u : 6u);

    // A uniform alpha v becomes end points v and v + 1 with all codes 0, so it decodes exactly.
    // For 100 the pair is 100 and 101. The largest value tried is 254, whose partner 255 still
    // fits a byte.
    for (uint32_t v : {1u, 100u, 254u}) {
        Fill(px, v << 24);
        ImgDxtEncodeAlpha8(out, px);
        EXPECT_EQ(out[0], v | (v + 1) << 8);
        EXPECT_EQ(out[1], 0u);
    }

    // 0, 255 and a narrow middle range stay in six-value mode.
    for (int i = 0; i < 16; ++i) px[i] = uint32_t(i == 0 ? 0 : i == 1 ? 255 : 120 + i) << 24;
    // Texels 2 to 15 hold 122 to 135. With 0 and 255 available as fixed codes, the end points can
    // stay close to that range, which needs the first not to exceed the second.
    ImgDxtEncodeAlpha8(out, px);
    EXPECT_LE(out[0] & 0xFF, (out[0] >> 8) & 0xFF);

    // A spread-out ramp takes eight-value mode and decodes within one step.
    for (int i = 0; i < 16; ++i) px[i] = uint32_t(i * 17) << 24;
    ImgDxtEncodeAlpha8(out, px);
    // A first end point above the second means eight-value mode. Over 0 to 255 its levels lie 255
    // / 7, about 36.4, apart, so the nearest level is at most about 18.2 away; the tolerance of 19
    // below covers that.
    EXPECT_GT(out[0] & 0xFF, (out[0] >> 8) & 0xFF);
    uint8_t bytes[8];
    ToBytes(out, 2, bytes);
    uint32_t dec[16] = {};
    ImgDxtDecodeAlpha8(dec, bytes);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(double(dec[i] >> 24), i * 17.0, 19.0);
}

TEST(ImgDxt, AlphaPalettes) {
    uint32_t a[8];
    ImgDxtAlpha8Palette(a, 255, 0);
    // Descending end points are mixed in sevenths and rounded to nearest: entry 2 is 6 * 255 / 7 =
    // 218.6, so 219. Ascending ones are mixed in fifths, in steps of 51 here, and entries 6 and 7
    // are fixed at 0 and 255.
    const uint32_t e1[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a[k], e1[k]);
    ImgDxtAlpha8Palette(a, 0, 255);
    const uint32_t e2[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(a[k], e2[k]);
}

// Explicit alpha keeps four bits per texel. 128 scales to 7.5 of 15 and is stored as 8, which
// widens to 8 * 17 = 136, so this format does not return 128 itself.
TEST(ImgDxt, ExplicitAlpha) {
    uint32_t px[16], out[2];
    Fill(px, 0x80000000);
    ImgDxtEncodeAlpha4(out, px);
    EXPECT_EQ(out[0], 0x88888888u);
    uint8_t bytes[8];
    ToBytes(out, 2, bytes);
    ImgDxtDecodeAlpha4(px, bytes);
    EXPECT_EQ(px[0] >> 24, 136u);
}

TEST(ImgDxt, ColourPalettes) {
    uint32_t p[4];
    ImgDxtColorPalette(p, 0xF800, 0x001F);
    // Entry 2 is two thirds red and one third blue (170 and 85), and entry 3 is the reverse. Equal
    // end points, tried next, select the three-colour palette, whose entry 3 has alpha 0.
    EXPECT_EQ(p[2], 0xFFAA0055u);
    EXPECT_EQ(p[3], 0xFF5500AAu);
    ImgDxtColorPalette(p, 0xFFFF, 0xFFFF);
    EXPECT_EQ(p[3], 0x00FFFFFFu);

    // A 16-byte block with c0 < c1 gives entries 2 and 3 the same midpoint.
    uint8_t block[16] = {};
    // The alpha half has end points 255 and 0 with all codes 0, so each texel is opaque. The
    // colour half starts at byte 8: two little-endian end points, then the indices at byte 12.
    block[0] = 255; // alpha0
    block[8] = 0x1F; // c0 = 0x001F (blue)
    block[10] = 0x00;
    block[11] = 0xF8; // c1 = 0xF800 (red)
    uint32_t idx = 0xE4; // texels 0..3 take indices 0, 1, 2, 3
    std::memcpy(block + 12, &idx, 4);
    uint32_t out[16];
    ImgDxtDecodeBlock(out, block, kImgDxtAlpha8, kImgDxtStraight);
    EXPECT_EQ(out[2], out[3]);
    // The midpoint of 255 and 0 comes out as 128 (0x80), and alpha comes from the first half of
    // the block. Index 3 is therefore not transparent here, unlike in an 8-byte block.
    EXPECT_EQ(out[2], 0xFF800080u);
}

TEST(ImgDxt, PremultipliedRoundTrip) {
    uint32_t px[16], orig[16], out[4], n = 0, dec[16];
    // Alpha 0x88 is 8 * 17, which four bits hold exactly, so it must return unchanged. Colour
    // passes through 565 end points and gets a tolerance of 8. The comparison uses orig, so it
    // does not depend on what happens to px.
    for (int i = 0; i < 16; ++i) orig[i] = px[i] = 0x88000000u | 0x00C86420;
    ImgDxtEncodeBlock(out, &n, px, kImgDxtAlpha4, kImgDxtPremultiplied);
    ASSERT_EQ(n, 4u);
    uint8_t bytes[16];
    ToBytes(out, 4, bytes);
    ImgDxtDecodeBlock(dec, bytes, kImgDxtAlpha4, kImgDxtPremultiplied);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dec[i] >> 24, 0x88u);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(double((dec[i] >> (8 * ch)) & 0xFF), double((orig[i] >> (8 * ch)) & 0xFF), 8.0);
    }
}

TEST(ImgDxt, IntensityModeOfWhite) {
    uint32_t px[16], out[4], n = 0, dec[16];
    Fill(px, 0xFFFFFFFF);
    // White must survive exactly in all four channels, alpha included, so no tolerance is allowed
    // here.
    ImgDxtEncodeBlock(out, &n, px, kImgDxtAlpha8, kImgDxtIntensity);
    uint8_t bytes[16];
    ToBytes(out, 4, bytes);
    ImgDxtDecodeBlock(dec, bytes, kImgDxtAlpha8, kImgDxtIntensity);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dec[i], 0xFFFFFFFFu);
}

TEST(ImgDxt, AlphaOnlyWritesTwoWords) {
    // The words start as 1 to 4 so that a stray write shows: an alpha-only block reports two words
    // and must leave the third at 3.
    uint32_t px[16], out[4] = {1, 2, 3, 4}, n = 0;
    Fill(px, 0x40FFFFFF);
    ImgDxtEncodeBlock(out, &n, px, kImgDxtAlpha8, kImgDxtAlphaOnly);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(out[2], 3u);
}

TEST(ImgDxt, SolidBlocks) {
    uint32_t out[2];
    // Alpha 255 has no v + 1 partner, so both end points are 255 and code 0 gives the value.
    ImgDxtEncodeSolidAlpha(out, 255);
    EXPECT_EQ(out[0], 0xFFFFu);
    EXPECT_EQ(out[1], 0u);
    ImgDxtEncodeSolidColor(out, 0xFFFFFFFF, false);
    EXPECT_EQ(out[0], 0xFFFEFFFFu);
    EXPECT_EQ(out[1], 0u);
    // The last argument asks for the three-colour form. Both end points are then 0xFFFF and
    // 0xAAAAAAAA puts index 2, the midpoint, in each texel, avoiding the transparent index 3.
    ImgDxtEncodeSolidColor(out, 0xFFFFFFFF, true);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xAAAAAAAAu);

    // Every solid colour decodes close to itself.
    std::mt19937 rng(3);
    for (int t = 0; t < 500; ++t) {
        // The colour carries alpha 0, yet the decoded texel must be opaque in both forms.
        // Neighbouring five-bit levels are 8 or 9 apart, so one end point alone could miss by 4; a
        // tolerance of 3 needs mixes of two end points.
        uint32_t c = rng() & 0xFFFFFF;
        for (bool three : {false, true}) {
            ImgDxtEncodeSolidColor(out, c, three);
            uint8_t bytes[8];
            ToBytes(out, 2, bytes);
            uint32_t dec[16];
            ImgDxtDecodeBlock(dec, bytes, kImgDxtColor, kImgDxtStraight);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(double((dec[0] >> (8 * ch)) & 0xFF), double((c >> (8 * ch)) & 0xFF), 3.0) << std::hex << c;
            EXPECT_EQ(dec[0] >> 24, 255u);
        }
    }
}

// The conversion to YUV and back may lose one unit per channel to rounding, but no more, at the
// corners of the range and at mid grey.
TEST(ImgDxt, YuvRoundTripOfPrimaries) {
    for (uint32_t c : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0x808080u}) {
        uint32_t back = ImgDxtYuvToColor(ImgDxtColorToYuv(c));
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(double((back >> (8 * ch)) & 0xFF), double((c >> (8 * ch)) & 0xFF), 1.0) << std::hex << c;
    }
}

// 256 is the first value that does not fit an alpha byte.
HV_CHILD_CASE(ImgDxtSolidAlphaTooLarge) {
    uint32_t out[2];
    ImgDxtEncodeSolidAlpha(out, 256);
}
HV_CHILD_CASE(ImgDxtDecodeBadType) {
    uint32_t out[16];
    uint8_t block[16] = {};
    ImgDxtDecodeBlock(out, block, 7, 0);
}

TEST(ImgDxt, MisuseAsserts) {
    // Each case runs in its own process (all at once) and must end at its assertion.
    ImgExpectAsserts({
        {"ImgDxtSolidAlphaTooLarge", "ImgDxt", 450},
        {"ImgDxtDecodeBadType", "ImgDxt", 370},
    });
}


// The encoder's fast form (four pixels at a time) against the plain reference, on whole
// images through the blit kernels: every byte must agree.
struct DxtImage {
    const char* name;
    // Pixels are ARGB 8888, row by row without padding, side * side of them.
    std::vector<uint32_t> px;
};

// Builds five test images that stress different encoder paths. One generator serves them all:
// "photo" draws once per pixel before "noise" does, so reordering the images or adding a draw
// changes the later contents.
std::vector<DxtImage> DxtImages(uint32_t side) {
    std::vector<DxtImage> images;
    std::mt19937 rng(5);
    auto add = [&](const char* name, auto fn) {
        DxtImage im{name, std::vector<uint32_t>(size_t(side) * side)};
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) im.px[size_t(y) * side + x] = fn(x, y);
        images.push_back(std::move(im));
    };
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    add("photo", [&](uint32_t x, uint32_t y) {
        int n = int(rng() % 21) - 10;
        // The coordinates are unsigned, so x - 40 wraps for smaller x, but its square is still
        // right modulo 2^32: x = 39 gives 1. The disc has a radius of about 24.5.
        bool disc = (x - 40) * (x - 40) + (y - 50) * (y - 50) < 600;
        int r = disc ? 200 : 90 + int(y), g = disc ? 60 : 110 + int(x / 2), b = disc ? 40 : 150 - int(y / 2);
        uint32_t a = x % 16 < 2 ? 0 : clamp(int(x * 4) + n); // cut-outs and a ramp through 128
        // The noise enters red, green and blue with different factor or sign, so the channels do
        // not move together and a tile's colours do not fall on one line.
        return a << 24 | clamp(r + n) << 16 | clamp(g + n / 2) << 8 | clamp(b - n);
    });
    add("gradients", [&](uint32_t x, uint32_t y) {
        return 0xFF000000u | (x * 4 & 0xFF) << 16 | (y * 4 & 0xFF) << 8 | ((x + y) * 2 & 0xFF);
    });
    add("solid", [](uint32_t, uint32_t) { return 0xFF3A7FC2u; });
    add("alpha ramps", [&](uint32_t x, uint32_t y) {
        // Alpha grows by 4 per column and 1 per row and wraps past 255: x = 63, y = 4 gives 256,
        // so 0. Some tiles thus contain both very high and very low alpha.
        return ((x * 4 + y) & 0xFF) << 24 | 0x00C08040u | (y & 0x3F);
    });
    add("noise", [&](uint32_t, uint32_t) { return uint32_t(rng()); });
    return images;
}

TEST(ImgDxt, FastEncoderMatchesTheReferenceOnWholeImages) {
    constexpr uint32_t kSide = 64;
    struct Target {
        ImgFormat format;
        uint32_t type;
        uint32_t mode;
    };
    // Each row must name the block type and mode that the blit uses for that format, or the
    // reference would encode something else.
    const Target targets[] = {{ImgFormat::Dxt1, kImgDxtColor, kImgDxtStraight},
                              {ImgFormat::Dxt2, kImgDxtAlpha4, kImgDxtPremultiplied},
                              {ImgFormat::Dxt3, kImgDxtAlpha4, kImgDxtStraight},
                              {ImgFormat::Dxt5, kImgDxtAlpha8, kImgDxtStraight}};
    for (const DxtImage& im : DxtImages(kSide)) {
        for (const Target& t : targets) {
            const uint32_t blockBytes = t.type == kImgDxtColor ? 8 : 16;
            // 64 * 64 pixels make 256 blocks: 2048 bytes for DXT1 and 4096 for the others.
            std::vector<uint8_t> fast(kSide * kSide / 16 * blockBytes), ref(fast.size());
            uint8_t* d[1] = {fast.data()};
            const uint8_t* s[1] = {reinterpret_cast<const uint8_t*>(im.px.data())};
            ImgBltChain(d, nullptr, t.format, nullptr, s, nullptr, ImgFormat::Argb8888, nullptr, {kSide, kSide}, 1, 0,
                        nullptr);
            uint8_t* o = ref.data();
            for (uint32_t by = 0; by < kSide; by += 4)
                for (uint32_t bx = 0; bx < kSide; bx += 4) {
                    uint32_t tile[16], words[4], n = 0;
                    // Texel i lies in column i % 4 and row i / 4 of the tile. Tiles are visited
                    // left to right, then top to bottom, the order in which the blit stores its
                    // blocks.
                    for (uint32_t i = 0; i < 16; ++i) tile[i] = im.px[(by + i / 4) * kSide + bx + i % 4];
                    ImgDxtEncodeBlockReference(words, &n, tile, t.type, t.mode);
                    ToBytes(words, n, o);
                    o += n * 4;
                }
            // The reference must have filled its buffer exactly; otherwise the comparison below
            // would include bytes it never wrote.
            ASSERT_EQ(o - ref.data(), ptrdiff_t(ref.size()));
            EXPECT_EQ(fast, ref) << im.name << ", format " << uint32_t(t.format);
        }
    }
}

} // namespace
