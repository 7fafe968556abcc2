// ImgScale: cubic resampling with alpha-weighted colour.
#include "Engine/Img/ImgScale.h"

#include "Ed/EdError.h"

#include <cmath>

namespace {

bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

// NaN fails each comparison, so it enters the first branch and v != v turns it into 255. Negative
// sums, which the filter's negative outer weights can produce, become 0.
float Clamp255(float v) {
    if (!(v >= 0)) return v > 0 || v != v ? 255.0f : 0.0f;
    return v > 255 ? 255.0f : v;
}

// Rounds half up, so 254.5 gives 255. The callers clamp to 0..255 first, which keeps the result
// within one byte of the packed pixel.
uint32_t Round(float v) { return static_cast<uint32_t>(std::floor(v + 0.5f)); }

// Samples one destination pixel from 16 source pixels and their row and column weights.
uint32_t Sample(const uint32_t* const px[16], const float rw[4], const float cw[4]) {
    float a = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a += rw[r] * cw[c] * float(*px[r * 4 + c] >> 24);
    float ca = a > 255 || a != a ? 255.0f : a < 0 ? 0.0f : a;
    uint32_t alpha = Round(ca);
    uint32_t out = alpha << 24;
    for (int ch = 0; ch < 3; ++ch) {
        float s = 0;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                uint32_t p = *px[r * 4 + c];
                float v = float((p >> (8 * ch)) & 0xFF);
                // Colour is weighted by each pixel's alpha just when the result is partly
                // transparent, so that nearly transparent pixels add little of their colour. Any
                // alpha other than 0 here means ca is at least 0.5, so the division below is never
                // by zero.
                if (alpha != 0 && alpha != 255) v *= float(p >> 24);
                s += rw[r] * cw[c] * v;
            }
        }
        if (alpha != 0 && alpha != 255) s /= ca;
        out |= Round(Clamp255(s)) << (8 * ch);
    }
    return out;
}

} // namespace

// The weights sum to 1 for any t and e because the powers of t cancel. At t = 0 they are 0, 1, 0,
// 0, so a source pixel hit exactly passes unchanged; with e = 1 and t = 0.5 they are -0.125,
// 0.625, 0.625, -0.125.
void ImgScaleWeights(float w[4], float t, float e) {
    float t2 = t * t, t3 = t2 * t;
    w[0] = -e * t3 + 2 * e * t2 - e * t;
    w[1] = (2 - e) * t3 + (e - 3) * t2 + 1;
    w[2] = (e - 2) * t3 + (3 - 2 * e) * t2 + e * t;
    w[3] = e * t3 - e * t2;
}

void ImgScaleLevel(uint32_t* dest, ImgSize destSize, const uint32_t* source, ImgSize sourceSize, float sharpness) {
    // Both sides must halve: 8x4 to 4x2 takes the fast path, while 4x1 to 2x1 goes to
    // ImgScaleCubic because the height stays 1.
    if (IsPow2(destSize.width) && IsPow2(destSize.height) && sourceSize.width == 2 * destSize.width &&
        sourceSize.height == 2 * destSize.height)
        ImgScaleHalf(dest, destSize, source, sourceSize, sharpness);
    else
        ImgScaleCubic(dest, destSize, source, sourceSize, sharpness);
}

void ImgScaleCubic(uint32_t* dest, ImgSize ds, const uint32_t* source, ImgSize ss, float e) {
    float invH = 1.0f / float(ds.height), invW = 1.0f / float(ds.width);
    for (uint32_t i = 0; i < ds.height; ++i) {
        // Maps pixel centre to pixel centre. Shrinking 8 rows to 4, row 0 lands at 0.5 * 8 * 0.25
        // - 0.5 = 0.5, halfway between source rows 0 and 1.
        float y = (float(i) + 0.5f) * float(ss.height) * invH - 0.5f;
        float f = std::floor(y);
        float rw[4];
        ImgScaleWeights(rw, y - f, e);
        int32_t fy = static_cast<int32_t>(f);
        uint32_t rows[4];
        // A negative index becomes a huge unsigned number, and the modulo wraps it to the opposite
        // edge only when the height is a power of two: -1 with 8 rows gives 7.
        for (int r = 0; r < 4; ++r) rows[r] = uint32_t(fy - 1 + r) % ss.height;
        for (uint32_t j = 0; j < ds.width; ++j) {
            float x = (float(j) + 0.5f) * float(ss.width) * invW - 0.5f;
            float g = std::floor(x);
            float cw[4];
            ImgScaleWeights(cw, x - g, e);
            int32_t fx = static_cast<int32_t>(g);
            const uint32_t* px[16];
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    px[r * 4 + c] = source + size_t(rows[r]) * ss.width + uint32_t(fx - 1 + c) % ss.width;
            dest[size_t(i) * ds.width + j] = Sample(px, rw, cw);
        }
    }
}

