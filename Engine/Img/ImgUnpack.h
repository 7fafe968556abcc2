// ImgUnpack (prefix Img): stretches the lower half (variant 1) or the upper half (variant 0)
// of the 8-bit alpha range over the full range, in place in every level; colour untouched.
// Kernels ("ARGB 8888", "DXT5") are found in the unpack registry. Any thread; no lock.
#pragma once

#include "Engine/Img/ImgFmt.h"

#include <cstdint>

// The alpha mapping of a variant.
uint32_t ImgUnpackAlpha(uint32_t alpha, uint32_t variant);

// True when the (format, variant) pair has a kernel. Formats decided by files are checked with
// it first: ImgUnpackImage asserts on the others.
bool ImgUnpackHasKernel(ImgFormat format, uint32_t variant);

void ImgUnpackImage(uint8_t* const* levels, ImgFormat format, ImgSize size, uint32_t levelCount, uint32_t variant);
