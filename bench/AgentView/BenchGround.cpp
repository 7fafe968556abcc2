// Agent view figures for the ground marks: the shadows' distance sort of 200 live shadows
// beside std::sort on the same keys (target: within 1.5x), and a footprint on sloped terrain
// crossing four terrain cells beside one inside a single cell (target: at most 3x).
#include "Base/rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "bench/Model/BenchModelSupport.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kShadows = 200;
constexpr uint32_t kSortRounds = 1000;

std::vector<HShadow> s_shadows;
std::vector<Vector3> s_places; // kSortRounds x kShadows positions
std::vector<float> s_keys;

// Fills 200,000 positions before any timing, so generating them costs neither side. The seed is
// fixed, which gives the same places on each run; x and y lie in -10,000 to 9,999.
void Places() {
    s_places.resize(size_t(kSortRounds) * kShadows);
    uint32_t x = 777;
    for (Vector3& p : s_places) {
        x = x * 1664525u + 1013904223u;
        p.x = float((x >> 8) % 20000) - 10000.0f;
        x = x * 1664525u + 1013904223u;
        p.y = float((x >> 8) % 20000) - 10000.0f;
        p.z = 0.0f;
    }
}

void SortShadows(void*) {
    for (uint32_t r = 0; r < kSortRounds; ++r) {
        const Vector3* p = &s_places[size_t(r) * kShadows];
        // New positions go in before each sort, so the order left by the last round does not
        // already suit this one. This write is inside the timed run, as is the building of the
        // keys in SortStd.
        for (uint32_t i = 0; i < kShadows; ++i) AgentShadowFromHandle(s_shadows[i])->position = p[i];
        AgentShadowSort({0, 0, 0});
    }
}

void SortStd(void*) {
    for (uint32_t r = 0; r < kSortRounds; ++r) {
        const Vector3* p = &s_places[size_t(r) * kShadows];
        s_keys.resize(kShadows);
        // Squared distance from the origin, the same point SortShadows passes to its sort. Leaving
        // out the square root does not change the order.
        for (uint32_t i = 0; i < kShadows; ++i) s_keys[i] = p[i].x * p[i].x + p[i].y * p[i].y + p[i].z * p[i].z + 0.0001f;
        std::sort(s_keys.begin(), s_keys.end());
    }
    HvBenchKeep(s_keys[0]);
}

// ---- Footprints ---------------------------------------------------------------------------------

constexpr uint32_t kPrints = 4000;

// The prints reach at most about 98,300 on either axis (15 blocks of 6,144, plus 63 cells of 96
// and the offset), so they all lie well inside this rectangle.
uint32_t MapRect(Rect* r) {
    *r = {-200000.0f, -200000.0f, 200000.0f, 200000.0f};
    return 1;
}
float Slope(const PathPos& p, float) { return 0.3f * p.x - 0.2f * p.y; }
uint32_t Normal(const PathPos&, Vector3* n, float) {
    *n = {-0.28f, 0.19f, -0.94f};
    return 1;
}

// Both kinds of print share this counter, and each run moves on to another block of 64 by 64
// cells. Run 17 starts at (6144, 6144); after 256 runs the blocks repeat.
uint32_t s_origin = 0;
// Prints inside one terrain cell (the diagonal misses them) or on the corner of four cells.
void PrintsAt(bool crossing) {
    const FootprintStep step{{1.0f, 0.0f, 0.0f}, 1.0f, 0};
    for (uint32_t i = 0; i < kPrints; ++i) {
        const float cx = 96.0f * float(i % 64) + 96.0f * 64.0f * float(s_origin % 16);
        const float cy = 96.0f * float(i / 64) + 96.0f * 64.0f * float(s_origin / 16 % 16);
        // Cells are 96 wide, so multiples of 96 are corners. With s_origin 0, print 65 has cx = cy
        // = 96: crossing puts it at (96, 96), inside at (116, 156).
        const float x = crossing ? cx : cx + 20.0f, y = crossing ? cy : cy + 60.0f;
        FootprintAdd(PathPos{x, y, 0, 0}, Vector3{x, y, 0.3f * x - 0.2f * y}, step);
    }
    ++s_origin;
}
void PrintsInside(void*) { PrintsAt(false); }
void PrintsCrossing(void*) { PrintsAt(true); }

} // namespace

