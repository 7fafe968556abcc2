// StoreShared: what the store's pages share: the store button (CStoreButton, StoreButtonProc)
// with its image lists and pulsing highlight, the catalogue tabs (part "Categories",
// CStoreCategoryTabs), the decorating procedures pushed on the pages' frames (panel frame,
// hover highlight, edit filter), the badge, the flying image shown when something goes into the
// cart, and the helpers for store materials, the click sound and the billing product codes.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Fr/FrApi.h"

#include <cstdint>

// The product code that billing requests carry for a store entry (31 for entries of 100 or more).
uint32_t StoreEntryProductCode(uint32_t entry);
// A one-texture material for store images (the caller closes it); dimmed textures are greyed.
HGrMaterial StoreMaterialCreate(const wchar_t* textureName, int dimmed);
// The store's click sound (file 175330).
void StorePlayClickSound();
