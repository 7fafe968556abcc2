// PtMinions: the minion window (PartyMinionsProc), a second window on the own party's allied
// agents: those the character service marks as minions, which the party roster leaves out. Its
// content is a CMinionRosterFrame (PtMinionContentProc) in a scrollable view.
//
// PartyMinionsProc: child 0 the scrollable view. Notification 6 to the parent when closed
// (close box); it fits its size to the roster (a default of 200 x 50, grown to what the content
// wants at the current width) when the roster reports a change and on the party changes.
//
// CMinionRosterFrame: creation argument a pointer to the party id (0 = the own party).
// Children: 1 the agents whose character flags word has 0x100, 2 those with 0x4000 (0x4000 wins
// when both are set); 4 and 5 their group headers, shown while their list has a row. Styles:
// 0x8000 builds nothing; 0x1000 leaves out agents without flag 0x400; the low 15 bits go on to
// the rows (CTeamAgentFrame, keyed by agent id).
// Messages: 70 the selection into a PtSelection*; 71 the changed flag into a uint32_t* (then
// cleared); 12 enabling. Notification 7 with the PtSelection after every selection change.
//
// The party service's notifications are server data: an ally listed twice and the removal of an
// ally that is not listed are logged and ignored.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kPtMinionsChildView = 0,
    kPtMinionsNotifyClose = 6,

    kPtMinionListFirst = 1,  // character flag 0x100
    kPtMinionListSecond = 2, // character flag 0x4000
    kPtMinionHeaderFirst = 4,
    kPtMinionHeaderSecond = 5,

    kPtMinionStyleNone = 0x8000,
    kPtMinionStyleFlagged = 0x1000,

    kPtMinionMsgSelection = 70,
    kPtMinionMsgChanged = 71,
    kPtMinionNotifySelection = 7,
};

intptr_t PartyMinionsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtMinionContentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The in-game view's window table knows the window's procedure by this name.
inline constexpr FrameProc PtMinionRosterProc = &PartyMinionsProc;
