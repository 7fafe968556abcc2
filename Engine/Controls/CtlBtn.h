// CtlBtn: the button control: push button, check box and radio button. It shows a label (an
// encoded text decoded by the toolkit, or a literal), optionally an image-list cell or a check
// mark left of it, tracks the press of the first mouse button, answers hot keys (the label's
// underscore character; Enter, Space and Escape by style), toggles or groups its checked state
// and reports clicks to its parent. A skin procedure above it may draw the face (element 0) and
// the check mark (element 1) and answer the check-mark metrics query (message 80).
//
// Creation argument: the initial encoded label (a const wchar_t*), or 0.
// Control messages: 70 click, 71 set checked (no notification), 72 checked (reply), 73 pressed
// (reply), 74 image cell, 75 image list (HFrameImageList or 0), 76 encoded label, 77 blink
// period (a float* in seconds, or 0 to stop), 78 literal label, 79 text-draw request,
// 80 check-mark metrics (reply: float {height, width, gap}).
// Notifications: 6 clicked, 7 became checked, 8 became unchecked (7 and 8 only from clicks).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

enum : uint32_t {
    kCtlBtnStyleToggle = 0x8000,
    kCtlBtnStyleRadio = 0x40000,
    kCtlBtnStyleGroup = 0x80000,
    kCtlBtnStyleNoMark = 0x20000,
    kCtlBtnStyleClickOnDown = 0x10000,
    kCtlBtnStyleEnterKeys = 0x400000,
    kCtlBtnStyleDefault = 0x4000,
    kCtlBtnStyleCancel = 0x2000,
    kCtlBtnStyleWidthMask = 0x300000, // minimum width 3, 4.5 or 6 times the height
};

// Face colours of the fallback face (no skin above the button).
enum : uint32_t {
    kCtlBtnFaceNormal = 0xFF404040u,
    kCtlBtnFaceHover = 0xFF808080u,
    kCtlBtnFaceActive = 0xFF8080FFu, // checked or pressed
};

// Label colours of the button's own text drawing.
enum : uint32_t {
    kCtlBtnTextDisabled = 0xFF808080u,
    kCtlBtnTextHover = 0xFFFFFFFFu,
    kCtlBtnTextNormal = 0xFFDCDCDCu,
};

intptr_t CtlBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

void CtlBtnSetText(FrameId frame, const wchar_t* encoded);
void CtlBtnSetLiteral(FrameId frame, const wchar_t* text);
// The check-mark metrics reply of message 80.
struct CtlBtnMarkMetrics {
    float height, width, gap;
};
