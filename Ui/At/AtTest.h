// AtTest: test hooks of the name tags and speech bubbles (the module's state read back).
#pragma once

#include "Ui/At/AtFloat.h"

#include <cstdint>

// 1 between AtInitialize and AtShutdown.
uint32_t AtIsRunning();

// The number of tags the overlap registry holds.
uint32_t AtAvoidCount();

// One of the kAtCurveSetCount curve sets of the floating texts.
const AtCurveSet& AtCurveSetGet(uint32_t set);

// The text a bubble frame shows (empty before its text is ready; null for another frame).
const wchar_t* AtMonologShownText(uint32_t frame);
