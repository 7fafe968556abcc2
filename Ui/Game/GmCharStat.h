// GmCharStat: the character stat field, one of the character's point counters as a labelled
// number (a client stat line, child 0) with a tooltip that explains it. The attributes window
// shows two: the level (kind 9) and the attribute points (kind 13, whose tooltip tells the points
// left and the total, kinds 14 - 13 and 14).
//
// Creation argument: a pointer to the stat kind (0-14; above 14 asserted). The field follows the
// character service's point notices (0x10000066, the kind as its argument). A kind without a
// label of its own is logged and shown with text 3.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kGmCharStatKinds = 15; // 0 to 14
inline constexpr uint32_t kGmCharStatLevel = 9;
inline constexpr uint32_t kGmCharStatAttribPoints = 13;
inline constexpr uint32_t kGmCharStatAttribTotal = 14;

intptr_t GmCharStatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
