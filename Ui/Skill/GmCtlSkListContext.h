// GmCtlSkListContext: the remembered open and closed states of the skill lists' groups, kept for
// as long as the program runs, one slot per character (slot 0 the controlled character, slot
// i + 1 the hero with hero id i, 39 slots), per list kind (0-4) and grouping (0-7). A key never
// set reads its default: closed for (list kind 1, grouping 0, an attribute id 0-50), open for
// every other key; agent 0 and list kind 5 (a list that keeps no states) always read open. A
// record is made only for a state that differs from the default or for a toggle. Every change is
// broadcast as kUiMsgSkillListGroupState with a SkListGroupNotice.
//
// The slots also follow the characters' attributes: attribute n's group (1, 0, n) opens when the
// character gains points in it and closes when they drop to zero.
//
// The context is built by SkListContextStart (the client's start-up, or a test) and kept to the
// end of the process (tests drop it, GmCtlTest.h); reading or changing states without it reads
// defaults and stores nothing.
// An agent that has no slot (neither the controlled character nor a hero, or a hero id beyond
// the slots, which is logged) reads defaults and its toggles and attribute changes are ignored.
// A list kind above 4 (other than 5) or a grouping above 7 in a key is a programming error
// (asserted, source "GmCtlSkListContext").
// Threads: the main thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSkListSlotCount = 39;
inline constexpr uint32_t kSkListNoSlot = 39;
inline constexpr uint32_t kSkListKindNone = 5;
inline constexpr uint32_t kSkListAttributeCount = 51;

struct SkListGroupKey {
    uint32_t listKind;
    uint32_t grouping;
    uint32_t groupId;
};

// The broadcast's record.
struct SkListGroupNotice {
    uint32_t agent;
    uint32_t listKind;
    uint32_t grouping;
    uint32_t groupId;
    uint32_t state;
};
static_assert(sizeof(SkListGroupNotice) == 20, "the group-state notice is five words");

// The character service as the context reads it; tests replace it.
struct SkListLinks {
    uint32_t (*ControlledAgent)();
    // The hero id of a hero agent, or -1 when the agent is not a hero.
    int32_t (*HeroIdOfAgent)(uint32_t agent);
    // The hero agents, one per call from cursor 0 on; 0 at the end.
    uint32_t (*EnumHeroAgents)(uint32_t* cursor);
    // The base level of the agent's attribute (0 when it has none).
    int32_t (*AttributeBase)(uint32_t agent, uint32_t attribute);
    uint32_t (*LocalPlayerNumber)();
};

void SkListContextStart();

// The slot of an agent: 0 the controlled character, hero id + 1 a hero, kSkListNoSlot others.
uint32_t SkListSlotOfAgent(uint32_t agent);
uint32_t SkListGroupStateDefault(const SkListGroupKey& key);
uint32_t SkListGroupStateGet(uint32_t agent, uint32_t listKind, uint32_t grouping, uint32_t groupId);
void SkListGroupStateToggle(uint32_t agent, uint32_t listKind, uint32_t grouping, uint32_t groupId);
void SkListAttributeChanged(uint32_t agent, uint32_t attribute);
void SkListAttributesRefresh(uint32_t agent);
void SkListAttributesRefreshAll();
// The record of the player-agent notification: {u32, pointer to {agent, player number}}.
struct SkListPlayerAgent {
    uint32_t agent;
    uint32_t player;
};
struct SkListPlayerAgentRecord {
    uint32_t word;
    const SkListPlayerAgent* player;
};
void SkListPlayerAgentChanged(const SkListPlayerAgentRecord* record);
// Drops every record and attribute bit of every slot; the slots stay usable.
void SkListClearAll();
