// UiPlacementContainer: an invisible frame holding child windows at the same edge (or in the
// middle) of the container as the container sits in its parent: near the parent's x2 edge its
// children keep to its x2 edge, in the middle they are centred. It takes no mouse input and
// draws nothing; its instance word holds its anchor flags (UiPlacementAnchors: 2 x1, 8 x2,
// 4 y1, 16 y2; neither = centred), 0 until its first rectangle change.
//   UiPlacementContainerProc   messages 70 create a child (UiPlacementChildRecord, reply
//                              FrameId*), 71 destroy the child with that id, 72 the child with
//                              that id (reply FrameId*)
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct UiPlacementChildRecord {
    uint32_t style;
    uint32_t childId;
    FrameProc proc;
    intptr_t argument;
};

intptr_t UiPlacementContainerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
FrameId UiPlacementContainerAdd(FrameId frame, uint32_t style, uint32_t childId, FrameProc proc, intptr_t argument);
FrameId UiPlacementContainerGetChild(FrameId frame, uint32_t childId);
