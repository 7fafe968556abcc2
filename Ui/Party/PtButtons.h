// PtButtons: the buttons beside the own party's roster. CPartyButtonFrame (PtPartyButtonProc):
// kick a member, leave the party or open the party search, by its creation argument (the type);
// and CJoinFrame (PtJoinProc), where the party's leader accepts or declines the invitations the
// party received.
//
// CPartyButtonFrame stands on the standard button skin. Messages: 81 with a PtSelection* (the
// roster's selection) stores it and refreshes; 82 presses the button. It raises notification 9
// before every press and 10 after every refresh of its visibility.
// CJoinFrame: children 0 a scrollable view with a roster of received invitations, 1 accept and
// 2 decline. It raises notification 6 with 1 when the first invitation arrives and 0 when the
// last goes. Requests not sent (not the leader, no connection) leave the buttons as they were.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Party/PtUtil.h"

#include <cstdint>

enum : uint32_t {
    kPtButtonKick = 0,
    kPtButtonLeave = 1,
    kPtButtonSearch = 3,

    kPtButtonMsgSelection = 81,
    kPtButtonMsgPress = 82,
    kPtButtonNotifyPress = 9,
    kPtButtonNotifyShown = 10,

    kPtJoinChildView = 0,
    kPtJoinChildAccept = 1,
    kPtJoinChildDecline = 2,
    kPtJoinNotifyReceived = 6,

    // The party search window is asked to open or close with this broadcast.
    kPtMsgToggleSearch = 0x100001A7,
};

intptr_t PtPartyButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtJoinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
