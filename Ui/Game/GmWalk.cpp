/*
 * Turns the player's keys, mouse and analog stick into movement orders for the character service.
 * The input entry points mostly just record what is held, pressed or pointed at in the shared
 * s_state. GmWalkUpdate then runs one branch per call, in the order mouse steering, about-face,
 * analog stick, keyboard, and those branches send through GmWalkSteer, GmWalkStop and
 * GmWalkSetTurnRate. These remember the last goal and rate, so a repeated order is dropped.
 * Updates do nothing until GmWalkSetPlayer has named a player with a valid agent. While the auto
 * mode flag is set, the mouse, stick and key branches send no steering, so a walk to a given point
 * is not overridden.
 */
#include "Ui/Game/GmWalk.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapChunks.h"
#include "Engine/Map/MapQuery.h"
#include "Evt/EvtApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmWalkTest.h"

#include <cmath>
#include <limits>

namespace {

constexpr const char* kSource = "GmWalk";
// Infinity differs from every finite rate and coordinate, so the first order after a clear passes
// the "same as last" tests. As a turn time it lies beyond each ramp threshold and stays infinite
// when elapsed time is added.
constexpr float kUnset = std::numeric_limits<float>::infinity();
// Marks a last goal as set by GmWalkSteer, so that a walk to a map point with the same x and y is
// not taken for a repeat of it.
constexpr uint32_t kSteerPlane = 0xFFFFFFFF;
constexpr float kTapSeconds = 0.2f;
constexpr uint32_t kHotKeyModifiers = 4;
constexpr uint32_t kSteerStartMs = 750;
constexpr uint32_t kSteerRepeatMs = 100;
constexpr uint32_t kAnalogMs = 16;
constexpr uint32_t kAboutFaceMs = 500;
constexpr uint32_t kReaimMs = 50;
constexpr float kNearGoal = 256.0f;
// Both drift limits are squared distances between two unit vectors, which equal 2 - 2cos(angle):
// 0.0003 is about 1 degree, 0.268 about 30 degrees.
constexpr float kDriftSmall = 0.0003f;
constexpr float kDriftLarge = 0.268f;
constexpr uint32_t kSwitchAnalog = 3;
constexpr uint32_t kSwitchMoving = 4;
constexpr uint32_t kSwitchSteer = 6;
constexpr uint32_t kPointKindWarp = 1;

// ---- The links bound to the engine --------------------------------------------------------------

void LinkAgentGetPosition(AgentId id, PathPos* out) { *out = AgentGetPosition(id); }
void LinkCamGetViewDirection(Vector3* out) { GmCamGetViewDirection(out, 0); }
void LinkUnproject(Vector3* out, uint32_t farFlag, float x, float y) { GrTransUnprojectPoint(out, farFlag, x, y); }
uint32_t LinkMapQueryRay(const Vector3& origin, const Vector3& direction, Vector3* hit, uint32_t* plane) {
    // Without a loaded map the answer is 0 and hit and plane are left as they were.
    return MapIsLoaded() ? MapPick(origin, direction, hit, plane) : 0;
}
uint32_t LinkMapGetPoint(uint32_t kind, uint32_t index, PathPos* out) {
    const MapMissionPoint* p = MapIsLoaded() ? MapGetMissionPoint(kind, index) : nullptr;
    if (!p) return 0;
    *out = PathPos{p->x, p->y, 0, 0};
    return 1;
}
// Declared ahead because the timer callback needs it; the slot travels as the timer's argument.
void TapTimerFired(uint32_t slot);
void OnTapTimer(const EvtMessage*, const void* payload) {
    TapTimerFired(static_cast<const EvtTimerPayload*>(payload)->arg);
}
void LinkTimerAdd(uint32_t slot, float seconds) { EvtTimerAdd(&OnTapTimer, slot, seconds); }
void LinkTimerRemove(uint32_t slot) { EvtTimerRemove(&OnTapTimer, slot); }
uint32_t LinkCommandKeyHeld(uint32_t command) {
    uint32_t cursor = 0, key = 0;
    // A command can have several keys bound; the cursor walks through them and one key that is
    // down is enough.
    while (FrameKeyFindBound(command, &cursor, &key))
        if (FrameKeyIsDown(key)) return 1;
    return 0;
}
void LinkShowWalkMarker(const PathPos& at) { AgentViewShowWalkMarker(&at); }

// Filled by position: the entries must stay in the order of GmWalkLinks' members.
const GmWalkLinks kBoundLinks = {
    &TimeGetMs,
    &AgentViewIsValid,
    &LinkAgentGetPosition,
    &AgentViewGetMotion,
    &LinkCamGetViewDirection,
    &GmCamSetSwitch,
    &GmCamIsCameraOnly,
    &GmCamNoteTurn,
    &LinkUnproject,
    &LinkMapQueryRay,
    &LinkMapGetPoint,
    &LinkTimerAdd,
    &LinkTimerRemove,
    &LinkCommandKeyHeld,
    &FrameHotKeyAdd,
    &LinkShowWalkMarker,
};

const GmWalkLinks* s_links = &kBoundLinks;
const GmWalkLinks& L() { return *s_links; }

// Sets the fields whose "none" value is not zero; the rest start zeroed.
GmWalkState Fresh() {
    GmWalkState s{};
    s.lastTurnRate = kUnset;
    s.lastGoal = PathPos{kUnset, kUnset, 0, 0};
    return s;
}

GmWalkState s_state = Fresh();
bool s_loggedGone = false; // the player's agent was logged as gone

GmWalkState& S() { return s_state; }

// ---- Helpers -----------------------------------------------------------------------------------

// A clock value kept as a "set" time: 0 stands for none, so 0 becomes 1.
uint32_t Stamp(uint32_t now) { return now ? now : 1; }

// The unit vector (fast inverse square root); false for a zero or broken vector.
bool Unit(const Vector2& v, Vector2* out) {
    float k = v.x * v.x + v.y * v.y;
    // Written as a negated comparison so that NaN fails too; the finite test catches a squared
    // length that overflowed.
    if (!(k > 0.0f) || !std::isfinite(k)) return false;
    // Replaces k in place by its inverse square root. The result is approximate, so the vector is
    // only nearly of length 1.
    MathFastInvSqrt(&k);
    *out = Vector2{v.x * k, v.y * k};
    return true;
}

// The player's agent while it has a valid view; 0 otherwise (the server may have removed it:
// logged once until a valid agent is seen again).
AgentId PlayerAgent() {
    const GmWalkState& s = S();
    // Having no player is a normal state and is not logged; a player without a valid agent is.
    if (!s.player) return 0;
    const AgentId agent = CharCliGetPlayerAgent(s.player);
    if (agent && L().AgentViewIsValid(agent)) {
        s_loggedGone = false;
        return agent;
    }
    if (!s_loggedGone) LogPrintfA(LogProblem, "GmWalk: player %u has no valid agent (%u)", s.player, agent);
    s_loggedGone = true;
    return 0;
}

Vector2 AgentXY(AgentId agent) {
    PathPos p{};
    L().AgentGetPosition(agent, &p);
    return Vector2{p.x, p.y};
}

Vector2 Heading() {
    float f[2] = {0.0f, 0.0f};
    CharCliGetDesiredFacing(f);
    return Vector2{f[0], f[1]};
}

void SetHeading(const Vector2& h) {
    const float f[2] = {h.x, h.y};
    CharCliSetDesiredFacing(f);
}

// The camera's horizontal view direction, normalised; (0, 0) when the camera looks straight down.
Vector2 ViewHeading() {
    Vector3 v{0.0f, 0.0f, 0.0f};
    L().CamGetViewDirection(&v);
    Vector2 h{0.0f, 0.0f};
    if (!Unit(Vector2{v.x, v.y}, &h)) return Vector2{0.0f, 0.0f};
    return h;
}

// Casts the cursor ray through the screen point at the map.
uint32_t CastRay(const Vector2& point, Vector3* hit, uint32_t* plane) {
    // The ray runs from the point unprojected at the near end to the same point at the far end.
    // When the two coincide there is no direction, and the answer is 0 with hit and plane
    // untouched.
    Vector3 nearPoint{}, farPoint{};
    L().Unproject(&nearPoint, 0, point.x, point.y);
    L().Unproject(&farPoint, 1, point.x, point.y);
    Vector3 d{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    if (!d.Normalize()) return 0;
    return L().MapQueryRay(nearPoint, d, hit, plane);
}

// Walks to the goal unless it is the last goal (x, y and plane).
void WalkTo(const PathPos& goal) {
    GmWalkState& s = S();
    if (goal.x == s.lastGoal.x && goal.y == s.lastGoal.y && goal.plane == s.lastGoal.plane) return;
    s.lastGoal = goal;
    const SvcPathPos target{goal.x, goal.y, goal.plane, 0};
    CharCliMoveToPoint(&target);
}

// Leaves mouse steering: the character faces where the camera looks, the camera's steer switch
// goes off and the walk is stopped. GmWalkStop also forgets the last goal, so a caller must not
// use this while a walk to a point should go on.
void EndSteering() {
    GmWalkState& s = S();
    s.steering = 0;
    SetHeading(ViewHeading());
    L().CamSetSwitch(kSwitchSteer, 0);
    GmWalkStop();
}

void ClearTaps() {
    GmWalkState& s = S();
    for (uint32_t slot = 0; slot < kGmWalkTapSlots; ++slot) {
        // Only a pending slot has a timer running.
        if (s.tapPending[slot]) L().TimerRemove(slot);
        s.tapPending[slot] = 0;
    }
}

// A double-tap slot pressed: 1 when the press completes a double tap (the pending mark and its
// timer are cleared), else the mark is set with its timer.
uint32_t Tap(uint32_t slot) {
    GmWalkState& s = S();
    // With the 0.2 s window, a press at 0 s sets the mark and one at 0.15 s completes the double
    // tap. If the second comes at 0.25 s, the timer has already cleared the mark and that press
    // counts as a first one.
    if (s.tapPending[slot]) {
        L().TimerRemove(slot);
        s.tapPending[slot] = 0;
        return 1;
    }
    s.tapPending[slot] = 1;
    L().TimerAdd(slot, kTapSeconds);
    return 0;
}

// The direction to the last goal from the point and its distance; (0, 0) and infinity without one.
float GoalDirection(const Vector2& from, Vector2* direction) {
    const GmWalkState& s = S();
    *direction = Vector2{0.0f, 0.0f};
    // The infinite distance makes KeyboardStep treat a missing goal as a far one, so the resend
    // timing applies instead of a send on every update.
    if (s.lastGoal.x == kUnset || s.lastGoal.y == kUnset) return kUnset;
    const Vector2 d{s.lastGoal.x - from.x, s.lastGoal.y - from.y};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y);
    if (distance > 0.0f) *direction = Vector2{d.x / distance, d.y / distance};
    return distance;
}

float DriftSquared(const Vector2& m, const Vector2& toGoal) {
    const float dx = m.x - toGoal.x, dy = m.y - toGoal.y;
    return dx * dx + dy * dy;
}

// ---- The update's branches ----------------------------------------------------------------------

void MouseSteerStep(AgentId agent, uint32_t now, bool autoOn) {
    GmWalkState& s = S();
    // holdTime is the start of the hold until steering begins, then the time of the last step. A
    // hold started at 1000 ms first steers at 1750 and then about every 100 ms, at 1850 and so on.
    // The unsigned difference stays right when the clock wraps.
    const uint32_t held = now - s.holdTime;
    if (held < kSteerStartMs && !(s.steering && held >= kSteerRepeatMs)) return;
    if (!autoOn) {
        Vector3 hit{};
        uint32_t plane = 0;
        if (CastRay(s.pointer, &hit, &plane)) {
            const Vector2 p = AgentXY(agent);
            // The ground point gives only the direction; the goal lies at the fixed distance along
            // it, so the walk does not end at the cursor.
            GmWalkSteer(Vector2{hit.x - p.x, hit.y - p.y}, kGmWalkGoalDistance, 1.0f, 0.0f, 1);
        }
    }
    // The switch and the time stamp are set even when the ray missed or auto mode held the order
    // back, so the 100 ms rhythm goes on.
    if (!s.steering) L().CamSetSwitch(kSwitchSteer, 1);
    s.steering = 1;
    s.holdTime = Stamp(now);
}

// Turns the character to the opposite of the camera's direction with a goal just 2 units away. The
// turn rate is zeroed first so that a running turn does not carry on. aboutFaceTime stays set, and
// MovingStep reads it to report movement for half a second.
void AboutFaceStep() {
    S().aboutFacePending = 0;
    const Vector2 v = ViewHeading();
    const Vector2 h{-v.x, -v.y};
    GmWalkSetTurnRate(0.0f);
    GmWalkSteer(h, 2.0f, 1.0f, 0.0f, 1);
    SetHeading(h);
}

void AnalogStep(uint32_t now, bool autoOn) {
    GmWalkState& s = S();
    const bool nonzero = s.analog.x != 0.0f || s.analog.y != 0.0f;
    // At most one order per 16 ms; lastAnalogSend 0 means none was sent since the stick was last
    // centred.
    const bool ready = !s.lastAnalogSend || now - s.lastAnalogSend >= kAnalogMs;
    if (!autoOn && ready && nonzero) {
        Vector3 v{0.0f, 0.0f, 0.0f};
        L().CamGetViewDirection(&v);
        // The quarter turn makes "stick up" mean "along the view": (0, 1) has the angle 90
        // degrees, which cancels out, while (1, 0) gives the view angle minus 90, to the right.
        // How far the stick is pushed does not matter, only its direction.
        const float angle = std::atan2(v.y, v.x) + std::atan2(s.analog.y, s.analog.x) - 0.5f * kMathPi;
        GmWalkSteer(Vector2{std::cos(angle), std::sin(angle)}, kGmWalkGoalDistance, 1.0f, 0.0f, 1);
        s.lastAnalogSend = Stamp(now);
    }
    if (!s.analogActive) {
        L().CamSetSwitch(kSwitchAnalog, 1);
        s.analogActive = 1;
    } else if (!nonzero) {
        // The stick is back at its centre: face the camera's way, release the switch and stop,
        // once.
        SetHeading(ViewHeading());
        L().CamSetSwitch(kSwitchAnalog, 0);
        GmWalkStop();
        s.analogActive = 0;
        s.lastAnalogSend = 0;
    }
}

// Keyboard and both-buttons movement; *active stays 0 when there is nothing to do.
void KeyboardStep(AgentId agent, float elapsed, uint32_t now, bool autoOn, uint32_t* active) {
    GmWalkState& s = S();
    const GmWalkHeld& k = s.held;
    const uint32_t pf = s.pointerFlags;
    const bool cameraOnly = L().CamIsCameraOnly() != 0;
    // With the second button held the turn keys strafe instead of turning, unless the camera is in
    // its camera-only state.
    const bool mouseStrafe = (pf & kGmWalkPointerButton2) && !cameraOnly;
    const bool bothButtons = (pf & kGmWalkPointerWorld) && (pf & kGmWalkPointerButton2);
    // Forward and backward cancel each other, so f is -1, 0 or 1.
    float f = float((k.autorun || k.forward || bothButtons) ? 1 : 0) - float(k.backward ? 1 : 0);
    float side = float(k.strafeRight ? 1 : 0) - float(k.strafeLeft ? 1 : 0);
    float turn = 0.0f;
    // Whether the previous step had no input either. The first step after a release is not still,
    // so it runs on and sends the stop.
    const bool wasStill = s.lastForward == 0.0f && s.lastSide == 0.0f && s.lastTurn == 0.0f;
    if (mouseStrafe) {
        side += float(k.turnRight ? 1 : 0) - float(k.turnLeft ? 1 : 0);
    } else {
        Vector3 motion{0.0f, 0.0f, 0.0f};
        L().AgentViewGetMotion(agent, &motion);
        // The turn keys count when a movement key is held too or the character stands still. While
        // it walks to a point by itself they are ignored.
        if (f != 0.0f || side != 0.0f || (motion.x == 0.0f && motion.y == 0.0f && !CharCliIsControllerMoving()))
            turn = float(k.turnLeft ? 1 : 0) - float(k.turnRight ? 1 : 0);
        else if (wasStill)
            return; // no input while the character moves on its own
    }
    if (f == 0.0f && side == 0.0f && turn == 0.0f && wasStill) return;
    if (turn != 0.0f && s.lastTurn == 0.0f) L().CamNoteTurn();
    *active = f != 0.0f || side != 0.0f || turn != 0.0f;

    Vector2 h = Heading();
    // On the first step of a movement the character takes the camera's direction. After an
    // about-face s.moving is already 1 for half a second, so pressing forward then keeps the
    // reversed heading.
    if (!autoOn && (f != 0.0f || side != 0.0f) && !s.moving && !cameraOnly) {
        h = ViewHeading();
        SetHeading(h);
    }
    // The turn ramp: a turn key held while moving turns slowly for the first second.
    if (turn == 0.0f) {
        s.turnTime = 0.0f;
    } else if (f == 0.0f && side == 0.0f) {
        // Turning on the spot skips the ramp; starting to walk during the same turn keeps full
        // speed, as infinity stays beyond the thresholds.
        s.turnTime = kUnset;
    } else {
        // The factor changes the value of turn, so crossing 0.5, 0.75 and 1 second each counts as
        // a changed rate below and is sent with a new move order.
        if (s.turnTime < 0.5f)
            turn *= 0.425f;
        else if (s.turnTime < 0.75f)
            turn *= 0.565f;
        else if (s.turnTime < 1.0f)
            turn *= 0.752f;
        s.turnTime += elapsed;
    }
    if (!autoOn && turn != 0.0f) {
        // A left turn is positive and increases the angle. The rate sent through GmWalkSetTurnRate
        // is separate; this keeps the desired facing in step with it.
        const float angle = std::atan2(h.y, h.x) + turn * elapsed * kGmWalkTurnSpeed;
        h = Vector2{std::cos(angle), std::sin(angle)};
        SetHeading(h);
    }
    // The direction: forward along the heading, the side axis to its right.
    const Vector2 fwd{f * h.x, f * h.y};
    // For a heading of (1, 0) and side 1 this gives (0, -1).
    const Vector2 right{side * h.y, -side * h.x};
    Vector2 m{0.0f, 0.0f};
    if (f != 0.0f && side == 0.0f) {
        m = fwd;
    } else if (f == 0.0f && side != 0.0f) {
        m = right;
    } else if (f != 0.0f) {
        // Forward weighs double in a diagonal: heading (1, 0) with right strafe gives (2, -1),
        // about 27 degrees off the heading. Backward with strafe gives (-1, -1), a full 45
        // degrees.
        const float k2 = f > 0.0f ? 2.0f : 1.0f;
        Vector2 both{k2 * fwd.x + right.x, k2 * fwd.y + right.y};
        if (!both.Normalize()) both = fwd;
        m = both;
    }

    if (!autoOn) {
        const bool turnChanged = turn != s.lastTurnRate;
        // Releasing a turn key counts as a change, starting a turn does not. A turn begun on the
        // spot therefore sends only its rate, while its end sends the rate and a stop.
        const bool unchanged = f == s.lastForward && side == s.lastSide && (turn != 0.0f || s.lastTurn == 0.0f);
        const bool moves = f != 0.0f || side != 0.0f;
        Vector2 toGoal{};
        const float goalDistance = GoalDirection(AgentXY(agent), &toGoal);
        bool send = false;
        // With the same keys held, a changed rate or a goal closer than 256 sends at once, so the
        // character does not run out of path. With a farther goal GmWalkShouldResend weighs the
        // time since the last send against the drift.
        if (unchanged) {
            if (turnChanged) GmWalkSetTurnRate(turn);
            if (!moves)
                send = false;
            else if (turnChanged)
                send = true;
            else if (goalDistance >= kNearGoal)
                send = GmWalkShouldResend(now - s.lastSendTime, Vector2{m.x - toGoal.x, m.y - toGoal.y}) != 0;
            else
                send = true;
        } else {
            if (turnChanged) GmWalkSetTurnRate(turn);
            send = true;
        }
        if (send) {
            if (moves)
                GmWalkSteer(m, kGmWalkGoalDistance, f, side, 1);
            else
                GmWalkStop();
        } else if (moves && now - s.lastSendTime >= kReaimMs && DriftSquared(m, toGoal) >= kDriftSmall) {
            // A re-aim between sends. It changes neither lastGoal nor lastSendTime, so drift and
            // time are still measured from the last real send.
            GmWalkSteer(m, kGmWalkGoalDistance, f, side, 0);
        }
        if (send || turnChanged) s.lastSendTime = now;
    }
    s.lastForward = f;
    s.lastSide = side;
    s.lastTurn = turn;
}

// The tap time is over: the slot's pending mark goes (while double taps are on).
void TapTimerFired(uint32_t slot) {
    ED_ASSERT(slot < kGmWalkTapSlots, kSource, 1);
    GmWalkState& s = S();
    if (s.modeFlags & kGmWalkModeDoubleTap) s.tapPending[slot] = 0;
}

// Tells the camera when movement starts or ends, and only on a change. active comes from the
// keyboard branch alone; mouse steering and the stick have switches of their own.
void MovingStep(uint32_t active, uint32_t now) {
    GmWalkState& s = S();
    uint32_t moving = active;
    if (s.aboutFaceTime) {
        if (now - s.aboutFaceTime < kAboutFaceMs)
            moving = 1;
        else
            s.aboutFaceTime = 0;
    }
    if (moving == s.moving) return;
    L().CamSetSwitch(kSwitchMoving, moving);
    s.moving = moving;
}

} // namespace

