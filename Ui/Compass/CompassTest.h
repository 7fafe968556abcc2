// CompassTest: test hooks of the compass (its agent and active-quest sources).
#pragma once

#include "Ui/Compass/CompassTarget.h"

#include <cstdint>

// Replaces the agents' source; null puts the agent view back.
void CompassSetAgentSource(const CompassAgentSource* source);
// The service's active quest id (0 = none); null restores the character service.
void CompassSetActiveQuestSource(uint32_t (*activeQuest)());
