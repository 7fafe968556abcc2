// GmViewWindows: the in-game view's window table. Each of the 57 windows (inventory,
// attributes, quest log, guild, map window, trade, vendor, templates and the others) is one
// compiled-in GmWindowDef row and the view's child index + 18; its frame procedure is the
// GmViewParts entry the row names (rows 0-6 share child 18's entry, rows 30-37 child 48's, the
// template code, load and save pairs and the two vendor rows one entry each). Here the view
// opens, closes and toggles the windows by index, remembers their open state in the shown bit
// of their window-layout preference, saves a placement when a window is moved or resized
// (kUiMsgWindowMoved), reopens the remembered windows on entry, restores the stored placements
// of the HUD children (at creation and on kUiMsgPlacementChanged), shows each title with the
// key bound to its command (again on the toolkit's bindings message, 63), answers the table
// windows' child notifications and runs the start menu's entries.
//
// Placements come from the preferences (Ui/UiPrefPlacement.h, UiPlacementToFrame and
// UiPlacementFromFrame); a stored placement with a value that is not finite is refused
// (logged, level 2) and the frame keeps its own; values beyond the screen are brought to its
// edges. A slot above 101 is never written.
//
// What other parts of the client answer (the start menu bar's entries, the full-screen world
// map, the leave-observer prompt, the party service, the selected agent's trade test, the
// controlled player's flags) goes through GmViewWindowHooks; an empty hook answers 0 or does
// nothing. Bound now: the controlled player's flag 11 and the player's party id; the start
// menu's entries answer "not available" until the start menu bar sets its hook.
//
// An index above 56, a template type above 6 and kind 8 from a party-member frame are
// programming errors (asserted, source "GmViewWindows").
// Threads: the main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kGmWindowCount = 57;

// "None" values of the rows.
constexpr uint32_t kGmWindowNoTitle = 100298;
constexpr uint32_t kGmWindowNoKey = 298;
constexpr uint32_t kGmWindowNoMenu = 17;
constexpr uint32_t kGmWindowNoPlacement = 102;

// persistFlags.
enum : uint32_t {
    kGmWindowRemember = 0x1, // the open state is kept in the placement's shown bit
    kGmWindowReopen = 0x2,   // reopened on entry even without a start-menu entry
};

// Row indices the view names.
enum GmWindowIndex : uint32_t {
    kGmWinAgentCommander0 = 0,
    kGmWinAttributes = 8,
    kGmWinAutoTourn = 9,
    kGmWinDeckBuilder = 10,
    kGmWinFeatBoard = 12,
    kGmWinFriends = 13,
    kGmWinGuild = 14,
    kGmWinHairStyle = 15,
    kGmWinHelpGuide = 16,
    kGmWinInventory = 17,
    kGmWinInvAggregate = 19,
    kGmWinInvAuxiliary = 20,
    kGmWinInvEquipSet = 21,
    kGmWinMapWindow = 23,
    kGmWinNpcInteract = 25,
    kGmWinObserveSelect = 26,
    kGmWinPartyBattle = 27,
    kGmWinPartyMinions = 28,
    kGmWinPartySearch = 29,
    kGmWinPetCommanderPlayer = 30,
    kGmWinPvpItemCreate = 38,
    kGmWinQuest = 39,
    kGmWinScoreChart = 41,
    kGmWinSelectMission = 42,
    kGmWinTemplateFirst = 46,
    kGmWinTrade = 53,
    kGmWinVendor = 54,
    kGmWinVote = 56,
};

// One row. procPart is the GmViewParts entry (a view child id) whose procedure the window runs.
struct GmWindowDef {
    uint32_t procPart;
    const wchar_t* name;
    uint32_t dialogFlags;  // UiCtlDlgProc's entry flags; 0x08 horizontal, 0x10 vertical resizing
    uint32_t style;        // FrameStyle
    uint32_t persistFlags; // kGmWindowRemember, kGmWindowReopen
    uint32_t titleText;    // kGmWindowNoTitle: none
    uint32_t keyCommand;   // kGmWindowNoKey: none
    uint32_t menuEntry;    // 0-16; kGmWindowNoMenu: none
    uint32_t placementId;  // 0-101; kGmWindowNoPlacement: none
};
const GmWindowDef& GmViewWindowDef(uint32_t index);

