// InvElementBag: the account storage's material page (CInvElementBagFrame, procedure
// InvElementBagProc) and its cells (InvElementSlotProc). Bag slot e of the material bag holds
// the materials of crafting element e (0-40); the element's row of the item type table gives
// its cell (its sort position), or no cell. Cell c is child c + 1, three to a row.
//
// Creation argument of the page: the bag index (5). Items go in by a drop on the page or on
// its tab (control message 70 {item, split}); only materials whose element has a cell are
// taken, and the move is broadcast as the bag windows do (0x1000019D {item, bag, slot e,
// split}, split only for stacks of two or more). The page follows the bag's notices.
// Cell control messages: 70 {picture}: the icon cell shown (a cell starts with its element's);
// 71 {highlighted}; 72 {item}: quantity, tooltip (the item's, or the element's without one) and
// hover cursor follow; 73 and 74 reply the item and the highlight; 75 {InvElementSlotState*}.
// A cell shows its element's icon at its right end from one of three shared icon lists (made
// with the first cell, released with the last): highlighted, holding some, holding none; the
// quantity's colour follows the same three states. Its material is dragged away as from an
// item slot; the drag ends with notification 9, which the page passes on to its parent as 6.
// Outside data: an element row the table lacks or a cell beyond the page's 38 is logged and
// the element gets no cell; so does an element naming a cell an earlier element took (its
// materials are refused rather than shown in the other element's cell).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kInvElementCells = 38;
inline constexpr uint32_t kInvElementNone = 41;
inline constexpr float kInvElementCellWidth = 60, kInvElementCellHeight = 16;
inline constexpr uint32_t kInvElementColumns = 3;

enum : uint32_t {
    kInvElementMsgPicture = 70,
    kInvElementMsgHighlight = 71,
    kInvElementMsgItem = 72,
    kInvElementMsgGetItem = 73,      // {uint32_t* out}
    kInvElementMsgGetHighlight = 74, // {uint32_t* out}
    kInvElementMsgGetState = 75,     // {InvElementSlotState* out}
    kInvElementNotifyDragEnded = 9,
};

// The three icon lists of the cells and the quantity colours that go with them.
enum : uint32_t {
    kInvElementListHighlighted = 0,
    kInvElementListHolding = 1,
    kInvElementListEmpty = 2,
};
inline constexpr uint32_t kInvElementColours[3] = {0xFFFFFFFF, 0xFFFFEAB8, 0xFFA0A0A0};
// Cell flags.
enum : uint32_t {
    kInvElementPressed = 0x1,
    kInvElementDragging = 0x4,
    kInvElementDragged = 0x1000, // the image state while the material is dragged away
};
// File ids of the cells' art: the icon background and the 16 x 16 element icon atlas (eight to
// a row).
inline constexpr uint32_t kInvElementIconBackFile = 199313, kInvElementIconAtlasFile = 143027;

struct InvElementSlotState {
    uint32_t element, item, picture, highlighted, flags;
    uint32_t list;   // the icon list drawn now (kInvElementList*)
    uint32_t colour; // the quantity's colour
};

// The cell of element e (0-40), or kInvElementNone.
uint32_t InvElementCell(uint32_t element);

intptr_t InvElementBagProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t InvElementSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
