/*
 * Turns services' data and pointer positions into answers about flag slots: whether a slot may be
 * used, which hero stands behind it, and which button and image cell apply. Nothing is cached:
 * CompassReadSlotState and the hero lookups ask the services again on each call, so a slot number
 * holds only while the hero order does. The remaining rules work on their arguments alone.
 */
#include "Ui/Compass/CompassInt.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"

#include <cmath>

namespace {

// Cosine bounds of the sectors: slot 0 to 3, then the clear button.
constexpr float kSectorBounds[6] = {-0.520667f, -0.251113f, 0.052823f, 0.337979f, 0.619561f, 0.887481f};

} // namespace

uint32_t CompassSlotUsableIn(const CompassSlotState& s, uint32_t slot) {
    if (s.instanceType == 0 || slot >= kCompassSlotCount) return 0;
    if (slot > 0) return s.heroCount >= slot ? 1 : 0;
    return s.heroCount > 0 || (s.isLeader && (s.agentMembers || s.partyFlags)) ? 1 : 0;
}

CompassSlotState CompassReadSlotState() {
    CompassSlotState s{};
    s.instanceType = MissionCliGetInstanceType();
    s.heroCount = CharCliGetHeroAgentCount();
    s.isLeader = PartyCliIsLeader();
    s.agentMembers = PartyCliGetAgentMemberCount(PartyCliGetMyPartyId());
    s.partyFlags = PartyCliGetPartyFlags();
    return s;
}

uint32_t CompassSlotUsable(uint32_t slot) { return CompassSlotUsableIn(CompassReadSlotState(), slot); }

uint32_t CompassHeroAgent(uint32_t slot) {
    if (slot >= 1 && slot < kCompassSlotCount) {
        uint32_t cursor = 0, n = 0;
        while (const CharCliHeroAgent* h = CharCliEnumHeroAgents(&cursor))
            if (++n == slot) return h->agent;
    }
    LogPrintfA(LogProblem, "Compass: no hero for flag slot %u\n", slot);
    return 0;
}

uint32_t CompassHeroSlot(uint32_t agent) {
    if (agent == 0) return 0;
    uint32_t cursor = 0, n = 0;
    while (const CharCliHeroAgent* h = CharCliEnumHeroAgents(&cursor)) {
        // The eighth record ends the search, so the result stays within 1-7 however many heroes
        // follow.
        if (++n >= kCompassSlotCount) break;
        if (h->agent == agent) return n;
    }
    return kCompassSlotNone;
}

uint32_t CompassButtonHit(float px, float py, float width, float height, bool anyPlaced, bool* clear) {
    if (clear) *clear = false;
    if (!(width > 0.0f) || !(height > 0.0f)) return kCompassSlotNone;
    const float nx = px / width - 0.5f, ny = py / height - 0.5f;
    const float q = nx * nx + ny * ny;
    // The buttons lie in a ring about 0.36 to 0.48 of the area's size from its centre, in the half
    // with smaller py. Point (100, 20) in 200 x 200 gives nx 0, ny -0.4, q 0.16 and c 0, the
    // second sector: slot 1.
    if (!(q > 0.12915039f && q < 0.23461914f) || !(ny < 0.0f)) return kCompassSlotNone;
    const float c = nx / std::sqrt(q);
    for (uint32_t i = 0; i < 5; ++i)
        if (c > kSectorBounds[i] && c < kSectorBounds[i + 1]) {
            if (i < kCompassButtonCount) return i;
            if (anyPlaced && clear) *clear = true;
            return kCompassSlotNone;
        }
    return kCompassSlotNone;
}

uint32_t CompassButtonCell(uint32_t slot, bool usable, bool hovered, bool placed, bool armed) {
    // Unusable outranks hover and hover outranks armed: a placed slot 2 gives 14 when hovered, 18
    // when only armed.
    if (!usable) return slot + 20;
    if (hovered) return placed || armed ? slot + 12 : slot + 4;
    if (armed) return slot + 16;
    return placed ? slot + 8 : slot;
}

uint32_t CompassClearCell(bool anyOfFirstFourPlaced, bool hovered) {
    if (!anyOfFirstFourPlaced) return 26;
    return hovered ? 25 : 24;
}
