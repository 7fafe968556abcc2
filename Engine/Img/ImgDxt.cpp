// ImgDxt: the DXT block compressor (fixed-point line fit with nudge refinement) and decoder.
//
// The encoder spends most of its time rating candidate end points: every taking-part pixel
// against the palette's entries. Where SSE2 is available (always on x86-64) that runs on
// four pixels at once; the scalar form stays as the reference, and both give the same bytes.
#include "Engine/Img/ImgDxt.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgPrec.h"
#include "Engine/Img/ImgTest.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define IMG_DXT_VECTOR 1
#else
#define IMG_DXT_VECTOR 0
#endif

namespace {

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t Clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v); }

inline uint32_t Abs(int64_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

inline uint32_t Expand565(uint32_t c) {
    uint32_t r = g_imgPrec5To8[(c >> 11) & 0x1F];
    uint32_t g = g_imgPrec6To8[(c >> 5) & 0x3F];
    uint32_t b = g_imgPrec5To8[c & 0x1F];
    return r << 16 | g << 8 | b;
}

} // namespace

// The encoder's colour space. Defined ahead of the encoder so that its loops have it inline: a
// call per pixel and per palette entry was a fifth of the encoder's time.
ImgDxtYuv ImgDxtColorToYuv(uint32_t argb) {
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    ImgDxtYuv o;
    o.y = 47053 * g + 13992 * r + 4748 * b;
    o.u = 32897 * b - 7540 * r - 25356 * g + 0x7FFF80;
    o.v = 32897 * r - 3015 * b - 29881 * g + 0x7FFF80;
    return o;
}

uint32_t ImgDxtYuvToColor(const ImgDxtYuv& c) {
    int64_t y = c.y, u = c.u, v = c.v;
    int64_t r = ((y - 13209184) * 65536 + v * 103197) >> 32;
    int64_t g = ((y + 5498944) * 65536 - u * 12272 - v * 30688) >> 32;
    int64_t b = ((y - 15566416) * 65536 + u * 121613) >> 32;
    return Clamp255(r) << 16 | Clamp255(g) << 8 | Clamp255(b);
}

namespace {

// Palette of a colour block in ARGB 8888 (alpha bits 0), entries in 10-bit lanes mixed.
void BuildColorEntries(uint32_t out[4], uint32_t c0, uint32_t c1) {
    uint32_t e0 = Expand565(c0), e1 = Expand565(c1);
    // Lanes of 10 bits: red 20-29, green 10-19, blue 0-9.
    auto lanes = [](uint32_t c) { return ((c >> 16) & 0xFF) << 20 | ((c >> 8) & 0xFF) << 10 | (c & 0xFF); };
    auto unlanes = [](uint32_t l) { return ((l >> 20) & 0xFF) << 16 | ((l >> 10) & 0xFF) << 8 | (l & 0xFF); };
    uint32_t l0 = lanes(e0), l1 = lanes(e1);
    out[0] = e0;
    out[1] = e1;
    if (c0 > c1) {
        uint32_t s2 = 2 * l0 + l1 + 0x100401, s3 = l0 + 2 * l1 + 0x100401;
        uint32_t r2 = 0, r3 = 0;
        for (int k = 0; k < 3; ++k) {
            uint32_t sh = 10 * k;
            r2 |= (((s2 >> sh) & 0x3FF) / 3) << sh;
            r3 |= (((s3 >> sh) & 0x3FF) / 3) << sh;
        }
        out[2] = unlanes(r2);
        out[3] = unlanes(r3);
    } else {
        uint32_t s = l0 + l1 + 0x100401;
        uint32_t m = 0;
        for (int k = 0; k < 3; ++k) {
            uint32_t sh = 10 * k;
            m |= (((s >> sh) & 0x3FF) >> 1) << sh;
        }
        out[2] = out[3] = unlanes(m);
    }
}

void AlphaPalette8(uint32_t a[8], uint32_t a0, uint32_t a1) {
    a[0] = a0;
    a[1] = a1;
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; ++k) a[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (uint32_t k = 2; k < 6; ++k) a[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        a[6] = 0;
        a[7] = 255;
    }
}

inline uint64_t Alpha8Codes(const uint8_t* block) {
    uint64_t codes = 0;
    for (int i = 0; i < 6; ++i) codes |= uint64_t(block[2 + i]) << (8 * i);
    return codes;
}

// The end points and indices of one colour-block candidate, with its error figures.
struct Candidate {
    uint32_t c0;
    uint32_t c1;
    uint32_t indices;
    uint32_t error;
    int32_t sum[3]; // blue, green, red: pixel minus entry over the taking-part pixels
};

struct ColorFit {
    uint32_t n;
    uint32_t mask;
    uint32_t rgb[16];
    ImgDxtYuv yuv[16];
    // The same colours by component, for the line fit and the four-pixel evaluation.
    alignas(16) int32_t y[16];
    alignas(16) int32_t u[16];
    alignas(16) int32_t v[16];
    alignas(16) int32_t take[16]; // -1 where the pixel takes part, else 0
    int32_t rgbSum[3];            // blue, green, red over the taking-part pixels
};

uint32_t To565Down(uint32_t c) {
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return (r * 31 / 255) << 11 | (g * 63 / 255) << 5 | (b * 31 / 255);
}

uint32_t To565Up(uint32_t c) {
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return ((r * 31 + 254) / 255) << 11 | ((g * 63 + 254) / 255) << 5 | ((b * 31 + 254) / 255);
}

void OrderPair(uint32_t* c0, uint32_t* c1, uint32_t n) {
    bool wrong = n == 16 ? *c0 < *c1 : *c0 > *c1;
    if (wrong) {
        uint32_t t = *c0;
        *c0 = *c1;
        *c1 = t;
    }
}

#if IMG_DXT_VECTOR
// Signed minimum and maximum of four lanes (SSE2 has neither for 32-bit lanes).
inline __m128i Min32(__m128i a, __m128i b) {
    const __m128i less = _mm_cmplt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, b));
}

