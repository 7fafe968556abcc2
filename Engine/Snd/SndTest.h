// SndTest: hooks of the sound layer that only tests use.
//
// Call them from the test's main thread while no sound thread runs.
#pragma once

#include <cstdint>

// Replaces the sound layer's clock source; nullptr puts the process clock back.
using SndTestClockFn = uint32_t (*)();
void SndTestSetClock(SndTestClockFn clock);
