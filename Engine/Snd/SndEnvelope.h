// SndEnvelope: a value that changes over time along straight lines between points
// {value, time in ms}. A sound's volume (millibels), pitch (frequency ratio) and pan may each
// follow one. The cursor names the current point; elapsed counts the ms evaluated so far.
// Threads: main thread (owned by one sound's description).
#pragma once

#include "Base/rtl/Array.h"
#include "Ed/EdError.h"

#include <cstdint>
#include <type_traits>

template <class T>
struct SndEnvelopePoint {
    T value;
    uint32_t time; // ms from the envelope's start
};

template <class T>
struct SndEnvelope {
    Array<SndEnvelopePoint<T>> points;
    uint32_t cursor = 0;
    uint32_t elapsed = 0;

    SndEnvelope() { points.SetStep(32); }

    void Add(T value, uint32_t time) { points.Add(SndEnvelopePoint<T>{value, time}); }
    bool AtEnd() const { return cursor + 1 >= points.Count(); }

    // Advances by dt ms and returns the value there; an integer envelope truncates toward 0.
    T Evaluate(uint32_t dt) {
        ED_ASSERT(points.Count() != 0, "SndEnvelope", 30);
        elapsed += dt;
        while (cursor + 1 < points.Count()) {
            const SndEnvelopePoint<T>& a = points[cursor];
            const SndEnvelopePoint<T>& b = points[cursor + 1];
            if (elapsed < b.time) {
                // Points out of time order (b before a) give the later point's value.
                if (b.time <= a.time) return b.value;
                double f = (double(elapsed) - double(a.time)) / (double(b.time) - double(a.time));
                if (f < 0.0) f = 0.0;
                double v = double(a.value) + f * (double(b.value) - double(a.value));
                if constexpr (std::is_integral_v<T>) return static_cast<T>(v); // toward zero
                else return static_cast<T>(v);
            }
            ++cursor;
        }
        return points[cursor].value;
    }
};
