/*
 * Turns terrain heights into one light byte per sample, from the angle between the averaged
 * surface normal and the light direction. The whole-map pass and the rect pass both gather a
 * sample's four neighbours, put the sample's own height in place of a neighbour they may not read,
 * and leave the arithmetic to TrnSampleIntensity. The former appends its bytes to an array in 32 x
 * 32 blocks, the latter writes straight into the grid. Both need a light direction without a y
 * part, because the dot product leaves that term out.
 */
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Terrain/TrnApi.h"

#include <cstring>

namespace ITerrain {

namespace {

const char kSource[] = "TrnTexIntensity";

struct V3 {
    float x, y, z;
};
V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector stays zero, so the inverse square root is not taken of 0.
V3 Unit(const V3& v) {
    float k = v.x * v.x + v.y * v.y + v.z * v.z;
    if (k <= 0.0f) return {0.0f, 0.0f, 0.0f};
    MathFastInvSqrt(&k);
    return {v.x * k, v.y * k, v.z * k};
}

} // namespace

// Adds the unit normals of four triangles that meet around the sample, whose neighbours lie 96
// units away, so a steep face weighs no more than a flat one. On flat ground n is (0, 0, 1):
// light.z = 0.5 gives s = 0.5, d^4 = 0.0625 and 0.9375 * 255, rounded to 239.
uint8_t TrnSampleIntensity(float hc, float hu, float hl, float hr, float hd, const TrnLightDir& light) {
    const V3 U{0.0f, -96.0f, hu}, L{-96.0f, 0.0f, hl}, C{0.0f, 0.0f, hc}, R{96.0f, 0.0f, hr}, D{0.0f, 96.0f, hd};
    const V3 f1 = Unit(Cross(Sub(L, C), Sub(U, C)));
    const V3 f2 = Unit(Cross(Sub(C, R), Sub(U, R)));
    const V3 f3 = Unit(Cross(Sub(D, C), Sub(L, C)));
    const V3 f4 = Unit(Cross(Sub(D, R), Sub(C, R)));
    const V3 n = Unit({f1.x + f2.x + f3.x + f4.x, f1.y + f2.y + f3.y + f4.y, f1.z + f2.z + f3.z + f4.z});
    float s = n.x * light.x + n.z * light.z;
    if (!(s > 0.0f)) s = 0.0f;
    if (s > 1.0f) s = 1.0f;
    const float d = 1.0f - s;
    return uint8_t(MathRoundU((1.0f - d * d * d * d) * 255.0f));
}

void TrnTexIntensity(uint32_t w, uint32_t h, const TrnLightDir& light, const float* heights, Array<uint8_t>* out) {
    ED_ASSERT(light.y == 0.0f && heights != nullptr && out != nullptr, kSource, 45);
    Array<uint8_t> rows;
    rows.Grow(w * h, w * h);
    for (uint32_t y = 0; y < h; ++y) {
        const float* row = heights + uint64_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const float hc = row[x];
            // The index is signed because x - w in unsigned 32 bits would wrap to a huge offset.
            const float hu = y > 0 ? row[int64_t(x) - int64_t(w)] : hc;
            const float hd = y + 1 < h ? row[x + w] : hc;
            const float hl = x > 0 ? row[x - 1] : hc;
            const float hr = x + 1 < w ? row[x + 1] : hc;
            rows[y * w + x] = TrnSampleIntensity(hc, hu, hl, hr, hd, light);
        }
    }
    const uint32_t start = out->Count();
    out->Grow(start + w * h, start + w * h);
    uint8_t* dst = out->Data() + start;
    // Row-major samples become block-major: with w = 64, sample (33, 2) lands 1024 + 64 + 1 = 1089
    // bytes after start. Only whole blocks are copied, so w and h must be multiples of 32 to fill
    // the space added.
    for (uint32_t by = 0; by < h / 32; ++by)
        for (uint32_t bx = 0; bx < w / 32; ++bx)
            for (uint32_t r = 0; r < 32; ++r, dst += 32) std::memcpy(dst, rows.Data() + (by * 32 + r) * w + bx * 32, 32);
}

void TrnTexIntensityRect(const SampleRect& rect, uint32_t sides, const TrnLightDir& light, SpanIter<float>* heights,
                         SpanIter<uint8_t>* intensity) {
    ED_ASSERT(light.y == 0.0f && heights != nullptr && intensity != nullptr, kSource, 68);
    const MapBlockGrid<float>* hg = heights->Grid();
    const MapBlockGrid<uint8_t>* ig = intensity->Grid();
    ED_ASSERT(rect.x0 >= 0 && rect.y0 >= 0 && rect.x1 <= int32_t(ig->Width() + 1) &&
                  rect.y1 <= int32_t(ig->Height() + 1),
              kSource, 72);
    const int32_t gw = int32_t(hg->Width()), gh = int32_t(hg->Height());
    intensity->BeginRect(ig, rect);
    heights->BeginRect(hg, rect);
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            const float hc = heights->HeightAt(x, y);
            // Across the rect's edge a neighbour is read only if its bit in sides is set: 1 left,
            // 2 up, 4 right, 8 down. With x0 = 32 and bit 1 clear, sample 32 uses its own height
            // as the left one.
            const bool left = x > 0 && (x > rect.x0 || (sides & 1));
            const bool up = y > 0 && (y > rect.y0 || (sides & 2));
            const bool right = x < gw && (x + 1 < rect.x1 || (sides & 4));
            const bool down = y < gh && (y + 1 < rect.y1 || (sides & 8));
            *ig->At(uint32_t(x), uint32_t(y)) = TrnSampleIntensity(
                hc, up ? heights->HeightAt(x, y - 1) : hc, left ? heights->HeightAt(x - 1, y) : hc,
                right ? heights->HeightAt(x + 1, y) : hc, down ? heights->HeightAt(x, y + 1) : hc, light);
        }
    }
}

} // namespace ITerrain
