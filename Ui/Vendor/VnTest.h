// VnTest: test hooks of the vendor windows (their pages' state read back, the skill rows'
// source).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The number of pages the vendor window holds.
uint32_t VnFrameGetPageCount(FrameId frame);

// The guild registration page's mode (0 none, 1 in a guild, 2 the form).
uint32_t VnGuildRegisterGetMode(FrameId page);
// The name form of a page (0 when the page shows no form).
FrameId VnGuildRegisterGetForm(FrameId page);

// Where the learn-skill page reads skill rows (null: the compiled table).
struct ConstSkillRow;
void VnLearnSetSkillSource(const ConstSkillRow* (*source)(uint32_t skill));

// Whether the page holds `hero` in its unlocked set.
bool VnUnlockHeroIsUnlocked(FrameId page, uint32_t hero);

// The kind of a kind button child (9-20).
uint32_t VnUnlockItemButtonKind(uint32_t child);
// The selected item of the unlock page (0: none).
uint32_t VnUnlockItemGetSelection(FrameId page);

// The profession of a profession button child (8-17).
uint32_t VnUnlockSkillButtonProfession(uint32_t child);
