// What the device tests share: a window for the sound layer, the kit stand-in's control
// exports (loaded from beside the test program), and a tone to play.
#pragma once

#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndSound.h"
#include "tests/standins/AudioKitStandIn.h"

#include <cstdint>
#include <string>
#include <vector>

struct HWND__;

// A hidden window made once per process (the devices only need one to exist).
HWND__* SndTestWindow();

// The stand-in's controls; Loaded() is false when the library is not beside the program.
struct KitControls {
    KitStandInResetFn reset = nullptr;
    KitStandInSetDriversFn setDrivers = nullptr;
    KitStandInSetHardwareChannelsFn setHardwareChannels = nullptr;
    KitStandInFailFn fail = nullptr;
    KitStandInLogFn log = nullptr;
    KitStandInMixFn mix = nullptr;
    KitStandInCaptureFn capture = nullptr;
    KitStandInSoundsFn sounds = nullptr;
    KitStandInChannelFn channel = nullptr;
    bool Loaded() const { return reset != nullptr; }
    std::string Log() const;
    // The log lines that start with prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;
};
const KitControls& Kit();
// The stand-in's full path beside the test program.
std::wstring KitPath();

// 16-bit PCM: a sine of hz at rate for the frames, in channels (the same in each).
std::vector<int16_t> SndTestSine(uint32_t hz, uint32_t rate, uint32_t frames, uint32_t channels, int16_t amplitude);
SndWaveFormat SndTestFormat(uint32_t rate, uint32_t channels);
// The frequency of the strongest zero-crossing rate of a channel of interleaved stereo.
double SndTestZeroCrossingHz(const int16_t* stereo, uint32_t frames, uint32_t rate, uint32_t channel);
