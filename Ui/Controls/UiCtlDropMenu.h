// UiCtlDropMenu: a button that opens a pop-up list of entries (an icon and a text each, or a
// separator line); choosing an entry closes the list and reports the entry's value. The owner
// fills the list every time it opens. The menu keeps no record: its state is its button
// (child 0, usually the skinned toggle button), its list while open (child 1, a frame list with
// the tooltip-window look) and the button's user value, the just-closed mark (1 from the list's
// end until the next frame update, so that the click that closed the list cannot reopen it).
//
//   UiDropMenuProc   creation argument: a pointer to UiDropMenuButton. Messages 70 add an
//       entry, 71 add a disabled entry (UiDropMenuEntry*; only while open), 72 add a row of that
//       procedure (wparam; null = a separator line), 73 the button (reply FrameId*), 74 empty an
//       open list and ask the owner again, 75 sent on to the button as its message 71.
//       Notifications: 6 the list opened (fill it now), 7 an entry was chosen (its value).
//   UiDropMenuEntryProc   the default entry row (creation argument: &entry.entryProc)
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct UiDropMenuButton {
    FrameProc proc;
    intptr_t argument;
};

// The entry; rows are created with a pointer to its second word, so it must outlive the call.
struct UiDropMenuEntry {
    uint32_t value;
    FrameProc entryProc;  // null = UiDropMenuEntryProc
    FrameProc iconProc;   // null = no icon
    intptr_t iconArgument;
    const wchar_t* text;  // coded text, null = none
};

inline constexpr Color32 kUiDropMenuEntryDisabled = 0xFFA0A0A0u; // bytes 160, 160, 160, 255
inline constexpr Color32 kUiDropMenuEntryHover = 0xFFFFEAB8u;    // bytes 184, 234, 255, 255
inline constexpr Color32 kUiDropMenuEntryNormal = 0xFFF0F0F0u;   // bytes 240, 240, 240, 255

intptr_t UiDropMenuProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiDropMenuEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
