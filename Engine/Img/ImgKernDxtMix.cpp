// ImgKernDxtMix: block-by-block kernels between block formats (transcodes and alpha merges)
// and the blending of uncompressed and block sources onto block destinations.
#include "Ed/EdError.h"
#include "Engine/Img/ImgBlend.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgKernel.h"

// Images are combined here one 4x4 block at a time, and whole images are never expanded.
// Transcodes and alpha merges work on the block bits where the layouts allow it; otherwise 16
// texels are decoded, changed and encoded again. Blends between block formats first look at the
// source alpha bits, so that transparent blocks can be skipped and opaque ones copied, and mix
// only the rest. Blends and alpha merges build on what the destination already holds, so it must
// contain valid blocks beforehand. WalkBlocks drives the block-to-block kernels, while
// BlendOntoBlocks has its own loop because its source is made of pixels.
extern const int g_imgKernDxtMixAnchor = 1;

namespace {

using F = ImgFormat;

// The type and mode to hand to the block encoder and decoder for a format, with the size of one
// block in bytes.
struct Shape {
    uint32_t type;
    uint32_t mode;
    uint32_t bytes;
};

// Being constexpr, the result can size the block steps of WalkBlocks at compile time. Any format
// without a case of its own gets the DXTL shape, so only block formats listed here may be passed.
constexpr Shape ShapeOf(F f) {
    switch (f) {
    case F::Dxt1: return {kImgDxtColor, kImgDxtStraight, 8};
    case F::Dxt2: return {kImgDxtAlpha4, kImgDxtPremultiplied, 16};
    case F::Dxt3: return {kImgDxtAlpha4, kImgDxtStraight, 16};
    case F::Dxt4: return {kImgDxtAlpha8, kImgDxtPremultiplied, 16};
    case F::Dxt5: return {kImgDxtAlpha8, kImgDxtStraight, 16};
    case F::Dxta: return {kImgDxtAlpha8, kImgDxtAlphaOnly, 8};
    default: return {kImgDxtAlpha8, kImgDxtIntensity, 16}; // DXTL
    }
}

void StoreWords(uint8_t* d, const uint32_t* words, uint32_t count) {
    for (uint32_t w = 0; w < count; ++w) ImgStore32(d + 4 * w, words[w]);
}

// Walks whole blocks of both images: Fn(destBlock, sourceBlock).
template <uint32_t DB, uint32_t SB, class Fn>
void WalkBlocks(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, const ImgSize* size,
                Fn fn) {
    // Rounds up, so a partial block at the edge is processed whole: a width of 5 gives 2 columns.
    // Both images must have storage for those full blocks.
    uint32_t cols = (size->width + 3) / 4, rows = (size->height + 3) / 4;
    for (uint32_t by = 0; by < rows; ++by) {
        uint8_t* d = dest + size_t(by) * destPitch;
        const uint8_t* s = source + size_t(by) * sourcePitch;
        for (uint32_t bx = 0; bx < cols; ++bx, d += DB, s += SB) fn(d, s);
    }
}

// Gathers the six code bytes after the two alpha endpoints, lowest byte first, so that the 3-bit
// code of texel i sits at bit 3 * i.
uint64_t Codes48(const uint8_t* b) {
    uint64_t c = 0;
    for (int i = 0; i < 6; ++i) c |= uint64_t(b[2 + i]) << (8 * i);
    return c;
}

// Recognises two encodings of a fully opaque block: all codes 0 with a first endpoint of 255, or
// all codes 7 when b[0] <= b[1], where code 7 stands for a fixed 255. Other opaque encodings
// return false, which only sends the caller down its slower path.
bool Alpha8Opaque(const uint8_t* b) {
    uint64_t c = Codes48(b);
    return (b[0] == 255 && c == 0) || (b[1] >= b[0] && c == 0xFFFFFFFFFFFFull);
}
// The constant is code 1 repeated 16 times (binary 001 in each 3-bit field), which selects the
// second endpoint; code 0 selects the first. As with the opaque test, false means not recognised,
// not that some texel is visible.
bool Alpha8Transparent(const uint8_t* b) {
    uint64_t c = Codes48(b);
    return (b[1] == 0 && c == 0x249249249249ull) || (b[0] == 0 && c == 0);
}
bool Alpha4Opaque(const uint8_t* b) { return ImgLoad32(b) == 0xFFFFFFFFu && ImgLoad32(b + 4) == 0xFFFFFFFFu; }
bool Alpha4Transparent(const uint8_t* b) { return ImgLoad32(b) == 0 && ImgLoad32(b + 4) == 0; }

// The encoder takes its alpha from the top byte of ARGB texels, so each value is shifted there
// with the colour left 0. Inputs must lie in 0 to 255, as higher bits would be shifted out.
void EncodeAlpha8From(uint8_t* out, const uint32_t alphas[16]) {
    uint32_t px[16], words[2];
    for (int i = 0; i < 16; ++i) px[i] = alphas[i] << 24;
    ImgDxtEncodeAlpha8(words, px);
    StoreWords(out, words, 2);
}

// Endpoints and codes are all read before anything is stored, so out may be the same memory as
// alphaBlock.
void Alpha8ToNibbles(uint8_t* out, const uint8_t* alphaBlock) {
    uint32_t pal[8];
    ImgDxtAlpha8Palette(pal, alphaBlock[0], alphaBlock[1]);
    uint64_t codes = Codes48(alphaBlock);
    uint32_t w[2] = {0, 0};
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t v = pal[(codes >> (3 * i)) & 7];
        // Scales 0..255 to 0..15 with rounding: 128 gives (1920 + 128) / 255 = 8, while 8 gives 0
        // and 9 gives 1. Texels 0 to 7 fill the first word and 8 to 15 the second, four bits each
        // from the low end.
        w[i >> 3] |= ((v * 15 + 128) / 255) << (4 * (i & 7));
    }
    StoreWords(out, w, 2);
}

