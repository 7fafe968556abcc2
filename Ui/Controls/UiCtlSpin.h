// UiCtlSpin: the client's spin button, a pair of small arrows that step a number held by the
// parent: a press on the lower arrow raises notification 6 (down), on the upper arrow 7 (up),
// repeated while the arrow is held. It is the client scroll bar (UiScrollSkinProc) in its
// arrows-only form: the procedure names it as its base and adds style 0x8000 on creation,
// so a spin button wants only its arrows' length. It keeps no number of its own.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kUiSpinStyle = 0x8000;
inline constexpr uint32_t kUiSpinNotifyDown = 6;
inline constexpr uint32_t kUiSpinNotifyUp = 7;

intptr_t UiCtlSpinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
