// MapWaterTex: the water's generated images, its disc, the reflection target's size, the
// shared level phases and the kind the settings ask for.
#include "Engine/Map/MapWater.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Phases {
    double p[3] = {0, 0, 0};
};

// The phases live for the whole program run and are shared by all callers. Each call of
// MapWaterAdvanceLevel moves them, so two calls in one frame advance the level twice.
Phases& SharedPhases() {
    static Phases phases;
    return phases;
}

ImgMipChain* Create(ImgFormat format, ImgSize size, uint32_t* levels) {
    *levels = ImgCalcLevelCount(size);
    // The level count comes from the same size the image is created with, so the fill loops below
    // can use it as their bound.
    return ImgMemCreate(format, size, 0, nullptr);
}

} // namespace

// The order of the tests decides: a positive fresnel wins over slot2Second, and specular matters
// only when fresnel is positive.
uint32_t MapWaterWantedKind(const MapWaterSettings& s) {
    if (s.fresnel > 0.0f) return s.specular != 0.0f ? MapWaterGlow : MapWaterFresnel;
    if (s.slot2Second > 0.0f) return MapWaterBumped;
    return MapWaterAnimated;
}

// Both sides come out as powers of two, or as 0 by 0 when either input is below 2. For 1920 by
// 1080 with quality on and enough memory the result is 1024 by 512; with quality off it is 512 by
// 256.
void MapWaterTargetSize(uint32_t width, uint32_t height, uint32_t quality, uint32_t videoMemory, uint32_t* outWidth,
                        uint32_t* outHeight) {
    *outWidth = *outHeight = 0;
    if (width < 2 || height < 2) return;
    if (quality && videoMemory < 64u * 1024u * 1024u) quality = 0;
    uint32_t w = 1, h = 1;
    while (w * 2 <= width && w < 1024) w *= 2;
    while (h * 2 <= height && h < 512) h *= 2;
    if (!quality) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        if (w > 512) w = 512;
        if (h > 256) h = 256;
    }
    if (h > w) h = w;
    // Limits long strips: 2048 by 16 with quality on first gives 1024 by 16, which is cut here to
    // 128 by 16.
    if (w > 8 * h) w = 8 * h;
    *outWidth = w;
    *outHeight = h;
}

// The three sines weigh 0.75, 0.5 and 0.25, and the factor 2 makes the largest swing 3 times the
// amplitude on either side of -baseHeight. The periods are in the unit of frameTime.
float MapWaterAdvanceLevel(float frameTime, float amplitude, float baseHeight) {
    static const double kPeriods[3] = {21.96, 6.73, 2.70};
    Phases& ph = SharedPhases();
    for (int i = 0; i < 3; ++i) {
        ph.p[i] += double(frameTime) * kTwoPi / kPeriods[i];
        if (ph.p[i] >= kTwoPi) ph.p[i] -= kTwoPi;
        // One subtraction is not enough after a long frame. A step of 10 adds about 3.7 turns to
        // the third phase; 2.7 remain after the subtraction and fmod leaves 0.7. A negative phase
        // is folded back by its absolute value.
        if (!(ph.p[i] >= 0.0 && ph.p[i] < kTwoPi)) ph.p[i] = std::fmod(std::fabs(ph.p[i]), kTwoPi);
    }
    return float(2.0 * amplitude * (0.75 * std::sin(ph.p[0]) + 0.5 * std::sin(ph.p[1]) + 0.25 * std::sin(ph.p[2])) -
                 baseHeight);
}

ImgMipChain* MapWaterFresnelImage() {
    const ImgSize size{256, 4};
    uint32_t levels = 0;
    ImgMipChain* image = Create(ImgFormat::A8, size, &levels);
    for (uint32_t l = 0; l < levels; ++l) {
        const ImgSize s = ImgCalcLevelSize(size, l);
        uint8_t* texels = ImgMemLevels(image)[l];
        // The value depends on the column only, so all rows of a level are equal. At width 256,
        // column 0 gives 255 and column 128 gives 255 / 1.5^8, about 9.9, stored as 9.
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t i = 0; i < s.width; ++i)
                texels[y * s.width + i] = uint8_t(std::floor(255.0 / std::pow(double(i) / s.width + 1.0, 8.0)));
    }
    return image;
}

