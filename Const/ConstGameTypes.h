// Const, row types of the game data tables (prefix Const): the record layouts that the
// generated tables (ConstGenerated.*) are made of and that the accessors of each family
// return. Fixed-width fields only; every record size is pinned.
#pragma once

#include <cstdint>

// A skill (160 bytes, indexed by skill id). Fields without a name here are read by the
// character and skill windows, which give them their meaning.
struct ConstSkillRow {
    uint32_t id;          // equal to the index
    uint32_t value4;      // 1 to 36,845
    uint32_t chapter;     // 0 to 5
    uint32_t type;        // 0 to 29
    uint32_t flags;       // kConstSkillFlag*
    uint32_t flagsMore[5];
    uint8_t profession;   // 0 to 10 (0 none)
    uint8_t attribute;    // 0 to 50; 51 none
    uint8_t title;        // 48 none
    uint8_t reserved43;
    uint32_t related;     // skill id; 3422 none
    uint8_t costs[4];
    uint8_t bytes52[4];
    uint16_t value56;
    uint16_t reserved58;
    float float60;
    float float64;
    uint32_t third[2];    // third value pair at rank 0 and rank 15
    uint32_t value76;
    uint32_t value80;
    uint32_t value84;
    uint32_t value88;     // 0 to 7
    uint32_t scale1[2];   // value at rank 0 and at rank 15
    uint32_t scale2[2];
    float float108;
    float float112;
    uint32_t effects[6];  // ConstEffect ids; 2077 none
    uint32_t image;       // FileId
    uint32_t image2;      // FileId, 0 for most skills
    uint32_t name;        // TextId
    uint32_t description; // TextId, first form
    uint32_t description2;// TextId, second form
};
static_assert(sizeof(ConstSkillRow) == 160, "skill rows are 160 bytes");

// A compiled-in list of skill ids.
struct ConstSkillList {
    const uint32_t* ids;
    uint32_t count;
};

// The sealed-deck lists of one profession.
struct ConstSealedDeckList {
    ConstSkillList common;
    ConstSkillList elite;
    ConstSkillList always;
    ConstSkillList extra[2]; // one skill is always drawn from each
    uint32_t extraCount;
};

// A dye of one material: the five colour-adjustment components as bytes.
struct ConstDyeRecord {
    uint8_t brightness;
    uint8_t contrast;
    uint8_t hue;
    uint8_t saturation;
    uint8_t value;
};
static_assert(sizeof(ConstDyeRecord) == 5, "dye records are 5 bytes");

// The name and description texts of a bindable action.
struct ConstKeyActionRow {
    uint32_t name;
    uint32_t description;
};

// An entry of the chat-filter trie (10 bytes): a state is a range of entries sorted by
// character; `action` holds one action per strictness level 1 to 3.
struct ConstFilterEntry {
    uint16_t character;
    uint16_t first; // first entry of the next state
    uint16_t count; // entries of the next state (0: none)
    uint8_t action[3];
    uint8_t reserved;
};
static_assert(sizeof(ConstFilterEntry) == 10, "filter trie entries are 10 bytes");

// A compiled-in list of ids (map ids, entries of a further table).
struct ConstIdList {
    const uint32_t* ids;
    uint32_t count;
};

// ---- Maps, the world map and chapters ------------------------------------------------------

// A map (31 words, indexed by map id). Words without a name here are read by the map, mission
// and world-map windows, which give them their meaning.
struct ConstMissionRow {
    uint32_t chapter;     // 0 to 5
    uint32_t group;       // 0 to 9; the world index the in-game view and world map test
    uint32_t region;      // 0 to 27
    uint32_t type;        // 0 to 21
    uint32_t flags;
    uint32_t file;        // FileId of the map file; 0 for none
    uint32_t partyMin;    // 1 to 8
    uint32_t partyMax;    // 1 to 12
    uint32_t word8;       // 1, 4 or 6
    uint32_t partySize;   // 1 to 12
    uint32_t holding;     // holding number: non-zero for a map a guild can hold
    uint32_t word11;      // 0, 1 or 4
    uint32_t levelMin;    // 1 or 20
    uint32_t levelMax;    // 10, 15 or 20
    uint32_t unlockBit;   // quest whose bit in the completed quests unlocks the map; 1440 none
    uint32_t returnMap;   // map id; 877 none
    uint32_t markX;       // mark on the world map; 0 when not shown
    uint32_t markY;
    uint32_t rect1[4];    // left, top, right, bottom on the world map
    uint32_t rect2[4];
    uint32_t image;       // FileId; 0 for none
    uint32_t word27;      // 0 to 25
    uint32_t word28;      // 0 to 11
    uint32_t name;        // TextId
    uint32_t description; // TextId
};
static_assert(sizeof(ConstMissionRow) == 124, "map rows are 31 words");

