// GmKeyCapture: the key capture box of the key-binding page (KeyCaptureProc, created as the
// page's child 8). Its traits name the client's edit box (UiEditHostProc) as its base, so the
// box is an edit box whose key presses become key names: a pressed key shows its name and is
// reported to the parent with notification 12 and the key code. Backspace (18) in a box that
// holds text empties it and reports -1; Escape (9), Enter (20), Tab (22) and Backspace in a box
// that holds text go on to the edit and the page; in an empty box they are bound like any key.
// Key 116 (keys without a code of their own) is consumed without effect. While focused the box
// holds hot key 9 (first) and keys 32-43 (any modifiers), so those reach it too.
//
// Key codes from the input layer outside 0-116 are logged (level 2) and ignored.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

// The parent's notification of a captured key: wparam the key code, -1 when the box was emptied.
constexpr uint32_t kGmKeyCaptureNotify = 12;

intptr_t KeyCaptureProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
