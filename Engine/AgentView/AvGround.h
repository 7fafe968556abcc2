// AvGround: the agent view's checked access to the current map's ground, environment records
// and ground overlays (prefix AvGround, AvOverlay), over the agent map table (Engine/Agent).
// Values that come from content are checked here: altitudes and normals that are not finite,
// environment records with values out of range and ground kinds that are not kinds are logged
// and answered with safe values, so that the shadow, print and decal modules never see them.
// Overlay calls on a null overlay do nothing.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// Altitudes further than this from 0 are not taken (the renderer's bounds stop there).
constexpr float kAvGroundAltitudeLimit = 1.0e6f;

// The shadow lighting record of the environment.
struct AvShadowLight {
    Color32 colourA;
    float x;
    Color32 colourB;
    float y;
};

// 1 with the current map's rectangle, finite and with max above min; 0 without one (logged when
// the map answered one that is not usable).
uint32_t AvGroundGetRect(Rect* rect);
// The ground altitude at (x, y) on plane 0: 1 with a usable altitude.
uint32_t AvGroundAltitude(float x, float y, float* z);
// The terrain's unit normal at the position; (0, 0, -1) when there is none or it is not usable.
Vector3 AvGroundNormal(const PathPos& p);
// The ground kind at the position; 0xFFFFFFFF when the map answered a value that is no kind
// (logged).
uint32_t AvGroundKind(const PathPos& p);
// The sun's elevation in radians as the environment gives it (0 without a record; NaN logged
// and taken as 0).
float AvGroundSunElevation();
// The shadow lighting record; zeros without a record, non-finite floats taken as 0 (logged).
AvShadowLight AvGroundShadowLight();

// ---- Overlays ---------------------------------------------------------------------------------
HMapOverlay AvOverlayCreate(float radius, HGrTexture texture, uint32_t layerFlags);
HMapOverlay AvOverlayCreateRect(const Rect& rect, HGrTexture texture, uint32_t layerFlags);
void AvOverlaySetRect(HMapOverlay overlay, const Rect& rect);
void AvOverlaySetRadius(HMapOverlay overlay, float radius);
void AvOverlaySetPosition(HMapOverlay overlay, const PathPos& at, const Vector2& direction);
void AvOverlaySetColor(HMapOverlay overlay, Color32 colour);
void AvOverlaySetTexture(HMapOverlay overlay, uint32_t layer, HGrTexture texture);
// A new reference (null without an overlay or an answer).
HGrTexture AvOverlayGetTexture(HMapOverlay overlay, uint32_t layer);
void AvOverlaySetScale(HMapOverlay overlay, float scale);
void AvOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
void AvOverlayHide(HMapOverlay overlay);
void AvOverlayShow(HMapOverlay overlay);
// Closes the handle (null: nothing) and clears it.
void AvOverlayClose(HMapOverlay* overlay);