inline __m128i Max32(__m128i a, __m128i b) {
    const __m128i less = _mm_cmplt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(less, b), _mm_andnot_si128(less, a));
}

inline uint32_t HorizontalSum(__m128i a) {
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(a));
}

// The smallest and largest value of each plane over the taking-part pixels, four pixels a
// step (the same figures as the scalar loop; planes are below 2^24, so signed comparisons
// order them). A pixel not taking part counts as the largest value for the minimum and as
// 0 for the maximum.
inline void PlaneRangesVector(const ColorFit& fit, uint32_t mn[3], uint32_t mx[3]) {
    const int32_t* const planes[3] = {fit.y, fit.u, fit.v};
    const __m128i top = _mm_set1_epi32(0x7FFFFFFF);
    for (int k = 0; k < 3; ++k) {
        __m128i lo = top, hi = _mm_setzero_si128();
        for (uint32_t g = 0; g < 16; g += 4) {
            const __m128i take = _mm_load_si128(reinterpret_cast<const __m128i*>(fit.take + g));
            const __m128i p = _mm_and_si128(take, _mm_load_si128(reinterpret_cast<const __m128i*>(planes[k] + g)));
            lo = Min32(lo, _mm_or_si128(p, _mm_andnot_si128(take, top)));
            hi = Max32(hi, p);
        }
        lo = Min32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
        lo = Min32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
        hi = Max32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
        hi = Max32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
        mn[k] = uint32_t(_mm_cvtsi128_si32(lo));
        mx[k] = uint32_t(_mm_cvtsi128_si32(hi));
    }
}

// Which pixels take part (alpha at least the limit), how many, and the sums of their
// channels, four pixels a step.
inline void TakingPartVector(ColorFit& fit, const uint32_t pixels[16], uint32_t limit) {
    // Unsigned order through signed comparisons: both sides with the top bit flipped.
    const __m128i flip = _mm_set1_epi32(int32_t(0x80000000u));
    const __m128i flippedLimit = _mm_set1_epi32(int32_t(limit ^ 0x80000000u));
    const __m128i ff = _mm_set1_epi32(0xFF), ones = _mm_set1_epi32(-1);
    __m128i sum[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    __m128i count = _mm_setzero_si128();
    uint32_t mask = 0;
    for (uint32_t g = 0; g < 16; g += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + g));
        const __m128i take = _mm_xor_si128(_mm_cmplt_epi32(_mm_xor_si128(p, flip), flippedLimit), ones);
        _mm_store_si128(reinterpret_cast<__m128i*>(fit.take + g), take);
        mask |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(take))) << g;
        count = _mm_sub_epi32(count, take);
        const __m128i t = _mm_and_si128(p, take);
        for (int ch = 0; ch < 3; ++ch) sum[ch] = _mm_add_epi32(sum[ch], _mm_and_si128(_mm_srli_epi32(t, 8 * ch), ff));
    }
    fit.mask = mask;
    fit.n = HorizontalSum(count);
    for (int ch = 0; ch < 3; ++ch) fit.rgbSum[ch] = int32_t(HorizontalSum(sum[ch]));
}

// The sums of FitLines: the integer ones four pixels a step (exact, so in any order); the
// variance as the scalar loop, and both covariances side by side in the two lanes of one
// register, each lane the same multiplies and adds in pixel order as its scalar sum.
inline void LineSumsVector(const ColorFit& fit, const uint32_t* principal, const uint32_t* const other[2],
                           uint64_t* intP, uint64_t intO[2], double* var, double cov[2]) {
    __m128i sp = _mm_setzero_si128(), so0 = _mm_setzero_si128(), so1 = _mm_setzero_si128();
    for (uint32_t g = 0; g < 16; g += 4) {
        const __m128i take = _mm_load_si128(reinterpret_cast<const __m128i*>(fit.take + g));
        auto load = [&](const uint32_t* plane) {
            return _mm_and_si128(take, _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + g)));
        };
        sp = _mm_add_epi32(sp, load(principal));
        so0 = _mm_add_epi32(so0, load(other[0]));
        so1 = _mm_add_epi32(so1, load(other[1]));
    }
    // Sums of 16 values below 2^24 fit 32 bits.
    *intP = HorizontalSum(sp);
    intO[0] = HorizontalSum(so0);
    intO[1] = HorizontalSum(so1);
    const double mean = double(*intP) / double(fit.n);
    double v = 0;
    __m128d c = _mm_setzero_pd();
    for (uint32_t g = 0; g < 16; g += 4) {
        const __m128i o0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other[0] + g));
        const __m128i o1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(other[1] + g));
        const __m128i lo = _mm_unpacklo_epi32(o0, o1), hi = _mm_unpackhi_epi32(o0, o1);
        const __m128d pairs[4] = {_mm_cvtepi32_pd(lo), _mm_cvtepi32_pd(_mm_srli_si128(lo, 8)), _mm_cvtepi32_pd(hi),
                                  _mm_cvtepi32_pd(_mm_srli_si128(hi, 8))};
        for (uint32_t j = 0; j < 4; ++j) {
            if (!(fit.mask & (1u << (g + j)))) continue;
            const double d = principal[g + j] - mean;
            v += d * d;
            c = _mm_add_pd(c, _mm_mul_pd(_mm_set1_pd(d), pairs[j]));
        }
    }
    *var = v;
    _mm_storel_pd(cov, c);
    _mm_storeh_pd(cov + 1, c);
}
#endif

