// CtlSlider: chooses an integer between a minimum and a maximum by dragging a thumb along a
// track, by holding a click on the track (the thumb steps towards it on a frame timer) or with
// the arrow keys. It keeps its position as a fraction from 0 to 1 and reports the integer value.
// The track and the thumb are standard elements 1 and 2 that a skin above may draw; the slider
// fills them with plain colours when nobody else does. Style 0x2000 makes it vertical.
//
// Creation argument: a CtlSliderRange* ({minimum, maximum}), or 0 for {0, 0}.
// Control messages: 70 range (a CtlSliderRange*), 71 value (within the range), 72 value
// (reply), 73 metrics (reply, a CtlSliderMetrics*; sent to its own frame so that a skin may
// answer first). Notifications: 6 button pressed, 7 value changed (the value), 8 button
// released (the final value).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

enum : uint32_t {
    kCtlSliderStyleVertical = 0x2000,
};

inline constexpr Color32 kCtlSliderTrack = 0xFFC8C8C8u;
inline constexpr Color32 kCtlSliderThumb = 0xFF808080u;
inline constexpr Color32 kCtlSliderThumbDisabled = 0xFFC8C8C8u;

struct CtlSliderRange {
    int32_t minimum, maximum;
};

// The reply of message 73.
struct SliderMetrics {
    float trackThickness;
    float thumbHeight;
    float thumbWidth;
};
static_assert(sizeof(SliderMetrics) == 12, "three floats");

intptr_t CtlSliderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The value of a fraction: round((maximum - minimum) x f) + minimum; the minimum when the range
// holds one value.
int32_t CtlSliderValueOf(int32_t minimum, int32_t maximum, float fraction);
