// Map visibility over hilly terrain: a frame after the eye moved into the next grid cell (a
// sweep), a frame with nothing changed, each as a share of a 16.7 ms frame (targets 0.1 and
// 0.01), and the full rebuild after a reset beside them.
#include "bench/support/HvBench.h"

#include "Base/rtl/Prop.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnMap.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFrame = 1.0 / 60.0;

struct Eye {
    Vector3 eye;
    uint32_t flags;
};

void UpdateOnce(void* arg) {
    Eye* e = static_cast<Eye*>(arg);
    e->flags = MapVisUpdate(e->eye, 1e9f);
}

void Hills(ITerrain::CTerrain* t) {
    for (uint32_t y = 0; y <= t->height; ++y)
        for (uint32_t x = 0; x <= t->width; ++x)
            *t->map.heights.At(x, y) = -400.0f - 900.0f * float(std::sin(x * 0.031) * std::cos(y * 0.027)) -
                                       300.0f * float(std::sin(x * 0.11 + y * 0.07));
}

} // namespace

HV_BENCH(MapVisUpdate, 1) {
    PropContext* context = PropContextCreate(PropInteractive | PropNoCreate);
    PropSetCurrent(context);
    MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
    MapSetCurrent(MapCreate(MapFormClient, {3072.0f * 48, 3072.0f * 48}, &progress));
    Hills(static_cast<ITerrain::CTerrain*>(MapGetCurrent()->terrain));
    MapVisReset();

    Eye e{{1000, 1000, -1200}, 0};
    const double rebuild = HvBenchSeconds(&UpdateOnce, &e);
    double sweep = 1e30, still = 1e30;
    uint32_t sweeps = 0;
    for (int round = 0; round < 20; ++round) {
        // Into the neighbouring grid cell of the same block: a sweep, no rebuild.
        e.eye.x = round % 2 ? 1000.0f : 1200.0f;
        sweep = std::min(sweep, HvBenchSeconds(&UpdateOnce, &e));
        sweeps += e.flags & MapVisRebuilt;
        still = std::min(still, HvBenchSeconds(&UpdateOnce, &e));
    }
    // The same sweeps by the plain walk, for the ratio.
    MapVisUsePlainRays(1);
    double plain = 1e30;
    for (int round = 0; round < 20; ++round) {
        e.eye.x = round % 2 ? 1000.0f : 1200.0f;
        plain = std::min(plain, HvBenchSeconds(&UpdateOnce, &e));
    }
    MapVisUsePlainRays(0);
    HvBenchReport("MapVisUpdate",
                  "sweep frame %.3f ms = %.3f of a frame (target <= 0.1; by the plain walk %.3f ms); unchanged "
                  "frame %.4f ms = %.4f (target <= 0.01); full rebuild after a reset %.3f ms%s",
                  sweep * 1e3, sweep / kFrame, plain * 1e3, still * 1e3, still / kFrame, rebuild * 1e3,
                  sweeps == 20 ? "" : ", FAILED: a move did not sweep");
    HvBenchAtMost("MapVisUpdate", "sweep frame: share of a frame", sweep / kFrame, 0.1);
    HvBenchAtMost("MapVisUpdate", "unchanged frame: share of a frame", still / kFrame, 0.01);
    MapSetCurrent(nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(context);
    return 41;
}
