// Terrain chunk speeds on a 1024 x 1024 terrain made by the map tool's encoders: the height
// decode against zlib inflating the same f32 heights (target within 2x), and the import of the
// expanded chunk against copying its bytes (target within 3x).
#include "Base/rtl/Array.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnCodecHeight.h"
#include "bench/support/HvBench.h"
#include "tools/map/TrnStored.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSide = 1024;

struct Data {
    std::vector<uint8_t> stored;
    std::vector<uint8_t> heightsSection; // the stored heights stream
    std::vector<uint8_t> expanded;
    std::vector<uint8_t> zlibHeights;    // deflated f32 heights in block order
    size_t rawHeights = 0;
};

Data& Get() {
    static Data d;
    if (!d.stored.empty()) return d;
    TrnStoredDesc desc;
    desc.width = desc.height = kSide;
    desc.heights.resize(size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            const double h = 900.0 * std::sin(x * 0.013) * std::cos(y * 0.017) + 300.0 * std::sin((x + 2 * y) * 0.05);
            desc.heights[size_t(y) * kSide + x] = 16 * int32_t(std::lround(h / 16.0));
        }
    std::string error;
    if (!TrnStoredBuild(desc, &d.stored, &error)) std::abort();
    // The heights stream starts after magic, version, tag 0, 9 header bytes and tag 1.
    d.heightsSection.assign(d.stored.begin() + 19, d.stored.end());
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    const ITerrain::TrnRect rect{0, 0, kSide * 96.0f, kSide * 96.0f};
    if (!ITerrain::TerrainExpand(rect, d.stored.data(), uint32_t(d.stored.size()), &progress, &out)) std::abort();
    d.expanded.assign(out.Data(), out.Data() + out.Count());
    d.rawHeights = size_t(kSide) * kSide * 4;
    const uint8_t* heights = d.expanded.data() + 8 + 31 + 5;
    uLongf size = compressBound(uLong(d.rawHeights));
    d.zlibHeights.resize(size);
    if (compress2(d.zlibHeights.data(), &size, heights, uLong(d.rawHeights), Z_DEFAULT_COMPRESSION) != Z_OK)
        std::abort();
    d.zlibHeights.resize(size);
    return d;
}

std::vector<uint8_t> g_sink;

void Decode(void*) {
    Data& d = Get();
    const uint8_t* cursor = d.heightsSection.data();
    // The caller's output array, kept between runs as the expansion's output would be.
    static Array<uint8_t> out;
    out.Truncate(0);
    if (!ITerrain::HeightSectionDecode({kSide, kSide}, &cursor, d.heightsSection.data() + d.heightsSection.size(), &out))
        std::abort();
    HvBenchKeep(out.Data());
}

void Inflate(void*) {
    Data& d = Get();
    g_sink.resize(d.rawHeights);
    uLongf size = uLongf(d.rawHeights);
    if (uncompress(g_sink.data(), &size, d.zlibHeights.data(), uLong(d.zlibHeights.size())) != Z_OK) std::abort();
}

void Import(void*) {
    Data& d = Get();
    MsProgress progress(nullptr, nullptr);
    ITerrain::CTerrain* t = ITerrain::TerrainImport({{0, 0, kSide * 96.0f, kSide * 96.0f}, 0}, d.expanded.data(),
                                                    uint32_t(d.expanded.size()), L"\0", &progress);
    if (!t) std::abort();
    ITerrain::TerrainDestroy(t);
}

void Copy(void*) {
    Data& d = Get();
    std::vector<uint8_t> copy(d.expanded.size());
    std::memcpy(copy.data(), d.expanded.data(), d.expanded.size());
    HvBenchKeep(copy.data());
}

double Best(void (*fn)(void*), int reps) {
    double best = 1e9;
    for (int k = 0; k < reps; ++k) best = std::min(best, HvBenchSeconds(fn, nullptr));
    return best;
}

} // namespace

HV_BENCH_UNIT(TerrainRatios, 1, "bytes") {
    Data& d = Get();
    const double decode = Best(&Decode, 5), inflate = Best(&Inflate, 5);
    HvBenchReport("HeightSectionDecode", "%.2f ms, zlib inflate of the f32 heights %.2f ms: ratio %.2f (target 2.00); "
                  "stored heights %zu bytes, zlib %zu bytes",
                  decode * 1e3, inflate * 1e3, decode / inflate, d.heightsSection.size(), d.zlibHeights.size());
    const double import = Best(&Import, 5), copy = Best(&Copy, 5);
    HvBenchReport("TerrainImport", "%.2f ms, copying its %zu bytes %.2f ms: ratio %.2f (target 3.00)", import * 1e3,
                  d.expanded.size(), copy * 1e3, import / copy);
    return d.expanded.size();
}
