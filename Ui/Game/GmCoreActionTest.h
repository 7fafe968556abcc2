// GmCoreActionTest: hooks of the core actions that only tests use: the links to the agent
// view, the services and the keyboard replaced by a table of the test's own (null puts the bound
// one back).
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Map/PathPos.h"

#include <cstdint>

struct GmCoreActionLinks {
    // The agent view.
    uint32_t (*IsValid)(AgentId agent);
    uint32_t (*GetType)(AgentId agent);
    uint32_t (*GetStatusFlags)(AgentId agent);
    uint32_t (*GetAllegiance)(AgentId agent);
    uint32_t (*IsTalkable)(AgentId agent);
    uint32_t (*GetPlayerNumber)(AgentId agent);
    uint32_t (*IsCharacterKnown)(AgentId agent);
    AgentId (*GetHovered)();
    void (*SetSelected)(AgentId agent);
    // 1 with the agent's position in the agent world, 0 when the world does not know it.
    uint32_t (*GetPosition)(AgentId agent, PathPos* out);
    // The services.
    uint32_t (*GetControlledAgent)();
    uint32_t (*GetCarriedBundle)(uint32_t agent);
    uint32_t (*HasInventory)();
    uint32_t (*GetInventoryAgent)();
    uint32_t (*GetEquippedItem)(uint32_t agent, uint32_t slot);
    // The flags word of the item's look; 0 for an item not known.
    uint32_t (*GetItemFlags)(uint32_t item);
    uint32_t (*GetInstanceType)();
    uint32_t (*IsObserving)();
    uint32_t (*Key148Held)();
    // The requests (the character service's numbered requests and the agent signal).
    int (*Attack)(uint32_t agent, uint32_t signal);
    int (*Follow)(uint32_t agent);
    int (*Talk)(uint32_t agent, uint32_t signal);
    int (*PickUp)(uint32_t agent, uint32_t signal);
    int (*Use)(uint32_t agent, uint32_t signal);
    int (*Signal)(uint32_t kind, uint32_t agent);
};

// The table bound to the real functions (a test copies it and replaces some entries).
const GmCoreActionLinks& GmCoreActionBoundLinks();
void GmCoreActionTestSetLinks(const GmCoreActionLinks* links);
