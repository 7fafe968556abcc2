// UiCtlBtn: the standard button skin UiCtlBtnProc, which stands above the button control
// (CtlBtnProc, its base procedure): face textures by state with a hover overlay, check-mark
// cells, margins with the pressed shift, minimum widths by entry flags, label colours and the
// check-mark metrics. Also the small button skin above it (UiSmallButtonSkinProc) and the
// arrow buttons of the input-method candidate window (UiArrowNextProc, UiArrowPrevProc).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

// Entry flags of UiCtlBtnProc.
enum : uint32_t {
    kUiBtnSmall = 0x01,    // the small face set and margins
    kUiBtnMin100 = 0x02,   // at least 100 wide
    kUiBtnMin120 = 0x04,   // at least 120 wide
};

// Content files of the button skin.
enum : uint32_t {
    kUiBtnMarkList = 134699,     // six 21 x 21 check-mark cells in 128 x 32
    kUiBtnHover = 134700,        // 32 x 32 hover overlay
    kUiBtnSmallDisabled = 134707,
    kUiBtnSmallActive = 134708,
    kUiBtnSmallNormal = 134709,
    kUiBtnDisabled = 134703,
    kUiBtnDefaultActive = 195338,
    kUiBtnDefault = 134702,
    kUiBtnActive = 134704,
    kUiBtnNormal = 134705,
};

// Label colours.
enum : uint32_t {
    kUiBtnLabel = 0xFFFFFFFFu,
    kUiBtnLabelDisabled = 0xFFA0A0A0u,
};

intptr_t UiCtlBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiSmallButtonSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiArrowNextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiArrowPrevProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The face texture of a button with the skin's entry flags and style in its state.
uint32_t UiCtlBtnFaceTexture(uint32_t entryFlags, uint32_t style, bool enabled, bool active);
