// PtObserve: the party window's content while the player observes a match: the observe panel
// (CObservePanelFrame, PtObserveProc), a row of team buttons over the chosen team's roster; the
// team switch (CObserveSwitchFrame, PtObserveSwitchProc); and its buttons (CObserveButtonFrame,
// PtObserveButtonProc), each drawn in its team's colour. Teams are named by the party id of
// their first entry in the team table, which is also the id the rosters show.
//
// Observe panel: children 0 the switch, 1 a scrollable view with the chosen team's roster.
// Messages: 70 (float*) the roster's wanted height; 71 (words, the fifth the party) select a
// team. Notifications: 6 with the party whenever a roster is shown; 7 with the switch's menu
// record; 8 when the roster's size changed.
// Team switch: one radio button per team (child id party + 1) and the menu button (child 0),
// 24 x 24, left to right from the bottom-left corner, 1 apart and 8 before the menu button,
// wrapping into rows 25 units apart. Messages: 70 (uint32_t*) the selected party; 71 (words, the
// fifth the party) select. Notifications: 6 with the party the player picked; 7 with
// {x1, y1, x2, y2 (floats), selected party} when the menu button is pressed.
// Team button: 81 with a party builds its material: the team colour (team colour 7 where the
// team table names no colour, logged), with the emblem of the guild the party plays for over it
// when the team table shows one; drawn with its coordinates turned a quarter turn. Checked
// state 71/72, pressed 73 (the button control's).
//
// A team key without a first member is skipped (logged); a panel asked to show party 0 shows
// nothing. Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kPtObserveChildSwitch = 0,
    kPtObserveChildView = 1,
    kPtObserveMsgHeight = 70,
    kPtObserveMsgSelect = 71,
    kPtObserveNotifyShown = 6,
    kPtObserveNotifyMenu = 7,
    kPtObserveNotifyResized = 8,

    kPtObserveSwitchMenu = 0,
    kPtObserveSwitchMsgSelected = 70,
    kPtObserveSwitchMsgSelect = 71,
    kPtObserveButtonMsgTeam = 81,
    kPtObserveButtonSize = 24,
    kPtObserveButtonStyle = 0x850000,
    kPtObserveMenuStyle = 0x1000000,
};

// The texture transform of a team button's material: a quarter turn of its coordinates.
inline constexpr float kPtObserveQuarterTurn[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};

// The menu button's record (notification 7).
struct PtObserveMenuRecord {
    float x1, y1, x2, y2;
    uint32_t selected;
};

intptr_t PtObserveProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtObserveSwitchProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t PtObserveButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
