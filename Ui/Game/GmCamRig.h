// GmCamRig: the game camera's rig (prefix CameraRig): where the camera looks, from which yaw,
// pitch and distance, with which field of view, and how these follow their targets smoothly
// while the eye stays clear of the terrain, of props and of the plane 20 inches above z = 0.
// The camera director owns the one rig; its mode sets the targets and limits and runs
// CameraRigUpdate once per frame.
//
// World positions are in inches with z growing downward; angles are radians; yaw is the
// direction in which the camera looks (atan2(y, x)); pitch is positive when the eye is above
// the look-at point. An unset float holds +infinity and is tested by equality.
//
// The rig reaches the map, the agents and the services through the camera's link table
// (GmCamLinks), which the program binds to the engine and the services and tests replace.
// Map data is outside data: a terrain profile that is too short or runs backward is logged
// and skipped, a missing height grid leaves the eye where it is.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"

#include <cstdint>
#include <limits>

constexpr float kGmUnset = std::numeric_limits<float>::infinity();
inline bool GmIsUnset(float f) { return f == kGmUnset; }

constexpr float kGmPi = 3.14159265f;
// The pitch limit of rotation by the player (54 degrees).
constexpr float kCameraPitchLimit = 0.9424779f;
// Radians per unit of mouse drag at sensitivity 1 (0.08 degrees).
constexpr float kCameraDragStep = -0.0013962634f;
// Distance per wheel step.
constexpr float kCameraWheelStep = 93.75f;
// The default field of view (75 degrees).
constexpr float kCameraDefaultFov = 1.3089969f;

