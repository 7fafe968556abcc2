// GmCtlSelection: the selection highlight that list rows of many windows (login, mission
// selection, start menu, tournament and guild lists) place over a row. Message 70 sets (non-zero)
// or clears the hover flag, 71 the selected flag; it draws the UI art's highlight on content
// layer 0: image 0 hovered, 1 selected, 2 both, nothing with neither. It takes no mouse input.
// Reading the instance before creation and creating it twice are programming errors (asserted,
// source "GmCtlSelection").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

intptr_t GmCtlSelectionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
