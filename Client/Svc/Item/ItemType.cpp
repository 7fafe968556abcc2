// ItemType: the item-type table and its queries.
#include "Client/Svc/Item/ItemType.h"

namespace {

struct Table {
    ItemTypeDef rows[kItemTypeCount];
    Table() {
        // Every row starts as "none", so the types the list leaves out (3, 14, 23 and 33) have no
        // slot, no name and no bits.
        for (ItemTypeDef& r : rows) r = {kItemTypeSlotNone, kItemTypeNameNone, 0};
        // Columns are type, slot, name and bits. The type is used as a row index unchecked, so it
        // must stay below kItemTypeCount.
        static const uint32_t kListed[][4] = {
            {0, 2, 37284, 0},      {1, 0, 100298, 0},     {2, 0, 37285, 0x1E9},  {4, 5, 37287, 0x182},
            {5, 0, 37288, 0x1E9},  {6, 0, 100298, 0},     {7, 2, 37289, 0x182},  {8, 9, 37290, 0},
            {9, 9, 37291, 0},      {10, 9, 37292, 0},     {11, 9, 37293, 0},     {12, 1, 37294, 0x351},
            {13, 6, 37295, 0x182}, {15, 0, 37297, 0x1E9}, {16, 4, 37308, 0x182}, {17, 9, 37309, 0},
            {18, 9, 37310, 0},     {19, 3, 37311, 0x182}, {20, 9, 37312, 0},     {21, 9, 37313, 0},
            {22, 0, 37314, 0x365}, {24, 1, 37316, 0x351}, {25, 2, 100298, 0},    {26, 0, 37317, 0x1E5},
            {27, 0, 37318, 0x1E9}, {28, 0, 37319, 0},     {29, 9, 37320, 0},     {30, 9, 37322, 0},
            {31, 9, 37379, 0},     {32, 0, 37380, 0x1E9}, {34, 9, 37381, 0},     {35, 0, 37382, 0x1E9},
            {36, 0, 37383, 0x1E9}, {37, 9, 37395, 0},     {38, 9, 37384, 0},     {39, 9, 37403, 0},
            {40, 9, 37397, 0},     {41, 9, 56061, 0},     {42, 0, 57908, 0},     {43, 9, 69414, 0},
            {44, 7, 89031, 2},     {45, 8, 89032, 2},
        };
        for (const auto& l : kListed) rows[l[0]] = {l[1], l[2], l[3]};
    }
};

// The table is built on the first call, so a query made from another file's static initialiser
// still finds it filled.
const Table& T() {
    static const Table s_table;
    return s_table;
}
const Table& s_built = T(); // built at start-up

uint32_t Bits(uint32_t type) { return type < kItemTypeCount ? T().rows[type].bits : 0; }
uint32_t Bit(uint32_t type, uint32_t bit) { return (Bits(type) >> bit) & 1; }

} // namespace

uint32_t ItemTypeGetSlot(uint32_t type) { return type < kItemTypeCount ? T().rows[type].slot : kItemTypeSlotNone; }

// Type 16 has slot 4 and gives 16; type 8 has slot 9 and gives 0.
uint32_t ItemTypeSlotBit(uint32_t type) {
    const uint32_t slot = ItemTypeGetSlot(type);
    return slot < kItemTypeSlotNone ? 1u << slot : 0;
}

uint32_t ItemTypeGetName(uint32_t type) { return type < kItemTypeCount ? T().rows[type].name : kItemTypeNameNone; }

// The relation runs one way. Component type 0 fits type 4, whose bits 0x182 include bit 1, but
// component type 4 does not fit type 0, because 4 has no case.
uint32_t ItemTypeAcceptsComponent(uint32_t componentType, uint32_t type) {
    if (componentType == type) return 1;
    switch (componentType) {
    case 40: return Bit(type, 0);
    case 0: return Bit(type, 1);
    case 41: return Bit(type, 2);
    case 38: return Bit(type, 3);
    case 39: return Bit(type, 4);
    case 37: return Bit(type, 5);
    default: return 0;
    }
}

// Exactly one of upgrade flags 16, 20 and 26 must be set; none or several is refused. That flag
// picks the property bit that decides: 7, 8 or 6.
uint32_t ItemTypeAcceptsUpgrade(uint32_t upgradeFlags, uint32_t type, uint32_t targetFlags, uint32_t strict) {
    const uint32_t b16 = (upgradeFlags >> 16) & 1, b20 = (upgradeFlags >> 20) & 1, b26 = (upgradeFlags >> 26) & 1;
    if (b16 + b20 + b26 != 1) return 0;
    if (b26) return (targetFlags & (1u << 27)) ? Bit(type, 6) : 0;
    if (b16) {
        // The strict test refuses a target with flags 1 and 6 set and flag 10 clear. Flag 14
        // refuses with or without strict.
        if ((strict && (targetFlags & 0x442) == 0x42) || (targetFlags & (1u << 14))) return 0;
        return Bit(type, 7);
    }
    // Property bit 9 (types 12, 22 and 24) makes a strict query need target flag 10. For type 12,
    // strict, target flags 0 give 0 and 0x400 gives 1.
    if ((strict && Bit(type, 9) && !(targetFlags & (1u << 10))) || (targetFlags & (1u << 15))) return 0;
    return Bit(type, 8);
}
