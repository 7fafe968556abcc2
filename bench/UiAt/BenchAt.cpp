// The agent tags' frame step (AtUpdate: every name tag projected, placed, ordered and pushed
// apart, the frames moved) on a back end that takes every command and does nothing: name tags
// spread so that none overlaps, over 100 and 1,000 agents (target: 1,000 at most 10.5 times
// 100, and under 10 % of a 16.7 ms frame), the heap calls of steady steps (target 0), and 50
// tags on one spot, where every tag is pushed past all before it (reported, no target); the
// floating tags' frame update (below).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInternal.h"
#include "Text/TextApi.h"
#include "Ui/At/AtApi.h"
#include "Ui/At/AtBase.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

static uint64_t s_heapCalls = 0;

void* __wrap_malloc(size_t size) {
    ++s_heapCalls;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    ++s_heapCalls;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    ++s_heapCalls;
    return __real_realloc(block, size);
}
}

namespace {

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

// Agent n + 1 projects to the n-th point (the camera transforms are the identity).
std::vector<Vector3> g_agents;
PropContext* s_context = nullptr;

// What Start set up goes before the platform layer does (the exit handler runs before the
// platform's own, installed earlier).
void Stop() {
    AtSetHooks(nullptr);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
}

void Start() {
    static const bool s_started = [] {
        HvBenchInstallPlatform();
        s_context = PropContextCreate(PropInteractive);
        PropSetCurrent(s_context);
        TimeSetSimulated(1000, 130000000000000000ull);
        GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
        GrFontInstall();
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        FrStartup();
        AtHooks h = AtDefaultHooks();
        h.ViewSize = [](uint32_t* w, uint32_t* hh) {
            *w = 1024;
            *hh = 768;
        };
        h.CameraEye = [](Vector3* eye) { *eye = Vector3{0.0f, 0.0f, 0.0f}; };
        h.AgentValid = [](AgentId a) -> uint32_t { return a != 0 && a <= g_agents.size() ? 1 : 0; };
        h.AgentPosition = [](AgentId a, Vector3* out) { *out = g_agents[a - 1]; };
        h.AgentHeight = [](AgentId) { return 70.0f; };
        h.AgentStatusFlags = [](AgentId) { return 0u; };
        h.PrefFlag = [](uint32_t) { return 1u; }; // no per-frame fade: the step alone is measured
        h.PrefNumber = [](uint32_t) { return 50u; };
        h.AgentAllegiance = [](AgentId) { return 3u; };
        AtSetHooks(&h);
        std::atexit(&Stop);
        return true;
    }();
    (void)s_started;
}

// n name tags under one host; spread: a grid over the screen, else all on one spot.
FrameId MakeTags(uint32_t n, bool spread) {
    g_agents.resize(n);
    const uint32_t columns = 40;
    for (uint32_t i = 0; i < n; ++i) {
        const float u = spread ? -0.95f + 1.9f * float(i % columns) / float(columns) : 0.0f;
        const float v = spread ? -0.95f + 1.9f * float(i / columns) / 26.0f : 0.0f;
        g_agents[i] = Vector3{u, v, -1.0f}; // 2 inches below: depth 1
    }
    const FrameId host = FrameCreate(0, 0, 0, &FrameDefaultProc, 0, nullptr);
    FrameSetRect(host, FramePoint{0, 0}, FrameSize{1024, 768});
    const wchar_t* name = TextEncode(3);
    for (uint32_t i = 0; i < n; ++i) {
        const AtNameInfo info{AgentId(i + 1), 1, 1, name, -6, 0, 0, 0, nullptr, 0, 0};
        FrameCreate(host, 0x100, kAtRangeName + i + 1, &AtNameProc, reinterpret_cast<intptr_t>(&info), nullptr);
    }
    FrameLayoutPass();
    return host;
}

void Step(void*) {
    GrTransLoadIdentity(GrStackProjection);
    GrTransLoadIdentity(GrStackView);
    AtUpdate(0);
}

// The median time of single steps (or frames). A step of 1,000 tags takes about half a
// millisecond: timed in blocks of many steps, it spans several of the scheduler's time slices on
// a busy machine, and the slices other programs take count as the step's time, while a block of
// the small case often fits in one slice; the ratio of the two then measures the machine's load.
// Single steps are timed alike at both sizes, and the median leaves out the few that another
// program interrupted.
double MedianStep(void (*step)(void*)) {
    std::vector<double> times(HvBenchPick(141, 1));
    for (double& t : times) t = HvBenchSeconds(step, nullptr);
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

double StepTime(uint32_t n, bool spread) {
    const FrameId host = MakeTags(n, spread);
    for (int i = 0; i < 3; ++i) {
        Step(nullptr);
        FrameLayoutPass();
    }
    const double median = MedianStep(&Step);
    FrameDestroy(host);
    return median;
}

} // namespace

HV_BENCH_UNIT(AtUpdateNameTags, 1, "steps") {
    Start();
    AtInitialize();
    const double small = StepTime(100, true), large = StepTime(1000, true);
    const double ratio = small > 0 ? large / small : 0.0, share = large * 1000 / 16.7 * 100;
    HvBenchReport("agent tags", "100 tags: %.4f ms, 1,000 tags: %.4f ms, ratio %.2f (target <= 10.5)", small * 1000,
                  large * 1000, ratio);
    HvBenchReport("agent tags", "1,000 tags take %.3f %% of a 16.7 ms frame (target < 10)", share);
    HvBenchAtMost("agent tags", "time ratio for ten times the tags", ratio, 10.5);
    HvBenchAtMost("agent tags", "share of a 16.7 ms frame in percent", share, 10.0);
    // Steady steps: after the first, the step allocates nothing.
    const FrameId host = MakeTags(1000, true);
    for (int i = 0; i < 3; ++i) {
        Step(nullptr);
        FrameLayoutPass();
    }
    const uint64_t before = s_heapCalls;
    for (int i = 0; i < 50; ++i) Step(nullptr);
    const uint64_t heap = s_heapCalls - before;
    FrameDestroy(host);
    HvBenchReport("agent tags", "heap calls in 50 steady steps of 1,000 tags: %llu (target 0)",
                  (unsigned long long)heap);
    HvBenchAtMost("agent tags", "heap calls of steady steps", double(heap), 0.0);
    const double pile = StepTime(50, false);
    HvBenchReport("agent tags", "50 tags on one spot: %.4f ms a step (no target)", pile * 1000);
    AtShutdown();
    return 20;
}

// ---- Floating tags ---------------------------------------------------------------------------------
// One frame's update of n live floating tags, texts and health numbers mixed, each over its own
// agent (target: 1,000 at most 10.5 times 100, under 10 % of a 16.7 ms frame), and the heap calls
// of steady frames once the numbers' models are built (target 0).

namespace {

FrameId MakeFloats(uint32_t n) {
    g_agents.resize(n);
    const uint32_t columns = 40;
    for (uint32_t i = 0; i < n; ++i) {
        const float u = -0.95f + 1.9f * float(i % columns) / float(columns);
        const float v = -0.95f + 1.9f * float(i / columns) / 26.0f;
        g_agents[i] = Vector3{u, v, 1.0f + 82.0f}; // the head anchor at depth 1
    }
    const FrameId host = FrameCreate(0, 0, 0, &FrameDefaultProc, 0, nullptr);
    FrameSetRect(host, FramePoint{0, 0}, FrameSize{1024, 768});
    const wchar_t* text = TextEncode(3);
    for (uint32_t i = 0; i < n; ++i) {
        const AgentId agent = AgentId(i + 1);
        GrTransLoadIdentity(GrStackProjection);
        GrTransLoadIdentity(GrStackView);
        if (i % 2) {
            const AtFloatInfo info{agent, 0, text, 0xFFFFFFFFu, 0, 0};
            FrameCreate(host, 0, kAtRangeFloat + agent, &AtFloatProc, reinterpret_cast<intptr_t>(&info), nullptr);
        } else {
            const AtModelNumberInfo info{agent, 0, nullptr, 0, 0, 0, 0, 0, 0, -int32_t(i % 5000) - 1};
            FrameCreate(host, 0, kAtRangeFloat + agent, &AtModelNumberProc, reinterpret_cast<intptr_t>(&info),
                        nullptr);
        }
    }
    FrameLayoutPass();
    return host;
}

// Frames short enough that no tag ends during the measurement.
void FloatFrame(void*) {
    GrTransLoadIdentity(GrStackProjection);
    GrTransLoadIdentity(GrStackView);
    const float record[2] = {0.00005f, 0.00005f};
    FrameMsgBroadcastCode(kFrameMsgUpdate, reinterpret_cast<intptr_t>(record), 0);
}

double FloatFrameTime(uint32_t n) {
    const FrameId host = MakeFloats(n);
    for (int i = 0; i < 3; ++i) {
        FloatFrame(nullptr);
        FrameLayoutPass();
    }
    const double median = MedianStep(&FloatFrame);
    FrameDestroy(host);
    return median;
}

} // namespace

HV_BENCH_UNIT(AtUpdateFloatingTags, 1, "frames") {
    Start();
    AtInitialize();
    const double small = FloatFrameTime(100), large = FloatFrameTime(1000);
    const double ratio = small > 0 ? large / small : 0.0, share = large * 1000 / 16.7 * 100;
    HvBenchReport("floating tags", "100 tags: %.4f ms, 1,000 tags: %.4f ms, ratio %.2f (target <= 10.5)",
                  small * 1000, large * 1000, ratio);
    HvBenchReport("floating tags", "1,000 tags take %.3f %% of a 16.7 ms frame (target < 10)", share);
    HvBenchAtMost("floating tags", "time ratio for ten times the tags", ratio, 10.5);
    HvBenchAtMost("floating tags", "share of a 16.7 ms frame in percent", share, 10.0);
    const FrameId host = MakeFloats(1000);
    for (int i = 0; i < 3; ++i) {
        FloatFrame(nullptr);
        FrameLayoutPass();
    }
    const uint64_t before = s_heapCalls;
    for (int i = 0; i < 50; ++i) FloatFrame(nullptr);
    const uint64_t heap = s_heapCalls - before;
    FrameDestroy(host);
    HvBenchReport("floating tags", "heap calls in 50 steady frames of 1,000 tags: %llu (target 0)",
                  (unsigned long long)heap);
    HvBenchAtMost("floating tags", "heap calls of steady frames", double(heap), 0.0);
    AtShutdown();
    return 20;
}
