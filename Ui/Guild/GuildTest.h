// GuildTest: hooks of the guild windows that only tests use, and their state read back. The
// registry's outputs (the chat line, the failure box, the acceptance sound) and the clock of the
// invitation rows go through a table of links; tests replace it (null restores the bound one).
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Guild/GuildInviteEdit.h"
#include "Ui/Guild/GuildTransaction.h"

#include <cstdint>

struct GuildLinks {
    void (*ShowMessage)(uint32_t channel, const wchar_t* coded);
    FrameId (*MessageBox)(CodedString text);
    void (*SoundPlay)(const wchar_t* name);
    uint32_t (*TimeGetMs)();
};

const GuildLinks& GuildBoundLinks();
void GuildTestSetLinks(const GuildLinks* links);
const GuildLinks& GuildGetLinks();

// A list's pending acceptance and the pending request of its row of an invitation index,
// through the messages 80 and 81.
uint32_t GuildInvitationListPending(FrameId list);
uint32_t GuildInvitationRowPending(FrameId list, uint32_t index);

// The editor's row (0-2).
const GuildInviteEditRow& GuildInviteEditRowGet(uint32_t row);

// Whether the request registry exists.
bool GuildTransactionExists();

// The records pending, in the registry's order (null when none exists).
const GuildRequestRecord* GuildTransactionRecords(uint32_t* count);
