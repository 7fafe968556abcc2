// ImgTtex (prefix Img): the texture container ("TTEX", "TTTX"): DXT mip levels, each a chunk
// whose common blocks (transparent, uniform alpha, one solid colour) are run-length coded in
// a bit stream before the remaining raw words. Probe, decoder, encoder and the expansion
// ("bloat") of a stored level 0 into a full chain, in one go or one step per call.
// Any thread; the expansion state belongs to its caller; no lock.
#pragma once

#include "Engine/Img/ImgCodec.h"

#include <cstdint>

constexpr uint32_t kImgTtexMagic = 0x58455454; // "TTEX"
constexpr uint32_t kImgTtexMagicTiled = 0x58545454; // "TTTX"
// The largest width or height a container may give; larger headers are refused as malformed.
constexpr uint32_t kImgTtexMaxDimension = 8192;

enum ImgTtexFlags : uint32_t {
    kImgTtexTransparentBlocks = 0x01,
    kImgTtexUniformAlpha4 = 0x02,
    kImgTtexUniformAlpha8 = 0x04,
    kImgTtexSolidColor = 0x08,
    kImgTtexMirroredTileBorders = 0x10,
};

bool ImgTtexProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out);
void ImgTtexDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t levelCount,
                   uint8_t* const* levels, uint32_t* palette);
uint32_t ImgTtexEncode(const uint8_t* const* levels, ImgFormat format, ImgSize size, uint32_t levelCount,
                       uint32_t magic, ImgBytes* out);
uint32_t ImgTtexSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                     uint32_t levelCount, ImgBytes* out);
uint32_t ImgTtexSaveTttx(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                         uint32_t levelCount, ImgBytes* out);

// The alpha of an index of an interpolated alpha block, and the colour of an index of a
// colour block (ARGB 8888).
uint32_t ImgTtexAlphaBlockValue(uint32_t alpha0, uint32_t alpha1, uint32_t index);
uint32_t ImgTtexColorBlockValue(uint32_t color0, uint32_t color1, uint32_t index);

struct TtexBloatState;

// Expands a "TTEX" container holding its first levels into one holding the full chain.
// With state null: all at once, 1 on success. With a state pointer: one step per call,
// 1 while steps remain; the last step frees the state, sets it to null and returns the
// result of writing.
uint32_t ImgTtexBloat(uint32_t bytes, const uint8_t* data, ImgBytes* out, TtexBloatState** state);
