// DlgTimeout: the countdown dialog, a question with two buttons (6 and 4) in the client's
// message-dialog skin that answers itself when nobody presses a button in time.
//
// Creation argument: a pointer to a word holding the coded question (copied). The creator sets
// the captions of buttons 4 and 6 (messages 76 and 78), pushes UiCtlDlgProc and starts the
// countdown with DlgTimeoutStart. Each second the message shows the question and the seconds
// left (text 1416); at 0 the dialog raises 9 (as button 4 does) and closes. Button 6 raises 11
// and button 4 raises 9, closing the dialog at once.
//
// The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

intptr_t DlgTimeoutProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Starts the countdown from the given number of seconds (at least 1).
void DlgTimeoutStart(FrameId dialog, uint32_t seconds);
