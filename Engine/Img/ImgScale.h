// ImgScale (prefix Img): resamples an ARGB 8888 image (packed rows) to another size with a
// separable cubic convolution filter of a given sharpness; edges wrap (sizes are powers of
// two); colour is filtered weighted by alpha; exact halving takes a faster path.
// Any thread; no state, no lock.
#pragma once

#include "Engine/Img/ImgFmt.h"

#include <cstdint>

void ImgScaleLevel(uint32_t* dest, ImgSize destSize, const uint32_t* source, ImgSize sourceSize, float sharpness);
void ImgScaleCubic(uint32_t* dest, ImgSize destSize, const uint32_t* source, ImgSize sourceSize, float sharpness);
void ImgScaleHalf(uint32_t* dest, ImgSize destSize, const uint32_t* source, ImgSize sourceSize, float sharpness);

// The four cubic weights at a fractional position t.
void ImgScaleWeights(float out[4], float t, float sharpness);
