// GrImage: the renderer's door to image data (prefix GrImage). Creates and frees images (mip
// chains of the image library), converts, scales and builds mip levels, reads image files of
// every supported kind from memory or a file (the decoder found by content) and writes them
// (the writer chosen by extension). Keeps no state: any thread may call; images and byte
// arrays belong to their callers.
#pragma once

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgMem.h"

#include <cstdint>

// The largest width or height an image file may give; larger files are refused as malformed.
constexpr uint32_t kGrImageMaxDimension = 8192;

// level count 0 = the full chain; paletteOut (optional) receives the palette of a palette
// format, else null.
ImgMipChain* GrImageCreate(ImgFormat format, ImgSize size, uint32_t levelCount, uint32_t** paletteOut);
void GrImageFree(void* image);
uint32_t GrImageGetLevelCount(ImgSize size);

// Converts levels 0 .. n - 1 (n = min(full chain, levelCount), 0 = all). Flags: 1 blending,
// 2 preserve alpha, 4 preserve rgb.
void GrImageBlt(ImgMipChain* dest, const uint32_t* destPalette, ImgFormat destFormat, const ImgMipChain* source,
                const uint32_t* sourcePalette, ImgFormat sourceFormat, ImgSize size, uint32_t levelCount,
                uint32_t flags);
// Converts a rectangle of each level into the destination at a position (see the checks in the
// source); levelLimit 0 = as many as both chains have.
void GrImageBltRect(ImgMipChain* dest, const uint32_t* destPalette, ImgFormat destFormat, ImgPoint destPos,
                    ImgSize destSize, const ImgMipChain* source, const uint32_t* sourcePalette,
                    ImgFormat sourceFormat, ImgRect sourceRect, ImgSize sourceSize, uint32_t levelLimit,
                    uint32_t flags);
// Regenerates levels first .. end - 1 (end 0 = the full chain; first > 0) by scaling each level
// from the one above it.
void GrImageBuildMips(ImgMipChain* image, const uint32_t* palette, ImgFormat format, ImgSize size, uint32_t first,
                      uint32_t end, float sharpness);
// Scales one level into another size through ARGB 8888 (exact halves take the fixed-weight path).
void GrImageScale(uint8_t* dest, const uint32_t* destPalette, ImgFormat destFormat, ImgSize destSize,
                  const uint8_t* source, const uint32_t* sourcePalette, ImgFormat sourceFormat, ImgSize sourceSize,
                  float sharpness);

// Decodes an image file held in memory: 1 on success, 0 for no data or data no probe accepts.
// Every out may be null (the palette only together with the image); they are cleared first.
// info = levels the file holds; the image always has the full chain.
uint32_t GrImageLoadMemory(uint32_t bytes, const void* data, ImgMipChain** image, uint32_t** palette,
                           ImgFormat* format, ImgSize* size, uint32_t* info);
// The same for a disk path or a packed archive name; a file that cannot be opened reads as empty.
uint32_t GrImageLoadFile(const wchar_t* path, ImgMipChain** image, uint32_t** palette, ImgFormat* format,
                         ImgSize* size, uint32_t* info);
// A DDS cube map with all six faces only: 1 and a cube image with full chains.
uint32_t GrImageLoadCube(uint32_t bytes, const void* data, ImgMipCube** image, ImgFormat* format, ImgSize* size,
                         uint32_t* levelCount);

// Writes with the writer of the name's extension (a name without "." is the extension itself);
// 0 when no writer applies or it refuses the format or level count.
uint32_t GrImageSaveMemory(ImgBytes* out, const wchar_t* nameOrExtension, const ImgMipChain* image,
                           const uint32_t* palette, ImgFormat format, ImgSize size, uint32_t levelCount);
// The same into a file; no file is created when nothing could be written.
uint32_t GrImageSaveFile(const wchar_t* path, const ImgMipChain* image, const uint32_t* palette, ImgFormat format,
                         ImgSize size, uint32_t levelCount);

// Converts a "P 8" image into the target format and replaces the caller's image.
void Depalettize(ImgMipChain** image, const uint32_t* palette, ImgFormat target, ImgSize size, uint32_t levelCount);

struct TtexBloatState;
// The downloader's expansion of "TTEX" texture files: 0 at once for anything else.
uint32_t GrImageBloatTtex(uint32_t bytes, const void* data, ImgBytes* out, TtexBloatState** state);