// Least squares fits of the two other components against the principal one,
// other = slope * principal + intercept, each evaluated at the two ends. Both fits share
// one pass: the sums are exact integers (so their order is free), and the variance and the
// covariances accumulate in pixel order, as two separate fits would.
template <bool kVector>
void FitLines(const ColorFit& fit, const uint32_t* principal, const uint32_t* const other[2], uint32_t pmin,
              uint32_t pmax, uint32_t atMin[2], uint32_t atMax[2]) {
    uint64_t intP = 0, intO[2] = {0, 0};
    double var = 0, cov[2] = {0, 0};
    bool summed = false;
#if IMG_DXT_VECTOR
    if (kVector) {
        LineSumsVector(fit, principal, other, &intP, intO, &var, cov);
        summed = true;
    }
#endif
    for (uint32_t i = 0; i < 16 && !summed; ++i) {
        if (!(fit.mask & (1u << i))) continue;
        intP += principal[i];
        intO[0] += other[0][i];
        intO[1] += other[1][i];
    }
    double n = fit.n, sumP = double(intP);
    double mean = sumP / n;
    for (uint32_t i = 0; i < 16 && !summed; ++i) {
        if (!(fit.mask & (1u << i))) continue;
        double d = principal[i] - mean;
        var += d * d;
        cov[0] += d * other[0][i];
        cov[1] += d * other[1][i];
    }
    for (int k = 0; k < 2; ++k) {
        double sumO = double(intO[k]);
        double slope, intercept;
        double ratio = var >= 1 ? cov[k] / var : 0;
        if (var >= 1 && (ratio < 0 ? -ratio : ratio) <= 100) {
            slope = ratio;
            intercept = (sumO - slope * sumP) / n;
        } else {
            slope = 0;
            intercept = sumO / n;
        }
        auto eval = [&](uint32_t p) -> uint32_t {
            double v = slope * p + intercept;
            if (!(v > 0)) return 0;
            if (v >= 4294967295.0) return 4294967295u;
            return static_cast<uint32_t>(v);
        };
        atMin[k] = eval(pmin);
        atMax[k] = eval(pmax);
    }
}


template <bool kVector>
void FitEndpoints(const ColorFit& fit, uint32_t* c0, uint32_t* c1) {
    // The components by plane (below 2^24, so the signed copies read the same as unsigned).
    const uint32_t* const comp[3] = {reinterpret_cast<const uint32_t*>(fit.y), reinterpret_cast<const uint32_t*>(fit.u),
                                     reinterpret_cast<const uint32_t*>(fit.v)};
    uint32_t mn[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, mx[3] = {0, 0, 0};
    bool ranged = false;
#if IMG_DXT_VECTOR
    if (kVector) {
        PlaneRangesVector(fit, mn, mx);
        ranged = true;
    }
#endif
    for (int k = 0; k < 3 && !ranged; ++k) {
        for (uint32_t i = 0; i < 16; ++i) {
            if (!(fit.mask & (1u << i))) continue;
            mn[k] = comp[k][i] < mn[k] ? comp[k][i] : mn[k];
            mx[k] = comp[k][i] > mx[k] ? comp[k][i] : mx[k];
        }
    }
    uint64_t extent[3] = {2ull * (mx[0] - mn[0]), mx[1] - mn[1], mx[2] - mn[2]};
    int p = 0;
    for (int k = 1; k < 3; ++k)
        if (extent[k] > extent[p]) p = k;
    uint32_t e1[3], e2[3];
    e1[p] = mn[p];
    e2[p] = mx[p];
    const int o0 = p == 0 ? 1 : 0, o1 = p == 2 ? 1 : 2; // the other two, in order
    const uint32_t* others[2] = {comp[o0], comp[o1]};
    uint32_t atMin[2], atMax[2];
    FitLines<kVector>(fit, comp[p], others, mn[p], mx[p], atMin, atMax);
    e1[o0] = atMin[0];
    e2[o0] = atMax[0];
    e1[o1] = atMin[1];
    e2[o1] = atMax[1];
    uint32_t first = To565Down(ImgDxtYuvToColor({e1[0], e1[1], e1[2]}));
    uint32_t second = To565Up(ImgDxtYuvToColor({e2[0], e2[1], e2[2]}));
    if (first == second) {
        if ((second & 0x1F) == 31) first -= 1;
        else second += 1;
    }
    OrderPair(&first, &second, fit.n);
    *c0 = first;
    *c1 = second;
}

void EvaluateScalar(const ColorFit& fit, Candidate* cand) {
    uint32_t entries[4];
    BuildColorEntries(entries, cand->c0, cand->c1);
    if (cand->c0 != cand->c1) ED_ASSERT((fit.n == 16) == (cand->c0 > cand->c1), "ImgDxt", 180);
    ImgDxtYuv eyuv[4];
    for (int k = 0; k < 4; ++k) eyuv[k] = ImgDxtColorToYuv(entries[k]);
    uint32_t last = fit.n == 16 ? 4 : 3;
    uint32_t indices = 0, error = 0;
    int32_t sum[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 16; ++i) {
        if (!(fit.mask & (1u << i))) {
            indices |= 3u << (2 * i);
            continue;
        }
        const ImgDxtYuv& c = fit.yuv[i];
        uint32_t best = 0, bestDist = 0xFFFFFFFF;
        for (uint32_t k = 0; k < last; ++k) {
            // Components are below 2^24, so the differences fit 32 bits.
            int32_t dy = int32_t(c.y) - int32_t(eyuv[k].y), du = int32_t(c.u) - int32_t(eyuv[k].u),
                    dv = int32_t(c.v) - int32_t(eyuv[k].v);
            uint32_t d = 2 * uint32_t(dy < 0 ? -dy : dy) + uint32_t(du < 0 ? -du : du) + uint32_t(dv < 0 ? -dv : dv);
            if (d < bestDist) {
                bestDist = d;
                best = k;
            }
        }
        indices |= best << (2 * i);
        error += bestDist;
        uint32_t px = fit.rgb[i], en = entries[best];
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += int32_t((px >> (8 * ch)) & 0xFF) - int32_t((en >> (8 * ch)) & 0xFF);
    }
    cand->indices = indices;
    cand->error = error;
    for (int ch = 0; ch < 3; ++ch) cand->sum[ch] = sum[ch];
}

#if IMG_DXT_VECTOR
// |a| of four signed lanes.
inline __m128i Abs32(__m128i a) {
    __m128i sign = _mm_srai_epi32(a, 31);
    return _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
}

// ImgDxtColorToYuv on four pixels into the planes. Each pair of products comes from one
// multiply-add of 16-bit lanes {green, red} or {blue, 0}; coefficients above 32,767 are
// split into a shift by 15 plus the rest. The sums are the same integers.
inline __m128i Pair16(int32_t lo, int32_t hi) { return _mm_set1_epi32(int32_t(uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16)); }

struct Yuv4 {
    __m128i y, u, v;
};

inline Yuv4 ColorToYuv4(__m128i p) {
    const __m128i ff = _mm_set1_epi32(0xFF), bias = _mm_set1_epi32(0x7FFF80);
    const __m128i b = _mm_and_si128(p, ff);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), ff);
    const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), ff);
    const __m128i gr = _mm_or_si128(g, _mm_slli_epi32(r, 16));
    const __m128i vy = _mm_add_epi32(_mm_slli_epi32(g, 15), _mm_add_epi32(_mm_madd_epi16(gr, Pair16(14285, 13992)),
                                                                          _mm_madd_epi16(b, Pair16(4748, 0))));
    const __m128i vu = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(b, 15), bias),
                                     _mm_add_epi32(_mm_madd_epi16(gr, Pair16(-25356, -7540)),
                                                   _mm_madd_epi16(b, Pair16(129, 0))));
    const __m128i vv = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(r, 15), bias),
                                     _mm_add_epi32(_mm_madd_epi16(gr, Pair16(-29881, 129)),
                                                   _mm_madd_epi16(b, Pair16(-3015, 0))));
    return {vy, vu, vv};
}

