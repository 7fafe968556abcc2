// InvSalvage: the salvage window (CInvSalvageFrame, procedure InvSalvageFrameProc), window row
// "Salvage" of the in-game view, and its choice rows (CInvSalvageChoiceFrame,
// InvSalvageChoiceProc). After a salvage kit was dropped on an item the item service answers
// with the upgrade components that can be taken off it; the window lists them and, where the
// item allows, salvaging it for materials, with the chance of keeping the components.
//
// Creation argument: a pointer to InvSalvageCreate. Children: 0 the confirmation of a materials
// salvage (on demand), 1 cancel, 2 salvage, 3 the explanation of the selected choice, 4 the
// heading, 5 the list of choices (row ids 0-2 the components, 3 materials), 6 the materials
// picture.
//
// Requests: cancel 126 (also when the window is closed), materials 128 (after a confirmation
// when components are offered), a component 129 {choice}. The window goes when its pending item
// leaves its slot. A request that could not be sent leaves the window enabled.
//
// Outside data: component ids the item table does not know and a reported item that is gone
// are logged (level 2) and left out; an answer with nothing left to choose cancels (126) and
// closes the window. The chance is computed in f32 and clamped to 0-100 for any track value.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct InvSalvageCreate {
    uint32_t item;       // as reported by the item service
    uint32_t choices[3]; // upgrade components, 0 none
    uint32_t pending;    // the item the kit was dropped on
    uint32_t kit;
};
static_assert(sizeof(InvSalvageCreate) == 24, "salvage record is six words");

enum : uint32_t {
    kInvSalvageChildConfirm = 0,
    kInvSalvageChildCancel = 1,
    kInvSalvageChildSalvage = 2,
    kInvSalvageChildExplain = 3,
    kInvSalvageChildHeading = 4,
    kInvSalvageChildList = 5,
    kInvSalvageChildPicture = 6,
};
inline constexpr uint32_t kInvSalvageMaterials = 3;
inline constexpr uint32_t kInvSalvageNoChanceKit = 6;

// The chance in percent of keeping the components: 0 for a kit of kind 6, else the whole part
// of (0.5 - 0.03 (a + b)) x 100 for the two title track values, within 0-100.
uint32_t InvSalvageChance(uint32_t kitKind, uint32_t trackA, uint32_t trackB);
// The value a title track gives the chance: its current tier's value, 0 without the track;
// tests replace it.
void InvSalvageSetTrackValue(uint32_t (*read)(uint32_t track)); // null: the character service

intptr_t InvSalvageFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t InvSalvageChoiceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