// ---- Test hooks ----------------------------------------------------------------------------------

void GmWalkTestSetLinks(const GmWalkLinks* links) { s_links = links ? links : &kBoundLinks; }

void GmWalkTestTapTimer(uint32_t slot) { TapTimerFired(slot); }

// Forgets the state without removing tap timers or releasing camera switches, which GmWalkReset
// does.
void GmWalkTestFresh() {
    s_state = Fresh();
    s_loggedGone = false;
}

// ---- Entry points --------------------------------------------------------------------------------

const GmWalkState& GmWalkGetState() { return s_state; }

void GmWalkUpdate(float elapsed) {
    GmWalkState& s = S();
    const AgentId agent = PlayerAgent();
    if (!agent) return;
    const uint32_t now = L().Now();
    const bool autoOn = (s.modeFlags & kGmWalkModeAuto) != 0;
    uint32_t active = 0;
    const bool buttons = (s.pointerFlags & (kGmWalkPointerButton1 | kGmWalkPointerButton2)) != 0;
    // holdTime is 0 after GmWalkWorldPress until the pointer moves, so a press held without moving
    // does not steer. A held button also keeps this branch out.
    if ((s.pointerFlags & kGmWalkPointerWorld) && !buttons && s.holdTime) {
        MouseSteerStep(agent, now, autoOn);
    } else if (s.aboutFacePending) {
        AboutFaceStep();
    } else if (s.analogActive || s.analog.x != 0.0f || s.analog.y != 0.0f) {
        // analogActive brings the update here once more after the stick is centred, so that the
        // step can stop the walk and release its switch.
        AnalogStep(now, autoOn);
    } else {
        KeyboardStep(agent, elapsed, now, autoOn, &active);
    }
    // Also after a keyboard step with nothing to do, so that the about-face's half second ends.
    MovingStep(active, now);
}

