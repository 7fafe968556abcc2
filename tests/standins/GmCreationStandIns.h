// Stand-ins for the in-game controls the character creation pages build on, until those controls
// exist (the neighbour table's GmDollProc): the doll view keeps the look word it is given (control
// message 71) and draws it as a square of the word's colour on content layer 0; it records every
// control message it receives.
#pragma once

#include "Fr/FrApi.h"

#include <cstdint>
#include <utility>
#include <vector>

intptr_t GmDollStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The doll view's look word (0 for a frame without the stand-in) and the control messages
// (frame, code, wparam) every doll view received, in order.
uint32_t GmDollStandInLook(FrameId frame);
std::vector<std::pair<FrameId, std::pair<uint32_t, intptr_t>>>& GmDollStandInLog();
// Forgets every record.
void GmCreationStandInsReset();
