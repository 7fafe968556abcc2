// ImgPal (prefix Img): palette images ("P 8" with 256 ARGB 8888 entries). Builds the
// 65,537-byte lookup (matcher) from RGB 565 colours to the nearest opaque palette entry,
// with the index for transparent pixels in its last byte, and tells whether a palette has
// any transparency. Any thread may call; the lookup belongs to its caller (no lock).
#pragma once

#include <cstdint>

constexpr uint32_t kImgPalLookupBytes = 65537;

// A new lookup table for the palette (from the image heap), owned by the caller.
uint8_t* ImgPalBuildLookup(const uint32_t* palette);
void ImgPalFreeLookup(uint8_t* lookup);
uint32_t ImgPalHasAlpha(const uint32_t* palette);

// The names the blit entries use for the same table.
inline uint8_t* ImgPalMatcherCreate(const uint32_t* palette) { return ImgPalBuildLookup(palette); }
inline void ImgPalMatcherFree(uint8_t* matcher) { ImgPalFreeLookup(matcher); }
