// GmCtlSkImageEffect: the effect frames a skill image (GmCtlSkImage.h) puts over its icon, one
// frame procedure each, created as children with frame style 0x80 (the key label 0x100) and
// driven by the skill image with each effect's own control messages:
//
//   SkImageOverlay0/5/8/10/11/14   one fixed cell of their artwork (on/off overlays)
//   SkImageAdrenalineFill          70 fraction (float*), 71 blink time (float*): an animated fill
//                                  that blinks, quicker and quicker, in its last 4 seconds
//   SkImageTimeBar                 70 colour (four bytes b, g, r, a), 71 {remaining, total}: a
//                                  thin progress bar running down (flashing when it rises)
//   SkImageVeil                    a whitish veil (the skill cannot be used here)
//   SkImageKeyLabel                70 key index 0-117 (117: none): the key's digit cell
//   SkImageDownloadMark            argument: the icon file id; fades out once the file arrives
//   SkImageAnimatedOverlay         a looping 16-cell animation
//   SkImageRechargeClock           70 {remaining, total}: the recharge sweep (GmClock); raises
//                                  notification 6 when it has run out
//   SkImageStateBadges             70 reply: the warning flag; 71 {kind, condition, weapon,
//                                  warning} with a reply word (1 when anything changed)
//   GmCtlSkCaptureProc             the three-second capture burst; destroys itself
//
// Artwork is shared per procedure, loaded on toolkit message 5 and closed on 6. Each effect
// draws only the content layers its draw message names. Misuse (artwork made twice or closed
// twice, a record made twice or read before creation, a key above 117, a weapon above 9, badge
// values out of range, a zero file id for the download mark) is asserted (source
// "GmCtlSkImageEffect", the burst "GmCtlSkCapture").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// {remaining, total} seconds of the time bar and the recharge clock.
struct GmCtlSkTimes {
    float remaining, total;
};

// The badges' values: kind 0-6 (6 none), condition 0-6 (6 none; 5 is no condition), weapon 0-9
// (9 none), warning flag.
struct GmCtlSkBadges {
    uint32_t kind, condition, weapon, warn;
};

intptr_t SkImageOverlay0(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageOverlay5(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageOverlay8(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageOverlay10(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageOverlay11(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageOverlay14(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageAdrenalineFill(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageTimeBar(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageVeil(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageKeyLabel(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageDownloadMark(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageAnimatedOverlay(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageRechargeClock(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t SkImageStateBadges(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmCtlSkCaptureProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The key label's cell of a key (0 to 21), or -1 when the key draws nothing.
int32_t SkImageKeyCell(uint32_t key);

// Read back through the effects' message: an effect's state words (0 for a frame without state).
//   adrenaline fill   f0 fraction, f1 remaining blink time, f2 the height of the filled part
//                     at the last drawing, u0 cell, u1 blink flag
//   animated overlay  u0 cell
//   key label         u0 key
//   recharge clock    f0 elapsed, f1 total
//   badges            u0 kind, u1 condition, u2 weapon, u3 warning
//   capture burst     f0 elapsed
struct GmCtlSkEffectState {
    float f0, f1, f2;
    uint32_t u0, u1, u2, u3;
};
