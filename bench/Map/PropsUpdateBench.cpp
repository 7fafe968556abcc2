// Props per frame along a moving camera: 20,000 props, and 80,000 props at the same density on
// a map four times larger. Only the cells near the camera are touched, so the larger map may
// take at most 1.3 times the time of the smaller.
#include "bench/support/HvBench.h"

#include "Base/rtl/File.h"
#include "Engine/Map/PrApi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// count props spread evenly (a fixed pseudo-random pattern) over the square, placed as the
// chunk's import places them (a chunk's 16-bit count would not hold 80,000).
Props* Spread(uint32_t count, float half, const wchar_t* name) {
    Props* props = Props::Create({-half, -half, half, half});
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < count; ++i) {
        PropRecord r{};
        seed = seed * 1664525u + 1013904223u;
        r.position[0] = (float(seed >> 8) / 16777216.0f * 2 - 1) * half;
        seed = seed * 1664525u + 1013904223u;
        r.position[1] = (float(seed >> 8) / 16777216.0f * 2 - 1) * half;
        r.up[2] = -1;
        r.forward[1] = 1;
        r.scale = 1;
        r.radius = 300;
        props->CreateProp(r, name);
    }
    return props;
}

struct Run {
    std::vector<Props*> objects;
    std::vector<uint32_t> mask;
    float half;
    uint32_t step;
    uint32_t listed;
};

void Frames(void* arg) {
    Run* r = static_cast<Run*>(arg);
    for (uint32_t k = 0; k < 100; ++k, ++r->step) {
        const float a = float(r->step) * 0.01f;
        const Vector3 eye{std::cos(a) * 30000.0f, std::sin(a) * 30000.0f, -2000}; // the same path on both maps
        const Vector3 at{eye.x + 100, eye.y, -1900};
        for (Props* p : r->objects) {
            Props::UpdateWithMasks(p, eye, at, 1e9f, r->mask.data(), r->mask.data());
            r->listed += p->ListA().Count();
        }
    }
}

double Measure(uint32_t count, float half, uint32_t* listed) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(0x5150, name);
    Run run{{Spread(count, half, name)}, std::vector<uint32_t>(2 * 50, 0xFFFFFFFFu), half, 0, 0};
    double best = 1e30;
    for (int round = 0; round < HvBenchPick(5, 1); ++round) best = std::min(best, HvBenchSeconds(&Frames, &run));
    *listed = run.listed;
    for (Props* p : run.objects) Props::Destroy(p);
    return best / 100.0;
}

} // namespace

HV_BENCH(PropsUpdate, 1) {
    uint32_t smallListed = 0, largeListed = 0;
    const double small = Measure(20000, 96000.0f, &smallListed);
    const double large = Measure(80000, 192000.0f, &largeListed);
    HvBenchReport("PropsUpdate",
                  "20,000 props %.4f ms a frame, 80,000 on four times the map %.4f ms: ratio %.2f (target <= 1.3)",
                  small * 1e3, large * 1e3, large / small);
    HvBenchAtMost("PropsUpdate", "80,000 on four times the map against 20,000", large / small, 1.3);
    return smallListed + largeListed;
}
