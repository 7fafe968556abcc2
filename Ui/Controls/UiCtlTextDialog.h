// UiCtlTextDialog: the UI core's text dialog, a message dialog (its client skin,
// UiDlgMsgSkinProc, as base) made with a coded text as its creation argument. A window creates
// it as a child, gives its buttons 6 and 4 their captions with control messages 78 and 76 and
// pushes the dialog decoration; the chosen button reaches the parent as the dialog's
// notification (11 for button 6, 9 for button 4), after which the dialog closes unless its
// style keeps it open. A null text leaves the message empty.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

intptr_t UiCtlTextDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
