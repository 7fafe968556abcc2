// ObGameList: the parts of the observer selection window below its buttons: the list of
// observable matches in collapsible categories with the selected match's card above them
// (ObGameListProc, CObGameListFrame), a category (ObGameCategoryProc, CObGameCategoryFrame),
// a match row (ObGameEntryProc, CObGameEntryFrame), the card (ObGameCardProc, CObGameCardFrame)
// and the automatic observation's check box with its countdown (ObAutoObserveProc,
// CObAutoObserveFrame).
//
// The list shows what the window's ObGameSelectState holds: message 80 builds it again from a
// const ObGameSelectState* and 81 selects a game id (0 clears) without notification. It raises
// 6 {code, expanded} when a category was folded or unfolded, 7 with the game id when a match was
// activated (double click) and 8 with the game id (0 when cleared) when the player selected one.
//
// The card (message 71 with a game id, 0 for none) shows the two teams with their colours and
// emblems, the map and the running time, counted up by whole minutes every 30 seconds from the
// record's minutes. A match the card no longer finds is logged at level 2 and the card hides.
//
// The automatic observation control: child 0 the check box (remembered in flag preference 26),
// child 1 the countdown text while it is on. It counts 15 seconds on the frame clock and raises
// 6 when they passed; message 70 starts the count again.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>

class ObGameSelectState;

enum : uint32_t {
    kObListChildView = 0,
    kObListChildCard = 1,
    kObListMsgBuild = 80,
    kObListMsgSelect = 81,
    kObListNotifyFolded = 6,
    kObListNotifyActivated = 7,
    kObListNotifySelected = 8,

    kObCategoryChildHeader = 0,
    kObCategoryChildRows = 1,

    kObEntryChildIcon = 0,
    kObEntryChildSelect = 1,
    kObEntryChildEvent = 2,
    kObEntryChildTitle = 3,

    kObCardChildTeam1 = 0,
    kObCardChildTeam2 = 1,
    kObCardChildVersus = 2,
    kObCardChildMission = 3,
    kObCardChildTime = 4,
    kObCardChildTabard1 = 5,
    kObCardChildTabard2 = 6,
    kObCardChildImage = 7,
    kObCardMsgShow = 71,

    kObAutoChildBox = 0,
    kObAutoChildCountdown = 1,
    kObAutoMsgRestart = 70,
    kObAutoNotifyDue = 6,
    kObPrefAutoObserve = 26,
};

// The countdown's text: text 50511, a blank and text 1130 {minutes, seconds} ("%02i" each).
std::wstring ObCountdownText(float seconds);
// The observer icon word of a map's constant record (0 for no map).
uint32_t ObMapObserverIcon(uint32_t mapId);

intptr_t ObGameListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ObGameCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ObGameEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ObGameCardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ObAutoObserveProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The category frame of a code in a list (0 when none).
FrameId ObGameListCategory(FrameId list, uint32_t code);
// The row frame of a game id in a category.
FrameId ObGameCategoryRow(FrameId category, uint32_t game);
// The automatic control: on, and the countdown in seconds (negative while running).
struct ObAutoReadout {
    uint32_t on;
    float countdown;
};
ObAutoReadout ObAutoObserveRead(FrameId control);
