// ChCliApi: the character service's identity, name, allegiance and player queries, the rule
// entries and the profession table.
#include "Client/Svc/Char/ChCliApi.h"

#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/CharData.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cwchar>

namespace {

// Answers questions about characters from the tables of the shared CharCliContext, fetching the
// context again on each use and giving an empty value when it is absent. An agent query usually
// finds the agent's base record and takes an identity from it; the bits outside the index mask
// then pick the NPC or the player table and the masked bits are the index. Professions sit in a
// separate vector kept sorted by agent, which the setters change and then announce by broadcast.
// Most returned pointers refer to storage inside the context, so callers should read them at once
// and not keep them across changes to the tables.
constexpr uint32_t kTeamAnim = 0x616E696D;
constexpr uint32_t kTeamNonc = 0x6E6F6E63;
constexpr uint32_t kTeamNonn = 0x6E6F6E6E;
constexpr uint32_t kUnknownAgentText = 3;
constexpr uint32_t kItemTypeBundle = 6;

// Every bit outside the index mask must match, so an identity with some other kind value is
// neither NPC nor player.
bool IsNpc(uint32_t identity) { return (identity & ~kCharCliIdentityIndexMask) == kCharCliNpcIdentity; }
bool IsPlayer(uint32_t identity) { return (identity & ~kCharCliIdentityIndexMask) == kCharCliPlayerIdentity; }

// Also logs and returns null when there is no context or the identity is of another kind, so
// callers need only the one null test. The context is tested first because the size check reads
// it.
const CharCliNpcDef* NpcOf(uint32_t identity, const char* operation) {
    const CharCliContext* c = CharCliCtx();
    const uint32_t index = identity & kCharCliIdentityIndexMask;
    if (!c || !IsNpc(identity) || index >= c->npcs.size()) {
        SvcLogDropped(operation, identity, "NPC identity beyond the NPC table");
        return nullptr;
    }
    return &c->npcs[index];
}

const CharCliPlayer* PlayerOfIdentity(uint32_t identity, const char* operation) {
    const CharCliContext* c = CharCliCtx();
    const uint32_t n = identity & kCharCliIdentityIndexMask;
    if (!c || !IsPlayer(identity) || n >= c->players.size()) {
        SvcLogDropped(operation, identity, "player identity beyond the player table");
        return nullptr;
    }
    return &c->players[n];
}

// The quiet lookup: unlike CharCliPlayerAt it neither grows the table nor logs, so it suits
// numbers that may be unknown.
const CharCliPlayer* PlayerRead(uint32_t player) {
    const CharCliContext* c = CharCliCtx();
    return c && player < c->players.size() ? &c->players[player] : nullptr;
}

// The base of a character agent; logged when the agent is not one.
CharCliAgentBase* BaseOf(uint32_t agent, const char* operation) {
    CharCliAgentBase* b = CharCliGetAgentBase(agent);
    if (!b) SvcLogDropped(operation, agent, "not a character agent");
    return b;
}

// Gives the first entry whose agent is not below the key, which serves both as the search result
// and as the insertion point. With agents 3, 7, 9 and key 5 it gives the entry of 7, so callers
// must test for the end and compare the agent before using it as a match.
std::vector<CharCliProfession>::iterator FindProfession(std::vector<CharCliProfession>& t, uint32_t agent) {
    return std::lower_bound(t.begin(), t.end(), agent,
                            [](const CharCliProfession& p, uint32_t key) { return p.agent < key; });
}

// The pointer goes stale when an entry is inserted or erased, so it is for immediate reading only.
const CharCliProfession* ProfessionOf(uint32_t agent) {
    CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    auto it = FindProfession(c->professions, agent);
    return it != c->professions.end() && it->agent == agent ? &*it : nullptr;
}

} // namespace

// ---- Identities ---------------------------------------------------------------------------------