void GmWalkCommandDown(uint32_t command, uint32_t* handled) {
    GmWalkState& s = S();
    GmWalkHeld& k = s.held;
    const bool doubleTap = (s.modeFlags & kGmWalkModeDoubleTap) != 0;
    uint32_t took = 1;
    switch (command) {
    // The latest key of a pair wins; GmWalkCommandUp gives the other one back if it is still down.
    case kGmWalkCmdStrafeLeft: k.strafeLeft = 1, k.strafeRight = 0; break;
    case kGmWalkCmdStrafeRight: k.strafeRight = 1, k.strafeLeft = 0; break;
    case kGmWalkCmdTurnLeft: k.turnLeft = 1, k.turnRight = 0; break;
    case kGmWalkCmdTurnRight: k.turnRight = 1, k.turnLeft = 0; break;
    case kGmWalkCmdForward:
        // Tap runs only with double taps on. The first press already walks forward; the second
        // replaces that by autorun, which releasing the key does not end.
        if (doubleTap && Tap(kGmWalkTapForward)) {
            k.autorun = 1;
            k.forward = k.backward = 0;
        } else {
            k.forward = 1;
            k.autorun = k.backward = 0;
        }
        break;
    case kGmWalkCmdBackward:
        if (doubleTap && Tap(kGmWalkTapBackward)) {
            GmWalkAboutFace();
            break;
        }
        k.backward = 1;
        k.autorun = k.forward = 0;
        break;
    case kGmWalkCmdAboutFace: GmWalkAboutFace(); break;
    case kGmWalkCmdAutorun:
        k.autorun = !k.autorun;
        k.forward = k.backward = 0;
        break;
    default: took = 0; break;
    }
    // A movement command takes control back from a walk to a point.
    if (took) s.modeFlags &= ~kGmWalkModeAuto;
    if (handled) *handled = took;
}

