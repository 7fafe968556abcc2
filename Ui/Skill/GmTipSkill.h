// GmTipSkill: the skill tooltip (GmTipSkillProc), the tooltip window of every frame that stands
// for a skill. A frame sets it with FrameSetTooltip(frame, 0, &GmTipSkillProc, &data,
// sizeof data); it shows the skill's name (child 12), a row of stat boxes at the top right
// (GmCtlSkStat, Ui/Skill/GmCtlSkStat.h; child id = stat kind: 1 adrenaline, 3 energy, 4 value
// byte B, 9 value byte A, 6 recharge, 5 activation, 7 the kind-7 mark) and the description
// (child 11) at a rank the data chooses, optionally followed by a key hint naming the key bound
// to action 208. While it is shown it rewrites the description when the agent's attribute that
// the skill uses changes (mode 0), when the skill's title changes (mode 0) and when the
// concise-description preference (flag 50) changes.
//
// A missing data record, skill 0, a mode above 2 and both hint flags are programming errors
// (asserted, source "GmTipSkill"); a skill beyond the skill table shows text 1 (logged).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct GmTipSkillData {
    uint32_t skill;
    uint32_t flags; // bit 0: hint text 54515; bit 1: hint text 56680
    uint32_t mode;  // 0 the agent's rank, 1 value ranges, 2 the rank in `value`
    uint32_t agent;
    uint32_t value;
};
static_assert(sizeof(GmTipSkillData) == 20, "skill tooltip data is five words");

enum : uint32_t {
    kGmTipSkillModeAgent = 0,
    kGmTipSkillModeRange = 1,
    kGmTipSkillModeRank = 2,
    kGmTipSkillChildName = 12,
    kGmTipSkillChildDescription = 11,
    kGmTipSkillHintAction = 208,
};

intptr_t GmTipSkillProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The description the tooltip shows for its data (coded, in the text scratch buffers).
const wchar_t* GmTipSkillDescription(const GmTipSkillData& data);
