// Const, item family (prefix Const): dye names and dye records (ConstItem), the colour of an
// item as five colour-adjustment components from a packed colour or up to four mixed dyes
// (ConstItemColor), and the team colours, names and tints with the 16 x 16 colour palette
// (ConstColor), with the item types, definitions, text tables, groups and PvP rows
// (ConstItem, ConstItemPvp) and the skin and hair colours (ConstColorSkin, ConstColorHair).
// A colour adjustment is always five floats: brightness (neutral 0), contrast
// (1), hue angle in radians (0), saturation (1) and value (1). Read-only tables: any thread,
// no lock. Accessors assert their index (programming errors); colour values that come from
// the servers are never asserted, and item types and definitions from the servers go through
// the Find lookups, which never assert.
#pragma once

#include "Const/ConstGameTypes.h"

#include <cstdint>

constexpr uint32_t kConstItemDyeCount = 14;      // dyes 0 to 13
constexpr uint32_t kConstItemMaterialCount = 50; // materials 0 to 49
constexpr uint32_t kConstItemFlagDyed = 1u << 29; // item flag: the colour value holds dyes
constexpr uint32_t kConstItemColorDefault = 57400; // packed colour of the neutral adjustment

struct ConstColorAdjust {
    float brightness;
    float contrast;
    float hue;
    float saturation;
    float value;
};

uint32_t ConstItemGetDyeName(uint32_t dye);                              // dye <= 13
const ConstDyeRecord* ConstItemGetDye(uint32_t dye, uint32_t material);  // dye <= 13, material < 50
// The five components of an item's colour value. With kConstItemFlagDyed in `itemFlags` the
// value's nibbles (lowest first) name up to four dyes 1 to 13 (0, 14 and 15 are skipped) mixed
// for the material (above 49 counts as 1); otherwise the value is a packed colour.
void ConstItemColorGet(uint32_t value, uint32_t itemFlags, uint32_t material, ConstColorAdjust* out);
bool ConstItemColorIsDefault(uint32_t value, uint32_t itemFlags);
// The equipment dye slot of index 0 to 7 (9, 2, 3 ... 8); 0 above.
uint32_t ConstItemColorDyeSlot(uint32_t index);
// The five components of one dye record.
void ConstItemColorFromRecord(const ConstDyeRecord& record, ConstColorAdjust* out);
// The five components of a colour-table value (high nibble the palette row, low nibble the
// shade; value <= 255): ConstColorGetAdjustByte under the colour pickers' name.
void ConstColorGetRecord(uint32_t value, ConstColorAdjust* out);

// ---- Item tables ---------------------------------------------------------------------------
constexpr uint32_t kConstItemTypeCount = 41;    // item types 0 to 40
constexpr uint32_t kConstItemDefCount = 1498;   // item definitions 0 to 1497
constexpr uint32_t kConstItemDefNone = 1498;    // no item definition
constexpr uint32_t kConstItemGroupCount = 33;   // group rows 0 to 32
constexpr uint32_t kConstItemGroupEmpty = 33;   // id of an empty group row
constexpr uint32_t kConstItemPvpUpgradeCount = 340;
constexpr uint32_t kConstItemPvpItemCount = 390;

const ConstItemTypeRow* ConstItemGetType(uint32_t type); // type <= 40
// An item type from outside: its row, or null (logged) above 40.
const ConstItemTypeRow* ConstItemFindType(uint32_t type);
const ConstItemDefRow* ConstItemGetDef(uint32_t def); // def <= 1497
// An item definition from outside: its row, or null for 1498 (none) and, logged, above.
const ConstItemDefRow* ConstItemFindDef(uint32_t def);
uint32_t ConstItemGetText549(uint32_t index); // TextId; index <= 548
uint32_t ConstItemGetText354(uint32_t index); // TextId; index <= 353
uint32_t ConstItemGetText14(uint32_t index);  // TextId; index <= 13
const ConstItemGroupRow* ConstItemGetGroup(uint32_t index); // index <= 32
// The pair of (a 1 to 5, b <= 10, c <= 5): the first value, the second through `second`.
uint32_t ConstItemGetPair(uint32_t a, uint32_t b, uint32_t c, uint32_t* second);
const ConstItemPvpUpgradeRow* ConstItemPvpGetUpgrade(uint32_t index); // index < 340
const ConstItemPvpItemRow* ConstItemPvpGetItem(uint32_t index);       // index < 390
// The same two tables under the names the item windows use: the PvP item definitions are the
// 340-row table (icon file first, flag word in the second value), the PvP upgrades the 390-row
// table (icon file first, flag word in the first value).
const ConstItemPvpUpgradeRow* ConstItemPvpGetItemDef(uint32_t index);    // index < 340
const ConstItemPvpItemRow* ConstItemPvpGetUpgradeDef(uint32_t index);    // index < 390

