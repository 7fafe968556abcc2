// Color: the usual HSL model with the single-precision thirds 0.333333 and 0.666666.
#include "Base/rtl/Color.h"

namespace {

// Converts colours between RGB and HSL and mixes byte colours. HSL to RGB derives two bounds, then
// samples one hue curve three times, a third of a turn apart; the functions share only these
// constants.
constexpr float kOneThird = 0.333333f;  // 0x3EAAAA9F
constexpr float kTwoThirds = 0.666666f; // 0x3F2AAA9F
constexpr float kOneSixth = 0.16666667f;

} // namespace

float ColorHueToChannel(float p, float q, float t) {
    // Wraps a single turn only, enough for a hue in 0 to 1 shifted by a third.
    if (t < 0)
        t += 1;
    else if (t > 1)
        t -= 1;
    float v;
    // Rises from p to q over the first sixth, holds q until half, falls back by two thirds, then
    // stays at p.
    if (6 * t < 1)
        v = p + (q - p) * 6 * t;
    else if (2 * t < 1)
        v = q;
    else if (3 * t < 2)
        v = p + (q - p) * (kTwoThirds - t) * 6;
    else
        v = p;
    if (v < 0) v = 0;
    if (v > 1) v = 1;
    return v;
}

void ColorHslToRgb(float* red, float* green, float hue, float saturation, float lightness, float* blue) {
    if (saturation == 0) {
        *red = *green = *blue = lightness;
        return;
    }
    // Lightness 0.25 with saturation 1 gives q = 0.5 and p = 0.
    float q = lightness >= 0.5f ? lightness + saturation - lightness * saturation : lightness * (1 + saturation);
    float p = 2 * lightness - q;
    *red = ColorHueToChannel(p, q, hue + kOneThird);
    *green = ColorHueToChannel(p, q, hue);
    *blue = ColorHueToChannel(p, q, hue - kOneThird);
}

void ColorRgbToHsl(float* hue, float* saturation, float red, float green, float blue, float* lightness) {
    float mx = red > green ? red : green;
    if (blue > mx) mx = blue;
    float mn = red < green ? red : green;
    if (blue < mn) mn = blue;
    float l = (mx + mn) / 2;
    *lightness = l;
    // Greys have no hue, and d would be a zero divisor below.
    if (mx == mn) {
        *hue = 0;
        *saturation = 0;
        return;
    }
    float d = mx - mn;
    *saturation = l >= 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    float dr = (d / 2 + (mx - red) * kOneSixth) / d;
    float dg = (d / 2 + (mx - green) * kOneSixth) / d;
    float db = (d / 2 + (mx - blue) * kOneSixth) / d;
    float h;
    if (red == mx)
        h = db - dg;
    else if (green == mx)
        h = kOneThird + dr - db;
    else
        h = kTwoThirds + dg - dr;
    // Magenta (1, 0, 1) gives -1/6 here, which wraps to 5/6.
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    *hue = h;
}

void ColorMixSubtractive(uint32_t n, const uint8_t (*colors)[3], uint8_t out[3]) {
    if (n == 0) return;
    for (int k = 0; k < 3; ++k) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < n; ++i) sum += 255u - colors[i][k];
        // The mean truncates, so bytes 255 and 0 give 255 - 127 = 128.
        out[k] = static_cast<uint8_t>(255u - sum / n);
    }
}
