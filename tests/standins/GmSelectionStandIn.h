// A stand-in for the in-game view's selection highlight control (the neighbour table's
// GmCtlSelectionProc) until that control exists: message 70 hover on or off, 71 selected or not;
// it draws the UI art's highlight by those two flags on content layer 0.
#pragma once

#include "Fr/FrApi.h"

intptr_t GmSelectionStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Bit 1 selected, bit 2 hovered (0 for a frame without the stand-in).
uint32_t GmSelectionStandInState(FrameId frame);
