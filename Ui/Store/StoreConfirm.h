// StoreConfirm: the store's order confirmation page (part "Confirm", StoreConfirmPageProc): the
// order number, the charged amounts in the order totals box and two buttons. The store frame
// hands it the order result (control message 70 with a const StoreCartQuote*: the order result
// has the layout of the quote's first nine words, the fourth the order number). Button 0 raises
// notification 7, button 1 notification 6; the store frame decides where each leads.
//
// The amounts come from the server and are only shown.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kStoreConfirmSet = 70,
};
intptr_t StoreConfirmPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
