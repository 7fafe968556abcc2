// Terrain altitude speed: TerrainQueryAltitude with radius 0 (raised to 1) at 100,000 random
// points of a hilly 16 x 16-chunk terrain, beside a bilinear lookup of the same height grid
// (target within 10x of the lookup).
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnQuery.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ITerrain;

namespace {

// Times altitude queries against a plain bilinear read of the same height grid, both over one
// fixed set of random points. Q builds the terrain and points on its first call and returns the
// same object afterwards, so the benchmark calls it before any timing starts. Both loops add their
// sums to a shared sink that goes to HvBenchKeep, so their results count as used.
constexpr uint32_t kPoints = 100000;

struct QueryData {
    CTerrain* terrain = nullptr;
    std::vector<float> xs, ys;
    float sink = 0.0f;
};

QueryData& Q() {
    static QueryData q;
    if (q.terrain) return q;
    q.terrain = TerrainCreate({0.0f, 0.0f, 16.0f * 3072.0f, 16.0f * 3072.0f}, 0);
    CTerrain* t = q.terrain;
    // Heights sit on cell corners, one more than the cells each way, hence <=.
    for (uint32_t y = 0; y <= t->height; ++y)
        for (uint32_t x = 0; x <= t->width; ++x)
            *t->map.heights.At(x, y) = 400.0f * std::sin(0.05f * float(x)) * std::cos(0.07f * float(y)) +
                                       30.0f * std::sin(0.9f * float(x + 2 * y));
    // The heights were written straight into the grid, so the chunk bounds are refreshed before
    // any query.
    t->map.UpdateAllChunkBounds();
    uint32_t s = 17;
    for (uint32_t i = 0; i < kPoints; ++i) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and divide into [0, 1): 0x800000 gives 0.5, so
        // 24576.
        q.xs.push_back(float(s >> 8) / float(1u << 24) * 49152.0f);
        s = s * 1664525u + 1013904223u;
        q.ys.push_back(float(s >> 8) / float(1u << 24) * 49152.0f);
    }
    return q;
}

void Altitudes(void*) {
    QueryData& q = Q();
    float sum = 0.0f;
    for (uint32_t i = 0; i < kPoints; ++i) {
        float a = 0.0f;
        TerrainQueryAltitude(q.terrain, {q.xs[i], q.ys[i], 0.0f}, &a, nullptr);
        sum += a;
    }
    q.sink += sum;
}

void Bilinear(void*) {
    QueryData& q = Q();
    const CTerrain* t = q.terrain;
    float sum = 0.0f;
    for (uint32_t i = 0; i < kPoints; ++i) {
        const float u = (q.xs[i] - t->rect.left) / 96.0f, v = (t->rect.top - q.ys[i]) / 96.0f;
        // Rows count down from rect.top: y = 0 gives v = 49152 / 96 = 512, which the clamp turns
        // into row 511 with fy = 1, keeping r + 1 on the grid.
        const uint32_t c = std::min(uint32_t(u), t->width - 1), r = std::min(uint32_t(v), t->height - 1);
        const float fx = u - float(c), fy = v - float(r);
        const float h0 = *t->map.heights.At(c, r) * (1.0f - fx) + *t->map.heights.At(c + 1, r) * fx;
        const float h1 = *t->map.heights.At(c, r + 1) * (1.0f - fx) + *t->map.heights.At(c + 1, r + 1) * fx;
        sum += h0 * (1.0f - fy) + h1 * fy;
    }
    q.sink += sum;
}

double BestOf(void (*fn)(void*)) {
    double best = 1e9;
    // Interruptions only lengthen a run, so the shortest counts.
    for (int k = 0; k < 5; ++k) best = std::min(best, HvBenchSeconds(fn, nullptr));
    return best;
}

} // namespace

HV_BENCH_UNIT(TerrainAltitude, 1, "queries") {
    Q();
    const double query = BestOf(&Altitudes), lookup = BestOf(&Bilinear);
    HvBenchReport("TerrainQueryAltitude", "%.2f ms for %u points, bilinear lookup %.2f ms: ratio %.2f (target 10.00)",
                  query * 1e3, kPoints, lookup * 1e3, query / lookup);
    HvBenchAtMost("TerrainQueryAltitude", "against bilinear lookup", query / lookup, 10);
    HvBenchKeep(Q().sink);
    return kPoints;
}