// ---- Vector helpers -------------------------------------------------------------------------
inline Vector3 V3(float x, float y, float z) { return Vector3{x, y, z}; }
inline Vector3 V3Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 V3Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 V3Scale(const Vector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float V3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 V3Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float V3LengthSq(const Vector3& a) { return V3Dot(a, a); }

// ---- The camera's links to the map, the agents and the services --------------------------------
struct GmCamLinks {
    // Map.
    uint32_t (*MapIsLoaded)();
    void (*MapGetRect)(Rect* out);
    float (*MapGetAltitude)(float x, float y); // plane 0, search height 0
    // 1 and the fraction of the first blocking hit of the kinds along the segment.
    uint32_t (*MapSightTest)(const Vector3& from, const Vector3& to, uint32_t kinds, float* fraction);
    // The terrain profile along the segment (out emptied first).
    void (*MapQueryTerrainProfile)(const Vector2& from, const Vector2& to, Array<Vector3>* out);
    // 1 with the vertex grid's column and row counts; 0 without a terrain.
    uint32_t (*MapGetTerrainGridExtent)(uint32_t* columns, uint32_t* rows);
    // The height (z) of terrain vertex (column, row); the caller stays inside the extent.
    float (*MapGetTerrainHeight)(uint32_t column, uint32_t row);
    void (*MapSetTerrainRange)(uint32_t kind);
    // Agents and agent views.
    uint32_t (*AgentViewIsValid)(AgentId id);
    void (*AgentViewGetPosition)(AgentId id, Vector3* out);
    void (*AgentViewGetDirection)(AgentId id, float* x, float* y);
    float (*AgentViewGetHeight)(AgentId id);
    uint32_t (*AgentViewGetStatusFlags)(AgentId id);
    AgentId (*AgentViewGetPlayerAgent)();
    void (*AgentViewSetAlpha)(AgentId id, uint8_t alpha);
    void (*AgentViewCollectInRect)(const Rect& rect, uint32_t mask, Array<AgentId>* out);
    void (*AgentViewCollectByFlags)(uint32_t mask, Array<AgentId>* out);
    uint32_t (*AgentGetTeamCode)(AgentId id);
    // Services.
    void (*CharCliGetHeading)(Vector2* out);
    void (*CharCliSetHeading)(const Vector2& heading);
    uint32_t (*CharCliTargetActionRecent)();
    // 1 with the marker's ground position; 0 when the marker is unknown.
    uint32_t (*CharCliGetMarker)(uint32_t marker, float* x, float* y);
    void (*CharCliSetCameraInside)(uint32_t inside);
    // 0 when no cinematic runs (the outputs are then left as they are).
    int (*CineCliGetCamera)(Vector3* eye, Vector3* look, float elapsed, float* fov, uint32_t* flags);
    uint32_t (*MissionCliGetMapId)();
    uint32_t (*PrGetFlag)(uint32_t flag);
    // Shows the developer's view line (channel 10, text 8 with the line as its argument).
    void (*ShowViewLine)(const wchar_t* line);
};
const GmCamLinks& GmCamL();

// ---- Smoothers and easing -------------------------------------------------------------------
struct PointSmoother {
    Vector3 current{kGmUnset, kGmUnset, kGmUnset};
    Vector3 lastGoal{kGmUnset, kGmUnset, kGmUnset};
};
void PointSmootherReset(PointSmoother* s);
void PointSmootherSet(PointSmoother* s, const Vector3& point);
// Eases the point toward the goal at the rate, at most maxSpeed per second (unset: no limit);
// with snap, a goal 500 or more from the last one is taken at once.
void PointSmootherStep(PointSmoother* s, float elapsed, float maxSpeed, float rate, const Vector3& goal,
                       uint32_t snap);
// Eases the point toward the goal around the centre in distance, elevation and yaw.
void PointSmootherOrbitStep(PointSmoother* s, float elapsed, const Vector3& goal, const Vector3& centre);

struct ValueSmoother {
    float current;
    float target;
};
void ValueSmootherStep(ValueSmoother* s, float elapsed, float target);

float CameraAngleWrap(float a);
float CameraAngleLerp(float a, float b, float t);
float CameraAngleEase(float a, float b, float rate, float elapsed);
float CameraValueEase(float a, float b, float rate, float elapsed);

// ---- The rig ----------------------------------------------------------------------------------
enum CameraRigFlag : uint32_t {
    kCameraRigCameraOnly = 0x1,   // dragging turns the camera, not the character
    kCameraRigInvertY = 0x2,
    kCameraRigNoCollision = 0x4,  // no line-of-sight clamp and no terrain push-out
    kCameraRigAboveGround = 0x8,  // eyes kept 100 above the ground (no pitch raise)
    kCameraRigNoPitchRaise = 0x10,
    kCameraRigPlayerView = 0x20,
};

struct CameraRig {
    uint32_t pitchMode = 1; // 0: the pitch follows the distance along the curve; 1: free
    float curveFarPitch = 0.5235988f;
    float curveNearPitch = -0.3926991f;
    float curveFarDistance = 900.0f;
    float curveNearDistance = 25.0f;
    float yaw = kGmUnset;
    float pitch = 0.0f;
    float distance = 400.0f;
    float height = 0.0f;
    uint32_t flags = 0;
    float savedYaw = kGmUnset;
    float savedDistance = 400.0f;
    float rate = 6.0f;
    float turnTimer = kGmUnset;
    float rotationTimer = kGmUnset;
    float interactionTimer = kGmUnset;
    float selectionTimer = kGmUnset;
    float resetTimer = 0.0f;
    float zoomTimer = kGmUnset;
    float yawTarget = kGmUnset;
    float pitchTarget = 0.224f;
    float distanceTarget = 400.0f;
    float maxDistance = 900.0f;
    float minDistance = 25.0f;
    float heightTarget = 0.0f;
    PointSmoother eye;
    PointSmoother reverseEye;
    PointSmoother lookAt;
    ValueSmoother fov{kCameraDefaultFov, kCameraDefaultFov};
    Array<Vector3> profile;

    CameraRig() { profile.SetStep(21); }
};

// The two camera settings (process-wide): the field of view in radians and the mouse
// sensitivity (at least 0.001).
float CameraSettingFov();
void CameraSettingSetFov(float radians);
float CameraSettingSensitivity();
void CameraSettingSetSensitivity(float value);

void CameraRigReset(CameraRig* rig);
void CameraRigRotateYaw(CameraRig* rig, float angle, uint32_t snap);
void CameraRigRotatePitch(CameraRig* rig, float angle, uint32_t snap);
void CameraRigZoom(CameraRig* rig, float amount, uint32_t snap);
void CameraRigSetYaw(CameraRig* rig, float angle, uint32_t snap);
void CameraRigFaceDirection(CameraRig* rig, const Vector2& direction);
void CameraRigRewrapYaw(CameraRig* rig);
void CameraRigSetPitchCurve(CameraRig* rig, float nearPitch, float farPitch, float nearDistance, float farDistance);
void CameraRigEnsureFreePitch(CameraRig* rig);
void CameraRigSetMaxDistance(CameraRig* rig, float d);
void CameraRigSetMinDistance(CameraRig* rig, float d);
void CameraRigSetHeightTarget(CameraRig* rig, float h);
void CameraRigRestoreView(CameraRig* rig);
void CameraRigSetAutoView(CameraRig* rig, float yaw, float distance);
uint32_t CameraRigIsAligned(const CameraRig* rig);
void CameraRigSendHeading(const CameraRig* rig);
float CameraRigPitchForDistance(const CameraRig* rig, float d);
// The yaw of the current view (from the eye smoother's point toward the look-at smoother's).
float CameraRigViewYaw(const CameraRig* rig);

// The per-frame step: targets eased, look-at point and eyes placed, kept clear, smoothed.
void CameraRigUpdate(CameraRig* rig, float elapsed, float rate, const Vector3& base, const Vector2& facing, float fov);
// The cinematic feed: the smoothers orbit toward (smooth) or take the given view.
void CameraRigCinematicStep(CameraRig* rig, float elapsed, const Vector3& eye, const Vector3& lookAt, float fov,
                            uint32_t smooth);

// The pitch that keeps the line from the look-at point toward the eye above the terrain.
float CameraRigClearancePitch(CameraRig* rig, const Vector2& direction, float pitch, float distance,
                              const Vector3& lookAt);
float CameraRigClearanceSlope(CameraRig* rig, const Vector2& direction, float slope, float distance,
                              const Vector3& lookAt);
// The point lifted so that a sphere of the radius around it rests on the terrain.
Vector3 CameraTerrainPushOut(const Vector3& point, float radius);
// The distance along the unit direction at which the moving sphere meets the triangle; 0 when
// it does not within maxDistance.
uint32_t CameraSweepTriangle(const Vector3& centre, float radius, const Vector3& direction, float maxDistance,
                             const Vector3& a, const Vector3& b, const Vector3& c, float* distance);

// The plain input handlers of the modes.
void CameraRigDrag(CameraRig* rig, uint32_t buttons, float dx, float dy);
void CameraRigWheel(CameraRig* rig, int32_t steps);
