// GuildAlliance: the alliance page of the guild page (page 3 of the page table, form
// "GuildAlliance", or "GuildAlliance-IncomingInvites" while the guild has incoming alliance
// invitations and their list shows).
//
// GuildAllianceProc is the page: the alliance list, the leading guild's tabard and the actions
// the player's rank and the selected guild allow (remove a guild, leave the alliance, cancel an
// alliance invitation, travel to the selected guild's hall, leave the hall). One request at a
// time: while the page's request is pending every action is disabled; its result, or a request
// the registry did not send, ends the wait. A double click on a guild presses leave-hall or
// travel.
//
// GuildAllianceListProc groups the alliance's guilds into categories by alliance rank (leading
// guild, member guilds, invited guilds; GuildAllianceCategoryProc), keeps one guild selected and
// reports it (notification 7 with the guild index; 6 for a double click). The invited-guilds
// category offers the alliance leader the invitation editor, with a hint why inviting is or is
// not possible. GuildAllianceMemberProc is one guild's row: name and tag, faction points, join
// date, tabard and the selection highlight.
//
// Guild names and tags come from the server and are shown as literal text; a guild the service
// does not describe shows empty texts (logged).
// Threads: main thread only.
#pragma once

#include "Client/Svc/Guild/GuCliApi.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

enum : uint32_t {
    kGuildAllianceChildList = 0,
    kGuildAllianceChildTabard = 1,
    kGuildAllianceChildInvites = 2,
    kGuildAllianceChildRemove = 3,
    kGuildAllianceChildLeave = 4,
    kGuildAllianceChildLeaveHall = 5,
    kGuildAllianceChildCancel = 6,
    kGuildAllianceChildTravel = 7,
    kGuildAllianceChildConfirm = 8,
    kGuildAllyChildSelection = 0,
    kGuildAllyChildTabard = 1,
    kGuildAllyChildFaction = 2,
    kGuildAllyChildTitle = 3,
    kGuildAllyChildJoinDate = 4,
};

// Control messages of the alliance list.
enum : uint32_t {
    kGuildAllianceAdd = 70,        // wparam: alliance entry
    kGuildAllianceRemove = 71,     // wparam: guild index
    kGuildAllianceChange = 72,     // wparam: alliance entry
    kGuildAllianceClear = 73,
    kGuildAllianceLeaderFlag = 74, // wparam: keep the invited-guilds category
    kGuildAllianceSelectFirst = 75, // reply: the guild index (lparam uint32_t*, optional)
};

// Control messages of an alliance category.
enum : uint32_t {
    kGuildAllyCategoryDeselect = 70,
    kGuildAllyCategoryAdd = 72,        // wparam: alliance entry
    kGuildAllyCategoryIsEmpty = 73,    // reply
    kGuildAllyCategoryRemove = 74,     // wparam: guild index; reply 1 when it was listed
    kGuildAllyCategorySelectFirst = 75, // reply: the guild index (0 when empty)
    kGuildAllyCategoryChange = 76,     // wparam: alliance entry; reply 1 when it was listed
    kGuildAllyCategoryCount = 77,      // reply: the count (for checks)
    kGuildAllyCategoryCaptionText = 78, // reply: the coded caption (const wchar_t*, for checks)
};

constexpr uint32_t kGuildAllyColourTitle = 0xFFF0F0F0u;
constexpr uint32_t kGuildAllyColourSelected = 0xFFFFEAB8u;

// The caption text of an alliance rank's category.
TextId GuildAllianceCaption(uint32_t rank);

intptr_t GuildAllianceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildAllianceListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildAllianceCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildAllianceMemberProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
