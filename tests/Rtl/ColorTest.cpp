// Colour conversions and the subtractive dye mix.
#include "Base/rtl/Color.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks colour conversion in both directions and the dye mix against values worked out by hand.
// The conversions write their third result through the last parameter, after the inputs, so
// argument order matters in these calls.
TEST(Color, ThirdsAreTheSinglePrecisionConstants) {
    // Hue 0 with full saturation: blue takes hue - 0.333333, so the constant shows in blue.
    float r, g, b;
    ColorHslToRgb(&r, &g, 0.0f, 0.0f, 0.5f, &b);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(g, 0.5f);
    EXPECT_EQ(b, 0.5f);
    ColorHslToRgb(&r, &g, 0.0f, 1.0f, 0.5f, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(g, 0.0f);
    EXPECT_FLOAT_EQ(b, 0.0f);
    // 1.0f / 3 is not quite the constant 0.333333, so green is compared with a tolerance.
    ColorHslToRgb(&r, &g, 1.0f / 3, 1.0f, 0.5f, &b);
    EXPECT_NEAR(g, 1.0f, 1e-5);
}

TEST(Color, RgbToHslAndBack) {
    float h, s, l;
    ColorRgbToHsl(&h, &s, 1, 0, 0, &l);
    EXPECT_FLOAT_EQ(h, 0.0f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(l, 0.5f);
    // Grey has no strongest channel; hue and saturation must be exactly 0.
    ColorRgbToHsl(&h, &s, 0.2f, 0.2f, 0.2f, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(l, 0.2f);
    // The largest channel is green, red, blue and red again, so each choice of hue sector is
    // taken.
    const float cases[][3] = {{0.1f, 0.6f, 0.3f}, {0.9f, 0.2f, 0.7f}, {0.3f, 0.3f, 0.8f}, {0.7f, 0.6f, 0.1f}};
    for (const auto& c : cases) {
        ColorRgbToHsl(&h, &s, c[0], c[1], c[2], &l);
        float r, g, b;
        ColorHslToRgb(&r, &g, h, s, l, &b);
        EXPECT_NEAR(r, c[0], 1e-4);
        EXPECT_NEAR(g, c[1], 1e-4);
        EXPECT_NEAR(b, c[2], 1e-4);
    }
    ColorRgbToHsl(&h, &s, 0, 1, 0, &l);
    EXPECT_FLOAT_EQ(h, 0.333333f);
    ColorRgbToHsl(&h, &s, 0, 0, 1, &l);
    EXPECT_FLOAT_EQ(h, 0.666666f);
}

TEST(Color, ChannelIsClamped) {
    // Equal bounds leave nothing to blend, so the result would be -0.5 without the clamp.
    EXPECT_EQ(ColorHueToChannel(-0.5f, -0.5f, 0.5f), 0.0f);
    EXPECT_EQ(ColorHueToChannel(1.5f, 1.5f, 0.5f), 1.0f);
}

TEST(Color, SubtractiveMix) {
    const uint8_t two[2][3] = {{255, 0, 0}, {0, 0, 255}};
    uint8_t out[3];
    // Each channel is 255 minus the average of what the dyes absorb, in whole numbers. Red: (0 +
    // 255) / 2 = 127, giving 128.
    ColorMixSubtractive(2, two, out);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 128);
    const uint8_t one[1][3] = {{12, 200, 77}};
    ColorMixSubtractive(1, one, out);
    EXPECT_EQ(std::memcmp(out, one[0], 3), 0);
    const uint8_t three[3][3] = {{255, 255, 255}, {255, 255, 0}, {0, 100, 10}};
    ColorMixSubtractive(3, three, out);
    EXPECT_EQ(out[0], 255 - 255 / 3);
    // 155 / 3 is cut to 51, giving 204.
    EXPECT_EQ(out[1], 255 - (0 + 0 + 155) / 3);
    EXPECT_EQ(out[2], 255 - (0 + 255 + 245) / 3);
}
