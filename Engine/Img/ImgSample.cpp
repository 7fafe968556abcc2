// ImgSample: alpha of one DXT5 texel.
#include "Engine/Img/ImgSample.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgDxt.h"

#include <cmath>

uint32_t ImgSampleAlpha(const uint8_t* data, ImgFormat format, ImgSize size, float u, float v) {
    ED_ASSERT(data != nullptr, "ImgSample", 10);
    ED_ASSERT(size.width && size.height, "ImgSample", 12);
    // Only DXT5 levels carry an alpha that can be sampled here; any other is opaque.
    if (format != ImgFormat::Dxt5) return 255;
    // Coordinates outside [0, 1] (and NaN) are clamped to the level's edge.
    u = u >= 0 ? (u <= 1 ? u : 1) : 0;
    v = v >= 0 ? (v <= 1 ? v : 1) : 0;
    uint32_t x = static_cast<uint32_t>(std::floor(float(size.width - 1) * u));
    uint32_t y = static_cast<uint32_t>(std::floor(float(size.height - 1) * v));
    if (x >= size.width) x = size.width - 1; // float rounding of very wide levels
    if (y >= size.height) y = size.height - 1;
    // A row of blocks covers the width rounded up to whole blocks.
    const uint32_t blocksPerRow = (size.width + 3) / 4;
    const uint8_t* block = data + 16 * (size_t(y / 4) * blocksPerRow + x / 4);
    uint64_t codes = 0;
    for (int i = 0; i < 6; ++i) codes |= uint64_t(block[2 + i]) << (8 * i);
    uint32_t code = (codes >> (3 * ((y % 4) * 4 + x % 4))) & 7;
    uint32_t pal[8];
    ImgDxtAlpha8Palette(pal, block[0], block[1]);
    return pal[code];
}
