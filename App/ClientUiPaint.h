// ClientUiPaint: the painting calls of the interface's neighbour table that the composite
// module answers (prefix ClientUi): item and PvP icons and tabards. Kept apart from ClientUi
// because the composite module and the guild service each declare their own tabard record.
// Threads: the main thread.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

struct ItemCliLook;
struct ConstItemPvpUpgradeRow;
struct ConstItemPvpItemRow;

// An item's icon: the UI picture of its model, dyed as the item's look gives it; never null.
HGrTexture ClientUiItemIcon(const ItemCliLook* look);
// The icons of the two PvP tables: the UI picture of the row's model file with the row's flag
// word (a composite's geometry when it names a composite), coloured by the variant (first
// table) or with the extra texture flags added (second table); never null.
HGrTexture ClientUiPvpUpgradeIcon(const ConstItemPvpUpgradeRow* row, uint32_t variant);
HGrTexture ClientUiPvpItemIcon(const ConstItemPvpItemRow* row, uint32_t textureFlags);
// A tabard texture (variant 1 large, 0 small) and its painting from a 28-byte description
// (null: blank); the user word is not interpreted.
HGrTexture ClientUiTabardTexture(uint32_t variant);
void ClientUiTabardPaint(HGrTexture texture, uint32_t variant, const uint8_t* description, uint32_t user);
