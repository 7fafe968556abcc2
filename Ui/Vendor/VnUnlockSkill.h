// VnUnlockSkill: the skill unlock page of the vendor window (page kind 16). The player picks a
// profession (ten profession buttons; the primary profession's is on at first), the page asks
// the merchant for that profession's skills (request 65 with ((profession | 0x1000) << 16)) and
// lists the answer (0x100000B7 {16, unlocked skills, lockable skills}) in a skill list, unlocked
// skills with state 5 and lockable ones with state 0. A selected lockable skill shows its cost
// in unlock points (3000 for an elite skill, else 1000) and is unlocked with request 65 (the skill
// + 0x10000000) when the points cover it. Skills with a PvP variant are listed as the variant and
// sent as the base skill. An account notice that a skill was unlocked (0x100000C0) marks it.
//
// Outside data: unknown skill ids in the lists or the notice are logged and left out; an answer
// for another page or while nothing is pending changes nothing.
// Threads: the frame system's thread.
#pragma once

#include "Ui/Vendor/VnFrame.h"

#include <cstdint>

enum : uint32_t {
    kVnUnlockSkillChildSummary = 0,
    kVnUnlockSkillChildUnlock = 1,
    kVnUnlockSkillChildExit = 2,
    kVnUnlockSkillChildError = 3,
    kVnUnlockSkillChildList = 4,
    kVnUnlockSkillChildBalance = 5,
    kVnUnlockSkillChildCost = 6,
    kVnUnlockSkillChildHelp = 7,
    kVnUnlockSkillChildProfFirst = 8, // to 17
    kVnUnlockSkillProfButtons = 10,
    kVnUnlockSkillStateUnlocked = 5,
    kVnUnlockSkillStateLockable = 0,
    kVnUnlockSkillPvpFlag = 0x400000,
    kVnUnlockSkillEliteFlag = 0x4,
};

// The cost of unlocking a skill and the cost mode the controls show (3 elite, 2 other).
uint32_t VnUnlockSkillCost(uint32_t skill);
uint32_t VnUnlockSkillCostMode(uint32_t skill);
// The skill as listed (its PvP variant where it has one) and the skill an unlock sends.
uint32_t VnUnlockSkillListed(uint32_t skill);
uint32_t VnUnlockSkillBase(uint32_t skill);

intptr_t VnUnlockSkillPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
