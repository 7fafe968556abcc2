// CtlEdit: the edit control: one UTF-16 text with a caret and a selection, filtered as it is
// typed by the style (case, blanks, line feeds, letters, digits), limited in length, edited with
// the keyboard and the mouse, copied, cut and pasted through the clipboard, with a hint while it
// is empty, a password mode (asterisks and a Caps Lock warning) and single-line horizontal
// scrolling. Style 0x80000 makes the multi-line variant (wrapped lines, a scroll bar as child 0,
// line and page keys). Every edit takes part in input-method composition: the focused edit
// shows the input method's text and clauses, a candidate window (child 1) and a reading window
// (child 2), and reports its text and caret back to the input method with style 0x20000.
//
// Control messages: 70 read-only (reply), 71 text into a buffer (reply), 72 length (reply),
// 73 character attributes (CtlEditAttributes*), 74 maximum length, 75 read-only, 76 encoded
// hint or 0, 77 selection (CtlEditSelection*), 78 text, 79 text-draw request; raised at itself:
// 80 Caps Lock warning definition (reply CtlEditWarningDef), 81 child procedures (reply
// CtlEditChildProcs).
// Notifications: 6 text changed, 7 focus gained, 8 focus lost, 9 Enter, 10 Escape, 11 Tab.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

#include <cstdint>

enum : uint32_t {
    kCtlEditStyleLetters = 0x2000,
    kCtlEditStyleLower = 0x4000,
    kCtlEditStyleUpper = 0x8000,
    kCtlEditStyleCapitalise = 0xC000,
    kCtlEditStyleNoPaste = 0x10000,
    kCtlEditStyleImeReport = 0x20000,
    kCtlEditStyleNoScrollBar = 0x40000,
    kCtlEditStyleMultiLine = 0x80000,
    kCtlEditStyleNormaliseBlanks = 0x100000,
    kCtlEditStyleNoLineFeeds = 0x200000,
    kCtlEditStyleNoBlanks = 0x400000,
    kCtlEditStyleDigits = 0x800000,
    kCtlEditStylePassword = 0x1000000,
    kCtlEditStyleKeepSelection = 0x2000000,
};

// Notifications to the parent.
enum : uint32_t {
    kCtlEditNotifyChanged = 6,
    kCtlEditNotifyFocusGained = 7,
    kCtlEditNotifyFocusLost = 8,
    kCtlEditNotifyEnter = 9,
    kCtlEditNotifyEscape = 10,
    kCtlEditNotifyTab = 11,
};

// Child ids.
enum : uint32_t {
    kCtlEditChildScroll = 0,
    kCtlEditChildCandidates = 1,
    kCtlEditChildReading = 2,
    kCtlEditChildCapsWarning = 3,
};

struct CtlEditSelection {
    uint32_t caret, anchor;
};
struct CtlEditAttributes {
    uint32_t count;
    const uint32_t* attributes;
};
// Reply of message 80: the Caps Lock warning's text (creation argument of a static text) and a
// procedure to push on it; zeros for no warning.
struct CtlEditWarningDef {
    intptr_t argument;
    FrameProc proc;
};
// Reply of message 81: the procedures of the edit's children, preset to the control set's own.
struct CtlEditChildProcs {
    FrameProc candidates;
    FrameProc reading;
    FrameProc scrollBar;
};

// Fallback element colours (message 1), where no skin above the control draws them.
inline constexpr Color32 kCtlEditBackFocused = 0xFF555555u;
inline constexpr Color32 kCtlEditBack = 0xFF464646u;
inline constexpr Color32 kCtlEditCaret = 0xFFF0F0F0u;

intptr_t CtlEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The text, at most n characters with the terminator (style 0x100000: one trailing blank
// dropped).
void CtlEditGetText(FrameId frame, uint32_t n, wchar_t* buffer);
uint32_t CtlEditGetTextLength(FrameId frame);
void CtlEditSetText(FrameId frame, const wchar_t* text);
void CtlEditSetSelection(FrameId frame, uint32_t caret, uint32_t anchor);
// Message 73: one highlight attribute per character.
void CtlEditSetAttributes(FrameId frame, uint32_t count, const uint32_t* attributes);
