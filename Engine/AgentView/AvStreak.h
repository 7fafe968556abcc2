// AvStreak: streaks, the fading ribbons that follow two link points of a model (a swung weapon,
// a projectile). Each frame the two points are sampled, the band since the last sample is cut
// into segments on a smooth curve through the last samples, and older segments fade out. A
// streak runs to its end whether or not its handle is closed.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

enum class HStreak : uintptr_t { None = 0 }; // type name "HStreak", tag 0

constexpr uint32_t kStreakLinkKey = 0x5D820664; // the two sampled link locations
constexpr uint32_t kStreakKindMax = 11;
enum : uint32_t {
    kStreakNoHandle = 0x1, // the streak runs without a handle; the call returns null
};

// A streak of the kind (1 to 11) following the model for the duration (0 < seconds < 60).
// Null when the streak cannot start (logged for a bad kind or duration), or with
// kStreakNoHandle.
HStreak StreakCreate(uint32_t kind, HModel model, float seconds, uint32_t flags);
// Advances every streak, removes the finished ones and appends a new reference of every other's
// graphics model to the list (the list's owner closes them). 1 when the list grew.
uint32_t StreakUpdateAll(Array<HGrModel>* drawList, float elapsed);
// Releases every streak and the shared free-segment list (agent view stop).
void StreakShutdown();
