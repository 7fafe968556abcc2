// ImgKernel (prefix Img, internal): helpers shared by the blit kernel sources: little-endian
// pixel access, the per-pixel row walk, and packing and unpacking of one pixel to and from
// ARGB 8888. Kernels keep no state and allocate nothing: any thread may run them, no lock.
#pragma once

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgFmt.h"

#include <cstdint>
#include <cstring>

inline uint16_t ImgLoad16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void ImgStore16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t ImgLoad32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void ImgStore32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The row walk of per-pixel kernels: Fn(dest pixel, source pixel, context) for each pixel,
// SB and DB the source and destination bytes per pixel.
struct ImgPixelCtx {
    const uint32_t* destPalette;
    const uint8_t* matcher;
    const uint32_t* sourcePalette;
};

using ImgPixelFn = void (*)(uint8_t* d, const uint8_t* s, const ImgPixelCtx& c);

template <uint32_t SB, uint32_t DB, ImgPixelFn Fn>
void ImgPixelKernel(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destMatcher, uint32_t destPitch,
                    const uint8_t* source, const uint32_t* sourcePalette, uint32_t sourcePitch, const ImgSize* size) {
    ImgPixelCtx c{destPalette, destMatcher, sourcePalette};
    for (uint32_t y = 0; y < size->height; ++y) {
        uint8_t* d = dest + size_t(y) * destPitch;
        const uint8_t* s = source + size_t(y) * sourcePitch;
        for (uint32_t x = 0; x < size->width; ++x, d += DB, s += SB) Fn(d, s, c);
    }
}

#define IMG_BLT_ARGS                                                                                    \
    uint8_t *dest, const uint32_t *destPalette, const uint8_t *destMatcher, uint32_t destPitch,        \
        const uint8_t *source, const uint32_t *sourcePalette, uint32_t sourcePitch, const ImgSize *size

// Packing of one ARGB 8888 value (the rules of the pack kernels).
inline uint32_t ImgPack4444(uint32_t v) {
    return g_imgNarrow4[v >> 24] << 12 | g_imgNarrow4[(v >> 16) & 0xFF] << 8 | g_imgNarrow4[(v >> 8) & 0xFF] << 4 |
           g_imgNarrow4[v & 0xFF];
}
inline uint32_t ImgPack1555(uint32_t v) {
    return ((v >> 24) & 0x80) << 8 | g_imgNarrow5[(v >> 16) & 0xFF] << 10 | g_imgNarrow5[(v >> 8) & 0xFF] << 5 |
           g_imgNarrow5[v & 0xFF];
}
inline uint32_t ImgPack565(uint32_t v) {
    return g_imgNarrow5[(v >> 16) & 0xFF] << 11 | g_imgNarrow6[(v >> 8) & 0xFF] << 5 | g_imgNarrow5[v & 0xFF];
}
inline uint32_t ImgPack555(uint32_t v) {
    return g_imgNarrow5[(v >> 16) & 0xFF] << 10 | g_imgNarrow5[(v >> 8) & 0xFF] << 5 | g_imgNarrow5[v & 0xFF];
}

// Unpacking of one 16-bit value into ARGB 8888.
inline uint32_t ImgUnpack4444(uint32_t v) {
    return uint32_t(g_imgExpand4[v >> 12]) << 24 | uint32_t(g_imgExpand4[(v >> 8) & 15]) << 16 |
           uint32_t(g_imgExpand4[(v >> 4) & 15]) << 8 | g_imgExpand4[v & 15];
}
inline uint32_t ImgUnpack1555(uint32_t v) {
    return (v & 0x8000 ? 0xFF000000u : 0) | uint32_t(g_imgExpand5[(v >> 10) & 31]) << 16 |
           uint32_t(g_imgExpand5[(v >> 5) & 31]) << 8 | g_imgExpand5[v & 31];
}
inline uint32_t ImgUnpack565(uint32_t v) {
    return 0xFF000000u | uint32_t(g_imgExpand5[v >> 11]) << 16 | uint32_t(g_imgExpand6[(v >> 5) & 63]) << 8 |
           g_imgExpand5[v & 31];
}
inline uint32_t ImgUnpack555(uint32_t v) {
    return 0xFF000000u | uint32_t(g_imgExpand5[(v >> 10) & 31]) << 16 | uint32_t(g_imgExpand5[(v >> 5) & 31]) << 8 |
           g_imgExpand5[v & 31];
}
