// UiPrefPlacement: a window placement of the preferences (PrPlacement) as the frame toolkit's
// placement and back, and the anchors a dragged window takes (prefix UiPlacement). No state;
// the thread of the UI.
#pragma once

#include "Core/PrApi.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The frame placement of a stored one: the anchors (placement bits 1 to 5) and the floats.
void UiPlacementToFrame(const PrPlacement* placement, FramePlacement* out);
// Placement n with the anchors and floats of a frame placement (its other bits kept).
void UiPlacementFromFrame(uint32_t n, const FramePlacement* frame, PrPlacement* out);
// The anchors of a window at position with size inside its parent: the nearer edge of each
// axis, or the centre when it is nearer still (unless noCentre).
uint32_t UiPlacementAnchors(FramePoint position, FrameSize size, FrameSize parentSize, int noCentre);
