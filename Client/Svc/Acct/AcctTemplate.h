// AcctTemplate: skill and equipment templates and their text codes (prefix AcctTemplate). A
// template travels between players as a short code: its fields packed into a bit stream, the
// bytes regrouped six bits at a time and written with a 64-character alphabet (in its own bit
// order: not a standard base64 text). Codes are outside data: the readers check every field
// against the build's constant tables and never assert on a code's content. The writers hold
// callers to the fields' ranges with assertions.
// Threads: any thread (no state); the constant tables are read-only.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

constexpr uint32_t kAcctTemplateAttributes = 12;
constexpr uint32_t kAcctTemplateSkills = 8;
constexpr uint32_t kAcctTemplateItems = 7;
constexpr uint32_t kAcctTemplateUpgrades = 3;
constexpr uint32_t kAcctTemplateProfessionMax = 10;
constexpr uint32_t kAcctTemplateAttributeMax = 50;
constexpr uint32_t kAcctTemplatePointsMax = 12;
constexpr uint32_t kAcctTemplateSkillLimit = 3422; // skill ids below this
constexpr uint32_t kAcctTemplateItemLimit = 340;   // rows of the PvP item table
constexpr uint32_t kAcctTemplateUpgradeLimit = 390; // rows of the PvP upgrade table
constexpr uint32_t kAcctTemplateDyeLimit = 14;
// The longest code any template can have is under 90 characters; readers look at no more.
constexpr uint32_t kAcctTemplateCodeMax = 256;

struct AcctSkillTemplate {
    uint32_t primary;   // 1-10; 0 = empty template
    uint32_t secondary; // 0-10
    uint32_t attributeCount;
    uint32_t attributeIds[kAcctTemplateAttributes];
    uint32_t attributeValues[kAcctTemplateAttributes];
    uint32_t skills[kAcctTemplateSkills]; // 0 = empty slot
};
static_assert(sizeof(AcctSkillTemplate) == 140, "skill template");

struct AcctEquipmentItem {
    uint32_t slot;
    uint32_t item;
    uint32_t upgradeCount;
    uint32_t upgrades[kAcctTemplateUpgrades];
    uint32_t dye;
};
struct AcctEquipmentTemplate {
    uint32_t itemCount;
    AcctEquipmentItem items[kAcctTemplateItems];
};
static_assert(sizeof(AcctEquipmentTemplate) == 200, "equipment template");

// Results shared with the template library.
enum AcctTemplateResult : uint32_t {
    kAcctTemplateNotValid = 0, // the code is not a valid template
    kAcctTemplateBadName = 1,  // the name is not usable
    kAcctTemplateFileError = 2, // a file could not be read, written or deleted
    kAcctTemplateDone = 3,
};

// Kinds of a code (AcctTemplateKindOfCode).
constexpr uint32_t kAcctCodeSkill = 0;
constexpr uint32_t kAcctCodeEquipment = 1;
constexpr uint32_t kAcctCodeNone = 2;

// The writers replace the array's content with the zero-terminated code.
void AcctTemplateSkillToCode(const AcctSkillTemplate& t, Array<wchar_t>* code);
void AcctTemplateEquipmentToCode(const AcctEquipmentTemplate& t, Array<wchar_t>* code);
// The readers: 1 and result 3 for a valid code, else 0, result 0 and the template cleared.
// The code ends at its first character outside the alphabet.
uint32_t AcctTemplateSkillFromCode(const wchar_t* code, AcctSkillTemplate* t, uint32_t* result);
uint32_t AcctTemplateEquipmentFromCode(const wchar_t* code, AcctEquipmentTemplate* t, uint32_t* result);
// 0 a valid skill code, 1 a valid equipment code, 2 anything else.
uint32_t AcctTemplateKindOfCode(const wchar_t* code);
// 1 when the secondary profession is set and a listed attribute or a skill belongs to it.
uint32_t AcctTemplateUsesSecondary(const AcctSkillTemplate& t);
// Drops an unused secondary profession; the result of AcctTemplateUsesSecondary.
uint32_t AcctTemplateDropUnusedSecondary(AcctSkillTemplate* t);
// The skill a template stores for a bar skill: a variant skill (flag 0x400000) whose alternative
// names a skill becomes that ordinary skill, and 3068 becomes 411. Ids beyond the skill table
// stay as they are (the readers refuse them).
uint32_t AcctTemplateOrdinarySkill(uint32_t skill);
// Maps every skill to its ordinary skill and then drops an unused secondary profession; the
// result of AcctTemplateUsesSecondary.
uint32_t AcctTemplateNormalizeSkill(AcctSkillTemplate* t);

// The layers of a code, for the tools and tests: field bits to code characters, and code
// characters (up to the first one outside the alphabet, at most kAcctTemplateCodeMax) to bytes.
void AcctTemplateBytesToCode(const Array<uint8_t>& bytes, Array<wchar_t>* code);
void AcctTemplateCodeToBytes(const wchar_t* code, Array<uint8_t>* bytes);
// 1 when the skill's constant record marks it as one that templates accept.
uint32_t AcctTemplateSkillIsMarked(uint32_t skill);