void GmWalkCommandUp(uint32_t command, uint32_t* handled) {
    GmWalkHeld& k = S().held;
    uint32_t* released = nullptr;
    uint32_t* opposite = nullptr;
    uint32_t other = 0;
    switch (command) {
    case kGmWalkCmdStrafeLeft: released = &k.strafeLeft, opposite = &k.strafeRight, other = kGmWalkCmdStrafeRight; break;
    case kGmWalkCmdStrafeRight: released = &k.strafeRight, opposite = &k.strafeLeft, other = kGmWalkCmdStrafeLeft; break;
    case kGmWalkCmdTurnLeft: released = &k.turnLeft, opposite = &k.turnRight, other = kGmWalkCmdTurnRight; break;
    case kGmWalkCmdTurnRight: released = &k.turnRight, opposite = &k.turnLeft, other = kGmWalkCmdTurnLeft; break;
    case kGmWalkCmdBackward: released = &k.backward, opposite = &k.forward, other = kGmWalkCmdForward; break;
    case kGmWalkCmdForward: released = &k.forward, opposite = &k.backward, other = kGmWalkCmdBackward; break;
    default: break;
    }
    // The opposite direction resumes when its key is still down: hold left, press right, release
    // right, and the character strafes left again without a new press.
    if (released) {
        *released = 0;
        *opposite = L().CommandKeyHeld(other) ? 1 : 0;
    }
    if (handled) *handled = released ? 1 : 0;
}