// Where a chapter starts: three map ids (877 none) and a list of small numbers.
struct ConstChapterStart {
    uint32_t maps[3];
    ConstIdList list;
};

// A world-map layout: its tile grids at three detail levels and its place on the world map.
struct ConstWorldRow {
    uint32_t kind;
    uint32_t width0;
    uint32_t height0;
    uint32_t width1;
    uint32_t height1;
    uint32_t tileSize; // 512
    uint32_t width2;
    uint32_t height2;
    uint32_t originX;
    uint32_t originY;
    uint32_t width;    // in world-map pixels
    uint32_t height;
};
static_assert(sizeof(ConstWorldRow) == 48, "layout rows are 12 words");

// A packed file name (the id as two characters of 0x100 or more); all zero for none.
struct ConstPackedName {
    wchar_t chars[4];
};
static_assert(sizeof(ConstPackedName) == 8, "packed names are four UTF-16 units");

struct ConstFeatRow {
    uint32_t feat;   // the index
    uint32_t key;    // 3 to 868
    uint32_t name;   // TextId; 100298 none
    uint32_t points;
};
static_assert(sizeof(ConstFeatRow) == 16, "feat rows are 4 words");

struct ConstTitleRow {
    uint32_t title; // the index
    uint32_t name;  // TextId
};
static_assert(sizeof(ConstTitleRow) == 8, "title rows are 2 words");

// A keyed text row of the world map: several rows may share a key.
struct ConstWorldTextRow {
    uint32_t key;
    uint32_t texts[4]; // TextIds; 100298 none
};
static_assert(sizeof(ConstWorldTextRow) == 20, "keyed text rows are 5 words");

struct ConstEmblemPair {
    uint32_t first;  // FileId
    uint32_t second; // FileId
};

// ---- Professions, attributes and heroes ------------------------------------------------------

struct ConstAttribRow {
    uint32_t profession;  // 1 to 10; 11 for attributes of no profession
    uint32_t attribute;   // the index
    uint32_t name;        // TextId
    uint32_t description; // TextId
    uint32_t primary;     // 1 for the profession's primary attribute
};
static_assert(sizeof(ConstAttribRow) == 20, "attribute rows are 5 words");

struct ConstHeroRow {
    uint32_t hero;  // the index
    uint32_t value; // 3000, 6000, 7777, 10000 or 999999
    uint32_t file;  // FileId; 0 in row 0
    uint32_t name;  // TextId
    uint32_t text2; // TextId
    uint32_t text3; // TextId
};
static_assert(sizeof(ConstHeroRow) == 24, "hero rows are 6 words");

// ---- Items -----------------------------------------------------------------------------------

struct ConstItemTypeRow {
    uint32_t name;  // TextId
    uint32_t kind;  // 0 to 3
    uint32_t sort;  // sort position, 0 to 37
};
static_assert(sizeof(ConstItemTypeRow) == 12, "item type rows are 3 words");

// An item definition. The fields are read by the item service, which gives them their meaning.
struct ConstItemDefRow {
    float value0;
    uint32_t value1; // 1 to 15,000
    uint32_t value2; // 0, 1 or 15
    uint32_t value3; // 1 to 4
    ConstIdList more; // a further record; empty for none
};

struct ConstItemGroupRow {
    uint32_t id;   // the index; 33 marks an empty row
    uint32_t kind; // 0 to 4
    uint32_t flag; // 0 to 3
    uint32_t name; // TextId; 100298 none
    uint32_t file; // FileId; 0 none
    ConstIdList entries;
};

struct ConstItemPvpUpgradeRow {
    uint32_t key;
    uint32_t name; // TextId
    uint32_t values[6];
    ConstIdList modifiers;
};

struct ConstItemPvpItemRow {
    uint32_t key;
    uint32_t name; // TextId
    uint32_t values[7];
    ConstIdList modifiers;
};

