// GmWalk: walking (prefix GmWalk). Turns the player's movement input into movement of the
// controlled character: the movement commands of the keyboard (forward, backward, turn, strafe,
// autorun, about-face), a click on the ground (walk to that point), holding the world button on
// the ground (steer toward the cursor), both buttons held (walk forward) and an analog movement
// vector. It keeps the character service's heading in step with the camera, asks the service to
// steer the character toward a goal 768 inches ahead (the service sends the requests), and
// raises camera switches 3 (analog), 4 (moving) and 6 (mouse steering) of the camera director
// (Ui/Game/GmCam.h); GmWalkReset lowers any of them that it raised.
//
// The in-game view calls the entry points from its frame procedure and GmWalkUpdate once per
// frame. Screen points are the cursor in normalised device coordinates (x and y in -1..1, y up),
// as GrTransUnprojectPoint takes them.
//
// Without a player number, or when the player's agent has no valid view (the server may have
// removed it), nothing moves and nothing is sent; that is logged once until the agent is valid
// again. A tap timer slot above 6 is a programming error (asserted, source "GmWalk"); walking
// only asks the character service for turn rates within -1..1.
// Threads: the main thread only (the tap timer fires on the same thread's event loop).
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The movement commands (hot-key codes of the key-binding table).
enum : uint32_t {
    kGmWalkCmdStrafeLeft = 145,
    kGmWalkCmdStrafeRight = 146,
    kGmWalkCmdTurnLeft = 162,
    kGmWalkCmdTurnRight = 163,
    kGmWalkCmdBackward = 172,
    kGmWalkCmdForward = 173,
    kGmWalkCmdAboutFace = 177,
    kGmWalkCmdAutorun = 183,
};

// Mode flags.
enum : uint32_t {
    kGmWalkModeDoubleTap = 0x1, // double-tap gestures enabled (preference flag 66)
    kGmWalkModeAuto = 0x2,      // the character walks to a clicked point or follows by itself
};

// Pointer flags.
enum : uint32_t {
    kGmWalkPointerWorld = 0x1,   // the world button (the one that clicks the ground) is held
    kGmWalkPointerButton1 = 0x2, // mouse button 1 held
    kGmWalkPointerButton2 = 0x4, // mouse button 2 held
};

// Double-tap slots.
constexpr uint32_t kGmWalkTapForward = 1;
constexpr uint32_t kGmWalkTapBackward = 2;
constexpr uint32_t kGmWalkTapSlots = 7;

// The goal distance of steering, in inches.
constexpr float kGmWalkGoalDistance = 768.0f;
// Full turn rate, radians per second (120 degrees).
constexpr float kGmWalkTurnSpeed = 2.0943952f;

struct GmWalkHeld {
    uint32_t autorun;
    uint32_t forward;
    uint32_t backward;
    uint32_t strafeLeft;
    uint32_t strafeRight;
    uint32_t turnLeft;
    uint32_t turnRight;
};

// The one state record (static storage).
struct GmWalkState {
    uint32_t player;                   // PlayerNumber of the controlled player; 0 = walking is off
    uint32_t modeFlags;                // kGmWalkMode...
    GmWalkHeld held;
    uint32_t tapPending[kGmWalkTapSlots]; // slot 1 forward, slot 2 backward
    Vector2 analog;                    // (0, 1): forward along the camera direction
    uint32_t lastAnalogSend;           // ms, 0 = none
    uint32_t analogActive;             // camera switch 3 is on
    Vector2 pointer;                   // the cursor over the world
    uint32_t pointerFlags;             // kGmWalkPointer...
    uint32_t holdTime;                 // ms the world button went down, 0 = none
    uint32_t steering;                 // camera switch 6 is on
    uint32_t aboutFacePending;
    uint32_t aboutFaceTime;            // ms, 0 = none (1 stands for a clock of 0 or 1)
    uint32_t moving;                   // camera switch 4 is on
    float lastForward, lastSide, lastTurn;
    float lastTurnRate;                // unset (+infinity) at start
    float turnTime;                    // seconds a turn key has been held while moving; unset: in place
    PathPos lastGoal;                  // x, y unset at start; plane 0xFFFFFFFF for a steering goal
    uint32_t lastSendTime;             // ms of the last steering request
};

const GmWalkState& GmWalkGetState();

// ---- Entry points of the in-game view --------------------------------------------------------
// The per-frame step (the view skips it while observing).
void GmWalkUpdate(float elapsed);
// A key command went down or up; *handled is 1 when walking took it (a handled down also ends
// automatic movement).
void GmWalkCommandDown(uint32_t command, uint32_t* handled);
void GmWalkCommandUp(uint32_t command, uint32_t* handled);
// Registers the eight movement commands as hot keys of the frame (modifier set 4).
void GmWalkRegisterKeys(FrameId frame);
void GmWalkSetDoubleTap(uint32_t on);
void GmWalkCancelAuto();
void GmWalkBeginAuto();
// The analog movement vector of the view's axis input.
void GmWalkSetAnalog(float x, float y);
// The ground point under a view point (the walk's own ray); 0 when the ray hits nothing.
uint32_t GmWalkGroundUnder(float x, float y, Vector3* hit, uint32_t* plane);
// Walk to the ground point under the cursor.
void GmWalkClickGround(float x, float y);
void GmWalkPointerMoved(float x, float y);
// The held mouse buttons (kGmWalkPointerButton1 and 2) after a press or a release.
void GmWalkButtons(uint32_t buttons, uint32_t pressed);
void GmWalkWorldPress();
void GmWalkWorldRelease();
void GmWalkMoveToPoint(const PathPos& point);
void GmWalkSetPlayer(uint32_t player);
void GmWalkShutdown();
void GmWalkAutorunOff();
void GmWalkReset();
void GmWalkAboutFace();
// Developer warps: the character placed at the ground under the cursor, or at point `index` of
// kind 1 of the map.
void GmWalkDevWarpToCursor(float x, float y);
void GmWalkDevWarpToMapPoint(uint32_t index);

// ---- Steering primitives -----------------------------------------------------------------------
// Steers toward the character's position + normalised direction x distance; with send the
// service sends the movement request.
void GmWalkSteer(const Vector2& direction, float distance, float forward, float side, uint32_t send);
void GmWalkStop();
void GmWalkSetTurnRate(float rate);
// 1 when a steering request is due again: never below 250 ms; a squared drift of at least 0.268
// below 500 ms, of at least 0.0003 from 500 ms on.
uint32_t GmWalkShouldResend(uint32_t msSinceSend, const Vector2& drift);