void GmWalkRegisterKeys(FrameId frame) {
    static const uint32_t kOrder[] = {kGmWalkCmdStrafeLeft, kGmWalkCmdStrafeRight, kGmWalkCmdTurnLeft,
                                      kGmWalkCmdTurnRight,  kGmWalkCmdBackward,    kGmWalkCmdAboutFace,
                                      kGmWalkCmdForward,    kGmWalkCmdAutorun};
    for (uint32_t command : kOrder) L().HotKeyAdd(frame, command, kHotKeyModifiers);
}

void GmWalkSetDoubleTap(uint32_t on) {
    GmWalkState& s = S();
    if (on) {
        s.modeFlags |= kGmWalkModeDoubleTap;
        return;
    }
    s.modeFlags &= ~kGmWalkModeDoubleTap;
    // TapTimerFired leaves the marks alone once the flag is off, so pending ones must be cleared
    // here with their timers.
    ClearTaps();
}

void GmWalkCancelAuto() { S().modeFlags &= ~kGmWalkModeAuto; }

void GmWalkBeginAuto() {
    GmWalkState& s = S();
    s.modeFlags |= kGmWalkModeAuto;
    s.held.autorun = 0;
    // With the flag set this update lets the branches settle their switches and last input; the
    // elapsed time of 0 adds no turn. It can still stop the walk or run a pending about-face, so
    // callers must send their goal after this call.
    GmWalkUpdate(0.0f);
}

