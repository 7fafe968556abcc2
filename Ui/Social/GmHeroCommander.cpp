/*
 * Keeps two views of the same assignment in the context: an array of slot words holding hero ids,
 * and an array of records searched by bisection on the hero id. Adding and syncing read the party
 * through the links table, keep only the local player's heroes and create whatever record is
 * missing. A slot word and its record are set and cleared together, because a lookup by slot goes
 * through the hero id in the slot word. Numbers are positions in the filtered party list, so they
 * shift as it changes, while a slot is chosen once.
 */
#include "Ui/Social/GmHeroCommander.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Social/GmSocialTest.h"

namespace {

uint32_t BoundPartyHero(uint32_t index, uint32_t* owner) {
    const PartyHeroMember* m = PartyCliGetHeroMember(0, index);
    if (!m) return 0;
    *owner = m->owner;
    return m->heroId;
}
uint32_t BoundLocalPlayer() {
    return MissionCliGetPlayerNumber();
}
AgentId BoundHeroAgent(uint32_t hero) {
    const CharCliHero* h = CharCliGetHero(hero);
    return h ? h->agent : 0;
}
void BoundBroadcast(uint32_t code, intptr_t arg) {
    FrameBroadcast(code, arg, 0);
}

const GmHeroCommanderLinks kBound = {
    .PartyHero = &BoundPartyHero,
    .LocalPlayer = &BoundLocalPlayer,
    .HeroAgent = &BoundHeroAgent,
    .PlacementVisible = &PrGetPlacementVisible,
    .Broadcast = &BoundBroadcast,
};
// Never null, since the setter turns null into kBound; single entries may be null, so they are
// tested where they are called.
const GmHeroCommanderLinks* s_links = &kBound;

GmContext* Context() {
    return GmContextExists() ? GmContextGet() : nullptr;
}

// Index of the first record whose hero id is not below the key.
uint32_t LowerBound(const GmContext& c, uint32_t hero) {
    // The answer stays within lo to hi. With keys 3, 8, 12 and hero 8, mid 1 gives hi = 1, then
    // mid 0 gives lo = 1, so 1 is returned. Hero 20 gives 3, the record count, so a caller must
    // check the index before reading there.
    uint32_t lo = 0, hi = c.commanderRecords.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (c.commanderRecords[mid].heroKey < hero)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The local player's heroes of the own party in list order; at most seven (more are logged).
uint32_t CollectOwnHeroes(uint32_t (&heroes)[kGmHeroCommanderSlots]) {
    const GmHeroCommanderLinks& L = *s_links;
    if (!L.PartyHero) return 0;
    const uint32_t own = L.LocalPlayer ? L.LocalPlayer() : 0;
    uint32_t count = 0;
    // The party service holds a bounded list; the bound only guards a link that never ends.
    for (uint32_t i = 0; i < 1024; ++i) {
        uint32_t owner = 0;
        const uint32_t hero = L.PartyHero(i, &owner);
        if (!hero) break;
        // An unknown local player (0) matches no member, not even one whose owner is also 0. The
        // list then comes back empty, and a sync removes all records.
        if (!own || owner != own) continue;
        if (count == kGmHeroCommanderSlots) {
            LogPrintfA(LogProblem, "GmHeroCommander: more than %u heroes of the player, hero %u left out\n",
                       unsigned(kGmHeroCommanderSlots), unsigned(hero));
            // Going on instead of stopping logs each further hero of the player by id.
            continue;
        }
        heroes[count++] = hero;
    }
    return count;
}

// The hero's record, made in the lowest free slot when it has none; null when none is free.
GmCommanderRecord* Assign(GmContext& c, uint32_t hero) {
    if (GmCommanderRecord* r = GmHeroCommanderFind(hero)) return r;
    const int32_t slot = GmHeroCommanderFreeSlot();
    if (slot < 0) {
        LogPrintfA(LogProblem, "GmHeroCommander: no commander slot free for hero %u\n", unsigned(hero));
        return nullptr;
    }
    c.commanderSlots[slot] = hero;
    const uint32_t at = LowerBound(c, hero);
    // The number starts at -1 until the caller sets it. Inserting at the lower bound keeps the
    // array sorted, which the bisection depends on. The returned pointer names a position in that
    // array, so use it before the next insert or removal.
    c.commanderRecords.InsertAt(at, GmCommanderRecord{-1, uint32_t(slot), hero});
    return &c.commanderRecords[at];
}

} // namespace

void GmHeroCommanderSetLinks(const GmHeroCommanderLinks* links) {
    s_links = links ? links : &kBound;
}

GmCommanderRecord* GmHeroCommanderFind(uint32_t hero) {
    GmContext* c = Context();
    if (!c || !hero) return nullptr;
    const uint32_t at = LowerBound(*c, hero);
    return at < c->commanderRecords.Count() && c->commanderRecords[at].heroKey == hero ? &c->commanderRecords[at]
                                                                                       : nullptr;
}

GmCommanderRecord* GmHeroCommanderBySlot(uint32_t slot) {
    GmContext* c = Context();
    if (!c || slot >= kGmHeroCommanderSlots || !c->commanderSlots[slot]) return nullptr;
    return GmHeroCommanderFind(c->commanderSlots[slot]);
}

GmCommanderRecord* GmHeroCommanderNext(uint32_t* iterator) {
    // The iterator counts slots, not records. With slots 0 and 2 taken it returns slot 0 and
    // leaves 1, then slot 2 and leaves 3, then null at 7. Start it at 0.
    for (; *iterator < kGmHeroCommanderSlots; ++*iterator) {
        if (GmCommanderRecord* r = GmHeroCommanderBySlot(*iterator)) {
            ++*iterator;
            return r;
        }
    }
    return nullptr;
}

int32_t GmHeroCommanderHeroIndex(uint32_t hero) {
    uint32_t heroes[kGmHeroCommanderSlots];
    const uint32_t count = hero ? CollectOwnHeroes(heroes) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (heroes[i] == hero) return int32_t(i);
    return -1;
}

int32_t GmHeroCommanderFreeSlot() {
    const GmContext* c = Context();
    for (uint32_t slot = 0; c && slot < kGmHeroCommanderSlots; ++slot)
        if (!c->commanderSlots[slot]) return int32_t(slot);
    return -1;
}

uint32_t GmHeroCommanderPlacement(uint32_t slot) {
    // Two separate ranges: slots 0 to 2 give 51 to 53, slots 3 to 6 give 94 to 97.
    return slot < 3 ? 51 + slot : 91 + slot;
}

GmCommanderRecord* GmHeroCommanderAdd(uint32_t hero) {
    GmContext* c = Context();
    if (!c || !hero) return nullptr;
    // The party is checked before anything is assigned, so a refused hero takes no slot. Only this
    // hero is numbered here; the others keep their numbers.
    const int32_t number = GmHeroCommanderHeroIndex(hero);
    if (number < 0) {
        LogPrintfA(LogProblem, "GmHeroCommander: hero %u is not the player's in the own party, no slot\n",
                   unsigned(hero));
        return nullptr;
    }
    GmCommanderRecord* r = Assign(*c, hero);
    if (r) r->number = number;
    return r;
}

void GmHeroCommanderRemove(uint32_t hero) {
    GmContext* c = Context();
    const GmCommanderRecord* found = GmHeroCommanderFind(hero);
    if (!c || !found) return;
    // Copied because the removal below shifts the array, after which the found pointer would no
    // longer name this record, while its number is still needed.
    const GmCommanderRecord gone = *found;
    if (gone.slot < kGmHeroCommanderSlots && c->commanderSlots[gone.slot] == hero) c->commanderSlots[gone.slot] = 0;
    c->commanderRecords.RemoveAt(LowerBound(*c, hero));
    if (gone.number < 0) return;
    const GmHeroCommanderLinks& L = *s_links;
    for (uint32_t i = 0; i < c->commanderRecords.Count(); ++i) {
        GmCommanderRecord& r = c->commanderRecords[i];
        // Removing number 1 from 0, 1, 2, 3 leaves 0 alone and turns 2 and 3 into 1 and 2. The
        // number is lowered before the broadcast, so a listener that looks the hero up reads the
        // new one.
        if (r.number <= gone.number) continue;
        --r.number;
        const AgentId agent = L.HeroAgent ? L.HeroAgent(r.heroKey) : 0;
        if (!agent) {
            LogPrintfA(LogProblem, "GmHeroCommander: renumbered hero %u has no agent, not announced\n",
                       unsigned(r.heroKey));
            continue;
        }
        if (L.Broadcast) L.Broadcast(kGmHeroCommanderMsgRenumbered, intptr_t(agent));
    }
}

void GmHeroCommanderSync() {
    GmContext* c = Context();
    if (!c) return;
    uint32_t heroes[kGmHeroCommanderSlots];
    const uint32_t count = CollectOwnHeroes(heroes);
    // Walking from the end means a removal shifts only records already looked at. Departed heroes
    // go first so their slots are free for the assignments below: with all seven taken, a newcomer
    // replacing the hero of slot 2 gets slot 2.
    for (uint32_t i = c->commanderRecords.Count(); i-- > 0;) {
        const GmCommanderRecord r = c->commanderRecords[i];
        bool kept = false;
        for (uint32_t k = 0; k < count && !kept; ++k) kept = heroes[k] == r.heroKey;
        if (kept) continue;
        if (r.slot < kGmHeroCommanderSlots && c->commanderSlots[r.slot] == r.heroKey) c->commanderSlots[r.slot] = 0;
        c->commanderRecords.RemoveAt(i);
    }
    const GmHeroCommanderLinks& L = *s_links;
    for (uint32_t k = 0; k < count; ++k) {
        GmCommanderRecord* r = Assign(*c, heroes[k]);
        if (!r) continue;
        r->number = int32_t(k);
        const uint32_t slot = r->slot;
        // Sent on every sync for each listed hero whose placement is shown, not just for those
        // added by this call.
        if (L.PlacementVisible && L.PlacementVisible(GmHeroCommanderPlacement(slot)) && L.Broadcast)
            L.Broadcast(kGmHeroCommanderMsgOpen, intptr_t(heroes[k]));
    }
}
