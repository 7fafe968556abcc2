// Compass: the round minimap of the in-game view (the view's child 13, frame procedure
// CompassFrameProc). It shows the map's picture around the player (CompassMap) under the face
// (CompassModel) and the nearby agents as dots (CompassTarget); the view sends it the flag key
// actions as control messages 74 and 75 and 3-D clicks as 70.
//
// The frame keeps height = 1.1 x width: the upper square is the face, the strip below it (one
// eleventh of the height) is left to the flag buttons. The centre follows the player's agent
// (while observing through a 0.5 s critically damped spring); without an agent it stays where it
// was. The face turns with the camera unless preference flag 92 (north up) is set.
//
// Sub-objects are made on the first draw and live until the frame is destroyed; a handler whose
// sub-object does not exist does nothing.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <memory>

class CompassAIControl;
class CompassCanvas;
class CompassMarker;
class CompassMap;
class CompassModel;
class CompassTarget;

constexpr uint32_t kCompassNoSlot = 8;
constexpr uint32_t kCompassNorthUpFlag = 92;
constexpr float kCompassSmoothTime = 0.5f;

// Control messages (70 and up).
enum : uint32_t {
    kCompassCtlPlaceAtScreen = 70, // wp screen point, lp uint32_t* handled
    kCompassCtlPlaceAtWorld = 71,  // wp world position {x, y, plane}
    kCompassCtlIsArmed = 72,       // wp uint32_t* out
    kCompassCtlShowDrawing = 73, // wp point count, lp points of 16 bytes (x, y first)
    kCompassCtlKey = 74,      // wp slot 0-7, 8 = stop
    kCompassCtlClearAll = 75,
    kCompassCtlArmedSlot = 76, // wp uint32_t* out
    kCompassCtlIsPlaced = 77,  // wp slot, lp uint32_t* out
};

struct Compass {
    uint32_t armedSlot = kCompassNoSlot;
    float upX = 0.0f, upY = 1.0f;
    uint32_t dragPending = 0;
    uint32_t timerSlot = kCompassNoSlot;
    FrameId frame = 0;
    uint32_t hoverMarker = 0;
    float smoothTime = kCompassSmoothTime;
    Vector2 center{0.0f, 0.0f};
    Vector2 target{0.0f, 0.0f};
    Vector2 velocity{0.0f, 0.0f};
    Vector2 shownUp{0.0f, 1.0f};        // the up direction of the last update
    Rect face{0.0f, 0.0f, 0.0f, 0.0f}; // {x0, y0, x1, y1}: left, top = lower edge, right, bottom = upper
    std::unique_ptr<CompassAIControl> flagButtons;
    std::unique_ptr<CompassCanvas> canvas;
    std::unique_ptr<CompassMarker> markers;
    std::unique_ptr<CompassModel> model;
    std::unique_ptr<CompassMap> map;
    std::unique_ptr<CompassTarget> targetView;
    HFrameImageList buttonImages = HFrameImageList::None;
    HFrameImageList flagImages = HFrameImageList::None;
    Compass();
    ~Compass();
};

// The face rectangle of a frame of w x h and the flag buttons' side s.
Rect CompassFaceRect(float w, float h, float* side);
// Whether a frame point lies inside the compass circle (radius 0.40625 of the face).
bool CompassInsideFace(const Rect& face, float px, float py);
// The size query's answer for an offered size.
FrameSize CompassAnswerSize(float w, float h);
// The centre's step towards the target: the target itself, or while observing the spring.
void CompassFollow(Compass* c, bool observing, float dt);
// The per-frame update: drag start, centre, up direction, sub-objects.
void CompassUpdate(Compass* c, float dt);
// A face point back in world inches (the inverse of CompassWorldToFace).
Vector2 CompassFaceToWorld(const Vector2& point, const Vector2& centre, const Vector2& up, const Rect& face);
// Whether the flag of a slot is placed: slot 0 the party flag, 1-7 the flags of the heroes.
bool CompassFlagPlaced(uint32_t slot);
// Sends the flag of a slot to a world position (the party-flag request for slot 0, the hero-flag
// request of that slot's hero for 1-7); +infinity removes it. False when nothing went out.
bool CompassFlagSend(uint32_t slot, float x, float y, uint32_t plane);
// Removes the flags of slots 0-7 that are placed.
void CompassFlagRemoveAll();

intptr_t CompassFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