// ---- Transcodes.

void Dxt1ToDxt3(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<16, 8>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        uint32_t c0 = ImgLoad16(s), c1 = ImgLoad16(s + 2), idx = ImgLoad32(s + 4);
        uint32_t w[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        // A DXT1 block has transparent texels only when c0 <= c1, and then at index 3. The opaque
        // default is cleared and nibble 15 set for the other indices: if only texel 0 has index 3,
        // w[0] ends as 0xFFFFFFF0 and w[1] as 0xFFFFFFFF.
        if (c0 <= c1) {
            w[0] = w[1] = 0;
            for (uint32_t i = 0; i < 16; ++i)
                if (((idx >> (2 * i)) & 3) != 3) w[i >> 3] |= 15u << (4 * (i & 7));
        }
        StoreWords(d, w, 2);
        std::memcpy(d + 8, s, 8);
    });
}

void Dxt1ToDxt5(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<16, 8>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        uint32_t c0 = ImgLoad16(s), c1 = ImgLoad16(s + 2), idx = ImgLoad32(s + 4);
        if (c0 > c1) {
            // Eight 0xFF bytes mean both endpoints are 255 and every code is 7, which reads as
            // opaque and is also a pattern that Alpha8Opaque accepts.
            std::memset(d, 0xFF, 8);
        } else {
            uint32_t a[16];
            // Index 3 is the transparent entry here, because this branch is reached only with c0
            // <= c1.
            for (uint32_t i = 0; i < 16; ++i) a[i] = ((idx >> (2 * i)) & 3) == 3 ? 0 : 255;
            EncodeAlpha8From(d, a);
        }
        std::memcpy(d + 8, s, 8);
    });
}

void Dxt3ToDxt1(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<8, 16>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        if (Alpha4Opaque(s)) {
            std::memcpy(d, s + 8, 8);
        } else if (Alpha4Transparent(s)) {
            uint32_t c0 = ImgLoad16(s + 8);
            // Equal endpoints select the DXT1 mode with a transparent entry, and the all-ones
            // index word picks that entry, index 3, for all 16 texels.
            ImgStore32(d, c0 | c0 << 16);
            ImgStore32(d + 4, 0xFFFFFFFFu);
        } else {
            // Mixed or partial alpha has no direct counterpart in DXT1, so the texels are decoded
            // and the encoder settles which ones become transparent.
            uint32_t px[16], words[4], n = 0;
            ImgDxtDecodeBlock(px, s, kImgDxtAlpha4, kImgDxtStraight);
            ImgDxtEncodeBlock(words, &n, px, kImgDxtColor, kImgDxtStraight);
            ED_ASSERT(n == 2, "ImgBlt", 130);
            StoreWords(d, words, 2);
        }
    });
}

void Dxt5ToDxt3(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<16, 16>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        // The colour half goes through a local copy, so memcpy is never given overlapping ranges
        // even when d and s are the same block.
        uint8_t colour[8];
        std::memcpy(colour, s + 8, 8);
        Alpha8ToNibbles(d, s);
        std::memcpy(d + 8, colour, 8);
    });
}

