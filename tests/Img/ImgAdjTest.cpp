// Colour adjustment: matrices, pixel kernels and DXT endpoint adjustment.
#include "Engine/Img/ImgAdj.h"
#include "tests/Img/ImgAssertCases.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using F = ImgFormat;

void Apply(F format, void* pixels, ImgSize size, const ImgAdjMatrix& m) {
    uint8_t* l[1] = {static_cast<uint8_t*>(pixels)};
    ImgAdjApply(l, format, size, 1, &m);
}

// Formats without colour (A 8, DXTA, DXTN), palettes, VU 88 and R 32F cannot be adjusted.
TEST(ImgAdj, HasKernelNamesTheFormatsThatCanBeAdjusted) {
    using F = ImgFormat;
    for (uint32_t f = 0; f < kImgFormatCount; ++f) {
        F format = F(f);
        bool want = format != F::A8 && format != F::P8 && format != F::Vu88 && format != F::R32F &&
                    format != F::Dxta && format != F::Dxtn;
        EXPECT_EQ(ImgAdjHasKernel(format), want) << f;
    }
}

TEST(ImgAdj, IdentityKeepsPixels) {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(&m, 0, 1);
    for (F f : {F::Argb4444, F::Argb1555, F::Rgb565, F::Rgb555}) {
        std::vector<uint16_t> px(65536), orig(65536);
        for (uint32_t v = 0; v < 65536; ++v) px[v] = orig[v] = uint16_t(v);
        Apply(f, px.data(), {256, 256}, m);
        uint16_t mask = f == F::Rgb555 ? 0x7FFF : 0xFFFF;
        for (uint32_t v = 0; v < 65536; ++v) ASSERT_EQ(px[v], orig[v] & mask) << ImgFormatIndex(f) << " " << v;
    }
    uint32_t argb[3] = {0x12345678, 0xFF000000, 0x00FFFFFF};
    Apply(F::Argb8888, argb, {3, 1}, m);
    EXPECT_EQ(argb[0], 0x12345678u);
    EXPECT_EQ(argb[2], 0x00FFFFFFu);
}

TEST(ImgAdj, BrightnessContrast) {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(&m, 1, 1);
    uint32_t px[2] = {0x40000000, 0x80102030};
    Apply(F::Argb8888, px, {2, 1}, m);
    EXPECT_EQ(px[0], 0x40FFFFFFu);
    EXPECT_EQ(px[1], 0x80FFFFFFu);
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(&m, 0, 0);
    px[0] = 0x11FF00FF;
    Apply(F::Argb8888, px, {1, 1}, m);
    EXPECT_EQ(px[0], 0x11808080u);
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixBrightnessContrast(&m, 0.5f, 1);
    px[0] = 0xFF101010;
    Apply(F::Argb8888, px, {1, 1}, m);
    EXPECT_EQ(px[0], 0xFF909090u);
}

TEST(ImgAdj, HueSaturationGivesGrey) {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixHueSaturation(&m, 0, 0, 1);
    uint32_t px = 0xFF306090; // mean of 0x30, 0x60, 0x90 is 0x60
    Apply(F::Argb8888, &px, {1, 1}, m);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(double((px >> (8 * ch)) & 0xFF), 0x60, 1.0);
    // L 8 stores the luminance of the adjusted grey.
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixScale(&m, 1, 1, 0);
    uint8_t l8 = 200;
    Apply(F::L8, &l8, {1, 1}, m);
    EXPECT_EQ(l8, ImgLuminance(0x0000C8C8));
}

TEST(ImgAdj, DxtEndpoints) {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    // Identity keeps a block with different colours byte for byte.
    uint8_t b[8] = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0x2C, 0x3D, 0x4E};
    uint8_t before[8];
    std::memcpy(before, b, 8);
    Apply(F::Dxt1, b, {4, 4}, m);
    EXPECT_EQ(std::memcmp(b, before, 8), 0);
    // Both endpoints becoming equal in a four-colour block: indices all 0.
    ImgAdjMatrixBrightnessContrast(&m, 1, 1);
    Apply(F::Dxt1, b, {4, 4}, m);
    uint32_t w0, w1;
    std::memcpy(&w0, b, 4);
    std::memcpy(&w1, b + 4, 4);
    EXPECT_EQ(w0, 0xFFFFFFFFu);
    EXPECT_EQ(w1, 0u);
    // A three-colour block keeps its transparent texels.
    uint8_t t[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0x00, 0x00, 0x00};
    ImgAdjMatrixIdentity(&m);
    ImgAdjMatrixScale(&m, 0, 1, 1);
    Apply(F::Dxt1, t, {4, 4}, m);
    EXPECT_LE(t[0] | t[1] << 8, t[2] | t[3] << 8);
    EXPECT_EQ(t[4], 0xFF);
}

HV_CHILD_CASE(ImgAdjOnA8) {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    uint8_t a = 0;
    Apply(F::A8, &a, {1, 1}, m);
}
HV_CHILD_CASE(ImgAdjOnR32F) {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    float a = 0;
    Apply(F::R32F, &a, {1, 1}, m);
}

TEST(ImgAdj, MisuseAsserts) {
    // Each case runs in its own process (all at once) and must end at its assertion.
    ImgExpectAsserts({
        {"ImgAdjOnA8", "ImgAdj", 230},
        {"ImgAdjOnR32F", "ImgAdj", 238},
    });
}

} // namespace
