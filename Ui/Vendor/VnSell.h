// VnSell: the Sell page of the vendor window (page kind 11): the player's things
// (VnPlayerInventory) with the selected one in a detail with a quantity control (the whole stack
// by default), and "BtnSell", which sends one sale (transaction kind 11) at a time through the
// character service. Items that are customised, equipped, in a weapon set or flagged to ask
// (definition flags 0x20010) are confirmed first. The page learns the outcome from 0x100000B3
// (failed: a message box with the error's text) and 0x100000B8 (done: the sell sound), each only
// for its own kind and only while its request is pending; "BtnSell" stays disabled meanwhile.
// Threads: main thread only.
#pragma once

#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnItem.h"

#include <cstdint>

enum : uint32_t {
    kVnSellChildBtnExit = 0,
    kVnSellChildBtnSell = 1,
    kVnSellChildDetail = 2,
    kVnSellChildInventory = 3,
    kVnSellChildHelp = 4,
    kVnSellChildError = 5,
    kVnSellChildConfirm = 6,
    kVnSellItemChildGold = 4,
    kVnSellItemChildQuantityText = 5,
    kVnSellItemChildQuantity = 6,
    kVnSellConfirmFlags = 0x20010,
    kVnSellSoundFile = 144761,
};

// Whether selling the item asks the player first (an item awaiting its description does).
bool VnSellNeedsConfirmation(uint32_t item);

intptr_t VnSellProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnSellItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
