// PtBattleGuide: the battle guide window (CBattleGuideFrame, PartyBattleProc; the in-game view's
// window table names the same procedure PtBattleGuideProc). In a battle outpost, while the party
// service holds a pending battle selection, the leader sees the battles the service offers,
// sorted by kind, with a title and a description per kind, names a battle of the kind that needs
// a name, and sends the choice (party request 171) or withdraws (160).
//
// The battle list is server data: a battle of an unknown type is logged and shown with its name
// only; a row whose battle went, a tournament battle whose event record is missing, a
// confirmation for a battle no longer listed and a map that is no battle outpost are logged at
// level 2 and the row or dialog is dropped. The last selected type and the names typed per
// outpost map type are kept in the game-view context (in memory while no context exists).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>

struct PartyCliBattle;

enum : uint32_t {
    kPtBattleChildStart = 0,
    kPtBattleChildCancel = 1,
    kPtBattleChildDetails = 2,
    kPtBattleChildConfirm = 3,
    kPtBattleChildName = 4,
    kPtBattleChildList = 5,
    kPtBattleChildHint = 6,

    kPtBattleRowChildImage = 0,
    kPtBattleRowChildHighlight = 1,
    kPtBattleRowChildDescription = 2,
    kPtBattleRowChildTitle = 3,

    kPtBattleTypeNone = 11,       // the remembered type when nothing is selected
    kPtBattleNameMaxArena = 32,   // the name box's length in map type 4 (with its terminator)
    kPtBattleNameMaxCompete = 20, // in map type 15

    kPtBattleMsgShowEvent = 0x10000186, // broadcast {event key}: the view shows the event
};

// The sort code of a battle type (types 0-7); any other type sorts with 0 and, with log set,
// logs that the table does not handle it.
uint32_t PtBattleSortCode(uint32_t type, bool log);
// The name box's length (its buffer, terminator included) for an outpost map type (0 for any
// other type).
uint32_t PtBattleNameMax(uint32_t mapType);

// What a row shows for a battle in a map type: title, description and image cell. False (and
// logged) when the row cannot be shown: no battle outpost, type 1 in map type 4, or a tournament
// battle (types 6 and 7) without an event record.
struct PtBattleRowTexts {
    std::wstring title;       // coded
    std::wstring description; // coded
    uint32_t image;
};
bool PtBattleDescribe(const PartyCliBattle& battle, uint32_t mapType, PtBattleRowTexts* out);

// The start button for a selected battle type: its label and whether it is enabled (type
// kPtBattleTypeNone: nothing selected). nameTyped and tournament are what types 3 and 7 need.
struct PtBattleStartState {
    uint32_t label;
    uint32_t enabled;
};
PtBattleStartState PtBattleStartFor(uint32_t type, bool nameTyped, uint32_t tournament);

intptr_t PartyBattleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
inline constexpr FrameProc PtBattleGuideProc = &PartyBattleProc;
// A row: creation argument the battle id (its child id in the list).
intptr_t BattleGuideRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The remembered type and names (from the game-view context or the module's own while there is
// none).
uint32_t PtBattleRememberedType();
std::wstring PtBattleRememberedName(uint32_t mapType);
