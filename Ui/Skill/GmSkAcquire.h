// The three small windows through which the player acquires skills, rows of the in-game view's
// window table:
//
//   GmSkTomeProc ("SkillTome"): a skill tome's choice. Created with a pointer to
//       SkillTomeArg; lists the account's unlocked skills of the tome's profession and elite kind
//       from owned chapters (known ones greyed with note 903) and asks the item service to teach
//       the chosen one (learn button), then closes. It closes too when its item goes away or the
//       character no longer has the profession.
//   GmSkPlaceProc ("DlgSkillPlace"): one of the eight bar slots for a newly obtained skill.
//       Created with a pointer to SkillPlaceArg. The equip button sends the chosen slot; closing
//       the window otherwise (close box, cancel button) declines with slot 0xFFFFFFFF, once.
//   GmSkCaptureProc ("DlgSkillCapture"): one skill to capture from the server's offer. Created
//       with a pointer to SkillCaptureArg. The capture button sends the chosen skill; closing
//       otherwise cancels.
//
// Offered skill ids beyond the skill table are logged and left out; a tome profession beyond the
// profession table is logged and lists nothing. A request that could not be sent leaves the
// window as it was (open, nothing marked as sent).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct SkillTomeArg {
    uint32_t item;
    uint32_t profession;
    uint32_t elite;
};
// The character service's owned-skill notice as it arrives: {agent, skill, owned}.
struct SkillPlaceArg {
    uint32_t agent; // not read: the dialog is for the controlled character
    uint32_t skill;
    uint32_t owned;
};
struct SkillCaptureArg {
    uint32_t agentCount;
    const uint32_t* agents;
    uint32_t skillCount;
    const uint32_t* skills;
};

enum : uint32_t {
    kSkTomeChildLearn = 0,
    kSkTomeChildCancel = 1,
    kSkTomeChildList = 2,
    kSkTomeChildText = 3,
    kSkPlaceChildEquip = 5,
    kSkPlaceChildCancel = 6,
    kSkPlaceChildIconBorder = 7,
    kSkPlaceChildOffered = 8,
    kSkPlaceChildSlotFirst = 9,
    kSkCaptureChildCapture = 0,
    kSkCaptureChildCancel = 1,
    kSkCaptureChildAgents = 2,
    kSkCaptureChildList = 3,
    kSkCaptureChildTitle = 4,
    kSkCaptureChildMessage = 5,
};

intptr_t GmSkTomeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmSkPlaceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmSkCaptureProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A bar slot's icon in the place window: the skill image with the skill's tooltip, raised and
// widened while the mouse is over it; a press of button 0 raises notification 5.
intptr_t SkillPlaceSlotIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The hovered slot icon's drawing: the record's client and frame rectangles grown by a tenth of
// their width and height on every side (and the client size with them). An unordered rectangle
// is a programming error (asserted; the record is left as it was).
void SkillPlaceWidenDrawRecord(FrameDrawRecord* rec);

// Shared by the windows: the selected entry of a skill list ({0, 0} when none), and the strip of
// two buttons placed at the lower right of a rectangle, each at most maxWidth wide (the taller
// placed height is returned).
struct SkListEntry;
void GmSkListSelected(FrameId list, SkListEntry* out);
float GmSkPlaceButtonStrip(FrameId first, FrameId second, struct FrameRect rect, float maxWidth);

// The services as the windows reach them; tests replace them. Requests answer 1 when sent.
struct GmSkAcquireLinks {
    uint32_t (*ControlledAgent)();
    uint32_t (*SkillCopies)(uint32_t skill);
    uint32_t (*SkillUnlocked)(uint32_t skill);
    uint32_t (*ContentMask)();
    uint32_t (*BarSlotSkill)(uint32_t agent, uint32_t slot);
    const wchar_t* (*AgentName)(uint32_t agent); // coded; null when unknown
    void (*Professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    int (*SendTomeLearn)(uint32_t item, uint32_t skill);
    int (*SendPlaceSlot)(uint32_t slot);
    int (*SendCapture)(uint32_t skill);
    int (*SendCaptureCancel)();
};
const GmSkAcquireLinks& GmSkAcquireL();
