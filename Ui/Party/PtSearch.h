// PtSearch: the party search window (PtSearchProc, CPartySearchFrame): three tabs (parties,
// heroes, henchmen) over the lists of PtSearchList and PtHeroLists, ten action buttons shown and
// enabled by the selection and the request state, the status line and the controls with which
// the leader lists the own party (check box 11 and CSearchDescriptionFrame, child 12: the
// listing kind's drop list and a description edit of 32 characters). The tab that was open
// last is kept in the game-view context (in memory while no context exists).
//
// Requests the window sends (the party search's, the henchman and the hero requests) go out only when the service's own
// conditions hold; the window never changes its buttons on a request it sent, only on the service's notifications. A
// selection or listing that vanished between notifications is logged at level 2 and nothing is done. Threads: the frame
// system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    kPtSearchChildAccept = 0,
    kPtSearchChildAddHero = 1,
    kPtSearchChildAddHenchman = 2,
    kPtSearchChildDecline = 3,
    kPtSearchChildClose = 4,
    kPtSearchChildAsk = 5,
    kPtSearchChildRemove = 6,
    kPtSearchChildWithdraw = 7,
    kPtSearchChildWhisper = 8,
    kPtSearchChildReport = 9,
    kPtSearchChildAllLanguages = 10,
    kPtSearchChildListed = 11,
    kPtSearchChildDescription = 12,
    kPtSearchChildPages = 13,
    kPtSearchChildStatus = 14,

    kPtSearchTabParties = 0,
    kPtSearchTabHeroes = 1,
    kPtSearchTabHenchmen = 2,
    kPtSearchTabCount = 3,

    kPtSearchDescChildEdit = 0,
    kPtSearchDescChildKind = 1,
    kPtSearchDescriptionMax = 32,

    kPtSearchMsgOpened = 0x100001A6,
    kPtSearchMsgClosed = 0x100001A4,
    kPtSearchMsgQueryOpen = 0x100001A5,
};

// The button bit of a child (0 for the close button and the other children).
uint32_t PtSearchButtonBit(uint32_t child);

// The buttons a tab shows and disables for its selection (bits of PtSearchButtonBit).
struct PtSearchButtons {
    uint32_t show;
    uint32_t disable;
};
PtSearchButtons PtSearchButtonMasks(uint32_t tab, uint32_t selected, uint32_t ownSize);
// Party search is allowed on the current map.
uint32_t PtSearchAllowedHere();
// The tab to open: from start the first enabled one in cyclic order (start when none is).
uint32_t PtSearchPickTab(uint32_t start, const uint32_t enabled[kPtSearchTabCount]);
// Lists the own party with this description and kind (target 0 for none): nothing when the
// listing has that description and kind already, only the kind (181) when only it differs,
// else the listing (177). Returns the request sent (0 for none).
uint32_t PtSearchListOwn(const std::wstring& description, uint32_t kind, uint32_t target);

intptr_t PtSearchProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtSearchDescriptionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The tab remembered for the next opening.
uint32_t PtSearchRememberedTab();
void PtSearchSetRememberedTab(uint32_t tab);