HV_BENCH(ShadowSortVsStdSort, 1) {
    AgentShadowInit(); // no device: no slots, every shadow stays where it is and the sort runs each frame
    for (uint32_t i = 0; i < kShadows; ++i)
        s_shadows.push_back(AgentShadowCreateMeasured(HModel::None, 0, {float(i), 0, 0}, 0));
    Places();
    double ours = 1e9, std = 1e9;
    std::vector<double> ratios;
    for (int k = 0; k < 9; ++k) {
        // The two sides run back to back, so a slow spell on the machine tends to affect both
        // halves of a ratio.
        const double a = HvBenchSeconds(&SortShadows, nullptr), b = HvBenchSeconds(&SortStd, nullptr);
        ours = std::min(ours, a);
        std = std::min(std, b);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    HvBenchReport("ShadowSort",
                  "AgentShadowSort of %u live shadows: %.2f us, std::sort of the keys %.2f us; best times %.2f, "
                  "per-run ratio median %.2f (target 1.50)",
                  kShadows, ours * 1e6 / kSortRounds, std * 1e6 / kSortRounds, ours / std, ratios[ratios.size() / 2]);
    HvBenchAtMost("ShadowSort", "per-run ratio median", ratios[ratios.size() / 2], 1.5);
    // The handles are closed before the shadow system shuts down, and the list is emptied so that
    // no closed handle stays in it.
    for (HShadow h : s_shadows) HandleClose(reinterpret_cast<HandleRecord*>(h));
    s_shadows.clear();
    AgentShadowShutdown();
    return kShadows * kSortRounds;
}

HV_BENCH(FootprintAcrossFourCells, 1) {
    HvBenchInstallPlatform(); // the device's start needs the workers, also when this case runs alone
    DxStubRegister();
    DxStubRecordBegin();
    HGrDevice device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
    GrDeviceSetDefault(device);
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    PropContext* ctx = PropContextCreate(PropInteractive);
    PropSetCurrent(ctx);
    // The map calls are set before FootprintInit and the first print, so the slope is in place for
    // both.
    AgentMapCalls calls{};
    calls.MapGetRect = &MapRect;
    calls.MapGetAltitude = &Slope;
    calls.MapGetGroundNormal = &Normal;
    AgentSetMapCalls(&calls);
    FootprintInit();
    double inside = 1e9, crossing = 1e9;
    std::vector<double> ratios;
    for (int k = 0; k < 7; ++k) {
        // Crossing is the numerator here: a ratio of 2 means a print over four cells costs twice
        // one inside a cell.
        const double a = HvBenchSeconds(&PrintsCrossing, nullptr), b = HvBenchSeconds(&PrintsInside, nullptr);
        crossing = std::min(crossing, a);
        inside = std::min(inside, b);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    HvBenchReport("FootprintCut",
                  "FootprintAdd on a slope: across four terrain cells %.2f us, inside one cell %.2f us; best times "
                  "%.2f, per-run ratio median %.2f (target at most 3.00)",
                  crossing * 1e6 / kPrints, inside * 1e6 / kPrints, crossing / inside, ratios[ratios.size() / 2]);
    HvBenchAtMost("FootprintCut", "per-run ratio median", ratios[ratios.size() / 2], 3.0);
    FootprintShutdown();
    // The map calls are taken away only after the footprints have shut down, and the device is
    // closed after the property context is gone.
    AgentSetMapCalls(nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(ctx);
    HandleClose(reinterpret_cast<HandleRecord*>(device));
    DxStubRecordEnd();
    BenchModelRestore();
    return kPrints;
}
