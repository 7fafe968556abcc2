// The server's side of the observer selection's tests: see ObFeed.h.
#include "tests/UiParty/ObFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliObserve.h"

namespace obfeed {

void Match(uint32_t id, uint32_t map, uint32_t minutes, uint32_t type, uint32_t event, uint32_t teamCount,
           const Team* teams) {
    svctest::SvcMsg m(415);
    m.U(id).U(map).U(minutes).U(type).U(event).U(0).Repeat(teamCount);
    for (uint32_t t = 0; t < teamCount; ++t) {
        const Team& team = teams[t];
        // Byte 1 holds the emblem flag in its bit 1; byte 2 the colour; then the emblem's words.
        m.U(team.emblemFlag ? 2 : 0).U(team.colour).U(1).U(2).U(3).U(4).U(5).U(6).U(7).Str(team.name.c_str());
    }
    m.Deliver();
}

void Publish() { svctest::SvcMsg(416).Deliver(); }

void Clear() { MsCliObserverClear(&MsCliCtx()->observers); }

} // namespace obfeed
