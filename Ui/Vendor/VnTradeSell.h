// VnTradeSell: the trader's selling page (page kind 13, form "VnTradeSell"). The player's things
// are listed by the vendor's player-inventory control, filtered by what the trader takes
// (VnTradeSellItemFilter); every listed item is price-checked (request 82 with price check 1,
// at most 16 items a request, taken from the end of the waiting list) and the price list
// (0x100000B6 of kind 13) gives the rows their prices. The player asks a quote for the selected
// stack (request 82 with the item given), and sells it at the quoted price (request 80).
//
// States: 4 being created, 1 idle, 2 quote requested, 0 quote received, 3 sale sent. A quote can
// be asked only for a stack that holds at least one trade's units. Every reset from a quote
// tells the server (request 81): a new selection, a tab switch, the item leaving its bag, the
// page's destruction. A sale completes on its answer (0x100000B8) or when the sold item leaves
// its bag or no longer holds a trade's units; failures (0x100000B3) show their text in the
// page's message box. Answers that do not match the state, the kind or the quoted item, and
// prices for items not on the page, are ignored. A request that was not sent leaves the page
// idle with the generic error text.
//
// Rows show the number of whole trade units in the stack ("TxtQuantity", text 1044) when a
// trade takes more than one unit or the stack holds more than one trade: red (0xFFFC423B) when
// the stack holds less than one trade, else 0xFFFFEAB8.
// Threads: main thread only.
#pragma once

#include "Ui/Vendor/VnTradeBuy.h"

#include <cstdint>

enum : uint32_t {
    kVnTradeSellChildBackground = 0,
    kVnTradeSellChildBtnExit = 1,
    kVnTradeSellChildBtnQuote = 2,
    kVnTradeSellChildBtnSell = 3,
    kVnTradeSellChildError = 4,
    kVnTradeSellChildDetail = 5,
    kVnTradeSellChildInventory = 6,
    kVnTradeSellChildHelp = 7,
    kVnTradeSellChildHelpQuote = 8,
    kVnTradeItemChildQuantity = 7, // of a selling row
    kVnTradeItemMsgUnits = 78,
    kVnTradeSellBatch = 16,
};

// Non-zero when the trader of `traderKind` does not take the item.
uint32_t VnTradeSellItemFilter(uint32_t item, intptr_t traderKind);
// The number shown in a row for a stack and the units one trade takes, and whether it is shown
// and short (the stack holds less than one trade).
struct VnTradeUnits {
    uint32_t trades;
    bool shown;
    bool shortOfOne;
};
VnTradeUnits VnTradeSellUnits(uint32_t quantity, uint32_t unitsPerTrade);

intptr_t VnTradeSellPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnTradeSellItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