const void* CharCliGetIdentityRecord(uint32_t identity) {
    // The caller must know the identity's kind to read the untyped result. Whatever is not an NPC
    // goes to the player lookup, which rejects and logs other kinds.
    if (IsNpc(identity)) {
        const CharCliNpcDef* d = NpcOf(identity, "CharCliGetIdentityRecord");
        return d ? d->def : nullptr;
    }
    const CharCliPlayer* p = PlayerOfIdentity(identity, "CharCliGetIdentityRecord");
    return p ? &p->data : nullptr;
}

// A nonzero lookIdentity overrides the agent's own identity here; CharCliGetAgentIdentityRecord
// ignores it. The two differ only while an agent wears another look.
const void* CharCliGetAgentAppearanceRecord(uint32_t agent) {
    const CharCliAgentBase* b = BaseOf(agent, "CharCliGetAgentAppearanceRecord");
    if (!b) return nullptr;
    return CharCliGetIdentityRecord(b->lookIdentity ? b->lookIdentity : b->identity);
}

const void* CharCliGetAgentIdentityRecord(uint32_t agent) {
    const CharCliAgentBase* b = BaseOf(agent, "CharCliGetAgentIdentityRecord");
    return b ? CharCliGetIdentityRecord(b->identity) : nullptr;
}

uint32_t CharCliGetAgentModelWord(uint32_t agent) {
    const CharCliAgentBase* b = BaseOf(agent, "CharCliGetAgentModelWord");
    if (!b) return 0;
    const uint32_t identity = b->lookIdentity ? b->lookIdentity : b->identity;
    if (IsNpc(identity)) {
        const CharCliContext* c = CharCliCtx();
        // For an NPC look, word 12 of the agent's extra values replaces the definition's model,
        // but only when its top byte is nonzero: 0x01000005 is returned, while 0x00000005 falls
        // through to def[2]. Player looks never consult it.
        if (agent < c->agentExtra.size() && (c->agentExtra[agent].values[12] >> 24))
            return c->agentExtra[agent].values[12];
        const CharCliNpcDef* d = NpcOf(identity, "CharCliGetAgentModelWord");
        return d ? d->def[2] : 0;
    }
    const CharCliPlayer* p = PlayerOfIdentity(identity, "CharCliGetAgentModelWord");
    return p ? p->data.model : 0;
}

// Steps through an NPC look's composite values, one for each call. The caller starts the cursor at
// 0 and repeats until 0 comes back, which leaves composite untouched. With four values and mask
// 0b101 the calls give values[1] (cursor 2), values[3] (cursor 4), then 0. A null composite only
// advances the cursor.
int CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* cursor, uint32_t* composite) {
    const CharCliAgentBase* b = BaseOf(agent, "CharCliCharacterEnumCompositeData");
    if (!b || !cursor) return 0;
    const uint32_t identity = b->lookIdentity ? b->lookIdentity : b->identity;
    if (!IsNpc(identity)) return 0;
    const CharCliNpcDef* d = NpcOf(identity, "CharCliCharacterEnumCompositeData");
    if (!d) return 0;
    while (*cursor < d->values.size()) {
        const uint32_t i = (*cursor)++;
        // A set mask bit hides the value of that index. The mask covers only the first 32 values;
        // the bound comes first because a shift by the full width would be undefined, and later
        // values are never hidden.
        if (i < 32 && (b->compositeMask >> i) & 1) continue;
        if (composite) *composite = d->values[i];
        return 1;
    }
    return 0;
}

// Reads the base directly instead of through BaseOf, so asking about an agent that is not a
// character gives 0 without a log entry.
uint32_t CharCliGetCarriedBundle(uint32_t agent) {
    const CharCliAgentBase* b = CharCliGetAgentBase(agent);
    return b && b->heldItemType == kItemTypeBundle ? b->itemSlots[0] : 0;
}

uint32_t CharCliGetItemSlot(uint32_t agent, uint32_t slot) {
    // Translates the caller's slot order to the storage order: slots 3, 4, 5 and 6 read itemSlots
    // 4, 6, 3 and 5, and the rest map to themselves.
    static const uint8_t kMap[9] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    const CharCliAgentBase* b = BaseOf(agent, "CharCliGetItemSlot");
    if (!b || slot >= 9) return 0;
    return b->itemSlots[kMap[slot]];
}