void GmWalkSetAnalog(float x, float y) {
    GmWalkState& s = S();
    s.analog = Vector2{x, y};
    // Each call ends auto mode, one with (0, 0) included.
    s.modeFlags &= ~kGmWalkModeAuto;
}

uint32_t GmWalkGroundUnder(float x, float y, Vector3* hit, uint32_t* plane) {
    return CastRay(Vector2{x, y}, hit, plane);
}

void GmWalkClickGround(float x, float y) {
    GmWalkState& s = S();
    if (!s.player) return;
    GmWalkBeginAuto();
    // Unlike GmWalkMoveToPoint, a click does not stay in auto mode: holding on for 750 ms must be
    // able to turn into mouse steering. Setting holdTime here starts that wait without a pointer
    // move.
    s.modeFlags &= ~kGmWalkModeAuto;
    s.pointerFlags |= kGmWalkPointerWorld;
    s.pointer = Vector2{x, y};
    s.holdTime = Stamp(L().Now());
    s.aboutFacePending = 0;
    s.aboutFaceTime = 0;
    s.held.autorun = 0;
    Vector3 hit{};
    uint32_t plane = 0;
    // When the ray misses the ground no walk is sent, but the hold is already recorded and can
    // still become steering.
    if (!CastRay(s.pointer, &hit, &plane)) return;
    const PathPos goal{hit.x, hit.y, plane, 0};
    // The marker link may be null, as with test links.
    if (L().ShowWalkMarker) L().ShowWalkMarker(goal);
    WalkTo(goal);
}

