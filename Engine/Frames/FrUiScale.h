// FrUiScale: the lock of the UI size step (FrameUiSizeSet in FrApi.h): while locked the options
// offer the player no choice of the interface scale. Unlocked at start.
//
// Threads: the frame system's thread, no lock.
#pragma once

#include <cstdint>

uint32_t FrameIsUiScaleLocked();
