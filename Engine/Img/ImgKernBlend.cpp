// ImgKernBlend: blending of uncompressed pixels by the source's alpha: an ARGB 8888 source
// over every uncompressed destination with alpha or colour, and formats over themselves.
#include "Engine/Img/ImgAlpha.h"
#include "Engine/Img/ImgBlend.h"
#include "Engine/Img/ImgKernel.h"

// Blends one source pixel over one destination pixel for each supported format pair. Most
// functions widen the destination to ARGB 8888, mix it in ImgBlendArgbLevel and pack the result
// back into the destination's own layout. The mix uses sixteen alpha levels and a table of
// weighted bytes instead of multiplying. At the end, s_blends ties each function to its
// destination and source format, wrapped in ImgPixelKernel.
extern const int g_imgKernBlendAnchor = 1;

uint32_t ImgBlendArgb(uint32_t s, uint32_t d) {
    return ImgBlendArgbLevel(s, d, ImgBlendLevel(s >> 24));
}

// The level a must be 0 to 15, as it picks the source row and 15 - a the destination row. The sums
// are packed without masking, so the two rows together must not exceed 255 or a carry would spill
// into the next channel.
uint32_t ImgBlendArgbLevel(uint32_t s, uint32_t d, uint32_t a) {
    const uint32_t* ws = ImgBlendWeights[a];
    const uint32_t* wd = ImgBlendWeights[15 - a];
    uint32_t r = ws[(s >> 16) & 0xFF] + wd[(d >> 16) & 0xFF];
    uint32_t g = ws[(s >> 8) & 0xFF] + wd[(d >> 8) & 0xFF];
    uint32_t b = ws[s & 0xFF] + wd[d & 0xFF];
    uint32_t sa = s >> 24, da = d >> 24;
    // Alpha is not mixed: the larger one wins, so 0x40 over 0xFF leaves 0xFF.
    return (sa > da ? sa : da) << 24 | r << 16 | g << 8 | b;
}

namespace {

using F = ImgFormat;

using Ctx = ImgPixelCtx;

// ImgLuminance gives a grey back exactly: its weights add up to 65793, and 255 * 65793 >> 16 is
// 255. Repeated blends therefore do not drift through the conversion itself.
inline uint32_t Grey(uint32_t a, uint32_t l) { return a << 24 | l << 16 | l << 8 | l; }

uint8_t MatchP8(uint32_t v, const uint8_t* matcher) {
    // The matcher needs 65537 entries: one for each 565 colour, plus a last one for colours with
    // alpha below 128.
    return (v >> 24) & 0x80 ? matcher[ImgPack565(v)] : matcher[65536];
}

// ARGB 8888 source over each destination.
void OverArgb(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, ImgBlendArgb(ImgLoad32(s), ImgLoad32(d))); }
void Over4444(uint8_t* d, const uint8_t* s, const Ctx&) {
    ImgStore16(d, ImgPack4444(ImgBlendArgb(ImgLoad32(s), ImgUnpack4444(ImgLoad16(d)))));
}
void Over1555(uint8_t* d, const uint8_t* s, const Ctx&) {
    ImgStore16(d, ImgPack1555(ImgBlendArgb(ImgLoad32(s), ImgUnpack1555(ImgLoad16(d)))));
}
void Over888(uint8_t* d, const uint8_t* s, const Ctx&) {
    // The destination has three bytes per pixel, so it is read and written bytewise; a 32-bit
    // access would reach into the next pixel.
    uint32_t r = ImgBlendArgb(ImgLoad32(s), 0xFF000000u | uint32_t(d[2]) << 16 | uint32_t(d[1]) << 8 | d[0]);
    d[0] = uint8_t(r);
    d[1] = uint8_t(r >> 8);
    d[2] = uint8_t(r >> 16);
}
void Over565(uint8_t* d, const uint8_t* s, const Ctx&) {
    ImgStore16(d, ImgPack565(ImgBlendArgb(ImgLoad32(s), ImgUnpack565(ImgLoad16(d)))));
}
void Over555(uint8_t* d, const uint8_t* s, const Ctx&) {
    ImgStore16(d, ImgPack555(ImgBlendArgb(ImgLoad32(s), ImgUnpack555(ImgLoad16(d)))));
}
void OverAl88(uint8_t* d, const uint8_t* s, const Ctx&) {
    // The high byte is alpha and the low byte luminance. A coloured source is mixed first and
    // reduced to luminance afterwards.
    uint32_t r = ImgBlendArgb(ImgLoad32(s), Grey(d[1], d[0]));
    ImgStore16(d, (r >> 24) << 8 | ImgLuminance(r));
}
void OverAl44(uint8_t* d, const uint8_t* s, const Ctx&) {
    // Alpha is the high nibble, luminance the low one. Widening and narrowing agree: nibble 8
    // becomes 136 and narrows back to 8.
    uint32_t r = ImgBlendArgb(ImgLoad32(s), Grey(g_imgExpand4[d[0] >> 4], g_imgExpand4[d[0] & 15]));
    d[0] = uint8_t(g_imgNarrow4[r >> 24] << 4 | g_imgNarrow4[ImgLuminance(r)]);
}
void OverAl8(uint8_t* d, const uint8_t* s, const Ctx&) {
    // The single byte is both alpha and luminance; only the mixed luminance is stored, and the
    // larger alpha is dropped.
    d[0] = uint8_t(ImgLuminance(ImgBlendArgb(ImgLoad32(s), Grey(d[0], d[0]))));
}
void OverL8(uint8_t* d, const uint8_t* s, const Ctx&) {
    d[0] = uint8_t(ImgLuminance(ImgBlendArgb(ImgLoad32(s), Grey(255, d[0]))));
}
// Byte 3 of a little-endian ARGB 8888 pixel is its alpha.
void OverA8(uint8_t* d, const uint8_t* s, const Ctx&) { d[0] = s[3] > d[0] ? s[3] : d[0]; }
// An alpha-only source pixel is its one byte: the larger alpha stays.
void SelfA8(uint8_t* d, const uint8_t* s, const Ctx&) { d[0] = s[0] > d[0] ? s[0] : d[0]; }
void OverP8(uint8_t* d, const uint8_t* s, const Ctx& c) {
    // Indices cannot be mixed, so the destination's palette colour is blended and the matcher
    // turns the result into an index.
    d[0] = MatchP8(ImgBlendArgb(ImgLoad32(s), c.destPalette[d[0]]), c.matcher);
}

