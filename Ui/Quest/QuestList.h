// QuestList: the scrolling list of the quest log. One row per entry (a quest, or the current
// mission's objectives), filed under collapsible groups: the current map's group (the mission
// row and quests with flag 0x10), a second fixed group (flag 0x20), and one group per area name
// (flag 0x40 and the rest, two kinds). Groups are sorted by kind and title, entries by their
// sort flag (0x04 first) and name. One entry is selected across all groups; the list reports a
// selection as its notification 7 (data: the QuestEntryKey*) and the loss of one as 6. The open
// state of each group is kept by its title for the program's life (QuestGroupState).
//
// Area groups are keyed by (kind, title). The title's hash only chooses the group row's child
// id, stepping past ids in use by other groups and past the fixed ids 0 and 1, so that two areas
// whose names hash alike get separate groups and no area files into a fixed group. The fixed
// groups are one per kind: the current map's group keeps its rows when the map changes and takes
// the new map's title (and that title's remembered open state) the next time an entry is filed
// or selected in it. Walks over the group rows follow the list's children, so they end whatever
// the rows' ids. A quest id above 0x7FFFFFFE (from the server) is logged at level 2 and not
// listed.
//
// Control messages of QuestListProc: 70 add (const QuestEntryKey*), 71 selected key
// (QuestEntryKey* out; {2, -1} when none), 72 remove (const QuestEntryKey*), 73 select
// (const QuestEntryKey*; kind 2 clears the selection).
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <functional>
#include <string>

enum : uint32_t {
    kQuestEntryQuest = 0,
    kQuestEntryMission = 1,
    kQuestEntryNone = 2,
};

struct QuestEntryKey {
    uint32_t kind;
    uint32_t id; // the quest id for kind 0, 0xFFFFFFFF otherwise
};
static_assert(sizeof(QuestEntryKey) == 8, "entry keys are two words");
inline bool operator==(const QuestEntryKey& a, const QuestEntryKey& b) { return a.kind == b.kind && a.id == b.id; }
constexpr QuestEntryKey kQuestKeyNone{kQuestEntryNone, 0xFFFFFFFFu};
constexpr QuestEntryKey kQuestKeyMission{kQuestEntryMission, 0xFFFFFFFFu};

// Quest flags the list reads.
enum : uint32_t {
    kQuestFlagCompleted = 0x02, // the name is shown with text 1121
    kQuestFlagFirst = 0x04,     // sorted first within its group
    kQuestFlagKeep = 0x08,      // may not be abandoned
    kQuestFlagMapGroup = 0x10,  // filed with the mission in the current map's group
    kQuestFlagSecond = 0x20,    // the second fixed group
    kQuestFlagAreaAlt = 0x40,   // area group of kind 2
};
constexpr uint32_t kQuestIdMax = 0x7FFFFFFE;

// The group an entry files into: its preferred child id (0 and 1 fixed; else the title's hash),
// kind (0-3) and coded title.
struct QuestGroupClass {
    uint32_t hashId;
    uint32_t kind;
    std::wstring title;
};
// Classifies a key (kind 0 or 1); false for a quest the character service does not know.
bool QuestClassify(const QuestEntryKey& key, QuestGroupClass* out);
// The child id of a new group row: the fixed ids for kinds 0 and 1; for an area (kinds 2 and 3)
// its hash, stepped past 0, 1 and every id taken by another group.
uint32_t QuestGroupFreeId(uint32_t hashId, uint32_t kind, const std::function<bool(uint32_t)>& taken);
// The child id of an entry row in its group: quest id + 0x80000000, 0 for the mission row.
uint32_t QuestEntryChildId(const QuestEntryKey& key);

// The remembered open state of a group title (created open on first use).
struct QuestGroupState {
    uint32_t reserved;
    wchar_t* title; // owned copy of the coded title
    uint32_t open;
};
QuestGroupState* QuestGroupStateGet(const wchar_t* title);
// Forgets every remembered state (program exit; tests).
void QuestGroupStateReset();

// Replaces the owned string in the object's second word with a heap copy of text (null stays
// null) and returns the new copy.
struct OwnedStringHolder {
    uint32_t word0;
    wchar_t* text;
};
wchar_t* SetOwnedString(OwnedStringHolder* object, const wchar_t* text);

intptr_t QuestListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t QuestEntryGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t QuestEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t QuestChallengeEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t QuestMissionEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The size query of the quest list, shared by list windows: the size child 0 wants.
void QuestListAnswerSize(FrameId frame, FrameSizeQuery* query);