// The order of the sources decides the name: the player's own name, a custom name, the hero's
// name, then the NPC's or player's table entry.
const wchar_t* CharCliGetAgentName(uint32_t agent) {
    const CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    uint32_t type = 0;
    void* data = nullptr;
    // Asks the agent service directly rather than BaseOf, because an unknown agent is not an error
    // here: it may still have a custom or hero name.
    const bool known = SvcN().AgentGetTypeAndData(agent, &type, &data) != 0;
    const auto* b = known && type == 1 ? static_cast<const CharCliAgentBase*>(data) : nullptr;
    const uint32_t local = MissionCliGetPlayerNumber();
    if (b && local && b->identity == kCharCliPlayerIdentity + local && !c->ownName.empty()) return c->ownName.c_str();
    if (agent < c->agentExtra.size() && !c->agentExtra[agent].customName.empty())
        return c->agentExtra[agent].customName.c_str();
    // A hero without a constant row falls through to the later sources.
    if (const CharCliHeroAgent* hero = CharCliHeroFindByAgent(agent))
        if (const ConstHeroRow* row = ConstHeroFind(hero->hero)) return TextEncode(row->name);
    // Must stay after the custom and hero lookups, or agents not yet known would lose those names
    // to the placeholder text.
    if (!known) return TextEncode(kUnknownAgentText);
    if (!b) {
        SvcLogDropped("CharCliGetAgentName", agent, "not a character agent");
        return nullptr;
    }
    if (IsNpc(b->identity)) {
        const CharCliNpcDef* d = NpcOf(b->identity, "CharCliGetAgentName");
        return d ? d->name.c_str() : nullptr;
    }
    const CharCliPlayer* p = PlayerOfIdentity(b->identity, "CharCliGetAgentName");
    return p ? p->displayName.c_str() : nullptr;
}

uint32_t CharCliGetAllegiance(uint32_t agent) {
    const CharCliAgentBase* b = BaseOf(agent, "CharCliGetAllegiance");
    CharCliContext* c = CharCliCtx();
    if (!b || !c) return 0;
    // The result is dropped; the call is made because it grows the extra table to cover this
    // agent.
    CharCliAgentExtraAt(agent, "CharCliGetAllegiance");
    const uint32_t team = SvcN().AgentGetTeamCode(agent);
    // Another side's agent is judged by its team code alone; the NPC flags below matter only on
    // the player's own side.
    if (team != c->ownSideCode) {
        if (team == kTeamAnim) return 2;
        if (team == kTeamNonc || team == kTeamNonn) return 6;
        return 3;
    }
    if (!IsNpc(b->identity)) return 1;
    const CharCliNpcDef* d = NpcOf(b->identity, "CharCliGetAllegiance");
    const uint32_t flags = d ? d->def[4] : 0;
    // The first matching test wins: flags 0x310 give 1, 0x300 gives 6, 0x100 gives 5 and 0 gives
    // 4. A missing definition counts as flags 0 and so gives 4.
    if (flags & 0x30) return 1;
    if (flags & 0x200) return 6;
    if (flags & 0x100) return 5;
    return 4;
}

uint32_t CharCliGetAgentAllegiance(uint32_t agent) { return CharCliGetAllegiance(agent); }

// Player number 0 means there is no player. The lookup runs through CharCliGetPlayerAgent, so this
// query can grow the player table.
uint32_t CharCliGetControlledAgent() {
    const uint32_t n = MissionCliGetPlayerNumber();
    return n ? CharCliGetPlayerAgent(n) : 0;
}

// ---- Players ------------------------------------------------------------------------------------

uint32_t CharCliGetPlayerAgent(uint32_t player) {
    // CharCliPlayerAt may grow the table and so move its elements; do not hold a player pointer
    // across this call.
    const CharCliPlayer* p = CharCliPlayerAt(player, "CharCliGetPlayerAgent");
    return p ? p->agent : 0;
}

const CharCliPlayerData* CharCliGetPlayerData(uint32_t player) {
    const CharCliPlayer* p = CharCliPlayerAt(player, "CharCliGetPlayerData");
    return p ? &p->data : nullptr;
}

