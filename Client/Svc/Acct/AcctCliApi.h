// AcctCliApi: the account service (prefix AcctCli). What the game server says about the
// player's account as a whole: feature counts, unlocked heroes, PvP upgrades and skills (with
// the modifier words attached to each upgrade), and a short text for the windows; and the
// player's library of saved skill and equipment templates in the user data folder. The game
// server only sends to it; the service sends nothing.
// Server values out of range are logged and dropped; template files are outside data (a bad
// file is refused with its result code, names never leave the kind's folder).
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Acct/AcctTemplate.h"
#include "Text/TextApi.h"

#include <cstdint>

// ---- Features and the reset ------------------------------------------------------------------
uint32_t AcctCliGetFeatureAvailable(uint32_t feature);
uint32_t AcctCliGetFeatureTotal(uint32_t feature);
// The disconnect reset: the features and a half-received PvP upgrade list go; unlocks and
// the template library stay.
void AcctCliReset();

// ---- Unlocks ---------------------------------------------------------------------------------
const AcctBits& AcctCliGetPvpUpgradeBits();
const AcctBits& AcctCliGetSkillBits();
uint32_t AcctCliIsPvpUpgradeListReceived();
// The name and description of a PvP upgrade (below 390): from its stored words when it is
// unlocked, from the upgrade's default words when it is locked. Nothing for a larger id.
void AcctCliGetPvpUpgradeName(uint32_t upgrade, uint32_t nameFlags, CodedString* name, CodedString* description);

// ---- Template codes (the account service's entries; a null result pointer is allowed) -------
void AcctCliSkillToCode(const AcctSkillTemplate& t, Array<wchar_t>* code);
uint32_t AcctCliSkillFromCode(const wchar_t* code, AcctSkillTemplate* t, uint32_t* result);
void AcctCliEquipmentToCode(const AcctEquipmentTemplate& t, Array<wchar_t>* code);
uint32_t AcctCliEquipmentFromCode(const wchar_t* code, AcctEquipmentTemplate* t, uint32_t* result);
uint32_t AcctCliTemplateKindOfCode(const wchar_t* code);
uint32_t AcctCliTemplateUsesSecondary(const AcctSkillTemplate& t);
uint32_t AcctCliTemplateDropUnusedSecondary(AcctSkillTemplate* t);

// ---- Saved templates (kind 0 skills, 1 equipment) --------------------------------------------
constexpr uint32_t kAcctTemplateKinds = 2;
constexpr uint32_t kAcctTemplateNameMax = 260; // units of a cleaned name, terminator included

// Cleans a name into `out` (260 units); 1 when the result is usable.
uint32_t AcctCliTemplateCleanName(const wchar_t* name, wchar_t* out);
void AcctCliTemplateLoadKind(uint32_t kind);
uint32_t AcctCliTemplateIsKindLoaded(uint32_t kind);
void AcctCliTemplateUnloadKind(uint32_t kind);
uint32_t AcctCliTemplateNextFolder(uint32_t kind, const wchar_t* text, uint32_t* cursor);
uint32_t AcctCliTemplateNext(uint32_t kind, const wchar_t* text, uint32_t* cursor);
const wchar_t* AcctCliTemplateGetFolderName(uint32_t folder);
const wchar_t* AcctCliTemplateGetName(uint32_t entry);
uint32_t AcctCliTemplateGetLocation(uint32_t entry);
uint32_t AcctCliTemplateGetKind(uint32_t entry);
void AcctCliTemplateGetRootPath(uint32_t kind, wchar_t* out /* 260 units */);
uint32_t AcctCliTemplateLoadSkill(uint32_t entry, AcctSkillTemplate* out, uint32_t* result);
uint32_t AcctCliTemplateLoadEquipment(uint32_t entry, AcctEquipmentTemplate* out, uint32_t* result);
uint32_t AcctCliTemplateSaveSkill(uint32_t location, const wchar_t* name, const AcctSkillTemplate& t, uint32_t* result);
uint32_t AcctCliTemplateSaveEquipment(uint32_t location, const wchar_t* name, const AcctEquipmentTemplate& t,
                                      uint32_t* result);
uint32_t AcctCliTemplateRename(uint32_t entry, const wchar_t* name, uint32_t* result);
uint32_t AcctCliTemplateDelete(uint32_t entry, uint32_t* result);
