// DlgOptGr: the graphics page of the options window. It chooses the display mode (one of three
// window variants, or a full-screen resolution of at least 800 x 600 in 24 bits or more with its
// refresh rate), multisampling, the interface scale and one overall quality level, and holds
// the advanced graphics panel (DlgOptGrAdvanced) as child 2. Every choice applies at once to
// the graphics device, the map and agent options (through UiNb()) and the preferences. A
// change that could leave the player without a picture (another full-screen resolution or
// refresh rate, or full screen itself) asks for confirmation in a countdown dialog (child 0):
// without an answer within 15 seconds the previous mode comes back. A mode the device refuses
// is undone at once and reported in a message dialog (child 1); when the previous mode cannot
// be restored either, the program shows an alert and ends with kDlgOptGrExitNoDisplayMode.
//
// The display modes come from the device: modes it cannot describe sensibly (no size, sizes
// past 16384, colour depth below 24 bits, below 800 x 600) are left out, equal modes are listed
// once, and a device that enumerates nothing leaves the three window entries.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kDlgOptGrChildCountdown = 0,
    kDlgOptGrChildFailure = 1,
    kDlgOptGrChildAdvanced = 2,
    kDlgOptGrChildHeader = 3,
    kDlgOptGrChildResolution = 5,
    kDlgOptGrChildRefresh = 7,
    kDlgOptGrChildMultiSample = 9,
    kDlgOptGrChildQuality = 13,
    kDlgOptGrChildScale = 15,
};

// The seconds the player has to keep a new display mode.
constexpr uint32_t kDlgOptGrConfirmSeconds = 15;

// The process's exit code when neither the chosen display mode nor the previous one could be
// set: the client ended because nothing it draws can be seen.
constexpr int kDlgOptGrExitNoDisplayMode = 6;

// One entry of the display-mode list: settings set (0 full screen, 2 window), window variant
// (device property 16 of set 2), size, and its refresh rates in the page's pool (0 = default).
struct DisplayModeEntry {
    uint32_t set;
    uint32_t variant;
    uint32_t width;
    uint32_t height;
    uint32_t firstRate;
    uint32_t rateCount;
};

intptr_t DlgOptGrProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

