// Templates: the rules every template window shares. A skill template (professions, attribute
// points, the eight bar skills) is captured from a character; a skill or equipment template is
// checked against a character (TempltCheckSkill/TempltCheckEquip: 1 when it can be applied, else
// 0 and the reasons why not), applied by sending the character and item requests, and a refusal
// is explained by a coded text (TempltDescribeBlock).
//
// Templates come from files and codes: the code readers (AcctTemplate) refuse fields beyond their
// tables, and these rules check ids again before they index a constant table, so a template never
// asserts here. An entry's slot outside 0-8 or an armour entry naming a definition beyond the PvP
// tables counts as no profession; such entries are skipped when applying.
// Threads: the main thread only.
#pragma once

#include "Client/Svc/Acct/AcctTemplate.h"
#include "Text/TextApi.h"

#include <cstdint>

enum TempltKind : uint32_t {
    kTempltKindSkill = 0,
    kTempltKindEquip = 1,
    kTempltKindNone = 2,
};

// Why a template cannot be applied to a character (bits).
enum TempltReason : uint32_t {
    kTempltReasonNotHere = 1,    // observing, or a map whose instance type is not 0
    kTempltReasonSecondary = 2,  // the character may not take the secondary profession
    kTempltReasonContent = 4,    // its chapter is missing from the first content mask
    kTempltReasonContent2 = 8,   // its chapter is missing from the second content mask
    kTempltReasonProfession = 16, // the primary (skills) or armour (equipment) profession differs
};

inline constexpr uint32_t kTempltProfessionNone = 11;

// The coded name of a kind (location 0, the only one in use): 54246 skills, 54245 equipment.
CodedString TempltKindName(uint32_t location, uint32_t kind);

// The character and item state the rules read and the requests they send; the bound table reads
// the character, item and mission services.
struct TempltLinks {
    uint32_t (*ControlledAgent)();
    uint32_t (*ControlledPlayerFlag11)();
    uint32_t (*PrimaryProfession)(uint32_t agent);
    uint32_t (*SecondaryProfession)(uint32_t agent);
    uint32_t (*SecondaryProfessionBits)(uint32_t agent);
    // The agent's attribute entries in walk order: 1 and the entry's id and points, 0 at the end.
    uint32_t (*NextAttribute)(uint32_t agent, uint32_t* cursor, uint32_t* attribute, uint32_t* points);
    uint32_t (*SkillBarSlot)(uint32_t agent, uint32_t slot);
    const wchar_t* (*AgentName)(uint32_t agent); // literal; null when unknown
    uint32_t (*IsObserving)();
    uint32_t (*InstanceType)();
    uint32_t (*ContentMask)();
    uint32_t (*ContentMask2)();
    uint32_t (*InventoryOf)(uint32_t agent); // 0: none
    uint32_t (*EquippedItem)(uint32_t agent, uint32_t slot);
    uint32_t (*ItemIsPvp)(uint32_t item);  // made from a PvP definition
    uint32_t (*ItemPvpDef)(uint32_t item); // that definition (0-339), 0 when none
    void (*RequestSecondaryProfession)(uint32_t agent, uint32_t profession);
    void (*RequestAttributes)(uint32_t agent, uint32_t count, const uint32_t* ids, const uint32_t* points);
    void (*RequestSkillBar)(uint32_t agent, const uint32_t* skills); // eight skills
    void (*RequestPvpItem)(uint32_t agent, uint32_t def, uint32_t upgradeCount, const uint32_t* upgrades, uint32_t dye,
                           uint32_t slot);
    // The current map: its id, flags and type (the summary's variant display).
    uint32_t (*MapId)();
    uint32_t (*MapFlags)();
    uint32_t (*MapType)();
};
const TempltLinks& TempltL();

// Fills a skill template from a character: its professions, the attributes with points in walk
// order (at most 12), the bar's skills as ordinary skills, an unused secondary profession dropped.
void TempltCaptureSkill(uint32_t agent, AcctSkillTemplate* out);
// 1 when the template can be applied to the character; reasons (TempltReason bits) and the
// armour's profession (11 none) may be null.
uint32_t TempltCheckSkill(uint32_t agent, const AcctSkillTemplate& t, uint32_t* reasons);
uint32_t TempltCheckEquip(uint32_t agent, const AcctEquipmentTemplate& t, uint32_t* reasons, uint32_t* profession);
// Send the requests that apply a template; nothing when the check refuses it. The equipment
// never replaces an item that was not made from a PvP definition.
void TempltApplySkill(uint32_t agent, const AcctSkillTemplate& t);
void TempltApplyEquip(uint32_t agent, const AcctEquipmentTemplate& t);
// The coded text explaining a refusal, or null: professions a (the template's primary or the
// armour's) and b (the template's secondary).
CodedString TempltDescribeBlock(uint32_t agent, uint32_t reasons, uint32_t a, uint32_t b);
