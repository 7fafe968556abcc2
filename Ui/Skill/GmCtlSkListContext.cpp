/*
 * Keeps the open or closed state of skill-list groups for each character slot, as a map from group
 * key to state plus a bit set of the attributes that have points. An agent is first turned into a
 * slot through the service links; without a context or a slot, reads give the default and writes
 * do nothing. Toggles and attribute updates both end in SetState, which stores the new state and
 * then broadcasts it. SkListContextStart has to run before anything can be remembered.
 */
#include "Ui/Skill/GmCtlSkListContext.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/UiMsg.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kSource = "GmCtlSkListContext";

uint32_t BoundControlled() { return CharCliGetControlledAgent(); }
// Id 0 counts as a hero (it maps to slot 1), so -1 marks an agent that is none.
int32_t BoundHeroId(uint32_t agent) {
    const CharCliHeroAgent* h = agent ? CharCliGetHeroByAgent(agent) : nullptr;
    return h ? int32_t(h->hero) : -1;
}
uint32_t BoundEnumHeroes(uint32_t* cursor) {
    const CharCliHeroAgent* h = CharCliEnumHeroAgents(cursor);
    return h ? h->agent : 0;
}
int32_t BoundAttributeBase(uint32_t agent, uint32_t attribute) {
    const CharCliAttribEntry* e = CharCliGetAttribute(agent, attribute);
    return e ? e->base : 0;
}
uint32_t BoundPlayerNumber() { return MissionCliGetPlayerNumber(); }

constexpr SkListLinks kBound{&BoundControlled, &BoundHeroId, &BoundEnumHeroes, &BoundAttributeBase, &BoundPlayerNumber};
// Points at the table in use without copying it, so a table given to SkListTestSetLinks must
// outlive its use; null puts kBound back.
const SkListLinks* g_links = &kBound;

struct KeyHash {
    size_t operator()(const SkListGroupKey& k) const {
        // The three words folded with the usual byte-wise multiply-and-add over a fixed seed.
        uint32_t h = 0x325D1EAEu;
        // Each word goes in lowest byte first, twelve rounds per key, and the unsigned product may
        // wrap. KeyEq compares the same three words, so equal keys hash alike.
        for (uint32_t w : {k.listKind, k.grouping, k.groupId})
            for (int s = 0; s < 32; s += 8) h = h * 31u + ((w >> s) & 0xFFu);
        return h;
    }
};
struct KeyEq {
    bool operator()(const SkListGroupKey& a, const SkListGroupKey& b) const {
        return a.listKind == b.listKind && a.grouping == b.grouping && a.groupId == b.groupId;
    }
};

struct AgentStates {
    std::unordered_map<SkListGroupKey, uint32_t, KeyHash, KeyEq> states;
    // Bit n records whether attribute n had points at its last update; UpdateAttribute compares it
    // with the present value to detect a change.
    std::vector<uint32_t> attributeBits; // no trailing zero words
};

struct Context {
    std::array<AgentStates, kSkListSlotCount> slots;
};

std::unique_ptr<Context> g_context;

void CheckKey(uint32_t listKind, uint32_t grouping) {
    ED_ASSERT(listKind <= 4, kSource, 100);
    ED_ASSERT(grouping <= 7, kSource, 101);
}

// Null means nothing can be remembered for this agent; callers must test for it.
AgentStates* SlotOf(uint32_t agent) {
    if (!g_context) return nullptr;
    const uint32_t slot = SkListSlotOfAgent(agent);
    return slot < kSkListSlotCount ? &g_context->slots[slot] : nullptr;
}

// Sets a state: nothing is stored for a given state equal to the default of an untouched key;
// otherwise the record takes the state and a change is broadcast. toggle flips instead.
void SetState(uint32_t agent, AgentStates& s, const SkListGroupKey& key, uint32_t state, bool toggle) {
    auto it = s.states.find(key);
    const uint32_t def = SkListGroupStateDefault(key);
    // An untouched key first gets a record holding its default, so the comparison below sees a
    // real change. Toggling (1, 0, 7) from its default 0 stores 1. A record that later returns to
    // its default stays in the map.
    if (it == s.states.end()) {
        if (!toggle && state == def) return;
        it = s.states.emplace(key, def).first;
    }
    const uint32_t next = toggle ? (it->second ? 0u : 1u) : state;
    if (next == it->second) return;
    // Stored before the broadcast, so a handler that reads the state back gets the new one. The
    // notice is a local, so its address is good only during the call.
    it->second = next;
    SkListGroupNotice notice{agent, key.listKind, key.grouping, key.groupId, next};
    FrameBroadcast(kUiMsgSkillListGroupState, reinterpret_cast<intptr_t>(&notice), 0);
}

// Bit 40 is bit 8 of word 1. Words past the end read as 0, which is what lets trailing zero words
// be dropped.
uint32_t BitOf(const AgentStates& s, uint32_t n) {
    const uint32_t word = n / 32;
    return word < s.attributeBits.size() ? (s.attributeBits[word] >> (n % 32)) & 1u : 0u;
}

