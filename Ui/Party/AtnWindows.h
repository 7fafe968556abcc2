// AtnWindows: the automated tournament window (AtnMainProc, the in-game view's window row 9
// "AutoTourn") and its pages: the tournament list page with its rows and the details pane
// (AtnTournamentList.cpp) and the parties page with the party list, its sections and rows
// (AtnParties.cpp). The windows keep only tournament ids and read the mission service's tables
// again whenever they use them; a tournament the service no longer holds is treated as none.
//
// The window frame (AtnMainProc): creation argument 0, or a pointer to an agent id whose name
// becomes the caption. Control message 70 with a pointer to a tournament id shows that
// tournament's parties page without its back button. It follows 0x10000113, 0x1000015A and
// 0x1000015B (only for the shown tournament and category), answers 0x10000185 by writing 1
// through the asker's UiMsgAnswerRecord and broadcasts 0x10000187 with the plain value 1 on
// creation and 0 on destruction; while the parties page is shown it asks the mission service for
// the category's parties every 5 seconds.
//
// Threads: the main thread (the frame system's), no lock.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/UiMsg.h"

#include <cstdint>

// Window notifications of the tournament window (Ui/UiMsg.h).
constexpr uint32_t kAtnWindowQuery = kUiMsgTournWindowQuery;   // a UiMsgAnswerRecord the open window answers 1
constexpr uint32_t kAtnWindowOpenAt = kUiMsgTournWindowOpenAt; // to the view: a pointer to a u32 tournament id
constexpr uint32_t kAtnWindowOpened = kUiMsgTournWindowOpened; // a plain value: 1 created, 0 destroyed
constexpr uint32_t kAtnWindowToggle = 0x10000169; // to the view

// Children of the window frame.
enum : uint32_t {
    kAtnMainChildParties = 0,
    kAtnMainChildList = 1,
};
// Children of the list page.
enum : uint32_t {
    kAtnSelectChildClose = 0,
    kAtnSelectChildOpen = 1,
    kAtnSelectChildExplain = 2,
    kAtnSelectChildList = 3,
};
// Children of the tournament list.
enum : uint32_t {
    kAtnListChildView = 0,
    kAtnListChildDetails = 1,
};
// Children of the parties page.
enum : uint32_t {
    kAtnPartiesChildDetails = 0,
    kAtnPartiesChildBack = 1,
    kAtnPartiesChildClose = 2,
    kAtnPartiesChildState = 3,
    kAtnPartiesChildCategories = 4,
    kAtnPartiesChildOrder = 5,
    kAtnPartiesChildList = 6,
};
// Children of the party list.
enum : uint32_t {
    kAtnPartyListChildView = 0,
    kAtnPartyListChildEmpty = 1,
};

// The window and its pages.
intptr_t AtnMainProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnTournamentSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnTournamentListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnTournamentEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnTournamentDetailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnViewPartiesProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnPartyListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnPartyListHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnPartyCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AtnPartyEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The party-order menu's button and entry icons (draw elements 1-5, 24 x 24).
intptr_t AtnSortMenuDrawIcon(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
