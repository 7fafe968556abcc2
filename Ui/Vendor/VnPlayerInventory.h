// VnPlayerInventory: the vendor pages' list of the player's things: the equipped items (bag kind
// 21) and the carried bags 0 to 4, always in the order 21, 0, 1, 2, 3, 4, each as a header row and
// a list of item rows, shown or hidden by the bag toggles above it (VnBagSelect). One row at a
// time is selected; when the selected row goes (its item left the bag, or its bag was hidden)
// the selection moves to a neighbour (VnPlayerInventoryMoveSelection).
//
// Creation argument: a pointer to a VnPlayerInventoryCreate. Control messages: 70 item id -> its
// row frame (lparam: out FrameId), 71 item id -> whether its row is shown (reply). Notifications:
// 7 {item id} a row was added, 8 {pointer to the selected item id, or 0} the selection changed,
// 6 {item id} a row was double-clicked.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// An item filter: non-zero rejects the item (its row is hidden).
using VnItemFilter = uint32_t (*)(uint32_t item, intptr_t argument);

struct VnPlayerInventoryCreate {
    uint32_t bagSelectStyle;
    VnItemFilter filter; // null accepts every item
    intptr_t filterArgument;
    FrameProc rowProc;   // the page's item control procedure
};

enum : uint32_t {
    kVnInvChildBagSelect = 0,
    kVnInvChildGold = 1,
    kVnInvChildList = 2,
    kVnInvChildGoldText = 3,
    kVnInvMsgRowOf = 70,
    kVnInvMsgIsShown = 71,
    kVnInvNotifyActivated = 6,
    kVnInvNotifyAdded = 7,
    kVnInvNotifySelection = 8,
    kVnInvNoBag = 0xFFFFFFFFu,
};

// Child ids in the content list: the header and the item list of bag kind b.
uint32_t VnInvHeaderId(uint32_t bag);
uint32_t VnInvItemListId(uint32_t bag);

// Where the selection goes when the selected row (bag, item) goes away or its bag was hidden:
// the shown rows are given by `next`, which answers the first shown row of a bag after `item`
// (item 0: the first), or, with `backward`, the last shown row before it (item 0: the last), or
// 0; only bags with `shown` true are searched. Without a selection (bag kVnInvNoBag) the first
// shown row of 21, 0 .. 4. Writes the bag and the item found (kVnInvNoBag, 0 for none).
struct VnInvSearch {
    bool (*shown)(const void* context, uint32_t bag);
    uint32_t (*next)(const void* context, uint32_t bag, uint32_t item, bool backward);
    const void* context;
};
void VnPlayerInventoryMoveSelection(const VnInvSearch& search, uint32_t bag, uint32_t item, uint32_t* outBag,
                                    uint32_t* outItem);

intptr_t VnPlayerInventoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
