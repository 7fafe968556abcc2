// VnUnlockItem: the item unlock page of the vendor window (page kind 15). The player picks an
// item kind (twelve kind buttons; "all" is on at first), the page asks the merchant for that
// kind's unlockable items (request 65 with (kind | 0x0F000000)) and lists the answer (0x100000B5
// {15, count, items}) in one category row per profession (items whose fitting kind, modifier 603,
// is not 0 share row 0). A selected item shows large with its unlock cost; it is unlocked as a
// vendor transaction of kind 15 receiving the item (request 80) when it has a price and the
// points cover it. Items with no unlock price are unlocked already: their rows show the tag
// text 1076. The account's replacement of an item (0x100000B9 {15, old, new}) swaps the rows.
//
// Outside data: listed items that are unknown, not described or not upgrades (type 8) are logged
// and left out; answers for another page or while nothing is pending change nothing.
// Threads: the frame system's thread.
#pragma once

#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnItem.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    kVnUnlockItemChildSummary = 0,
    kVnUnlockItemChildUnlock = 1,
    kVnUnlockItemChildExit = 2,
    kVnUnlockItemChildError = 3,
    kVnUnlockItemChildDetail = 4,
    kVnUnlockItemChildList = 5, // a scrolling view; its content lists the categories
    kVnUnlockItemChildBalance = 6,
    kVnUnlockItemChildCost = 7,
    kVnUnlockItemChildHelp = 8,
    kVnUnlockItemChildKindFirst = 9, // to 20
    kVnUnlockItemKindButtons = 12,
    kVnUnlockItemChildTag = 4, // of an entry
    kVnUnlockCategoryChildHeader = 0,
    kVnUnlockCategoryChildList = 1,
    kVnUnlockCategoryMsgAdd = 72,     // {item}
    kVnUnlockCategoryMsgReplace = 73, // {old, new}
    kVnUnlockKindMsgGet = 81,         // {out u32}
    kVnUnlockKindMsgSet = 82,         // {kind}
    kVnUnlockKindMax = 45,
    kVnUnlockItemType = 8,
};

// The cost mode the controls show for an item (4: none, cost hidden).
uint32_t VnUnlockItemMode(uint32_t item);
// The category row of an item: its profession (11 counts as 0), or 0 for fitting upgrades.
uint32_t VnUnlockItemCategory(uint32_t item);
// The icon cell of an item kind (the pressed face is the next cell).
uint32_t VnUnlockKindIcon(uint32_t kind);
// The tooltip text of a kind button (coded; empty when the kind has no name).
std::wstring VnUnlockKindTip(uint32_t kind);

intptr_t VnUnlockItemPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnUnlockCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnUnlockItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnUnlockKindButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
