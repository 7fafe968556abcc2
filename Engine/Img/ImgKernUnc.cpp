// ImgKernUnc: blit kernels between uncompressed formats: row copies (also of block rows),
// unpacking into ARGB 8888, packing from ARGB 8888 and three direct conversions.
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgKernel.h"

#include <cmath>

// Pixels are moved or converted between uncompressed formats, and rows of blocks are copied as
// plain bytes. Same-format pairs end up in CopyRows. The other pairs use small converters that
// handle a single pixel and are plugged into ImgPixelKernel, mostly with ARGB 8888 on one side.
// The context passed to each converter carries the palette and matcher tables, which only the P8
// conversions read.
extern const int g_imgKernUncAnchor = 1;

namespace {

using F = ImgFormat;

using Ctx = ImgPixelCtx;

// Rows are moved with memmove, so a row may overlap its own destination. Bytes between rowBytes
// and the pitch are left untouched.
void CopyRows(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch, uint32_t rowBytes,
              uint32_t rows) {
    if (!rows) return;
    // Without padding on either side the image is one contiguous run and a single move covers it.
    // Both pitches must match, or padding would be copied as pixels.
    if (destPitch == rowBytes && sourcePitch == rowBytes) {
        std::memmove(dest, source, size_t(rowBytes) * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y) std::memmove(dest + size_t(y) * destPitch, source + size_t(y) * sourcePitch, rowBytes);
}

template <uint32_t BitsPerPixel>
void RowCopy(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
             const uint32_t*, uint32_t sourcePitch, const ImgSize* size) {
    // The product is formed in bits before dividing: 5 pixels of 24 bits give 120 / 8 = 15 bytes.
    CopyRows(dest, destPitch, source, sourcePitch, size->width * BitsPerPixel / 8, size->height);
}

template <uint32_t BlockBytesPerColumn>
void BlockRowCopy(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
                  const uint32_t*, uint32_t sourcePitch, const ImgSize* size) {
    // The template value is the block size divided by its 4 pixel columns: 2 for 8-byte blocks, 4
    // for 16-byte ones. A 5 by 5 DXT1 image rounds up to 8 columns, so 16 bytes or two blocks per
    // row, and two rows of blocks.
    CopyRows(dest, destPitch, source, sourcePitch, ((size->width + 3) & ~3u) * BlockBytesPerColumn,
             (size->height + 3) >> 2);
}

// Nothing is masked, so each component must already be in 0 to 255 or it spills into its
// neighbour.
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Unpack into ARGB 8888.
void UnXrgb(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, ImgLoad32(s) | 0xFF000000u); }
void Un4444(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, ImgUnpack4444(ImgLoad16(s))); }
void Un1555(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, ImgUnpack1555(ImgLoad16(s))); }
// The bytes lie in memory as blue, green, red.
void Un888(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, Argb(255, s[2], s[1], s[0])); }
void Un565(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, ImgUnpack565(ImgLoad16(s))); }
void Un555(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, ImgUnpack555(ImgLoad16(s))); }
void UnAl88(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, Argb(s[1], s[0], s[0], s[0])); }
// Luminance is the low nibble and alpha the high one; the table widens each to 8 bits.
void UnAl44(uint8_t* d, const uint8_t* s, const Ctx&) {
    uint32_t l = g_imgExpand4[s[0] & 15];
    ImgStore32(d, Argb(g_imgExpand4[s[0] >> 4], l, l, l));
}
// The single byte serves as alpha and as luminance alike, so 0x80 becomes 0x80808080.
void UnAl8(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, Argb(s[0], s[0], s[0], s[0])); }
void UnL8(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, Argb(255, s[0], s[0], s[0])); }
void UnA8(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, Argb(s[0], 255, 255, 255)); }
void UnR32F(uint8_t* d, const uint8_t* s, const Ctx&) {
    float f;
    std::memcpy(&f, s, 4);
    // Values outside 0 .. 4,194,303 / 255 (and NaN) are clamped into that range first.
    double v = double(f) * 255.0;
    // The negated comparison also catches NaN, for which v <= 0 would be false; NaN would then
    // reach the integer cast, which is undefined for it.
    if (!(v > 0)) v = 0;
    if (v > 4194303.0) v = 4194303.0;
    // Only the low 8 bits are kept, so values above 1.0 wrap: 1.0 gives 255, while 1.5 gives 382
    // and so 126.
    uint32_t g = static_cast<uint32_t>(std::floor(v)) & 0xFF;
    ImgStore32(d, Argb(255, g, g, g));
}
// The entry is stored as it is, so the palette must hold ARGB 8888 values and cover each index in
// use.
void UnP8(uint8_t* d, const uint8_t* s, const Ctx& c) { ImgStore32(d, c.sourcePalette[s[0]]); }
// Signed components are shifted by 128 into the unsigned range: -128 becomes 0, 0 becomes 128 and
// 127 becomes 255. The first byte goes to red and the second to green.
void UnVu88(uint8_t* d, const uint8_t* s, const Ctx&) {
    ImgStore32(d, Argb(255, uint8_t(int8_t(s[0]) + 128), uint8_t(int8_t(s[1]) + 128), 255));
}

