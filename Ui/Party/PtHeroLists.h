// PtHeroLists: the lists from which heroes and henchmen join the own party.
//
// The two tab lists of the party search (PtSearchHeroListProc, PtSearchHenchmanListProc) show
// the player's hero roster grouped by primary profession (heroes added while the list is open
// go to the end) and the henchmen the current outpost offers, each row with an in-party marker.
// They only show and select: message 70 writes the selected row's id (hero id or agent id, 0
// for none) to a uint32_t*; they raise notification 7 with the selected id (0 when cleared) and
// 6 when a row is activated by a double click.
//   Children: 0 the scrollable view; its content is a frame list with selection whose rows'
//   child ids are the hero ids (agent ids).
//
// Rows (PtSearchHeroRowProc, PtSearchHenchmanRowProc; argument the hero id or agent id): 70
// deselect, 71 select, 73 in-party flag. Children 0 the name, 1 the in-party marker, 2 the
// selection highlight. A left press raises 7, a double click 8; hover goes to the highlight.
//
// The add-hero list (PtHeroAddListProc, CHeroAddListFrame) is a drop-down list (child 0) of the
// roster heroes not yet with the player, after a prompt item; choosing a hero asks the server
// to add it (request 35). It hides itself while the party is full or the player already has
// as many heroes along as allowed (at most seven).
//
// Notifications from the server (hero ids, agent ids) for rows that do not exist, or rows that
// exist already, are logged and ignored.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <vector>

enum : uint32_t {
    kPtListChildView = 0,
    kPtListMsgSelected = 70,
    kPtListNotifyActivated = 6,
    kPtListNotifySelected = 7,

    kPtRowMsgDeselect = 70,
    kPtRowMsgSelect = 71,
    kPtRowMsgInParty = 73,
    kPtRowChildName = 0,
    kPtRowChildMarker = 1,
    kPtRowChildHighlight = 2,
    kPtRowNotifyPress = 7,
    kPtRowNotifyDouble = 8,

    kPtHeroAddChildList = 0,
};

// Name colours of the rows (ARGB).
inline constexpr uint32_t kPtRowNameSelectedInParty = 0xFFB4B4B4u;
inline constexpr uint32_t kPtRowNameSelected = 0xFFFFEAB8u;
inline constexpr uint32_t kPtRowNameInParty = 0xFFA0A0A0u;
inline constexpr uint32_t kPtRowNameNormal = 0xFFF0F0F0u;
inline constexpr float kPtRowHeight = 24.0f;

// The row's name colour for its state bits (bit 0 in the party, bit 1 selected).
uint32_t PtRowNameColour(uint32_t state);
// The most heroes the add-hero list lets the player take along (the hero limit, at most 7).
uint32_t PtHeroAddLimit();
// 1 when the add-hero list should show: the own party is below the map's maximum and the
// player has fewer heroes along than PtHeroAddLimit.
uint32_t PtHeroAddListWanted();

// The heroes the add-hero list offers after its prompt, in order: by primary profession 1 to
// 10, roster heroes not with the player; those the character service flags cannot be chosen.
struct PtHeroAddItem {
    uint32_t hero;
    uint32_t enabled;
};
void PtHeroAddListItems(std::vector<PtHeroAddItem>* out);
// What choosing an item of the add-hero list does: the prompt (0) nothing, a hero request 35
// (ids the request cannot carry are logged and dropped). 1 when the request was sent.
int PtHeroAddChoose(uint32_t hero);

intptr_t PtSearchHeroListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtSearchHenchmanListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtSearchHeroRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtSearchHenchmanRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtHeroAddListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
