// StoreShopCart: the store context. One CStoreShopCart for the program (the store frame hands
// it to its pages through the StoreMsgGetCart query): the cart's lines, the account's currency
// and offer state from the price answer, the promotions the store was opened with, the entry
// chosen for payment by phone and the first campaign in the cart; beside it the three price
// tables (list prices and two phone price rows, 100 entries x 4 currency slots). The purchase
// rules decide, from the account's chapters and features (the connection client's login state)
// and what the cart holds, how many units of an entry may be bought and why one cannot be added.
// Every change is broadcast to the store's frames with the private messages of StoreMsg.h.
//
// Outside data: the price answer is checked (line count at most 78, currency and offer words
// below 4, every line's code the code of an entry); a bad answer is logged and refused, leaving
// the context and the tables as they were. Every accepted answer zeroes all three price tables
// before filling them. Entry indexes of 100 or more reaching the public functions are logged
// and dropped (answers: 0 units, reason 1, not listed); removing or setting the quantity of an
// entry that is not in the cart is a programming error (asserted). Quantities are clamped to
// what the rules allow and to the cart limit of 128 units.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Const/ConstGameTypes.h"

#include <cstdint>

struct GcStoreCatalog;

constexpr uint32_t kStoreEntryCount = 100;   // entries 0 to 99
constexpr uint32_t kStoreCartUnitLimit = 128; // units in the whole cart
constexpr uint32_t kStorePriceLineMax = 78;   // lines of a price answer
constexpr int32_t kStoreNoCampaign = 100;     // first campaign: none in the cart

struct StoreCartLine {
    const ConstStoreRow* entry;
    uint32_t quantity;
};

struct CStoreShopCart {
    Array<StoreCartLine> lines; // in the order the entries were added
    uint32_t phoneEntry = 0;
    uint32_t currencyType = 0;  // 0 to 3: the currency slot of the price tables
    uint32_t offerState = 0;    // 0 to 3
    uint32_t offerFlags = 0;    // the promotions the store was opened with
    int32_t firstCampaign = kStoreNoCampaign;
    uint32_t purchaseMade = 0;
};

// The program's store context.
CStoreShopCart& StoreCartContext();
// Start values: no lines, currency type and offer state 0, first campaign 100, no purchase,
// phone entry 0; the offer flags as given. The price tables are kept.
void StoreCartReset(uint32_t offerFlags);

// ---- The cart ----------------------------------------------------------------------------
int32_t StoreCartFind(uint32_t entry);       // line index or -1
uint32_t StoreCartQuantity(uint32_t entry);  // 0 without a line
uint32_t StoreCartTotalUnits();
void StoreCartAdd(uint32_t entry);
void StoreCartRemove(uint32_t entry);        // the entry must be in the cart
void StoreCartSetQuantity(uint32_t entry, uint32_t quantity); // the entry must be in the cart
void StoreCartClear();

// ---- Purchase rules ----------------------------------------------------------------------
// 0 can add, 1 owned or at its maximum, 2 needs a campaign, 3 needs the first campaign,
// 4 needs the matching campaign, 5 cart full.
uint32_t StoreCartCanAdd(uint32_t entry);
// How many more units may be bought (0 none); countCart counts the entry's own cart quantity.
uint32_t StoreCartMaxQuantity(uint32_t entry, int countCart);
// 1 when the cart holds a campaign of a group in the mask (2, 4, 8, 16; -1 every group).
uint32_t StoreCartHasCampaign(uint32_t mask);

// ---- Prices, offers and the phone entry ---------------------------------------------------
// Takes a price answer (server event 56): 1 when accepted, 0 when refused (logged): more than 78
// lines, or a currency type or offer state of 4 or more. A line whose product code names no entry
// is logged and skipped.
int StoreCartSetPrices(const GcStoreCatalog& answer);
// An order answer (event 59, 36 bytes): purchase made once its amount (word 6, a float) is
// above 0. Shorter records are logged and ignored.
void StoreCartNotePurchase(const void* record, uint32_t size);
// The text language changed: lines move to the same product of the new catalogue region.
void StoreCartMatchRegion();
void StoreCartSetPhoneEntry(uint32_t entry);
uint32_t StoreCartPhoneEntryCode();
uint32_t StoreCartOfferFlag(uint32_t mask);
void StoreListPriceRow(uint32_t entry, float out[4]);
void StoreHalfListPriceRow(uint32_t entry, float out[4]);
void StorePhonePriceRow1(float out[4]);
void StorePhonePriceRow2(float out[4]);

// ---- Listing -----------------------------------------------------------------------------
// Whether an entry is offered in the catalogue lists, the start page's offer lists and for
// payment by phone: an entry of the current catalogue region (or of every region) whose list
// price in the current currency slot is above 0.
uint32_t StoreEntryListed(uint32_t entry);
uint32_t StoreEntryListedHere(uint32_t entry);
uint32_t StoreEntryPhonePriceListed(uint32_t entry);
uint32_t StoreEntryDiscounted(uint32_t entry, int considerCart);
// The regular price a promotional price stands for in the current currency; 0 when none.
float StoreRegularPrice(float price);
// The catalogue region (1 to 6) of the login territory and the text language.
uint32_t StoreRegion();
// The catalogue list (0 or 1): the first and last entry record pointers (inclusive).
void StoreCatalogList(uint32_t catalogue, const ConstStoreRow* const** first, const ConstStoreRow* const** last);