const CharCliPlayerData* CharCliFindPlayerData(uint32_t player) {
    const CharCliPlayer* p = PlayerRead(player);
    return p ? &p->data : nullptr;
}

const wchar_t* CharCliGetPlayerName(uint32_t player) {
    const CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    // The nonzero test keeps player 0 from matching while the mission service reports no player
    // number.
    if (player && player == MissionCliGetPlayerNumber() && !c->ownName.empty()) return c->ownName.c_str();
    const CharCliPlayer* p = PlayerRead(player);
    return p ? p->displayName.c_str() : nullptr;
}

const wchar_t* CharCliGetPlayerRawName(uint32_t player) {
    const CharCliPlayer* p = PlayerRead(player);
    return p ? p->rawName.c_str() : nullptr;
}

const wchar_t* CharCliGetPlayerRawNameAlt(uint32_t player) { return CharCliGetPlayerRawName(player); }

uint32_t CharCliFindPlayerByName(const wchar_t* name) {
    const CharCliContext* c = CharCliCtx();
    if (!c || !name) return 0;
    // Starts at 1 because 0 is the answer for not found. The comparison is exact, against rawName
    // and not displayName, and the lowest matching number wins.
    for (size_t n = 1; n < c->players.size(); ++n)
        if (c->players[n].rawName == name) return uint32_t(n);
    return 0;
}

const CharCliPlayerGroup* CharCliGetPlayerGroup(uint32_t player) {
    const CharCliPlayer* p = PlayerRead(player);
    if (!p) {
        SvcLogDropped("CharCliGetPlayerGroup", player, "player number beyond the player table");
        return nullptr;
    }
    // The group is read from the linked player, one step only: a player 5 linked to 2 gets the
    // group of player 2, whatever its own element holds.
    const CharCliPlayer* linked = PlayerRead(p->linked);
    if (!linked) {
        SvcLogDropped("CharCliGetPlayerGroup", p->linked, "linked player beyond the player table");
        return nullptr;
    }
    return &linked->group;
}

uint32_t CharCliGetControlledPlayerFlag11() {
    const CharCliContext* c = CharCliCtx();
    if (!c || !c->controlledPlayer) return 0;
    const CharCliPlayer* p = PlayerRead(c->controlledPlayer);
    return p ? (p->data.flags >> 11) & 1 : 0;
}

int CharCliIsListedAgent(uint32_t agent) {
    const CharCliContext* c = CharCliCtx();
    if (!c) return 0;
    // The binary search relies on listedAgents being sorted by ascending agent; code that fills
    // the list must keep that order.
    auto it = std::lower_bound(c->listedAgents.begin(), c->listedAgents.end(), agent,
                               [](const CharCliListedAgent& e, uint32_t key) { return e.agent < key; });
    return it != c->listedAgents.end() && it->agent == agent;
}

// ---- Rules --------------------------------------------------------------------------------------

uint32_t CharCliPackAppearanceField(uint32_t field, uint32_t value) { return CharDataPackAppearanceField(field, value); }
uint32_t CharCliUnpackAppearanceField(uint32_t field, uint32_t word) {
    return CharDataUnpackAppearanceField(field, word);
}
uint32_t CharCliGetLevelBounds(uint32_t xp, uint32_t* lower, uint32_t* upper) {
    return CharDataGetLevelBounds(xp, lower, upper);
}
uint32_t CharCliGetSkillPrice(uint32_t n) { return CharDataGetSkillPrice(n); }

// ---- Professions --------------------------------------------------------------------------------

void CharCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flags) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    auto it = FindProfession(c->professions, agent);
    // Inserting at the lower bound keeps the table sorted, which every lookup depends on. The
    // iterator is taken from insert because the old one is no longer valid. A new entry starts
    // with secondaryBits 0, while an existing one keeps its bits.
    if (it == c->professions.end() || it->agent != agent) it = c->professions.insert(it, CharCliProfession{agent, 0, 0, 0, 0});
    it->primary = primary;
    it->secondary = secondary;
    // Any nonzero value is stored as 1, so 4 reads back as 1.
    it->flags = flags ? 1u : 0u;
    // The note lives on the stack and is passed by address, so receivers must copy what they want
    // to keep. It is sent after the entry is updated, so a receiver that queries the table sees
    // the new values.
    const uint32_t note[3] = {agent, primary, secondary};
    FrameBroadcast(kUiCharProfessions, reinterpret_cast<intptr_t>(note), 0);
}