void UpdateAttribute(uint32_t agent, AgentStates& s, uint32_t n) {
    ED_ASSERT(agent != 0, kSource, 110);
    const uint32_t has = g_links->AttributeBase(agent, n) != 0 ? 1u : 0u;
    // Only a move between zero and non-zero goes further. A rise from 3 to 5 points changes
    // nothing here, so a group the user closed by hand stays closed through refreshes.
    if (BitOf(s, n) == has) return;
    const uint32_t word = n / 32;
    if (has) {
        if (s.attributeBits.size() <= word) s.attributeBits.resize(word + 1, 0);
        s.attributeBits[word] |= 1u << (n % 32);
    } else {
        // Reached only when the bit was set, so the word is sure to exist.
        s.attributeBits[word] &= ~(1u << (n % 32));
        while (!s.attributeBits.empty() && s.attributeBits.back() == 0) s.attributeBits.pop_back();
    }
    SetState(agent, s, SkListGroupKey{1, 0, n}, has, false);
}

} // namespace

void SkListTestSetLinks(const SkListLinks* links) { g_links = links ? links : &kBound; }

void SkListContextStart() {
    if (!g_context) g_context = std::make_unique<Context>();
}
void SkListContextStop() { g_context.reset(); }

// The controlled character is tested first, so a hero agent under control uses slot 0 and not its
// hero slot.
uint32_t SkListSlotOfAgent(uint32_t agent) {
    if (!agent) return kSkListNoSlot;
    if (agent == g_links->ControlledAgent()) return 0;
    const int32_t hero = g_links->HeroIdOfAgent(agent);
    // Must come before the cast below: -1 made unsigned and raised by one wraps to 0, the
    // controlled character's slot.
    if (hero < 0) return kSkListNoSlot;
    // Hero 37 gets the last slot, 38; hero 38 would need 39, the value that means no slot.
    if (uint32_t(hero) + 1 >= kSkListSlotCount) {
        LogPrintfA(LogProblem, "GmCtlSkListContext: agent %u is hero %d, beyond the %u remembered slots; ignored\n",
                   agent, int(hero), kSkListSlotCount - 1);
        return kSkListNoSlot;
    }
    return uint32_t(hero) + 1;
}

uint32_t SkListGroupStateDefault(const SkListGroupKey& key) {
    return (key.listKind == 1 && key.grouping == 0 && key.groupId < kSkListAttributeCount) ? 0u : 1u;
}

uint32_t SkListGroupStateGet(uint32_t agent, uint32_t listKind, uint32_t grouping, uint32_t groupId) {
    // Has to precede CheckKey, which would assert on kind 5.
    if (!agent || listKind == kSkListKindNone) return 1;
    CheckKey(listKind, grouping);
    const SkListGroupKey key{listKind, grouping, groupId};
    const AgentStates* s = SlotOf(agent);
    if (!s) return SkListGroupStateDefault(key);
    // Uses find so that reading never creates a record.
    const auto it = s->states.find(key);
    return it != s->states.end() ? it->second : SkListGroupStateDefault(key);
}

void SkListGroupStateToggle(uint32_t agent, uint32_t listKind, uint32_t grouping, uint32_t groupId) {
    if (!agent || listKind == kSkListKindNone) return;
    CheckKey(listKind, grouping);
    if (AgentStates* s = SlotOf(agent)) SetState(agent, *s, SkListGroupKey{listKind, grouping, groupId}, 0, true);
}

void SkListAttributeChanged(uint32_t agent, uint32_t attribute) {
    if (attribute >= kSkListAttributeCount) {
        LogPrintfA(LogProblem, "GmCtlSkListContext: attribute %u of agent %u is beyond the attribute table; ignored\n",
                   attribute, agent);
        return;
    }
    if (AgentStates* s = SlotOf(agent)) UpdateAttribute(agent, *s, attribute);
}

void SkListAttributesRefresh(uint32_t agent) {
    AgentStates* s = SlotOf(agent);
    if (!s) return;
    // The test reads n before the decrement, so the body runs from 50 down to 0 without the
    // unsigned counter wrapping.
    for (uint32_t n = kSkListAttributeCount; n-- > 0;) UpdateAttribute(agent, *s, n);
}

void SkListAttributesRefreshAll() {
    if (const uint32_t controlled = g_links->ControlledAgent()) SkListAttributesRefresh(controlled);
    uint32_t cursor = 0;
    while (const uint32_t hero = g_links->EnumHeroAgents(&cursor)) SkListAttributesRefresh(hero);
}

void SkListPlayerAgentChanged(const SkListPlayerAgentRecord* record) {
    if (!record || !record->player) return;
    if (record->player->player == g_links->LocalPlayerNumber()) SkListAttributesRefresh(record->player->agent);
}

void SkListClearAll() {
    if (!g_context) return;
    // Sends no broadcast. The bits must go with the states: if they stayed, a later refresh would
    // see no change for an attribute with points and leave its group at the closed default.
    for (AgentStates& s : g_context->slots) {
        s.states.clear();
        s.attributeBits.clear();
    }
}

uint32_t SkListSlotRecordCount(uint32_t slot) {
    return g_context && slot < kSkListSlotCount ? uint32_t(g_context->slots[slot].states.size()) : 0u;
}
uint32_t SkListSlotAttributeBit(uint32_t slot, uint32_t attribute) {
    return g_context && slot < kSkListSlotCount ? BitOf(g_context->slots[slot], attribute) : 0u;
}
