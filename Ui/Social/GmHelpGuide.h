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

#include "Engine/Frames/FrApi.h"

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

// The type text of a map entry for a map type and instance flag; a pair without one is logged
// (level 2, naming the map id) and gives text 3.
uint32_t GmHelpMapTypeText(uint32_t mapType, uint32_t instance, uint32_t map);

// ---- The window -------------------------------------------------------------------------------
// CHelpGuideFrame (GmHelpGuideProc, window table row 16 "HelpGuide"): children 0 the search
// button, 1 the search box, 2 the separator bar, 3 the scrolling view whose content is the guide
// content (GmHelpGuideContentProc). The content holds 0 the topics list (the group of kind 5),
// 1 the groups list (kinds 0, 4, 3, 2, 1, each with a header), 2 and 3 the headings; a group row
// is shown only while it has an entry with a link. A group (GmHelpEntryGroupProc, creation
// argument the kind) holds 0 its header and 1 its entries list of web link rows (ids 0, 1, ...);
// its control message 70 answers whether it has such an entry. Groups refill themselves on the
// services' notifications.
//
// Searching opens the knowledge base's page 20, with "?search=" and the typed text when there is
// some, through UiUrlOpen (the root frame confirms before anything leaves the client). Entries
// whose target from the services is out of range (a quest id of 1440 or more, a skill id above
// 3421, a map above 876 or an instance flag above 1, an empty guild name, a quest label that is
// not a valid coded text) are logged (level 2) and left out: they never carry a link.
constexpr uint32_t kGmHelpSearchPage = 20;
constexpr uint32_t kGmHelpQuestIdMax = 1439;
constexpr uint32_t kGmHelpGroupStyleHeader = 0x1000;

enum : uint32_t {
    kGmHelpChildSearch = 0,
    kGmHelpChildSearchBox = 1,
    kGmHelpChildSeparator = 2,
    kGmHelpChildView = 3,
    kGmHelpContentTopics = 0, // children of the content
    kGmHelpContentGroups = 1,
    kGmHelpContentTopicsHeading = 2,
    kGmHelpContentGroupsHeading = 3,
    kGmHelpGroupChildHeader = 0, // children of a group
    kGmHelpGroupChildEntries = 1,
};

// The kinds of the groups list, top to bottom.
extern const uint32_t kGmHelpGroupOrder[5];

intptr_t GmHelpGuideProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmHelpGuideContentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmHelpEntryGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
