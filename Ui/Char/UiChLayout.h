// UiChLayout: the stacking shared by the character dialogs (delete, rename, paid rename):
// children placed one below the other from the top edge with gaps, and a row of buttons from
// the bottom right corner. Each call either places (extent null) or only measures (extent
// receives the stacked size).
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Places child childId of dialog at the top of r with the flags (exactWidth > 0: that width),
// takes its height and then the gap off the top of r. A missing child takes nothing.
void UiChStackChild(FrameId dialog, uint32_t childId, uint32_t flags, struct FrameRect* r, FrameSize* extent, float gap,
                    float exactWidth = 0.0f);
// Places the buttons side by side from the bottom right corner of r (flags 0x89), each at least
// minWidth wide, and moves the bottom edge of r up by the tallest; its height is returned. With
// extent the row's size (widths summed, the tallest height) is added below the stack.
float UiChButtonRow(FrameId dialog, const uint32_t* ids, uint32_t count, float minWidth, struct FrameRect* r,
                    FrameSize* extent);
