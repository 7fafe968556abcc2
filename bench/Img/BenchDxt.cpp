// DXT1 and DXT5 compression of a 1024x1024 photo-like image, beside stb_dxt: speed ratio and
// the error (RMSE against the source) of both encoders, decoded with the same decoder. Built
// without stb_dxt, the program runs its own cases and skips those of stb_dxt and the comparison.
#include "bench/support/HvBench.h"

#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgFmt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if HV_HAVE_STB_DXT
#define STB_DXT_IMPLEMENTATION
#include "stb_dxt.h"
#endif

namespace {

// Compresses a synthetic ARGB image and reports speed and quality. The image and its opaque copy
// are built once and cached, a Job selects encoder, format and mode, and RunJob leaves the blocks
// in the job's own output buffer. The throughput units run one job per call, while Compare times
// several jobs and afterwards decodes the buffers they left behind, so timing has to come before
// measuring. The fixed noise seed gives the encoders the same pixels from run to run.
constexpr uint32_t kSize = 1024;

// Rounds to nearest and saturates to a byte: -3 gives 0, 254.6 gives 255. The range test comes
// first because converting a negative double to an unsigned integer is undefined.
uint32_t Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v + 0.5); }

// Smooth shading, soft and hard edges, fine texture and sensor-like noise; alpha is a
// gradient with a few cut-outs, as in a photographic texture with a mask.
const std::vector<uint32_t>& Source() {
    static std::vector<uint32_t> img;
    if (!img.empty()) return img;
    img.resize(kSize * kSize);
    uint32_t seed = 12345;
    // Returns a value from -0.5 to 0.5 and advances the shared seed, so adding, removing or
    // reordering calls changes the later pixels and with them the reported errors and digest.
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return ((seed >> 8) & 0xFFFF) / 65535.0 - 0.5;
    };
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            double u = x / double(kSize), v = y / double(kSize);
            double sky = 1.0 - v;
            double r = 90 + 120 * sky + 30 * std::sin(u * 9.0 + v * 3.0);
            double g = 110 + 90 * sky + 25 * std::sin(u * 5.0 - v * 7.0);
            double b = 150 + 90 * sky - 40 * v;
            // Hills with a hard horizon.
            double horizon = 0.55 + 0.08 * std::sin(u * 11.0) + 0.04 * std::sin(u * 37.0);
            // v grows downwards, so this branch paints the part below the wavy horizon, which lies
            // between 0.43 and 0.67 of the height.
            if (v > horizon) {
                // Uses pixel coordinates rather than u and v, so the pattern repeats every few
                // pixels and puts detail inside single 4x4 blocks.
                double grass = std::sin(x * 0.9) * std::sin(y * 1.3) * 18;
                r = 60 + 40 * (v - horizon) + grass;
                g = 110 + 50 * std::sin(u * 23.0 + v * 17.0) + grass;
                b = 40 + 20 * (1 - v);
            }
            // A few round objects with soft and hard edges.
            for (int k = 0; k < 6; ++k) {
                double cx = 0.15 + 0.14 * k, cy = 0.3 + 0.1 * std::sin(k * 2.0), rad = 0.05 + 0.015 * k;
                double d = std::sqrt((u - cx) * (u - cx) + (v - cy) * (v - cy));
                if (d < rad) {
                    double shade = 1.0 - d / rad * 0.6;
                    // Odd objects are fully opaque up to the rim. Even ones fade in over a depth
                    // of 1/200 of the image, about five pixels.
                    double t = k & 1 ? 1.0 : std::min(1.0, (rad - d) * 200);
                    r = r * (1 - t) + t * (200 * shade + 20 * k);
                    g = g * (1 - t) + t * (60 + 30 * k) * shade;
                    b = b * (1 - t) + t * (40 + 35 * k) * shade;
                }
            }
            r += noise() * 10;
            g += noise() * 10;
            b += noise() * 10;
            double a = 255 * (0.3 + 0.7 * u);
            // The grid repeats every 128 pixels and clears the first seven columns and rows of
            // each period, since 6/128 is below 0.05 and 7/128 is not. The noise added next leaves
            // these pixels with alpha 0 to 3 after clamping.
            if (std::fmod(u * 8, 1.0) < 0.05 || std::fmod(v * 8, 1.0) < 0.05) a = 0;
            a += noise() * 6;
            img[y * kSize + x] = Clamp(a) << 24 | Clamp(r) << 16 | Clamp(g) << 8 | Clamp(b);
        }
    }
    return img;
}

std::vector<uint32_t> Opaque() {
    std::vector<uint32_t> o = Source();
    // DXT1 can mark texels transparent, so alpha is forced to 255 to keep that comparison about
    // colour.
    for (auto& p : o) p |= 0xFF000000u;
    return o;
}

