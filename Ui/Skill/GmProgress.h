// GmProgress: two HUD bars of the in-game view.
//
// GmMissionProgressProc (HUD child "MissionProgress"): one labelled bar per progress item the
// mission service announces (0x100000AB created, 0x100000AC removed, 0x100000AD changed; the
// item index first). An item frame (GmMissionProgressItemProc, child id = the item index) fades
// in over 0.2 s and out over 0.4 s (then it is destroyed); a second announcement keeps the frame
// and restarts the fade-in. Taller than wide, the panel stands vertical bars side by side from
// its screen-side edge, 2 units apart; else it stacks horizontal bars from the edge nearest the
// screen's border, 3 units apart. Each bar (GmMissionProgressBarProc) shows the item's value of
// 2048; on map 467 it glides to new values (a critically damped spring, 0.5 s). A notice for an
// item the service no longer holds is ignored.
//
// GmLevelProgressProc (HUD child "LevelProgress"): the character's experience within its level,
// labelled with the level (text 821), full at the highest level, with a level-up button (text 822)
// while flag preference 49 is set; pressing it raises 6 and clears the preference. Experience
// outside the level's bounds is clamped to the bar.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmProgressGlideMap = 467,
    kGmProgressBarMax = 2048,
    kGmProgressPrefLevelUp = 49,
};

struct MissionProgressPanelState {
    FrameId frame;
    uint32_t lowY, left;
};
struct MissionProgressItemState {
    FrameId frame;
    uint32_t item, vertical, lowY, left;
};
struct MissionProgressBarState {
    FrameId frame;
    uint32_t item, vertical;
    float smoothing, shown, target, velocity;
};
struct LevelProgressState {
    FrameId frame;
    uint32_t vertical, lowY, right;
};

intptr_t GmMissionProgressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMissionProgressItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMissionProgressBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmLevelProgressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Rules, open for tests.
// One step of the spring toward the target over t seconds with smoothing time T.
void GmProgressSpringStep(float* shown, float* velocity, float target, float t, float T);
// The level bar's maximum and value for experience xp within {low, high} (high 0xFFFFFFFF: full).
void GmLevelProgressValues(uint32_t xp, uint32_t low, uint32_t high, uint32_t* maximum, uint32_t* value);

// Read-back for tests (zeros for another frame).
MissionProgressBarState GmMissionProgressBarRead(FrameId bar);
