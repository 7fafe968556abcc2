/*
 * Implements the camera modes and the factory that builds one from its number. In a normal frame a
 * mode's Update works out a base point, a facing and a turn rate, adjusts the rig's targets and
 * limits, and hands all of it to CameraRigUpdate; the cinematic mode feeds the rig a scripted view
 * instead. Update answers 0 when it has nothing to follow, and the rig is then not stepped.
 * First-person state and the free camera's keys live in one block shared by the modes, so they
 * outlast a mode change. Constructors set rig limits and flags that OnLeave undoes, so the old
 * mode must leave before the next is built: the free camera's OnLeave would otherwise clear the
 * no-collision flag an observe mode had just set.
 */
#include "Ui/Game/GmCamModes.h"

#include "Base/rtl/Log.h"
#include "Ui/Game/GmCam.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

// The first letter sits in the highest byte, the same packing the result of AgentGetTeamCode is
// compared with in TwoShotMode::Partner.
constexpr uint32_t kTeamNone = (uint32_t('n') << 24) | (uint32_t('o') << 16) | (uint32_t('n') << 8) | uint32_t('c');
constexpr float kFarForward = 150.0f;
// Negative z is up here, so both height offsets lift the base point.
constexpr float kFarHeight = -180.0f;
constexpr float kLowHeight = -80.0f;
// In radians, about -11.5 degrees.
constexpr float kTwoShotTurn = -0.2007129f;
constexpr uint32_t kStatusDead = 0x10;
constexpr uint32_t kStatusLowHeight = 0x2000;
constexpr uint32_t kPrefHoldCamera = 91;

// Follow mode turns first person on and keyboard mode honours it, which works because the flag is
// kept here and not in a mode object.
CameraSwitches s_switches{{}, 0, 0, 0.0f, 1.0f};

// The starting value (1, 0) keeps the result a usable direction if the link writes nothing.
Vector2 Facing(AgentId id) {
    Vector2 f{1.0f, 0.0f};
    GmCamL().AgentViewGetDirection(id, &f.x, &f.y);
    return f;
}

Vector3 Position(AgentId id) {
    Vector3 p{0.0f, 0.0f, 0.0f};
    GmCamL().AgentViewGetPosition(id, &p);
    return p;
}

// Id 0 means no agent and is refused before the link is asked.
bool Valid(AgentId id) { return id != 0 && GmCamL().AgentViewIsValid(id); }

// Far and low flags of the follow modes, from the effects.
struct EffectFlags {
    bool far = false;
    bool low = false;
    // Other effect ids change neither flag. A new mode object starts with both flags off, so
    // effects already running must be reported to it again through OnEffectAdded.
    void Set(uint32_t effect, bool on) {
        if (effect == kCameraEffectFar) far = on;
        else if (effect == kCameraEffectLow) low = on;
    }
};

// The follow base point of the target agent.
Vector3 FollowBase(AgentId a, const EffectFlags& e, float heightFactor) {
    Vector3 p = Position(a);
    // Far wins over low when both are set, and either one replaces the height-based lift. With
    // far, an agent at the origin facing (1, 0) gives the point (150, 0, -180), ahead of and above
    // it.
    if (e.far) {
        const Vector2 f = Facing(a);
        p.x += kFarForward * f.x;
        p.y += kFarForward * f.y;
        p.z += kFarHeight;
    } else if (e.low) {
        p.z += kLowHeight;
    } else {
        // Subtracting raises the point: at height 100 and factor 0.92 it lies 92 above the agent's
        // position.
        p.z -= GmCamL().AgentViewGetHeight(a) * heightFactor;
    }
    return p;
}

// Called each frame before CameraRigUpdate, so a change of first person or of the far effect takes
// hold in the same frame. First person is tested first and overrides the far range.
void FollowLimits(CameraRig* rig, const EffectFlags& e) {
    if (s_switches.firstPerson) {
        CameraRigSetMinDistance(rig, 1.0f);
        CameraRigSetMaxDistance(rig, 2.0f);
    } else if (e.far) {
        CameraRigSetMinDistance(rig, 400.0f);
        CameraRigSetMaxDistance(rig, 550.0f);
    } else {
        CameraRigSetMinDistance(rig, 25.0f);
        CameraRigSetMaxDistance(rig, 900.0f);
    }
}

// Ignores first person, so its range of 1 to 2 does not stay on the rig for the next mode. The
// maximum is widened first: going from 1..2 to 25..900 the other way round would briefly put the
// minimum above the maximum.
void FollowLeaveLimits(CameraRig* rig, const EffectFlags& e) {
    CameraRigSetMaxDistance(rig, e.far ? 550.0f : 900.0f);
    CameraRigSetMinDistance(rig, e.far ? 400.0f : 25.0f);
}

// Height is dropped, so facing a target above or below changes the yaw alone.
Vector2 Horizontal(const Vector3& from, const Vector3& to) { return Vector2{to.x - from.x, to.y - from.y}; }

// Turns toward the lock target; false when it is not valid.
bool FaceLock(CameraRig* rig, AgentId lock, AgentId a) {
    // The callers use this answer to fall back to their normal turning, so a lock target that
    // vanishes needs no cleanup here.
    if (!Valid(lock)) return false;
    CameraRigFaceDirection(rig, Horizontal(Position(a), Position(lock)));
    return true;
}

