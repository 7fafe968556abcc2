// GmWalkTest: hooks of walking that only tests use: walking's links to the clock, the agents, the
// camera, the map, the renderer's unprojection, the tap timer and the frame toolkit's keys,
// replaced by a table of the test's own (null puts the bound one back); the tap timer's callback;
// and the state record made fresh.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct GmWalkLinks {
    uint32_t (*Now)(); // ms clock
    // Agents.
    uint32_t (*AgentViewIsValid)(AgentId id);
    void (*AgentGetPosition)(AgentId id, PathPos* out);
    void (*AgentViewGetMotion)(AgentId id, Vector3* out);
    // Camera.
    void (*CamGetViewDirection)(Vector3* out); // look-at minus eye, no look behind
    void (*CamSetSwitch)(uint32_t index, uint32_t value);
    uint32_t (*CamIsCameraOnly)();
    void (*CamNoteTurn)();
    // The world point on the ray through the screen point, on the near (0) or far (1) plane.
    void (*Unproject)(Vector3* out, uint32_t farFlag, float x, float y);
    // 1 with the first hit of the ray (unit direction) and its plane; 0 without a hit or a map.
    uint32_t (*MapQueryRay)(const Vector3& origin, const Vector3& direction, Vector3* hit, uint32_t* plane);
    // 1 with point `index` of kind `kind` of the map.
    uint32_t (*MapGetPoint)(uint32_t kind, uint32_t index, PathPos* out);
    // The tap timer: GmWalkTestTapTimer (slot) once the delay has passed.
    void (*TimerAdd)(uint32_t slot, float seconds);
    void (*TimerRemove)(uint32_t slot);
    // Keys: 1 while a key bound to the command is down; hot-key registration.
    uint32_t (*CommandKeyHeld)(uint32_t command);
    void (*HotKeyAdd)(FrameId frame, uint32_t key, uint32_t flags);
    // The walk-target marker on the ground where a click walks to.
    void (*ShowWalkMarker)(const PathPos& at);
};

void GmWalkTestSetLinks(const GmWalkLinks* links);
void GmWalkTestTapTimer(uint32_t slot);
// The state record as the program starts with it.
void GmWalkTestFresh();
