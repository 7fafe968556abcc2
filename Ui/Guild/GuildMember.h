// GuildMember: one member of the roster (a row of a member category, GuildRoster.h) and the
// member's tooltip.
//
// GuildMemberProc (creation argument: the service's member record) shows the action-menu button
// with the status icon, the member's character name and, except for guests, a status text: the
// presence, or how long the member has been offline (in the largest whole unit, refreshed by the
// roster's minute tick). Present members read light gold, offline members grey. A double click
// on a present member whispers to it. The menu offers what the player's rank allows against the
// member's rank, or on the player's own row the own leave action; a chosen action asks for
// confirmation and then goes through the request registry with the member's identity name.
//
// GuildMemberTipProc (creation argument: the member id) shows the names, the join date, the note
// and the status; it refreshes every 30 seconds and when the member changes.
//
// The member id is the service's roster slot. Names and notes come from the server and are shown
// as literal text.
// Threads: main thread only.
#pragma once

#include "Client/Svc/Guild/GuCliApi.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>
#include <vector>

enum : uint32_t {
    kGuildMemberChildMenu = 0,
    kGuildMemberChildName = 1,
    kGuildMemberChildStatus = 2,
    kGuildMemberChildConfirm = 3,
};

// Control messages of a member row: 72 the status it shows (reply), 73 show the member record
// (wparam), 74 refresh the status display at a time (wparam, ms).
enum : uint32_t {
    kGuildMemberMsgShownStatus = 72,
    kGuildMemberMsgShow = 73,
    kGuildMemberMsgTick = 74,
};

constexpr uint32_t kGuildColourPresent = 0xFFFFEAB8u;
constexpr uint32_t kGuildColourOffline = 0xFFA0A0A0u;
constexpr uint32_t kGuildMenuWhisper = 19;

// The service's record of a member id, or null.
const GuildMemberRecord* GuildMemberFind(uint32_t memberId);
// Seconds a member has been offline at `nowMs`: 0 without offline minutes; the time since the
// record arrived counts from 0 when the receive time lies ahead of `nowMs`; saturates.
uint32_t GuildMemberSecondsOffline(const GuildMemberRecord& m, uint32_t nowMs);
struct GuildDuration {
    uint32_t unit;
    uint32_t count;
};
inline bool operator==(const GuildDuration& a, const GuildDuration& b) { return a.unit == b.unit && a.count == b.count; }
// The offline time split into its largest whole unit ({1, 0} without offline minutes).
GuildDuration GuildMemberOfflineDuration(const GuildMemberRecord& m, uint32_t nowMs);
// The text of a presence status (0 offline, 1-3 present).
TextId GuildMemberStatusText(uint32_t status);

// One entry of a member's action menu. `argument`: what slot 7 of the text holds.
enum : uint32_t {
    kGuildMenuArgNone = 0,
    kGuildMenuArgMember = 1,   // the member's character name
    kGuildMenuArgOwnGuild = 2, // the player's guild's name
};
struct GuildMenuEntry {
    uint32_t section;
    uint32_t item; // the request type, or kGuildMenuWhisper
    TextId text;
    uint32_t argument;
    bool enabled;
};
// The entries the player may choose against the member, in menu order (a new section starts
// after a separator).
std::vector<GuildMenuEntry> GuildMemberMenu(const GuildMemberRecord& m);

intptr_t GuildMemberProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildMemberTipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The action button's icon: the status icon art over the toggle button.
intptr_t GuildMemberIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Places the frame's tooltip on the side of the frame away from the screen's middle (a row's
// answer to its rectangle changing).
void UiTooltipPlaceBeside(FrameId frame, const struct FrameRect* rect);
