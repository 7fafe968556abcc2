// GmCam: the camera director, the one game-camera object of the client (prefix GmCam). It knows
// which agent the camera follows, which mode is active (Ui/Game/GmCamModes.h), the camera
// switches that other parts raise to ask for a mode, the camera effects of the controlled
// character, the camera shake, and which agent is faded because the camera is inside it. It
// owns the rig (Ui/Game/GmCamRig.h). The in-game view calls GmCamUpdate once per frame and sets
// the renderer's camera from the eye, look-at point and field of view it returns.
//
// Switches (index: mode): 0 cinematic, 1 orbit (the player's character died), 2 free camera
// (developer), 3 hold, 4 keyboard follow, 5 mouse drag (no mode), 6 steer follow, 7 observe,
// 8 automatic observer, 9 (no mode), 10 two-shot. Priority: 2, 8, 7, 0, 1, 10, 6, 3, 4, else
// follow.
//
// Effect records come from the server's notifications: a key already stored is logged and
// replaces nothing, adds beyond kGmCamEffectLimit are logged and dropped, and the removal of an
// unknown key changes nothing. A switch index above 10, null outputs of GmCamGetView and a
// zero field of view are programming errors (asserted, source "GmCam").
// Threads: the main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct PathPos;
struct CameraRig;

constexpr uint32_t kGmCamSwitchCount = 11;
constexpr uint32_t kGmCamEffectLimit = 1024;
// What GmCamRemoveEffect answers for a key without a record.
constexpr uint32_t kGmCamNoEffect = 3422;

struct GmCamEffect {
    uint32_t effectId;
    uint32_t word;
    uint32_t instanceKey;
};

// The per-frame step: the outputs keep what the caller put in them when there is no mode or its
// agent is not valid.
void GmCamUpdate(Vector3* eye, Vector3* lookAt, float elapsed, float* fov);
uint32_t GmCamGetView(Vector3* eye, Vector3* lookAt, float* fov);
void GmCamGetViewDirection(Vector3* out, uint32_t honourLookBehind);

void GmCamSetTarget(AgentId agent);
void GmCamSetTargetMarker(uint32_t marker);
void GmCamSetLockTarget(AgentId agent);
void GmCamOnAgentRemoved(AgentId agent);
void GmCamSetSwitch(uint32_t index, uint32_t value);
uint32_t GmCamGetSwitch(uint32_t index);
// The eleven switches cleared, then the director reset (first-person state and the free
// camera's keys are kept).
void GmCamReset();

void GmCamAddEffect(const GmCamEffect& effect);
uint32_t GmCamRemoveEffect(uint32_t instanceKey);
uint32_t GmCamIsTwoShotEffect(uint32_t effectId);

void GmCamDrag(uint32_t buttons, float dx, float dy);
void GmCamWheel(int32_t steps);
void GmCamSetRotateRate(float x, float y);
void GmCamSetInvertY(uint32_t on);
void GmCamSetCameraOnly(uint32_t on);
uint32_t GmCamIsCameraOnly();
void GmCamSetLookBehind(uint32_t on);
void GmCamNoteTurn();
void GmCamNoteInteract();
void GmCamNoteSelect();
void GmCamSetFov(float degrees);
void GmCamSetSensitivity(float value);
void GmCamShake(float amplitude, float seconds);
void GmCamShakeSmooth(float amplitude, float period, float seconds);
// The eye 400 back along the yaw at a pitch of 0.224 from a look-at point 80 above the ground
// position (the character scenes' camera).
void GmCamPreviewEye(const PathPos& ground, Vector3* eye, float yaw, Vector3* lookAt);

// The free camera's keys (toolkit key codes): registered as hot keys of the view frame; the
// view calls the key handlers first while switch 2 is on; 1 when the key was handled.
void GmCamFreeKeysRegister(FrameId view);
uint32_t GmCamFreeKeyDown(uint32_t key);
uint32_t GmCamFreeKeyUp(uint32_t key);
