// GmCtlSkProgress: a skill being used over time (GmCtlSkProgressProc): the skill's icon (a skill
// image, child 0) with a timed progress bar (the client's colour bar, child 4) beside, under or
// over it, and three glow frames (GmCtlSkProgressGlowProc, children 1-3) that fade in and out over
// the icon when the use stops, completes or finishes. The skill activation bar and the skill
// monitor create it and drive it with its control messages:
//
//   70 stop: glow 1, bar look 2 and its flash       71 complete: as 70 with a full bar
//   72 finish: the bar halts, glows 2 and 3, look 0  73 out: the skill (u32*)
//   74 the skill (icon, its tooltip, the bar's label) 75 start: pointer to float seconds
//
// A control at least 1.2 times as wide as high puts the bar beside the icon; otherwise the bar
// lies under the icon, or over it while the control's centre is in the upper half of the screen
// (a move across the middle lays it out again). With style 0x1000 there is no icon and no glow,
// and the messages still drive the bar. Notification 5 of a child is raised as 7 with its two
// arguments; notification 6 of the bar is raised as 6.
//
// An instance made twice and a glow without its record are programming errors (asserted, source
// "GmCtlSkProgress"); a start time that is negative or not a number starts an empty bar (logged).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmCtlSkProgressNoIcon = 0x1000, // style
    kGmCtlSkProgressChildIcon = 0,
    kGmCtlSkProgressChildGlowStop = 1,
    kGmCtlSkProgressChildGlowFinish = 2,
    kGmCtlSkProgressChildGlowFinish2 = 3,
    kGmCtlSkProgressChildBar = 4,
};

// A glow: its texture (file id, 16 x 16 with borders 8, 4, 8, 4) and its fade in, peak opacity
// and fade out (positive infinity: it stays).
struct GmCtlSkGlow {
    uint32_t file;
    float fadeIn;
    float peak;
    float fadeOut;
};
inline constexpr GmCtlSkGlow kGmCtlSkGlows[3] = {
    {155927, 0.2f, 0.8f, 1.1f},
    {155929, 0.2f, 1.0f, 0.7f},
    {155931, 1.3f, 0.7f, 2.5f},
};

intptr_t GmCtlSkProgressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The creation argument points to a GmCtlSkGlow (copied).
intptr_t GmCtlSkProgressGlowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
