// GmTarget: the target display of the HUD (view child 111, "Target"): the selected agent's
// status (health bar and name, through the agent status control) on a panel tinted with the
// agent's name colour, with a small button that clears the selection. It shows while an agent
// is selected; an agent only hovered, or one that is gone, hides it.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/AgentView/AvApi.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmTargetStatus = 0,
    kGmTargetPanel = 1,
    kGmTargetClear = 2,
};
constexpr uint32_t kGmTargetTintMsg = 0x7FFFFFFFu; // the panel's tint (a const Color32*)

// What the display reads (tests replace it).
struct GmTargetLinks {
    AgentId (*SelectedOrHovered)();
    AgentId (*Selected)();
    void (*SetSelected)(AgentId id);
    uint32_t (*IsValid)(AgentId id);
    uint32_t (*Type)(AgentId id);
    uint32_t (*Allegiance)(AgentId id);
    uint32_t (*TeamCode)(AgentId id);
    Color32 (*NameColour)(AgentId id);
    uint32_t (*InstanceType)();
    uint32_t (*MapFlags)();
    FrameProc status; // the agent status control (null: a plain frame)
};

// The panel's tint for an agent: its name colour at alpha 128 for a character on a competitive
// map (hostile, or any on maps without flag 0x20000) outside the neutral teams; else 0.
Color32 GmTargetTint(AgentId agent);

intptr_t GmTargetProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmTargetButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
