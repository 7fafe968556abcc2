// StorePhone: the store's phone payment page (part "PhonePayment", CStorePhonePage,
// StorePhonePageProc). The player chooses one of two phone payment kinds on a pair of tiles
// (CStorePhoneTile); the page asks the billing server for a quote of that kind and slides in
// the kind's form (CStorePhoneForm): the product, its price, the partner's instructions, the
// partner's terms, privacy and support links, and the phone number to pay with. A help dialog
// (CStorePhoneHelpDialog) explains the partner's procedure in six illustrated steps.
//
// Outside data: a quote (server event 190) shorter than its record or with a second word above
// 3 is logged and taken as a failed quote. The phone number is read bounded to 17 characters
// and its terminator, and the edit is emptied whenever the form is reset. Partner links are
// built only from the compiled table on a fixed https host; an empty entry, an entry that is
// not a web address or a catalogue entry without a phone index opens nothing and is logged.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The quote of a phone payment kind (server event 190).
struct StorePhoneQuote {
    uint32_t status; // 0 success
    uint32_t second; // at most 3
    uint32_t unused;
    wchar_t country[4];
    wchar_t kind1Text[20];
    wchar_t kind0Text[16];
};
static_assert(sizeof(StorePhoneQuote) == 92, "phone quote is 92 bytes");

// Children of the page.
enum : uint32_t {
    kStorePhoneTile0 = 0,
    kStorePhoneTile1 = 1,
    kStorePhoneForm0 = 2,
    kStorePhoneForm1 = 3,
    kStorePhoneWait = 4,
};
// Children of a form.
enum : uint32_t {
    kStorePhoneFormPay = 0,
    kStorePhoneFormNumber = 6,
    kStorePhoneFormPrice = 7,
    kStorePhoneFormProduct = 8,
    kStorePhoneFormPartnerText = 9,
    kStorePhoneFormHelpLink = 10,
    kStorePhoneFormPrivacy = 13,
    kStorePhoneFormSupport = 14,
    kStorePhoneFormTerms = 15,
    kStorePhoneFormHelp = 17,
};
// Control messages of a form: 70 reset, 71 take a quote (lparam const StorePhoneQuote*), 72 the
// price and product (lparam const StorePriceRecord*). A tile takes its price with 70.
enum : uint32_t {
    kStorePhoneFormReset = 70,
    kStorePhoneFormQuote = 71,
    kStorePhoneFormPriceSet = 72,
    kStorePhoneTilePrice = 70,
};
constexpr uint32_t kStorePhoneNumberChars = 18; // 17 characters and the terminator
constexpr uint32_t kStorePhoneNoKind = 2;

// The partner's pages.
enum StorePhoneLink : uint32_t { kStorePhoneTerms = 0, kStorePhonePrivacy = 1, kStorePhoneSupport = 2 };
// The phone index (0-7) of a catalogue entry, -1 for an entry without one.
int32_t StorePhoneIndex(uint32_t entry);
// The partner link of a table row (0 kind 0, 1 kind 1, 2 country "DE") and phone index into
// out (empty when the table has none). Returns the length.
uint32_t StorePhoneLinkText(StorePhoneLink link, uint32_t row, uint32_t index, char* out, uint32_t size);

intptr_t StorePhonePageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StorePhoneTileProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StorePhoneFormProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StorePhoneHelpDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
