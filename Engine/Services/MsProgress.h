// MsProgress: the progress tracker of map loading and expansion (class MsProgress).
//
// A stack of (from, to) ranges of the overall fraction 0 to 1. A step of work pushes its share
// of the active range, does its work (which may push shares of its own), pops and reports;
// popping moves the current fraction to the end of the popped range, so that the reports rise
// and the tracker ends with the range it started with. Reports go to the callback, when there
// is one, as (code, user data, fraction). Misuse (a share above 1, popping the last range) is
// an assertion failure (source "MsProgress"). One load, create or bloat owns a tracker; no
// lock.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

using MsProgressProc = void (*)(uint32_t code, void* user, float fraction);

struct MsProgressRange {
    float from;
    float to;
};

class MsProgress {
public:
    // One range (from, to); the current fraction starts at from.
    MsProgress(MsProgressProc callback, void* user, float from = 0.0f, float to = 1.0f);

    // Appends {base, base + share x (to - from of the active range)} as the active range.
    void Push(float share);
    // Removes the active range; base and current move to its end.
    void Pop();
    // Moves base and current back to the start of the active range (a step starts over).
    void Restart();
    // Hands the current fraction to the callback (nothing without one).
    void Report(uint32_t code = 0);

    float Current() const { return m_current; }
    float LastReported() const { return m_last; }
    uint32_t Depth() const { return m_ranges.Count(); }
    MsProgressRange Active() const { return m_ranges.Last(); }

private:
    MsProgressProc m_callback;
    void* m_user;
    float m_current;
    float m_base;
    float m_last = 0.0f;
    Array<MsProgressRange> m_ranges;
};
