// GuildFrame: the guild window ("Guild", row 14 of the in-game view's window table) and its guild
// page. The window owns the registry of guild requests (GuildTransaction.h) while it exists and
// hands it every request result (0x100000DC). It shows one child (id 0): nothing until the guild
// service has its data (0x100000CB), then the guild page (CGuildNavFrame, form "GuildNav") when
// the player is in a guild, else the incoming-invitations page (page 2 of the page table). The
// child is rebuilt on 0x100000C8 (joined), 0x100000C9 (left) and 0x100000CB.
//
// The guild page: the header (text 510 with the guild's name and tag as literal text), the
// status line (text 31242 with the guild's figures, faction and region), the travel button
// (shown only at a guild value of 40 or more where travel is allowed; text 512 and leaving the
// hall in the own hall, else text 511 and travelling to it; disabled once pressed) and the four
// pages of the page table in tabs; the selected tab is remembered in the guild context.
//
// The page table: roster, status, incoming invitations (GuildInvitations.h), alliance. The
// pages' owners set their procedures with GuildSetPageProc; an unset page shows nothing.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

enum : uint32_t {
    kGuildPageRoster = 0,
    kGuildPageStatus = 1,
    kGuildPageInvitations = 2,
    kGuildPageAlliance = 3,
    kGuildPageCount = 4,
};

// The window's one child, and the children of the guild page.
enum : uint32_t {
    kGuildChildPage = 0,
    kGuildNavChildHeader = 0,
    kGuildNavChildStatus = 1,
    kGuildNavChildTravel = 2,
    kGuildNavChildPages = 3,
};

struct GuildPage {
    TextId tabText;
    FrameProc proc;
};

// Entry `index` (< kGuildPageCount) of the page table.
const GuildPage& GuildPageGet(uint32_t index);
// Sets a page's procedure; null restores the built-in one.
void GuildSetPageProc(uint32_t index, FrameProc proc);
// A page that shows nothing.
intptr_t GuildEmptyPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

intptr_t GuildFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildNavProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Whether travelling to a guild hall is allowed here: not in world 1 (while observing, the world
// of the map last entered as a participant).
bool GuildTravelAllowed();
// Whether the player stands in the own guild's hall (a map of type 4 while the own guild's flag
// bit 2 is clear).
bool GuildInOwnHallTest();
