// BkArt: the book art set, the textures every book presentation draws with. The set holds
// one material per art slot (0-10) loaded for the current book kind; one set exists at a time.
// Asking for a slot of a set that was not loaded, a slot above 10 or a slot not loaded for the
// kind is a programming error (asserted). A texture that does not load leaves its slot's
// material empty; drawing with it shows nothing.
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kBkArtSlotCount = 11;

enum : uint32_t {
    kBkArtScrollPage = 0,
    kBkArtScrollEdge = 1,
    kBkArtIndexSlot = 2,
    kBkArtLeftPicture = 3,
    kBkArtLeftPlain = 4,
    kBkArtMissingStamp = 5,
    kBkArtRightPage = 6,
    kBkArtLetter = 7,
    kBkArtFoldA = 8,
    kBkArtFoldB = 9,
    kBkArtCorner = 10,
};

// Releases the current set and loads the slots of a book kind 0-3.
void BkArtLoad(uint32_t kind);
// Closes every loaded material and frees the set; safe without one.
void BkArtRelease();
bool BkArtIsLoaded();
// A new reference to the slot's material (the caller closes it).
HGrMaterial BkArtGet(uint32_t slot);
void BkArtGetSize(uint32_t slot, float out[2]);
// The material of a texture file: texture operation 7 and the given sort operation (402 for
// book art, 18 for the page board), flags 0x3E0. Null when the texture does not load.
HGrMaterial BkArtMaterialCreate(const wchar_t* file, uint32_t sortOperation = 402);
HGrMaterial BkArtMaterialCreateFromFileId(uint32_t fileId, uint32_t sortOperation = 402);
// Draws the page-corner mark (slot 10) into content layer 1 at the page's outer lower corner:
// the right page's at the right edge, the left page's mirrored at the left edge.
void BkArtDrawCorner(FrameId frame, uint32_t left, const struct FrameRect& rect);
// The corner mark's rectangle and texture coordinates (top-left, bottom-right) for a page.
void BkArtCornerQuad(uint32_t left, const struct FrameRect& rect, struct FrameRect* out, FramePoint uv[2]);
