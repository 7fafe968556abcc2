// DlgKey: the key-binding page of the options window (page 3, in the game only). The player
// picks an action in a sorted list (child 2), sees the keys that trigger it (list 5), presses a
// key in the capture field (child 8; the in-game view's GmKeyCaptureProc through UiNb()) to see
// what that key does now, and binds the key to the action (button 9) or removes a selected key
// from it (button 10); "defaults" (11) restores the compiled-in table and "revert" (12) the
// table as it was when the page opened. Every change is written to the key-binding preference
// at once.
//
// The table has one entry per key code 0 to 116: the action (128 to 297) the key triggers, or a
// value below 128 when the key is unbound (the key's own code once the page unbinds it). A key
// triggers at most one action, so binding a key takes it from the action it had. Key 116 (the
// code of every key without one of its own) is never bound. Entries read from the preferences
// that name no action (above 297, or 117 to 127) read as unbound, logged.
//
// One page at a time: its state lives in this module (asserted with an instance counter).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kDlgKeyChildHeader = 0,
    kDlgKeyChildActions = 2,   // view over a frame list with a selection: one row per action
    kDlgKeyChildDescription = 3,
    kDlgKeyChildKeys = 5,      // list control: the keys of the chosen action (field value = key)
    kDlgKeyChildCurrent = 7,   // what the captured key does now
    kDlgKeyChildCapture = 8,
    kDlgKeyChildBind = 9,
    kDlgKeyChildRemove = 10,
    kDlgKeyChildDefaults = 11,
    kDlgKeyChildRevert = 12,
};

// The key code of keys without a code of their own: never bound.
constexpr uint32_t kDlgKeyNoCode = 116;

intptr_t DlgKeyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
