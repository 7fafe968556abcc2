// AvFlag: the world flags (prefix AgentFlag): up to eight flags the player plants at ground
// positions, each shown as a flag model (a ghost without end time) in a table by slot.
// Threads: main thread only; no lock.
#pragma once

#include "Engine/Map/PathPos.h"

#include <cstdint>

struct AgentGhost;

constexpr uint32_t kAgentFlagSlots = 8;

// Plants or moves the flag of a slot (0 to 7); while the views are hidden the slot only empties.
// A slot of 8 or more is logged and ignored.
void AgentFlagPlace(uint32_t slot, const PathPos& pos);
// Removes the slot's flag, if any.
void AgentFlagRemove(uint32_t slot);
void AgentFlagShutdown();
// The slot's flag ghost, or null.
AgentGhost* AgentFlagGet(uint32_t slot);
