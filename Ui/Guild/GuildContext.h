// GuildContext: what the guild window remembers while it is closed: the selected page of the
// guild page and which alliance and member categories are collapsed (bit n = rank n). Created
// with the UI context, zeroed when the game-view context is reset, freed with it.
// Threads: main thread only.
#pragma once

#include <cstdint>

struct GuildContext {
    uint32_t page;
    uint32_t collapsedAllianceCategories;
    uint32_t collapsedMemberCategories;
};

void GuildContextCreate();   // asserts that none exists
GuildContext* GuildContextGet(); // asserts that it exists
bool GuildContextExists();
void GuildContextReset();    // asserts that it exists
void GuildContextDestroy();  // safe when none exists
