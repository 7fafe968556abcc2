// ImgBlend (prefix Img): the blend rule shared by every blending kernel: the 16-level weight
// table (row a scales a channel by a / 15, row a plus row 15 - a gives the value back) and
// the blend of one ARGB 8888 pixel over another. Constant data: any thread, no lock.
#pragma once

#include "Engine/Img/ImgAlpha.h"

#include <cstdint>

// The weights are the alpha scale table.
#define ImgBlendWeights g_imgAlphaScale

// The 0-15 level of an 8-bit source alpha.
inline uint32_t ImgBlendLevel(uint32_t alpha) { return (alpha * 15 + 128) / 255; }

// S over D at S's alpha level: colour weighted, alpha the larger of the two.
uint32_t ImgBlendArgb(uint32_t source, uint32_t dest);
// The same at a given level (0-15).
uint32_t ImgBlendArgbLevel(uint32_t source, uint32_t dest, uint32_t level);