// Pack from ARGB 8888.
inline uint32_t A(uint32_t v) { return v >> 24; }
inline uint32_t R(uint32_t v) { return (v >> 16) & 0xFF; }
inline uint32_t G(uint32_t v) { return (v >> 8) & 0xFF; }
inline uint32_t B(uint32_t v) { return v & 0xFF; }

// The source alpha is carried into the unused top byte; UnXrgb overwrites it with 255 when reading
// back.
void PkXrgb(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore32(d, ImgLoad32(s)); }
void Pk4444(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore16(d, ImgPack4444(ImgLoad32(s))); }
void Pk1555(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore16(d, ImgPack1555(ImgLoad32(s))); }
void Pk888(uint8_t* d, const uint8_t* s, const Ctx&) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}
void Pk565(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore16(d, ImgPack565(ImgLoad32(s))); }
void Pk555(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore16(d, ImgPack555(ImgLoad32(s))); }
void PkAl88(uint8_t* d, const uint8_t* s, const Ctx&) {
    uint32_t v = ImgLoad32(s);
    ImgStore16(d, A(v) << 8 | ImgLuminance(v));
}
void PkAl44(uint8_t* d, const uint8_t* s, const Ctx&) {
    uint32_t v = ImgLoad32(s);
    d[0] = static_cast<uint8_t>(g_imgNarrow4[A(v)] << 4 | g_imgNarrow4[ImgLuminance(v)]);
}
void PkLum(uint8_t* d, const uint8_t* s, const Ctx&) { d[0] = static_cast<uint8_t>(ImgLuminance(ImgLoad32(s))); }
// ARGB 8888 is stored lowest byte first, so alpha is the fourth byte.
void PkA8(uint8_t* d, const uint8_t* s, const Ctx&) { d[0] = s[3]; }
void PkP8(uint8_t* d, const uint8_t* s, const Ctx& c) {
    uint32_t v = ImgLoad32(s);
    // The matcher is indexed by the 565 form of the colour, with one extra entry at 65536 for
    // texels whose alpha is below 128. The table must therefore have at least 65537 entries.
    d[0] = A(v) & 0x80 ? c.matcher[ImgPack565(v)] : c.matcher[65536];
}
void PkVu88(uint8_t* d, const uint8_t* s, const Ctx&) {
    uint32_t v = ImgLoad32(s);
    // The inverse of UnVu88: the unsigned subtraction wraps and the cast keeps the low byte, so 0
    // is stored as 0x80, which is -128 when read as signed.
    d[0] = static_cast<uint8_t>(R(v) - 128);
    d[1] = static_cast<uint8_t>(G(v) - 128);
}

// Direct conversions.
void P8To888(uint8_t* d, const uint8_t* s, const Ctx& c) {
    uint32_t v = c.sourcePalette[s[0]];
    d[0] = static_cast<uint8_t>(B(v));
    d[1] = static_cast<uint8_t>(G(v));
    d[2] = static_cast<uint8_t>(R(v));
}
// Alpha goes into the top nibble over white colour bits, so a nibble of 0 gives 0x0FFF and 15
// gives 0xFFFF.
void A8To4444(uint8_t* d, const uint8_t* s, const Ctx&) { ImgStore16(d, g_imgNarrow4[s[0]] << 12 | 0xFFF); }
// Green has 6 bits against 5 for red and blue, so the luminance is narrowed through two tables.
void L8To565(uint8_t* d, const uint8_t* s, const Ctx&) {
    uint32_t l = s[0];
    ImgStore16(d, g_imgNarrow5[l] << 11 | g_imgNarrow6[l] << 5 | g_imgNarrow5[l]);
}

#define K(d, s, m, fn) ImgBltKernel(F::d, F::s, m, fn)

