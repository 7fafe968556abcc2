// UiReauth: the re-authentication panel, shown by a game window in place of content that needs
// the player's account details confirmed first: a line of explanation and one button. The
// button opens the e-mail dialog (UiEmailDialogProc) as child 2 and stays disabled until that
// dialog ends, however it ends (6, 7 or destroyed).
// Children: 0 the button, 1 the explanation, 2 the e-mail dialog while open.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

struct UiReauthPanel {
    FrameId frame;
};

intptr_t UiReauthProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
