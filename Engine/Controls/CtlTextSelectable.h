// CtlTextSelectable: a one-line text that can be selected, the row of many lists. It shows an
// optional number label in a column of its own, then its text (coded, decoded by the toolkit and
// again on a language change, or literal); it is highlighted while selected or under the
// pointer; a press asks the parent to select it (notification 7) and chooses it (8, on the
// release with style 0x2000).
//
// Creation argument: a coded text (const wchar_t*), or 0.
// Control messages: 70 unselect, 71 select, 72 label {number, width} (reply), 73 selectable
// (reply), 74 selected (reply), 75 decoded text into a wide array (reply), 76 label
// (CtlTextSelectableLabel*), 77 selectable flag, 78 coded text or 0, 79 literal text or 0;
// raised at itself: 80 text, 81 label (text-draw records), 82 highlight (drawing record).
// Notifications: 6 the selected control was disabled or made unselectable, 7 asks to be
// selected, 8 chosen (the mouse record), 9 a text became ready (its slot).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlDef.h"

enum : uint32_t {
    kCtlSelStyleChooseOnRelease = 0x2000,
    kCtlSelStyleOneLine = 0x4000,    // one line high even when empty
    kCtlSelStyleSelectOnHover = 0x8000,
};

inline constexpr Color32 kCtlSelHighlightBoth = 0xFF969696u;  // selected and under the pointer
inline constexpr Color32 kCtlSelHighlightSelected = 0xFF808080u;
inline constexpr Color32 kCtlSelHighlightHover = 0xFF404040u;
inline constexpr Color32 kCtlSelTextDisabled = 0xFF808080u;

// The record of messages 72 (reply) and 76.
struct CtlTextSelectableLabel {
    int32_t number; // -1: no label
    float width;
};

intptr_t CtlTextSelectableProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Row order of sorted frame lists: 1 when a's text sorts after b's (StrCompareNumeric), else 0.
uint32_t CtlTextSelectableCompare(FrameId a, FrameId b);

// Message 75: the decoded text (an empty string when there is none); the array is emptied first.
void CtlGetText75(FrameId frame, Array<wchar_t>* out);
// Message 76 with the two values packed.
void CtlSendPair76(FrameId frame, int32_t number, float width);
