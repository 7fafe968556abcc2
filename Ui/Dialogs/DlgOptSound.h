// DlgOptSound: the sound page of the options window. Sliders for the master volume and the
// five channel volumes (applied while the thumb moves), the sound quality, four switches of
// the sound device (hardware 3-D sound, environmental effects, sound in the background, stereo
// optimisation), the kind of output the device uses, a defaults button and the music
// plug-in's status icon (the window class SoundPluginStatusFrame, child 23). Every change goes to the sound
// layer (through UiNb()) and to the preferences at once.
//
// A device that reports nothing (no sound) leaves the hardware 3-D and environmental-effects
// switches disabled and shows the "other" output text.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kDlgOptSndChildMaster = 2,
    kDlgOptSndChildMusic = 4,
    kDlgOptSndChildBackground = 6,
    kDlgOptSndChildEffect = 8,
    kDlgOptSndChildDialog = 10,
    kDlgOptSndChildUi = 12,
    kDlgOptSndChildMuteBackground = 13,
    kDlgOptSndChildQuality = 17,
    kDlgOptSndChildOptimizeStereo = 18,
    kDlgOptSndChildOutput = 19,
    kDlgOptSndChildHardware3d = 20,
    kDlgOptSndChildEax = 21,
    kDlgOptSndChildDefaults = 22,
    kDlgOptSndChildPluginStatus = 23,
};

intptr_t DlgOptSoundProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The music plug-in's status icon: status 1 to 3 (creation argument, a pointer to the word)
// show an image cell with a tooltip; any other status shows nothing (no image child).
intptr_t SoundPluginStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
