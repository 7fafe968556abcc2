// FntConv: the converters that turn a strip's coverage into coloured page pixels (prefix Fnt):
// a registry keyed by (bytes per destination pixel, effects & 0x7D) whose converters are table
// look-ups into a colour table (FntColor.h): plain, bold, inverse, outline, the two shadows and
// glow. An effect without a converter for the format is logged and drawn plain. The registry
// is constant. No state, no lock.
#pragma once

#include "Engine/Gr/FntColor.h"

#include <cstdint>

// Effects that select converters.
constexpr uint32_t kFntConvEffectMask = 0x7D;

struct FntConvJob {
    uint8_t* dest;           // first destination pixel
    uint32_t destPitch;      // bytes per destination row
    const uint8_t* coverage; // first coverage value
    uint32_t coveragePitch;  // bytes per coverage row
    uint32_t width, height;  // pixels converted
    const FntColorTableData* table;
};
using FntConverter = void (*)(const FntConvJob& job);

// The converter of (bytes, effects & 0x7D), or null.
FntConverter FntConvFind(uint32_t bytes, uint32_t effects);

struct FntConvPos {
    uint32_t x, y;
};

// Converts a strip's coverage (level i: the size halved i times, at least 1, its rows bandPitch
// halved likewise apart) into each page level
// at the strip's position (halved likewise); the page's rows are pageWidth >> i pixels of bytes
// each. A missing converter logs "FontConvert(): No converter available for effects 0x%x" and
// the plain one is used.
void FontConvert(uint8_t* const* pageLevels, FntConvPos position, uint32_t pageWidth, const uint8_t* const* bandLevels,
                 uint32_t bandPitch, uint32_t stripWidth, uint32_t stripHeight, uint32_t levelCount, uint32_t effects,
                 const FntColorTableData* table, uint32_t bytes);
