// SndClock: the sound layer's clock source (prefix SndClock).
//
// Every time-based part of the sound layer (the per-frame update, the decode thread, fades,
// level filters) takes its milliseconds from SndClockRead. It is the run's clock
// (TimeGetRunMs: the event context's clock once it runs, the process clock before), so that a
// replay's sound timing follows the recorded time on every thread, unless a test has put a
// clock of its own in place (Engine/Snd/SndTest.h).
// Any thread may read it; the source is swapped only while no sound thread runs.
#pragma once

#include <cstdint>

uint32_t SndClockRead();
