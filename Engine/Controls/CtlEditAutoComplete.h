// CtlEditAutoComplete: an edit control that offers completions from strings its owner supplies
// (earlier entries, known names). While the player types, a popup list (child 0: a scrollable
// view holding a frame list with a selection) shows the entries that begin with the typed text,
// the first of them is completed inline with the added letters selected, and the Up and Down
// keys move through the rows and back to the typed text. The procedure names the edit control's
// procedure as its base: everything it does not handle reaches the edit.
//
// Control messages: 82 replace the entries (CtlAutoCompleteStrings*); raised at itself: 83 the
// metrics (reply AutoCompleteMetrics, preset to the defaults).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

#include <cstdint>

enum : uint32_t {
    kCtlAutoCompleteStyleAlways = 0x4000000, // the list opens for an empty text and on focus
};

struct AutoCompleteMetrics {
    FrameProc rowProc;  // preset: the selectable text
    FrameProc listProc; // preset: the scrollable view
    float x;            // x offset
    float extraWidth;
    float offsetY2; // offset when the list opens on the y2 side
    float offsetY1; // offset when it opens on the y1 side
    float height;   // the list's height limit
};

// Message 82: coded strings one after another, each ended by a 0 character, `length`
// characters in all; empty strings are skipped.
struct CtlAutoCompleteStrings {
    const wchar_t* strings;
    uint32_t ignored;
    uint32_t length;
};

intptr_t CtlEditAutoCompleteProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
