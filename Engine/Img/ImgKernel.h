// ImgKernel (prefix Img, internal): helpers shared by the blit kernel sources: little-endian
// pixel access and the row walk. Kernels keep no state and allocate nothing.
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
