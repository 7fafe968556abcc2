// GmCamModes: the ten camera modes (prefix CameraMode). A mode decides each frame what the rig
// looks at and how: it sets the rig's limits, targets and easing rate and runs CameraRigUpdate;
// it also turns the player's drags and wheel steps into camera moves. The director holds one
// mode at a time and replaces it whenever the switches, the target, the marker or the lock
// target change (Ui/Game/GmCam.h).
//
// Agent ids come from the server: a mode checks them with AgentViewIsValid before each use; an
// invalid target ends its update with 0 (the caller keeps its previous camera), an invalid lock
// target counts as none. An observed marker the server never sent is logged and the mode keeps
// the previous view until it arrives.
// Threads: the main thread only.
#pragma once

#include "Ui/Game/GmCamRig.h"

#include <cstdint>

// The camera modes, numbered by the director's switch priority.
enum CameraModeNumber : uint32_t {
    kCameraModeFollow = 0,
    kCameraModeCinematic = 1,
    kCameraModeOrbit = 2,
    kCameraModeFree = 3,
    kCameraModeHold = 4,
    kCameraModeKeyboard = 5,
    kCameraModeSteer = 6,
    kCameraModeObserve = 7,
    kCameraModeAutoObserve = 8,
    kCameraModeTwoShot = 9,
};

// Effects the follow modes react to.
constexpr uint32_t kCameraEffectFar = 2504;
constexpr uint32_t kCameraEffectLow = 3401;

// The free camera's key bits.
enum CameraFreeKey : uint32_t {
    kCameraFreeForward = 0x1,
    kCameraFreeBack = 0x2,
    kCameraFreeLeft = 0x4,
    kCameraFreeRight = 0x8,
    kCameraFreeUp = 0x10,
    kCameraFreeDown = 0x20,
    kCameraFreePrint = 0x40,
    kCameraFreeYawUp = 0x80,
    kCameraFreeYawDown = 0x100,
    kCameraFreePitchUp = 0x200,
    kCameraFreePitchDown = 0x400,
};

// The director's switch block: the eleven switches, then the words the modes keep across
// rebuilds (GmCamReset clears only the switches).
struct CameraSwitches {
    uint32_t value[11];
    uint32_t freeKeys;
    uint32_t firstPerson;
    float firstPersonExit;
    float freeSpeedScale;
};
CameraSwitches* CameraSwitchBlock();

class CameraMode {
public:
    explicit CameraMode(uint32_t number) : m_number(number) {}
    virtual ~CameraMode() = default;
    CameraMode(const CameraMode&) = delete;
    CameraMode& operator=(const CameraMode&) = delete;

    // 1 when the frame was computed; 0 when the agent is not valid.
    virtual uint32_t Update(CameraRig* rig, float elapsed, AgentId target) = 0;
    virtual void OnEffectAdded(uint32_t) {}
    virtual void OnLeave(CameraRig*) {}
    virtual void OnDrag(CameraRig* rig, uint32_t buttons, const float delta[2]) {
        CameraRigDrag(rig, buttons, delta[0], delta[1]);
    }
    virtual void OnWheel(CameraRig* rig, int32_t steps) { CameraRigWheel(rig, steps); }
    virtual void OnEffectRemoved(uint32_t) {}
    // Whether stored effects are replayed into the mode when it is made.
    virtual bool TakesEffects() const { return false; }

    uint32_t Number() const { return m_number; }

private:
    uint32_t m_number;
};

// A new mode of the number for the target, lock target and marker (null: no mode, for the
// observe modes without an agent and a marker). A target that is not valid gives the follow
// mode, except for the free camera and the observe modes.
CameraMode* CameraModeCreate(uint32_t number, CameraRig* rig, AgentId target, AgentId lock, uint32_t marker);

// The developer's view line from the rig's current view (the free camera's Alt key).
void GmCamPrintView(const CameraRig* rig);
// The text of that line (buffer of at least 256 characters).
void CameraFormatViewLine(const CameraRig* rig, wchar_t* buffer, uint32_t capacity);
