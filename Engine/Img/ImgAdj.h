// ImgAdj (prefix Img): colour adjustment of a whole mip chain in place by one affine colour
// transform (3 x 4 matrix over blue, green, red; alpha untouched), built from brightness,
// contrast, scale and hue/saturation/value steps. Per-format kernels come from a registry
// filled before main. Any thread; callers own their chains; no lock.
#pragma once

#include "Engine/Img/ImgFmt.h"

#include <cstdint>

// Rows for the new blue, green and red: three factors (blue, green, red) and an offset.
struct ImgAdjMatrix {
    float m[12];
};
static_assert(sizeof(ImgAdjMatrix) == 48);

void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix);
// matrix := step x matrix (the step acts after the matrix).
void ImgAdjMatrixConcat(const ImgAdjMatrix* step, ImgAdjMatrix* matrix);
void ImgAdjMatrixBrightnessContrast(ImgAdjMatrix* matrix, float brightness, float contrast);
void ImgAdjMatrixChannelBrightness(ImgAdjMatrix* matrix, float blue, float green, float red, float contrast);
void ImgAdjMatrixScale(ImgAdjMatrix* matrix, float blue, float green, float red);
void ImgAdjMatrixHueSaturation(ImgAdjMatrix* matrix, float angle, float saturation, float value);

// True when chains of the format can be adjusted (a colour or intensity format with a kernel).
// Formats decided by files are checked with it first: ImgAdjApply asserts on the others.
bool ImgAdjHasKernel(ImgFormat format);
// Adjusts levels 0 .. count - 1 of the chain's level table in place.
void ImgAdjApply(uint8_t* const* levels, ImgFormat format, ImgSize size, uint32_t levelCount,
                 const ImgAdjMatrix* matrix);

// The names the renderer's side uses for the same operations.
using ImgColorTransform = ImgAdjMatrix;
inline void ImgColorTransformBrightnessContrast(ImgColorTransform* t, float b, float c) {
    ImgAdjMatrixBrightnessContrast(t, b, c);
}
inline void ImgColorTransformHueSaturationValue(ImgColorTransform* t, float h, float s, float v) {
    ImgAdjMatrixHueSaturation(t, h, s, v);
}
inline void ImgApplyColorTransform(uint8_t* const* levels, ImgFormat f, ImgSize size, uint32_t count,
                                   const ImgColorTransform* t) {
    ImgAdjApply(levels, f, size, count, t);
}
