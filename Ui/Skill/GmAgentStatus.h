// GmAgentStatus: the agent status control (window class CAgentStatusFrame, procedure
// GmAgentStatusProc): one agent's health and energy as labelled status bars (children 3 and 4)
// with their numbers and regeneration pips, and, in the party, hero and agent lists, its name
// (child 2), status dots (child 5), party icon (child 1) and core-action menu (child 0). The
// in-game view shows two as its HUD stat bars; the target display shows one more.
//
// Style bits: 0x10000 energy bar; 0x20000 health bar; 0x80000 compact (no name or dots, the
// numbers on the bars, clicks with the signal key signal the party); 0x2000 HUD sizing (the
// offered length and 8 % of it, at least 4); 0x200000 faint bars and a different name look;
// 0x4000 core-action menu; 0x1000 no status dots; 0x400000 an unknown agent shows a full
// placeholder health bar; 0x40000 follow whether the agent is still in view; 0x100000 health
// coloured by the agent's team; 0x8000 hover and selection show on the bars.
//
// Messages: 70 agent; 71 active word; 72 player number (the agent follows the player); 73
// selected word; 74 and 75 passed to the name as 75 and 76.
//
// The name label and the status dots are other modules' procedures, set at start-up through
// GmAgentStatusSetNameProc / GmAgentStatusSetDotProc (without them those children are not made).
// Bar values from the agent view are clamped into their ranges; a rate that is zero or not a
// number gives no pips.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct AvCharBarReport;

enum : uint32_t {
    kAgentStatusEnergy = 0x10000,
    kAgentStatusHealth = 0x20000,
    kAgentStatusCompact = 0x80000,
    kAgentStatusHud = 0x2000,
    kAgentStatusFaint = 0x200000,
    kAgentStatusCoreAction = 0x4000,
    kAgentStatusNoDots = 0x1000,
    kAgentStatusPlaceholder = 0x400000,
    kAgentStatusTrackValid = 0x40000,
    kAgentStatusTeamColour = 0x100000,
    kAgentStatusShowHover = 0x8000,
    // Children.
    kAgentStatusChildCore = 0,
    kAgentStatusChildParty = 1,
    kAgentStatusChildName = 2,
    kAgentStatusChildHealth = 3,
    kAgentStatusChildEnergy = 4,
    kAgentStatusChildDots = 5,
    // State flags.
    kAgentStatusDead = 1,
    kAgentStatusInactive = 2,
    kAgentStatusHovered = 4,
    kAgentStatusGone = 8,
    kAgentStatusSelected = 16,
};

// The bars' scale: value and limit run to 2048.
inline constexpr uint32_t kAgentStatusBarScale = 2048;

intptr_t GmAgentStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The seams to the name label and the status dots (null: not made).
void GmAgentStatusSetNameProc(FrameProc proc);
void GmAgentStatusSetDotProc(FrameProc proc);

// ---- Rules, open for tests -----------------------------------------------------------------------
// What one bar shows for the agent view's record: the value and limit (of 2048), the pips and
// the number of its label (hasNumber 0 without the compact style).
struct AgentStatusBarShown {
    uint32_t value, limit;
    int32_t pips;
    uint32_t number, hasNumber;
};
AgentStatusBarShown AgentStatusBarFor(const AvCharBarReport& r, uint32_t compact, float pipDivisor, float minimum,
                                      float scale);
// The size answer for an offered size.
FrameSize AgentStatusSizeFor(uint32_t style, float w, float h);
// The name colour for the state flags (Color32, ARGB).
uint32_t AgentStatusNameColour(uint32_t state, uint32_t style);
