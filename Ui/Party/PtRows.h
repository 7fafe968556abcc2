// PtRows: the rows of the party roster and the small buttons they carry.
//
// Every row is created in one of the roster's lists with a PtRowArgs* {party id, the party
// service's entry}; its child id is its key. It reports a click as notification 7 with a
// PtSelection, and is told the roster's selection with control message 70 carrying one.
//
//   PtPlayerRowProc (CPlayerFrame)       a player: children 0 name bar, 1 status menu (own row,
//                                        outpost, not observing), 2 assist button, 3 add-hero
//                                        list (own row), hero agent id + 4 per hero (slots 0-6,
//                                        kept without gaps)
//   PtHeroRowProc (CHeroFrame)           a hero under its owner's row: 0 name bar, 1 the
//                                        commander button (own heroes); 72 its slot
//   PtHenchmanRowProc (CHenchmanFrame)   0 name bar
//   PtTeamAgentRowProc (CTeamAgentFrame) a pet or allied agent: 0 name bar, 1 commander button
//                                        while the agent is a pet; raises 6 with the agent when
//                                        its pet record changed (the roster sorts it again)
//   PtPartyEntryProc (CPartyEntryFrame)  a party of an invitation list: 1 "Selection", 0
//                                        "NameProf" (the leader), 2 "TxtCount"; forms
//                                        "PartyEntry" (two or more members, with a tooltip) and
//                                        "PartyEntry-NoCount"
//   PtAssistButtonProc (CAssistButtonFrame)  32 x 16; 81 side bit (reply), 82 side, 83 marked
//   PtAgentCommanderBtnProc              a 20 x 20 toggle button over the button control
//   PtStatusIconProc                     the status menu's icon and entries
//   PtNameBarProc                        the member's name bar over the agent status bar
//
// Server data that does not fit (a hero slot beyond seven, a hero listed twice or removed
// without being listed, a status value other than 1 or 2, pairs too large to pack) is logged
// and ignored.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Party/PtUtil.h"

#include <cstdint>

struct PtRowArgs {
    uint32_t party;
    const void* entry; // PartyPlayerMember, PartyHeroMember, PartyAgentMember or an agent id word
};

enum : uint32_t {
    kPtRowMsgSelection = 70,
    kPtRowNotifyClick = 7,
    kPtRowNotifyRefresh = 6,

    kPtNameBarMsgAgent = 70,
    kPtNameBarMsgActive = 71,
    kPtNameBarMsgPlayer = 72,
    kPtNameBarMsgSelected = 73,
    kPtNameBarNotifyClick = 6,

    kPtPlayerChildName = 0,
    kPtPlayerChildStatus = 1,
    kPtPlayerChildAssist = 2,
    kPtPlayerChildAddHero = 3,
    kPtPlayerHeroChildBase = 4,
    kPtPlayerHeroSlots = 7,

    kPtHeroChildName = 0,
    kPtHeroChildButton = 1,
    kPtHeroMsgSlot = 72,

    kPtTeamAgentChildName = 0,
    kPtTeamAgentChildButton = 1,

    kPtEntryChildName = 0,
    kPtEntryChildSelection = 1,
    kPtEntryChildCount = 2,

    kPtAssistMsgSide = 81,
    kPtAssistMsgSetSide = 82,
    kPtAssistMsgMark = 83,
    kPtAssistBitMarked = 1,
    kPtAssistBitRight = 2,

    kPtRowStyleReceived = 0x8000, // a party entry of the received-invitation list
};

// Colours of a party entry's name and count.
inline constexpr uint32_t kPtEntrySelected = 0xFFFFEAB8u;
inline constexpr uint32_t kPtEntryNormal = 0xFFF0F0F0u;

intptr_t PtNameBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtPlayerRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtHeroRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtHenchmanRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtTeamAgentRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtPartyEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtAssistButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtAgentCommanderBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtStatusIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The name bar's height for the height its base answered at the pixel size (UI units per
// screen pixel): 4 more above one unit per pixel, rounded up to whole pixels.
float PtNameBarHeight(float baseHeight, float pixelSize);

// The status menu's choice: 1 asks the server to set the local player's status flag, 2 to
// clear it (request 182), each only when the flag differs; other values are logged. 1 when sent.
int PtStatusMenuChoose(uint32_t value);

// The assist button's label is drawn only on a marked button and only for a key name of one
// or two characters.
uint32_t PtAssistLabelShown(uint32_t state, uint32_t nameLength);
// The image of the status icon for the item kind and state (-1: nothing drawn; -2: a state
// the icon does not know) with the local player's status flag and whether it is enabled.
// Kinds 4 and 5 use the 22 x 22 sheet (18 + n), kinds 1 and 2 the 24 x 24 sheet.
int32_t PtStatusIconImage(uint32_t kind, uint32_t state, uint32_t flag, uint32_t enabled);
