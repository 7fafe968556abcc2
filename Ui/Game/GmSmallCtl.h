// GmSmallCtl: two small controls that windows create as children.
// - GmEditReleaseFocusProc: the client's edit box that gives up the keyboard focus on its own
//   notifications 9 (Enter), 10 (Escape) and 11, so the game's keys work again at once. Entry
//   flag bit 0, 1 or 2 keeps the focus on notification 9, 10 or 11.
// - GmPlusButtonProc: the client's small button with the caption "+", 16 units wider than its
//   caption needs.
// Neither keeps instance data. Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

// Entry flags of GmEditReleaseFocusProc: keep the focus on notification 9, 10 or 11.
enum : uint32_t {
    kGmEditKeepOnEnter = 0x1,
    kGmEditKeepOnEscape = 0x2,
    kGmEditKeepOn11 = 0x4,
};

// The width the plus button adds to its caption's.
constexpr float kGmPlusButtonExtra = 16.0f;

intptr_t GmEditReleaseFocusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmPlusButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
