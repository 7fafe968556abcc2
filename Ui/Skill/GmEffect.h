// GmEffect: the effect monitor (class GmEffect, procedure GmEffectProc), a grid of square icons
// showing what acts on one agent, and its five entry classes (GmEffectSkill, GmEffectUpkeep,
// GmEffectCounter, GmEffectTally, GmEffectMorale). The effect variant lists the effects on the
// watched agent plus its map counter, tally and morale; the upkeep variant (style 0x2000) lists
// the effects the agent maintains on others. The in-game view makes one of each for the HUD and
// sends each message 70 with the player's agent.
//
// Monitor messages: 70 agent (0 clears), 71 float icon size (largest icon edge, initially 52).
// It follows 0x10000046 (tally), 0x10000047 (morale), 0x10000055 (effect added) and 0x10000062
// (upkeep added) for its agent. Entries are children: 1 counter, 2 tally, 3 morale, skill + 4
// for a skill's effects, buff id + 0x1000004 for an upkeep; the child's user value holds its sort
// group (14 unassigned). Entries are kept in group order, the most recently activated last within
// its group; an entry raises 6 to be re-sorted (and pops) and 7 to be destroyed.
//
// Entries take 70 (play the pop), 71 (direction bits: tooltip placement) and, skill entries, 72
// (a CharCliBuffTarget*). Buff ids are unique per agent only: removals and extensions that name
// the agent are matched on it as well. Skill and buff ids above 0xFFFFFF are logged and dropped.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct CharCliBuffSource;
struct CharCliBuffTarget;

enum : uint32_t {
    kGmEffectStyleOffered = 0x1000, // the size query answers the offered size
    kGmEffectStyleUpkeep = 0x2000,
    kGmEffectStyleCompact = 0x4000, // entries with style 0x1300: small pops, text style 0
};

enum : uint32_t {
    kGmEffectChildCounter = 1,
    kGmEffectChildTally = 2,
    kGmEffectChildMorale = 3,
    kGmEffectSkillBase = 4,
    kGmEffectUpkeepBase = 0x1000004,
    kGmEffectFirstOther = 0x2000004, // children from here on are not entries
    kGmEffectIdLimit = 0xFFFFFF,     // largest skill or buff id an entry can stand for
    kGmEffectCounterSkill = 1912,
    kGmEffectGroupUnassigned = 14,
    kGmEffectPrefNoTips = 51,
};

// Direction bits: the monitor's centre in the right half, in the upper half, taller than wide.
enum GmEffectDirectionBits : uint32_t {
    kGmEffectRight = 1,
    kGmEffectUpper = 2,
    kGmEffectTall = 4,
};

struct GmEffect {
    FrameId frame;
    uint32_t agent;
    float iconSize;
    uint32_t activations;
    uint32_t direction;
};

// The creation record of an entry.
struct GmEffectEntryCreate {
    uint32_t agent;
    uint32_t skill;
    const CharCliBuffSource* source; // upkeep entries
};

intptr_t GmEffectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmEffectSkillProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmEffectUpkeepProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmEffectCounterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmEffectTallyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmEffectMoraleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Rules, open for tests.
// The sort group of an entry child id (14 when a skill's type has none; logged).
uint32_t GmEffectSortGroup(uint32_t childId);
// The size the monitor wants within the offered size for n entries.
FrameSize GmEffectWantedSize(float w, float h, float iconSize, uint32_t n);
// The two tooltip anchor words of an entry for the direction bits.
void GmEffectTooltipAnchors(uint32_t direction, uint32_t out[2]);
void GmEffectTooltipPlacement(FrameId entry, uint32_t direction);
// The map counter's state on the current map: 1 complete (cell 1), 0 running.
uint32_t GmEffectMapCounterRule(uint32_t counterA); // 1 when the map's own counter decides
uint32_t GmEffectMapKindRule(uint32_t* kindMatch, uint32_t* done, uint32_t* regional);
uint32_t GmEffectCounterIsComplete(uint32_t counterA);
// The morale text of a morale value ("+10%", "-100%", "+1100%").
void GmEffectMoraleText(uint32_t morale, wchar_t* out, uint32_t size);