void DxtlToDxt1(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<8, 16>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        if (Alpha8Opaque(s)) {
            std::memcpy(d, s + 8, 8);
        } else if (Alpha8Transparent(s)) {
            // Stores c0 = 1 and c1 = 0. As c0 > c1 the block is in the opaque four-colour mode,
            // and 0x55555555 sets each index to 1, so a fully transparent source block turns into
            // solid black.
            ImgStore32(d, 0x00000001u);
            ImgStore32(d + 4, 0x55555555u);
        } else {
            uint32_t px[16], words[4], n = 0;
            ImgDxtDecodeBlock(px, s, kImgDxtAlpha8, kImgDxtStraight);
            ImgDxtEncodeBlock(words, &n, px, kImgDxtOpaqueColor, kImgDxtPremultiplied);
            ED_ASSERT(n == 2, "ImgBlt", 160);
            StoreWords(d, words, 2);
        }
    });
}

void Dxt1AlphaOnly(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<8, 8>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        uint32_t s0 = ImgLoad16(s), s1 = ImgLoad16(s + 2), sIdx = ImgLoad32(s + 4);
        uint32_t d0 = ImgLoad16(d), d1 = ImgLoad16(d + 2);
        // With c0 > c1 on both sides neither block has a transparent texel, so the destination
        // already has the right alpha and keeps its colours untouched.
        if (s0 > s1 && d0 > d1) return;
        if (s0 < s1 && d0 < d1 && sIdx == 0xFFFFFFFFu) return;
        uint32_t idx = 0;
        for (uint32_t i = 0; i < 16; ++i)
            if (((sIdx >> (2 * i)) & 3) == 3) idx |= 3u << (2 * i);
        // The smaller endpoint must come first, because index 3 is transparent only while c0 <=
        // c1. Endpoints 0x5000 and 0x1000 are stored as 0x1000, then 0x5000.
        uint32_t lo = d0 < d1 ? d0 : d1, hi = d0 < d1 ? d1 : d0;
        ImgStore32(d, lo | hi << 16);
        ImgStore32(d + 4, idx);
    });
}

// The alpha half is the first 8 bytes in both DXT3 and DXT5, so the same copy serves both formats
// and leaves the colour half alone.
void AlphaHalfCopy(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<16, 16>(dest, destPitch, source, sourcePitch, size,
                       [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); });
}

// A DXTA block has the layout of a DXT5 alpha half, so it can go straight through the nibble
// conversion; bytes 8 to 15 of the destination stay as they are.
void DxtaIntoDxt3(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<16, 8>(dest, destPitch, source, sourcePitch, size,
                      [](uint8_t* d, const uint8_t* s) { Alpha8ToNibbles(d, s); });
}

void DxtaIntoDxt5(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<16, 8>(dest, destPitch, source, sourcePitch, size,
                      [](uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); });
}

void DxtaToDxt5(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<16, 8>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        std::memcpy(d, s, 8);
        // The colour endpoints become c0 = 0xFFFF and c1 = 0xFFFE. With c0 > c1 and all indices 0,
        // each texel takes c0, so the new image is white under the copied alpha.
        ImgStore32(d + 8, 0xFFFEFFFFu);
        ImgStore32(d + 12, 0);
    });
}

// ---- Uncompressed source over a block destination.

using ReadFn = uint32_t (*)(const uint8_t* p);
uint32_t Read8888(const uint8_t* p) { return ImgLoad32(p); }
uint32_t Read4444(const uint8_t* p) { return ImgUnpack4444(ImgLoad16(p)); }

// Decodes each destination block, blends the source pixels over it and encodes it again with the
// same type and mode. SB is the size of a source pixel in bytes and must fit Read. KeepAlpha
// limits the blend to the colour channels.
template <F Dest, ReadFn Read, uint32_t SB, bool KeepAlpha>
void BlendOntoBlocks(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    static constexpr Shape sh = ShapeOf(Dest);
    uint32_t texels[16], words[4], n = 0;
    for (uint32_t by = 0; by < size->height; by += 4) {
        uint8_t* d = dest + size_t(by / 4) * destPitch;
        for (uint32_t bx = 0; bx < size->width; bx += 4, d += sh.bytes) {
            ImgDxtDecodeBlock(texels, d, sh.type, sh.mode);
            // Texels beyond the image edge are not blended and the source is not read for them;
            // they keep their decoded values and go back into the block.
            for (uint32_t r = 0; r < 4 && by + r < size->height; ++r) {
                const uint8_t* row = source + size_t(by + r) * sourcePitch + size_t(bx) * SB;
                for (uint32_t c = 0; c < 4 && bx + c < size->width; ++c) {
                    uint32_t& t = texels[r * 4 + c];
                    uint32_t b = ImgBlendArgb(Read(row + c * SB), t);
                    t = KeepAlpha ? (b & 0x00FFFFFFu) | (t & 0xFF000000u) : b;
                }
            }
            ImgDxtEncodeBlock(words, &n, texels, sh.type, sh.mode);
            StoreWords(d, words, n);
        }
    }
}

