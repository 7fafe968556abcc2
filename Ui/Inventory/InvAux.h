// InvAux: the auxiliary window (CInvAuxFrame, procedure InvAuxProc), window row "InvAuxiliary"
// of the in-game view: the items waiting in the auxiliary bag (bag 6) as item slots, four to a
// row, and "AcceptAll" to take them all (request 121). Slots are emptied as their items leave
// the bag; the window closes itself when the last one has gone.
// Children: 0 "AcceptAll", slot i is child i + 1 (no drops).
// Outside data: removal notices of another inventory or another bag are not this window's.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kInvAuxBag = 6;
inline constexpr uint32_t kInvAuxColumns = 4;

intptr_t InvAuxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
