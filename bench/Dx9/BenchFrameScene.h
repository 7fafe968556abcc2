// The scene of the frame benchmarks of both back ends: one frame of 1,000 instances over 10
// materials (a quad each, one white stage and a blend mode per material), drawn twice through
// a back end's entry under its recording wrapper.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>

constexpr uint32_t kBenchFrameInstances = 1000;

// What the run needs of a back end and of its recording wrapper.
struct BenchFrameHooks {
    GrDdiExecuteProc entry;
    void (*wrap)(bool on);
    void (*resetCounts)();
    uint32_t (*draws)();     // indexed draws made so far
    uint32_t (*redundant)(); // state, texture and constant calls repeating the value already set
};

struct BenchFrameResult {
    bool opened;  // false: no device (needs a display)
    bool ok;      // every block answered 0
    double first, second; // seconds
    double steady;        // the fastest of the second frame and the repeats after it (seconds)
    uint32_t firstDraws, secondDraws;
    uint32_t redundant; // in the second frame
};

// Opens a 256 x 256 windowed device in slot 2, draws the frame twice (and, unless quick, six
// times more for the steady time) and destroys the device.
BenchFrameResult BenchFrameRun(const BenchFrameHooks& hooks);

// The hooks of the Direct3D 9 back end (BenchDx9Hooks.cpp).
BenchFrameHooks BenchDx9FrameHooks();
