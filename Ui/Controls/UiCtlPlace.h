// UiCtlPlace: the place control that the interface customisation lays over each movable window
// while the player arranges them: an outline with eight handles exactly covering its target (a
// sibling frame). Dragging the middle (hit code 12) moves the target, a handle (4 to 11)
// resizes it, the arrow keys nudge it by one screen pixel, and every finished move is written
// to the window's placement preference. Double-clicking the middle puts the window back where
// it was when editing began. A target that is missing or has no size is waited for on the time
// tick. Broadcasts: kUiMsgPlacementChanged for its window re-reads the target at the next tick,
// kUiMsgPlacementEditEnd destroys the control, kUiMsgPlaceControlsShow shows or hides it.
//   UiPlaceProc   creation argument: a pointer to a UiPlaceRecord pointer; record UiPlaceEditor
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Core/PrApi.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct UiPlaceRecord {
    uint32_t targetId;       // child id of the target among the control's siblings
    uint32_t placementIndex; // 0 .. kPrPlacementCount - 1
};

struct UiPlaceEditor {
    uint32_t waiting;
    uint32_t targetId;
    uint32_t grabbed; // hit code of the dragged part, 0 = none
    FrameId frame;
    uint32_t placementIndex;
    PrPlacement saved;
};

enum : uint32_t {
    kUiPlacePartX1Y2 = 4,
    kUiPlacePartX2Y2 = 5,
    kUiPlacePartX2Y1 = 6,
    kUiPlacePartX1Y1 = 7,
    kUiPlacePartMidY2 = 8,
    kUiPlacePartX2Mid = 9,
    kUiPlacePartMidY1 = 10,
    kUiPlacePartX1Mid = 11,
    kUiPlacePartMove = 12,
};

inline constexpr Color32 kUiPlaceFocused = 0xFFFFFF00u;
inline constexpr Color32 kUiPlaceHover = 0xFFFFFFFFu;
inline constexpr Color32 kUiPlaceNormal = 0xFFC8C8C8u;

intptr_t UiPlaceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The hit code of a point in a {0, 0, width, height} rectangle: the first handle box (4 to 11)
// holding it, else 12 inside the rectangle, else 0.
uint32_t UiPlaceHitCode(float x, float y, float width, float height);
// The handle box of a part (4 to 11) for a rectangle.
struct FrameRect UiPlaceHandleBox(uint32_t part, struct FrameRect rect);
