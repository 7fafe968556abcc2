// GrTex: textures of the renderer (prefix GrTexture). 2-D and cube textures are id objects of
// kind 11 reached through handle objects, so that callers can share one texture (files are
// loaded once per name and mip request), sheets can hand out sub-textures and a caller that
// modifies a shared texture gets its own copy first. Files load over several frames (each
// pending file polled at most every 10 frames, a frame stops after 64 KiB of file data);
// modifications of modifiable textures run at once within 60 cost units a frame or are queued.
// A texture without pixels is shown as a 4x4 one-level DXT1 texture whose block is all 0xFF.
// Main thread only, no lock.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgMem.h"

#include <cstdint>

// Texture flags.
enum GrTextureFlags : uint32_t {
    kGrTexOwnImage = 0x1,       // creation from an image: take the image block (never stored)
    kGrTexKeepPixels = 0x2,     // never discard the pixel copy
    kGrTexCursor = 0x4,         // 32x32 cursor; one level
    kGrTexDetailLess = 0x8,     // back-end hint: one detail step less reduction
    kGrTexNoReduce = 0x10,      // back-end hint: never reduce detail
    kGrTexOneLevel = 0x20,      // no mip chain; part of the file-cache key
    kGrTexModifiable = 0x40,    // accepts blits, adjustments, level removal and unpacking
    kGrTexNoDxt1 = 0x80,        // back-end hint
    kGrTexLevelCount = 0x100,   // honour the caller's level count
    kGrTexPriority = 0x200,     // back-end hint: high residency priority, preload
    kGrTexRenderTarget = 0x10000,
    kGrTexDiscardable = 0x20000, // pixel copy freed after upload, reloaded from the file
};

// Installs the texture entries of the device hooks and of the back-end callback table.
void GrTextureInstall();

// ---- Files, handles and sharing -------------------------------------------------------------
HGrTexture GrTextureCreateFromFile(const wchar_t* name, uint32_t flags);
HGrTexture GrTextureDuplicate(HGrTexture texture);
void GrTextureClose(HGrTexture texture);

// ---- 2-D textures from memory ---------------------------------------------------------------
HGrTexture GrTextureCreate(ImgFormat format, ImgSize size, uint32_t levelCount, uint32_t flags);
HGrTexture GrTextureCreateFromImage(ImgMipChain* image, ImgFormat format, ImgSize size, uint32_t levelCount,
                                    uint32_t flags);
HGrTexture GrTextureCreateTargetFormat(ImgSize size, ImgFormat format, uint32_t priority);
HGrTexture GrTextureCreateTarget(ImgSize size, uint32_t alpha);
void GrTextureResizeTarget(HGrTexture texture, ImgSize size, ImgFormat format);

// ---- Modifications (modifiable textures) ----------------------------------------------------
struct GrTexturePos {
    uint32_t x;
    uint32_t y;
};
// Source rectangle in texels of the source level; x1 / y1 0xFFFFFFFF reach the level's edge.
void GrTextureBltRect(HGrTexture dest, GrTexturePos pos, HGrTexture source, ImgRect rect, uint32_t sourceLevel,
                      uint32_t flags);
void GrTextureBlt(HGrTexture dest, GrTexturePos pos, HGrTexture source, uint32_t flags);
void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                          float value);
void GrTextureRemoveTopLevel(HGrTexture texture, uint32_t markChanged);
void GrTextureUnpack(HGrTexture texture, uint32_t variant);
// Turns every level a quarter turn (the texel at x, y goes to size - 1 - y, x). Square textures
// of an uncompressed 32-bit format only; any other is logged and left as it is.
void GrTextureTurnQuarter(HGrTexture texture);
// Alpha 0-255 of the nearest texel (255 for formats without interpolated alpha blocks).
uint32_t GrTextureSampleAlpha(HGrTexture texture, float u, float v, uint32_t level);
void GrTextureSetOperationLimit(uint32_t limited);

// ---- Per frame and per flush (the device calls these through its hooks) --------------------
void GrTextureResetOperationCount();
void GrTextureUpdate();
void GrTextureFlushChanges();
void GrTextureCubeUpdate();

// ---- Sheets ---------------------------------------------------------------------------------
HGrTextureSheet GrTextureSheetCreate(ImgSize size);
void GrTextureSheetClose(HGrTextureSheet sheet);
// A sub-texture whose handle gives its rectangle back when closed, or None when it does not fit.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, ImgSize size, ImgRect* rect);
uint32_t GrTextureSheetCanFit(HGrTextureSheet sheet, ImgSize size);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
uint32_t GrTextureSheetIsFull(HGrTextureSheet sheet);

// ---- Cube textures --------------------------------------------------------------------------
HGrTextureCube GrTextureCubeCreate(ImgMipCube* image, ImgFormat format, ImgSize size, uint32_t levelCount,
                                   uint32_t flags);
HGrTextureCube GrTextureCubeCreateFromFile(const wchar_t* name, uint32_t flags);
void GrTextureCubeClose(HGrTextureCube cube);

// ---- Back-end callbacks (slots 30-37) -------------------------------------------------------
struct GrDdiTextureTarget;
void DdiTextureDiscard(uint32_t textureId);
void DdiTextureBlt(uint32_t textureId, void* dest, const GrDdiTextureTarget* target);
void DdiTextureBltRect(uint32_t textureId, void* const* levelBits, uint32_t format, const int32_t* position,
                       const uint32_t* size, const uint32_t* pitches, const uint32_t* rect, uint32_t levelCount);
void DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* dest, uint32_t format, uint32_t pitch,
                       uint32_t level);
void DdiTextureDescribe(uint32_t textureId, uint32_t* width, uint32_t* height, uint32_t* levelCount,
                        uint32_t* flags);
uint32_t DdiTextureGetFormat(uint32_t textureId, uint32_t n, uint32_t* format, uint32_t* bits);
uint32_t DdiTextureGetKind(uint32_t textureId);
uint32_t DdiTextureExists(uint32_t textureId);

// ---- Queries ----------------------------------------------------------------------------------
uint32_t GrTextureIsReady(HGrTexture texture);
uint32_t GrTextureGetCopyOnWriteCount();