// Counts down the first-person exit counter; three quick wheel steps outward leave first person.
void FirstPersonTick(CameraMode* mode, CameraRig* rig, float elapsed) {
    CameraSwitches& s = s_switches;
    // The flag must be cleared before OnWheel is called, because OnWheel would otherwise add the
    // step to the exit counter again instead of moving the rig. Two steps give exactly 2.0 and are
    // not enough; three at once give 3.0 and leave.
    if (s.firstPerson && s.firstPersonExit > 2.0f) {
        s.firstPersonExit = 0.0f;
        s.firstPerson = 0;
        mode->OnWheel(rig, -1);
    } else if (s.firstPersonExit > 0.0f) {
        // The counter loses half a step per second, so a single outward step is forgotten after
        // two seconds and slow scrolling never adds up.
        s.firstPersonExit = std::max(s.firstPersonExit - elapsed * 0.5f, 0.0f);
    }
}

// A wheel step while in first person: steps outward count toward leaving it.
void FirstPersonWheel(int32_t steps) {
    // Inward steps are ignored; they do not lower the counter. The sum is judged later, in
    // FirstPersonTick.
    if (steps < 0) s_switches.firstPersonExit += float(-steps);
}

bool TimersSettled(const CameraRig* rig) { return rig->rotationTimer >= 0.25f && rig->resetTimer >= 0.25f; }

// The slow zoom-in of modes 5 and 6 while the player leaves the camera alone.
void SlowZoomIn(CameraRig* rig, float elapsed) {
    // Moves 5 units per second and never past 275: both numbers are negative, so max picks the
    // smaller step. With a target of 275.05 and 0.1 seconds the choice is between -0.5 and -0.05,
    // and -0.05 lands on 275.
    if (rig->selectionTimer >= 60.0f && rig->interactionTimer >= 60.0f && GmIsUnset(rig->zoomTimer) &&
        rig->distanceTarget > 275.0f)
        CameraRigZoom(rig, std::max(-5.0f * elapsed, 275.0f - rig->distanceTarget), 0);
}

// ---- Mode 0: follow ---------------------------------------------------------------------------------
class FollowMode : public CameraMode {
public:
    FollowMode(CameraRig* rig, AgentId lock) : CameraMode(kCameraModeFollow), m_lock(lock) {
        CameraRigRestoreView(rig);
        // Turns to the character's heading unless the camera was rotated or reset a moment ago, so
        // a mode change does not undo the player's own view. A zero heading has no direction and
        // is skipped.
        if (rig->rotationTimer >= 0.25f && rig->resetTimer >= 0.25f) {
            Vector2 h{0.0f, 0.0f};
            GmCamL().CharCliGetHeading(&h);
            if (h.x != 0.0f || h.y != 0.0f) CameraRigFaceDirection(rig, h);
        }
    }
    uint32_t Update(CameraRig* rig, float t, AgentId a) override {
        if (!Valid(a)) return 0;
        FirstPersonTick(this, rig, t);
        // The status bit drops the look-at point to a third of the agent's height. The far and low
        // effects ignore this factor.
        const float factor = (GmCamL().AgentViewGetStatusFlags(a) & kStatusLowHeight) ? 0.33f : 0.92f;
        const Vector3 p = FollowBase(a, m_effects, factor);
        const Vector2 f = Facing(a);
        float rate = 6.0f;
        if (FaceLock(rig, m_lock, a)) {
            // A valid lock target turns the camera at half the usual rate and leaves the latch and
            // the character's heading alone.
            rate = 3.0f;
        } else if (rig->rotationTimer <= rig->turnTimer || rig->interactionTimer <= rig->turnTimer) {
            // While a rotation or interaction is still within turnTimer, the latch simply mirrors
            // whether the rig is aligned at this moment.
            m_latch = CameraRigIsAligned(rig);
        } else {
            // After that the latch can only go on: once aligned it stays set, so a later
            // misalignment does not stop the heading updates until the player touches the camera
            // or interacts again.
            m_latch = m_latch || CameraRigIsAligned(rig);
            if (m_latch) {
                // The character's heading is set to the way its agent faces; the camera itself
                // follows that facing only during a recent target action.
                GmCamL().CharCliSetHeading(f);
                if (GmCamL().CharCliTargetActionRecent()) CameraRigFaceDirection(rig, f);
            }
        }
        FollowLimits(rig, m_effects);
        CameraRigUpdate(rig, t, rate, p, f, CameraSettingFov());
        return 1;
    }
    void OnDrag(CameraRig* rig, uint32_t buttons, const float delta[2]) override {
        CameraRigDrag(rig, buttons, delta[0], delta[1]);
        // With the camera-only flag a drag moves the view and leaves the character's heading as it
        // is.
        if (!(rig->flags & kCameraRigCameraOnly)) CameraRigSendHeading(rig);
    }
    void OnWheel(CameraRig* rig, int32_t steps) override {
        if (s_switches.firstPerson) {
            FirstPersonWheel(steps);
            return;
        }
        CameraRigWheel(rig, steps);
        CameraRigSendHeading(rig);
        // 25 is the lower limit FollowLimits sets for the plain follow range, which is why an
        // exact comparison is used. If that limit changes, this number must change with it.
        if (rig->distanceTarget == 25.0f) s_switches.firstPerson = 1;
    }
    void OnEffectAdded(uint32_t effect) override { m_effects.Set(effect, true); }
    void OnEffectRemoved(uint32_t effect) override { m_effects.Set(effect, false); }
    void OnLeave(CameraRig* rig) override { FollowLeaveLimits(rig, m_effects); }
    bool TakesEffects() const override { return true; }

private:
    AgentId m_lock;
    EffectFlags m_effects;
    uint32_t m_latch = 1;
};

