// PtRedirect: the small dialog (PtRedirectProc) the in-game view opens as its child 90 when the
// party service offers to take the party elsewhere. The leader sees the offer with a button that
// asks for it; other members only read that the leader may do so.
// Children: 0 "BtnRedirect" (the button), 1 "TxtRedirect" (the text).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kPtRedirectChildButton = 0,
    kPtRedirectChildText = 1,
};

intptr_t PtRedirectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
