// VnTradeBuy: the trader's buying page (page kind 12, form "VnTradeBuy"). The trader's offer
// arrives as a price list (0x100000B6 of kind 12); the player picks an item, asks for a quote
// (request 82 with the item as the one received), sees the quoted price (0x100000BA) and buys
// at that price (request 80). Every reset from a quote tells the server (request 81): leaving
// the quote, switching tabs and destroying the page.
//
// States: 4 being created, 1 idle, 3 quote requested, 0 quote received, 2 purchase sent. A
// request that was not sent leaves the page idle with the generic error text. Answers that do
// not match the state, the kind or the quoted item are ignored; a failure (0x100000B3) shows
// its text in the page's message box (error 10 while a quote is asked also removes the item's
// row: the trader no longer offers it). The buy button is enabled exactly while the carried
// gold covers the quoted price (compared in 64 bits).
//
// Traders of kind 257 get eleven profession buttons ("profBtn0" to "profBtn10") that filter the
// offer by the items' profession; the controlled character's primary profession is chosen when
// the offer arrives.
// Threads: main thread only.
#pragma once

#include "Ui/Vendor/VnFrame.h"

#include <cstdint>

// The record of a trader page (kinds 12 and 13): the head, then the trader kind and how many
// units one quote covers.
struct VnTraderRecord {
    VnPageRecord head;
    uint32_t traderKind;
    uint32_t unitsPerTrade;
};

enum : uint32_t {
    kVnTradeBuyChildBackground = 0,
    kVnTradeBuyChildBtnBuy = 1,
    kVnTradeBuyChildBtnExit = 2,
    kVnTradeBuyChildProfFirst = 3, // profBtn0; profBtn10 is child 13
    kVnTradeBuyChildBtnQuote = 14,
    kVnTradeBuyChildError = 15,
    kVnTradeBuyChildGold = 16,
    kVnTradeBuyChildDetail = 17,
    kVnTradeBuyChildList = 18,
    kVnTradeBuyChildGoldLabel = 19,
    kVnTradeBuyChildHelp = 20,
    kVnTradeBuyChildHelpQuote = 21,
    kVnTradeItemChildGold = 4, // of a row or the detail
    kVnTradeItemChildGoldLabel = 5,
    kVnTradeItemChildGoldUnknown = 6,
    kVnTradeItemMsgPrice = 77,
    kVnTraderKindProfessions = 257,
    kVnTradeBuyStateQuoted = 0,
    kVnTradeBuyStateIdle = 1,
    kVnTradeBuyStateBuying = 2,
    kVnTradeBuyStateAsking = 3,
    kVnTradeBuyStateCreating = 4,
};

// Accepts a trader page record: a known trader kind (10, 11, 14, 31, 257, 258) and at least one
// unit per trade; anything else is logged and refused.
bool VnTraderAcceptRecord(const VnPageRecord* record);

intptr_t VnTradeBuyPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnTradeBuyItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