// ---- Mode 1: cinematic --------------------------------------------------------------------------------
class CinematicMode : public CameraMode {
public:
    CinematicMode() : CameraMode(kCameraModeCinematic) {}
    // Takes no account of the agent, so a scene plays on even if the followed agent becomes
    // invalid after the mode was created.
    uint32_t Update(CameraRig* rig, float t, AgentId) override {
        Vector3 eye{0.0f, 0.0f, 0.0f}, look{0.0f, 0.0f, 0.0f};
        float fov = 0.0f;
        uint32_t flags = 0;
        // With no scripted camera this frame the rig is left on its last view, and the answer is
        // still 1 so the mode does not count as failed.
        if (!GmCamL().CineCliGetCamera(&eye, &look, t, &fov, &flags)) return 1;
        // The view comes from a cinematic script: a field of view of 0 is refused, not drawn.
        if (fov == 0.0f || !std::isfinite(fov)) {
            LogPrintfA(2, "Camera: cinematic view without a field of view ignored");
        } else {
            CameraRigCinematicStep(rig, t, eye, look, fov, flags & 2);
        }
        // The end of the cinematic lowers switch 0, which replaces this mode: nothing of it is
        // touched afterward.
        if (flags & 1) GmCamSetSwitch(0, 0);
        return 1;
    }
    void OnDrag(CameraRig*, uint32_t, const float*) override {}
    void OnWheel(CameraRig*, int32_t) override {}
};

// Modes in which the player's drag or wheel step frees the pitch from the curve first.
class FreePitchOnTouchMode : public CameraMode {
public:
    using CameraMode::CameraMode;
    void OnDrag(CameraRig* rig, uint32_t buttons, const float delta[2]) override {
        // Comes before the drag so that the new pitch is applied to a free pitch and not to one
        // still driven by the distance curve.
        Touched(rig);
        CameraRigDrag(rig, buttons, delta[0], delta[1]);
    }
    void OnWheel(CameraRig* rig, int32_t steps) override {
        Touched(rig);
        CameraRigWheel(rig, steps);
    }

protected:
    virtual void Touched(CameraRig* rig) { CameraRigEnsureFreePitch(rig); }
};

// ---- Mode 2: orbit ------------------------------------------------------------------------------------
class OrbitMode : public FreePitchOnTouchMode {
public:
    OrbitMode(CameraRig* rig, const Vector2& facing) : FreePitchOnTouchMode(kCameraModeOrbit) {
        const float start = std::atan2(facing.y, facing.x);
        const float c = CameraRigViewYaw(rig);
        // Picks the shorter way round from the current view to the agent's facing. View 0 and
        // facing 1 give +1; view -3 and facing 3 are more than half a turn apart, so the sign is
        // -1 and the turn passes through the wrap at pi.
        m_sign = ((c < start) == (std::fabs(start - c) < kGmPi)) ? 1.0f : -1.0f;
        CameraRigSetMinDistance(rig, 150.0f);
        // The pitch limits are 15 and 45 degrees, over distances from 150 to 700.
        CameraRigSetPitchCurve(rig, 0.2617994f, 0.7853982f, 150.0f, 700.0f);
        CameraRigSetHeightTarget(rig, 0.0f);
        CameraRigSetAutoView(rig, c, 700.0f);
    }
    uint32_t Update(CameraRig* rig, float t, AgentId a) override {
        if (!Valid(a)) return 0;
        // The orbit runs at 0.04 radians, about 2.3 degrees, per second.
        if (m_enabled) CameraRigRotateYaw(rig, t * m_sign * 0.04f, 0);
        // A dead agent is viewed at ground level, a living one at 92 percent of its height.
        const float wanted =
            (GmCamL().AgentViewGetStatusFlags(a) & kStatusDead) ? 0.0f : GmCamL().AgentViewGetHeight(a) * -0.92f;
        const float step = 100.0f * t;
        // Glides at 100 units per second and stops exactly on the wanted height, so a revival or
        // death does not make the view jump.
        m_height = wanted > m_height ? std::min(m_height + step, wanted) : std::max(m_height - step, wanted);
        CameraRigSetHeightTarget(rig, m_height);
        CameraRigUpdate(rig, t, 0.2f, Position(a), Facing(a), CameraSettingFov());
        return 1;
    }
    // Only the minimum distance is restored, since this mode does not set a maximum.
    void OnLeave(CameraRig* rig) override { CameraRigSetMinDistance(rig, 25.0f); }

private:
    // Touching the camera stops the orbit for good.
    void Touched(CameraRig* rig) override {
        m_enabled = 0;
        CameraRigEnsureFreePitch(rig);
    }
    float m_sign = 1.0f;
    uint32_t m_enabled = 1;
    float m_height = 0.0f;
};

