// SvcLinks: the table of calls between services and its skipping callers.
#include "Client/Svc/Common/SvcLinks.h"

namespace {
// The null test is what lets a service stay out of the program: its entry keeps the null it
// started with, and calling through a null function pointer is undefined behaviour.
void Run(void (*step)()) {
    if (step) step();
}
} // namespace

SvcLinks& SvcLinksGet() {
    // The empty braces start each entry as null, which the callers below read as "skip". Reaching
    // the table through this function makes it ready for whichever unit's static initialiser fills
    // it first.
    static SvcLinks s_links{};
    return s_links;
}

void SvcLinksRunDisconnectReset() {
    const SvcLinks& l = SvcLinksGet();
    // Each entry is tested on its own, so a missing step does not stop the later ones.
    Run(l.accountReset);
    Run(l.cinematicReset);
    Run(l.commHistoryReset);
    Run(l.partyReset);
    Run(l.characterReset);
    Run(l.itemReset);
    Run(l.guildMapEnd);
    Run(l.tradeReset);
}

void SvcLinksGuildMapStart() { Run(SvcLinksGet().guildMapStart); }
void SvcLinksGuildFullReset() { Run(SvcLinksGet().guildFullReset); }

uint32_t SvcLinksGuildGetMapRequestValue() {
    const SvcLinks& l = SvcLinksGet();
    // Zero also stands for an empty entry, so a caller cannot tell it from a guild service that
    // answered 0.
    return l.guildGetMapRequestValue ? l.guildGetMapRequestValue() : 0;
}

void SvcLinksItemEnableFileNotify() { Run(SvcLinksGet().itemEnableFileNotify); }

const wchar_t* SvcLinksResolvePlayerName(uint32_t player) {
    const SvcLinks& l = SvcLinksGet();
    return l.resolvePlayerName ? l.resolvePlayerName(player) : nullptr;
}
