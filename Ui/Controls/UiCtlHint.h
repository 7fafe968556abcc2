// UiCtlHint: the hint box skin, pushed onto hint frames: a nine-part background in one of
// three colour variants and, with entry flag 0x01, a close button in its upper right corner.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

enum : uint32_t {
    kUiHintClose = 0x01,
    kUiHintVariantA = 0x02, // texture 151819
    kUiHintVariantB = 0x04, // texture 344369
};

intptr_t UiCtlHintProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
