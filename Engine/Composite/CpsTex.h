// CpsTex: the UI pictures of models and composite items. Each model file carries a picture (its
// UI texture) and a mask of the dyeable area; a dyed item's picture is dyed through the mask.
// Main thread only.
#pragma once

#include "Base/rtl/File.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

constexpr FileId kCompositeUiFallbackPicture = 54560;
constexpr FileId kCompositeUiFallbackMask = 54561;
constexpr uint32_t kCompositeUiChunk = 4003;

// A new texture for a model file id (or a composite id with item flags bit 2), dyed with the
// colour through the model's mask; never null.
HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t color, uint32_t dye);
// Clears both outputs, then loads the picture (and the mask, when asked) by file id for a
// packed name, else the picture by path from the model file's picture chunk.
void LoadUiTexturePair(const wchar_t* name, HGrTexture* texture, uint32_t textureFlags, HGrTexture* mask,
                       uint32_t maskFlags);
// The picture chunk of a model file by path: the image bytes inside data, or null when the
// chunk fails its checks (version words, image offset 16 to the chunk size).
const uint8_t* CompositeUiChunkImage(const uint8_t* chunk, uint32_t size, uint32_t* imageSize);
