// GmOverlay: the screen flash of the in-game view (view child 9): a wash of one colour over the
// whole view. The view creates it with a pointer to a record whose first word is the colour and
// fades it out itself. It takes no mouse input. A missing colour is a programming error
// (asserted, source "GmOverlay").
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Engine/Frames/FrApi.h"

intptr_t GmOverlayProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
