// GmHelpGuide: the help guide's recent lists (GmHelpRecentLists): the maps entered and the
// skills seen lately, most recent first, kept while the UI context lives and emptied when the
// game-view context resets; nothing is written to disk. The in-game view feeds the maps
// (GmHelpGuideAddRecentMission on entering a map); the skill, damage and effect monitors feed
// the skills (GmHelpGuideAddRecent). A change broadcasts 0x10000193 (maps) or 0x10000194
// (skills); seeing the item that is already first changes nothing and broadcasts nothing.
//
// Also here: the run-wide expanded set of the guide's groups (GmHelpExpandedSet, bit n = group
// kind n, all six set at start) and the type text of a map entry.
//
// The ids come from the game's servers through the monitors: a skill id above 3421, a map id
// above 876 or an instance flag other than 0 or 1 is logged (level 2) and ignored. Without the
// lists (before GmHelpGuideCreateRecent, after GmHelpGuideDestroyRecent) the additions do
// nothing.
// Threads: the main thread only.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kGmHelpMsgRecentMaps = 0x10000193;
constexpr uint32_t kGmHelpMsgRecentSkills = 0x10000194;
constexpr uint32_t kGmHelpRecentMapMax = 5;
constexpr uint32_t kGmHelpRecentSkillMax = 18;
constexpr uint32_t kGmHelpRecentSkillShown = 10;
constexpr uint32_t kGmHelpSkillIdMax = 3421;
constexpr uint32_t kGmHelpMapIdMax = 876;
constexpr uint32_t kGmHelpGroupKindCount = 6;
constexpr uint32_t kGmHelpSkillBarSlots = 8;

struct GmHelpRecentMap {
    uint32_t map;
    uint32_t instance; // 0 or 1
};

void GmHelpGuideCreateRecent();
void GmHelpGuideClearRecent();
void GmHelpGuideDestroyRecent();
void GmHelpGuideAddRecent(uint32_t skill);
void GmHelpGuideAddRecentMission(uint32_t map, uint32_t instance);

// The lists, most recent first (empty without the lists).
std::vector<GmHelpRecentMap> GmHelpRecentMaps();
std::vector<uint32_t> GmHelpRecentSkills();
// The recent skills the guide lists: from the front, those not on the skill bar (bar null: no
// controlled character, nothing skipped), at most 10.
std::vector<uint32_t> GmHelpRecentSkillsShown(const uint32_t* bar);

// The expanded set of the group kinds.
uint32_t GmHelpExpandedGet(uint32_t kind);
void GmHelpExpandedSet(uint32_t kind, uint32_t expanded);
void GmHelpExpandedReset();

// The type text of a map entry for a map type and instance flag; a pair without one is logged
// (level 2, naming the map id) and gives text 3.
uint32_t GmHelpMapTypeText(uint32_t mapType, uint32_t instance, uint32_t map);
