// GmNotifyText: one line of the in-game view's "NotifyText" queue (view child 96): a coded
// text (mission notices, quest texts) that fades in above the HUD, stays for a time that
// depends on its length and fades out. The queue creates the entry with the view's
// notification record as its argument: a pointer to a word holding the coded text.
//
// Queue protocol: the entry asks its parent with notification 10 whether it may show now
// (lparam: uint32_t* answer, cleared to make it wait); control message 70 starts it (once its
// text is known), 71 dismisses it (fades out without report; answers 0). Notification 7: the
// entry finished by itself.
//
// The text's length comes from the server's coded texts: its time is computed in floats and
// the display is at least 4 seconds. A missing or empty text is a programming error (asserted,
// source "GmNotifyText").
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Engine/Frames/FrApi.h"

// Seconds a text of that reading time stays: max(4, reading time + 1).
float GmNotifyTextShowSeconds(float readingSeconds);

intptr_t GmNotifyTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