inline void ColorToYuv4(const uint32_t* px, int32_t* y, int32_t* u, int32_t* v) {
    const Yuv4 c = ColorToYuv4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px)));
    _mm_store_si128(reinterpret_cast<__m128i*>(y), c.y);
    _mm_store_si128(reinterpret_cast<__m128i*>(u), c.u);
    _mm_store_si128(reinterpret_cast<__m128i*>(v), c.v);
}

// BuildColorEntries with both mixed entries' channels at once in 16-bit lanes: the same
// integers, (2a + b + 1) / 3 as the top half of a product with 21,846 (exact below 2^15),
// the three-colour midpoint as (a + b + 1) / 2. A fifth of the fast form's time was in the
// scalar form's per-channel divisions. The entries stay in a register (a copy through
// memory, stored in parts and loaded whole, stalled every evaluation).
inline __m128i ColorEntriesVector(uint32_t c0, uint32_t c1) {
    const uint32_t e0 = Expand565(c0), e1 = Expand565(c1);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(e0)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(e1)), zero);
    __m128i mixed;
    if (c0 > c1) {
        // Lanes 0-3 entry 2 from (a, b), lanes 4-7 entry 3 from (b, a).
        const __m128i ab = _mm_unpacklo_epi64(a, b), ba = _mm_unpacklo_epi64(b, a);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(ab, ab), ba), one);
        mixed = _mm_mulhi_epu16(sum, _mm_set1_epi16(21846));
    } else {
        const __m128i mid = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), one), 1);
        mixed = _mm_unpacklo_epi64(mid, mid);
    }
    const __m128i ends = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(e0)), _mm_cvtsi32_si128(int32_t(e1)));
    return _mm_unpacklo_epi64(ends, _mm_packus_epi16(mixed, zero));
}

// The four lanes of v set to its lane k.
template <int k>
inline __m128i Spread(__m128i v) {
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(k, k, k, k));
}

