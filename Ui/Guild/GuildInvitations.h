// GuildInvitations: the incoming guild invitations. Kind 0 invites the player's guild into an
// alliance, kind 1 is a guest invitation to a guild's hall, kind 2 a membership invitation.
//
// GuildInvitationListProc (creation argument: the kind) lists the invitations of one kind (rows
// in a scrolling view with the panel's art) with a header and the accept and decline buttons: alliance invitations only for the guild leader
// (rank 5), guest invitations only accepted (by travelling to the hall, no request; the button is
// hidden where travel is not allowed), membership invitations accepted or declined. Accepting
// and declining go through the request registry; the row stays marked while its request is
// pending, until a failure result clears the mark, or the service removes the invitation. One
// acceptance may be pending at a time; a successful acceptance ends the list's pending mark at
// once. The list follows 0x100000CC (rank), 0x100000D2/0x100000D3 (added, removed) and
// 0x100000DC (results).
//
// GuildInvitationProc is one row (creation argument: the invitation record): the guild's name
// and tag, the inviter and date, and for guest invitations the time left before the 480 minutes
// run out (text 519 with whole hours, a part hour counting as one, or text 520 with minutes),
// refreshed every 30 seconds. Control messages 70 (deselected) and 71 (selected) colour its
// guild name and set its selection highlight (child 3, which also lights while the pointer is
// over the row). A press asks for the selection (notification 7), a double click notifies 8.
//
// GuildInviteIncomingProc is the incoming-invitations page: the guest list (child 3) always, and
// without a guild a title, a line of text and the membership list (child 2).
// Threads: main thread only.
#pragma once

#include "Client/Svc/Guild/GuCliApi.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGuildInviteKindAlliance = 0,
    kGuildInviteKindGuest = 1,
    kGuildInviteKindMember = 2,
    kGuildInviteExpiryMinutes = 480,
};

// Children of a list, of a row and of the incoming page.
enum : uint32_t {
    kGuildListChildHeader = 0,
    kGuildListChildRows = 1,
    kGuildListChildAccept = 2,
    kGuildListChildDecline = 3,
    kGuildRowChildGuild = 0,
    kGuildRowChildInviter = 1,
    kGuildRowChildTime = 2,
    kGuildRowChildSelect = 3, // the selection highlight, under the texts
    kGuildIncomingChildTitle = 0,
    kGuildIncomingChildText = 1,
    kGuildIncomingChildMember = 2,
    kGuildIncomingChildGuest = 3,
};

constexpr uint32_t kGuildRowColourSelected = 0xFFFFEAB8u;
constexpr uint32_t kGuildRowColourNormal = 0xFFF0F0F0u;

struct GuildTimeLeft {
    uint32_t hours;
    uint32_t minutes;
};
inline bool operator==(const GuildTimeLeft& a, const GuildTimeLeft& b) { return a.hours == b.hours && a.minutes == b.minutes; }

// The time left of a guest invitation that had `elapsedMinutes` when it arrived at `arrivalMs`;
// never negative, {0, 0} once expired.
GuildTimeLeft GuildInviteTimeLeft(uint32_t elapsedMinutes, uint32_t arrivalMs, uint32_t nowMs);

intptr_t GuildInvitationListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildInvitationProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildInviteIncomingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Control messages of a list: 80 the pending acceptance (0 = none), 81 the pending request of
// the row of invitation index wparam; both answer the context.
enum : uint32_t {
    kGuildListMsgPending = 80,
    kGuildListMsgRowPending = 81,
};
