#include "Ui/Skill/GmCtlColorPick.h"

#include <algorithm>

uint32_t GmCtlColorPickGrid(uint32_t count, uint32_t rows, float w, float h, FrameRect* out) {
    if (count == 0 || !(w > 0.0f) || !(h > 0.0f) || !out) return 0;
    if (rows == 0) rows = 1;
    const uint32_t columns = (count + rows - 1) / rows;
    const float d = std::min(w / static_cast<float>(columns), h);
    uint32_t placed = 0;
    for (float y = h - d; placed < count; y -= d)
        for (uint32_t c = 0; c < columns && placed < count; ++c, ++placed) {
            const float x = d * static_cast<float>(c);
            out[placed] = FrameRect{x, y, x + d, y + d};
        }
    return placed;
}

void GmCtlColorSwatchSpring(float* current, float* velocity, float target, float t, float smoothTime) {
    const float omega = 2.0f / smoothTime;
    const float x = omega * t;
    const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = *current - target;
    const float temp = (*velocity + omega * change) * t;
    *current = target + (change + temp) * k;
    *velocity = (*velocity - omega * temp) * k;
}
