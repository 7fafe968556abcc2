// GuildTest: hooks of the guild windows that only tests use. The registry's outputs (the chat
// line, the failure box, the acceptance sound) and the clock of the invitation rows go through a
// table of links; tests replace it (null restores the bound one).
// Threads: main thread only.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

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
