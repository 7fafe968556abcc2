// AvPrefs: the agent view's preference getter (for the options screens) and the link-point
// queries that turn a model's link locations of one key into world positions.
// Threads: main thread only; no lock. A link query must not run inside another.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

enum : uint32_t {
    kAgentViewPrefShadowQuality = 0, // the only preference
};

// pref must be kAgentViewPrefShadowQuality (asserted): the shadow quality level.
uint32_t AgentViewGetPref(uint32_t pref);
// 1 with the world position of the model's first link location of the key; 0 with (0, 0, 0)
// when the model has none.
uint32_t AgentViewGetLinkPoint(HModel model, uint32_t linkKey, Vector3* position);
// 1 with the first count positions when the model has at least count link locations of the
// key; 0, positions untouched, otherwise.
uint32_t AgentViewGetLinkPoints(HModel model, uint32_t linkKey, uint32_t count, Vector3* positions);
// Frees the queries' scratch array (agent view stop).
void AgentViewHelpersShutdown();
