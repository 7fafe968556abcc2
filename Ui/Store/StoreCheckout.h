// StoreCheckout: the store's checkout page (part "Checkout", CStoreCheckoutPage,
// StoreCheckoutPageProc): the payment panel (CStorePaymentPanel: payment kind, card, bank and
// start-date fields by kind), the address panel (CStoreAddressPanel: address, country and state
// lists in the store's country order), the order totals box and, once the store's cart panel is
// plugged in (StoreCheckoutSetCartPanelProc), the compact cart panel. The page asks the billing
// server for a quote of the cart, tells its store frame with notification 6 whether everything
// is complete and fills a StoreOrderForm when the frame asks (control message 70); the store
// frame sends it with StoreOrderSend.
//
// Secrets: the card number, security code, expiry, issue number and bank fields never go to a
// log. The secret edits are cleared once the form is filled, on a successful order, when the
// page times out (notification 7), on kStoreCheckoutWipe and when the page goes; StoreOrderSend
// wipes the form once the request is queued.
//
// Outside data: the quote is checked with StoreQuoteCheck (a bad one is logged and treated as a
// failed quote: the error dialog); a selected payment slot outside the stored ones is logged and
// gives kind 0. Countries and states come from the compiled tables only.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kStoreOrderLineMax = 100;

// The record the store frame zeroes, the checkout page fills and StoreOrderSend sends. Texts
// end with a 0 character within their widths.
struct StoreOrderForm {
    uint32_t lineCount; // at most 100
    uint32_t productCodes[kStoreOrderLineMax];
    uint32_t quantities[kStoreOrderLineMax];
    uint32_t paymentKind; // 1-13
    wchar_t securityCode[6];
    uint32_t issueNumber;
    uint32_t startMonth; // 1-12, or 0
    uint32_t startYear;  // year mod 100, or 0
    wchar_t nameOnCard[64];
    wchar_t address[64];
    wchar_t city[28];
    wchar_t stateCode[3];
    wchar_t stateText[28];
    wchar_t countryCode[3];
    wchar_t countryText[28];
    wchar_t cardNumber[64];
    wchar_t postalCode[12];
    wchar_t expiry[64];
    wchar_t bank1[64];
    wchar_t bank2[64];
    wchar_t bank3[10];
};
static_assert(sizeof(StoreOrderForm) == 1824, "order form is 1,824 bytes");

// Control messages of the page.
enum : uint32_t {
    kStoreCheckoutFill = 70,  // lparam: StoreOrderForm* to fill
    kStoreCheckoutQuote = 71, // a new quote one second later
    kStoreCheckoutWipe = 72,  // clears the secret edits (the store frame's cancel)
    kStoreCheckoutMask = 73,  // reply: the ready mask
};
// Notifications of the page: 6 ready (wparam 1 when the ready mask is complete), 7 timed out.
enum : uint32_t {
    kStoreCheckoutReadyAddress = 1,
    kStoreCheckoutReadyPayment = 2,
    kStoreCheckoutReadyQuote = 4,
    kStoreCheckoutReadyQuantities = 8,
    kStoreCheckoutReadyAll = 15,
};
constexpr float kStoreCheckoutIdleSeconds = 600.0f;

intptr_t StoreCheckoutPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The procedure of the compact cart panel (child 0, style 0x1300); null leaves the page without
// it (the totals alone show what the cart costs).
void StoreCheckoutSetCartPanelProc(FrameProc proc);

// ---- Payment kinds -------------------------------------------------------------------------
// Field groups a kind shows.
enum : uint32_t {
    kStorePayCard = 1,     // name on card, card number, security code
    kStorePayExpiry = 2,
    kStorePayStart = 4,    // issue number and start date
    kStorePayStartBox = 8, // the start-date check box and its picture
    kStorePayBank = 16,
    kStorePayLine9 = 32,
};
uint32_t StorePaymentKindFields(uint32_t kind);
// Characters the security code needs.
uint32_t StoreSecurityCodeLength(uint32_t kind);

// What the completeness of the payment data depends on.
struct StorePaymentInput {
    uint32_t kind;          // 0 none selected
    bool name, card;        // hold text
    uint32_t securityLength;
    bool startBox;          // the start-date check box is checked
    uint32_t startMonth, startYear, expiryMonth, expiryYear;
    bool bank1, bank2, bank3;
};
bool StorePaymentComplete(const StorePaymentInput& in);

// The sort predicate of the country and state lists: true when item 1 sorts after item 2. The
// codes "__", "CA", "FR", "DE", "IT", "ES", "GB", "US" lead in that order; the others follow by
// name without regard to ASCII case.
bool StoreCountryOrder(const wchar_t* name1, const wchar_t* code1, const wchar_t* name2, const wchar_t* code2);

// ---- Sending ---------------------------------------------------------------------------------
// Sends the order of a filled form (each text copied bounded into the request's width, the state
// and country codes into 4, the state text into 32, the card into 32, the expiry into 8) and
// wipes the form and every copy once the request is queued.
void StoreOrderSend(StoreOrderForm* form);
