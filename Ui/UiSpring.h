// UiSpring: the critically damped spring the UI's animations ease with (the thin progress bar's
// highlight, the pre-game scene's camera, the card selection): the value follows its target
// without overshoot, settling in about twice the smoothing time. One step per frame of dt
// seconds; the exponential decay exp(-2 dt / T) is taken by its cubic Taylor series.
//
// Threads: plain data, no lock.
#pragma once

struct UiSpring {
    float smoothTime; // T, seconds
    float current;
    float target;
    float velocity;
};

inline void UiSpringStep(UiSpring* s, float dt) {
    if (!(s->smoothTime > 0.0f)) {
        s->current = s->target;
        s->velocity = 0.0f;
        return;
    }
    const float k = 2.0f / s->smoothTime;
    const float x = k * dt;
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = s->current - s->target;
    const float t = (s->velocity + k * change) * dt;
    s->velocity = (s->velocity - k * t) * e;
    s->current = s->target + (change + t) * e;
}