// ---- Block source over a block destination.

enum class Fast { WholeBlock, ColorHalf, AlphaHalf, Dxt2AsDxt3, ColorAsDxt1, ColorAsDxt1IfFourColour };

// Tries the cheap outcomes first: a transparent source block changes nothing and an opaque one is
// copied as FastPath says. What remains is decoded, mixed and re-encoded. FastPath has to suit
// both formats and Mode, since it decides which bytes of the destination are replaced.
template <F Dest, F Src, uint32_t Mode, Fast FastPath>
void BlocksOverBlocks(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    // Static, so that the lambda below can use them without capturing anything.
    static constexpr Shape ds = ShapeOf(Dest), ss = ShapeOf(Src);
    constexpr bool premulSource = Src == F::Dxt2 || Src == F::Dxt4;
    WalkBlocks<ds.bytes, ss.bytes>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        bool explicitAlpha = ss.type == kImgDxtAlpha4;
        bool opaque = explicitAlpha ? Alpha4Opaque(s) : Alpha8Opaque(s);
        bool transparent = explicitAlpha ? Alpha4Transparent(s) : Alpha8Transparent(s);
        if (transparent) return;
        if (opaque) {
            switch (FastPath) {
            case Fast::WholeBlock: std::memcpy(d, s, 16); return;
            case Fast::ColorHalf: std::memcpy(d + 8, s + 8, 8); return;
            case Fast::AlphaHalf: std::memcpy(d, s, 8); return;
            case Fast::Dxt2AsDxt3:
                ImgStore32(d, 0xFFFFFFFFu);
                ImgStore32(d + 4, 0xFFFFFFFFu);
                std::memcpy(d + 8, s + 8, 8);
                return;
            case Fast::ColorAsDxt1: std::memcpy(d, s + 8, 8); return;
            case Fast::ColorAsDxt1IfFourColour:
                // The destination alpha must survive in this mode. A block with c0 > c1 is opaque
                // throughout, so it can take new colours directly; otherwise the break leads to
                // the texel loop, which carries the old alpha over.
                if (ImgLoad16(d) > ImgLoad16(d + 2)) {
                    std::memcpy(d, s + 8, 8);
                    return;
                }
                break;
            }
        }
        uint32_t st[16], dt[16], words[4], n = 0;
        // The source is read as straight even for DXT2 and DXT4, so their colour arrives already
        // multiplied by alpha; premulSource accounts for that in the sum below.
        ImgDxtDecodeBlock(st, s, ss.type, kImgDxtStraight);
        ImgDxtDecodeBlock(dt, d, ds.type, ds.mode);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t sv = st[i], dv = dt[i];
            uint32_t a = ImgBlendLevel(sv >> 24);
            uint32_t out = 0;
            if (Mode == 5) {
                out = dv & 0x00FFFFFFu;
            } else {
                for (int ch = 0; ch < 3; ++ch) {
                    uint32_t sc = (sv >> (8 * ch)) & 0xFF, dc = (dv >> (8 * ch)) & 0xFF;
                    // A premultiplied source colour is added unweighted, as weighting it again
                    // would apply its alpha twice. The sum can then pass 255, so it is clamped:
                    // 200 plus a weighted 100 is stored as 255 and does not carry into the next
                    // channel.
                    uint32_t v = (premulSource ? sc : ImgBlendWeights[a][sc]) + ImgBlendWeights[15 - a][dc];
                    out |= (v > 255 ? 255 : v) << (8 * ch);
                }
            }
            uint32_t sa = sv >> 24, da = dv >> 24;
            // Mode 3 keeps the destination alpha. The other modes take the larger of the two, so a
            // source alpha of 64 over 200 leaves 200.
            uint32_t alpha = Mode == 3 ? da : (sa > da ? sa : da);
            dt[i] = out | alpha << 24;
        }
        ImgDxtEncodeBlock(words, &n, dt, ds.type, ds.mode);
        if (Dest == F::Dxt1) ED_ASSERT(n == 2, "ImgBlt", 300);
        StoreWords(d, words, n);
    });
}

