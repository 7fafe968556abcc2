// GmSkMonitor: the skill monitor of the HUD (class GmSkMonitor, procedure GmSkMonitorProc). Every
// skill use and warm-up that an agent reports becomes a line (a skill progress control) in that
// agent's frame (GmSkMonitorAgentProc, child 0x1000000 + agent, covering the monitor); only the
// selected agent's frame is visible, and a new selection cross-fades over 0.1 s. A line fades
// in over 0.1 s, runs its bar for the warm-up, and fades out over 1 s from 5 s after its bar's
// end; executed and interrupted notifications mark the current warm-up line. Clicking a line
// with the signal key held sends that agent's skill as a signal.
//
// Notifications (records of 32-bit words, the agent first): 0x10000024 executed, 0x10000025
// used, 0x10000026 interrupted, 0x10000027 warming up {agent, skill, float seconds}; 0x10000008
// agent removed (the agent id itself, not a record); 0x10000020 selection changed. Records naming agent 0 or an agent at or above
// 0xFFFFFF, or a use or warm-up without a skill, are logged and dropped; a warm-up time that is
// negative or not a number runs no bar.
//
// A timer or a child outside the line ranges is a programming error (asserted, source
// "GmSkMonitor").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kGmSkMonitorAgentBase = 0x1000000;
inline constexpr uint32_t kGmSkMonitorAgentLimit = 0xFFFFFF; // agents below it
inline constexpr uint32_t kGmSkMonitorUseFirst = 0x1000000, kGmSkMonitorUseLast = 0x1FFFFFE;
inline constexpr uint32_t kGmSkMonitorWarmFirst = 0x2000000, kGmSkMonitorWarmLast = 0x2FFFFFE;
inline constexpr float kGmSkMonitorLinger = 5.0f;
inline constexpr float kGmSkMonitorFade = 0.1f;

struct GmSkMonitor {
    FrameId frame;
    uint32_t watched;
    uint32_t layer;
};

struct GmSkMonitorAgent {
    FrameId frame;
    uint32_t agent;
    uint32_t nextWarm;
    uint32_t nextUse;
    uint32_t layer;
};

intptr_t GmSkMonitorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmSkMonitorAgentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
