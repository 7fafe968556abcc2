// ImgSample (prefix Img): the alpha of one texel of a "DXT5" level at a texture coordinate,
// decoding only that texel's code. Coordinates outside [0, 1] are clamped to the edge;
// levels of other formats answer 255. Reads only; any thread, no lock.
#pragma once

#include "Engine/Img/ImgFmt.h"

#include <cstdint>

uint32_t ImgSampleAlpha(const uint8_t* data, ImgFormat format, ImgSize size, float u, float v);
