// AvUtil: small utilities the agent view's parts share (prefix Av, AgentView): the ray test
// against an agent's cylinder, angle wrapping, the camera of the current frame and the agent
// view's log lines.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Text/TextApi.h"

#include <cstdint>

// The ray (origin, direction) against the upright cylinder standing on the circle (centre x, y;
// radius) between the heights 1 and 2: 1 when it enters the cylinder within *distance, which
// then becomes the entry distance (negative when the ray starts inside); 0 otherwise.
uint32_t AvIntersectCylinder(const Vector3& centre, const Vector3& origin, float radius, float height1, float height2,
                             const Vector3& direction, float* distance);
// One step into [-pi, pi]: above pi minus 2 pi, below -pi plus 2 pi.
float AngleWrap(float angle);

// ---- The camera of the current frame (zero before the first frame sets it) ------------------
// The point's distance from the camera position.
float AgentViewGetCameraDistance(const Vector3& point);
// The camera position (three floats) and its horizontal unit direction (two floats).
const Vector3* AgentViewGetCameraPosition();
const Vector2* AgentViewGetCameraDir2();
// Stores the camera of the frame (the facade's camera setter).
void AvUtilStoreCamera(const Vector3& position, const Vector2& dir2);

// ---- Log lines ------------------------------------------------------------------------------
// Formats into 256 wide characters and logs at the level.
void AvLogPrintf(int level, const wchar_t* format, ...);
// Formats into 256 wide characters and logs, at the level, localised text 1864 made of the coded
// string (argument slot 10) and the formatted text (slot 8) once it is decoded.
void AvLogText(int level, CodedString coded, const wchar_t* format, ...);
constexpr TextId kAvLogTextId = 1864;
