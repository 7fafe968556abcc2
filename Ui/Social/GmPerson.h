// GmPerson: the online and offline notices. When a friend or a guild member comes online or
// goes offline the player gets one chat line (channel 10) about it; the friends service and the
// guild client report the same person separately and a moment apart, so the reports about one
// character (and one direction) are collected for 2 seconds and then printed as one line naming
// the character with its friend-list name and its guild member name where those differ.
//
// The pending notices form one list per game-view context: GmPersonListCreate makes it,
// GmPersonClear drops every pending notice without printing (context reset), GmPersonDestroy
// frees the list (context destruction). Without a list the reports are ignored.
// GmPersonUpdate(elapsed seconds) runs every frame from the in-game view; GmPersonNotify takes
// the view's notifications 0x10000088 (friends) and 0x100000D7 (guild members) and applies the
// feeding rules: only list type 1 counts among the friends, only the transitions to and from
// offline count (status 4 never reports online), and the player's own guild entry is ignored.
//
// Names are compared without regard to ASCII case. An empty character name (outside data: a
// record without a name) is logged (level 2) and ignored.
// Threads: the main thread only.
#pragma once

#include <cstdint>

struct FriendEntry;

constexpr uint32_t kGmPersonOnline = 0;
constexpr uint32_t kGmPersonOffline = 1;
constexpr float kGmPersonMergeSeconds = 2.0f;
constexpr uint32_t kGmPersonChannel = 10;

void GmPersonListCreate();
void GmPersonClear();
void GmPersonDestroy();

void GmPersonFriendOnline(const wchar_t* listName, const wchar_t* characterName);
void GmPersonFriendOffline(const wchar_t* listName, const wchar_t* characterName);
void GmPersonGuildOnline(const wchar_t* memberName, const wchar_t* characterName);
void GmPersonGuildOffline(const wchar_t* memberName, const wchar_t* characterName);
void GmPersonUpdate(float seconds);

// The feeding rules: a friend entry after a change with its status before; a guild member's
// online flag before and now, with the player's own name as the guild client keeps it.
void GmPersonFriendChanged(const FriendEntry* entry, uint32_t statusBefore);
void GmPersonGuildChanged(const wchar_t* memberName, const wchar_t* characterName, uint32_t wasOnline,
                          uint32_t isOnline, const wchar_t* ownName);
// The view's notifications (other codes: nothing).
void GmPersonNotify(uint32_t code, intptr_t record);
