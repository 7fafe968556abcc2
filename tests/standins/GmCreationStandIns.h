// Stand-ins for the in-game controls the character creation pages build on, until those controls
// exist (the neighbour table's GmDollProc and GmCtlColorPickProc):
// - the doll view keeps the look word it is given (control message 71) and draws it as a square
//   of the word's colour on content layer 0; it records every control message it receives;
// - the swatch grid records the swatch it is told to select (71) and raises notification 6 with
//   a swatch index when a test presses it (GmSwatchStandInPress).
#pragma once

#include "Fr/FrApi.h"

#include <cstdint>
#include <utility>
#include <vector>

intptr_t GmDollStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmSwatchStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The doll view's look word (0 for a frame without the stand-in) and the control messages
// (frame, code, wparam) every doll view received, in order.
uint32_t GmDollStandInLook(FrameId frame);
std::vector<std::pair<FrameId, std::pair<uint32_t, intptr_t>>>& GmDollStandInLog();
// The swatch last selected (-1 none) and a press of swatch `index`.
int32_t GmSwatchStandInSelected(FrameId frame);
void GmSwatchStandInPress(FrameId frame, uint32_t index);
// Forgets every record.
void GmCreationStandInsReset();
