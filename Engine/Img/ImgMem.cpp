// ImgMem: creation, level-count changes and validation of mip chains and cube images.
#include "Engine/Img/ImgMem.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgHeap.h"
#include "Engine/Img/ImgTest.h"

#include <cstring>

namespace {

// Builds each image as one heap block whose pointer tables describe its levels, and checks
// existing blocks against a stated geometry. The public functions turn a format, or a bit count
// and block size, into a Geometry and hand it to shared helpers. TotalFor sizes a block, Layout
// fills its table and CheckChain verifies it; all three walk the levels smallest first and round
// to 4, so they must change together. The slot count is not stored: it is recovered from the
// offset of the smallest level.
constexpr uint64_t kSlot = sizeof(uint8_t*);
constexpr uint64_t kPaletteBytes = 1024;

struct Geometry {
    uint32_t bpp;
    ImgSize block;
};

// Zero is refused first, since 0 & (0 - 1) would pass the bit test; 8 & 7 is 0 and passes, 6 & 5
// is 4 and fails.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

Geometry GeometryOf(ImgFormat format, int line) {
    ED_ASSERT(ImgFormatIndex(format) < kImgFormatCount, "ImgMem", line);
    return {ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format)};
}

void CheckBlock(ImgSize block, int line) {
    ED_ASSERT(IsPow2(block.width) && IsPow2(block.height), "ImgMem", line);
}

uint32_t CountFor(ImgSize size, uint32_t maxLevels, int line) {
    ED_ASSERT(size.width && size.height, "ImgMem", line);
    uint32_t count = ImgCalcLimitedLevelCount(size, maxLevels);
    ED_ASSERT(count > 0, "ImgMem", line);
    return count;
}

// Leaves at least five slots beyond the levels: 3 levels get 12 slots, 10 levels get 15. One must
// stay null to end the chain; the others let SetLevelCount add levels without moving data.
uint32_t SlotsFor(uint32_t count) { return count + 5 > 12 ? count + 5 : 12; }

uint64_t LevelBytes(const Geometry& g, ImgSize size, uint32_t level) {
    return ImgCalcBlockLevelBytes64(g.bpp, g.block, size, level);
}

// Total block bytes for a header of the given size: levels smallest first, each rounded to 4.
uint64_t TotalFor(const Geometry& g, ImgSize size, uint32_t count, uint64_t header) {
    uint64_t total = header;
    // The running total includes the header, so it matches the offsets Layout hands out. A header
    // of 96 and levels of 4, 16 and 64 bytes give 100, 116, then 180.
    for (uint32_t i = count; i-- > 0;) total = (total + LevelBytes(g, size, i) + 3) & ~uint64_t(3);
    return total;
}

// Fills the level table of a chain whose smallest level starts at dataOffset.
void Layout(uint8_t* base, const Geometry& g, ImgSize size, uint32_t count, uint32_t slots, uint64_t dataOffset) {
    uint8_t** table = reinterpret_cast<uint8_t**>(base);
    uint64_t at = dataOffset;
    for (uint32_t i = count; i-- > 0;) {
        table[i] = base + at;
        at = (at + LevelBytes(g, size, i) + 3) & ~uint64_t(3);
    }
    // Spare slots must be cleared: ImgMemCountLevels stops at the first null, and CheckChain
    // refuses a chain with anything else there.
    for (uint32_t i = count; i < slots; ++i) table[i] = nullptr;
}

ImgMipChain* Create(const Geometry& g, ImgSize size, uint32_t maxLevels, bool palette, uint32_t** paletteOut) {
    uint32_t count = CountFor(size, maxLevels, 70);
    uint32_t slots = SlotsFor(count);
    uint64_t header = slots * kSlot + (palette ? kPaletteBytes : 0);
    uint64_t total = TotalFor(g, size, count, header);
    ED_ASSERT(total < kImgMemMaxBlock, "ImgMem", 74);
    auto* base = static_cast<uint8_t*>(ImgHeapAlloc(static_cast<size_t>(total), "ImgMem", 75));
    Layout(base, g, size, count, slots, header);
    // The palette lies between the table and the smallest level, so its address follows from the
    // slot count. A caller that passes paletteOut gets null when no palette was made.
    if (paletteOut) *paletteOut = palette ? reinterpret_cast<uint32_t*>(base + slots * kSlot) : nullptr;
    return reinterpret_cast<ImgMipChain*>(base);
}

