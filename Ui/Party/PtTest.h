// PtTest: test hooks of the party, observer, tournament and score windows: their state read back
// and made fresh, and the sources tests put in (an agent, a random number, a name bar's base).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtSearch.h"
#include "Ui/Party/ScoreGraph.h"

#include <cstdint>
#include <vector>

// 1 while the tournament context exists.
uint32_t AtnContextExists();

// Entries held (for the checks that a large id allocates one entry).
uint32_t AtnContextEntryCount();

// A party row's shade (5 before it was shown).
uint32_t AtnPartyEntryShade(FrameId row);

// 1 while the observer context exists.
uint32_t ObContextExists();

// The pick lists, the cursor and the game picked last.
const std::vector<uint32_t>& ObPickUnwatched();
const std::vector<uint32_t>& ObPickWatched();
const std::vector<uint32_t>& ObPickCollapsed();
uint32_t ObPickCursor();
uint32_t ObPickLastPicked();
// Empties the lists (the state a run starts with).
void ObPickReset();

// Read-backs for tests.
struct ObCardReadout {
    uint32_t game; // 0: hidden
    uint32_t minutes;
    uint32_t colour[2]; // the team names' colours
};
ObCardReadout ObGameCardRead(FrameId card);

// A category's expanded state.
uint32_t ObGameCategoryExpanded(FrameId category);

// Forgets the in-memory state (a new run).
void ObCategoryResetMemory();

// The observer window's state.
struct ObGameSelectReadout {
    uint32_t selected;
    uint32_t pending;
    uint32_t automatic;
    uint32_t categories;
};
ObGameSelectReadout ObGameSelectRead(FrameId window);

// The parties the strip lists, in order (shown or left out by the width).
std::vector<uint32_t> ObservedPartiesGetList(FrameId strip);
// The parties whose panels the strip shows now, in order of their place.
std::vector<uint32_t> ObservedPartiesGetShown(FrameId strip);

// The battle guide's state: the selected battle (0 for none), whether a choice or a withdrawal was
// sent, and the list's frame (the content of the view, child 5).
struct PtBattleGuideReadout {
    uint32_t selected;
    uint32_t sent;
    FrameId list;
};
PtBattleGuideReadout PtBattleGuideRead(FrameId window);

// Forgets the remembered type and names (a new run).
void PtBattleRememberReset();

// The party button's tooltip text (100298 before its first refresh).
TextId PtPartyButtonGetTooltip(FrameId button);

// Where the invite bar reads the selected-or-hovered agent (null: the agent view).
void PtInviteBarSetAgentSource(uint32_t (*source)());

// The formation panel's state bits and remembered battle key; the image a mode or invite button
// draws now.
uint32_t PtFormationGetState(FrameId formation);
uint32_t PtFormationGetBattleKey(FrameId formation);
uint32_t PtModeButtonGetImage(FrameId button);
uint32_t PtInviteButtonGetImage(FrameId button);

// The random source of the tint on 0x100001A8 (null: the process's generator).
void PtFrameSetRandom(uint32_t (*random)());

// The drop list of an add-hero list (0 when it has none).
FrameId PtHeroAddListGetList(FrameId frame);

// Read-back: the team whose colour the button's material carries (0 none).
uint32_t PtObserveButtonGetTeam(FrameId button);
// Read-back: 1 when the button's material carries its guild's emblem over the colour.
uint32_t PtObserveButtonHasEmblem(FrameId button);

// The roster's count of a kind (0-9) and the total.
uint32_t PtRosterGetCount(FrameId roster, uint32_t kind);
uint32_t PtRosterGetTotal(FrameId roster);

// The procedure the name bars stand on (null: the agent status bar). Set before rows are made.
void PtNameBarSetBase(FrameProc base);

// The hero agent ids of a player row's slots (0 = free).
void PtPlayerRowGetSlots(FrameId row, uint32_t out[kPtPlayerHeroSlots]);
// The slot a hero row was told last (-1 before any).
int32_t PtHeroRowGetSlot(FrameId row);
// The form a party entry uses (null for another frame).
const wchar_t* PtPartyEntryGetForm(FrameId row);
// The assist button's state bits.
uint32_t PtAssistButtonGetState(FrameId button);
// The number a team-agent row shows on its button.
uint32_t PtTeamAgentRowGetNumber(FrameId row);

// The party search window's state.
struct PtSearchReadout {
    uint32_t tab;
    uint32_t selection[kPtSearchTabCount];
    uint32_t ownSize;
};
PtSearchReadout PtSearchRead(FrameId window);

// The group frame of a kind in a list (0 when none).
FrameId PtSearchListGroup(FrameId list, uint32_t kind);

// A search group's and a search row's state.
struct PtSearchGroupReadout {
    uint32_t kind;
    uint32_t total;
    uint32_t visible;
    uint32_t expanded;
};
struct PtSearchRowReadout {
    uint32_t id;
    uint32_t state;   // bit 0 selected
    uint32_t request; // bit 0 received, bit 1 sent
    uint32_t colour;  // the name's colour
};
PtSearchGroupReadout PtSearchGroupRead(FrameId group);
PtSearchRowReadout PtSearchRowRead(FrameId row);

// The measure the next chart opens on.
uint32_t ScoreChartLastMeasure();
// Back to the measure of a fresh program.
void ScoreChartResetLastMeasure();

// The graph of a frame made by ScoreHistoryGraphProc, or null.
CScoreHistoryGraph* ScoreHistoryGraphOf(FrameId frame);
