// GrLight: lights and light zones (prefix GrLight). A light is directional or a point light with
// a main and a second colour and belongs to one zone; models are lit by the lights of their zone
// (and of the default zone unless theirs is exclusive). For each drawn part the lights that
// reach its bounds are bound to the back end's 32 light slots, kept least-recently-bound first,
// and a light's values (record 29) go to the back end only when it is not already bound in the
// current scene. A zone may keep its finite-range point lights in a spatial grid so that only
// lights near a part are considered.
//
// Misuse (a wrong handle, a direction on a point light, a position or range on a directional
// light, a type above 1) is an assertion failure (source "GrLight"). Main thread only, no lock.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

class CGrLight;
class CGrLightZone;

constexpr uint32_t GrLightSlotCount = 32;

enum : uint32_t {
    GrLightDirectional = 0,
    GrLightPoint = 1,
};

// Zone flags.
enum : uint32_t {
    GrLightZoneExclusive = 0x1, // the default zone's lights do not add to this zone's
};

HGrLight GrLightCreate(uint32_t type, const Color32* color, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const Color32* color, float intensity);
void GrLightClose(HGrLight light);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);
void GrLightSetDiffuse(HGrLight light, const Color32* color, float intensity);
void GrLightSetAmbient(HGrLight light, const Color32* color, float intensity);
void GrLightSetDirection(HGrLight light, const Vector3* direction, uint32_t transform);
void GrLightSetPosition(HGrLight light, const Vector3* position, uint32_t transform);
void GrLightSetRange(HGrLight light, float firstRange, float secondRange);

HGrLightZone GrLightZoneCreate(uint32_t flags);
void GrLightZoneClose(HGrLightZone zone);
CGrLightZone* GrLightZoneFromHandle(HGrLightZone zone);
// References on a zone object held by the renderer's own modules (models).
void GrLightZoneAddRef(CGrLightZone* zone);
void GrLightZoneRelease(CGrLightZone* zone);
void GrLightZoneSetCurrent(HGrLightZone zone);
void GrLightZoneResetCurrent();
CGrLightZone* GrLightZoneGetCurrent();
CGrLightZone* GrLightZoneGetDefault();
// Null zone: the default zone. The grid's cells are n x 96 units, n the power of two from 2 to 32
// nearest to 2^cellShift / 96. Returns 0 (logged, the zone unchanged) when the bounds do not fit
// such a grid (not finite, empty, or more than 255 cells on an axis).
uint32_t GrLightZoneSetPartition(HGrLightZone zone, const Rect& bounds, uint32_t cellShift);

// Chooses and binds the lights of a drawn part on a device: bit n of *lightSet for slot n; slots
// already used by the part in *slotsUsed. 0 when a light found no free slot.
uint32_t GrLightSelect(uint32_t deviceId, CGrLightZone* modelZone, const GrBound& bounds, uint32_t pointLights,
                       uint32_t* lightSet, uint32_t* slotsUsed);
void GrLightEndScene();
void GrLightEndFrame();
