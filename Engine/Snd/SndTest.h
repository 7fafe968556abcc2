// SndTest: hooks of the sound layer that only tests use.
//
// Call them from the test's main thread while no sound thread runs.
#pragma once

#include <cstdint>

// Replaces the sound layer's clock source; nullptr puts the process clock back.
using SndTestClockFn = uint32_t (*)();
void SndTestSetClock(SndTestClockFn clock);

// The MP3 decoder's stage values of one granule, handed to a test's hook after the transform
// (decode thread; the hook must not decode).
struct Mp3Context;
struct Mp3TestStage {
    uint32_t granule;
    uint32_t channels;
    uint32_t subbands;               // subbands transformed (the rest gave their overlap)
    float requantised[2][576];       // before the stereo stage, in stream order
    float processed[2][576];         // after stereo and regrouping, before alias reduction
    float aliased[2][576];           // after alias reduction
    float subbandSamples[2][18][32]; // transform output per time slot and subband
};
using Mp3TestStageHook = void (*)(const Mp3Context* ctx, const Mp3TestStage* stage);
void Mp3TestSetStageHook(Mp3TestStageHook hook);
