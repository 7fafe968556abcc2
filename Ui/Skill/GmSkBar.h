// GmSkBar: the skill bar. A bar frame (SkillBarProc) holds eight slot frames (SkillBarSlotProc,
// child ids 0-7), each showing one slot of an agent's skill bar through a skill image (child 2)
// that follows the character client: the skill and its copy, the recharge, the adrenaline
// charge, the disabled, pending and active marks. A slot uses its skill on a click (the player's
// character through GmSkUseSkillSlot, a hero by order), carries the key bound to its use, shows
// the skill tooltip, and lets the player rearrange the bar by dragging skills (GmSkDrag.h)
// between slots, in from a skill list, or out onto the world.
//
// Bar style bits (the creator's): 0x8000 draw the background art; 0x4000 slots take clicks and
// keys; 0x2000 arrangement mode; 0x1000 always show tooltips; 0x10000 one fixed row. The three
// slot bits are copied to the slots.
//
// Bar messages: 70 out: the size of slot 0 (a FrameSize*); 71 the agent (0 none).
// Slot messages: 70 the agent; 71 orientation (wparam, 0-3) and lock state (lparam, 0-1).
//
// The orientation follows the screen half of the bar's centre and picks the background art's
// row with the lock state (unlocked while the bar was made in an outpost). Skill ids beyond the
// skill table that the character client reports are logged and shown as an empty slot.
//
// An instance made twice or read before creation, an orientation above 3, a lock state above 1
// and a malformed skill drag payload are programming errors (asserted, source "GmSkBar").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Skill/GmSkDrag.h"

#include <cstdint>

enum : uint32_t {
    kSkillBarStyleBackground = 0x8000,
    kSkillBarStyleUse = 0x4000,
    kSkillBarStyleArrange = 0x2000,
    kSkillBarStyleTips = 0x1000,
    kSkillBarStyleOneRow = 0x10000,
    kSkillBarSlotCount = 8,
    kSkillBarSlotImage = 2, // the slot's skill image child
    kSkillBarSlotDim = 0,   // the dimming veil child
};

// 0 horizontal in the lower screen half, 3 horizontal in the upper half, 1 vertical in the
// left half, 2 vertical in the right half; 4 not yet set.
enum SkillBarOrientation : uint32_t {
    kSkillBarHorzLow = 0,
    kSkillBarVertLeft = 1,
    kSkillBarVertRight = 2,
    kSkillBarHorzHigh = 3,
    kSkillBarOrientationUnset = 4,
};

// 1 unlocked (made in an outpost), 0 locked; 2 not yet set.
enum SkillBarLockState : uint32_t {
    kSkillBarLocked = 0,
    kSkillBarUnlocked = 1,
    kSkillBarLockUnset = 2,
};

struct SkillBarState {
    FrameId frame;
    uint32_t agent;
    uint32_t orientation;
    uint32_t lock;
};

struct SkillBarSlot {
    FrameId frame;
    uint32_t agent;
    int32_t index; // -1 until created
    uint32_t dim;
    uint32_t skill;
    uint32_t copy;
    uint32_t orientation;
    uint32_t lock;
};

// One row of the background art (rows indexed by orientation + 4 x lock state).
struct SkillBarArt {
    uint32_t file;
    const wchar_t* path;
    uint32_t width, height;
    float margins[4]; // left, lower, right, upper: how far the art reaches beyond the bar
    uint32_t ownerAnchor, tipAnchor;
    FramePoint tipOffset;
    uint32_t mirror; // bit 0 swaps left and right, bit 1 the lower and upper edges
};

intptr_t SkillBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkillBarSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Rules, open for tests and the other bars ------------------------------------------------
// The orientation of a bar {x, y, w, h} (screen units, y up) on a screen of the size.
uint32_t SkillBarOrientationFor(struct FrameRect bar, FrameSize screen);
// The slot grid for an available size: columns, rows and the cell's edge.
struct SkillBarGrid {
    uint32_t columns, rows;
    float cell;
};
SkillBarGrid SkillBarGridFor(float w, float h, uint32_t style);
// What a slot's recharge clock shows for the character client's milliseconds left and the
// skill's recharge time in seconds: {remaining, total} in seconds.
void SkillBarRechargeShown(uint32_t milliseconds, uint32_t rechargeSeconds, float out[2]);
// Puts a skill dropped from outside into the agent's slot by the bar's rules (variants, copies
// allowed, conflicts, the sealed-deck maps): 1 when the request went out.
int SkillBarPlaceSkill(uint32_t agent, uint32_t slot, uint32_t skill);
