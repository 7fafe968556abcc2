// GmSkWarmup: the skill warm-up bar of the HUD. While the player's own character activates a
// skill that takes at least 1.5 s, the bar shows a skill progress control (GmCtlSkProgress.h,
// without icon) that runs for the activation; the control fades in over 1 s and fades away when
// the activation ends (executed: 1 s, interrupted: 2 s) or when its bar runs out. Each
// activation makes a new child (ids 0x1000000-0x1FFFFFE, wrapping), so a quick succession of
// skills cross-fades. The bar takes the offered width and 8 % of it as its height, within the
// offered height and at least 20.
//
// Notifications followed (records of 32-bit words, the agent first): 0x10000027 {agent, skill,
// float activation s, float base s}; 0x10000024 {agent, skill} executed; 0x10000026 {agent,
// skill} interrupted. An activation time that is not a number shows nothing.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct SkillWarmupState {
    FrameId frame;
    uint32_t childId; // 0x1000000-0x1FFFFFE
    uint32_t layer;
};

inline constexpr uint32_t kSkillWarmupFirstChild = 0x1000000;
inline constexpr uint32_t kSkillWarmupLastChild = 0x1FFFFFE;
inline constexpr float kSkillWarmupShortest = 1.5f;

intptr_t GmSkWarmupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
