// SvcLinks: calls from one game service into another that may not be in the program yet.
// Each service fills its entries when its unit registers (static initialisation); an empty
// entry is skipped, and the player-name resolver then yields an empty text.
// Threads: filled during static initialisation; read on the main thread without a lock.
#pragma once

#include <cstdint>

struct SvcLinks {
    // The steps of the disconnect reset, run in this order after the mission service has
    // reset its own record.
    void (*accountReset)();
    void (*cinematicReset)();
    void (*commHistoryReset)();
    void (*partyReset)();
    void (*characterReset)();
    void (*itemReset)();
    void (*guildMapEnd)();
    void (*tradeReset)();
    // The guild service: map start, full reset and the value a game-connection request takes.
    void (*guildMapStart)();
    void (*guildFullReset)();
    uint32_t (*guildGetMapRequestValue)();
    // The item service's switch that lets file notifications through.
    void (*itemEnableFileNotify)();
    // The player-name resolver: the coded name of a player number, or null.
    const wchar_t* (*resolvePlayerName)(uint32_t player);
};

// The table, for the services to fill and call.
SvcLinks& SvcLinksGet();

// Runs the disconnect-reset steps in their order, skipping empty ones.
void SvcLinksRunDisconnectReset();
// The entries behind a call, with the empty ones skipped.
void SvcLinksGuildMapStart();
void SvcLinksGuildFullReset();
uint32_t SvcLinksGuildGetMapRequestValue(); // 0 without a guild service
void SvcLinksItemEnableFileNotify();
const wchar_t* SvcLinksResolvePlayerName(uint32_t player); // null without a name
