// PtFormation: the formation panel (CFormationFrame, PtFormationProc), the party window's
// content in outposts and towns, where a player forms a party and its leader takes it into a
// mission or a battle; and its parts: the invite bar with the own party's roster
// (CInviteBarFrame, PtInviteBarProc), the invite button (CInviteButtonFrame,
// PtInviteButtonProc) and the normal/hard mode choice (CModePanelFrame with two
// CModeButtonFrames, PtModePanelProc and PtModeButtonProc).
//
// CFormationFrame children: 0 main button (where the map lets a party enter), 4 party search
// (the start menu offers it and the player has a party), 8 invite bar, 1 kick, 2 leave, 9 join
// panel and 6 its separator (where the map forms parties; the join panel and separator shown
// while invitations are held), 7 mode panel (while the mode choice is offered), 10 and 11 the
// confirmation dialogs (the entry the server offers; a party below the map's minimum).
// Controls: 70 answers 3 where parties are not formed, 4 with the join panel shown, else 2;
// 71 (float*) the invite bar's height at unlimited width; 72 (const uint32_t[2] {map id,
// value}) a mission chosen in the mission selection window; 73 (flag) that window opened or
// closed. Notifications: 6 with the party's answer record (0x1000012B), 7 when the join panel
// came or went (the summed height), 8 when the panel needs a refit.
//
// CInviteBarFrame children: 0 scrollable view with the own party's roster, 1 invite button,
// 2 name box. It raises 6 with the roster's selection (PtSelection*) and 7 when the roster's
// contents changed. Invite presses within 1,000 ms of the last accepted one are dropped (the
// clock is TimeGetMs, compared by unsigned difference); a new candidate agent lifts the lock.
//
// Requests that do not go out (not the leader, nothing pending allowed, no connection) leave
// the panel's state as it was, so it never waits for an answer that cannot come. Server data is
// checked: a map id above 876 and a confirmation without text are logged and ignored.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kPtFormChildMain = 0,
    kPtFormChildKick = 1,
    kPtFormChildLeave = 2,
    kPtFormChildSearch = 4,
    kPtFormChildSeparator = 6,
    kPtFormChildMode = 7,
    kPtFormChildInviteBar = 8,
    kPtFormChildJoin = 9,
    kPtFormChildConfirmEntry = 10,
    kPtFormChildConfirmFull = 11,

    kPtFormMsgQuery = 70,
    kPtFormMsgInviteHeight = 71,
    kPtFormMsgMission = 72,
    kPtFormMsgSelectOpen = 73,

    kPtFormNotifyAnswer = 6,
    kPtFormNotifyJoin = 7,
    kPtFormNotifyRefit = 8,

    // State bits: entering blocked (mission selection open or refused); a request is out.
    kPtFormBlocked = 1u << 0,
    kPtFormSent = 1u << 1,

    kPtInviteChildView = 0,
    kPtInviteChildButton = 1,
    kPtInviteChildEdit = 2,
    kPtInviteNotifySelection = 6,
    kPtInviteNotifyChanged = 7,
    kPtInviteLockMs = 1000,
    kPtInviteNameMax = 20,

    kPtModeChildHard = 0,
    kPtModeChildNormal = 1,
    kPtModeChildText = 2,
    kPtModeMsgRefresh = 70,
};

intptr_t PtFormationProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtInviteBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtInviteButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtModePanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtModeButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The invite bar's target {kind 0 none, 1 agent, 2 player; key}.
void PtInviteBarGetTarget(FrameId bar, uint32_t* kind, uint32_t* key);