// Some formats appear under mode 1 as well as mode 0 with the same copy, so for them a blend
// simply replaces the destination.
ImgBltKernel s_rowCopies[] = {
    K(Argb8888, Argb8888, 0, RowCopy<32>), K(Xrgb8888, Xrgb8888, 0, RowCopy<32>), K(R32F, R32F, 0, RowCopy<32>),
    K(Argb4444, Argb4444, 0, RowCopy<16>), K(Argb1555, Argb1555, 0, RowCopy<16>),
    K(Rgb565, Rgb565, 0, RowCopy<16>),     K(Rgb565, Rgb565, 1, RowCopy<16>),
    K(Rgb555, Rgb555, 0, RowCopy<16>),     K(Rgb555, Rgb555, 1, RowCopy<16>),
    K(Al88, Al88, 0, RowCopy<16>),         K(Vu88, Vu88, 0, RowCopy<16>),
    K(Vu88, Vu88, 1, RowCopy<16>),         K(Al44, Al44, 0, RowCopy<8>),
    K(Al8, Al8, 0, RowCopy<8>),            K(L8, L8, 0, RowCopy<8>),
    K(L8, L8, 1, RowCopy<8>),              K(A8, A8, 0, RowCopy<8>),
    K(P8, P8, 0, RowCopy<8>),              K(Rgb888, Rgb888, 0, RowCopy<24>),
    K(Rgb888, Rgb888, 1, RowCopy<24>),     K(Dxt1, Dxt1, 0, BlockRowCopy<2>),
    K(Dxta, Dxta, 0, BlockRowCopy<2>),     K(Dxta, Dxta, 1, BlockRowCopy<2>),
    K(Dxt2, Dxt2, 0, BlockRowCopy<4>),     K(Dxt3, Dxt3, 0, BlockRowCopy<4>),
    K(Dxt4, Dxt4, 0, BlockRowCopy<4>),     K(Dxt5, Dxt5, 0, BlockRowCopy<4>),
    K(Dxtl, Dxtl, 0, BlockRowCopy<4>),     K(Dxtl, Dxtl, 1, BlockRowCopy<4>),
    K(Dxtn, Dxtn, 0, BlockRowCopy<4>),
};

// The template numbers are source bytes, then destination bytes per pixel. They must agree with
// what the converter reads and writes.
ImgBltKernel s_unpack[] = {
    K(Argb8888, Xrgb8888, 0, (ImgPixelKernel<4, 4, UnXrgb>)), K(Argb8888, Argb4444, 0, (ImgPixelKernel<2, 4, Un4444>)),
    K(Argb8888, Argb1555, 0, (ImgPixelKernel<2, 4, Un1555>)), K(Argb8888, Rgb888, 0, (ImgPixelKernel<3, 4, Un888>)),
    K(Argb8888, Rgb565, 0, (ImgPixelKernel<2, 4, Un565>)),    K(Argb8888, Rgb555, 0, (ImgPixelKernel<2, 4, Un555>)),
    K(Argb8888, Al88, 0, (ImgPixelKernel<2, 4, UnAl88>)),     K(Argb8888, Al44, 0, (ImgPixelKernel<1, 4, UnAl44>)),
    K(Argb8888, Al8, 0, (ImgPixelKernel<1, 4, UnAl8>)),       K(Argb8888, L8, 0, (ImgPixelKernel<1, 4, UnL8>)),
    K(Argb8888, A8, 0, (ImgPixelKernel<1, 4, UnA8>)),         K(Argb8888, R32F, 0, (ImgPixelKernel<4, 4, UnR32F>)),
    K(Argb8888, P8, 0, (ImgPixelKernel<1, 4, UnP8>)),         K(Argb8888, Vu88, 0, (ImgPixelKernel<2, 4, UnVu88>)),
};

// AL8 and L8 share PkLum, so packing into AL8 stores the luminance and drops the source alpha.
ImgBltKernel s_pack[] = {
    K(Xrgb8888, Argb8888, 0, (ImgPixelKernel<4, 4, PkXrgb>)), K(Argb4444, Argb8888, 0, (ImgPixelKernel<4, 2, Pk4444>)),
    K(Argb1555, Argb8888, 0, (ImgPixelKernel<4, 2, Pk1555>)), K(Rgb888, Argb8888, 0, (ImgPixelKernel<4, 3, Pk888>)),
    K(Rgb565, Argb8888, 0, (ImgPixelKernel<4, 2, Pk565>)),    K(Rgb555, Argb8888, 0, (ImgPixelKernel<4, 2, Pk555>)),
    K(Al88, Argb8888, 0, (ImgPixelKernel<4, 2, PkAl88>)),     K(Al44, Argb8888, 0, (ImgPixelKernel<4, 1, PkAl44>)),
    K(Al8, Argb8888, 0, (ImgPixelKernel<4, 1, PkLum>)),       K(L8, Argb8888, 0, (ImgPixelKernel<4, 1, PkLum>)),
    K(A8, Argb8888, 0, (ImgPixelKernel<4, 1, PkA8>)),         K(P8, Argb8888, 0, (ImgPixelKernel<4, 1, PkP8>)),
    K(Vu88, Argb8888, 0, (ImgPixelKernel<4, 2, PkVu88>)),
};

// These pairs convert in a single step, with no ARGB 8888 image in between.
ImgBltKernel s_direct[] = {
    K(Rgb888, P8, 0, (ImgPixelKernel<1, 3, P8To888>)),
    K(Argb4444, A8, 0, (ImgPixelKernel<1, 2, A8To4444>)),
    K(Rgb565, L8, 0, (ImgPixelKernel<1, 2, L8To565>)),
};

#undef K

} // namespace
