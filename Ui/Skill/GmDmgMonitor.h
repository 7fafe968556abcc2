// GmDmgMonitor: two HUD text panels of the in-game view.
//
// The damage monitor (GmDmgMonitorProc, HUD child "DamageMonitor") lists the skills that recently
// damaged the player's character, one row (GmDmgMonitorRowProc) per skill in a frame list: a
// popping icon, the skill's name and the hit count (text 55319). Damage notices (0x1000000B
// {points, skill}) add to the row of their skill, else take a free row, else a new row when one
// more fits, else the row idle longest. A row fades after 4.75 s without hits (not while the
// player is dead, nor while the pointer is over its icon) and is then free. Row messages: 70 the
// count back to 1, 71 idle seconds (reply through lparam float*), 72 {total, skill} (reply
// through lparam DamageMonitorRowInfo*), 73 one more hit, 74 set {total, skill}.
//
// The blurb panel (GmBlurbProc, the content of HUD child "Blurb") shows the notice lines the
// character service keeps: the first without a bullet, headers highlighted. It shows (70) for
// 21 s, fades out over 1 s (notification 7) and raises 8 a second later; 71 hides it quietly.
// A new line asks the view with notification 10 (answer word in wparam) whether to show at once;
// otherwise it raises 9. Closing is vetoed: the panel turns transparent and raises 6.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmDmgNotice = 0x1000000B,
    kGmDmgCountText = 55319,
    kGmBlurbArrivalSound = 144773,
};
inline constexpr float kGmDmgFadeAfter = 4.75f;
inline constexpr float kGmBlurbShowSeconds = 21.0f;

struct DamageMonitorState {
    FrameId frame;
    uint32_t rowCounter;
    float width, height;
};

struct DamageMonitorRowInfo {
    uint32_t total, skill, hits;
    float idle;
};

intptr_t GmDmgMonitorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmDmgMonitorRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmBlurbProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// A row's state.
DamageMonitorRowInfo GmDmgMonitorRowRead(FrameId row);
