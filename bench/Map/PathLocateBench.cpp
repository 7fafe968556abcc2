// Locating positions on a loaded path map: one million PathLocate calls at scattered points
// of a plane of about 2,000 trapezoids and of one four times larger (a walled field of small
// obstacles, built and loaded as the client does). The larger must take at most 1.5 times as
// long as the smaller. The walks' steps are counted too: a figure the machine's load leaves
// alone, which tells the larger tree's extra work from its extra cache misses.
#include "bench/support/HvBench.h"

#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathTest.h"
#include "Engine/Services/MsChunk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

PathBuildSegment Seg(double ax, double ay, double bx, double by) {
    PathPoint a = {ax, ay}, b = {bx, by};
    if (IPath::PathAbove(b, a)) std::swap(a, b);
    return {a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y, 0, PathNoPortal};
}

struct Field {
    PathContext* context = nullptr;
    uint32_t trapezoids = 0;
    double extent = 0;
    uint32_t found = 0;
};

// A square field of square obstacles, side x side of them, built and loaded.
Field MakeField(uint32_t side) {
    Field f;
    const double cell = 100.0;
    f.extent = side * cell;
    std::vector<PathBuildSegment> segments;
    uint32_t state = 777;
    auto next = [&state](double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * double(state >> 8) / 16777216.0;
    };
    for (uint32_t i = 0; i < side * side; ++i) {
        const double cx = (i % side + 0.5) * cell + next(-10, 10), cy = (i / side + 0.5) * cell + next(-10, 10);
        const double r = next(15, 30);
        segments.push_back(Seg(cx - r, cy - r, cx + r, cy - r));
        segments.push_back(Seg(cx + r, cy - r, cx + r, cy + r));
        segments.push_back(Seg(cx + r, cy + r, cx - r, cy + r));
        segments.push_back(Seg(cx - r, cy + r, cx - r, cy - r));
    }
    const double e = f.extent + 10;
    segments.push_back(Seg(-10, -10, e, -10));
    segments.push_back(Seg(e, -10, e, e));
    segments.push_back(Seg(e, e, -10, e));
    segments.push_back(Seg(-10, e, -10, -10));
    for (size_t i = segments.size(); i > 1; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(segments[i - 1], segments[(state >> 8) % i]);
    }
    const PathBuildSeed seed = {-5, -5, 0};
    const uint16_t props[1] = {0};
    const uint8_t stripped[] = {0x4c, 0x70, 0xfe, 0xee, 12, 1, 0, 0, 0, 7, 0, 0, 14, 0, 0, 0, 0, 0, 255};
    PathBloatInput input{};
    input.mapRect = {-1024, -1024, float(e) + 1024, float(e) + 1024};
    input.build = {uint32_t(segments.size()), segments.data(), 0, nullptr, 1, &seed, 1, props};
    Array<uint8_t> chunk;
    if (!PathBloat(sizeof stripped, stripped, &input, nullptr, &chunk)) return f;
    f.context = PathLoad(nullptr, MsEncodingBloated, chunk.Data(), chunk.Count(), nullptr);
    if (f.context) f.trapezoids = f.context->map->planes[0].trapezoidCount;
    return f;
}

// A million points (a few thousand in quick mode).
uint32_t Queries() {
    return HvBenchPick(1000000u, 5000u);
}

void LocateMillion(void* arg) {
    Field* f = static_cast<Field*>(arg);
    uint32_t state = 99, found = 0;
    const float scale = float(f->extent) / 16777216.0f;
    for (uint32_t i = 0, n = Queries(); i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const float x = float(state >> 8) * scale;
        state = state * 1664525u + 1013904223u;
        const float y = float(state >> 8) * scale;
        PathPos out;
        found += PathLocate(f->context, PathPos{x, y, 0, 0}, &out) != nullptr;
    }
    f->found = found;
}

// The exact walk alone at the same points (about a fifth of them lie inside obstacles, where
// PathLocate goes on to the tolerant walk).
void FindMillion(void* arg) {
    Field* f = static_cast<Field*>(arg);
    uint32_t state = 99, found = 0;
    const float scale = float(f->extent) / 16777216.0f;
    for (uint32_t i = 0, n = Queries(); i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const float x = float(state >> 8) * scale;
        state = state * 1664525u + 1013904223u;
        const float y = float(state >> 8) * scale;
        found += FindTrapezoid(f->context, PathPos{x, y, 0, 0}) != nullptr;
    }
    f->found = found;
}

} // namespace

HV_BENCH(PathLocate_1M, 1) {
    Field small = MakeField(26), large = MakeField(52);
    if (!small.context || !large.context) {
        HvBenchReport("PathLocate_1M", "FAILED: a field did not build");
        return 0;
    }
    double best[2] = {1e30, 1e30};
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        best[0] = std::min(best[0], HvBenchSeconds(&LocateMillion, &small));
        best[1] = std::min(best[1], HvBenchSeconds(&LocateMillion, &large));
    }
    const uint32_t located[2] = {small.found, large.found};
    double exact[2] = {1e30, 1e30};
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        exact[0] = std::min(exact[0], HvBenchSeconds(&FindMillion, &small));
        exact[1] = std::min(exact[1], HvBenchSeconds(&FindMillion, &large));
    }
    HvBenchReport("PathLocate_1M",
                  "%u trapezoids: %.1f ms (%u located); %u trapezoids: %.1f ms (%u located); ratio %.2f "
                  "(target <= 1.5); the exact walk alone: %.1f ms (%u found), %.1f ms (%u found), ratio %.2f",
                  small.trapezoids, best[0] * 1e3, located[0], large.trapezoids, best[1] * 1e3, located[1],
                  best[1] / best[0], exact[0] * 1e3, small.found, exact[1] * 1e3, large.found, exact[1] / exact[0]);
    // One more pass over each field, its walks' steps counted.
    struct Steps {
        double exact, tolerant, walks;
    } steps[2];
    Field* fields[2] = {&small, &large};
    for (int k = 0; k < 2; ++k) {
        const PathLocateSteps before = PathLocateStepsForTest();
        LocateMillion(fields[k]);
        const PathLocateSteps after = PathLocateStepsForTest();
        steps[k] = {double(after.exact - before.exact), double(after.tolerant - before.tolerant),
                    double(after.tolerantWalks - before.tolerantWalks)};
    }
    const double n = double(Queries());
    auto all = [](const Steps& s) { return s.exact + s.tolerant; };
    HvBenchReport("PathLocate_1M",
                  "steps per point: exact walk %.1f and %.1f (%.2fx); tolerant walk (%.0f and %.0f walks) %.1f "
                  "and %.1f a walk (%.2fx); all steps %.2fx",
                  steps[0].exact / n, steps[1].exact / n, steps[1].exact / steps[0].exact, steps[0].walks,
                  steps[1].walks, steps[0].tolerant / std::max(1.0, steps[0].walks),
                  steps[1].tolerant / std::max(1.0, steps[1].walks),
                  (steps[1].tolerant / std::max(1.0, steps[1].walks)) / (steps[0].tolerant / std::max(1.0, steps[0].walks)),
                  all(steps[1]) / all(steps[0]));
    HvBenchAtMost("PathLocate_1M", "large against small", best[1] / best[0], 1.5);
    PathDestroy(small.context);
    PathDestroy(large.context);
    return 2000000;
}
