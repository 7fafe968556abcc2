// Disc tests against 100-vertex zones: the zone tree against a brute-force test of the same
// discs (winding number, then the distance to every edge). Target: at least 3x faster.
#include "Base/rtl/Random.h"
#include "Engine/Zones/ZnZone.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Disc {
    Vector2 c;
    float r;
};

struct Data {
    CZonePop pop;
    std::vector<std::vector<Vector2>> polys;
    std::vector<IZones::Zone*> zones;
    std::vector<Disc> discs;
};

Data& Get() {
    static Data* d = nullptr;
    if (d) return *d;
    d = new Data();
    const Rect map = {-20000, -20000, 20000, 20000};
    d->pop.Init(&map, nullptr);
    Rng rng;
    rng.Seed(31337, 1);
    for (int z = 0; z < 16; ++z) {
        std::vector<Vector2> p;
        for (int i = 0; i < 100; ++i) {
            const double a = -6.283185307179586 * (i + 0.5 * rng.NextFloat()) / 100;
            const float r = 2000 + 1500 * rng.NextFloat();
            p.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
        d->zones.push_back(d->pop.AddZone(0, 100, p.data(), 0, 0, nullptr));
        d->polys.push_back(p);
    }
    for (int i = 0; i < 4096; ++i)
        d->discs.push_back({{-4000 + 8000 * rng.NextFloat(), -4000 + 8000 * rng.NextFloat()}, 5 + 60 * rng.NextFloat()});
    return *d;
}

bool BruteDisc(const std::vector<Vector2>& p, const Disc& d) {
    int wn = 0;
    float best = 1e30f;
    for (size_t i = 0; i < p.size(); ++i) {
        const Vector2 a = p[i], b = p[(i + 1) % p.size()];
        const float cross = (b.x - a.x) * (d.c.y - a.y) - (d.c.x - a.x) * (b.y - a.y);
        if (a.y <= d.c.y) {
            if (b.y > d.c.y && cross > 0) ++wn;
        } else if (b.y <= d.c.y && cross < 0) {
            --wn;
        }
        best = std::min(best, MathDistSqToSegment2(d.c, a, b));
    }
    return wn != 0 && best > d.r * d.r;
}

uint32_t s_sink = 0;

void RunTree(void*) {
    Data& d = Get();
    uint32_t n = 0;
    for (size_t z = 0; z < d.zones.size(); ++z)
        for (const Disc& disc : d.discs) n += CZoneBsp::ContainsDisc(&d.pop, d.zones[z], disc.c, disc.r);
    s_sink += n;
}

void RunBrute(void*) {
    Data& d = Get();
    uint32_t n = 0;
    for (size_t z = 0; z < d.polys.size(); ++z)
        for (const Disc& disc : d.discs) n += BruteDisc(d.polys[z], disc) ? 1 : 0;
    s_sink += n;
}

double Best(void (*fn)(void*), int reps) {
    double best = 1e30;
    for (int k = 0; k < reps; ++k) best = std::min(best, HvBenchSeconds(fn, nullptr));
    return best;
}

} // namespace

HV_BENCH(ZoneContainsDisc, 5) {
    RunTree(nullptr);
    HvBenchKeep(s_sink);
    return Get().discs.size() * Get().zones.size();
}

HV_BENCH_UNIT(ZoneDiscRatio, 1, "items") {
    Get();
    const double tree = Best(&RunTree, 5), brute = Best(&RunBrute, 5);
    HvBenchReport("ZoneContainsDisc", "%.2f ms, brute force %.2f ms: ratio %.2f (target at least 3.00)", tree * 1e3,
                  brute * 1e3, brute / tree);
    HvBenchKeep(s_sink);
    return 0;
}