// Needs source sides that are powers of two and twice the destination's, as ImgScaleLevel checks.
// Neighbouring results read the same source pixels again, so dest must not overlap source.
void ImgScaleHalf(uint32_t* dest, ImgSize ds, const uint32_t* source, ImgSize ss, float e) {
    // The weights of ImgScaleWeights worked out for t = 0.5, where every halved pixel falls; the
    // assertion keeps the two formulas in step.
    float c = (2 - e) / 8 + (e - 3) / 4 + 1, d = -e / 8;
    float w[4];
    ImgScaleWeights(w, 0.5f, e);
    ED_ASSERT(std::fabs(w[0] - d) < 1e-5f && std::fabs(w[1] - c) < 1e-5f && std::fabs(w[2] - c) < 1e-5f &&
                  std::fabs(w[3] - d) < 1e-5f,
              "ImgScale", 95);
    // The 16 products are those the general sampler forms (row weight x column weight), so both
    // paths give the same pixels; the fixed weights and masked row pointers save the rest.
    const float k[4] = {d, c, c, d};
    float wk[16];
    for (int r = 0; r < 4; ++r)
        for (int q = 0; q < 4; ++q) wk[r * 4 + q] = k[r] * k[q];
    uint32_t mx = ss.width - 1, my = ss.height - 1;
    for (uint32_t y = 0; y < ds.height; ++y) {
        const uint32_t* rows[4];
        // For y = 0 and r = 0 the unsigned index wraps to 0xFFFFFFFF, and the mask turns it into
        // the last row.
        for (int r = 0; r < 4; ++r) rows[r] = source + size_t((2 * y + r - 1) & my) * ss.width;
        uint32_t* out = dest + size_t(y) * ds.width;
        for (uint32_t x = 0; x < ds.width; ++x) {
            uint32_t cols[4];
            for (int q = 0; q < 4; ++q) cols[q] = (2 * x + q - 1) & mx;
            float alpha[16], ch[3][16];
            float a = 0;
            for (int r = 0; r < 4; ++r)
                for (int q = 0; q < 4; ++q) {
                    uint32_t v = rows[r][cols[q]];
                    int i = r * 4 + q;
                    alpha[i] = float(v >> 24);
                    ch[0][i] = float(v & 0xFF);
                    ch[1][i] = float((v >> 8) & 0xFF);
                    ch[2][i] = float((v >> 16) & 0xFF);
                    a += wk[i] * alpha[i];
                }
            float ca = a > 255 || a != a ? 255.0f : a < 0 ? 0.0f : a;
            uint32_t A = Round(ca);
            // The three channel sums run side by side, each in the sampler's order.
            float sb = 0, sg = 0, sr = 0;
            if (A != 0 && A != 255) {
                for (int i = 0; i < 16; ++i) {
                    sb += wk[i] * (ch[0][i] * alpha[i]);
                    sg += wk[i] * (ch[1][i] * alpha[i]);
                    sr += wk[i] * (ch[2][i] * alpha[i]);
                }
                sb /= ca;
                sg /= ca;
                sr /= ca;
            } else {
                for (int i = 0; i < 16; ++i) {
                    sb += wk[i] * ch[0][i];
                    sg += wk[i] * ch[1][i];
                    sr += wk[i] * ch[2][i];
                }
            }
            uint32_t result = A << 24 | Round(Clamp255(sr)) << 16 | Round(Clamp255(sg)) << 8 | Round(Clamp255(sb));
            out[x] = result;
        }
    }
}
