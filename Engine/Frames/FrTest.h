// FrTest: hooks of the frame toolkit that only tests use. Nothing in the client calls them.
// Called on the thread that owns the frames.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrShown.h"

#include <cstdint>

// The cursor's show counter (the cursor is visible while it is not negative).
int32_t FrCursorShownCount();

// The steps of the last time tick, in seconds.
float FrameStepRaw();
float FrameStepSmoothed();

// The frame's state word.
uint32_t FrameGetState(FrameId frame);
// The frame's FrameMouseFlags word.
uint32_t FrameGetMouseFlags(FrameId frame);

// The child created with that name (compared without ASCII case), or 0.
FrameId FrameGetChildByName(FrameId parent, const wchar_t* name);
// Children ordered by layer (lowest first; creation order within a layer).
FrameId FrameGetFirstLayered(FrameId frame);
FrameId FrameGetNextLayered(FrameId child);

// The models of a layer and the dirty layer mask.
uint32_t FrameGetLayerModels(FrameId frame, uint32_t layer, const HGrModel** models);
uint32_t FrameGetDirtyLayers(FrameId frame);
// The frames in drawing order (the mouse tests them from the last); returns the count.
uint32_t FrameGetDrawOrder(FrameId* ids, uint32_t max);

// The cursor texture shown now and whether a software cursor is drawn.
HGrTexture FrameCursorCurrentTexture();
uint32_t FrameCursorIsSoftware();
// The shown tooltip frame (FrShown.h).

// Locks (1) or unlocks (0) the UI size step (FrameIsUiScaleLocked answers it).
void FrameUiSizeSetLocked(uint32_t locked);
