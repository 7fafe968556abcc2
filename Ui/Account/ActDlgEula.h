// ActDlgEula: the licence agreement dialog. It shows the agreement of a territory in the
// player's text language (read from the content file of the territory's row, UTF-16, the
// byte-order mark skipped), one row per laid-out line in a scrolling list, and reloads it when
// the language changes. Accept is enabled only while a text is loaded; the first answer
// disables both buttons.
//
// Creation argument: a pointer to the territory (u32). Notifications to the parent: 6 accepted
// (first argument: the row's required version), 7 declined.
// The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kActEulaChildTitle = 0,
    kActEulaChildText = 1,
    kActEulaChildAccept = 2,
    kActEulaChildDecline = 3,
};

intptr_t ActDlgEulaProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// One laid-out line of the agreement (creation argument: a pointer to its FrTextLineRecord).
// Control message 70: copy of the line record into the FrTextLineRecord* of the first argument.
enum : uint32_t { kActEulaLineMsgGet = 70 };
intptr_t ActEulaLineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
