// TemplatesSummary: what the template summary shows of a skill template: the skill shown for a
// stored skill (variants on maps that show them), the rank a skill's tooltip names, and the order
// of the attribute lines (fewest points first; ties in reverse template order).
// Threads: the main thread only.
#pragma once

#include "Client/Svc/Acct/AcctTemplate.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

// The skill an image shows for a stored skill. In variant display an ordinary skill that has a
// variant shows the variant, and on a sealed-deck map 411 shows as 3068. Ids beyond the skill
// table show as they are.
uint32_t TempltSummaryShownSkill(uint32_t skill, uint32_t variantDisplay, uint32_t map);
// The template's points in the attribute of a shown skill; 0 when it has none of them.
uint32_t TempltSummarySkillRank(const AcctSkillTemplate& t, uint32_t shownSkill);
// The attribute indexes (into the template's lists) in the order of the lines; their count.
uint32_t TempltSummaryAttributeOrder(const AcctSkillTemplate& t, uint32_t out[kAcctTemplateAttributes]);

// ---- The summary control ---------------------------------------------------------------------
// TempltSummaryProc: one template of either kind: a title line, the skill part (professions, the
// eight skills, the attribute lines) or the equipment part (the armour's profession and one
// column of item and upgrade images per entry), an error line when a stored template does not
// read, and in style 4096 a button that opens the shown template's code (it broadcasts
// kUiMsgTempltCode). Style 8192 is tooltip use: no mouse input, parts made for a tooltip.
//
// Control messages (TempltSummaryMsg*): 70 the title (coded text, null clears it), 71 the name
// (wide text, shown as it is), 72 the character (agent id), 73 an AcctEquipmentTemplate to show, 74 a stored
// template id to show (0 shows nothing), 75 an AcctSkillTemplate to show.
enum : uint32_t {
    kTempltSummaryMsgTitle = 70,
    kTempltSummaryMsgName = 71,
    kTempltSummaryMsgAgent = 72,
    kTempltSummaryMsgEquip = 73,
    kTempltSummaryMsgTemplate = 74,
    kTempltSummaryMsgSkill = 75,
};
enum : uint32_t {
    kTempltSummaryChildCode = 0,
    kTempltSummaryChildSkills = 1, // the part shown: its kind + 1
    kTempltSummaryChildEquip = 2,
    kTempltSummaryChildError = 4,
    kTempltSummaryChildTitle = 5,
    kTempltSummaryStyleCode = 4096,
    kTempltSummaryStyleTip = 8192,
    kTempltSummaryPartStyle = 768,
    kTempltSummaryPartStyleTip = 4864,
};
// Children of the parts: the skill part's images 0-7, attribute lines 9 and profession line 10;
// the equipment part's profession line 0, item images 1-7 and upgrade images 11-17, 21-27, 31-37.
enum : uint32_t {
    kTempltSkillPartAttributes = 9,
    kTempltSkillPartProfessions = 10,
    kTempltEquipPartProfession = 0,
    kTempltEquipPartItem = 1,
    kTempltEquipPartUpgrade = 11,
};
// The error texts of a stored template that does not read, by the store's result.
inline constexpr TextId kTempltTextNotValid = 47349, kTempltTextOther = 47350, kTempltTextUnreadable = 47351;

intptr_t TempltSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The parts: message 70 the character, 71 the template record (AcctSkillTemplate or
// AcctEquipmentTemplate; the part redraws only when it differs).
intptr_t TempltSkillSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t TempltEquipSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The template tooltip: created with the record {template id (not 0), character}; a summary in
// tooltip use as its child 0.
intptr_t TempltTipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// A coded text wrapped in the warning colour's markup.
CodedString TempltWarnWrap(CodedString text);
// The title of a summary that shows a character's skills or equipment (kind): the kind's
// "... of <name>" text with the character's name.
CodedString TempltCharacterTitle(uint32_t kind, const wchar_t* name);
// The error text of a failed read by the store's result.
TextId TempltSummaryErrorText(uint32_t result);
// 1 when the current map shows skills as their variants.
uint32_t TempltSummaryVariantDisplay();
