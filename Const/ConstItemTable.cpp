// Item types, definitions, text tables, groups, pairs and PvP rows; skin and hair colours.
#include "Const/ConstItem.h"

#include "Const/ConstGenerated.h"
#include "Const/ConstLocal.h"
#include "Ed/EdError.h"

// Gives indexed access to the generated item and colour tables, whose sizes are tied to the public
// counts at compile time. The Get functions assert their index, while the two Find functions
// return null for an id that has no row. Pairs and colour ranges are flattened multi-dimensional
// tables, so their index formulas must match the order in which the data was generated. Returned
// pointers lead straight into the constant tables and are not the caller's to free.
static_assert(kConstItemTypesCount == kConstItemTypeCount, "item types");
static_assert(kConstItemDefsCount == kConstItemDefCount, "item definitions");
static_assert(kConstItemTexts549Count == 549 && kConstItemTexts354Count == 354, "item text tables");
static_assert(kConstItemGroupsCount == kConstItemGroupCount, "item groups");
// The factors are a (5), c (6) and b (11), from the slowest index to the fastest.
static_assert(kConstItemPairFirstCount == 5 * 6 * 11 && kConstItemPairSecondCount == 5 * 6 * 11, "item pairs");
static_assert(kConstItemPvpUpgradesCount == kConstItemPvpUpgradeCount && kConstItemPvpItemsCount == kConstItemPvpItemCount,
              "PvP rows");
// Two sexes, four variants and eleven professions, in the order ColorRun indexes them.
static_assert(kConstColorSkinRangesCount == 2 * 4 * 11 && kConstColorHairRangesCount == 2 * 4 * 11, "colour ranges");
static_assert(kConstColorSkinRecordsCount == 2 * kConstColorSkinCount &&
                  kConstColorHairRecordsCount == 2 * kConstColorHairCount,
              "one colour list per sex");
static_assert(kConstColorSkinFlagsCount == kConstColorSkinCount && kConstColorHairFlagsCount == kConstColorHairCount,
              "one flag word per colour");

namespace {

constexpr char kSource[] = "ConstItem";
constexpr char kSourcePvp[] = "ConstItemPvp";

// Shared by skin and hair: finds the range of a sex, variant and profession, then turns it into a
// pointer into the records. Callers may read only `count` records from the result, which can be
// none.
const ConstDyeRecord* ColorRun(const ConstColorRange* ranges, const ConstDyeRecord* records, uint32_t perSex,
                               uint32_t variant, bool female, uint32_t profession, uint32_t* count, const char* source) {
    ED_ASSERT(variant <= 3, source, 10);
    ED_ASSERT(profession <= 10, source, 11);
    uint32_t sex = female ? 1 : 0;
    // Sex 1, variant 2, profession 3 is range (4 + 2) x 11 + 3 = 69 of 88.
    const ConstColorRange& r = ranges[(sex * 4 + variant) * 11 + profession];
    // The first test must precede the second, since perSex - r.first would wrap if first were
    // larger. Subtracting also avoids an overflow in first + count.
    ED_ASSERT(r.first <= perSex && r.count <= perSex - r.first, source, 12);
    *count = r.count;
    // `first` counts within one sex, and the list of sex 1 follows that of sex 0: skin colour 5 of
    // sex 1 is record 161 + 5 = 166.
    return records + sex * perSex + r.first;
}

} // namespace

const ConstItemTypeRow* ConstItemGetType(uint32_t type) {
    ED_ASSERT(type < kConstItemTypeCount, kSource, 50);
    return &kConstItemTypes[type];
}

const ConstItemTypeRow* ConstItemFindType(uint32_t type) {
    if (!ConstCheckOutsideId(type, kConstItemTypeCount, kSource, 51, "item type")) return nullptr;
    return &kConstItemTypes[type];
}

