// ImgTest: hooks of the image library that only tests use (the registered blitter count, a
// block's usable size, a chain of plain bits and the scalar reference encoder).
#pragma once

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgMem.h"

#include <cstddef>
#include <cstdint>

// Number of registered blitters.
uint32_t ImgBltCount();

// A chain of a block size and bit count that no format names.
ImgMipChain* ImgMemCreateBits(uint32_t bitsPerPixel, ImgSize block, ImgSize size, uint32_t maxLevels);
// The usable size of an image block.
size_t ImgMemBlockSize(const void* image);

// The block encoder without vector instructions: the reference the fast form must match byte
// for byte (tests compare the two).
void ImgDxtEncodeBlockReference(uint32_t* out, uint32_t* wordCount, uint32_t pixels[16], uint32_t type,
                                uint32_t mode);