// Where the PvP tables keep their fields. The first table (ConstItemPvpUpgradeRow, the PvP items;
// key: the icon file, non-zero when in use) holds item type, flags, profession (11 any), content
// bit and category mask; the second (ConstItemPvpItemRow, the PvP upgrades; key: the icon file)
// holds flags (bit 0 hidden), profession (11 any), upgrade type, content bit, category mask and
// sort key. Every reader of the tables goes through these positions.
enum ConstPvpItemField : uint32_t {
    kConstPvpItemType = 0,
    kConstPvpItemFlags = 1,
    kConstPvpItemProfession = 2,
    kConstPvpItemContentBit = 3,
    kConstPvpItemCategoryMask = 4,
};
enum ConstPvpUpgradeField : uint32_t {
    kConstPvpUpgradeFlags = 0,
    kConstPvpUpgradeProfession = 1,
    kConstPvpUpgradeType = 2,
    kConstPvpUpgradeContentBit = 3,
    kConstPvpUpgradeCategoryMask = 4,
    kConstPvpUpgradeSortKey = 5,
};

// A run of colour records: the first record's index and the number of records.
struct ConstColorRange {
    uint32_t first;
    uint32_t count;
};

// ---- Effects, auras, glows, streaks and composites ------------------------------------------

struct ConstEffectRow {
    uint32_t id;    // the index
    uint32_t file;  // FileId of the effect's model file
    uint32_t file2; // FileId; 0 for none
    uint32_t word3; // 1677721600 (top byte 100)
};
static_assert(sizeof(ConstEffectRow) == 16, "effect rows are 4 words");

// A non-player marker: three model files.
struct ConstNpcBangRow {
    uint32_t index;
    uint32_t files[3];
};
static_assert(sizeof(ConstNpcBangRow) == 16, "marker rows are 4 words");

struct ConstAuraRow {
    uint32_t index;
    uint32_t file;  // FileId
    uint32_t word2; // 1677721600 (top byte 100)
};
static_assert(sizeof(ConstAuraRow) == 12, "aura rows are 3 words");

struct ConstGlowRow {
    uint32_t index;
    uint32_t color; // red, green and blue in bits 16-23, 8-15 and 0-7
};
static_assert(sizeof(ConstGlowRow) == 8, "glow rows are 2 words");

struct ConstStreakRow {
    uint32_t flags;
    float width;
    uint32_t texture; // FileId; 0 for none
    uint32_t color;   // Color32, 0xAARRGGBB
};
static_assert(sizeof(ConstStreakRow) == 16, "streak rows are 4 words");

struct ConstCompositeSize {
    uint32_t width;
    uint32_t height;
};

// A rectangle of the composite texture atlas in texture pixels (multiples of 128).
struct ConstAtlasRegion {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(ConstAtlasRegion) == 16, "atlas regions are 4 words");

struct ConstAgentPair {
    uint32_t first;
    uint32_t second;
};

// ---- Store, account, tournament and guild tables ---------------------------------------------

// A store entry. The words without a name here are read by the in-game store.
struct ConstStoreRow {
    uint32_t entry;  // the index
    uint32_t kind;   // low byte: the entry kind, the catalogue (0 or 1); next byte the maximum quantity
    uint32_t word2;  // the region: 0 every region, 1 to 6
    uint32_t name;   // TextId
    uint32_t text2;  // TextId
    uint32_t word5;  // 0 or 1
    uint32_t text3;  // TextId
    uint32_t image;  // FileId
    uint32_t image2; // FileId; 0 none
    uint32_t file9;  // FileId
    uint32_t file10; // FileId; 0 none
};
static_assert(sizeof(ConstStoreRow) == 44, "store rows are 11 words");

struct ConstAccountRow {
    uint32_t text;  // TextId
    uint32_t value;
    uint32_t text2; // TextId
};
static_assert(sizeof(ConstAccountRow) == 12, "account rows are 3 words");

// A country or state of the address form: its two-letter code and its name.
struct ConstCountryRow {
    wchar_t code[3];
    uint32_t name; // TextId
};

// A guild's tabard: sent by the servers (five u8, one u16 and one u8, each widened to a word),
// held unread by the guild service, drawn by the windows and the emblem composition.
struct GuildTabard {
    uint32_t backgroundColor;
    uint32_t patternColor;
    uint32_t symbolColor;
    uint32_t background; // 0-8 (larger: 0)
    uint32_t pattern;    // 0-31 (larger: 0)
    uint32_t symbol;     // 0-173 (larger: 0)
    uint32_t trim;       // 0 none, 1-13
};
static_assert(sizeof(GuildTabard) == 28, "guild tabard");