void GmWalkPointerMoved(float x, float y) {
    GmWalkState& s = S();
    const float dx = x - s.pointer.x, dy = y - s.pointer.y;
    // Moves shorter than about 0.03 are ignored, so jitter neither starts the hold nor ends auto
    // mode. The negated form drops NaN as well.
    if (!(dx * dx + dy * dy >= 0.001f)) return;
    s.pointer = Vector2{x, y};
    if (!(s.pointerFlags & kGmWalkPointerWorld)) return;
    if (!s.holdTime) s.holdTime = Stamp(L().Now());
    s.modeFlags &= ~kGmWalkModeAuto;
    s.held.autorun = 0;
}

void GmWalkButtons(uint32_t buttons, uint32_t pressed) {
    GmWalkState& s = S();
    // Takes over the state of both buttons and keeps the world-press bit, which only the press,
    // click, release and reset calls change.
    s.pointerFlags = (s.pointerFlags & kGmWalkPointerWorld) | (buttons & (kGmWalkPointerButton1 | kGmWalkPointerButton2));
    if (pressed)
        s.modeFlags &= ~kGmWalkModeAuto;
    else if (s.modeFlags & kGmWalkModeAuto)
        return;
    // A button pressed during mouse steering ends it; this is skipped when a release arrives in
    // auto mode, as EndSteering would stop the walk.
    if ((s.pointerFlags & (kGmWalkPointerButton1 | kGmWalkPointerButton2)) && s.steering) EndSteering();
}

void GmWalkWorldPress() {
    GmWalkState& s = S();
    s.modeFlags &= ~kGmWalkModeAuto;
    s.pointerFlags |= kGmWalkPointerWorld;
    s.pointer = Vector2{0.0f, 0.0f};
    s.holdTime = 0;
    s.aboutFacePending = 0;
    s.aboutFaceTime = 0;
    s.held.autorun = 0;
}

void GmWalkWorldRelease() {
    GmWalkState& s = S();
    s.pointer = Vector2{0.0f, 0.0f};
    s.pointerFlags &= ~kGmWalkPointerWorld;
    s.holdTime = 0;
    // In auto mode the walk to the point has to go on, so steering is not ended here.
    if (!(s.modeFlags & kGmWalkModeAuto) && s.steering) EndSteering();
}

// Auto mode stays on afterwards, so held keys send nothing until new input clears the flag.
void GmWalkMoveToPoint(const PathPos& point) {
    if (!S().player) return;
    GmWalkBeginAuto();
    WalkTo(point);
}