// ---- Skin and hair colours of character creation ------------------------------------------
constexpr uint32_t kConstColorSkinCount = 161; // skin colours 0 to 160 of each sex
constexpr uint32_t kConstColorHairCount = 243; // hair colours 0 to 242 of each sex
constexpr uint32_t kConstColorFlagOffered = 1; // the colour is offered at character creation
// The colour records of (variant <= 3, sex, profession <= 10): the first record and their
// number through `count`. `female` picks the list of sex 1.
const ConstDyeRecord* ConstColorSkinGet(uint32_t variant, bool female, uint32_t profession, uint32_t* count);
const ConstDyeRecord* ConstColorHairGet(uint32_t variant, bool female, uint32_t profession, uint32_t* count);
uint32_t ConstColorSkinFlags(uint32_t index); // index <= 160
uint32_t ConstColorHairFlags(uint32_t index); // index <= 242

// ---- Teams and the palette ---------------------------------------------------------------
constexpr uint32_t kConstColorTeamCount = 7; // teams 1 to 7; higher teams behave as 7
constexpr uint32_t kConstColorTeamNameNone = 2180;
// Opaque 0xAARRGGBB colours of team 1 and up (0 asserts).
uint32_t ConstColorGetTeamColor(uint32_t team);
uint32_t ConstColorGetTeamColor2(uint32_t team);
uint32_t ConstColorGetTeamName(uint32_t team); // TextId; 2180 above 7
const ConstColorAdjust* ConstColorGetTeamTint(uint32_t team);

// A palette colour byte: row in the high nibble, level in the low nibble.
uint8_t ConstColorPack(uint32_t row, uint32_t level); // row, level <= 15
void ConstColorUnpack(uint32_t byte, uint32_t* row, uint32_t* level); // byte <= 255
void ConstColorGetAdjust(uint32_t row, uint32_t level, ConstColorAdjust* out);
void ConstColorGetAdjustByte(uint32_t byte, ConstColorAdjust* out);
// Hue, saturation and value of signed offsets in hundredths (hue in hundredths of a turn).
void ConstColorHsvOffset(int8_t hue, int8_t saturation, int8_t value, float* hueOut, float* saturationOut,
                         float* valueOut);

// ---- Books ----------------------------------------------------------------------------------
// The book table: 33 rows indexed by book id. A row without a book has book id 33 and kind 4.
// Each book lists its page records (page index = position); a page record's item key is the
// key word of the item that is the page (0xFFFFFFFF: the page has no item). Page flag word:
// bit 0 the picture is a model file (its embedded UI texture), bit 1 the tome shows it as an
// icon, bit 2 a present page can be taken out. Book flag word: bit 0 the book has contents
// pages, bit 1 an action button.
constexpr uint32_t kConstItemBookCount = 33;    // book ids 0 to 32
constexpr uint32_t kConstItemBookNone = 33;     // no book
constexpr uint32_t kConstItemBookKindNone = 4;  // kind of a row without a book
constexpr uint32_t kConstItemBookNoKey = 0xFFFFFFFFu;
constexpr uint32_t kConstItemBookMaxPages = 18;

struct ConstItemBookPage {
    uint32_t itemKey;
    uint32_t index;
    uint32_t flags;
    uint32_t pictureFile; // 0: no picture
};
static_assert(sizeof(ConstItemBookPage) == 16, "a page record is four words");

struct ConstItemBook {
    uint32_t bookId;
    uint32_t kind;
    uint32_t flags;
    uint32_t descriptionText;
    uint32_t coverFile;
    const ConstItemBookPage* pagesBegin;
    const ConstItemBookPage* pagesEnd;
};

const ConstItemBook* ConstItemGetBook(uint32_t book); // book <= 32
