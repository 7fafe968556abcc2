// GmFriendsList: the friends window (GmFriendsProc, window table row 13 "Friends"): the
// player's contacts in five groups (online friends, offline friends, ignored players and the two
// lists kept only here), each contact with its status and where it is, edits to add a friend or
// a player to ignore by name, a per-contact action (whisper, befriend, remove, ignore) and the
// player's own status. The contacts are the friends service's (Client/Svc/Chat/FriendApi.h); the
// window follows its notifications 0x10000085-0x10000088.
//
// Frames: the window's child 0 is the list (GmFriendsListProc) while the account connection is
// up, else child 1 the re-authentication panel (UiReauthProc); the account connection's event 43
// (logged in or out) rebuilds it. The list's child 0 is a scrolling view whose content is a frame
// list of row 1 the own-status header (GmFriendsStatusProc) and rows 2-6 the groups
// (GmFriendsGroupProc, creation argument the group number). A group holds row 4 its header, row
// 1 the friend add edit, row 2 the ignore add edit (when its flags have them) and row 3 the
// contacts, sorted by name (GmFriendsEntryProc rows, child id = the friend's slot).
//
// The contacts are outside data (the account server's): a type outside 1-4, a status outside
// 0-4 or a slot without a record is logged (level 2) and the contact is left out; names are
// the service's (cut to their fields, terminated). Adding is guarded by the limits (fewer than
// 100 friends, fewer than 20 ignored players); a request the service could not send leaves the
// edit as it was; the busy notification disables the edits until the next change.
//
// Only one friends window exists at a time (a second is a programming error, asserted, source
// "GmFriendsList"). The groups' expanded bits are shared by the run's windows.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct FriendEntry;

constexpr uint32_t kFriendGroupCount = 5;
constexpr uint32_t kFriendGroupNone = 5;
constexpr uint32_t kFriendsFriendLimit = 100;
constexpr uint32_t kFriendsIgnoreLimit = 20;
constexpr uint32_t kFriendsMsgWhisper = 0x1000008F; // {const wchar_t* character name}
constexpr uint32_t kFriendsTypedMax = 19;           // characters taken from an add edit

// Group flags.
enum : uint32_t {
    kFriendGroupWhisper = 0x01,   // double click whispers; the name in the plain style
    kFriendGroupActions = 0x1F,   // the action set of the contacts' action button
    kFriendGroupAddFriend = 0x20, // the friend add edit
    kFriendGroupAddIgnore = 0x40, // the ignore add edit
};

// Contact actions.
enum : uint32_t {
    kFriendActionWhisper = 0,
    kFriendActionBefriend = 1,
    kFriendActionRemove = 2,
    kFriendActionIgnore = 3,
    kFriendActionRemoveOther = 4,
};

// Children.
enum : uint32_t {
    kFriendsChildList = 0,
    kFriendsChildReauth = 1,
    kFriendsRowStatus = 1,          // rows of the list's content (groups at 2 + group)
    kFriendsRowGroupFirst = 2,
    kFriendsGroupRowAddFriend = 1,  // rows of a group
    kFriendsGroupRowAddIgnore = 2,
    kFriendsGroupRowContacts = 3,
    kFriendsGroupRowHeader = 4,
    kFriendsEntryChildAction = 0,   // children of a contact row
    kFriendsEntryChildName = 1,
    kFriendsEntryChildStatus = 2,
    kFriendsStatusChildName = 0,    // children of the own-status header
    kFriendsStatusChildLabel = 1,
    kFriendsStatusChildList = 2,
};

struct FriendGroupDef {
    uint32_t flags;
    uint32_t header; // text id
    uint32_t hint;   // hint text of the group's add edit (0 without one)
};
extern const FriendGroupDef kFriendGroupTable[kFriendGroupCount];

// Contact colours.
enum : uint32_t {
    kFriendsColourOnline = 0xFFFFEAB8u,
    kFriendsColourOffline = 0xFFA0A0A0u,
    kFriendsColourOther = 0xFFF0F0F0u,
    kFriendsColourHover = 0xFFFFF5DFu,
};

// The group a contact is shown in (kFriendGroupNone: not shown; a type or status outside its
// range is logged).
uint32_t GmFriendsGroupOf(const FriendEntry* entry);
// The list type a contact added in a group gets.
uint32_t GmFriendsTypeOfGroup(uint32_t group);
// The own-status drop list: the status of entry i, and the entry of a status.
uint32_t GmFriendsStatusOfEntry(uint32_t entry);
uint32_t GmFriendsEntryOfStatus(uint32_t status);

intptr_t GmFriendsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmFriendsListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmFriendsStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmFriendsGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmFriendsEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