// EvaluateScalar on four pixels at a time: the same distances, the same choice on ties (the
// first entry of the smallest distance), the same sums. The channel sums come from the
// count of pixels per entry: sum(pixel - entry) = sum(pixel) - sum over k of count(k) x entry k.
// kFull: all 16 pixels take part (four entries, no masking), the common case.
template <bool kFull>
void EvaluateVector(const ColorFit& fit, Candidate* cand) {
    const __m128i e = ColorEntriesVector(cand->c0, cand->c1);
    if (cand->c0 != cand->c1) ED_ASSERT((fit.n == 16) == (cand->c0 > cand->c1), "ImgDxt", 180);
    constexpr uint32_t kLast = kFull ? 4 : 3;
    // The entries' colours converted four at once, each then spread over a register's
    // lanes; luma doubled, as the distance weighs it twice.
    const Yuv4 ent = ColorToYuv4(e);
    const __m128i vy2 = _mm_add_epi32(ent.y, ent.y), vu = ent.u, vv = ent.v;
    const __m128i ey[4] = {Spread<0>(vy2), Spread<1>(vy2), Spread<2>(vy2), Spread<3>(vy2)};
    const __m128i eu[4] = {Spread<0>(vu), Spread<1>(vu), Spread<2>(vu), Spread<3>(vu)};
    const __m128i ev[4] = {Spread<0>(vv), Spread<1>(vv), Spread<2>(vv), Spread<3>(vv)};
    __m128i chosen[4];
    const __m128i three = _mm_set1_epi32(3);
    __m128i error = _mm_setzero_si128();
    __m128i count[4];
    for (uint32_t k = 0; k < 4; ++k) count[k] = _mm_setzero_si128();
    for (uint32_t g = 0; g < 16; g += 4) {
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(fit.y + g));
        const __m128i y2 = _mm_add_epi32(y, y);
        const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(fit.u + g));
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(fit.v + g));
        // Each distance (below 2^26) carries its entry's index in two low bits, so that
        // one comparison finds the smallest distance and, among equals, the first entry.
        __m128i keyed = _mm_setzero_si128();
#pragma GCC unroll 4
        for (uint32_t k = 0; k < kLast; ++k) {
            __m128i d = _mm_add_epi32(Abs32(_mm_sub_epi32(y2, ey[k])),
                                      _mm_add_epi32(Abs32(_mm_sub_epi32(u, eu[k])), Abs32(_mm_sub_epi32(v, ev[k]))));
            d = _mm_or_si128(_mm_slli_epi32(d, 2), _mm_set1_epi32(int32_t(k)));
            if (k == 0) {
                keyed = d;
                continue;
            }
            const __m128i closer = _mm_cmplt_epi32(d, keyed);
            keyed = _mm_or_si128(_mm_and_si128(closer, d), _mm_andnot_si128(closer, keyed));
        }
        __m128i best = _mm_and_si128(keyed, three);
        const __m128i bestDist = _mm_srli_epi32(keyed, 2);
        if (kFull) {
            error = _mm_add_epi32(error, bestDist);
#pragma GCC unroll 4
            for (uint32_t k = 0; k < kLast; ++k)
                count[k] = _mm_sub_epi32(count[k], _mm_cmpeq_epi32(best, _mm_set1_epi32(int32_t(k))));
        } else {
            const __m128i take = _mm_load_si128(reinterpret_cast<const __m128i*>(fit.take + g));
            error = _mm_add_epi32(error, _mm_and_si128(take, bestDist));
#pragma GCC unroll 4
            for (uint32_t k = 0; k < kLast; ++k)
                count[k] = _mm_sub_epi32(count[k], _mm_and_si128(take, _mm_cmpeq_epi32(best, _mm_set1_epi32(int32_t(k)))));
            // Pixels not taking part take index 3.
            best = _mm_or_si128(_mm_and_si128(take, best), _mm_andnot_si128(take, three));
        }
        chosen[g / 4] = best;
    }
    // The 2-bit indices packed once for all pixels: one byte each in pixel order, then
    // neighbours merged into 4, 8 and 16 bits.
    __m128i packed = _mm_packus_epi16(_mm_packs_epi32(chosen[0], chosen[1]), _mm_packs_epi32(chosen[2], chosen[3]));
    packed = _mm_and_si128(_mm_or_si128(packed, _mm_srli_epi16(packed, 6)), _mm_set1_epi16(0xF));
    packed = _mm_and_si128(_mm_or_si128(packed, _mm_srli_epi32(packed, 12)), _mm_set1_epi32(0xFF));
    packed = _mm_or_si128(packed, _mm_srli_epi64(packed, 24));
    const uint32_t indices =
        (uint32_t(_mm_cvtsi128_si32(packed)) & 0xFFFF) | uint32_t(_mm_extract_epi16(packed, 4)) << 16;
    // The four counts in one register (a transposed sum), then count x entry for every
    // channel at once in 16-bit lanes (at most 16 x 255).
    const __m128i c01 = _mm_add_epi32(_mm_unpacklo_epi32(count[0], count[1]), _mm_unpackhi_epi32(count[0], count[1]));
    const __m128i c23 = _mm_add_epi32(_mm_unpacklo_epi32(count[2], count[3]), _mm_unpackhi_epi32(count[2], count[3]));
    const __m128i counts = _mm_add_epi32(_mm_unpacklo_epi64(c01, c23), _mm_unpackhi_epi64(c01, c23));
    const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(counts, counts), _mm_packs_epi32(counts, counts));
    const __m128i zero = _mm_setzero_si128();
    __m128i used = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(e, zero), _mm_unpacklo_epi32(pairs, pairs)),
                                 _mm_mullo_epi16(_mm_unpackhi_epi8(e, zero), _mm_unpackhi_epi32(pairs, pairs)));
    used = _mm_add_epi16(used, _mm_shuffle_epi32(used, _MM_SHUFFLE(1, 0, 3, 2)));
    alignas(16) uint16_t perChannel[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(perChannel), used);
    cand->indices = indices;
    cand->error = HorizontalSum(error);
    for (int ch = 0; ch < 3; ++ch) cand->sum[ch] = fit.rgbSum[ch] - int32_t(perChannel[ch]);
}
#endif