ImgMipCube* CreateCube(const Geometry& g, ImgSize size, uint32_t maxLevels) {
    uint32_t count = CountFor(size, maxLevels, 85);
    uint32_t slots = SlotsFor(count);
    // faceBytes covers a whole chain, table included, so face f starts at the six-pointer header
    // plus f * faceBytes. The faces share one heap block and are freed through the cube, not
    // singly.
    uint64_t faceBytes = TotalFor(g, size, count, slots * kSlot);
    uint64_t cubeHeader = 6 * kSlot;
    uint64_t total = 6 * faceBytes + cubeHeader;
    ED_ASSERT(total < kImgMemMaxBlock, "ImgMem", 90);
    auto* base = static_cast<uint8_t*>(ImgHeapAlloc(static_cast<size_t>(total), "ImgMem", 91));
    auto* cube = reinterpret_cast<ImgMipCube*>(base);
    for (uint32_t f = 0; f < 6; ++f) {
        uint8_t* face = base + cubeHeader + f * faceBytes;
        cube->face[f] = reinterpret_cast<ImgMipChain*>(face);
        Layout(face, g, size, count, slots, slots * kSlot);
    }
    return cube;
}

// Checks one chain laid out at base inside a block of blockSize bytes starting at blockStart.
// Gives the chain's byte size (the expected total) through faceBytes, or false.
bool CheckChain(const uint8_t* base, uint64_t room, const Geometry& g, ImgSize size, uint32_t count,
                bool palette, uint64_t* chainBytes) {
    // The block must have room for count pointers and a null before table[count - 1] may be read.
    if (room <= count * kSlot + kSlot) return false;
    uint8_t* const* table = reinterpret_cast<uint8_t* const*>(base);
    const uint8_t* smallest = table[count - 1];
    if (smallest < base || uint64_t(smallest - base) >= room) return false;
    uint64_t offset = uint64_t(smallest - base);
    uint64_t extra = palette ? kPaletteBytes : 0;
    if (offset < extra) return false;
    // With 8-byte pointers, an offset of 1120 with a palette gives (1120 - 1024) / 8 = 12 slots. A
    // count that used all of them would leave no null to end the chain.
    uint64_t slots = (offset - extra) / kSlot;
    if (count >= slots) return false;
    uint64_t header = offset & ~uint64_t(3);
    uint64_t total = TotalFor(g, size, count, header);
    *chainBytes = total;
    if (room < total) return false;
    uint64_t at = offset;
    // Repeats Layout's walk from the offset found, so a level pointer that is out of order,
    // overlapping or padded differently fails.
    for (uint32_t i = count; i-- > 0;) {
        if (table[i] != base + at) return false;
        at = (at + LevelBytes(g, size, i) + 3) & ~uint64_t(3);
    }
    for (uint64_t i = count; i < slots; ++i)
        if (table[i]) return false;
    return true;
}

uint32_t Validate(const ImgMipChain* chain, const Geometry& g, ImgSize size, uint32_t maxLevels, bool palette) {
    if (!chain) return 0;
    uint32_t count = CountFor(size, maxLevels, 140);
    uint64_t usable = ImgHeapSize(chain);
    uint64_t total = 0;
    if (!CheckChain(reinterpret_cast<const uint8_t*>(chain), usable, g, size, count, palette, &total)) return 0;
    // The heap may report more than was requested, so up to 4096 spare bytes pass; a larger
    // surplus means the block does not match this geometry.
    return usable >= total && usable <= total + 4096 ? 1 : 0;
}

