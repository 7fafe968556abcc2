// GmAgentStatusDot: the status dots of one character, a row of up to five 16-unit icons that the
// HUD's agent status bars put beside a character's name: four dots chosen by bits of the agent
// view's status flags, and at the right edge one marker chosen by the character's condition value
// (1-3). Icons shrink with a control lower than 16 units; hidden icons take no room, and the
// control wants the width of the icons it shows.
//
// Creation argument: a GmAgentStatusDotCreate* or null (no agent). Control message 70 names the
// agent to follow (an AgentId, 0 none). The control keeps itself current from the agent view's
// notifications 0x10000009 (status flags) and 0x1000000A (condition value); the agent view is read
// only for a valid character (kind 219).
//
// Outside data is checked: a condition value above 3 is logged (level 2) and drawn as 3. A record
// made twice, read before creation, and artwork loaded or closed twice are programming errors
// (asserted, source "GmAgentStatusDot").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct GmAgentStatusDotCreate {
    AgentId agent;
};

inline constexpr uint32_t kGmAgentStatusDotMsgSetAgent = 70;

// The children: 0 the condition marker, 1-4 the status dots (each an image-list control).
inline constexpr uint32_t kGmAgentStatusDotMarker = 0;
inline constexpr uint32_t kGmAgentStatusDotCount = 5;
// The status flag bit of dots 1 to 4 (index 0 unused).
inline constexpr uint32_t kGmAgentStatusDotBits[kGmAgentStatusDotCount] = {0, 0x80, 0x2, 0x800, 0x8000};
// The status flag bits whose change the control follows.
inline constexpr uint32_t kGmAgentStatusDotWatched = 0x8882;
// The art: dots (cells 0-3) and markers (cells 0-2), 16 x 16 cells on 32 x 32 textures.
inline constexpr uint32_t kGmAgentStatusDotFile = 143004;
inline constexpr uint32_t kGmAgentStatusMarkerFile = 164481;

intptr_t GmAgentStatusDotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
