// Image file writers on a 2100x2100 RGB 888 screenshot-sized image: BMP beside TGA (the
// yardstick: same pixels, same process, interleaved runs), with raw and DDS for scale.
#include "bench/support/HvBench.h"

#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgFmt.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kSide = 2100;

// Smooth shading with fine noise, as a rendered frame: TGA's run-length coding finds few
// runs in it, so both writers move about the same bytes.
const std::vector<uint8_t>& Pixels() {
    static std::vector<uint8_t> px = [] {
        std::vector<uint8_t> p(size_t(kSide) * kSide * 3);
        uint32_t seed = 7;
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint8_t* q = &p[(size_t(y) * kSide + x) * 3];
                q[0] = uint8_t(x / 9 + (seed >> 29));
                q[1] = uint8_t(y / 9 + (seed >> 27 & 3));
                q[2] = uint8_t((x + y) / 17);
            }
        return p;
    }();
    return px;
}

using SaveFn = uint32_t (*)(const uint8_t* const*, const uint32_t*, ImgFormat, ImgSize, uint32_t, ImgBytes*);

struct Job {
    SaveFn save;
    uint32_t bytes;
};

void RunJob(void* arg) {
    Job* j = static_cast<Job*>(arg);
    const uint8_t* levels[1] = {Pixels().data()};
    ImgBytes out;
    if (!j->save(levels, nullptr, ImgFormat::Rgb888, {kSide, kSide}, 1, &out)) std::abort();
    j->bytes = out.Count();
}

uint64_t Once(SaveFn save) {
    Job j{save, 0};
    RunJob(&j);
    return uint64_t(kSide) * kSide * 3;
}

} // namespace

HV_BENCH_UNIT(ImgBmpSave2100, 3, "bytes") { return Once(ImgBmpSave); }
HV_BENCH_UNIT(ImgTgaSave2100, 3, "bytes") { return Once(ImgTgaSave); }
HV_BENCH_UNIT(ImgRawSave2100, 3, "bytes") { return Once(ImgRawSave); }

HV_BENCH_UNIT(ImgBmpBesideTga, 1, "items") {
    Pixels();
    std::vector<double> bmp, tga, ratio;
    for (int k = 0; k < HvBenchPick(5, 1); ++k) {
        Job b{ImgBmpSave, 0}, t{ImgTgaSave, 0};
        bmp.push_back(HvBenchSeconds(&RunJob, &b));
        tga.push_back(HvBenchSeconds(&RunJob, &t));
        ratio.push_back(bmp.back() / tga.back());
    }
    std::sort(bmp.begin(), bmp.end());
    std::sort(tga.begin(), tga.end());
    std::sort(ratio.begin(), ratio.end());
    HvBenchReport("BMP 2100x2100 RGB 888", "BMP min %.1f ms (median %.1f), TGA min %.1f ms (median %.1f)",
                  bmp[0] * 1e3, bmp[bmp.size() / 2] * 1e3, tga[0] * 1e3, tga[tga.size() / 2] * 1e3);
    HvBenchReport("BMP 2100x2100 RGB 888", "time BMP/TGA: per-run ratio min %.2f, median %.2f (target at most 1.50)",
                  ratio[0], ratio[ratio.size() / 2]);
    HvBenchAtMost("BMP 2100x2100 RGB 888", "time BMP/TGA per-run ratio median", ratio[ratio.size() / 2], 1.5);
    return 0;
}
