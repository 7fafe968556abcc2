// The camera links of the view tests: a camera without a map, with one agent (kCameraAgent).
#pragma once

#include "Ui/Game/GmCamTest.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"

namespace gmviewtest {

// A camera without a map, with one agent: until the camera follows it the view's eye and
// target stay as they are.
inline constexpr AgentId kCameraAgent = 40;
inline const GmCamLinks kCamLinks = {
    [] { return 0u; },
    [](Rect* out) { *out = Rect{0, 0, 0, 0}; },
    [](float, float) { return 0.0f; },
    [](const Vector3&, const Vector3&, uint32_t, float*) { return 0u; },
    [](const Vector2&, const Vector2&, Array<Vector3>* out) { out->Truncate(0); },
    [](uint32_t*, uint32_t*) { return 0u; },
    [](uint32_t, uint32_t) { return 0.0f; },
    [](uint32_t) {},
    [](AgentId id) -> uint32_t { return id == kCameraAgent ? 1 : 0; },
    [](AgentId, Vector3* out) { *out = Vector3{300.0f, 200.0f, 0.0f}; },
    [](AgentId, float* x, float* y) { *x = 1.0f, *y = 0.0f; },
    [](AgentId) { return 0.0f; },
    [](AgentId) { return 0u; },
    [] { return AgentId(0); },
    [](AgentId, uint8_t) {},
    [](const Rect&, uint32_t, Array<AgentId>*) {},
    [](uint32_t, Array<AgentId>*) {},
    [](AgentId) { return 0u; },
    [](Vector2* out) { *out = Vector2{1.0f, 0.0f}; },
    [](const Vector2&) {},
    [] { return 0u; },
    [](uint32_t, float*, float*) { return 0u; },
    [](uint32_t) {},
    [](Vector3*, Vector3*, float, float*, uint32_t*) { return 0; },
    [] { return 877u; },
    [](uint32_t) { return 0u; },
    [](const wchar_t*) {},
};

} // namespace gmviewtest
