// GmSkHelpers: what the skill windows show and do with one skill (prefix GmSk), from the skill
// table (Const/ConstSkill.h) and the character client's state: a skill's rank for an agent, whether
// it may be used on the current map, the use of a skill-bar slot with a target chosen for it, the
// activation time, the attribute and type lines, the description with the values that grow with
// rank, and durations written in quarter seconds. The skill bar, the tooltips, the skill lists and
// cards and the view's skill keys call them; they keep no state.
//
// Texts are coded strings (Text/TextApi.h) in the text system's scratch buffers: valid until the
// next TextRecycleBuffers. Text 1 is the empty line; a skill id beyond the skill table is logged
// and described as text 1, with rank 0 and no attribute line. An agent that is 0 or unknown has
// rank 0. A title's point divisor of 0 counts as 1. A time that is negative or not a number is
// logged and shown as 0 s.
//
// The preferences, the agent view, the target rules and the signal key are reached through GmSkLinks, which tests
// replace (Ui/Skill/GmCtlTest.h). A slot above 7 is a programming error (asserted, source
// "GmSkHelpers").
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Const/ConstGameTypes.h"
#include "Text/TextApi.h"

#include <cstdint>

// Flag preference: the options' "CheckSkillDescriptionUseConciseText".
constexpr uint32_t kGmSkPrefConcise = 50;
// Numeric preference: the seed of the sealed-deck maps' skill pool.
constexpr uint32_t kGmSkPrefSealedSeed = 34;
// The highest rank an attribute skill's range shows, and a title skill's.
constexpr uint32_t kGmSkRangeTopAttribute = 12;
constexpr uint32_t kGmSkRangeTopTitle = 15;

// The skill's row (a test may replace it, Ui/Skill/GmCtlTest.h); null beyond the skill table and
// for the "no skill" id, logged.
const ConstSkillRow* GmSkRow(uint32_t skill);

// The rank of the skill for the agent: the agent's effective level of the skill's attribute (0
// below 0 or without one); for a title skill (the controlled agent only; heroes 0) the current
// title rank's points x 30 / the title's point divisor, at most 15.
uint32_t GmSkGetSkillRank(uint32_t skill, uint32_t agent);
// 1 when the skill may be used on the current map (skill 0 always), else 0.
uint32_t GmSkIsSkillUsableHere(uint32_t skill);
// Uses the skill in the controlled agent's bar slot (0-7) on a target chosen for its target kind;
// the character client's result (0 for an empty slot or another agent than the controlled one).
int GmSkUseSkillSlot(uint32_t agent, uint32_t slot);
// The activation time in seconds (0 for a skill beyond the table).
float GmSkGetActivationTime(uint32_t skill);
// The attribute's name, or text 1 without an attribute.
CodedString GmSkGetAttributeText(uint32_t skill);
// The type line's text (1: none); `plain` leaves out the elite and wording modifiers.
TextId GmSkGetTypeTextId(uint32_t skill, uint32_t plain);
TextId GmSkGetTypeTextIdOfRow(const ConstSkillRow& row, uint32_t plain);
CodedString GmSkGetTypeText(uint32_t skill);
// The description with the type and attribute lines and the values from rank `lo` to rank `hi`
// (one value where they are equal); `concise` picks the concise description.
CodedString GmSkDescribe(uint32_t skill, uint32_t lo, uint32_t hi, uint32_t concise);
// The description at one rank, and from rank 0 to 12 (attribute skills) or 15 (title skills);
// both take the concise preference.
CodedString GmSkDescribeAtRank(uint32_t skill, uint32_t rank);
CodedString GmSkDescribeRange(uint32_t skill);
// The same range in the concise (1) or full (0) form, whatever the preference.
CodedString GmSkDescribeRangeAs(uint32_t skill, uint32_t concise);
// Empties `out` and writes the value at rank lo, or the range lo-hi, of a value that is `base` at
// rank 0 and `top` at rank 15; a value that grows with rank is coloured.
void GmSkAppendScaledValue(Array<wchar_t>& out, uint32_t base, uint32_t top, uint32_t lo, uint32_t hi);
// 1 when a notification changes the texts of a skill shown for an agent: the agent's entry of the
// skill's attribute changed (0x10000030), the skill's title changed (0x10000065) or the concise
// preference (flag notification 0x1000013E for flag 50).
uint32_t GmSkNoticeChangesTexts(uint32_t skill, uint32_t agent, uint32_t code, intptr_t argument);
// Whole seconds and a quarter, half or three-quarter character; 0 s is text 1.
CodedString GmSkFormatSeconds(float seconds);

// ---- Links ----------------------------------------------------------------------------------
struct GmSkLinks {
    uint32_t (*PrefFlag)(uint32_t flag);
    uint32_t (*PrefNumber)(uint32_t number);
    uint32_t (*AgentViewGetSelected)();
    uint32_t (*AgentViewGetHovered)();
    uint32_t (*AgentViewIsValid)(uint32_t agent);
    void (*AgentViewSetSelected)(uint32_t agent);
    uint32_t (*SkillCanTarget)(uint32_t kind, uint32_t agent);
    // The skill's target kind (0 none, 1-19 the target rules), from the skill table.
    uint32_t (*SkillTargetKind)(uint32_t skill);
    // 1 while a key bound to the signal command (148) is held.
    uint32_t (*SignalKeyHeld)();
};
const GmSkLinks& GmSkL();
