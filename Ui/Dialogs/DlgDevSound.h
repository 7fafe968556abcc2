// DlgDevSound: a tuning window for sound designers that the in-game view opens (the screen
// table's kUiScreenDevSound). Four sliders set the sound layer's 3-D rolloff as they move
// (fall-off, minimum and maximum distance factors, default distance), with the resulting
// default distances shown in feet; one volume slider per sound category (23) keeps its value in
// this module's table only: the sound layer has no category volumes to pass it to. The values
// last for the whole run. One dialog at a time (asserted).
//
// A top-level window drawn as a tooltip window (base UiCtlTipProc), placed at {0, 0} and laid out
// by the form "GmView-DlgDevSound" (generated when no form of that name was loaded).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kDlgDevSoundChildFallOff = 1,  // sliders; the value texts are the next child ids
    kDlgDevSoundChildMinDist = 4,
    kDlgDevSoundChildMaxDist = 7,
    kDlgDevSoundChildDefDist = 10,
    kDlgDevSoundChildDefMin = 12,
    kDlgDevSoundChildDefMax = 13,
    kDlgDevSoundChildCategories = 14, // category k: label 14 + 3k, slider 15 + 3k, value 16 + 3k
};

constexpr uint32_t kDlgDevSoundCategories = 23;

intptr_t DlgDevSoundProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