template <bool kVector>
inline void Evaluate(const ColorFit& fit, Candidate* cand) {
#if IMG_DXT_VECTOR
    if (kVector) {
        if (fit.n == 16) EvaluateVector<true>(fit, cand);
        else EvaluateVector<false>(fit, cand);
        return;
    }
#endif
    EvaluateScalar(fit, cand);
}

} // namespace

void ImgDxtAlpha8Palette(uint32_t out[8], uint32_t alpha0, uint32_t alpha1) { AlphaPalette8(out, alpha0, alpha1); }

void ImgDxtColorPalette(uint32_t out[4], uint32_t color0, uint32_t color1) {
    BuildColorEntries(out, color0, color1);
    for (int k = 0; k < 4; ++k) out[k] |= 0xFF000000u;
    if (color0 <= color1) out[3] &= 0x00FFFFFFu;
}

void ImgDxtEncodeAlpha4(uint32_t out[2], const uint32_t pixels[16]) {
    uint32_t w[2] = {0, 0};
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t a = pixels[i] >> 24;
        w[i >> 3] |= ((a * 15 + 128) / 255) << (4 * (i & 7));
    }
    out[0] = w[0];
    out[1] = w[1];
}

void ImgDxtDecodeAlpha4(uint32_t pixels[16], const void* block) {
    const uint8_t* b = static_cast<const uint8_t*>(block);
    uint32_t w[2] = {Load32(b), Load32(b + 4)};
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t q = (w[i >> 3] >> (4 * (i & 7))) & 0xF;
        pixels[i] = (pixels[i] & 0x00FFFFFFu) | (q * 17) << 24;
    }
}

namespace {

// Exact quotient num / d for num below 4,096 and d from 1 to 255, by a multiply with a
// 24-bit reciprocal (checked for every such pair): a division per pixel was a tenth of
// interpolated-alpha encoding. The reference encoder divides.
template <bool kFast>
struct Divider {
    uint32_t d;
    uint64_t m;
    explicit Divider(uint32_t divisor) : d(divisor), m(((1ull << 24) + divisor - 1) / divisor) {}
    uint32_t operator()(uint32_t num) const { return kFast ? uint32_t((num * m) >> 24) : num / d; }
};

template <bool kFast>
void EncodeAlpha8(uint32_t out[2], const uint32_t pixels[16]) {
    uint32_t lo = 255, hi = 0;
    bool any0 = false, any255 = false;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t a = pixels[i] >> 24;
        if (a == 0) any0 = true;
        else if (a < lo) lo = a;
        if (a == 255) any255 = true;
        else if (a > hi) hi = a;
    }
    uint32_t lo0 = any0 ? 0 : lo;
    uint32_t hi255 = any255 ? 255 : hi;
    uint32_t a0, a1;
    uint64_t codes = 0;
    if (hi > lo && 5 * (hi255 - lo0) <= 7 * (hi - lo)) {
        static const uint32_t kCode8[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        a0 = hi255;
        a1 = lo0;
        uint32_t range = hi255 - lo0;
        const Divider<kFast> byRange(range);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24;
            uint32_t p = byRange((a + range / 14 - lo0) * 7);
            ED_ASSERT(p <= 7, "ImgDxt", 290);
            codes |= uint64_t(kCode8[p]) << (3 * i);
        }
    } else {
        static const uint32_t kCode6[6] = {0, 2, 3, 4, 5, 1};
        a0 = lo < 254 ? lo : 254;
        a1 = hi > a0 + 1 ? hi : a0 + 1;
        uint32_t range = a1 - a0;
        const Divider<kFast> byRange(range);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t a = pixels[i] >> 24;
            uint32_t code;
            if (a == 0) code = 6;
            else if (a == 255) code = 7;
            else {
                uint32_t p = byRange((a + range / 10 - a0) * 5);
                ED_ASSERT(p <= 5, "ImgDxt", 305);
                code = kCode6[p];
            }
            codes |= uint64_t(code) << (3 * i);
        }
    }
    out[0] = a0 | a1 << 8 | static_cast<uint32_t>(codes & 0xFFFF) << 16;
    out[1] = static_cast<uint32_t>(codes >> 16);
}

} // namespace

void ImgDxtEncodeAlpha8(uint32_t out[2], const uint32_t pixels[16]) { EncodeAlpha8<true>(out, pixels); }

void ImgDxtDecodeAlpha8(uint32_t pixels[16], const void* block) {
    const uint8_t* b = static_cast<const uint8_t*>(block);
    uint32_t pal[8];
    AlphaPalette8(pal, b[0], b[1]);
    uint64_t codes = Alpha8Codes(b);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0x00FFFFFFu) | pal[(codes >> (3 * i)) & 7] << 24;
}

