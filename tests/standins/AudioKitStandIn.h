// The audio kit stand-in's control exports (HvAudioKit.dll, tests/standins/AudioKitStandIn.cpp).
// Besides the kit's one entry point (Engine/Snd/SndKit.h) the stand-in exports these for tests
// and tools: a scripted driver list and hardware channel counts, per-call failures, the log of
// every kit call, and a mixer that renders the playing channels (volume, pan, frequency, loop
// count, pause) at 44,100 Hz 16-bit stereo into a capture.
//
// Mixing: after KitStandInReset the mixer runs only when KitStandInMix is called (tests drive
// it); a fresh process mixes at every update the wall time since the previous one (at most one
// second), so that a tool's one-shots end. With the variable HVKIT_CAPTURE set, the release of
// the system writes the capture there as a WAV file.
// Threads: every export takes the stand-in's one lock.
#pragma once

#include <cstdint>

struct KitStandInDriver {
    char name[128];
    uint32_t caps;
    int32_t minFrequency, maxFrequency, speakerMode;
};

extern "C" {
// Everything back to the start: two drivers ("Primary Sound Driver" and "Stand-in Output",
// caps 0, 100-48000 Hz, stereo), 32 2-D and 0 3-D hardware channels, no failures, empty log and
// capture, manual mixing.
using KitStandInResetFn = void (*)();
using KitStandInSetDriversFn = void (*)(const KitStandInDriver* drivers, int32_t count);
using KitStandInSetHardwareChannelsFn = void (*)(int32_t count2d, int32_t count3d);
// Every later call of that name (as in the log: "createSound", "init", ...) returns result;
// result 0 clears it.
using KitStandInFailFn = void (*)(const char* call, int32_t result);
// The log: one line per call, '\n' after each. Returns the length; copies what fits (with a
// terminating zero) when capacity is not 0.
using KitStandInLogFn = uint32_t (*)(char* text, uint32_t capacity);
using KitStandInMixFn = void (*)(uint32_t frames);
// The capture's frames (interleaved left, right) and their count.
using KitStandInCaptureFn = uint32_t (*)(const int16_t** samples);
// Live sounds and the gain, pan and frequency a channel was last given (channel numbers from 1
// in the order playSound made them; 0 when there is no such channel).
using KitStandInSoundsFn = int32_t (*)();
using KitStandInChannelFn = int32_t (*)(int32_t number, float* volume, float* pan, float* frequency,
                                        int32_t* playing);
}
