// GmUpkeepInfo: the tooltip of an upkeep entry of the effect monitor (GmUpkeepInfoProc, set with
// FrameSetTooltip and a GmUpkeepInfoData record): three lines naming the maintained skill, the
// agent it is maintained on (text 704 for an agent that is not a character) and a fixed hint.
// The texts are set once, when the tooltip is made. A missing data record is a programming error
// (asserted, source "GmUpkeepInfo"); a skill id beyond the skill table names no skill.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct GmUpkeepInfoData {
    uint32_t buff;
    uint32_t skill;
    uint32_t target; // AgentId
};
static_assert(sizeof(GmUpkeepInfoData) == 12, "three words");

// Colours of the lines (Color32, ARGB).
inline constexpr uint32_t kGmUpkeepSkillColour = 0xFFFFFF80u;
inline constexpr uint32_t kGmUpkeepTextColour = 0xFFFFFFFFu;

intptr_t GmUpkeepInfoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
