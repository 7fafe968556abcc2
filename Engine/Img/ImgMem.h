// ImgMem and ImgCalc (prefix Img): image memory. A mip chain is one block: a table of level
// pointers (level 0 the largest, the first null slot ends the chain), an optional 256-entry
// ARGB 8888 palette, then the level data smallest level first. A cube image is six such
// chains behind a table of six chain pointers. The owner keeps format and size.
// Any thread may call; blocks belong to their caller and no state is shared (no lock).
#pragma once

#include "Engine/Img/ImgFmt.h"

#include <cstddef>
#include <cstdint>

// The block of a mip chain; its level table is read through ImgMemLevels.
struct ImgMipChain;

// The block of a cube image: six face chains.
struct ImgMipCube {
    ImgMipChain* face[6];
};

inline uint8_t** ImgMemLevels(ImgMipChain* chain) { return reinterpret_cast<uint8_t**>(chain); }
inline uint8_t* const* ImgMemLevels(const ImgMipChain* chain) {
    return reinterpret_cast<uint8_t* const*>(chain);
}

// Levels of a full chain of the size (asserts a nonzero width and height).
uint32_t ImgCalcLevelCount(ImgSize size);
// Level count of the size limited by a maximum (0 = no limit).
uint32_t ImgCalcLimitedLevelCount(ImgSize size, uint32_t maxLevels);
// Size of one level (each dimension at least 1).
ImgSize ImgCalcLevelSize(ImgSize size, uint32_t level);
uint32_t ImgCalcLevelBytes(ImgFormat format, ImgSize size, uint32_t level);
uint32_t ImgCalcBlockLevelBytes(uint32_t bitsPerPixel, ImgSize block, ImgSize size, uint32_t level);
// The same in 64 bits, never truncated (for checking sizes read from files).
uint64_t ImgCalcBlockLevelBytes64(uint32_t bitsPerPixel, ImgSize block, ImgSize size, uint32_t level);
// Bytes of the whole level data of the first levels (each level rounded up to 4), in 64 bits.
uint64_t ImgCalcChainDataBytes(ImgFormat format, ImgSize size, uint32_t levelCount);

// The largest block a chain may take; ImgMemCreate asserts that its block stays below it.
// Loaders check sizes from files with ImgMemFits before creating.
constexpr uint64_t kImgMemMaxBlock = 0x40000000;
// True when a chain of that geometry can be created (nonzero size, block below the limit).
bool ImgMemFits(ImgFormat format, ImgSize size, uint32_t maxLevels);

ImgMipChain* ImgMemCreate(ImgFormat format, ImgSize size, uint32_t maxLevels, uint32_t** paletteOut);
ImgMipCube* ImgMemCreateCube(ImgFormat format, ImgSize size, uint32_t maxLevels);
ImgMipCube* ImgMemCreateCubeBits(uint32_t bitsPerPixel, ImgSize block, ImgSize size, uint32_t maxLevels);
void ImgMemFree(void* image);

// Number of leading non-null slots of a chain.
uint32_t ImgMemCountLevels(const ImgMipChain* chain);

ImgMipChain* ImgMemSetLevelCount(ImgMipChain* chain, ImgFormat format, ImgSize size, uint32_t maxLevels);
ImgMipChain* ImgMemSetLevelCountBits(ImgMipChain* chain, uint32_t bitsPerPixel, ImgSize block, ImgSize size,
                                     uint32_t maxLevels);

uint32_t ImgMemValidate(const ImgMipChain* chain, ImgFormat format, ImgSize size, uint32_t maxLevels,
                        uint32_t palette);
uint32_t ImgMemValidateBits(const ImgMipChain* chain, uint32_t bitsPerPixel, ImgSize block, ImgSize size,
                            uint32_t maxLevels, uint32_t palette);
uint32_t ImgMemValidateCube(const ImgMipCube* cube, ImgFormat format, ImgSize size, uint32_t maxLevels);
uint32_t ImgMemValidateCubeBits(const ImgMipCube* cube, uint32_t bitsPerPixel, ImgSize block, ImgSize size,
                                uint32_t maxLevels);

// The names the renderer's side of the library uses for the same operations.
inline uint32_t ImgMemCheckLayout(const ImgMipChain* chain, ImgFormat format, ImgSize size, uint32_t levels,
                                  uint32_t palette) {
    return ImgMemValidate(chain, format, size, levels, palette);
}
inline uint32_t ImgMemCheckCubeLayout(const ImgMipCube* cube, ImgFormat format, ImgSize size, uint32_t levels) {
    return ImgMemValidateCube(cube, format, size, levels);
}
// Removes level 0: the remaining levels move to the front (the block may be reallocated).
inline ImgMipChain* ImgMemDropTopLevel(ImgMipChain* chain, ImgFormat format, ImgSize newSize, uint32_t newLevels) {
    return ImgMemSetLevelCount(chain, format, newSize, newLevels);
}