ImgMipChain* MapWaterBumpImage() {
    const ImgSize size{256, 256};
    uint32_t levels = 0;
    ImgMipChain* image = Create(ImgFormat::Vu88, size, &levels);
    double k = 1.0;
    // Each level is computed from the formula at its own size, not averaged from the one above.
    // The slopes shrink by a quarter per level, so level 2 has 0.5625 of the full strength.
    for (uint32_t l = 0; l < levels; ++l, k *= 0.75) {
        const ImgSize s = ImgCalcLevelSize(size, l);
        uint8_t* texels = ImgMemLevels(image)[l];
        for (uint32_t i = 0; i < s.height; ++i) {
            for (uint32_t j = 0; j < s.width; ++j) {
                const double a = double(i) / s.height - 0.5, b = double(j) / s.width - 0.5;
                const double u = k * (24 * std::cos(140 * (b + a)) + 32 * std::cos(80 * (0.85 * a - b)) +
                                      24 * std::cos(150 * (0.85 * b - a)) + 32 * std::cos(55 * (b + a)));
                const double v = k * (24 * std::sin(140 * (b + a)) + 32 * std::sin(80 * (0.85 * a - b)) +
                                      24 * std::sin(150 * (0.85 * b - a)) + 32 * std::sin(55 * (b + a)));
                long ru = std::lround(u), rv = std::lround(v);
                // The four weights add up to 112, so rounding stays within the signed byte range
                // and the clamp is only a guard.
                ru = ru < -127 ? -127 : (ru > 127 ? 127 : ru);
                rv = rv < -127 ? -127 : (rv > 127 ? 127 : rv);
                // Two bytes per texel, u before v, each kept as the bit pattern of a signed byte.
                texels[2 * (i * s.width + j)] = uint8_t(int8_t(ru));
                texels[2 * (i * s.width + j) + 1] = uint8_t(int8_t(rv));
            }
        }
    }
    return image;
}

ImgMipChain* MapWaterGlowImage() {
    const ImgSize size{256, 256};
    uint32_t levels = 0;
    ImgMipChain* image = Create(ImgFormat::L8, size, &levels);
    for (uint32_t l = 0; l < levels; ++l) {
        const ImgSize s = ImgCalcLevelSize(size, l);
        uint8_t* texels = ImgMemLevels(image)[l];
        for (uint32_t y = 0; y < s.height; ++y) {
            for (uint32_t x = 0; x < s.width; ++x) {
                // The half texel offset measures from texel centres, which keeps the spot
                // symmetric about the middle of the image.
                const double dx = (x + 0.5) / s.width - 0.5, dy = (y + 0.5) / s.height - 0.5;
                const double r = std::sqrt(dx * dx + dy * dy);
                // Beyond r = 0.6 the base turns negative and the even power makes it positive
                // again. Even in the corners, where r nears 0.707, the result is far below 1 and
                // truncates to 0.
                double v = 255.0 * std::pow(1.0 - 1.6666666 * r, 8.0);
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                texels[y * s.width + x] = uint8_t(v);
            }
        }
    }
    return image;
}

void MapWaterDisc(float radius, Array<float>* vertices, Array<uint16_t>* indices) {
    vertices->Truncate(0);
    indices->Truncate(0);
    auto add = [&](float x, float y) {
        const float v[8] = {x, y, 0.0f, 0.0f, 0.0f, -1.0f, x, y};
        for (float f : v) vertices->Add(f);
    };
    add(0, 0);
    for (uint32_t ring = 0; ring < 16; ++ring) {
        // The squared fraction packs the rings near the centre: ring 5 lies at one ninth of the
        // radius, ring 15 at the full radius.
        const double r = (double(ring) / 15.0) * (double(ring) / 15.0) * radius;
        for (uint32_t k = 0; k < 24; ++k) {
            // Steps 0 and 23 are the same angle, so a ring has 24 vertices but 23 segments, and
            // the loops below need no wrap-around.
            const double a = double(k) / 23.0 * kTwoPi;
            add(float(r * std::cos(a)), float(r * std::sin(a)));
        }
    }
    // Vertex 0 is the centre, hence the 1. The disc has 1 + 16 * 24 = 385 vertices, which fits
    // 16-bit indices.
    auto at = [](uint32_t ring, uint32_t k) { return uint16_t(1 + ring * 24 + k); };
    // Ring 0 has radius zero, so the fan runs from the centre straight to ring 1. It winds the
    // same way as the quads below.
    for (uint32_t k = 0; k < 23; ++k) {
        indices->Add(0);
        indices->Add(at(1, k + 1));
        indices->Add(at(1, k));
    }
    for (uint32_t ring = 1; ring < 15; ++ring) {
        for (uint32_t k = 0; k < 23; ++k) {
            const uint16_t a = at(ring, k), b = at(ring, k + 1), c = at(ring + 1, k), d = at(ring + 1, k + 1);
            const uint16_t quad[6] = {a, b, c, b, d, c};
            for (uint16_t q : quad) indices->Add(q);
        }
    }
}
