// CompassInt: the command flags' slots and the heroes behind them, and the rules of the flag
// buttons along the compass's lower rim (which button lies under a point, which image cell a
// button shows).
//
// Slots: 0 the party flag, 1-7 the flags of the player's heroes in hero order, 8 none. A slot is
// usable only on a mission-type map: a hero slot n when the player has at least n heroes, the
// party flag when the player has a hero or leads a party with agent members (or party flags).
// A hero slot without a hero record reads as "not placed" and is logged.
// Threads: the main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kCompassSlotNone = 8;
constexpr uint32_t kCompassSlotCount = 8;
constexpr uint32_t kCompassButtonCount = 4; // buttons for slots 0-3

// What the usability rule reads.
struct CompassSlotState {
    uint32_t instanceType; // 0: not a mission-type map
    uint32_t heroCount;
    uint32_t isLeader;
    uint32_t agentMembers;
    uint32_t partyFlags;
};
uint32_t CompassSlotUsableIn(const CompassSlotState& state, uint32_t slot);
CompassSlotState CompassReadSlotState(); // from the mission, character and party services
uint32_t CompassSlotUsable(uint32_t slot);

// The agent of the n-th hero (slot 1-7); 0, logged, for a slot without a hero.
uint32_t CompassHeroAgent(uint32_t slot);
// The slot of a hero agent: 0 for agent 0, 1-7 for the first seven heroes, 8 when not found.
uint32_t CompassHeroSlot(uint32_t agent);

// The button under a point (px, py) of a button area of width x height: slots 0-3, or
// kCompassSlotNone with *clear set for the clear button (only while some flag is placed).
uint32_t CompassButtonHit(float px, float py, float width, float height, bool anyPlaced, bool* clear);
// The image cell of slot button i (0-3) and of the clear button.
uint32_t CompassButtonCell(uint32_t slot, bool usable, bool hovered, bool placed, bool armed);
uint32_t CompassClearCell(bool anyOfFirstFourPlaced, bool hovered);
