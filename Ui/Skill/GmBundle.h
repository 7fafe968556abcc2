// GmBundle: the bundle button of the HUD (GmBundleProc). A labelled button (child 0) that fades
// in over 0.15 s while the player's own character carries a bundle item and fades out when it
// no longer does; a click asks the server to drop the bundle. It follows 0x10000031 {agent,
// item} (a bundle taken up) and 0x10000032 {agent} (put down) for the controlled agent only.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr float kGmBundleFade = 0.15f;

intptr_t GmBundleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
