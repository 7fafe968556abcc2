// UiCtlAnimSelection: the animated selection, a frame that draws a textured border around its
// own rectangle whose pattern runs around it continuously (once every 2 s, every 5 s with style
// 0x1000, which also makes the border thinner). The mark the store pages, the face picker and
// the skill statistics put around the chosen item.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kUiAnimSelectionStyleSlow = 0x1000,
    kUiAnimSelectionTexture = 164397,
};

// The ring: the scroll offset (0 to 1), the speed in texture lengths per second and the model
// (a unit square border of thickness SelectionRingThickness, drawn scaled to the frame).
struct SelectionRing {
    float offset = 0.0f;
    float speed = 0.5f;
    HGrModel model = HGrModel::None;
};

struct UiAnimSelection {
    FrameId frame = 0;
    SelectionRing ring;
};

// The ring's thickness as a fraction of the frame's width and height.
float SelectionRingThickness(uint32_t style);
// Builds the ring for the style (speed and model; the model may be None when the renderer
// refuses it) and applies offset 0.
void SelectionRingBuild(SelectionRing* ring, uint32_t style);
// Advances the offset by the elapsed seconds (kept within 0 to 1) and applies it.
void SelectionRingAdvance(SelectionRing* ring, float elapsed);
void SelectionRingFree(SelectionRing* ring);

intptr_t UiAnimSelectionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