// ---- Mode 3: free camera ----------------------------------------------------------------------------------
class FreeMode : public CameraMode {
public:
    explicit FreeMode(CameraRig* rig) : CameraMode(kCameraModeFree) {
        // Starts from the current eye so the view continues where it was. A non-finite eye would
        // spread into each later position, hence the fixed point 200 above the origin.
        m_position = rig->eye.current;
        if (!std::isfinite(m_position.x) || !std::isfinite(m_position.y) || !std::isfinite(m_position.z))
            m_position = {0.0f, 0.0f, -200.0f};
        CameraRigSetHeightTarget(rig, 0.0f);
        CameraRigRestoreView(rig);
        // These flags and the terrain range set below belong to this mode and are undone in
        // OnLeave.
        rig->flags |= kCameraRigNoCollision | kCameraRigNoPitchRaise;
        GmCamL().MapSetTerrainRange(1);
    }
    uint32_t Update(CameraRig* rig, float t, AgentId a) override {
        // The agent is not followed, but without a valid one the free camera does not step either.
        if (!Valid(a)) return 0;
        CameraSwitches& sw = s_switches;
        const uint32_t keys = sw.freeKeys;
        // The factor is 0.05 degrees in radians: speed 50 turns 2.5 degrees per second and speed
        // 5000 turns 250.
        const float turn = t * m_turnSpeed * 0.0008726647f;
        if (keys & kCameraFreeYawUp) CameraRigRotateYaw(rig, turn, 1);
        if (keys & kCameraFreeYawDown) CameraRigRotateYaw(rig, -turn, 1);
        if (keys & kCameraFreePitchUp) CameraRigRotatePitch(rig, turn, 1);
        if (keys & kCameraFreePitchDown) CameraRigRotatePitch(rig, -turn, 1);
        Vector3 d = V3Sub(rig->lookAt.current, rig->eye.current);
        const float len = std::sqrt(V3LengthSq(d));
        // An eye lying on its look-at point, or a non-finite one, has no direction; dividing by
        // that length would ruin m_position for good.
        d = std::isfinite(len) && len > 0.0f ? V3Scale(d, 1.0f / len) : V3(1.0f, 0.0f, 0.0f);
        const float move = m_moveSpeed * t;
        if (keys & kCameraFreeForward) m_position = V3Add(m_position, V3Scale(d, move));
        if (keys & kCameraFreeBack) m_position = V3Sub(m_position, V3Scale(d, move));
        // Sideways movement uses the view direction turned by 90 degrees in the ground plane and
        // not renormalised, so it gets slower the more steeply the camera looks up or down.
        if (keys & kCameraFreeLeft) m_position = V3Add(m_position, V3(-d.y * move, d.x * move, 0.0f));
        if (keys & kCameraFreeRight) m_position = V3Add(m_position, V3(d.y * move, -d.x * move, 0.0f));
        if (keys & kCameraFreeUp) m_position.z -= move * 0.2f;
        if (keys & kCameraFreeDown) m_position.z += move * 0.2f;
        const float scale = sw.freeSpeedScale;
        const float s = scale * t;
        // Speeds up while a key in the mask is held and falls back twice as fast. At scale 1 it
        // takes about 2.8 seconds from 50 to 5000. The scale applies to the ramp and both limits,
        // so that time stays the same at other scales. This frame has already moved with the old
        // speed.
        m_moveSpeed = (keys & 0x3F) ? std::min(m_moveSpeed + s * 1750.0f, 5000.0f * scale)
                                    : std::max(m_moveSpeed - s * 3500.0f, 50.0f * scale);
        m_turnSpeed = (keys & 0x780) ? std::min(m_turnSpeed + s * 1750.0f, 5000.0f * scale)
                                     : std::max(m_turnSpeed - s * 3500.0f, 50.0f * scale);
        CameraRigSetMinDistance(rig, 25.0f);
        CameraRigSetMaxDistance(rig, 900.0f);
        if (keys & kCameraFreePrint) {
            // m_printed remembers the key from the last frame, so holding it prints one line per
            // press and not one per frame.
            if (!m_printed) GmCamPrintView(rig);
            m_printed = 1;
        } else {
            m_printed = 0;
        }
        // Uses the default field of view instead of the player's setting.
        CameraRigUpdate(rig, t, 6.0f, m_position, Vector2{1.0f, 0.0f}, kCameraDefaultFov);
        return 1;
    }
    void OnDrag(CameraRig* rig, uint32_t buttons, const float delta[2]) override {
        CameraRigDrag(rig, buttons, delta[0], delta[1]);
        if (!(rig->flags & kCameraRigCameraOnly)) CameraRigSendHeading(rig);
    }
    void OnWheel(CameraRig* rig, int32_t steps) override {
        CameraRigWheel(rig, steps);
        CameraRigSendHeading(rig);
    }
    void OnLeave(CameraRig* rig) override {
        GmCamL().MapSetTerrainRange(0);
        rig->flags &= ~uint32_t(kCameraRigNoCollision | kCameraRigNoPitchRaise);
    }

private:
    Vector3 m_position;
    float m_moveSpeed = 50.0f;
    float m_turnSpeed = 50.0f;
    uint32_t m_printed = 0;
};

// ---- Modes 4, 5 and 6: hold, keyboard follow, steer follow ---------------------------------------------------
class SteerMode : public CameraMode {
public:
    SteerMode(CameraRig* rig, uint32_t number = kCameraModeSteer) : CameraMode(number) { CameraRigRestoreView(rig); }
    uint32_t Update(CameraRig* rig, float t, AgentId a) override {
        if (!Valid(a)) return 0;
        const Vector3 p = FollowBase(a, m_effects, 0.92f);
        const Vector2 f = Facing(a);
        // Turns with the agent's facing, but pauses briefly after a manual rotation or a reset.
        if (TimersSettled(rig)) CameraRigFaceDirection(rig, f);
        SlowZoomIn(rig, t);
        FollowLimits(rig, m_effects);
        CameraRigUpdate(rig, t, 0.8f, p, f, CameraSettingFov());
        return 1;
    }
    void OnDrag(CameraRig*, uint32_t, const float*) override {}
    void OnWheel(CameraRig*, int32_t) override {}
    void OnEffectAdded(uint32_t effect) override { m_effects.Set(effect, true); }
    void OnEffectRemoved(uint32_t effect) override { m_effects.Set(effect, false); }
    void OnLeave(CameraRig* rig) override {
        // Makes the yaw on screen the rig's yaw, so a turn still in progress does not carry on in
        // the next mode.
        CameraRigSetYaw(rig, CameraRigViewYaw(rig), 1);
        FollowLeaveLimits(rig, m_effects);
    }
    bool TakesEffects() const override { return true; }

protected:
    EffectFlags m_effects;
};

