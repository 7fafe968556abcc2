// FadeRamp: the brightness ramp of short flashes and bursts over a normalised age x: 10x up to
// 0.1, 1 up to 0.9, then 1 - 10(x - 0.9). Callers clamp the result to 0..1.
#pragma once

inline float FadeRamp(float x) {
    if (x <= 0.1f) return 10.0f * x;
    if (x <= 0.9f) return 1.0f;
    return 1.0f - 10.0f * (x - 0.9f);
}
