// StoreFrame: the in-game store's full-screen frame (CStoreFrame, StoreFrameProc), child 4 of the
// "Game" frame. It owns the table of the store's 21 parts (StorePartDef: the child frames and the
// pages each shows on), the page history and the page machine driven by the parts'
// notifications, the store context that every store frame asks for (StoreMsgGetCart), the
// requests to the account server (open, prices, link, account creation, order) and the answers
// to them (server events 55, 56, 59 and 201, with the error dialogs 27 to 31), and the themed
// background (a colour and five model weights on the store's spring, the music theme).
//
// Creation argument: a pointer to {u32 opening value, u32 offer flags, u32 open-on-promotion
// flag} (null: all 0). The frame raises notification 6 when it closes.
//
// Outside data: every answer is checked before use. An answer shorter than its record, a price
// answer the cart refuses, or an order answer whose type word is 4 or more is logged and taken
// as a failed answer (the error dialog of its request, the frame enabled again by the dialog).
// The frame never logs the records it collects from its pages; they are wiped once sent.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/UiGame.h"

#include <cstdint>

// The store's pages.
enum StorePage : int32_t {
    kStorePageCheckout = 0,
    kStorePageConfirm = 1,
    kStorePageCreateLogin = 2,
    kStorePageCreateNew = 3,
    kStorePageLinkExisting = 4,
    kStorePageLinkLogin = 5,
    kStorePagePhonePayment = 6,
    kStorePagePromo = 7,
    kStorePageStart = 8,
    kStorePageCatalog0 = 9,
    kStorePageCatalog1 = 10,
    kStorePageCount = 11,
};
// Stored as a page's next page: its forward button may send the page's request.
constexpr int32_t kStoreStepReady = kStorePageCount;

// The parts (child ids of the store frame = rows of the part table).
enum : uint32_t {
    kStorePartBtnCancel = 0,
    kStorePartBtnNext = 1,
    kStorePartBtnPrev = 2,
    kStorePartBtnShopPrev = 3,
    kStorePartCategories = 4,
    kStorePartCheckout = 5,
    kStorePartCheckoutNext = 6,
    kStorePartConfirm = 7,
    kStorePartCreateLogin = 8,
    kStorePartCreateNew = 9,
    kStorePartNewNext = 10,
    kStorePartLinkExisting = 11,
    kStorePartLoginNext = 12,
    kStorePartLogo = 13,
    kStorePartPhonePayment = 14,
    kStorePartPromo = 15,
    kStorePartNavBar = 16,
    kStorePartStartPage = 17,
    kStorePartStore = 18,
    kStorePartTopBar = 19,
    kStorePartWarning = 20,
    kStorePartCount = 21,
};

// Further children of the store frame.
enum : uint32_t {
    kStoreChildLeaveQuestion = 22,
    kStoreChildOrderWait = 23,
    kStoreChildAccountWait = 24,
    kStoreChildNetWait = 25,
    kStoreChildCancelled = 26,
    kStoreChildAccountError = 27,
    kStoreChildPriceError = 28,
    kStoreChildOrderError = 29,
    kStoreChildAccountError11 = 30,
    kStoreChildPhoneError = 31,
};

// Control messages of the navigation bar the frame sends.
enum : uint32_t {
    kStoreNavBarCartRect = 71, // lparam: FrameRect* of the cart button in bar coordinates
    kStoreNavBarLeaveAgain = 72,
    kStoreNavBarCanCheckout = 73,
};
// Control message of the catalogue part ("Store"): drop the selection.
constexpr uint32_t kStoreCatalogDropSelection = 70;

struct StorePartDef {
    const wchar_t* name;
    FrameProc proc;
    uint32_t pages; // bit n: shown on page n
    int32_t layer;
    uint32_t style;
    bool focus;    // takes the keyboard focus when its page shows
    bool nextStep; // enabled only while the current page has a next step
    bool framed;   // StorePanelFrameProc pushed on it
};

// The procedure of the start page (row 17) and of the catalogue part (row 18); null: an empty
// frame. Set before the store opens.
void StoreFrameSetPartProc(uint32_t row, FrameProc proc);

// The opening record (the creation argument points at it; Ui/UiGame.h).
using StoreOpenRecord = UiStoreOpenRecord;

intptr_t StoreFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// What tests read of a store frame (control message kStoreFrameQuery, lparam the record): the
// current page (-1 without a store frame), every page's links, the background colour (red,
// green, blue in 0..255), the model weights, the link state and the payment road.
constexpr uint32_t kStoreFrameQuery = 90;
struct StoreFrameState {
    int32_t page;
    int32_t next[kStorePageCount];
    int32_t prev[kStorePageCount];
    float colour[3];
    float weights[5];
    uint32_t linkState;   // 0 not linked, 1 link or account creation sent, 2 linked
    uint32_t paymentRoad; // 0 card, 1 phone
};