template <uint32_t Mode>
void Dxt1OverDxt1(IMG_BLT_ARGS) {
    (void)destPalette, (void)destMatcher, (void)sourcePalette;
    WalkBlocks<8, 8>(dest, destPitch, source, sourcePitch, size, [](uint8_t* d, const uint8_t* s) {
        uint32_t s0 = ImgLoad16(s), s1 = ImgLoad16(s + 2), sIdx = ImgLoad32(s + 4);
        // An opaque source block replaces the destination outright. Past this point mode 1 only
        // sees blocks with s0 <= s1, so skipping index 3 below leaves the destination showing
        // through the transparent texels.
        if (Mode == 1 && s0 > s1) {
            std::memcpy(d, s, 8);
            return;
        }
        if (sIdx == 0xFFFFFFFFu) return;
        uint32_t sp[4], dt[16], words[4], n = 0;
        ImgDxtColorPalette(sp, s0, s1);
        ImgDxtDecodeBlock(dt, d, kImgDxtColor, kImgDxtStraight);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t k = (sIdx >> (2 * i)) & 3;
            if (k == 3) continue;
            // Mode 1 takes the palette entry with its alpha, while mode 3 takes only its colour
            // and keeps the alpha decoded from the destination.
            dt[i] = Mode == 1 ? sp[k] : (sp[k] & 0x00FFFFFFu) | (dt[i] & 0xFF000000u);
        }
        ImgDxtEncodeBlock(words, &n, dt, kImgDxtColor, kImgDxtStraight);
        StoreWords(d, words, n);
    });
}

#define K(d, s, m, fn) ImgBltKernel(F::d, F::s, m, fn)
// Expands to two table entries, one for mode 1, which also blends alpha, and one for mode 3, which
// keeps the destination's.
#define ONTO(d) K(d, Argb8888, 1, (BlendOntoBlocks<F::d, Read8888, 4, false>)), \
                K(d, Argb8888, 3, (BlendOntoBlocks<F::d, Read8888, 4, true>))
// Passes m both as the table key and as the template's Mode, so the two cannot drift apart.
#define OVER(d, s, m, fast) K(d, s, m, (BlocksOverBlocks<F::d, F::s, m, Fast::fast>))

// The third column is the mode: 0 replaces the image, 1 blends colour and alpha, 3 blends colour
// but keeps the destination alpha, 4 replaces only alpha and 5 blends only alpha. A new row needs
// a kernel whose template arguments agree with its mode.
ImgBltKernel s_mix[] = {
    K(Dxt3, Dxt1, 0, Dxt1ToDxt3),
    K(Dxt5, Dxt1, 0, Dxt1ToDxt5),
    K(Dxt1, Dxt3, 0, Dxt3ToDxt1),
    K(Dxt3, Dxt5, 0, Dxt5ToDxt3),
    K(Dxt1, Dxtl, 0, DxtlToDxt1),
    K(Dxt1, Dxt1, 4, Dxt1AlphaOnly),
    K(Dxt3, Dxt3, 4, AlphaHalfCopy),
    K(Dxt5, Dxt5, 4, AlphaHalfCopy),
    K(Dxt3, Dxta, 4, DxtaIntoDxt3),
    K(Dxt5, Dxta, 4, DxtaIntoDxt5),
    K(Dxt5, Dxta, 0, DxtaToDxt5),
    ONTO(Dxt1), ONTO(Dxt2), ONTO(Dxt3), ONTO(Dxt4), ONTO(Dxt5), ONTO(Dxta), ONTO(Dxtl),
    K(Dxt5, Argb4444, 1, (BlendOntoBlocks<F::Dxt5, Read4444, 2, false>)),
    OVER(Dxt2, Dxt2, 1, WholeBlock),
    OVER(Dxt2, Dxt2, 3, ColorHalf),
    OVER(Dxt3, Dxt3, 1, WholeBlock),
    OVER(Dxt3, Dxt3, 3, ColorHalf),
    OVER(Dxt4, Dxt4, 1, WholeBlock),
    OVER(Dxt4, Dxt4, 3, ColorHalf),
    OVER(Dxt5, Dxt5, 1, WholeBlock),
    OVER(Dxt5, Dxt5, 3, ColorHalf),
    OVER(Dxt5, Dxt5, 5, AlphaHalf),
    OVER(Dxt3, Dxt2, 1, Dxt2AsDxt3),
    OVER(Dxt3, Dxt2, 3, ColorHalf),
    OVER(Dxt1, Dxt2, 1, ColorAsDxt1),
    OVER(Dxt1, Dxt3, 1, ColorAsDxt1),
    OVER(Dxt1, Dxt5, 3, ColorAsDxt1IfFourColour),
    K(Dxt1, Dxt1, 1, Dxt1OverDxt1<1>),
    K(Dxt1, Dxt1, 3, Dxt1OverDxt1<3>),
};

#undef OVER
#undef ONTO
#undef K

} // namespace
