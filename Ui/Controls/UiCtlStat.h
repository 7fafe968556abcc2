// UiCtlStat: one line of a statistics panel: a label and, at its x2 side, a small boxed value
// (a text or a signed number).
//   UiStatProc        the line (record UiStat); control messages 70 label text (coded, not
//                     null), 71 value text (coded, not null), 72 signed number
//   UiStatValueProc   the value: a one-line centred static text with the box pushed above it;
//                     at least kUiStatMinBoxWidth wide
//   UiStatBoxProc     the box: the panel background skin with a y1 margin 2 units lower
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct UiStat {
    FrameId frame;
};

inline constexpr float kUiStatMinBoxWidth = 23.0f;
// Text ids of the value: a number n >= 0, and the magnitude of a negative one.
inline constexpr uint32_t kUiStatTextPositive = 4;
inline constexpr uint32_t kUiStatTextNegative = 5;

intptr_t UiStatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiStatValueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiStatBoxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
