// VnBuy: the Buy page of the vendor window (page kind 1): the merchant's items at fixed prices in
// a list, the selected one in a detail with a quantity control, and "BtnBuy", which sends one
// purchase (transaction kind 1) at a time through the character service. The page learns the
// outcome from 0x100000B3 (failed: a message box with the error's text) and 0x100000B8 (done:
// the buy sound), each only for its own kind and only while its request is pending; "BtnBuy"
// stays disabled while a request is pending.
//
// The page's record (VnBuyRecord) comes from the server: a price factor that is not finite or is
// negative, more items than the list shows or a missing item list is logged and the page is not
// added (VnBuyAcceptRecord); item ids the item service does not know are logged and left out.
// Prices that the rounding cannot hold are logged and refused (no purchase); totals of quantity
// and unit price are reckoned in 64 bits.
// Threads: main thread only.
#pragma once

#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnItem.h"

#include <cstdint>

// The Buy page's record: the page head, then the price factor, the number of items offered and
// the items in the merchant's order.
struct VnBuyRecord {
    VnPageRecord head;
    float factor;
    uint32_t count;
    const uint32_t* items;
};

enum : uint32_t {
    kVnBuyChildBtnBuy = 0,
    kVnBuyChildBtnExit = 1,
    kVnBuyChildList = 2,
    kVnBuyChildGold = 3,
    kVnBuyChildDetail = 4,
    kVnBuyChildHelp = 5,
    kVnBuyChildGoldText = 6,
    kVnBuyChildError = 7,
    kVnBuyItemChildGold = 4,
    kVnBuyItemChildQuantity = 5,
    kVnBuyNotifyAffordable = 9,
    kVnBuyNotifyFactor = 10,
    kVnBuyMaxItems = 1024, // the most rows the list takes
    kVnBuyMaxStackable = 250,
    kVnBuyMaxSingle = 10,
    kVnBuySoundFile = 144759,
};

// The unit price of an item of `value` at `factor`: value x factor x 2, rounded; false (logged)
// when the product is not finite or outside what the rounding holds.
bool VnBuyUnitPrice(uint32_t value, float factor, uint32_t* price);
// The unit price the merchant pays for an item of `value` (the value itself).
uint32_t VnSellUnitPrice(uint32_t value);
// The most the player may buy at once: gold / unit (at least 1; unbounded for a unit price of 0),
// capped at 250 for stackable items and at 10 for others.
uint32_t VnBuyMaxQuantity(uint32_t gold, uint32_t unit, bool stackable);
// The check of a Buy page's record before the page is added.
bool VnBuyAcceptRecord(const VnPageRecord* record);

intptr_t VnBuyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnBuyItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
