// UiCtlTip: the tooltip window, the base procedure that tooltip content procedures name
// (UseStandardTooltip). It draws the tooltip's background (nine-part frame; a highlight fill
// while highlighted) and, with entry flag 0x01, a close button; answers the margins and the
// close button's hit code. Like the dialog decoration it keeps the highlight colour in its
// instance word (message kUiMsgHighlight).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kUiTipCloseButton = 0x01, // entry flag
    kUiTipBackground = 143005,  // 32 x 32
    kUiTipBackgroundHighlight = 284000,
};

intptr_t UiCtlTipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
