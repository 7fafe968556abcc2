// ActMatrixCard: parts of the matrix-card challenge. The keypad (ActMatrixKeypadProc) holds the
// ten digit buttons (children 0-9, labelled "0"-"9") and the clear button (child 10); on every
// layout pass the digits change places (an unbiased shuffle of the ten slots) while the clear
// button stays at the two right columns of the fourth row. Notifications to its parent: 6 with
// the digit when a digit button is pressed, 7 with 10 for the clear button.
// The frame system's thread only (no lock).
#pragma once

#include "Fr/FrApi.h"

enum : uint32_t {
    kMatrixKeypadDigits = 10,
    kMatrixKeypadChildClear = 10,
};

// A uniform draw in [0, bound).
using ActMatrixDraw = uint32_t (*)(uint32_t bound);

// Shuffles the slots of the ten digits: position[i] is digit i's slot. Every order is equally
// likely when the draw is uniform (Fisher-Yates over all ten positions).
void ActMatrixKeypadShuffle(uint32_t position[kMatrixKeypadDigits], ActMatrixDraw draw);
// Where slot p lies in a keypad of height h with slot pitch s (y grows upward).
FramePoint ActMatrixKeypadSlot(uint32_t p, float s, float h);

// The draw the keypad uses (null: the context's RandomRange); tests drive it.
void ActMatrixKeypadSetDraw(ActMatrixDraw draw);

intptr_t ActMatrixKeypadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