// Answers whether the yaw should stay where the player left it: by preference, or for as long as
// the rotation or reset timer is below one second.
bool HoldWanted(const CameraRig* rig) {
    return GmCamL().PrGetFlag(kPrefHoldCamera) || rig->rotationTimer < 1.0f || rig->resetTimer < 1.0f;
}

class HoldMode : public SteerMode {
public:
    // m_hold starts with the present answer, so the first Update does not mistake an ongoing hold
    // for the start of one.
    HoldMode(CameraRig* rig, AgentId lock) : SteerMode(rig, kCameraModeHold), m_lock(lock), m_hold(HoldWanted(rig)) {}
    uint32_t Update(CameraRig* rig, float t, AgentId a) override {
        if (!Valid(a)) return 0;
        const Vector3 p = FollowBase(a, m_effects, 0.92f);
        const Vector2 f = Facing(a);
        float rate = 0.7f;
        if (FaceLock(rig, m_lock, a)) {
            rate = 3.0f;
        } else {
            const bool hold = HoldWanted(rig);
            if (hold) {
                rate = 8.0f;
                // On the frame a hold begins, the yaw is fixed at what is on screen; otherwise the
                // camera would finish a turn toward the facing that was already under way.
                if (!m_hold) CameraRigSetYaw(rig, CameraRigViewYaw(rig), 1);
            } else {
                CameraRigFaceDirection(rig, f);
            }
            m_hold = hold;
        }
        FollowLimits(rig, m_effects);
        CameraRigUpdate(rig, t, rate, p, f, CameraSettingFov());
        return 1;
    }
    void OnDrag(CameraRig* rig, uint32_t, const float delta[2]) override {
        // A lock target owns the direction, so dragging is ignored. The test is on the id alone,
        // so it also applies while that target is not valid. Wheel steps are ignored as in
        // SteerMode.
        if (m_lock != 0) return;
        const float k = CameraSettingSensitivity() * kCameraDragStep;
        CameraRigRotateYaw(rig, delta[0] * k, 0);
        CameraRigRotatePitch(rig, delta[1] * k, 0);
    }

private:
    AgentId m_lock;
    bool m_hold;
};

class KeyboardMode : public CameraMode {
public:
    explicit KeyboardMode(CameraRig* rig) : CameraMode(kCameraModeKeyboard) { CameraRigRestoreView(rig); }
    uint32_t Update(CameraRig* rig, float t, AgentId a) override {
        if (!Valid(a)) return 0;
        FirstPersonTick(this, rig, t);
        const Vector3 p = FollowBase(a, m_effects, 0.92f);
        Vector2 heading{0.0f, 0.0f};
        GmCamL().CharCliGetHeading(&heading);
        // Follows the heading the character was given rather than the way its agent faces. It
        // waits out recent rotations and does nothing in camera-only mode or without a heading.
        if (TimersSettled(rig) && !(rig->flags & kCameraRigCameraOnly) && (heading.x != 0.0f || heading.y != 0.0f))
            CameraRigFaceDirection(rig, heading);
        SlowZoomIn(rig, t);
        FollowLimits(rig, m_effects);
        CameraRigUpdate(rig, t, 8.0f, p, heading, CameraSettingFov());
        return 1;
    }
    void OnDrag(CameraRig* rig, uint32_t buttons, const float delta[2]) override {
        CameraRigDrag(rig, buttons, delta[0], delta[1]);
        if (!(rig->flags & kCameraRigCameraOnly)) CameraRigSendHeading(rig);
    }
    void OnWheel(CameraRig* rig, int32_t steps) override {
        // Unlike follow mode, the wheel here neither sends a heading nor enters first person; it
        // only counts toward leaving it.
        if (s_switches.firstPerson) FirstPersonWheel(steps);
        else CameraRigWheel(rig, steps);
    }
    void OnEffectAdded(uint32_t effect) override { m_effects.Set(effect, true); }
    void OnEffectRemoved(uint32_t effect) override { m_effects.Set(effect, false); }
    void OnLeave(CameraRig* rig) override { FollowLeaveLimits(rig, m_effects); }
    bool TakesEffects() const override { return true; }

private:
    EffectFlags m_effects;
};