const ConstItemDefRow* ConstItemGetDef(uint32_t def) {
    ED_ASSERT(def < kConstItemDefCount, kSource, 60);
    return &kConstItemDefs[def];
}

const ConstItemDefRow* ConstItemFindDef(uint32_t def) {
    // 1498 equals the row count, so without this early return it would fail the range check below
    // like a bad id.
    if (def == kConstItemDefNone) return nullptr;
    if (!ConstCheckOutsideId(def, kConstItemDefCount, kSource, 61, "item definition")) return nullptr;
    return &kConstItemDefs[def];
}

uint32_t ConstItemGetText549(uint32_t index) {
    ED_ASSERT(index < kConstItemTexts549Count, kSource, 70);
    return kConstItemTexts549[index];
}

uint32_t ConstItemGetText14(uint32_t index) {
    ED_ASSERT(index < kConstItemTexts14Count, kSource, 72);
    return kConstItemTexts14[index];
}

uint32_t ConstItemGetText354(uint32_t index) {
    ED_ASSERT(index < kConstItemTexts354Count, kSource, 71);
    return kConstItemTexts354[index];
}

const ConstItemGroupRow* ConstItemGetGroup(uint32_t index) {
    ED_ASSERT(index < kConstItemGroupCount, kSource, 80);
    return &kConstItemGroups[index];
}

uint32_t ConstItemGetPair(uint32_t a, uint32_t b, uint32_t c, uint32_t* second) {
    ED_ASSERT(a >= 1 && a <= 5, kSource, 90);
    ED_ASSERT(b <= 10, kSource, 91);
    ED_ASSERT(c <= 5, kSource, 92);
    // a starts at 1, the others at 0: a = 2, b = 3, c = 4 gives (6 + 4) x 11 + 3 = 113, and the
    // largest arguments give 329, the last entry.
    uint32_t i = ((a - 1) * 6 + c) * 11 + b;
    *second = kConstItemPairSecond[i];
    return kConstItemPairFirst[i];
}

const ConstItemPvpUpgradeRow* ConstItemPvpGetUpgrade(uint32_t index) {
    ED_ASSERT(index < kConstItemPvpUpgradeCount, kSourcePvp, 10);
    return &kConstItemPvpUpgrades[index];
}

const ConstItemPvpItemRow* ConstItemPvpGetItem(uint32_t index) {
    ED_ASSERT(index < kConstItemPvpItemCount, kSourcePvp, 20);
    return &kConstItemPvpItems[index];
}

// The name says item, but the rows come from the upgrade table, so the limit is 340 and not 390.
const ConstItemPvpUpgradeRow* ConstItemPvpGetItemDef(uint32_t index) { return ConstItemPvpGetUpgrade(index); }

const ConstItemPvpItemRow* ConstItemPvpGetUpgradeDef(uint32_t index) { return ConstItemPvpGetItem(index); }

const ConstDyeRecord* ConstColorSkinGet(uint32_t variant, bool female, uint32_t profession, uint32_t* count) {
    return ColorRun(kConstColorSkinRanges, kConstColorSkinRecords, kConstColorSkinCount, variant, female, profession,
                    count, "ConstColorSkin");
}

const ConstDyeRecord* ConstColorHairGet(uint32_t variant, bool female, uint32_t profession, uint32_t* count) {
    return ColorRun(kConstColorHairRanges, kConstColorHairRecords, kConstColorHairCount, variant, female, profession,
                    count, "ConstColorHair");
}

// One flag word serves both sexes, so the index is the colour's position within its sex's list:
// record 166 is colour 5 here.
uint32_t ConstColorSkinFlags(uint32_t index) {
    ED_ASSERT(index < kConstColorSkinCount, "ConstColorSkin", 20);
    return kConstColorSkinFlags[index];
}

uint32_t ConstColorHairFlags(uint32_t index) {
    ED_ASSERT(index < kConstColorHairCount, "ConstColorHair", 20);
    return kConstColorHairFlags[index];
}
