// GmWeaponBar: the weapon bar of the HUD. Up to four weapon sets of the player's character as
// overlapping square buttons ("Slot1" to "Slot4", child ids 0x10000000 + set), each drawing the
// set's weapon and off-hand icons over the bar's frame texture with the label of the key bound
// to that set; the active set is drawn full size and the others shrink to 0.75 (animated at 2
// per second). Flag preferences 13-16 choose which sets exist. Clicking a set, its key (bar
// message 70 with the set) or cycling (71: a nonzero word forwards) asks the item service to
// change the active set; one request at a time is outstanding until the item service answers
// (0x100000E6 for the set asked, or 0x100000E7). Choosing the active set while the character
// carries a bundle drops the bundle instead. Dropping an equippable hand-held item (drag kind 5,
// the item id as the payload value) on a set equips it there.
//
// A request that was not sent leaves nothing pending. A set index above 3 in a message is a
// programming error (asserted, source "GmWeaponBar"); set numbers in the item service's
// notifications are checked and others ignored.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kWeaponSetChildBase = 0x10000000;
inline constexpr uint32_t kWeaponSetCount = 4;
inline constexpr uint32_t kWeaponBarPrefFirst = 13; // flag preferences 13-16
inline constexpr uint32_t kWeaponBarTexture = 144758;
inline constexpr uint32_t kWeaponBarDigits = 143032;

struct WeaponBarState {
    FrameId frame;
    uint32_t current;
    int32_t pending; // -1 none
};

struct WeaponSetButton {
    float width, height; // as last drawn
    FrameId frame;
    uint32_t set;
    uint32_t active;
    float zoom;
    float scale;
    uint32_t weapon, offhand; // item ids, 0 empty
    int32_t key;              // 117 none, -1 before the first lookup
};

intptr_t GmWeaponBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmWeaponSetProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// ---- Rules, open for tests -----------------------------------------------------------------------
struct WeaponBarGrid {
    uint32_t columns, rows;
    float cell;
};
WeaponBarGrid WeaponBarGridFor(float w, float h);
// The key label's cell in the digit texture (24: none).
uint32_t WeaponBarKeyCell(uint32_t key);
// The scale after a step of `seconds` towards 1 (active) or 0.75.
float WeaponBarScaleStep(float scale, uint32_t active, float seconds);
