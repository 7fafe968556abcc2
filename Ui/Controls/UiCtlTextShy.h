// UiCtlTextShy: a static text that fades to 20 % while the mouse is over a frame it watches
// (a sibling named by child id through message 78) and back when it leaves: out over 0.2 s,
// in over 0.6 s. Moving between frames inside the watched one changes nothing.
//   UiShyTextProc   over the static text (CtlTextProc); record UiShyText
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct UiShyText {
    FrameId frame;
    uint32_t watchedId; // child id of the watched sibling; 0 = none
};

inline constexpr float kUiShyTextFaint = 0.2f;
inline constexpr float kUiShyTextOutSeconds = 0.2f;
inline constexpr float kUiShyTextInSeconds = 0.6f;

intptr_t UiShyTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
