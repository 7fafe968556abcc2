// FeatLayout: the header-and-body layout shared by the feat board's pages and the in-game
// store's start page: child 0 across the full width at the upper edge, child 1 centred below
// it. A missing child is skipped.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

// Message-51 handler: places the frame's children 0 and 1 in its client rectangle.
void FramePlaceHeaderAndBody(FrameId frame, const FrameLayoutRecord* record);