const std::vector<uint32_t>& OpaqueSource() {
    static std::vector<uint32_t> o = Opaque();
    return o;
}

void ImgCompress(ImgFormat format, const std::vector<uint32_t>& src, std::vector<uint8_t>& out) {
    // DXT1 takes half a byte per pixel and DXT5 a whole one: 524,288 and 1,048,576 bytes here. The
    // buffer must have its full size before its address is taken below.
    out.resize(kSize * kSize * (format == ImgFormat::Dxt1 ? 1 : 2) / 2);
    uint8_t* d[1] = {out.data()};
    const uint8_t* s[1] = {reinterpret_cast<const uint8_t*>(src.data())};
    ImgBltChain(d, nullptr, format, nullptr, s, nullptr, ImgFormat::Argb8888, nullptr, {kSize, kSize}, 1, 0, nullptr);
}

struct Job {
    bool stb;
    bool alpha;
    int mode;
    std::vector<uint8_t> out;
};

#if HV_HAVE_STB_DXT
// Feeds stb_dxt one 4x4 block at a time, row by row, since its entry point takes 16 RGBA pixels
// rather than an image. The repacking is part of the measured time.
void StbCompress(bool alpha, const std::vector<uint32_t>& src, std::vector<uint8_t>& out, int mode) {
    uint32_t blockBytes = alpha ? 16 : 8;
    out.resize(kSize * kSize / 16 * blockBytes);
    uint8_t* o = out.data();
    uint8_t rgba[64];
    for (uint32_t by = 0; by < kSize; by += 4) {
        for (uint32_t bx = 0; bx < kSize; bx += 4, o += blockBytes) {
            for (uint32_t i = 0; i < 16; ++i) {
                // i / 4 is the row and i % 4 the column inside the block: i = 6 reads row 1,
                // column 2. The block loops stay in bounds because kSize is a multiple of 4.
                uint32_t p = src[(by + i / 4) * kSize + bx + i % 4];
                rgba[4 * i] = uint8_t(p >> 16);
                rgba[4 * i + 1] = uint8_t(p >> 8);
                rgba[4 * i + 2] = uint8_t(p);
                rgba[4 * i + 3] = uint8_t(p >> 24);
            }
            stb_compress_dxt_block(o, rgba, alpha ? 1 : 0, mode);
        }
    }
}
#endif

void RunJob(void* arg) {
    Job* j = static_cast<Job*>(arg);
    // The first call for a source also builds it; Compare fetches its source before timing, so its
    // ratios leave that cost out.
    const std::vector<uint32_t>& src = j->alpha ? Source() : OpaqueSource();
#if HV_HAVE_STB_DXT
    if (j->stb) return StbCompress(j->alpha, src, j->out, j->mode);
#endif
    ImgCompress(j->alpha ? ImgFormat::Dxt5 : ImgFormat::Dxt1, src, j->out);
}

#if HV_HAVE_STB_DXT

struct Rmse {
    double rgb;
    double alpha;
};

// Decodes the blocks back to ARGB and returns the root mean square error, with the three colour
// channels pooled and alpha kept apart. An error of 2 in every colour byte gives rgb = 2.
Rmse Measure(ImgFormat format, const std::vector<uint8_t>& blocks, const std::vector<uint32_t>& src) {
    std::vector<uint32_t> back(kSize * kSize);
    uint8_t* d[1] = {reinterpret_cast<uint8_t*>(back.data())};
    const uint8_t* s[1] = {blocks.data()};
    ImgBltChain(d, nullptr, ImgFormat::Argb8888, nullptr, s, nullptr, format, nullptr, {kSize, kSize}, 1, 0, nullptr);
    double e = 0, ea = 0;
    for (size_t i = 0; i < back.size(); ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            double diff = double((back[i] >> (8 * ch)) & 0xFF) - double((src[i] >> (8 * ch)) & 0xFF);
            e += diff * diff;
        }
        double da = double(back[i] >> 24) - double(src[i] >> 24);
        ea += da * da;
    }
    return {std::sqrt(e / (3.0 * back.size())), std::sqrt(ea / back.size())};
}

double Best(Job& j, int reps) {
    double best = 1e30;
    for (int i = 0; i < reps; ++i) {
        double t = HvBenchSeconds(&RunJob, &j);
        if (t < best) best = t;
    }
    return best;
}

