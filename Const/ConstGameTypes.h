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
