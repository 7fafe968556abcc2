// Hooks of the skill controls that only tests use.
#pragma once

#include "Const/ConstGameTypes.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// The icon textures' loader (null: GrTextureCreateFromFile).
void GmCtlTestSetTextureLoader(HGrTexture (*loader)(const wchar_t* name, uint32_t flags));
// The icon files {image, image2} of skills 0 to count - 1 in place of the skill table's (the
// rest have none); null restores the table. The skill images show image.
void GmCtlTestSetSkillIcons(const uint32_t (*icons)[2], uint32_t count);
// Rows that replace the skill table's rows of their ids for the skill texts, stats, tooltips and
// cards (GmSkRow); null or a count of 0 restores the table. The rows must outlive their use.
void GmCtlTestSetSkillRows(const ConstSkillRow* rows, uint32_t count);

// The agent view as the status dots read it (null: the agent view's own functions).
struct GmAgentStatusDotLinks {
    uint32_t (*AgentViewIsValid)(AgentId id);
    uint32_t (*AgentViewGetType)(AgentId id);
    uint32_t (*AgentViewGetStatusFlags)(AgentId id);
    uint32_t (*AgentViewGetConditionValue)(AgentId id);
};
void GmAgentStatusDotTestSetLinks(const GmAgentStatusDotLinks* links);