namespace {

template <bool kVector>
void EncodeColor(uint32_t out[2], const uint32_t pixels[16], uint32_t threshold) {
    ColorFit fit;
    fit.n = 0;
    fit.mask = 0;
    uint32_t limit = threshold << 24;
    // The fast form finds the taking-part pixels, their take masks and channel sums in one
    // pass of four pixels a step, and never reads fit.rgb.
    bool taken = false;
#if IMG_DXT_VECTOR
    if (kVector) {
        TakingPartVector(fit, pixels, limit);
        taken = true;
    }
#endif
    for (uint32_t i = 0; i < 16 && !taken; ++i) {
        fit.rgb[i] = pixels[i];
        if (pixels[i] >= limit) {
            fit.mask |= 1u << i;
            ++fit.n;
        }
    }
    if (fit.n == 0) {
        uint32_t p = pixels[0];
        uint32_t c = g_imgPrec8To5[(p >> 16) & 0xFF] << 11 | g_imgPrec8To6[(p >> 8) & 0xFF] << 5 |
                     g_imgPrec8To5[p & 0xFF];
        uint32_t c0 = c ? c - 1 : 0, c1 = c ? c : 1;
        out[0] = c0 | c1 << 16;
        out[1] = 0xFFFFFFFF;
        return;
    }
    bool planesOnly = false;
#if IMG_DXT_VECTOR
    if (kVector) {
        // The fast form reads only the planes.
        for (uint32_t i = 0; i < 16; i += 4) ColorToYuv4(pixels + i, fit.y + i, fit.u + i, fit.v + i);
        planesOnly = true;
    }
#endif
    for (uint32_t i = 0; i < 16 && !planesOnly; ++i) {
        ImgDxtYuv c = ImgDxtColorToYuv(pixels[i]);
        fit.yuv[i] = c;
        fit.y[i] = int32_t(c.y);
        fit.u[i] = int32_t(c.u);
        fit.v[i] = int32_t(c.v);
    }
    if (kVector && !taken) {
        int32_t sum[3] = {0, 0, 0};
        for (uint32_t i = 0; i < 16; ++i) {
            // Branch-free: a pixel that does not take part adds zeros.
            const uint32_t take = 0u - ((fit.mask >> i) & 1);
            fit.take[i] = int32_t(take);
            const uint32_t p = pixels[i] & take;
            sum[0] += int32_t(p & 0xFF);
            sum[1] += int32_t((p >> 8) & 0xFF);
            sum[2] += int32_t((p >> 16) & 0xFF);
        }
        for (int ch = 0; ch < 3; ++ch) fit.rgbSum[ch] = sum[ch];
    }

    Candidate cand{}, best{};
    FitEndpoints<kVector>(fit, &cand.c0, &cand.c1);
    best.error = 0xFFFFFFFF;
    uint32_t s = 0;
    const uint32_t goal = fit.n << 19;
    // The walk often steps back onto a pair it has rated (a channel overshoots, the sum's
    // sign flips). Best is the lowest error seen, so such a pair cannot improve on it: the
    // fast form remembers the pairs rated in this block and skips rating them again.
    uint32_t seen[32], seenCount = 0;
    for (;;) {
        bool known = false;
        if (kVector) {
            const uint32_t pair = cand.c0 | cand.c1 << 16;
            for (uint32_t i = 0; i < seenCount && !known; ++i) known = seen[i] == pair;
            if (!known && seenCount < 32) seen[seenCount++] = pair;
        }
        if (!known) Evaluate<kVector>(fit, &cand);
        if (!known && cand.error < best.error) {
            best = cand;
            if (best.error < goal) break;
            if (s > 0) --s;
        }
        if (s / 2 == 3) break;
        static const uint32_t kStep[3] = {0x0001, 0x0020, 0x0800};
        static const uint32_t kMask[3] = {0x001F, 0x07E0, 0xF800};
        uint32_t k = s / 2;
        uint32_t ends[2] = {best.c0, best.c1};
        uint32_t& e = ends[s & 1];
        int32_t sum = best.sum[k];
        uint32_t moved = sum > 0 ? (e + kStep[k]) & kMask[k] : (e - kStep[k]) & kMask[k];
        e = (e & ~kMask[k]) | moved;
        cand.c0 = ends[0];
        cand.c1 = ends[1];
        OrderPair(&cand.c0, &cand.c1, fit.n);
        ++s;
    }
    out[0] = best.c0 | best.c1 << 16;
    out[1] = best.indices;
}

template <bool kVector>
void EncodeBlock(uint32_t* out, uint32_t* wordCount, uint32_t pixels[16], uint32_t type, uint32_t mode) {
    *wordCount = 0;
    if (mode == kImgDxtIntensity) {
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t p = pixels[i];
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            uint32_t m = r > g ? r : g;
            if (b > m) m = b;
            pixels[i] = (p & 0x00FFFFFFu) | m << 24;
        }
    }
    if (type == kImgDxtAlpha4) {
        ImgDxtEncodeAlpha4(out, pixels);
        *wordCount = 2;
    } else if (type == kImgDxtAlpha8) {
        EncodeAlpha8<kVector>(out, pixels);
        *wordCount = 2;
    }
    if (mode == kImgDxtAlphaOnly) return;
    if (mode == kImgDxtPremultiplied || mode == kImgDxtIntensity) {
        // The colour is treated with the alpha the block will decode to.
        if (type == kImgDxtAlpha4) ImgDxtDecodeAlpha4(pixels, out);
        else if (type == kImgDxtAlpha8) {
            uint8_t bytes[8];
            for (int k = 0; k < 4; ++k) {
                bytes[k] = static_cast<uint8_t>(out[0] >> (8 * k));
                bytes[4 + k] = static_cast<uint8_t>(out[1] >> (8 * k));
            }
            ImgDxtDecodeAlpha8(pixels, bytes);
        }
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t p = pixels[i], a = p >> 24, c[3];
            for (int ch = 0; ch < 3; ++ch) {
                uint32_t v = (p >> (8 * ch)) & 0xFF;
                if (mode == kImgDxtPremultiplied) c[ch] = (v * a + 128) / 255;
                else if (a == 0) c[ch] = 0;
                else {
                    uint32_t q = (v * 255 + a / 2) / a;
                    c[ch] = q > 255 ? 255 : q;
                }
            }
            pixels[i] = (p & 0xFF000000u) | c[2] << 16 | c[1] << 8 | c[0];
        }
    }
    uint32_t threshold = type == kImgDxtColor ? 128 : 0;
    EncodeColor<kVector>(out + *wordCount, pixels, threshold);
    *wordCount += 2;
}

} // namespace

