// TrnCodecShadow: the run-length code of the chunk shadow masks (prefix Shadow).
//
// A mask is rows of one-bit texels, most significant bit first; each row is coded as byte runs
// that alternate between 0 and 1 bits and start with 0 bits (255 = 254 bits without a change of
// value). Rows follow each other with nothing between them. Decoding never writes past a row's
// bytes and fails at the first row whose runs do not add up to the row width. No state.
#pragma once

#include <cstdint>

namespace ITerrain {

constexpr uint32_t ShadowMaskSide = 272;
constexpr uint32_t ShadowMaskStride = 34;
constexpr uint32_t ShadowMaskBytes = ShadowMaskStride * ShadowMaskSide; // 9,248

// Encodes every row into [outBegin, outEnd) (bytes past the end are dropped); returns 1.
uint32_t ShadowCompress(const uint8_t* mask, uint32_t width, uint32_t stride, uint32_t rows, uint8_t* outBegin,
                        uint8_t* outEnd, uint32_t* outLength);
// 1 when every row decoded exactly; the rows before a failing row are written.
uint32_t ShadowDecompress(uint32_t length, const uint8_t* encoded, uint8_t* mask, uint32_t width, uint32_t stride,
                          uint32_t rows);

} // namespace ITerrain
