// BkButton: the book's two button classes, drawn from image lists over the button control
// (CtlBtnProc): the state button (cells of 32 x 32 by row and column; the column follows the
// button's state unless fixed with control message 81, the row is set with 82; cells from 15
// on are not drawn) and the plain button (64 x 36; the close-button list with style bit
// 0x800000, the plain list without). Also the size answers and child-zero helpers other
// windows share.
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kBkButtonStyleClose = 0x800000;
constexpr uint32_t kBkStateFollow = 3; // state button column: follow the control

intptr_t BookStateButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BookButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The state button's cell: row x 3 + column (column from the state, or from the control when
// the state is 3: 2 disabled or pressed, 1 mouse over, 0 otherwise), capped at 15 (nothing).
uint32_t BkStateButtonCell(uint32_t state, uint32_t row, bool disabled, bool pressed, bool over);
constexpr uint32_t kBkStateCellNone = 15;

// Size answers (message 52's argument).
void AnswerSize22(intptr_t argument);
void AnswerSize64(intptr_t argument);
void AnswerSize64x36(intptr_t argument);
// Enables or disables child 0 of the frame; the result of FrameEnable.
intptr_t EnableChildZero(FrameId frame, uint32_t on);
// A child-notification handler (message 46's argument): child 0's notification 6 is raised
// again as the frame's own notification 6. True when it did.
bool ForwardChildZeroClick(FrameId frame, intptr_t argument);
