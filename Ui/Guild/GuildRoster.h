// GuildRoster: the roster page of the guild page (page 0 of the page table, form "GuildRoster"):
// the members grouped by rank, one collapsible category per rank (leader, officers, members,
// guests, invited members), each sorted with present members first; the guild's tabard beside
// the list. The page follows the guild service's member notifications (0x100000D5-0x100000D7),
// the player's rank (0x100000CC) and the guild's record (0x100000CD), and once a minute re-reads
// the durations members have been offline.
//
// GuildRosterListProc is the list of categories (control messages below); GuildMemberCategoryProc
// one category (creation argument: the rank): a group header with the rank's caption and counts,
// the member rows (GuildMember.h) and, in the guest and invited-member categories, the hint and
// the invitation editor for players who may invite. Whether a category is collapsed is kept in
// the guild context.
//
// Member notifications are outside data: one without its record or naming a member the service
// does not list is logged and dropped; counts never go below zero.
// Threads: main thread only.
#pragma once

#include "Client/Svc/Guild/GuCliApi.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

enum : uint32_t {
    kGuildRosterChildMembers = 0,
    kGuildRosterChildTabard = 1,
    kGuildRosterListChildView = 0,
    kGuildCategoryChildHeader = 0,
    kGuildCategoryChildEditor = 1,
    kGuildCategoryChildMembers = 2,
    kGuildCategoryChildHint = 3,
};

// Control messages of the roster list.
enum : uint32_t {
    kGuildRosterAdd = 70,          // wparam: member record; the caption follows
    kGuildRosterAddBatch = 71,     // wparam: member record; captions later with 72
    kGuildRosterCaptions = 72,
    kGuildRosterRemove = 73,       // wparam: member id
    kGuildRosterChange = 74,       // wparam: member record
    kGuildRosterClear = 75,
    kGuildRosterInviteFlag = 76,   // wparam: keep the guest and invited-member categories
    kGuildRosterSelectFirst = 77,  // reply: the member id selected (lparam uint32_t*, optional)
    kGuildRosterTick = 78,
};

// Control messages of a member category.
enum : uint32_t {
    kGuildCategoryDeselect = 70,
    kGuildCategoryIsEmpty = 72,    // reply
    kGuildCategoryAdd = 73,        // wparam: member record
    kGuildCategoryAddBatch = 74,   // wparam: member record
    kGuildCategoryCaption = 75,
    kGuildCategoryRemove = 76,     // wparam: member id; reply 1 when it was listed
    kGuildCategoryChange = 77,     // wparam: member record; reply 1 when it was listed
    kGuildCategorySelectFirst = 78, // reply: the member id (0 when empty)
    kGuildCategoryTick = 79,       // wparam: the time (ms)
    kGuildCategoryCounts = 80,     // reply: count | online count << 16 (for checks)
    kGuildCategoryCaptionText = 81, // reply: the coded caption (const wchar_t*, for checks)
};

// The order of the categories by rank (leader first, invited members last).
uint32_t GuildRankSortKey(uint32_t rank);
// The caption text of a rank's category.
TextId GuildRankCaption(uint32_t rank);
// The member order: true when `a` sorts after `b` at `nowMs` (present members first, by name;
// then members with offline minutes by unit and count of the time offline, then by name).
bool GuildMemberSortsAfter(const GuildMemberRecord& a, const GuildMemberRecord& b, uint32_t nowMs);

intptr_t GuildRosterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildRosterListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildMemberCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