void ImgDxtEncodeColor(uint32_t out[2], const uint32_t pixels[16], uint32_t threshold) {
    EncodeColor<true>(out, pixels, threshold);
}

void ImgDxtEncodeBlock(uint32_t* out, uint32_t* wordCount, uint32_t pixels[16], uint32_t type, uint32_t mode) {
    EncodeBlock<true>(out, wordCount, pixels, type, mode);
}

void ImgDxtEncodeBlockReference(uint32_t* out, uint32_t* wordCount, uint32_t pixels[16], uint32_t type,
                                uint32_t mode) {
    EncodeBlock<false>(out, wordCount, pixels, type, mode);
}

void ImgDxtDecodeBlock(uint32_t out[16], const void* block, uint32_t type, uint32_t mode) {
    if (type < kImgDxtColor || type > kImgDxtAlpha8) {
        // Reported, then read as an interpolated-alpha block.
        EdErrorAssertFailed("", "ImgDxt", 370);
    }
    const uint8_t* b = static_cast<const uint8_t*>(block);
    uint32_t entries[4] = {0, 0, 0, 0};
    uint32_t indices = 0;
    if (mode != kImgDxtAlphaOnly) {
        const uint8_t* cb = type == kImgDxtColor ? b : b + 8;
        uint32_t c0 = uint32_t(cb[0]) | uint32_t(cb[1]) << 8, c1 = uint32_t(cb[2]) | uint32_t(cb[3]) << 8;
        BuildColorEntries(entries, c0, c1);
        if (type == kImgDxtColor) {
            for (int k = 0; k < 4; ++k) entries[k] |= 0xFF000000u;
            if (c0 <= c1) entries[3] &= 0x00FFFFFFu;
        }
        indices = Load32(cb + 4);
    }
    for (uint32_t i = 0; i < 16; ++i) out[i] = entries[(indices >> (2 * i)) & 3];
    if (type == kImgDxtAlpha4) ImgDxtDecodeAlpha4(out, b);
    else if (type == kImgDxtAlpha8) ImgDxtDecodeAlpha8(out, b);
    if (mode == kImgDxtPremultiplied) {
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t p = out[i], a = p >> 24;
            if (!a) continue;
            uint32_t r = 0;
            for (int ch = 0; ch < 3; ++ch) {
                uint32_t q = (((p >> (8 * ch)) & 0xFF) * 255 + a / 2) / a;
                r |= (q > 255 ? 255 : q) << (8 * ch);
            }
            out[i] = (p & 0xFF000000u) | r;
        }
    } else if (mode == kImgDxtIntensity) {
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t p = out[i], a = p >> 24, r = 0;
            for (int ch = 0; ch < 3; ++ch) r |= ((((p >> (8 * ch)) & 0xFF) * a + 128) / 255) << (8 * ch);
            out[i] = 0xFF000000u | r;
        }
    }
}

void ImgDxtEncodeSolidColor(uint32_t out[2], uint32_t color, bool allowThreeColor) {
    // Channels in the order blue, green, red; green has 6 bits.
    uint32_t first[3], second[3];
    int32_t f[3];
    for (int ch = 0; ch < 3; ++ch) {
        int32_t c = (color >> (8 * ch)) & 0xFF;
        bool six = ch == 1;
        int32_t q = six ? (c - c / 64) >> 2 : (c - c / 32) >> 3;
        int32_t lo = six ? q * 4 + q / 16 : q * 8 + q / 4;
        int32_t hi = six ? (q + 1) * 4 + (q + 1) / 16 : (q + 1) * 8 + (q + 1) / 4;
        f[ch] = (12 * c - 12 * lo) / (hi - lo);
        if (f[ch] < 2) first[ch] = q, second[ch] = q;
        else if (f[ch] < 6) first[ch] = q, second[ch] = q + 1;
        else if (f[ch] < 10) first[ch] = q + 1, second[ch] = q;
        else first[ch] = q + 1, second[ch] = q + 1;
        // The pair never leaves the field: the top value always rounds to (q, q).
    }
    uint32_t c0 = first[2] << 11 | first[1] << 5 | first[0];
    uint32_t c1 = second[2] << 11 | second[1] << 5 | second[0];
    int32_t m = 0, sum = 0;
    for (int ch = 0; ch < 3; ++ch) {
        if (first[ch] == second[ch]) continue;
        ++m;
        bool firstIsQ = first[ch] < second[ch];
        sum += firstIsQ ? f[ch] : 12 - f[ch];
    }
    int32_t t = m ? (sum + m / 2) / m : 0;
    bool three = allowThreeColor && (t == 5 || t == 6 || m == 0);
    if (m == 0 && !three) {
        if (c1 == 0xFFFF) {
            c0 -= 1;
            t = 12;
        } else {
            c1 += 1;
            t = 0;
        }
    }
    bool wrong = three ? c0 > c1 : c0 <= c1;
    if (wrong) {
        uint32_t x = c0;
        c0 = c1;
        c1 = x;
        t = 12 - t;
    }
    uint32_t index = three ? 2 : t < 2 ? 0 : t < 6 ? 2 : t < 10 ? 3 : 1;
    out[0] = c0 | c1 << 16;
    out[1] = index * 0x55555555u;
}

void ImgDxtEncodeSolidAlpha(uint32_t out[2], uint32_t alpha) {
    ED_ASSERT(alpha <= 255, "ImgDxt", 450);
    out[0] = alpha | alpha << 8;
    out[1] = 0;
}
