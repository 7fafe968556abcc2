// DlgOptGrAdvanced: the advanced graphics panel, child 2 ("Advanced") of the graphics page of
// the options window: one drop-down list per detail setting (terrain, reflections, textures,
// agent shadows, shaders, frame-rate limit), a gamma slider, five check boxes and an automatic
// detection button. Every change applies at once to the graphics device, the map and agent
// options (through UiNb()) and the preferences, and the panel then tells its page
// (notification 6). Message 70 makes it show the values in force.
//
// A value in force that none of a list's items offers leaves that list's selection as it was
// (logged).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kDlgOptAdvChildTerrain = 2,
    kDlgOptAdvChildReflections = 4,
    kDlgOptAdvChildTextures = 6,
    kDlgOptAdvChildShadows = 8,
    kDlgOptAdvChildShaders = 10,
    kDlgOptAdvChildFpsLimit = 12,
    kDlgOptAdvChildGamma = 14,
    kDlgOptAdvChildForceFiltering = 15,
    kDlgOptAdvChildPostProcess = 16,
    kDlgOptAdvChildVsync = 17,
    kDlgOptAdvChildPlayerResolution = 18,
    kDlgOptAdvChildNoLod = 19,
    kDlgOptAdvChildInterface = 20,
    kDlgOptAdvChildAutoDetect = 21,
};

intptr_t DlgOptGrAdvancedProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The 16.16 gamma of a slider position (0 to 1000: 0.5 to 3.5) and the position of a gamma
// (0 stands for 1.0).
uint32_t DlgOptGammaOfSlider(int32_t position);
int32_t DlgOptSliderOfGamma(uint32_t gamma);