uint32_t ValidateCube(const ImgMipCube* cube, const Geometry& g, ImgSize size, uint32_t maxLevels) {
    if (!cube) return 0;
    uint32_t count = CountFor(size, maxLevels, 150);
    uint64_t usable = ImgHeapSize(cube);
    uint64_t cubeHeader = 6 * kSlot;
    if (usable <= count * kSlot + cubeHeader + 4) return 0;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(cube);
    // Face 0 gives the face size T.
    if (reinterpret_cast<const uint8_t*>(cube->face[0]) != base + cubeHeader) return 0;
    uint64_t faceBytes = 0;
    if (!CheckChain(base + cubeHeader, usable - cubeHeader, g, size, count, false, &faceBytes)) return 0;
    if (usable < 6 * faceBytes + cubeHeader || usable > 6 * faceBytes + cubeHeader + 4096) return 0;
    for (uint32_t f = 0; f < 6; ++f) {
        const uint8_t* face = base + cubeHeader + f * faceBytes;
        if (reinterpret_cast<const uint8_t*>(cube->face[f]) != face) return 0;
        uint64_t bytes = 0;
        // The room given to a face is exactly faceBytes and its own total must equal it, so a face
        // with another slot count than face 0 is refused.
        if (!CheckChain(face, faceBytes, g, size, count, false, &bytes) || bytes != faceBytes) return 0;
    }
    return 1;
}

// size is the size of the new level 0, not of the present one. The caller must go on with the
// returned pointer, since the old block may have been freed. An unchanged level count returns at
// once, without a look at the size.
ImgMipChain* SetLevelCount(ImgMipChain* chain, const Geometry& g, ImgSize size, uint32_t maxLevels) {
    uint32_t count = CountFor(size, maxLevels, 180);
    uint32_t present = ImgMemCountLevels(chain);
    ED_ASSERT(present > 0, "ImgMem", 182);
    if (count == present) return chain;
    uint8_t* base = reinterpret_cast<uint8_t*>(chain);
    uint8_t** table = ImgMemLevels(chain);
    uint64_t slots = uint64_t(table[present - 1] - base) / kSlot;
    if (slots >= uint64_t(count) + 1) {
        uint64_t total = TotalFor(g, size, count, slots * kSlot);
        if (total < kImgMemMaxBlock && ImgHeapResizeInPlace(chain, static_cast<size_t>(total))) {
            // Just the table is rewritten. With the smallest level first, a change at the large
            // end leaves the kept data where it is: when 4x4, 2x2, 1x1 grows to 8x8 with four
            // levels, the old three keep their offsets.
            Layout(base, g, size, count, static_cast<uint32_t>(slots), slots * kSlot);
            return chain;
        }
    }
    ImgMipChain* fresh = Create(g, size, maxLevels, false, nullptr);
    uint8_t** newTable = ImgMemLevels(fresh);
    if (count > present) {
        // k is the number of added large levels. Going from 3 to 4 gives k = 1, so old level 0
        // becomes level 1; the new level 0 is not written here and is left to the caller.
        uint32_t k = count - present;
        for (uint32_t i = 0; i < present; ++i)
            std::memcpy(newTable[i + k], table[i], static_cast<size_t>(LevelBytes(g, size, i + k)));
    } else {
        uint32_t k = present - count;
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(newTable[i], table[i + k], static_cast<size_t>(LevelBytes(g, size, i)));
    }
    ImgHeapFree(chain);
    return fresh;
}

} // namespace

bool ImgMemFits(ImgFormat format, ImgSize size, uint32_t maxLevels) {
    if (ImgFormatIndex(format) >= kImgFormatCount || !size.width || !size.height) return false;
    Geometry g = GeometryOf(format, 210);
    uint32_t count = ImgCalcLimitedLevelCount(size, maxLevels);
    // Palette room is counted for any format, so the answer can be stricter than ImgMemCreate by
    // 1024 bytes, but not looser.
    uint64_t total = TotalFor(g, size, count, SlotsFor(count) * kSlot + kPaletteBytes);
    return total < kImgMemMaxBlock;
}

