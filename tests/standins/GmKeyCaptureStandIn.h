// A stand-in for the in-game view's key-capture field (the neighbour table's GmKeyCaptureProc)
// until that field exists: an edit control that shows the name of a pressed key and raises
// notification 12 with its key code. Backspace (18) empties it and reports -1; key 116 (keys
// without a code of their own) is ignored; Escape (9), Enter (20) and Tab (22) go on to the
// edit while it holds text.
#pragma once

#include "Fr/FrApi.h"

intptr_t GmKeyCaptureStandInProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
