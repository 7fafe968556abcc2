// GuildInviteEdit: the invitation editor of the roster's and the alliance's invitation
// categories: a name field, a "+" button (enabled while the field holds text) and, when the row
// costs gold, the cost shown by the gold display. Pressing "+" (or Enter in the field) checks
// the carried gold: too little shows the row's not-enough-gold box (child 3) with the missing
// amount; otherwise a costly invitation asks for confirmation first (child 4, confirmed with
// notification 11), then the request of the row's type goes through the registry and the field
// is cleared. Rows: 0 an alliance invitation (1000 gold, names of 32), 1 a member invitation,
// 2 a guest invitation (100 gold each, names of 20).
//
// The gold display is another window's control: its owner sets its procedure with
// GuildSetGoldProc (it is sent control message 70 with the cost); until then the editor shows no
// cost.
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

enum : uint32_t {
    kGuildEditChildInvite = 0,
    kGuildEditChildName = 1,
    kGuildEditChildGold = 2,
    kGuildEditChildNoGold = 3,
    kGuildEditChildConfirm = 4,
    kGuildEditRowCount = 3,
};

struct GuildInviteEditRow {
    uint32_t cost;
    TextId noGoldText;
    uint32_t nameLength;
    TextId hintText;
    uint32_t requestType;
    TextId confirmText;
    uint32_t reserved;
};
static_assert(sizeof(GuildInviteEditRow) == 28, "an editor row is seven words");

void GuildSetGoldProc(FrameProc proc);
// Creation argument: the row (0-2).
intptr_t GuildInviteEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
