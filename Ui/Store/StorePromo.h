// StorePromo: the store's promotion page (part "Promo", CStorePromoPage, StorePromoPageProc): a
// banner with pictures and twelve texts, two of which follow the cart's currency type. A click
// on its highlighted text (child 5) raises notification 6: the store frame returns to the page
// below it.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

constexpr uint32_t kStorePromoFirstText = 5;
constexpr uint32_t kStorePromoTextCount = 12;
constexpr uint32_t kStorePromoHighlight = 5;

// The text of a text row (0-11) for a currency type (0-3).
TextId StorePromoText(uint32_t row, uint32_t currencyType);

intptr_t StorePromoPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