// One stored HUD placement: the child, its slot, and whether it is always shown.
struct GmHudPlacement {
    uint32_t childId;
    uint32_t placementId;
    uint32_t alwaysShown;
};
// The player's (26 pairs) and the observer's (9 pairs) tables.
const GmHudPlacement* GmViewHudPlacements(uint32_t observing, uint32_t* count);

// The customisation page's question for the windows it may place: the view as their holder and
// the HUD placement table of the current mode (always-shown children get no check box). The
// page's place controls take child ids from 0x5000000 on, past the floating ranges.
struct CustomizeWindowsQuery;
void GmViewAnswerHudQuery(FrameId view, CustomizeWindowsQuery* query);

// What the other parts of the client answer.
struct GmViewWindowHooks {
    uint32_t (*MenuEntryAvailable)(uint32_t entry);       // the start menu bar (0-16)
    void (*MenuEntryReturn)(FrameId view, uint32_t entry); // a detached entry handed back
    void (*WorldMapToggle)(FrameId view);                  // start-menu entry 8
    void (*LeaveObserverConfirm)(FrameId view);            // start-menu entry 11
    uint32_t (*PlayerFlag)(uint32_t flag);                 // the controlled player's flags
    uint32_t (*SelectedCanTrade)();                        // the selected agent can be traded with
    uint32_t (*PartyObserved)();                           // the party service observes a party
    uint32_t (*PartyId)();                                 // the player's party (0: none)
    uint32_t (*ObservedPartiesMax)();                      // party frames while observing (0: none)
};

// Opens (show 1) or closes (show 0) window index; the argument goes to the window's procedure
// at creation. An open window given argument 0 is brought to the front; given an argument it
// is made anew. Returns the window or 0.
FrameId GmViewWindowOpen(FrameId view, uint32_t index, uint32_t show, intptr_t argument);
// Opens the window when it is absent, closes it when present.
FrameId GmViewWindowToggle(FrameId view, uint32_t index);
// The window's frame, or 0.
FrameId GmViewWindowGet(FrameId view, uint32_t index);
uint32_t GmViewWindowRemembers(uint32_t index);
uint32_t GmViewWindowReopens(uint32_t index);
// Every open table window but "DlgTrade" is asked to close (it may refuse); then the chat
// (child 12) gets control message 70 with 0.
void GmViewCloseAllWindows(FrameId view);
// Titles and key hints of the open windows set again (the bindings changed).
void GmViewRefreshTitles(FrameId view);
// The stored placement applied to the frame; the decoration's horizontal and vertical sizing
// follow dialogFlags' bits 0x08 and 0x10.
void GmViewRestorePlacement(FrameId frame, uint32_t dialogFlags, uint32_t placementId);
// The frame's placement stored under the slot (keeping its shown bit); slots above 101 are
// never written.
void GmViewSavePlacement(FrameId frame, uint32_t placementId);
// The remembered windows reopened (at view creation).
void GmViewReopenWindows(FrameId view);
// The HUD children's stored placements (at view creation).
void GmViewRestoreHudPlacements(FrameId view);
// The window and entry of a start-menu entry (0-16) run, when the start menu has it available.
void GmViewOpenMenuEntry(FrameId view, uint32_t entry);
// Template window type 0-6 (TempltWindowType) to its row.
uint32_t GmViewTemplateWindow(uint32_t type);
// The party window (child 89): opened (when the party rules allow) or activated, or toggled.
FrameId GmViewPartyWindowOpen(FrameId view);
void GmViewPartyWindowToggle(FrameId view);

// The view's messages that belong here: the view's procedure calls these.
// The view's subscriptions (kUiMsgWindowMoved, kUiMsgPlacementChanged) and the reopening.
void GmViewWindowsAttach(FrameId view);
// Message 46 from a table window, a detached start-menu entry or the party window: 1 when it
// was one of them (handled).
uint32_t GmViewWindowsChildNotify(FrameId view, FrameNotifyRecord* rec);
// kUiMsgWindowMoved {FrameId*}.
void GmViewWindowsMoved(FrameId view, const FrameId* frame);
// kUiMsgPlacementChanged {PrPlacementNotifyRecord*}.
void GmViewWindowsPlacementChanged(FrameId view, intptr_t record);