ImgMipChain* ImgMemCreate(ImgFormat format, ImgSize size, uint32_t maxLevels, uint32_t** paletteOut) {
    Geometry g = GeometryOf(format, 220);
    // A palette needs both a palette format and a caller that asks for it. ImgMemValidate must be
    // told the same choice, as the palette shifts the level data.
    bool palette = paletteOut && (ImgFmtGetFlags(format) & kImgFlagPalette);
    return Create(g, size, maxLevels, palette, paletteOut);
}

ImgMipChain* ImgMemCreateBits(uint32_t bitsPerPixel, ImgSize block, ImgSize size, uint32_t maxLevels) {
    CheckBlock(block, 227);
    return Create({bitsPerPixel, block}, size, maxLevels, false, nullptr);
}

ImgMipCube* ImgMemCreateCube(ImgFormat format, ImgSize size, uint32_t maxLevels) {
    Geometry g = GeometryOf(format, 232);
    ED_ASSERT(!(ImgFmtGetFlags(format) & kImgFlagPalette), "ImgMem", 233);
    return CreateCube(g, size, maxLevels);
}

ImgMipCube* ImgMemCreateCubeBits(uint32_t bitsPerPixel, ImgSize block, ImgSize size, uint32_t maxLevels) {
    CheckBlock(block, 238);
    return CreateCube({bitsPerPixel, block}, size, maxLevels);
}

void ImgMemFree(void* image) { ImgHeapFree(image); }

size_t ImgMemBlockSize(const void* image) { return ImgHeapSize(image); }

uint32_t ImgMemCountLevels(const ImgMipChain* chain) {
    uint8_t* const* table = ImgMemLevels(chain);
    uint32_t n = 0;
    while (table[n]) ++n;
    return n;
}

ImgMipChain* ImgMemSetLevelCount(ImgMipChain* chain, ImgFormat format, ImgSize size, uint32_t maxLevels) {
    Geometry g = GeometryOf(format, 255);
    // SetLevelCount divides the smallest level's offset by the pointer size to get the slots; a
    // palette in between would count as 128 extra slots with 8-byte pointers.
    ED_ASSERT(!(ImgFmtGetFlags(format) & kImgFlagPalette), "ImgMem", 256);
    return SetLevelCount(chain, g, size, maxLevels);
}

ImgMipChain* ImgMemSetLevelCountBits(ImgMipChain* chain, uint32_t bitsPerPixel, ImgSize block, ImgSize size,
                                     uint32_t maxLevels) {
    CheckBlock(block, 262);
    return SetLevelCount(chain, {bitsPerPixel, block}, size, maxLevels);
}

uint32_t ImgMemValidate(const ImgMipChain* chain, ImgFormat format, ImgSize size, uint32_t maxLevels,
                        uint32_t palette) {
    Geometry g = GeometryOf(format, 268);
    bool withPalette = palette && (ImgFmtGetFlags(format) & kImgFlagPalette);
    return Validate(chain, g, size, maxLevels, withPalette);
}

uint32_t ImgMemValidateBits(const ImgMipChain* chain, uint32_t bitsPerPixel, ImgSize block, ImgSize size,
                            uint32_t maxLevels, uint32_t palette) {
    CheckBlock(block, 275);
    (void)palette; // a palette belongs to a palette format, which this form cannot name
    return Validate(chain, {bitsPerPixel, block}, size, maxLevels, false);
}

uint32_t ImgMemValidateCube(const ImgMipCube* cube, ImgFormat format, ImgSize size, uint32_t maxLevels) {
    Geometry g = GeometryOf(format, 281);
    ED_ASSERT(!(ImgFmtGetFlags(format) & kImgFlagPalette), "ImgMem", 282);
    return ValidateCube(cube, g, size, maxLevels);
}

uint32_t ImgMemValidateCubeBits(const ImgMipCube* cube, uint32_t bitsPerPixel, ImgSize block, ImgSize size,
                                uint32_t maxLevels) {
    CheckBlock(block, 288);
    return ValidateCube(cube, {bitsPerPixel, block}, size, maxLevels);
}
