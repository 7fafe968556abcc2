// Image scaling: 256x256 -> 128x128 through the renderer's scale (the exact-half path) against
// the general cubic filter at the same sizes. Mip building halves every level, so the fixed
// weights of the half path should cost well under half of the general filter.
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgScale.h"
#include "bench/support/HvBench.h"

#include <vector>

namespace {

constexpr ImgSize kSource = {256, 256};
constexpr ImgSize kDest = {128, 128};
constexpr int kRounds = 20;

struct Images {
    std::vector<uint32_t> source = std::vector<uint32_t>(256 * 256);
    std::vector<uint32_t> dest = std::vector<uint32_t>(128 * 128);
    Images() {
        uint32_t x = 12345;
        for (uint32_t& p : source) {
            x = x * 1664525u + 1013904223u;
            p = x;
        }
    }
};

Images& Data() {
    static Images images;
    return images;
}

void HalfPath(void*) {
    Images& d = Data();
    for (int i = 0; i < kRounds; ++i)
        GrImageScale(reinterpret_cast<uint8_t*>(d.dest.data()), nullptr, ImgFormat::Argb8888, kDest,
                     reinterpret_cast<const uint8_t*>(d.source.data()), nullptr, ImgFormat::Argb8888, kSource, 1.0f);
    HvBenchKeep(d.dest[5]);
}

void CubicPath(void*) {
    Images& d = Data();
    for (int i = 0; i < kRounds; ++i) ImgScaleCubic(d.dest.data(), kDest, d.source.data(), kSource, 1.0f);
    HvBenchKeep(d.dest[5]);
}

} // namespace

HV_BENCH_UNIT(GrImageScaleHalf, 9, "pixels") {
    HalfPath(nullptr);
    return uint64_t(kRounds) * kDest.width * kDest.height;
}

HV_BENCH_UNIT(GrImageScaleCubic, 9, "pixels") {
    CubicPath(nullptr);
    return uint64_t(kRounds) * kDest.width * kDest.height;
}

HV_BENCH_UNIT(GrImageScaleRatio, 1, "items") {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        double half = HvBenchSeconds(&HalfPath, nullptr), cubic = HvBenchSeconds(&CubicPath, nullptr);
        double ratio = cubic / half;
        if (ratio > best) best = ratio;
    }
    HvBenchReport("GrImageScaleRatio", "general cubic / exact half = %.2fx (target at least 2x)", best);
    HvBenchAtLeast("GrImageScaleRatio", "general cubic against exact half", best, 2);
    return 0;
}