void GmWalkSetPlayer(uint32_t player) {
    // The reset comes first so that input held for the former player does not move the new one.
    GmWalkReset();
    S().player = player;
}

void GmWalkShutdown() {
    GmWalkReset();
    GmWalkState& s = S();
    s.modeFlags = 0;
    s.player = 0;
}

void GmWalkAutorunOff() { S().held.autorun = 0; }

// Drops the recorded input and releases the camera switches that are on, each tested before its
// flag is cleared. The mode flags and the player stay, and no stop order is sent.
void GmWalkReset() {
    GmWalkState& s = S();
    s.held = GmWalkHeld{};
    ClearTaps();
    s.aboutFacePending = 0;
    s.aboutFaceTime = 0;
    if (s.moving) L().CamSetSwitch(kSwitchMoving, 0);
    s.moving = 0;
    s.pointer = Vector2{0.0f, 0.0f};
    s.pointerFlags = 0;
    s.holdTime = 0;
    if (s.steering) L().CamSetSwitch(kSwitchSteer, 0);
    s.steering = 0;
    s.analog = Vector2{0.0f, 0.0f};
    s.lastAnalogSend = 0;
    if (s.analogActive) L().CamSetSwitch(kSwitchAnalog, 0);
    s.analogActive = 0;
}

void GmWalkAboutFace() {
    GmWalkState& s = S();
    // A waiting backward tap is dropped, so the next press of that key does not complete a double
    // tap and turn the character again.
    if (s.tapPending[kGmWalkTapBackward]) {
        L().TimerRemove(kGmWalkTapBackward);
        s.tapPending[kGmWalkTapBackward] = 0;
    }
    // Refused while a button or a world press is active. Otherwise the turn itself happens in a
    // later GmWalkUpdate.
    if (s.pointerFlags) return;
    s.aboutFacePending = 1;
    s.aboutFaceTime = Stamp(L().Now());
}

void GmWalkDevWarpToCursor(float x, float y) {
    Vector3 hit{};
    uint32_t plane = 0;
    if (!CastRay(Vector2{x, y}, &hit, &plane)) return;
    const SvcPathPos at{hit.x, hit.y, plane, 0};
    CharCliDevWarp(&at);
}

void GmWalkDevWarpToMapPoint(uint32_t index) {
    PathPos p{};
    if (!L().MapGetPoint(kPointKindWarp, index, &p)) {
        LogPrintfA(LogProblem, "GmWalk: the map has no warp point %u", index);
        return;
    }
    const SvcPathPos at{p.x, p.y, p.plane, 0};
    CharCliDevWarp(&at);
}

// ---- Steering primitives -------------------------------------------------------------------------

void GmWalkSteer(const Vector2& direction, float distance, float forward, float side, uint32_t send) {
    GmWalkState& s = S();
    const AgentId agent = PlayerAgent();
    Vector2 u{};
    if (!agent || !Unit(direction, &u)) return;
    const Vector2 p = AgentXY(agent);
    const Vector2 goal{p.x + u.x * distance, p.y + u.y * distance};
    // The goal is measured from where the agent is now, so a repeat is recognised only while it
    // has not moved. The plane test keeps a goal set by WalkTo from counting as one.
    if (goal.x == s.lastGoal.x && goal.y == s.lastGoal.y && s.lastGoal.plane == kSteerPlane) return;
    // Without send the goal is not remembered, so later drift is still measured against the last
    // sent one.
    if (send) s.lastGoal = PathPos{goal.x, goal.y, kSteerPlane, 0};
    const float d[2] = {u.x, u.y};
    CharCliMoveInDirection(d, forward, distance, side, send);
}

void GmWalkStop() {
    // Forgetting the goal lets the same point be ordered again after a stop; otherwise WalkTo
    // would drop it as a repeat.
    S().lastGoal = PathPos{kUnset, kUnset, 0, 0};
    CharCliStopMoving();
}

void GmWalkSetTurnRate(float rate) {
    GmWalkState& s = S();
    // The stored rate starts as infinity, so even a first rate of 0 is sent.
    if (rate == s.lastTurnRate) return;
    s.lastTurnRate = rate;
    CharCliSetTurnRate(rate);
}

uint32_t GmWalkShouldResend(uint32_t msSinceSend, const Vector2& drift) {
    if (msSinceSend < 250) return 0;
    const float d2 = drift.x * drift.x + drift.y * drift.y;
    // For a drift of 10 degrees the squared value is about 0.03: at 300 ms it is below the 30
    // degree limit and waits, from 500 ms on it exceeds the 1 degree limit and is sent.
    return d2 >= (msSinceSend < 500 ? kDriftLarge : kDriftSmall) ? 1 : 0;
}
