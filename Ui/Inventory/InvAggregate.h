// InvAggregate: the aggregate window (CInvAggregateFrame, procedure InvAggregateProc), window row
// "InvAggregate" of the in-game view: the carried bags 0-3 at once, as bag windows (InvBag.h)
// stacked in one scrolling list. While it is open the inventory window shows only bag 4.
//
// Child 0 is a scrollable view whose content is a frame list with one row per carried bag 0-3
// that exists (row id = the bag). Without flag preference 87 each bag is its own bordered grid,
// 4 units apart; with it the bags continue one borderless grid with no gap. Every bag notice
// (attached, swapped, detached), flag preference 87 and a bag window's change of size rebuild
// the rows. Default size 240 x 200; dragging the borders stops at 665 x 765.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kInvAggregateBags = 4;          // bags 0-3
inline constexpr uint32_t kInvAggregatePrefContinuous = 87; // flag preference: one grid
inline constexpr uint32_t kInvAggregateRowGap = 4;
inline constexpr int16_t kInvAggregateDefaultSize[2] = {240, 200};
inline constexpr int16_t kInvAggregateMaxSize[2] = {665, 765};

// Row styles of the bag windows: bordered grids with the columns from the width, or (flag
// preference 87) borderless grids continuing each other.
inline constexpr uint32_t kInvAggregateRowStyle = 0x2000, kInvAggregateRowStyleContinuous = 0x7000;

intptr_t InvAggregateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
