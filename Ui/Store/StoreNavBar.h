// StoreNavBar: the store's navigation bar (part "NavBar", CStoreNavBar, StoreNavBarProc) with its
// cart, checkout and leave buttons; the cart panel (CStoreCartPanel, StoreCartPanelProc) that
// slides down below the bar with one row per cart line, also used in a compact style by the
// checkout page; and the cart row (CStoreCartRow, StoreCartRowProc): the entry's name, a quantity
// edit, the price and a remove button.
//
// Notifications of the bar to the store frame: 70 checkout, 71 leave. Control messages of the
// bar: kStoreNavBarCartRect, kStoreNavBarLeaveAgain, kStoreNavBarCanCheckout (StoreFrame.h).
// The checkout buttons are enabled only while the cart is complete (at least one line, no line
// of quantity 0).
//
// Outside data: a typed quantity is read from at most 4 characters; the cart clamps it to what
// its rules allow and the row shows the stored value.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Children of the bar.
enum : uint32_t {
    kStoreNavBarCart = 0,
    kStoreNavBarCheckout = 1,
    kStoreNavBarLeave = 2,
    kStoreNavBarPanel = 3,
};
// Style of the compact panel and its rows.
constexpr uint32_t kStoreCartCompact = 0x1000;
// Children of the panel.
enum : uint32_t {
    kStoreCartPanelView = 0,
    kStoreCartPanelCheckout = 1,
    kStoreCartPanelClose = 2,
};
// Children of a row.
enum : uint32_t {
    kStoreCartRowRemove = 0,
    kStoreCartRowQuantity = 1,
    kStoreCartRowName = 2,
    kStoreCartRowPrice = 3,
    kStoreCartRowImage = 4,
};
// Control messages of a row: 70 answers its entry (-1 once it is going), 71 shows a quantity
// (wparam), 72 marks it as going (its line was removed; it fades out and is destroyed).
enum : uint32_t {
    kStoreCartRowEntry = 70,
    kStoreCartRowShowQuantity = 71,
    kStoreCartRowGoing = 72,
};
// The name colours of a row: a line of quantity 0 shows red.
constexpr uint32_t kStoreCartRowNameColour = 0xFFF0F0F0u;
constexpr uint32_t kStoreCartRowNameZero = 0xFFFF0000u;

intptr_t StoreNavBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreCartPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreCartRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The rows of a panel in list order, at most `max` (returns the count).
uint32_t StoreCartPanelRows(FrameId panel, FrameId* rows, uint32_t max);
// The cart is complete: at least one line and no line of quantity 0.
bool StoreCartComplete();
