// InvEquipSet: the equipment-set window (CInvEquipSetFrame, procedure InvEquipSetProc), window
// row "InvEquipSet" of the in-game view: four check boxes "CheckF1" .. "CheckF4" for the
// equipment sets F1-F4, kept as flag preferences 13-16 of the character.
// Children: 0 "Text" the explanation, 1-4 the check boxes.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kInvEquipSetFirstFlag = 13; // flag preference of "CheckF1"

intptr_t InvEquipSetProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
