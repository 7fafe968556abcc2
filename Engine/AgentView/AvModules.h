// AvModules: the agent view's table of calls into its own modules that come later than the
// code calling them (the shadows behind the preference getter, the view manager behind agent
// triggers, ...). Each module sets its own entries when it starts; an empty entry does nothing
// and answers the "none" value written beside it. Tests fill entries with doubles and reset
// the table afterwards.
// Threads: main thread only; no lock.
#pragma once

#include "Engine/Agent/Agent.h"

#include <cstdint>

namespace IAgentView {
class CTrigger;
}

struct AgentViewModuleCalls {
    // The shadow quality level, 0 to 4 (shadows). None: 0.
    uint32_t (*AgentShadowGetLevel)();
    // Hands an agent trigger to the OnTrigger operation of its agent's view: 1 when the agent
    // has a view, 0 when it has none (view manager). None: 0, the trigger is dropped.
    uint32_t (*AgentViewDeliverTrigger)(AgentId id, IAgentView::CTrigger* trigger);
};

// The table, for the modules to set their entries in.
AgentViewModuleCalls& AgentViewModules();
// Empties every entry.
void AgentViewModulesReset();

// The calls through the table, with their none values.
uint32_t AvModShadowGetLevel();
uint32_t AvModDeliverTrigger(AgentId id, IAgentView::CTrigger* trigger);
