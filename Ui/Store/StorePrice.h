// StorePrice: the store's price text (StoreFormatPrice, StorePriceText), the price label
// (StorePriceLabelProc) and the order totals box (CStoreOrderTotals, StoreOrderTotalsProc),
// shared by the checkout page, the confirmation page and the other store pages. Also the quote
// record of the cart quote (server event 60) and its check.
//
// Outside data: the quote comes from the billing server. StoreQuoteCheck refuses a currency
// type above 3, more than 13 payment entries, a payment kind of 0 (logged at level 2); amounts
// are shown as received and never fed into a further request.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

// The argument of the price label and of StorePriceText.
struct StorePriceRecord {
    float prices[4];     // by currency type (slot 0 is never shown)
    uint32_t currencyType; // 0 to 3
    float reducedPrice;  // 0 = none
};
static_assert(sizeof(StorePriceRecord) == 24, "price record is six words");

constexpr uint32_t kStoreQuoteKindMax = 13; // payment entries of a quote
constexpr uint32_t kStoreCurrencyMax = 3;

// The cart quote (server event 60) and the order result (events 59 and 201: the first nine
// words have this layout, the fourth holding the order number).
struct StoreCartQuote {
    uint32_t status; // 0 success, 34 busy, anything else an error
    uint32_t unused1;
    uint32_t currencyType;
    uint32_t orderNumber; // the order result's; not read from a quote
    float amounts[4];     // A, B, C, D
    float total;
    uint32_t kindCount;
    uint32_t kinds[16];
    int32_t values[16];   // -1 = none
};
static_assert(sizeof(StoreCartQuote) == 168, "cart quote is 168 bytes");

// 1 when a quote's words can be used (currency type, entry count, kinds); logs what is wrong.
int StoreQuoteCheck(const StoreCartQuote& quote);

// The price as "%.2f" (a decimal comma for currency type 2) in the currency's text.
CodedString StoreFormatPrice(uint32_t currencyType, float price);
// The text of a price record: the price in its currency (with the reduced price beside the
// regular one when there is one); currency type 0 shows the type-2 and type-3 prices joined.
CodedString StorePriceText(const StorePriceRecord& record);

// Control message of the price label and the totals box's labels.
enum : uint32_t {
    kStorePriceLabelSet = 78, // lparam: const StorePriceRecord*
};
// A marked-up text showing StorePriceText; creation argument: a const StorePriceRecord* or 0.
intptr_t StorePriceLabelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The order totals box: five rows (amount A, B, C, D, total); rows B, C and D are shown only
// when their amount is above 0. Control message 70 with a const StoreCartQuote* (lparam).
enum : uint32_t {
    kStoreTotalsSet = 70,
};
intptr_t StoreOrderTotalsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Which rows a quote shows (bit r for row r, 0 = A ... 4 = total).
uint32_t StoreOrderTotalsRows(const StoreCartQuote& quote);
