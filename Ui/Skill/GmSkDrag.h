// GmSkDrag: the payload of a skill drag. A skill dragged out of a skill bar slot or a skill list
// travels as drag kind 8 with a SkillDragPayload (copied by the toolkit); drop targets answer
// with one of the drop answers below while the skill is dragged over them.
// Threads: constants and a plain record only.
#pragma once

#include <cstdint>

// The toolkit's drag kind of a skill, and of an item (the weapon bar takes items).
inline constexpr uint32_t kSkillDragKind = 8;
inline constexpr uint32_t kItemDragKind = 5;

// Source slot of a skill that comes from outside any bar (a skill list).
inline constexpr uint32_t kSkillDragNoBar = 8;

// What a drop target answers while a drag is over it.
enum SkillDropAnswer : int32_t {
    kSkillDropRefused = 0,
    kSkillDropBarSlot = 3,  // a bar slot takes the skill
    kSkillDropWorld = 5,    // the world takes a skill dragged out of a bar (the slot is cleared)
    kSkillDropWeaponSet = 6, // a weapon set takes an item
};

struct SkillDragPayload {
    uint32_t skill;
    uint32_t agent;
    uint32_t sourceSlot; // 0-7 a bar slot; kSkillDragNoBar from outside a bar
};
static_assert(sizeof(SkillDragPayload) == 12, "a skill drag carries three words");
