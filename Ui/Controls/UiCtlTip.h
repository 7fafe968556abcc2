// UiCtlTip: the tooltip window procedure that window classes name as their base with
// UseStandardTooltip. Until the client's tooltip look is in, it passes every message on.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Fr/FrApi.h"

intptr_t UiCtlTipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
