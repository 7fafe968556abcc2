// UiCtlBtnExpand: the expand button, a button skin above UiCtlBtnProc that draws one of four
// 16 x 16 cells (collapsed or expanded, plain or under the mouse) and has no margins.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

intptr_t UiCtlBtnExpandProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
