// TrnCodecHeight: decoding of the stored terrain heights (prefix Height).
//
// The stored heights are one bit stream of 32 x 32-sample blocks in block order; each block
// carries its DC and escape bases and widths, its own canonical Huffman table and 64 sub-blocks
// of 4 x 4 integer coefficients that an integer 4 x 4 transform turns into samples. Decoding
// appends the f32 heights block by block. Bad streams fail the decode (0); nothing in the data
// reaches an assertion. No state; one call at a time per output.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Terrain/TrnBitStore.h"
#include "Engine/Terrain/TrnHuffman.h"

#include <cstdint>

namespace ITerrain {

constexpr uint32_t HeightAlphabet = 1024;
constexpr uint32_t HeightEscape = 1023;
constexpr int32_t HeightSymbolBias = 512;

struct HeightGrid {
    uint32_t width;
    uint32_t height;
};

struct HeightGridBlocks {
    uint32_t across;
    uint32_t down;
};

// Block counts of a grid whose sides are multiples of 32 (asserted).
HeightGridBlocks HeightGridInfo(const HeightGrid& grid);

// Appends width x height x 4 bytes of heights in block order and moves the cursor past the
// bytes used; 1, or 0 at the first block that fails.
uint32_t HeightSectionDecode(const HeightGrid& grid, const uint8_t** cursor, const uint8_t* end, Array<uint8_t>* out);
// One block into 32 x 32 floats (row stride 32).
uint32_t HeightBlockDecode(TrnBitReader* reader, float* block);
// One sub-block into the 4 x 4 samples at out (row stride 32).
uint32_t HeightSubBlockDecode(TrnBitReader* reader, int32_t dcBase, uint32_t dcWidth, int32_t escBase,
                              uint32_t escWidth, const CHuffmanDecoder& decoder, float* out);
// 16 coefficients (raster order) to 16 samples at out (row stride 32).
void HeightInverseTransform4x4(const int32_t coefficients[16], float* out);

} // namespace ITerrain
