// PtFrame: the party window (PtFrameProc), child 89 "Party" of the in-game view. It holds one
// content child chosen at creation: 0 a scrollable view with the own party's roster (inside a
// team instance), 1 the formation panel (outposts and towns), 2 the observe panel (observer
// mode). The window carries the dialog decoration, tinted with the shown team's colour, a title
// with the party's size and maximum, and fits its size to its content whenever the party or the
// content changes.
//
// Messages: 70 with child 1 forwarded to it, else whether child 2 exists; 71 (argument) goes to
// child 1 as 72; 72 (argument) to child 2 as 71; 73 (flag) to child 1 as 73; 0x100001A8 a new
// random team tint; the party-change notifications retitle (own party) and refit.
// Notifications to the view: 6 close; 7 (from the observe panel); 8 with the formation panel's
// answer record.
//
// Server data is checked: a team instance without an own party leaves the window empty (logged),
// and a team that the team table does not know leaves the decoration untinted.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kPtFrameChildRoster = 0,
    kPtFrameChildFormation = 1,
    kPtFrameChildObserve = 2,

    kPtFrameMsgQuery = 70,
    kPtFrameMsgMission = 71,
    kPtFrameMsgObserved = 72,
    kPtFrameMsgSelectOpen = 73,

    kPtFrameNotifyClose = 6,
    kPtFrameNotifyObserve = 7,
    kPtFrameNotifyAnswer = 8,

    // Decoration flags by place: a team instance, an outpost that forms parties, and the
    // compact form of other places.
    kPtFrameDecoInstance = 0x5B,
    kPtFrameDecoParty = 0x58,
    kPtFrameDecoCompact = 0x40,

    kPtFrameTintAlpha = 190,

    // Asks for a new random team tint.
    kPtFrameMsgRetint = 0x100001A8,
};

intptr_t PtFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The decoration flags a window created now would use.
uint32_t PtFrameDecorationFlags();
