// VnGuildRegister: the guild registration page of the vendor window (page kind 8; the record's
// price word is the fee in gold). A player already in a guild sees only text 1032 (with the
// guild's name) and the close button. Otherwise the page shows the name form (a name and a tag
// typed in two name creators), the fee and the register button, enabled while the player has
// no guild, carries the fee and both names are valid; registering sends request 60 {fee, name,
// tag}. A completed registration, or joining a guild, closes the vendor; a failure shows the
// vendor's error text (error 14 names the guild typed) in a message box (child 5). Leaving the
// guild while the page shows the in-a-guild text switches to the form.
//
// The name and tag are copied bounded into their request fields (31 and 5 characters and the
// terminator); answers for other pages, or while nothing is pending, change nothing.
// Threads: the frame system's thread.
#pragma once

#include "Ui/Vendor/VnFrame.h"

#include <cstdint>

enum : uint32_t {
    kVnGuildRegChildRegister = 0,
    kVnGuildRegChildClose = 1,
    kVnGuildRegChildForm = 2, // a scrolling view; its content is the name form
    kVnGuildRegChildInGuild = 3,
    kVnGuildRegChildFee = 4,
    kVnGuildRegChildError = 5,
    kVnGuildRegModeNone = 0,
    kVnGuildRegModeInGuild = 1,
    kVnGuildRegModeForm = 2,
    kVnGuildRegNameField = 32, // characters of the request's fields, terminator included
    kVnGuildRegTagField = 6,
    // Name form.
    kVnGuildFormChildName = 0,
    kVnGuildFormChildTag = 1,
    kVnGuildFormChildNameLabel = 2,
    kVnGuildFormChildTagLabel = 3,
    kVnGuildFormMsgName = 70,  // {buffer size in characters, wchar_t* buffer}
    kVnGuildFormMsgTag = 71,   // {buffer size in characters, wchar_t* buffer}
    kVnGuildFormMsgValid = 72, // {0, out u32*}
};

intptr_t VnGuildRegisterPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GuildNameFormProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
