// The state the in-game view's HUD shows in a game, for the view's benchmark: the player with
// skills on the bar and effects, a party of four with their health, chat lines on five
// channels, quests with objectives, and the agents around the player known by name, each with a
// name tag. Built through the services' registered message handlers from field values (the
// services' record kit, tests/support/SvcRecordKit.h), as the server's messages would build it.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct BenchHudCounts {
    uint32_t delivered = 0; // records the handlers took
    uint32_t refused = 0;   // records a handler refused (result other than 1)
    uint32_t faults = 0;    // values that did not fit their fields
    uint32_t tags = 0;      // name tags the view made
};

// Builds the state for the player's agent `player` (player number 1) and the agents
// first..first+others-1 around it, then hands the view the agent view's name-tag notice for
// each of those agents. Call with the view made and the agents created.
BenchHudCounts BenchHudStateBuild(FrameId view, AgentId player, AgentId first, uint32_t others);
// The name tags of the agents first..first+others-1 that the view holds and shows.
uint32_t BenchHudTagsShown(FrameId view, AgentId first, uint32_t others);
