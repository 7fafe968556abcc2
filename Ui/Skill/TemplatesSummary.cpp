// TemplatesSummary: the skill part's shown skills, ranks and attribute order.
#include "Ui/Skill/TemplatesSummary.h"

#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"

#include <algorithm>

namespace {
constexpr uint32_t kFlagVariant = 0x400000, kSubstituted = 3068, kSubstitute = 411;
constexpr uint32_t kAttributeNone = 51;
} // namespace

uint32_t TempltSummaryShownSkill(uint32_t skill, uint32_t variantDisplay, uint32_t map) {
    if (!variantDisplay || !skill || skill >= kConstSkillCount) return skill;
    const ConstSkillRow* row = ConstSkillGet(skill);
    if (!(row->flags & kFlagVariant) && row->related != kConstSkillNone && row->related < kConstSkillCount)
        skill = row->related;
    if (skill == kSubstitute && ConstMissionIsSealedDeck(map)) skill = kSubstituted;
    return skill;
}

uint32_t TempltSummarySkillRank(const AcctSkillTemplate& t, uint32_t shownSkill) {
    if (!shownSkill || shownSkill >= kConstSkillCount) return 0;
    const uint32_t attribute = ConstSkillGet(shownSkill)->attribute;
    if (attribute >= kAttributeNone) return 0;
    const uint32_t count = std::min(t.attributeCount, kAcctTemplateAttributes);
    for (uint32_t i = 0; i < count; ++i)
        if (t.attributeIds[i] == attribute) return t.attributeValues[i];
    return 0;
}

uint32_t TempltSummaryAttributeOrder(const AcctSkillTemplate& t, uint32_t out[kAcctTemplateAttributes]) {
    const uint32_t count = std::min(t.attributeCount, kAcctTemplateAttributes);
    for (uint32_t i = 0; i < count; ++i) out[i] = i;
    // Highest points first, ties in template order; the lines run from the last of that order.
    std::stable_sort(out, out + count, [&](uint32_t a, uint32_t b) { return t.attributeValues[a] > t.attributeValues[b]; });
    std::reverse(out, out + count);
    return count;
}
