// TrnStored: the map tool's writer of the stored (Stripped) Terrain chunk. Its own encoders:
// the height coder (per-block DC and escape bases and widths, a canonical code of equal-length
// codes over the symbols a block uses, coefficients by the inverse of the 4 x 4 transform),
// the run-length shadow coder and the bit-packed tables. Heights that the transform cannot
// represent exactly are refused with the block named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TrnStoredDesc {
    uint32_t width = 32;  // cells, multiple of 32, at most 8192
    uint32_t height = 32;
    uint32_t radiusChunks = 0; // 0 to 63
    uint32_t elevation = 178;  // light elevation byte
    uint32_t color = 0;        // R5G6B5
    uint32_t ambient = 70;     // factor x 127.5
    uint32_t diffuse = 89;
    std::vector<int32_t> heights;     // width x height, row-major (empty: all 0)
    std::vector<uint8_t> materials;   // width x height, row-major (empty: all 0)
    std::vector<uint8_t> materialBytes{0};
    std::vector<uint8_t> materialFlags{0};
    std::vector<uint8_t> twoBit;      // width x height codes 0 to 3, row-major (empty: all 0)
    bool shadows = false;
    std::vector<std::vector<uint8_t>> masks;     // per chunk: 9,248 bytes (empty: all clear)
    std::vector<std::vector<uint8_t>> cellMasks; // per chunk: 128 bytes (empty: all clear)
    bool specular = false;
    uint8_t specularByte = 0;
    float specularValues[4] = {};
};

// Appends the stored chunk; false with the reason when a value cannot be stored.
bool TrnStoredBuild(const TrnStoredDesc& desc, std::vector<uint8_t>* out, std::string* error);
// The run-length code of one mask of rows x width bits (stride bytes a row).
void TrnStoredShadowEncode(const uint8_t* mask, uint32_t width, uint32_t stride, uint32_t rows,
                           std::vector<uint8_t>* out);