void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    auto it = FindProfession(c->professions, agent);
    // Never creates an entry: CharCliProfessionSet must have run for the agent first, otherwise
    // the bits are logged and dropped.
    if (it == c->professions.end() || it->agent != agent) {
        LogPrintfA(LogProblem,
                   "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
                   int(agent), int(bits));
        return;
    }
    it->secondaryBits = bits;
    const uint32_t note[2] = {agent, bits};
    FrameBroadcast(kUiCharSecondaryBits, reinterpret_cast<intptr_t>(note), 0);
}

void CharCliProfessionRemoveAgent(uint32_t agent) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    auto it = FindProfession(c->professions, agent);
    // Removing an agent without an entry does nothing, and no broadcast follows a removal.
    if (it != c->professions.end() && it->agent == agent) c->professions.erase(it);
}

// A missing entry answers kCharCliNoProfession here and in the secondary getter, but 0 for the
// bits and the flags.
uint32_t CharCliProfessionGetPrimary(uint32_t agent) {
    const CharCliProfession* p = ProfessionOf(agent);
    return p ? p->primary : kCharCliNoProfession;
}
uint32_t CharCliProfessionGetSecondary(uint32_t agent) {
    const CharCliProfession* p = ProfessionOf(agent);
    return p ? p->secondary : kCharCliNoProfession;
}
uint32_t CharCliProfessionGetSecondaryBits(uint32_t agent) {
    const CharCliProfession* p = ProfessionOf(agent);
    return p ? p->secondaryBits : 0;
}
uint32_t CharCliProfessionGetFlags(uint32_t agent) {
    const CharCliProfession* p = ProfessionOf(agent);
    return p ? p->flags : 0;
}
// An agent without an entry gives 0 even when asked for kCharCliNoProfession, although the getters
// answer that value for it.
int CharCliProfessionHas(uint32_t agent, uint32_t profession) {
    const CharCliProfession* p = ProfessionOf(agent);
    return p && (p->primary == profession || p->secondary == profession);
}
uint32_t CharCliGetPrimaryProfession(uint32_t agent) { return CharCliProfessionGetPrimary(agent); }
uint32_t CharCliGetSecondaryProfession(uint32_t agent) { return CharCliProfessionGetSecondary(agent); }
uint32_t CharCliGetSecondaryProfessionBits(uint32_t agent) { return CharCliProfessionGetSecondaryBits(agent); }

// ---- Points and titles --------------------------------------------------------------------------

int32_t CharCliGetPoints(uint32_t kind) {
    const CharCliContext* c = CharCliCtx();
    return c && kind < kCharCliPointKinds ? c->points[kind].shown : 0;
}

uint32_t CharCliGetCounter(uint32_t index) {
    const CharCliContext* c = CharCliCtx();
    return c && index < 4 ? c->counters[index] : 0;
}

uint32_t CharCliGetVisibilityFlags() {
    const CharCliContext* c = CharCliCtx();
    return c ? c->visibility : 0;
}

const CharCliNamedValues* CharCliGetNamedValues() {
    const CharCliContext* c = CharCliCtx();
    return c ? c->namedValues : nullptr;
}

const CharCliTitleTrack* CharCliGetTitleTrack(uint32_t track) {
    const CharCliContext* c = CharCliCtx();
    // An index beyond the table gives null without logging or growing it, so callers can probe
    // tracks freely but must test the result.
    return c && track < c->titleTracks.size() ? &c->titleTracks[track] : nullptr;
}

const CharCliTitleName* CharCliGetTitleName(uint32_t title) {
    const CharCliContext* c = CharCliCtx();
    return c && title < c->titleNames.size() ? &c->titleNames[title] : nullptr;
}
