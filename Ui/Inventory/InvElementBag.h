// InvElementBag: the account storage's material page (CInvElementBagFrame, procedure
// InvElementBagProc) and its cells (InvElementSlotProc). Bag slot e of the material bag holds
// the materials of crafting element e (0-40); the element's row of the item type table gives
// its cell (its sort position), or no cell. Cell c is child c + 1, three to a row.
//
// Creation argument of the page: the bag index (5). Items go in by a drop on the page or on
// its tab (control message 70 {item, split}); only materials whose element has a cell are
// taken, and the move is broadcast as the bag windows do (0x1000019D {item, bag, slot e,
// split}, split only for stacks of two or more). The page follows the bag's notices.
// Cell control messages: 71 {highlighted}; 72 {item}; 73 and 74 reply the item and the
// highlight. A cell's drag of its material ends with
// notification 9, which the page passes on to its parent as 6.
// Outside data: an element row the table lacks or a cell beyond the page's 38 is logged and
// the element gets no cell; so does an element naming a cell an earlier element took (its
// materials are refused rather than shown in the other element's cell).
// Threads: the frame system's thread.
#pragma once

#include "Fr/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kInvElementCells = 38;
inline constexpr uint32_t kInvElementNone = 41;
inline constexpr float kInvElementCellWidth = 60, kInvElementCellHeight = 16;
inline constexpr uint32_t kInvElementColumns = 3;

enum : uint32_t {
    kInvElementMsgHighlight = 71,
    kInvElementMsgItem = 72,
    kInvElementMsgGetItem = 73,      // {uint32_t* out}
    kInvElementMsgGetHighlight = 74, // {uint32_t* out}
    kInvElementNotifyDragEnded = 9,
};

// The cell of element e (0-40), or kInvElementNone.
uint32_t InvElementCell(uint32_t element);

intptr_t InvElementBagProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t InvElementSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The cell's state, for the page and for tests.
uint32_t InvElementSlotItem(FrameId cell);
bool InvElementSlotHighlighted(FrameId cell);
