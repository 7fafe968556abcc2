// GmEffectFloater: a short keyframe animation of one model over its parent frame: the model's
// opacity, centre and scale each follow a list of keys; when the longest list has run out the
// floater raises notification 6 and stops, and its parent destroys it. The effect monitor's
// entries pop a new effect icon with it (GmEffectStartFloater); other HUD parts give keys of their
// own.
//
// Keys are given with the interval since the previous key; the floater keeps absolute times from
// 0 (the first key's time and kind are taken as 0, whatever they were). A key's kind says how the
// stretch that ends at it runs from the previous value a to its value b at fraction f:
// 1 linear, 2 f cubed, 3 the cube root of f, anything else holds a until the key's time.
//
// Creation argument: a GmEffectFloaterCreate* (the floater copies the keys and keeps its own
// reference to the model). With frame style 0x1000 the centre and size are fractions of the
// parent's size, else UI units of the floater's client area. The model is drawn on content
// layer 5, its rectangle {x1, y1, x2, y2} centred on the current position at the current size.
// A missing record or model, an empty key list, a rectangle with x1 > x2 or y1 > y2 and a record
// made twice are programming errors (asserted, source "GmEffectFloater").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct GmFloaterKey {
    float time;
    uint32_t kind;
    float value;
};
struct GmFloaterVecKey {
    float time;
    uint32_t kind;
    float x, y;
};

enum : uint32_t {
    kGmFloaterHold = 0,
    kGmFloaterLinear = 1,
    kGmFloaterCubic = 2,
    kGmFloaterCubeRoot = 3,
};

inline constexpr uint32_t kGmEffectFloaterStyleRelative = 0x1000;
inline constexpr uint32_t kGmEffectFloaterDone = 6; // the notification at the end

struct GmEffectFloaterCreate {
    HGrModel model;
    float x1, y1, x2, y2;
    float xFactor, yFactor;
    const GmFloaterKey* opacity;
    uint32_t opacityCount;
    const GmFloaterVecKey* position;
    uint32_t positionCount;
    const GmFloaterKey* scale;
    uint32_t scaleCount;
};

intptr_t GmEffectFloaterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The pop of an effect icon: a floater under the entry (style 0x1080, the given child id, no
// mouse) that fades the model in over 0.2 s while it grows from a quarter to four times its size
// (1.6 times when compact), then shrinks to its size by 0.5 s.
FrameId GmEffectStartFloater(FrameId entry, uint32_t childId, HGrModel model, const struct FrameRect& rect, uint32_t compact);

// Rules of the floater, open for tests: the value between a and b at fraction f by a key's kind.
float GmFloaterInterpolate(uint32_t kind, float a, float b, float f);
