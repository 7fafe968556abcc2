// GmTradeCart: the row of seven item slots from which the trade window builds both sides of a
// trade, with a one-line summary of what it holds. Filled slots are always the first ones. The
// player drops items from the carried bags on it (a stack first asks for the quantity with the
// item split dialog, child 2) and double-clicks a slot to take it out again; the trade window
// locks, freezes or empties it as the trade goes on.
//
// Control messages: 70 {item, quantity} add without telling the parent; 71 confirm the pending
// addition; 72 empty every slot (telling the parent); 73 drop the last slot without telling the
// parent; 74 {locked} lock or unlock; 75 {flag} freeze (slots cannot be emptied). The slots ask
// their cart with 76 (reply: locked), 77 {item} (reply 1 when the item is in no slot yet) and
// 78 {item, slot}: a dropped item (added with quantity 0) or, with item 0, a slot to take out;
// 79 {GmTradeCartEntry[7]} copies what the cart holds (reply: the count).
// Notifications to the parent (item and quantity as the two arguments): 6 the player added an
// item; 7 a slot was emptied. Style bit 0x1000 starts the cart locked.
//
// GmTradeCartSlotProc: one slot, the item image (GmCtlItemImageProc) with a state word (32; bit
// 0x800 while an acceptable drag hovers, 0x1000 while its item is dragged out), 52 x 64. An item
// dragged out of a slot (drag kind 7, payload the item id) and dropped where it is taken away
// (drop result 5) leaves the cart; while dragged it shows the item cursors (refused or accepted,
// by the drop result under it). An item's icon ready (0x10000171) redraws the slot showing it. A locked cart draws a white veil at half opacity over its
// slots (content layer 8). It accepts drags of kinds 5 and 6 of items in
// the carried bags whose definition flags lack 0x100 (kind 6: no bag that provides a container).
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmTradeCartSlots = 7,
    kGmTradeCartChildSummary = 0,
    kGmTradeCartChildSlots = 1,
    kGmTradeCartChildSplit = 2,
    kGmTradeCartStyleLocked = 0x1000,
    kGmTradeCartMsgAdd = 70,
    kGmTradeCartMsgConfirm = 71,
    kGmTradeCartMsgEmpty = 72,
    kGmTradeCartMsgReject = 73,
    kGmTradeCartMsgLock = 74,
    kGmTradeCartMsgFreeze = 75,
    kGmTradeCartMsgIsLocked = 76,
    kGmTradeCartMsgMayAccept = 77,
    kGmTradeCartMsgDrop = 78,
    kGmTradeCartMsgEntries = 79,
    kGmTradeCartNotifyAdded = 6,
    kGmTradeCartNotifyEmptied = 7,
    kGmTradeCartSlotState = 32,
    kGmTradeCartSlotHover = 0x800,
    kGmTradeCartSlotDragging = 0x1000,
};

// The record of message 70 and of the entries of message 79.
struct GmTradeCartEntry {
    uint32_t item;
    uint32_t quantity;
};

intptr_t GmTradeCartProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmTradeCartSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
