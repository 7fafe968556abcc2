// Color: the colour routines behind dyed items (prefix Color): hue-saturation-lightness to
// and from red-green-blue in single precision, and the subtractive mix of byte colours.
// Pure functions: any thread, no lock.
#pragma once

#include <cstdint>

// Components in 0 to 1.
void ColorHslToRgb(float* red, float* green, float hue, float saturation, float lightness, float* blue);
// One component of ColorHslToRgb, clamped to 0 to 1.
float ColorHueToChannel(float p, float q, float t);
void ColorRgbToHsl(float* hue, float* saturation, float red, float green, float blue, float* lightness);
// Per byte: 255 minus the integer mean of (255 minus the byte) over n (at least 1) colours
// of 3 bytes each.
void ColorMixSubtractive(uint32_t n, const uint8_t (*colors)[3], uint8_t out[3]);
