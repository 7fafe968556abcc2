// GmCtlSkListEntry: one skill of a skill list group (GmCtlSkListEntryProc). Created with a pointer
// to a SkListEntry pair {skill, flags}; flag bit 0 greys the skill, bit 1 adds note 903 and bit 2
// note 904 (bit 1 wins). Display modes: 0 and 1 a compact icon (84 and 44 units square), 2 a
// full row (icon, selection highlight, name, and either the note or up to four stat boxes),
// 3 nothing built. Control messages:
//
//   70 unselected   71 selected (ignored with style 0x1000)   72 out: the name (Array<wchar_t>*)
//   73 out: the pair (SkListEntry*)   74 tooltip agent   75 display mode 0-3
//
// Pressing button 0 on an entry asks to be selected (notification 7), asks the parent whether it
// may drag (notification 9 with a pointer to a word preset 0) and, when the answer is non-zero,
// offers the drag image size (notification 8, preset {56, 56}) and drags the skill (drag kind 8,
// SkillDragPayload with no bar slot). Notification 10 tells that the name is ready. A zero skill,
// a mode above 3 and null reply pointers are programming errors (asserted, source
// "GmCtlSkListEntry"); a skill beyond the skill table is logged and shown without name.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct SkListEntry {
    uint32_t skill;
    uint32_t flags;
};
static_assert(sizeof(SkListEntry) == 8, "a skill list entry is two words");

enum : uint32_t {
    kSkListEntryGreyed = 0x1,
    kSkListEntryNote903 = 0x2,
    kSkListEntryNote904 = 0x4,
};

enum : uint32_t {
    kSkListEntryChildSelection = 0,
    kSkListEntryChildImage = 1,
    kSkListEntryChildStatCost = 2,
    kSkListEntryChildStatActivation = 3,
    kSkListEntryChildStatRecharge = 4,
    kSkListEntryChildStatSpecial = 5,
    kSkListEntryChildName = 6,
    kSkListEntryChildNote = 7,
};

intptr_t GmCtlSkListEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Rules of the entry, open for tests: the wanted size of a display mode, and the tooltip
// placement words {owner anchor, tip anchor} of a full row whose centre lies at screen x.
FrameSize SkListEntrySize(uint32_t mode, float availableWidth);
void SkListEntryTipAnchors(uint32_t mode, float centreX, float screenWidth, uint32_t out[2]);