// Formats over themselves.
void Self4444(uint8_t* d, const uint8_t* s, const Ctx&) {
    uint32_t sv = ImgLoad16(s);
    // The source's own 4-bit alpha already is a level from 0 to 15, so it is passed on directly
    // without ImgBlendLevel.
    ImgStore16(d, ImgPack4444(ImgBlendArgbLevel(ImgUnpack4444(sv), ImgUnpack4444(ImgLoad16(d)), sv >> 12)));
}
void Self1555(uint8_t* d, const uint8_t* s, const Ctx&) {
    // With one alpha bit, the top bit of the high byte, a pixel either replaces the destination or
    // leaves it, so no weights are needed.
    if (s[1] & 0x80) {
        d[0] = s[0];
        d[1] = s[1];
    }
}
void SelfAl88(uint8_t* d, const uint8_t* s, const Ctx&) {
    uint32_t r = ImgBlendArgb(Grey(s[1], s[0]), Grey(d[1], d[0]));
    ImgStore16(d, (r >> 24) << 8 | ImgLuminance(r));
}
void SelfAl44(uint8_t* d, const uint8_t* s, const Ctx&) {
    uint32_t r = ImgBlendArgb(Grey(g_imgExpand4[s[0] >> 4], g_imgExpand4[s[0] & 15]),
                              Grey(g_imgExpand4[d[0] >> 4], g_imgExpand4[d[0] & 15]));
    d[0] = uint8_t(g_imgNarrow4[r >> 24] << 4 | g_imgNarrow4[ImgLuminance(r)]);
}
void SelfAl8(uint8_t* d, const uint8_t* s, const Ctx&) {
    d[0] = uint8_t(ImgLuminance(ImgBlendArgb(Grey(s[0], s[0]), Grey(d[0], d[0]))));
}
void SelfP8(uint8_t* d, const uint8_t* s, const Ctx& c) {
    uint32_t sc = c.sourcePalette[s[0]];
    // Source alpha acts as a switch at 128, without mixing. The chosen colour goes through the
    // matcher in both cases, because source and destination may have different palettes.
    uint32_t v = (sc >> 24) >= 128 ? sc : c.destPalette[d[0]];
    d[0] = MatchP8(v, c.matcher);
}

// Takes the destination format first, whereas ImgPixelKernel takes the source's byte count first.
// The kernel argument needs its parentheses, or the commas in its template list would split it
// into several macro arguments.
#define K(d, s, m, fn) ImgBltKernel(F::d, F::s, m, fn)

ImgBltKernel s_blends[] = {
    K(Xrgb8888, Argb8888, 1, (ImgPixelKernel<4, 4, OverArgb>)), K(Argb4444, Argb8888, 1, (ImgPixelKernel<4, 2, Over4444>)),
    K(Argb1555, Argb8888, 1, (ImgPixelKernel<4, 2, Over1555>)), K(Rgb888, Argb8888, 1, (ImgPixelKernel<4, 3, Over888>)),
    K(Rgb565, Argb8888, 1, (ImgPixelKernel<4, 2, Over565>)),    K(Rgb555, Argb8888, 1, (ImgPixelKernel<4, 2, Over555>)),
    K(Al88, Argb8888, 1, (ImgPixelKernel<4, 2, OverAl88>)),     K(Al44, Argb8888, 1, (ImgPixelKernel<4, 1, OverAl44>)),
    K(Al8, Argb8888, 1, (ImgPixelKernel<4, 1, OverAl8>)),       K(L8, Argb8888, 1, (ImgPixelKernel<4, 1, OverL8>)),
    K(A8, Argb8888, 1, (ImgPixelKernel<4, 1, OverA8>)),         K(P8, Argb8888, 1, (ImgPixelKernel<4, 1, OverP8>)),
    K(Argb8888, Argb8888, 1, (ImgPixelKernel<4, 4, OverArgb>)), K(Xrgb8888, Xrgb8888, 1, (ImgPixelKernel<4, 4, OverArgb>)),
    K(Argb4444, Argb4444, 1, (ImgPixelKernel<2, 2, Self4444>)), K(Argb1555, Argb1555, 1, (ImgPixelKernel<2, 2, Self1555>)),
    K(Al88, Al88, 1, (ImgPixelKernel<2, 2, SelfAl88>)),         K(Al44, Al44, 1, (ImgPixelKernel<1, 1, SelfAl44>)),
    K(Al8, Al8, 1, (ImgPixelKernel<1, 1, SelfAl8>)),            K(A8, A8, 1, (ImgPixelKernel<1, 1, SelfA8>)),
    K(P8, P8, 1, (ImgPixelKernel<1, 1, SelfP8>)),
};

#undef K

} // namespace