void Compare(const char* name, bool alpha) {
    ImgFormat format = alpha ? ImgFormat::Dxt5 : ImgFormat::Dxt1;
    const std::vector<uint32_t>& src = alpha ? Source() : OpaqueSource();
    Job ours{false, alpha, 0, {}}, stb{true, alpha, STB_DXT_NORMAL, {}}, stbHq{true, alpha, STB_DXT_HIGHQUAL, {}};
    // Interleaved runs, so that load from other processes hits both alike; the ratio's
    // minimum and median over the runs, each from its own pair of timings.
    std::vector<double> ratios;
    // A ratio below 1 means our encoder was faster in that pair.
    for (int k = 0; k < HvBenchPick(7, 1); ++k) ratios.push_back(Best(ours, 1) / Best(stb, 1));
    std::sort(ratios.begin(), ratios.end());
    // These runs also fill the output buffers read below. The high-quality job has not run before
    // this point, so its buffer would still be empty without them.
    double tOurs = Best(ours, 3), tStb = Best(stb, 3), tHq = Best(stbHq, 3);
    Rmse rOurs = Measure(format, ours.out, src), rStb = Measure(format, stb.out, src),
         rHq = Measure(format, stbHq.out, src);
    HvBenchReport(name, "ours %.1f ms, stb_dxt %.1f ms (highqual %.1f ms); time ours/stb %.2f (ours/highqual %.2f)",
                  tOurs * 1e3, tStb * 1e3, tHq * 1e3, tOurs / tStb, tOurs / tHq);
    // After sorting, index 0 is the minimum and size / 2 the median: index 3 of seven runs, or
    // index 0 when there is just one.
    HvBenchReport(name, "time ours/stb per interleaved run: min %.2f, median %.2f (target at most 1.00)", ratios[0],
                  ratios[ratios.size() / 2]);
    HvBenchAtMost(name, "time ours/stb per interleaved run, median", ratios[ratios.size() / 2], 1.0);
    // The percentages are our error relative to the other encoder, negative when ours is lower:
    // 4.0 against 5.0 prints -20.0%. Errors are reported without a limit; the limit above applies
    // to time.
    HvBenchReport(name, "RMSE rgb: ours %.3f, stb_dxt %.3f (%+.1f%%), highqual %.3f (%+.1f%%)", rOurs.rgb, rStb.rgb,
                  100.0 * (rOurs.rgb / rStb.rgb - 1), rHq.rgb, 100.0 * (rOurs.rgb / rHq.rgb - 1));
    // A 32-bit FNV-1a hash of our blocks, which shows whether a change to the encoder altered its
    // output even when the error looks the same.
    uint32_t digest = 2166136261u;
    for (uint8_t b : ours.out) digest = (digest ^ b) * 16777619u;
    HvBenchReport(name, "output digest %08x (%u bytes)", digest, uint32_t(ours.out.size()));
    if (alpha)
        HvBenchReport(name, "RMSE alpha: ours %.3f, stb_dxt %.3f, highqual %.3f", rOurs.alpha, rStb.alpha,
                      rHq.alpha);
}

#endif // HV_HAVE_STB_DXT

} // namespace

HV_BENCH_UNIT(ImgDxt1Compress1024, 3, "bytes") {
    Job j{false, false, 0, {}};
    RunJob(&j);
    HvBenchKeep(j.out[17]);
    // Counts the uncompressed source, four bytes a pixel, so DXT1 and DXT5 rates share one scale
    // despite their different output sizes.
    return uint64_t(kSize) * kSize * 4;
}

HV_BENCH_UNIT(ImgDxt5Compress1024, 3, "bytes") {
    Job j{false, true, 0, {}};
    RunJob(&j);
    HvBenchKeep(j.out[17]);
    return uint64_t(kSize) * kSize * 4;
}

#if HV_HAVE_STB_DXT

HV_BENCH_UNIT(StbDxt1Compress1024, 3, "bytes") {
    Job j{true, false, STB_DXT_NORMAL, {}};
    RunJob(&j);
    HvBenchKeep(j.out[17]);
    return uint64_t(kSize) * kSize * 4;
}

HV_BENCH_UNIT(StbDxt5Compress1024, 3, "bytes") {
    Job j{true, true, STB_DXT_NORMAL, {}};
    RunJob(&j);
    HvBenchKeep(j.out[17]);
    return uint64_t(kSize) * kSize * 4;
}

HV_BENCH_UNIT(DxtCompareWithStb, 1, "items") {
    Compare("DXT1 1024x1024", false);
    Compare("DXT5 1024x1024", true);
    return 0;
}

#else

// Built without stb_dxt (its header was missing when the program was configured).
#define HV_NO_STB_DXT "stb_dxt is missing (Debian package libstb-dev): no comparison with it"
// The skipped entries carry the same names as the units in the other branch, so the list of cases
// is the same in both builds.
HV_BENCH_SKIPPED(StbDxt1Compress1024, HV_NO_STB_DXT);
HV_BENCH_SKIPPED(StbDxt5Compress1024, HV_NO_STB_DXT);
HV_BENCH_SKIPPED(DxtCompareWithStb, HV_NO_STB_DXT);

#endif // HV_HAVE_STB_DXT
