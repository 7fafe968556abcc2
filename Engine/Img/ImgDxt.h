// ImgDxt (prefix Img): the DXT block compressor and decoder for one 4x4 tile of ARGB 8888
// pixels (row order), and the builders of blocks of one constant colour or alpha.
// Pure functions over caller-owned buffers and constant tables: any thread may call, no lock.
// Blocks are written and read as little-endian 32-bit words in file order.
#pragma once

#include <cstdint>

// Which blocks make up one encoded tile.
enum ImgDxtBlockType : uint32_t {
    kImgDxtOpaqueColor = 0, // colour block only, no pixel transparent (encoder only)
    kImgDxtColor = 1,       // colour block only; alpha below 128 is transparent
    kImgDxtAlpha4 = 2,      // explicit 4-bit alpha block, then colour block
    kImgDxtAlpha8 = 3,      // interpolated alpha block, then colour block
};

// How the colour relates to the alpha.
enum ImgDxtColorMode : uint32_t {
    kImgDxtStraight = 0,
    kImgDxtPremultiplied = 1, // block colour = colour x alpha
    kImgDxtIntensity = 2,     // alpha = largest channel, block colour divided by it; opaque
    kImgDxtAlphaOnly = 3,     // only the alpha block exists
};

// One colour in the encoder's working space (fixed-point luma and colour differences).
struct ImgDxtYuv {
    uint32_t y;
    uint32_t u;
    uint32_t v;
};

// Encodes the tile; pixels is scratch and is changed. Sets the word count (2 or 4).
void ImgDxtEncodeBlock(uint32_t* out, uint32_t* wordCount, uint32_t pixels[16], uint32_t type, uint32_t mode);
// Decodes one block into 16 pixels.
void ImgDxtDecodeBlock(uint32_t out[16], const void* block, uint32_t type, uint32_t mode);

void ImgDxtEncodeSolidColor(uint32_t out[2], uint32_t color, bool allowThreeColor);
void ImgDxtEncodeSolidAlpha(uint32_t out[2], uint32_t alpha);

// Steps of the encoder.
void ImgDxtEncodeAlpha4(uint32_t out[2], const uint32_t pixels[16]);
void ImgDxtEncodeAlpha8(uint32_t out[2], const uint32_t pixels[16]);
void ImgDxtDecodeAlpha4(uint32_t pixels[16], const void* block);
void ImgDxtDecodeAlpha8(uint32_t pixels[16], const void* block);
// The eight alphas of an interpolated alpha block's end values.
void ImgDxtAlpha8Palette(uint32_t out[8], uint32_t alpha0, uint32_t alpha1);
// The four ARGB 8888 entries of a colour block's end values (alpha 255; entry 3 of a
// three-colour block is the midpoint with alpha 0).
void ImgDxtColorPalette(uint32_t out[4], uint32_t color0, uint32_t color1);
// Fits a colour block: the pixels whose value is at least threshold << 24 take part.
void ImgDxtEncodeColor(uint32_t out[2], const uint32_t pixels[16], uint32_t threshold);
ImgDxtYuv ImgDxtColorToYuv(uint32_t argb);
uint32_t ImgDxtYuvToColor(const ImgDxtYuv& yuv);
