// FeatBoard: the feat board window ("FeatBoard", row 12 of the in-game view's window table):
// the standings of one board set (0-12) that the mission service keeps, on three tabbed pages
// (types 0, 1, 2) of ranked rows: medals for the first three positions, the position number
// from the fourth on, the score and the name; rows with details have a tooltip with the map,
// the page and position, and up to eight detail lines flowing in rows separated by bullets.
//
// Notification 0x10000042 {agent, set} shows a set (the caption names the agent when it is
// valid); the board then asks the mission service for the selected page at once, on every page
// change and every 30 seconds of frame time; 0x10000084 {set, page} refills that page when it
// names the board's set. A set above 12 or a fill for a page that does not exist (server data)
// is logged at level 2 and ignored; an entry's lines beyond eight are not shown.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kFeatSetNone = 13;
constexpr uint32_t kFeatPageCount = 3;
constexpr float kFeatRequestSeconds = 30.0f;

enum : uint32_t {
    kFeatBoardChildDescription = 0,
    kFeatBoardChildPages = 1,
};
enum : uint32_t {
    kFeatEntryChildPosition = 0,
    kFeatEntryChildScore = 1,
    kFeatEntryChildName = 2,
    kFeatEntryChildMedal = 3,
};

// The window's procedure (the record of 0x10000042 is {u32 agent, u32 set}).
intptr_t FeatBoardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A page (the content of each tab's scroll view; creation argument its page type): control
// messages 70 add a row (const MsCliFeatEntry*), 71 remove every row.
intptr_t FeatPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A row (creation argument the const MsCliFeatEntry*), and its tooltip (data {set, page type,
// position}).
intptr_t FeatEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t FeatDetailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Tab titles and page headings by page type (100298 for others).
uint32_t FeatPageTitle(uint32_t pageType);
uint32_t FeatPageHeading(uint32_t pageType);
