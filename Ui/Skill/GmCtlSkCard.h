// GmCtlSkCard: the skill card (GmCtlSkCardProc), one skill described: its icon, name, description
// at the agent's rank (the value ranges without an agent), an optional tag line and up to four
// stat boxes (cost, activation, recharge, one special value). The skill list shows it above its
// groups and the skill placement dialog embeds it. Control messages:
//
//   70 the agent (AgentId; 0 none)   71 flags: bit 0 greyed icon, bit 1 tag 903, bit 2 tag 904
//   72 the skill (0 none)
//
// Its layout comes from the forms "GmCtlSkList-Description-NoTag" and "GmCtlSkList-Description-Tag"
// (the second while a tag shows). A press of button 0 on a card with a skill asks the parent with
// notification 7 (a pointer to a reply word, preset 0) and, when it answers non-zero, offers the
// drag image's size with notification 6 and drags the skill (drag kind 8, SkillDragPayload with
// bar slot 8). The texts follow the agent's attribute, the skill's title and the concise
// preference.
//
// A skill beyond the skill table is logged and shown as no skill. An instance made twice is a
// programming error (asserted, source "GmCtlSkCard").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Skill/GmSkDrag.h"

#include <cstdint>

enum : uint32_t {
    kGmCtlSkCardChildIcon = 0,
    kGmCtlSkCardChildCost = 1,
    kGmCtlSkCardChildActivation = 2,
    kGmCtlSkCardChildRecharge = 3,
    kGmCtlSkCardChildSpecial = 4,
    kGmCtlSkCardChildDescription = 5,
    kGmCtlSkCardChildTag = 6,
    kGmCtlSkCardChildName = 7,
    kGmCtlSkCardFlagGreyed = 0x1,
    kGmCtlSkCardFlagTag903 = 0x2,
    kGmCtlSkCardFlagTag904 = 0x4,
};

intptr_t GmCtlSkCardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
