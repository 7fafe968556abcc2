// ItemType: the constant table of the 46 item types (0-45): each type's equipment slot, the
// text of its name and the property bits that say which components and upgrades it accepts.
// Every query answers for any type number; types above 45 have no slot and accept nothing.
// Threads: filled by a static initialiser, read-only afterwards (any thread).
#pragma once

#include <cstdint>

constexpr uint32_t kItemTypeCount = 46;     // item types 0 to 45
constexpr uint32_t kItemTypeSlotNone = 9;   // no equipment slot
constexpr uint32_t kItemTypeNameNone = 100298;

struct ItemTypeDef {
    uint32_t slot;  // 0 to 8; 9 none
    uint32_t name;  // TextId; 100298 none
    uint32_t bits;  // property bits
};
static_assert(sizeof(ItemTypeDef) == 12, "item type rows are 3 words");

uint32_t ItemTypeGetSlot(uint32_t type);
// 1 shifted left by the type's slot; 0 for no slot and for types above 45.
uint32_t ItemTypeSlotBit(uint32_t type);
// The name text; 100298 for types above 45.
uint32_t ItemTypeGetName(uint32_t type);
// 1 when an item of `componentType` fits an item of `type`.
uint32_t ItemTypeAcceptsComponent(uint32_t componentType, uint32_t type);
// 1 when an upgrade with `upgradeFlags` fits an item of `type` with `targetFlags`.
uint32_t ItemTypeAcceptsUpgrade(uint32_t upgradeFlags, uint32_t type, uint32_t targetFlags, uint32_t strict);
