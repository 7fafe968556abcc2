// StoreCatalog: the catalogue part of the store (part "Store", CStoreCatalogPart,
// StoreCatalogPartProc), shown on the two catalogue pages: the product list of the current
// catalogue on the left (CStoreProductList with its header CStoreListHeader and one
// CStoreItem row per listed entry, ordered by the list rank) and the details of the selected
// entry on the right (CStoreDetailsPanel: pictures, the marked-up description, the price, the
// button that puts the entry in the cart, the reason why it cannot be bought, and for skill
// products the skill list). The details show in one of two scrollable views that slide in and
// cross-fade over 0.25 s when another entry is selected; an entry put in the cart flies as a
// picture to the navigation bar's cart button. The rows (CStoreItem) also make the start page's
// offer lists, in the compact style.
//
// Selecting: a catalogue page shown (StoreMsgCatalogShown) selects the first listed entry of the
// catalogue's showcase list; a row click, the start page's banner or an offer row broadcast
// StoreMsgEntrySelected; selecting the entry already shown changes nothing. Control message
// kStoreCatalogDropSelection (StoreFrame.h) drops the catalogue and broadcasts
// StoreMsgCatalogBack.
//
// Outside data: entry numbers arriving in private messages are checked below 100 (logged and
// dropped otherwise); an entry replaced by a region change without a counterpart in the new
// region leaves the details panel empty (logged). Pictures that never become readable stay blank.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The list rank of an entry (its place in the product list; entries of equal rank keep their
// catalogue order). 99 for entries of 100 or more.
uint32_t StoreListRank(uint32_t entry);
// The showcase list of a catalogue (0 or 1): the entries tried in order when its page is shown.
const uint8_t* StoreShowcaseList(uint32_t catalogue, uint32_t* count);

// ---- Part --------------------------------------------------------------------------------------
// Children of the part.
enum : uint32_t {
    kStoreCatalogList = 0,
    kStoreCatalogView1 = 1,
    kStoreCatalogView2 = 2,
    kStoreCatalogFlying = 3,
};
// What tests read of the part (control message kStoreCatalogQuery, lparam the record).
constexpr uint32_t kStoreCatalogQuery = 90;
struct StoreCatalogState {
    int32_t catalogue;   // 0, 1, 2 none, -1 not yet chosen
    int32_t selected;    // the entry shown, -1 none
    uint32_t showing;    // the view showing it (1 or 2)
    float listSpring[2]; // current, target
    float viewSpring[2][2];
};
intptr_t StoreCatalogPartProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Product list ------------------------------------------------------------------------------
// Control message of the list for tests: the frame list of its rows (reply).
constexpr uint32_t kStoreProductListRows = 91;
intptr_t StoreProductListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The header: 70 with the catalogue (0 or 1 shows its title, 2 fades the title out).
constexpr uint32_t kStoreListHeaderSet = 70;
intptr_t StoreListHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Rows --------------------------------------------------------------------------------------
// Row styles.
enum : uint32_t {
    kStoreItemCompact = 0x2000, // picture and name only
    kStoreItemLarge = 0x4000,   // a 200-unit picture instead of 128
};
// Children of a row.
enum : uint32_t {
    kStoreItemPicture = 0,
    kStoreItemName = 1,
    kStoreItemMark = 2,
    kStoreItemRule = 3,
};
// Control messages of a row: 70 answers its entry; 71 marks it selected when wparam is its entry
// (and unmarks it otherwise).
enum : uint32_t {
    kStoreItemEntry = 70,
    kStoreItemSelect = 71,
};
// The picture size of an entry's row (width, height).
void StoreItemPictureSize(uint32_t entry, float size[2]);
// Creation argument: the entry.
intptr_t StoreItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Details panel -----------------------------------------------------------------------------
// Children of the panel.
enum : uint32_t {
    kStoreDetailsAdd = 0,
    kStoreDetailsPhone = 1,
    kStoreDetailsPicture = 2,
    kStoreDetailsReason = 3,
    kStoreDetailsPrice = 4,
    kStoreDetailsBadge1 = 5,
    kStoreDetailsBadge2 = 6,
    kStoreDetailsText = 7,
    kStoreDetailsToggle = 8,
    kStoreDetailsSkills = 9,
};
// Control messages of the panel: 70 shows the entry (wparam); 71 answers the entry shown (-1
// none).
enum : uint32_t {
    kStoreDetailsShow = 70,
    kStoreDetailsEntry = 71,
};
// The reason text shown for a purchase rule's answer (0: none).
uint32_t StoreReasonText(uint32_t entry, uint32_t reason);
// The web link a description link opens (0: none) for the entry, the link number and the login
// territory.
uint32_t StoreDescriptionLink(uint32_t entry, uint32_t link, int32_t territory);
// The record of the panel's notification 6 (an entry put in the cart): the picture that flies
// and where it starts, in the panel's coordinates.
struct StoreFlyRecord {
    uint32_t fileId;
    FramePoint position;
    FrameSize size;
};
intptr_t StoreDetailsPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
