// StoreSkillList: the list of skills a store product unlocks (CStoreSkillList,
// StoreSkillListProc), shown by the details panel of the catalogue. The skills come from the
// compiled skill table, grouped by profession under the profession's name (CStoreSkillHeader,
// StoreSkillHeaderProc) and listed two to a row with icon and name (CStoreSkillRow,
// StoreSkillRowProc), sorted by name once every name of the group is decoded. Icons come through
// the store's image cache and are drawn as soon as their files are readable.
//
// Products and their groups: entry 27 (set 1), 28 (set 2) and 29 (set 3) list their set with the
// set-0 skills of each profession merged into that profession's group; entries 49 to 53 list sets
// 0 to 4 alone; professions 0-6 for sets 0 and 1, 0-8 for set 2, 0-10 for sets 3 and 4. Skills
// whose flag word has bit 0x80000 or 0x2000000 are left out; a group without skills has no header
// unless its set-0 skills are merged in. Bit 4 of the flag word shows the name in gold and the
// icon with its extra frame.
//
// Outside data: a skill set or profession above 254 or a skill id above 65534 is logged and
// skipped (the compiled tables never hold one); a name that decodes to nothing still completes its
// group (it sorts first); a missing icon file leaves its slot without an icon.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kStoreSkillNameChars = 128;
constexpr uint32_t kStoreSkillSets = 6;
constexpr uint32_t kStoreSkillProfessions = 11;

// Control message of the list: rebuild for the entry (wparam); lparam a StoreSkillCounts* or 0.
constexpr uint32_t kStoreSkillListFill = 70;
struct StoreSkillCounts {
    uint32_t setZero; // set-0 skills merged into the groups
    uint32_t listed;  // the product's own set's skills
};

// One skill of a group: its id and its name (empty until the text is decoded).
struct StoreSkillEntry {
    uint32_t skill;
    wchar_t name[kStoreSkillNameChars + 1];
    bool named;
};

// Control message of a row: fill both slots (lparam: const StoreSkillEntry[2]; skill 0 an empty
// slot). Read-back for tests: 71 answers slot wparam's skill id.
constexpr uint32_t kStoreSkillRowFill = 70;
constexpr uint32_t kStoreSkillRowSkill = 71;
// Control message of a row for tests: 72 answers 1 when slot wparam's icon is drawn.
constexpr uint32_t kStoreSkillRowIconDrawn = 72;
// Colours of the names: gold for skills with flag bit 4, else light grey.
constexpr uint32_t kStoreSkillNameGold = 0xFFE6B932u;
constexpr uint32_t kStoreSkillNameNormal = 0xFFF0F0F0u;

// The groups an entry lists: the set, the professions 0 to last, whether set 0 is merged in.
struct StoreSkillProduct {
    uint32_t set;
    uint32_t lastProfession;
    bool merged;
};
// false for an entry that lists nothing.
bool StoreSkillProductOf(uint32_t entry, StoreSkillProduct* out);
// The header text of a profession (0 to 10).
uint32_t StoreSkillHeaderText(uint32_t profession);

// Children of the list.
enum : uint32_t {
    kStoreSkillListView = 0,
    kStoreSkillListTitle = 1,
};

intptr_t StoreSkillListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreSkillRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StoreSkillHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The frame list inside the list's view.
FrameId StoreSkillListRows(FrameId list);
