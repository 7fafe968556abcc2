// VnCustomize: the Customize page of the vendor window (page kind 4): the player pays the
// merchant's fixed price (the record's price word) to customise an item, binding it to the
// character. The page lists the player's items of customisable kinds (VnCustomizeFilter):
// customised ones greyed and tagged, the others when they can be customised; the selected item
// goes to a detail with the price, and "BtnCustomize" sends one customisation (transaction kind
// 4) at a time. The button is enabled only for an item that can be customised (a single item
// not yet customised) and while the player carries the price; a gold change re-evaluates it.
// Threads: main thread only.
#pragma once

#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnItem.h"

#include <cstdint>

enum : uint32_t {
    kVnCustomizeChildBtnExit = 0,
    kVnCustomizeChildBtnCustomize = 1,
    kVnCustomizeChildDetail = 2,
    kVnCustomizeChildInventory = 3,
    kVnCustomizeChildHelp = 4,
    kVnCustomizeChildError = 5,
    kVnCustomizeItemChildGold = 4,
    kVnCustomizeItemChildTag = 5,
    kVnCustomizeItemMsgPrice = 77,
    kVnCustomizeNotifyCan = 9,
    kVnCustomizeFlagKind = 0x2000000,
    kVnCustomizeSoundFile = 144762,
    kVnCustomizeNameGrey = 0xFFA0A0A0u,
    kVnCustomizeNamePlain = 0xFFF0F0F0u,
};

// The player-inventory filter: non-zero hides the item. Items of kinds that cannot be
// customised are hidden; the others are listed when customised or customisable.
uint32_t VnCustomizeFilter(uint32_t item, intptr_t argument);

intptr_t VnCustomizeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnCustomizeItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
