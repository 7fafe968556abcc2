// GmCharAction: the character action button (GmCharActionButtonProc): a button that carries a
// character's name and, when pressed, opens a list (child 0) of up to five actions for that
// character under itself. The player clicks an action in the list, or presses, drags onto an
// action and releases; the chosen action goes to the button's parent as notification 9 with
// the action number. Pressing again while the list is open closes it; a mask of 0 gives no list;
// pointer moves within 4 units of the press highlight nothing.
// The parent creates the button with a GmCharActionRecord and pushes its own button look on it;
// when the list goes away the button sends itself control message 71 for that look.
// Rows (GmCharActionRowProc, child id = action) show texts 443, 439, 440, 441, 442 for actions
// 0-4 with the name in argument slot 7, highlighted while the pointer is over them or on message
// 70 with a non-null argument; a left release on a row is its notification 6.
// An action above 4 is a programming error (asserted, source "GmCharAction").
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kGmCharActionCount = 5;
constexpr uint32_t kGmCharActionNone = 5;
constexpr uint32_t kGmCharActionNameMax = 20;
constexpr uint32_t kGmCharActionNotifyChosen = 9;
constexpr float kGmCharActionJitter = 4;

// Highlight colours of a row's text.
enum : uint32_t {
    kGmCharActionTextHighlight = 0xFFFFEAB8u, // bytes {184, 234, 255, 255}
    kGmCharActionTextNormal = 0xFFF0F0F0u,
};

struct GmCharActionRecord {
    uint32_t mask;       // bits 0-4: actions 0-4
    const wchar_t* name; // the character's name (at most 20 characters are kept)
};

struct GmCharActionRowRecord {
    uint32_t action;
    const wchar_t* name;
};

// The text id of an action.
uint32_t GmCharActionText(uint32_t action);

intptr_t GmCharActionButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmCharActionRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
