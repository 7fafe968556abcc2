// StartMenuBar: the HUD's start menu (view child 110): a small toggle button that opens a pop-up
// of the game's 17 start-menu entries (inventory, attributes, friends, guild, quest log, maps and
// a few actions), each line with its icon, name and key hint. A click runs an entry; an entry's
// icon dragged out of the menu onto the game view stays there as a detached entry (view child
// 114 + entry) whose position is kept in the entry's placement preference.
//
// The module also owns the entry table and the rules that say whether an entry is offered
// (available) and can be run (enabled); the view uses them for key commands, for reopening
// windows and for the detached entries.
//
// Bar notifications to its parent: 9 {entry, x, y} (an entry's icon was dropped at that point of
// the parent), 10 with the entry (run it). The pop-up (the bar's child 0) raises 6 {entry, x, y},
// 7 {entry} and 8 (close) to the bar; a menu line raises 6 {x, y}, 7 and 8 to the pop-up.
//
// Entry numbers above 16 from our own code are programming errors (asserted, source
// "StartMenuBar"); placements read from the preferences are clamped, never asserted.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kStartMenuEntryCount = 17;
constexpr uint32_t kStartMenuNoEntry = 17;
constexpr uint32_t kStartMenuNoKey = 117;
constexpr uint32_t kStartMenuOrderCount = 20;
constexpr uint32_t kStartMenuSeparator = 0xFFFFFFFFu;

// Bar and pop-up control messages.
enum : uint32_t {
    kStartMenuMsgRunAt = 70,       // pop-up: run the entry at a point {x, y}; line: highlight 1/0
    kStartMenuMsgHighlightAt = 71, // pop-up: highlight the entry at a point {x, y}
    kStartMenuMsgToggle = 81,      // bar: open the pop-up, or close it when open
};

// Notifications.
enum : uint32_t {
    kStartMenuNotifyDropped = 6,
    kStartMenuNotifyRun = 7,
    kStartMenuNotifyClose = 8,
    kStartMenuNotifyDetach = 9, // bar to its parent: StartMenuDropRecord
    kStartMenuNotifyRunEntry = 10,
};

struct StartMenuDropRecord {
    uint32_t entry;
    float x, y;
};

// Rule flags of an entry.
enum : uint32_t {
    kStartMenuNeedsFlag2 = 0x1,
    kStartMenuNeedsFlag2Or3 = 0x2,
    kStartMenuOffMapType4 = 0x4,
    kStartMenuOffKind5 = 0x8,
    kStartMenuNeedsInstance1 = 0x10,
    kStartMenuOffObserving = 0x40,
    kStartMenuNeedsPlaying = 0x80,
    kStartMenuNeedsObserving = 0x100,
    kStartMenuNeedsInstance0 = 0x200,
    kStartMenuOffOutsideInstance0 = 0x400,
    kStartMenuNeedsMatchMap = 0x800,
    kStartMenuOffFlag80000 = 0x1000,
    kStartMenuNeedsScores = 0x2000,
};

struct StartMenuEntryDef {
    uint32_t nameText;
    uint32_t keyCommand;
    uint32_t rules;
    uint32_t placement; // PrPlacement slot
};
const StartMenuEntryDef& StartMenuEntryTable(uint32_t entry);

// What the rules read from the services.
struct StartMenuState {
    uint32_t sessionFlag2;
    uint32_t sessionFlag3;
    uint32_t instanceType;
    uint32_t observing;
    uint32_t mapType;
    uint32_t mapFlags;
    uint32_t mapKind5;
    uint32_t hasScoreRow; // the character's score chart has a row
    uint32_t partyId;
};
// The services' state now (the mission, character and party services).
StartMenuState StartMenuStateNow();

uint32_t StartMenuRulesAvailable(uint32_t rules, const StartMenuState& s);
uint32_t StartMenuRulesEnabled(uint32_t rules, const StartMenuState& s);

const wchar_t* StartMenuEntryName(uint32_t entry);
uint32_t StartMenuEntryAvailable(uint32_t entry);
uint32_t StartMenuEntryEnabled(uint32_t entry);
uint32_t StartMenuEntryUsable(uint32_t entry);
// The entry's key command and the first key bound to it (kStartMenuNoKey when none). Returns the
// key.
uint32_t StartMenuEntryGetKey(uint32_t entry, uint32_t* command, uint32_t* key);
// The n-th entry (from 0) with the key command; n is advanced. kStartMenuNoEntry when none is left.
uint32_t StartMenuFindEntryByAction(uint32_t command, uint32_t* n);
uint32_t StartMenuEntryPlacement(uint32_t entry);

// Where the pop-up goes for a bar at pos with size inside a parent of parentSize (coordinates from
// the lower-left corner; the result is relative to the bar): above a bar in the lower half, below
// one in the upper half, overlapping it by 15; left-aligned in the left half, else right-aligned.
FramePoint StartMenuPopupOrigin(FramePoint barPos, FrameSize barSize, FrameSize parentSize, FrameSize popupSize);
// The pop-up's margins: the wide one faces the bar.
FrameMargins StartMenuPopupMargins(FramePoint barPos, FrameSize barSize, FrameSize parentSize);

// The bar's pop-up opened or closed.
void StartMenuToggle(FrameId bar);

// Detached entries (children of the in-game view).
uint32_t StartMenuDetachedShown(uint32_t entry);
FrameId StartMenuDetachedCreate(uint32_t entry, FrameId parent, uint32_t childId);
FrameId StartMenuDetachedDrop(uint32_t entry, FrameId parent, uint32_t childId, FramePoint point);
void StartMenuDetachedRemove(uint32_t entry, FrameId parent, uint32_t childId);
// The stored detached entries made, from 16 down to 0 (at view creation).
void StartMenuDetachedRestoreAll(FrameId view, uint32_t firstChildId);
// Every detached entry made anew from its stored placement, and the ones no longer available
// destroyed (the mission's flags changed what the menu offers).
void StartMenuDetachedRecreateAll(FrameId view, uint32_t firstChildId);

intptr_t StartMenuBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StartMenuPopupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t StartMenuEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
