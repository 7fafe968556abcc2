// DlgNetCancel: the network-wait dialog, a message dialog in the client's skin shown while the
// client waits for a server. It stays hidden for its first 3 seconds, so that quick answers
// never show it, then appears with the keyboard focus and one button (Cancel). Pressing the
// button raises 7 to the creator; the dialog stays until the creator destroys it when its
// request ends.
//
// Creation argument: 0. The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

// Seconds the dialog stays hidden.
constexpr float kDlgNetCancelDelay = 3.0f;

intptr_t DlgNetCancelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Creates the dialog (hidden) as a child of parent with the given child id.
FrameId DlgNetCancelCreate(FrameId parent, uint32_t childId);
