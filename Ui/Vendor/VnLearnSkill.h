// VnLearnSkill: the LearnSkill page of the vendor window (page kind 10): a trainer's skills in
// the skill list, the cost of the selected one (one skill point and a gold price that grows with
// the skill points already spent) and "BtnAccept", which sends one purchase at a time as a
// dialog value (the skill id with 0x0A000000). The purchase ends when the character service
// reports the skill as learned (0x10000051) or the transaction failed (0x100000B3 of kind 10).
// On PvP maps a skill that has a PvP variant is listed as the variant and learned as its base.
// The page closes the vendor when the controlled character's professions change.
//
// Outside data: a missing entry list refuses the record; entries beyond the list's capacity and
// skill ids above the skill table are logged and left out.
// Threads: main thread only.
#pragma once

#include "Ui/Vendor/VnFrame.h"

#include <cstdint>

// The LearnSkill page's record: the page head, then the entries {skill id, flag}.
struct VnLearnSkillRecord {
    VnPageRecord head;
    uint32_t count;
    const uint32_t* entries; // count pairs
};

enum : uint32_t {
    kVnLearnChildBtnAccept = 0,
    kVnLearnChildBtnCancel = 1,
    kVnLearnChildError = 2,
    kVnLearnChildList = 3,
    kVnLearnChildCost = 4,
    kVnLearnMaxEntries = 1024,
    kVnLearnSoundFile = 144759,
    kVnLearnDialogTag = 0x0A000000,
    kVnLearnFlagVariant = 0x400000, // the skill is a PvP variant of its paired skill
    kVnLearnFlagRepeatable = 0x10,
    kVnLearnMapFlagPvp = 0x40000,
    kVnLearnMapTypePvp = 4,
    kVnLearnStateOffered = 4,
    kVnLearnStateKnown = 3,
};

// Whether the current map is a PvP map (its flags have 0x40000 or its type is 4).
bool VnLearnIsPvpMap();
// The skill listed for `skill` (its PvP variant on a PvP map when it has one) and the skill
// learned for a listed one (the base of a variant).
uint32_t VnLearnListedSkill(uint32_t skill, bool pvp);
uint32_t VnLearnBaseSkill(uint32_t skill);
// The state an entry is listed with: 4 when its flag is set, plus 3 when the character has
// the skill and it is not one that may be owned again.
uint32_t VnLearnEntryState(uint32_t skill, uint32_t flag);
// The cost part of the cost line: "n skill points", separator, the gold amount, each in the
// warning colour when the character lacks it.
CodedString VnCostTextAppend(uint32_t points, uint32_t gold);

bool VnLearnSkillAcceptRecord(const VnPageRecord* record);
intptr_t VnLearnSkillPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
