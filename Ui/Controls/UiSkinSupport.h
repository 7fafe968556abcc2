// UiSkinSupport: what the client's skin procedures share: content files named by id, the
// nine-part frames and hover overlays of the skins, image lists loaded from content, and the
// text-draw requests of the engine controls answered with the skins' colours.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The packed name of a content file id (what texture loading takes as a file name).
struct UiFileName {
    explicit UiFileName(uint32_t id);
    operator const wchar_t*() const { return name; }
    wchar_t name[4];
};

// A nine-part frame (borders one third of the texture) of a content texture with the skins'
// draw flags (7, 0).
uint32_t UiSkinNineSlice(FrameId frame, struct FrameRect rect, uint32_t fileId, uint32_t width, uint32_t height,
                         uint32_t layer, HGrModel* out);
// A whole content texture over the rectangle with the given draw flags.
uint32_t UiSkinTexture(FrameId frame, struct FrameRect rect, uint32_t fileId, uint32_t width, uint32_t height,
                       uint32_t operation, uint32_t flags, uint32_t layer, HGrModel* out);
// The hover overlay: texture 134700 (32 x 32) blended over the rectangle.
uint32_t UiSkinHover(FrameId frame, struct FrameRect rect, uint32_t layer, HGrModel* out);
// An image list of a content texture: the toolkit values (format, operation, flags), cell and
// texture sizes and the cell count. A texture the archive lacks leaves a list that draws the
// renderer's placeholder.
HFrameImageList UiSkinListLoad(uint32_t format, uint32_t operation, uint32_t flags, uint32_t cellW, uint32_t cellH,
                               uint32_t pageW, uint32_t pageH, uint32_t fileId, uint32_t cells);
// The shared list of a procedure: made on its first use (asserting that it does not exist)
// and closed at toolkit shutdown.
void UiSkinListOpen(HFrameImageList* list, HFrameImageList made);
void UiSkinListClose(HFrameImageList* list);
// Answers a text-draw request (FrameTextDrawRecord) in the colour with the layout and effect
// flags added, on the layer.
void UiSkinDrawText(FrameId frame, const FrameTextDrawRecord* request, Color32 colour, uint32_t layoutAdd,
                    uint32_t effectsAdd, uint32_t layer);
// The colour of a solid-material quad over the rectangle (texture rectangle 0 to 1).
uint32_t UiSkinSolid(FrameId frame, struct FrameRect rect, Color32 colour, uint32_t layer, HGrModel* out);
// The close-button cell of the dialog and the tooltip: 2 pressed on it, 1 under the mouse, 0.
uint32_t UiSkinCloseCell(const FrameDrawRecord* rec);
// A model added with an out pointer, given a colour and released.
void UiSkinTint(HGrModel model, Color32 colour);
