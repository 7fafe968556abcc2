// ImgFlip (prefix Img): mirrors every level of an image in place, left-right, top-bottom or
// both, in its own format (DXT formats by moving blocks and rewriting their index bits).
// Kernels are found in the flip registry, filled before main. Any thread; no lock.
#pragma once

#include "Engine/Img/ImgFmt.h"

#include <cstdint>

struct ImgFlipRequest {
    uint32_t width;
    uint32_t height;
    uint32_t levelCount;
    uint32_t flipX;
    uint32_t flipY;
};
static_assert(sizeof(ImgFlipRequest) == 20);

void ImgFlipImage(uint8_t* const* levels, ImgFormat format, const ImgFlipRequest& request);
