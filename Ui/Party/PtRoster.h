// PtRoster: the party roster (CRosterFrame, PtRosterProc), the control that lists one party's
// members: its players with their heroes, its henchmen, its pets and other allied agents, and,
// by its style, the party's received or sent invitations. It keeps one selection across all
// its lists and tells its parent when the selection or the member count changes.
//
// Creation argument: a pointer to the party id (0 = the own party).
// Children: 0 players, 1 henchmen, 2 received invitations (style 0x8000 only), 3 pets, 4 other
// allied agents, 5 sent invitations (without style 0x8000); 7 and 8 the headers of lists 4 and
// 3 (shown while their list has rows); 9 the team name (style 0x10000).
// Styles: 0x8000 received-invitation mode (no member lists); 0x10000 the title; 0x4000 the title
// faint; 0x1000 only allied agents with character flag 0x400. The low 15 bits go on to the rows.
// Messages: 70 the selection into a PtSelection*; 71 the changed flag into a uint32_t* (then
// cleared); 12 enabling (rows, title and mouse flags follow).
// Notifications to the parent: 6 with 1 when the first counted row arrives and 0 when the last
// goes; 7 with the PtSelection after every selection change.
//
// The party service's notifications are server data: a row listed twice, a removal of a row
// that is not listed and an invitation reason above 3 are logged and ignored, and the counts
// never go below zero.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Party/PtUtil.h"

#include <cstdint>

enum : uint32_t {
    kPtRosterListPlayers = 0,
    kPtRosterListHenchmen = 1,
    kPtRosterListReceived = 2,
    kPtRosterListPets = 3,
    kPtRosterListAllies = 4,
    kPtRosterListSent = 5,
    kPtRosterLists = 6,
    kPtRosterHeaderAllies = 7,
    kPtRosterHeaderPets = 8,
    kPtRosterTitle = 9,

    kPtRosterStyleReceived = 0x8000,
    kPtRosterStyleTitle = 0x10000,
    kPtRosterStyleFaintTitle = 0x4000,
    kPtRosterStyleFlaggedAllies = 0x1000,

    kPtRosterMsgSelection = 70,
    kPtRosterMsgChanged = 71,
    kPtRosterNotifyCount = 6,
    kPtRosterNotifySelection = 7,
};

intptr_t PtRosterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