// ---- Modes 7 and 8: observe, automatic observer ------------------------------------------------------------------
class ObserveMode : public CameraMode {
public:
    ObserveMode(CameraRig* rig, AgentId agent, uint32_t marker, uint32_t number = kCameraModeObserve)
        : CameraMode(number), m_agent(agent), m_marker(marker) {
        const bool automatic = number == kCameraModeAutoObserve;
        // The limits are set whether or not the player view flag is on, while the pitch curve,
        // height and automatic view below apply to the player view alone.
        CameraRigSetMinDistance(rig, automatic ? 500.0f : 150.0f);
        CameraRigSetMaxDistance(rig, automatic ? 2250.0f : 1400.0f);
        rig->flags |= kCameraRigNoCollision | kCameraRigAboveGround;
        if (rig->flags & kCameraRigPlayerView) {
            if (automatic) CameraRigSetPitchCurve(rig, 0.3926991f, 0.7853982f, 500.0f, 2250.0f);
            else CameraRigSetPitchCurve(rig, 0.2617994f, 0.6283185f, 150.0f, 1400.0f);
            CameraRigSetHeightTarget(rig, 0.0f);
            CameraRigSetAutoView(rig, CameraRigViewYaw(rig), automatic ? 500.0f : 700.0f);
        }
        Vector3 observed{0.0f, 0.0f, 0.0f};
        if (!ObservedPoint(&observed)) return;
        // Starting at the old look-at point lets the view glide to the observed one. If the point
        // is still unknown the constructor returns early, and Goal places the smoother later.
        m_smoother.current = std::isfinite(rig->lookAt.current.x) ? rig->lookAt.current : observed;
        m_smoother.lastGoal = observed;
    }
    uint32_t Update(CameraRig* rig, float t, AgentId) override {
        Vector3 goal{0.0f, 0.0f, 0.0f};
        if (!Goal(&goal)) return 0;
        PointSmootherStep(&m_smoother, t, kGmUnset, 2.5f, goal, 0);
        CameraRigUpdate(rig, t, 6.0f, m_smoother.current, Vector2{0.0f, 1.0f}, CameraSettingFov());
        return 1;
    }
    void OnLeave(CameraRig* rig) override {
        CameraRigSetMaxDistance(rig, 900.0f);
        CameraRigSetMinDistance(rig, 25.0f);
        rig->flags &= ~uint32_t(kCameraRigNoCollision | kCameraRigAboveGround);
    }

protected:
    // The agent's position (or the marker's ground point) raised by 100; false when the agent is
    // gone or the marker has not come (logged once).
    bool ObservedPoint(Vector3* out) {
        const GmCamLinks& L = GmCamL();
        if (m_agent != 0) {
            // An agent takes precedence over a marker: once an agent id was given, losing the
            // agent ends the observation and the marker is not tried.
            if (!Valid(m_agent)) return false;
            *out = Position(m_agent);
        } else {
            float x = 0.0f, y = 0.0f;
            // A marker not yet known is no lasting failure: Goal asks again each frame until
            // m_placed is set, and the log line appears once per mode object.
            if (!L.CharCliGetMarker(m_marker, &x, &y) || !std::isfinite(x) || !std::isfinite(y)) {
                if (!m_missingLogged) LogPrintfA(2, "Camera: observed marker %u is unknown", m_marker);
                m_missingLogged = true;
                return false;
            }
            *out = V3(x, y, L.MapIsLoaded() ? L.MapGetAltitude(x, y) : 0.0f);
        }
        out->z -= 100.0f;
        m_placed = true;
        return true;
    }
    // The goal of this frame: the agent's point, or the marker's once it is known.
    bool Goal(Vector3* goal) {
        // An agent moves, so its point is read each frame. A marker is read until it is found,
        // after which the smoother's last goal serves as the fixed point.
        if (m_agent != 0 || !m_placed) {
            if (!ObservedPoint(goal)) return false;
            // With no finite start there is nothing to glide from, so the smoother is put straight
            // on the goal.
            if (!std::isfinite(m_smoother.current.x)) PointSmootherSet(&m_smoother, *goal);
            return true;
        }
        *goal = m_smoother.lastGoal;
        return true;
    }

    AgentId m_agent;
    uint32_t m_marker;
    PointSmoother m_smoother;
    bool m_placed = false;
    bool m_missingLogged = false;
};

