// GuildStatus: the status page of the guild page (page 1 of the page table, form "GuildStatus"):
// the message of the day above (GuildMotdProc, form "GuildMotd") and the guild's history below
// (GuildHistoryProc, form "GuildHistory").
//
// The message panel shows the message and its author. Officers and the leader (ranks 4 and 5)
// may edit it: "Edit" makes the box writable, "Cancel" (or Escape) returns to the service's
// message, "Submit" (or Enter) sends the text through the request registry. The author line
// changes when the service announces the new message (0x100000D9); a refused submission shows
// the registry's failure message and the panel returns to the service's message and author. A
// drop of the player's rank below 4 ends an edit at once. Messages announced while editing do
// not overwrite the edit.
//
// The history lists the guild's events newest first, each with its date; events announced while
// the page is open are added at the top. Event texts are shown as literal text.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGuildStatusChildMotd = 0,
    kGuildStatusChildHistory = 1,
    kGuildMotdChildTitle = 0,
    kGuildMotdChildAuthor = 1,
    kGuildMotdChildEdit = 2,
    kGuildMotdChildBtnEdit = 3,
    kGuildMotdChildBtnCancel = 4,
    kGuildMotdChildBtnSubmit = 5,
    kGuildHistoryChildTitle = 0,
    kGuildHistoryChildEvents = 1,
};

constexpr uint32_t kGuildMotdChars = 256;

intptr_t GuildStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildMotdProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildHistoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
