// AttribTitles, AttribFactions: two pages of the attributes window.
//
// AttribTitlesPageProc lists every title in which the player's character has points, sorted by
// AttribTitleCompare; a row (AttribTitleRowProc, child id = title id) shows a check box that
// displays the title's rank with the character's name (requests 94 and 95; a request that did not
// leave puts the box back), the rank name and a labelled bar toward the next rank, with a tooltip
// (AttribTitleTipSource). Rows come as titles gain points and are never removed while the page
// exists; a changed title re-sorts its row.
//
// AttribFactionsPageProc lists four faction standings (AttribFactionRowProc, child id = faction
// type 0-3): an icon, the faction's name and a bar of points against the cap, with a tooltip
// (AttribFactionTipSource). Type 2 always shows and stands first; the others show on a map of
// world index 2 or while any faction total is non-zero.
//
// Both pages are a scrolled frame list; a row knows whether it is the first or last shown row
// (message 70 with bit 0 first, bit 1 last) and separates itself from the next with a divider.
//
// Title data comes from the server: a missing next rank shows the title as at its highest rank,
// points outside the rank's bounds are clamped to the bar, and label, description and rank name
// texts that are not valid coded texts are logged and left out.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct CharCliTitleTrack;

enum : uint32_t {
    kAttribTitleTenths = 0x1,      // points in tenths; the bar runs to 1000
    kAttribTitleShowsNext = 0x2,   // the label shows the points and the next threshold
    kAttribTitleNoNext = 0xFFFFFFFFu,
    kAttribFactionTypes = 4,
    kAttribFactionWorld = 2,
    kAttribRowFirst = 0x1,
    kAttribRowLast = 0x2,
    kAttribRowMsgFlags = 70,
};

// Title row children and faction row children.
enum : uint32_t {
    kAttribTitleChildBox = 0,
    kAttribTitleChildDivider = 1,
    kAttribTitleChildBar = 2,
    kAttribTitleChildRank = 3,
    kAttribFactionChildDivider = 0,
    kAttribFactionChildIcon = 1,
    kAttribFactionChildBar = 2,
    kAttribFactionChildName = 3,
};

inline constexpr uint32_t kAttribFactionNameColour = 0xFFFFEAB8u;

struct AttribProgress {
    uint32_t maximum, value;
};

// The title's bar: tenths run to 1000; at the highest rank (or without a next rank record) 1 of
// 1; else the points within the rank, clamped to it.
AttribProgress AttribTitleProgress(const CharCliTitleTrack& title);
// Whether the title stands at its highest rank (no next threshold, or no record of the next rank).
uint32_t AttribTitleAtTop(const CharCliTitleTrack& title);
// The row order of the titles page: 1 when title p sorts after title q.
uint32_t AttribTitleOrder(uint32_t p, uint32_t q);
uint32_t AttribTitleCompare(FrameId p, FrameId q);
// The bar's label and the tooltip text of a title (for tests and the window).
const wchar_t* AttribTitleLabel(uint32_t title);
const wchar_t* AttribTitleTipText(uint32_t title);
// Whether the faction rows 0, 1 and 3 show: a map of world index 2 or a non-zero total.
uint32_t AttribFactionsShown();
const wchar_t* AttribFactionTipText(uint32_t type);

// The row flags of every row of a page's list (first and last shown), sent as message 70.
void AttribRowFlagsApply(FrameId list);
// The divider of a row: destroyed for the last row, else made when missing.
void AttribRowDivider(FrameId row, uint32_t childId, uint32_t flags);
// Below a row that is not the last: a gap, then the divider.
void AttribRowPlaceDivider(FrameId row, uint32_t childId, uint32_t flags, struct FrameRect* rect);
// A shown child's wanted size ({0, 0} for a hidden or missing one).
FrameSize AttribRowMeasure(FrameId child, FrameSize available);
// A row's message 70: the divider and the size follow changed flags.
void AttribRowFlagsChanged(FrameId row, uint32_t* stored, uint32_t flags, uint32_t divider);
// A page's child 0: the scrolled frame list with the list background.
FrameId AttribPageCreateView(FrameId page);
inline constexpr float kAttribRowGap = 6.0f;

intptr_t AttribTitlesPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribTitleRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribFactionsPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribFactionRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