class AutoObserveMode : public ObserveMode {
public:
    AutoObserveMode(CameraRig* rig, AgentId agent, uint32_t marker)
        : ObserveMode(rig, agent, marker, kCameraModeAutoObserve) {
        m_ids.SetStep(64);
    }
    // Frames a group instead of one point: finds the centre of the nearby agents, looks toward
    // distant opponents if there are any, then eases yaw, pitch and distance toward that view. The
    // steps depend on each other in this order, since distance and smoothed position set later
    // rates.
    uint32_t Update(CameraRig* rig, float t, AgentId) override {
        const GmCamLinks& L = GmCamL();
        const Vector3 eye = rig->eye.current;
        // 1-2. The group around the observed point.
        Vector3 p{0.0f, 0.0f, 0.0f};
        if (!Goal(&p)) return 0;
        if (m_agent != 0) p.z += 100.0f; // Goal raised it; the group centre starts at the position
        Vector3 p1 = GroupCentre(p, 0.0f, 168.0f, 0);
        // A group centre is raised by 100 like an observed point. When a marker has nobody near
        // it, GroupCentre returns the stored goal itself, already raised, and this test keeps it
        // from being lifted a second time.
        if (p1.x != m_smoother.lastGoal.x || p1.y != m_smoother.lastGoal.y || p1.z != m_smoother.lastGoal.z)
            p1.z -= 100.0f;
        // 3. The opponents' direction, snapped to 45 degrees.
        const uint32_t team = m_agent != 0 ? L.AgentGetTeamCode(m_agent) : 0;
        const Vector3 p2 = GroupCentre(p1, 1000.0f, 2000.0f, team);
        float lead = 0.0f;
        Vector2 u{0.0f, 0.0f};
        const float ox = p2.x - p1.x, oy = p2.y - p1.y;
        // Without opponents p2 equals p1 and there is no lead. The test is needed besides the ring
        // in GroupCentre because agents on opposite sides average to a point near the middle,
        // whose direction means little.
        if (ox * ox + oy * oy > 1000000.0f) {
            // The first factor is 4 / pi and turns the angle into eighths of a circle. At 50
            // degrees that is 1.11, rounded to 1, giving 45 degrees. Small shifts among the
            // opponents therefore do not swing the view.
            const float angle = std::nearbyint(std::atan2(oy, ox) * 1.2732395f) * 0.7853982f;
            u = {std::cos(angle), std::sin(angle)};
            lead = 600.0f;
        }
        // 4. The wanted view.
        float wantedYaw = rig->yawTarget;
        if (std::isfinite(eye.x)) wantedYaw = std::atan2(p1.y + lead * u.y - eye.y, p1.x + lead * u.x - eye.x);
        const Vector3 gap = V3Sub(p1, m_smoother.current);
        // A jump of 2000 or more from the smoothed point asks for the widest view until the camera
        // has caught up.
        const float wantedDistance = std::isfinite(gap.x) && V3LengthSq(gap) >= 2000.0f * 2000.0f ? 2250.0f : 500.0f;
        const float wantedPitch = CameraRigPitchForDistance(rig, wantedDistance);
        // 5. Differences and the turn factor.
        const float dYaw = GmIsUnset(rig->yawTarget) || GmIsUnset(wantedYaw) ? 0.0f : CameraAngleWrap(wantedYaw - rig->yawTarget);
        const float dPitch = wantedPitch - rig->pitchTarget;
        const float dDistance = wantedDistance - rig->distanceTarget;
        // Grows with time while the yaw is off by more than 11.25 degrees and shrinks otherwise,
        // always within 0 to 2. Turning thus builds up and fades out gradually, and small errors
        // are left alone.
        m_turn = std::fabs(dYaw) <= 0.19634955f ? std::max(m_turn - t, 0.0f) : std::min(m_turn + t, 2.0f);
        // 6. The player's own rotation holds the automatic turning off for a while.
        const float k = rig->rotationTimer >= 7.0f ? 1.0f : std::max(rig->rotationTimer - 2.0f, 0.0f) * 0.2f;
        // Each is the share of the remaining difference covered this frame. The cap at 1 prevents
        // overshooting after a long frame.
        const float a = std::min(k * t, 1.0f), b = std::min(k * m_turn * t, 1.0f);
        CameraRigRotateYaw(rig, b * dYaw, 0);
        CameraRigRotatePitch(rig, a * dPitch, 0);
        CameraRigZoom(rig, a * dDistance, 0);
        // 7. Follow the group.
        const Vector3 off = V3Sub(m_smoother.current, p1);
        // 28224 is 168 squared, the radius of the group search. Inside it the pull toward the
        // group fades, outside it builds up to 2.
        m_follow = std::isfinite(off.x) && V3LengthSq(off) <= 28224.0f ? std::max(m_follow - t, 0.0f)
                                                                        : std::min(m_follow + t, 2.0f);
        // The speed grows with the square of the distance: 300 at 500, and at 2250 the factor
        // 20.25 is capped at 6, giving 1800.
        const float speed = std::min((rig->distanceTarget * 0.002f) * (rig->distanceTarget * 0.002f), 6.0f) * 300.0f;
        PointSmootherStep(&m_smoother, t, speed, m_follow * 0.8f, p1, 0);
        // 8.
        CameraRigUpdate(rig, t, 6.0f, m_smoother.current, Vector2{0.0f, 1.0f}, CameraSettingFov());
        return 1;
    }

private:
    // Averages the positions of valid agents whose ground distance from c lies between r1 and r2.
    // It returns c unchanged when none qualify, which the caller relies on. An excluded team of 0
    // excludes nobody.
    Vector3 GroupCentre(const Vector3& c, float r1, float r2, uint32_t excludedTeam) {
        const GmCamLinks& L = GmCamL();
        m_ids.Truncate(0);
        L.AgentViewCollectInRect(Rect{c.x - r2, c.y - r2, c.x + r2, c.y + r2}, 136, &m_ids);
        Vector3 sum{0.0f, 0.0f, 0.0f};
        uint32_t n = 0;
        for (AgentId id : m_ids) {
            if (!Valid(id)) continue;
            if (excludedTeam != 0 && L.AgentGetTeamCode(id) == excludedTeam) continue;
            const Vector3 q = Position(id);
            const float dx = q.x - c.x, dy = q.y - c.y, d2 = dx * dx + dy * dy;
            // The search covers a square, so its corners must be cut off: an agent 150 away on
            // both axes is inside the square for r2 = 168, but 45000 exceeds 28224.
            if (d2 < r1 * r1 || d2 > r2 * r2) continue;
            sum = V3Add(sum, q);
            ++n;
        }
        return n ? V3Scale(sum, 1.0f / float(n)) : c;
    }

    float m_turn = 1.0f;
    float m_follow = 1.0f;
    Array<AgentId> m_ids;
};

