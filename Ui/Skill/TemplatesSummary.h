// TemplatesSummary: what the template summary shows of a skill template: the skill shown for a
// stored skill (variants on maps that show them), the rank a skill's tooltip names, and the order
// of the attribute lines (fewest points first; ties in reverse template order).
// Threads: the main thread only.
#pragma once

#include "Client/Svc/Acct/AcctTemplate.h"

#include <cstdint>

// The skill an image shows for a stored skill. In variant display an ordinary skill that has a
// variant shows the variant, and on a sealed-deck map 411 shows as 3068. Ids beyond the skill
// table show as they are.
uint32_t TempltSummaryShownSkill(uint32_t skill, uint32_t variantDisplay, uint32_t map);
// The template's points in the attribute of a shown skill; 0 when it has none of them.
uint32_t TempltSummarySkillRank(const AcctSkillTemplate& t, uint32_t shownSkill);
// The attribute indexes (into the template's lists) in the order of the lines; their count.
uint32_t TempltSummaryAttributeOrder(const AcctSkillTemplate& t, uint32_t out[kAcctTemplateAttributes]);
