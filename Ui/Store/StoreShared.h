// StoreShared: what the store's pages share: the store button (CStoreButton, StoreButtonProc)
// with its image lists and pulsing highlight, the catalogue tabs (part "Categories",
// CStoreCategoryTabs), the decorating procedures pushed on the pages' frames (panel frame,
// hover highlight, edit filter), the badge, the flying image shown when something goes into the
// cart, and the helpers for store materials, the click sound and the billing product codes.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The product code that billing requests carry for a store entry (31 for entries of 100 or more).
uint32_t StoreEntryProductCode(uint32_t entry);
// A one-texture material for store images (the caller closes it); dimmed textures are greyed.
HGrMaterial StoreMaterialCreate(const wchar_t* textureName, int dimmed);
// The store's click sound (file 175330).
void StorePlayClickSound();

// ---- Store button ------------------------------------------------------------------------
// Frame styles choosing the button's look (tested in this order; anything else is look 0).
enum : uint32_t {
    kStoreButtonTabRight = 0x1000,  // look 0: a tab, the picture left of the label
    kStoreButtonTabLeft = 0x10000,  // look 4
    kStoreButtonLook2 = 0x4000,
    kStoreButtonLook1 = 0x2000,
    kStoreButtonLook3 = 0x8000,
};
// Control messages of the store button.
enum : uint32_t {
    kStoreButtonPress = 70,     // selects, notifies the parent (6), redraws, clicks
    kStoreButtonHighlight = 71, // wparam non-zero starts the pulsing highlight, 0 stops it
    kStoreButtonSelect = 72,    // wparam: the selected flag
};
// Creation argument: the label's coded text (const wchar_t*). Notification 6: pressed.
intptr_t StoreButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The look (0 to 4) of a frame style.
uint32_t StoreButtonLook(uint32_t style);
// The cell drawn (0 normal, 1 mouse over, 2 selected) for a button's state.
uint32_t StoreButtonCell(uint32_t style, int enabled, int mouseOver, int selected);
// The label colours: disabled, under the mouse, otherwise.
constexpr Color32 kStoreButtonLabelDisabled = 0xFF808080u;
constexpr Color32 kStoreButtonLabelHover = 0xFFFFFFFFu;
constexpr Color32 kStoreButtonLabelNormal = 0xFFDCDCDCu;
// The tint of a disabled button's cell.
constexpr Color32 kStoreButtonDisabledTint = 0x8F8F8F8Fu;

// ---- Catalogue tabs (part "Categories") ----------------------------------------------------
// Two store buttons: child 0 shows catalogue 1, child 1 catalogue 0; a press selects it and
// broadcasts StoreMsgShowCatalog with its catalogue.
intptr_t StoreCategoryTabsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Decorations pushed on the pages' frames ---------------------------------------------
// A panel: a nine-part frame around the client area on draws of layers 0 and 1 (texture 200552,
// or 200554 with bit 0 of the pushed entry's flags), margins of 5 on every side.
intptr_t StorePanelFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A clickable tile: a nine-part highlight (texture 296963) 4 units around the frame on layer 5
// while the mouse is over it.
intptr_t StoreHoverFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// An edit box's filter: the characters "<" and ">" never reach the box.
intptr_t StoreEditFilterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Badge and flying image ----------------------------------------------------------------
// A 128 x 128 badge with a text (80522 when the creation argument is non-zero, else 88096).
intptr_t StoreBadgeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The creation record of the flying image (a pointer to it is the creation argument).
struct StoreFlyingImageRecord {
    uint32_t textureId;
    float startX, startY;
    float startWidth, startHeight;
    float endX, endY;
    uint32_t unused;
    float endSize; // the end width and height
};
static_assert(sizeof(StoreFlyingImageRecord) == 36, "flying image record is nine words");
// A texture that loops from the start rectangle to the end one, then fades out and goes.
intptr_t StoreFlyingImageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
