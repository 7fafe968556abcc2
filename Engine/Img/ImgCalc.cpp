// ImgCalc: level counts and level byte sizes.
#include "Engine/Img/ImgMem.h"

#include "Ed/EdError.h"

namespace {

// Works out how many levels a mip chain has and how many bytes they take, with each level's size
// derived from level 0 by shifting and block formats rounded up to whole blocks.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

uint32_t FloorLog2(uint32_t v) {
    uint32_t n = 0;
    while (v >>= 1) ++n;
    return n;
}

} // namespace

uint32_t ImgCalcLevelCount(ImgSize size) {
    ED_ASSERT(size.width && size.height, "ImgCalc", 20);
    uint32_t m = size.width > size.height ? size.width : size.height;
    uint32_t n = FloorLog2(m);
    // Adds a level when the larger side is at least 1.5 times a power of two: 12 gives 5 levels
    // (12, 6, 3, 1, 1), but 10 gives 4 (10, 5, 2, 1).
    if (!IsPow2(m) && n >= 1 && (m & (1u << (n - 1)))) return n + 2;
    return n + 1;
}

// A maxLevels of 0 means no limit.
uint32_t ImgCalcLimitedLevelCount(ImgSize size, uint32_t maxLevels) {
    uint32_t count = ImgCalcLevelCount(size);
    if (maxLevels && maxLevels < count) count = maxLevels;
    return count;
}

ImgSize ImgCalcLevelSize(ImgSize size, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the guard.
    uint32_t w = level >= 32 ? 0 : size.width >> level;
    uint32_t h = level >= 32 ? 0 : size.height >> level;
    return {w ? w : 1, h ? h : 1};
}

uint64_t ImgCalcBlockLevelBytes64(uint32_t bitsPerPixel, ImgSize block, ImgSize size, uint32_t level) {
    ED_ASSERT(IsPow2(block.width) && IsPow2(block.height), "ImgCalc", 45);
    ImgSize ls = ImgCalcLevelSize(size, level);
    // The mask rounds up correctly only for powers of two: width 5 with 4-pixel blocks gives 8.
    uint64_t w = (uint64_t(ls.width) + block.width - 1) & ~uint64_t(block.width - 1);
    uint64_t h = (uint64_t(ls.height) + block.height - 1) & ~uint64_t(block.height - 1);
    return w * h * bitsPerPixel / 8;
}

uint32_t ImgCalcBlockLevelBytes(uint32_t bitsPerPixel, ImgSize block, ImgSize size, uint32_t level) {
    return static_cast<uint32_t>(ImgCalcBlockLevelBytes64(bitsPerPixel, block, size, level));
}

uint32_t ImgCalcLevelBytes(ImgFormat format, ImgSize size, uint32_t level) {
    return ImgCalcBlockLevelBytes(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size, level);
}

uint64_t ImgCalcChainDataBytes(ImgFormat format, ImgSize size, uint32_t levelCount) {
    uint32_t bpp = ImgFmtGetBitsPerPixel(format);
    ImgSize block = ImgFmtGetBlockSize(format);
    uint64_t total = 0;
    // Each level is padded to 4 bytes here.
    for (uint32_t i = 0; i < levelCount; ++i) total += (ImgCalcBlockLevelBytes64(bpp, block, size, i) + 3) & ~uint64_t(3);
    return total;
}
