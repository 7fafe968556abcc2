// AttribFrame: the attributes window (row 8 "Attributes" of the in-game view's window table). It
// shows the player's own character: the doll, the name, the profession line, the experience panel
// and three pages (factions 1, titles 2, the character summary 0). The window reopens on the page
// that showed when a window was last closed (1 for a new process).
//
//   AttribFrameProc      the window: children 0 the experience panel, 1 the doll, 2 the pages,
//                        3 the name, 4 the profession line
//   AttribXpPanelProc    the experience panel: 0 the level bar (tooltip AttribXpTipSource), 1 and 2
//                        the level and the attribute-point fields
//
// Experience from the server that lies outside the level's bounds is clamped to the bar. A
// character without professions shows no profession line.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kAttribFrameChildXp = 0,
    kAttribFrameChildDoll = 1,
    kAttribFrameChildPages = 2,
    kAttribFrameChildName = 3,
    kAttribFrameChildProfession = 4,
    kAttribPageSummary = 0,
    kAttribPageFactions = 1,
    kAttribPageTitles = 2,
};

intptr_t AttribFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribXpPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The profession line of two professions (0 = none); null when both are 0. Short names with
// `abbreviated`.
const wchar_t* AttribProfessionText(uint32_t primary, uint32_t secondary, uint32_t abbreviated);
// The experience tooltip's text.
const wchar_t* AttribXpTipText();