// ---- Mode 9: two-shot ---------------------------------------------------------------------------------------
class TwoShotMode : public FreePitchOnTouchMode {
public:
    explicit TwoShotMode(CameraRig* rig) : FreePitchOnTouchMode(kCameraModeTwoShot) {
        CameraRigRestoreView(rig);
        CameraRigSetMaxDistance(rig, 900.0f);
        CameraRigSetMinDistance(rig, 25.0f);
    }
    uint32_t Update(CameraRig* rig, float t, AgentId a) override {
        const GmCamLinks& L = GmCamL();
        if (!Valid(a)) return 0;
        // The followed agent's height is used for both points, so the partner's own size does not
        // affect the framing.
        const float lift = L.AgentViewGetHeight(a) * -0.92f;
        Vector3 q = Position(a);
        q.z += lift;
        const Vector2 f = Facing(a);
        const AgentId partner = Partner(a);
        const bool timers = rig->rotationTimer > rig->turnTimer && rig->interactionTimer > rig->turnTimer;
        // The same latch as in follow mode: it mirrors the alignment while the player is active,
        // then stays on once aligned. It matters only without a partner, but is kept current in
        // both cases.
        m_latch = timers ? (m_latch || CameraRigIsAligned(rig)) : CameraRigIsAligned(rig) != 0;
        // Without a partner this acts as a plain follow, including the usual 25 to 900 range,
        // which replaces the narrow range of the two-agent view.
        if (partner == 0) {
            if (timers && m_latch) L.CharCliSetHeading(f);
            CameraRigSetMaxDistance(rig, 900.0f);
            CameraRigSetMinDistance(rig, 25.0f);
            CameraRigUpdate(rig, t, 6.0f, q, f, CameraSettingFov());
            return 1;
        }
        Vector3 r = Position(partner);
        r.z += lift;
        CameraRigSetMaxDistance(rig, 800.0f);
        CameraRigSetMinDistance(rig, 600.0f);
        const Vector3 v = V3Sub(r, q);
        // The base is the midpoint between the two lifted points.
        const Vector3 base = V3Add(q, V3Scale(v, 0.5f));
        const float c = std::cos(kTwoShotTurn), s = std::sin(kTwoShotTurn);
        // Turns the line to the partner a little aside, so the camera does not look straight along
        // it. A partner 800 away at (800, 0) gives about (784, -160).
        const Vector2 m{v.x * c - v.y * s, v.x * s + v.y * c};
        if (timers && TimersSettled(rig)) CameraRigFaceDirection(rig, m);
        CameraRigUpdate(rig, t, 6.0f, base, m, CameraSettingFov());
        return 1;
    }
private:
    // Prefers a valid agent from the first collection whose team code is kTeamNone, then takes the
    // first valid agent from the second. The followed agent is skipped in both, and 0 means nobody
    // was found. The choice is made anew each frame.
    AgentId Partner(AgentId a) {
        const GmCamLinks& L = GmCamL();
        m_ids.Truncate(0);
        L.AgentViewCollectByFlags(128, &m_ids);
        for (AgentId id : m_ids)
            if (id != a && Valid(id) && L.AgentGetTeamCode(id) == kTeamNone) return id;
        m_ids.Truncate(0);
        L.AgentViewCollectByFlags(8, &m_ids);
        for (AgentId id : m_ids)
            if (id != a && Valid(id)) return id;
        return 0;
    }
    bool m_latch = false;
    Array<AgentId> m_ids;
};

} // namespace

// Hands out the live block, not a copy, so writes through the pointer reach the running mode at
// its next step.
CameraSwitches* CameraSwitchBlock() { return &s_switches; }

// The caller owns the returned object and must expect null, which comes back for an observe mode
// with neither agent nor marker.
CameraMode* CameraModeCreate(uint32_t number, CameraRig* rig, AgentId target, AgentId lock, uint32_t marker) {
    // The free and observe modes come before the target check because they can be created without
    // a valid agent: one starts from the eye, the others may use a marker.
    if (number == kCameraModeFree) return new FreeMode(rig);
    if (number == kCameraModeObserve || number == kCameraModeAutoObserve) {
        if (target == 0 && marker == 0) return nullptr;
        if (number == kCameraModeObserve) return new ObserveMode(rig, target, marker);
        return new AutoObserveMode(rig, target, marker);
    }
    // The remaining modes need a valid target, the cinematic one included; without it the request
    // ends in follow mode, whose Update answers 0 until an agent is valid.
    if (!Valid(target)) return new FollowMode(rig, lock);
    switch (number) {
    case kCameraModeCinematic: return new CinematicMode();
    case kCameraModeOrbit: return new OrbitMode(rig, Facing(target));
    case kCameraModeHold: return new HoldMode(rig, lock);
    case kCameraModeKeyboard: return new KeyboardMode(rig);
    case kCameraModeSteer: return new SteerMode(rig);
    case kCameraModeTwoShot: return new TwoShotMode(rig);
    default: return new FollowMode(rig, lock);
    }
}

void CameraFormatViewLine(const CameraRig* rig, wchar_t* buffer, uint32_t capacity) {
    const Vector3 t = rig->lookAt.current, e = rig->eye.current;
    const Vector3 d = V3Sub(t, e);
    // Gives the direction from the look-at point back to the eye, brought into 0 to 360: looking
    // along +x yields -180 and then 180, looking along -x yields 0.
    float yaw = (std::atan2(d.y, d.x) - kGmPi) * 57.295776f;
    if (yaw < 0.0f) yaw += 360.0f;
    float distance = V3LengthSq(d);
    distance = std::sqrt(distance);
    // Positive when the camera looks down, since z grows downward. The clamp keeps rounding from
    // pushing the ratio outside the range asin accepts, and a zero distance gives pitch 0 instead
    // of a division by zero.
    const float pitch = distance > 0.0f ? std::asin(std::clamp(d.z / distance, -1.0f, 1.0f)) * 57.295776f : 0.0f;
    // The capacity counts wide characters, not bytes.
    std::swprintf(buffer, capacity,
                  L"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %.0f, %.0f)    Angle: (%.0f, %.0f)    "
                  L"ViewDistance: (%.0f)    Fov: (%.0f)",
                  double(t.x), double(t.y), double(t.z), double(e.x), double(e.y), double(e.z), double(yaw),
                  double(pitch), double(distance), double(rig->fov.current * 57.295776f));
}

void GmCamPrintView(const CameraRig* rig) {
    wchar_t line[256];
    CameraFormatViewLine(rig, line, 256);
    GmCamL().ShowViewLine(line);
}
