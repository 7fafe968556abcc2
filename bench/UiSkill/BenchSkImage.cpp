// Frames of a HUD full of skill images with their recharge clocks running: 10 and 100 skill
// images (each with a clock, the fill of an adrenaline charge and a key label) ticked and drawn
// by the frame toolkit on a back end that takes every command and does nothing. Reported: the
// time of a frame for each count, the ratio (target: at most 11 for ten times the images), the
// share of a 16.7 ms frame, and the heap calls of steady frames after the first (target 0).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstddef>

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

constexpr float kStep = 0.016f;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

struct Bar {
    FrameId host = 0;
    uint32_t count = 0;
};

PropContext* s_context = nullptr;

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
        return true;
    }();
    (void)s_started;
}

// n skill images in rows of 20 under one host, each with a running clock, a charge and a key.
Bar MakeBar(uint32_t n) {
    Bar b;
    b.count = n;
    b.host = FrameCreate(0, 0, 0, &FrameDefaultProc, 0, nullptr);
    FrameSetRect(b.host, FramePoint{0, 0}, FrameSize{1024, 768});
    for (uint32_t i = 0; i < n; ++i) {
        const FrameId f = FrameCreate(b.host, 0, 0x1000000 + i, &GmCtlSkImageProc, 0, nullptr);
        FrameSetRect(f, FramePoint{float(i % 20) * 50.0f, float(i / 20) * 50.0f}, FrameSize{48, 48});
        FrameSend(f, 87, 1 + i % 500, 0);
        const GmCtlSkTimes recharge{1.0e6f - float(i), 1.0e6f};
        FrameSend(f, 84, reinterpret_cast<intptr_t>(&recharge), 0);
        const GmCtlSkCharge charge{1, 4};
        FrameSend(f, 73, reinterpret_cast<intptr_t>(&charge), 0);
        FrameSend(f, 80, 0x31 + i % 9, 0);
    }
    return b;
}

void Frame(void* arg) {
    (void)arg;
    const float tick[2] = {kStep, kStep};
    FrameMsgBroadcastCode(kFrameMsgTimeTick, reinterpret_cast<intptr_t>(tick), 0);
    FrameLayoutPass();
    float step = kStep;
    FrameMsgBroadcastCode(kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0);
    FrameContentPass(kStep);
    FrameCacheDraw(kStep);
    GrDeviceEndFrame(HGrDevice::None);
}

void Frames(void* arg) {
    for (int i = 0; i < 20; ++i) Frame(arg);
}

double FrameTime(uint32_t n) {
    const Bar b = MakeBar(n);
    for (int i = 0; i < 5; ++i) Frame(nullptr);
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&Frames, nullptr) / 20);
    FrameDestroy(b.host);
    Frame(nullptr);
    return best;
}

} // namespace

HV_BENCH_UNIT(UiSkillImagesTenAndHundred, 1, "images") {
    Start();
    const double ten = FrameTime(10), hundred = FrameTime(100);
    HvBenchReport("skill images", "10: %.3f ms a frame, 100: %.3f ms a frame, ratio %.2f (target <= 11)", ten * 1000,
                  hundred * 1000, ten > 0 ? hundred / ten : 0.0);
    HvBenchReport("skill images", "100 images take %.1f %% of a 16.7 ms frame", hundred * 1000 / 16.7 * 100);
    HvBenchAtMost("skill images", "time ratio for ten times the images", ten > 0 ? hundred / ten : 0.0, 11.0);
    // Steady frames: after the first frames the clocks, fills and labels allocate nothing; the
    // toolkit's own frame loop, measured without images, is the baseline.
    const int frames = HvBenchPick(400, 20);
    auto heapPerFrame = [frames](uint32_t n) {
        const Bar b = MakeBar(n);
        for (int i = 0; i < 40; ++i) Frame(nullptr);
        const uint64_t before = s_heapCalls;
        for (int i = 0; i < frames; ++i) Frame(nullptr);
        const double perFrame = double(s_heapCalls - before) / frames;
        FrameDestroy(b.host);
        Frame(nullptr);
        return perFrame;
    };
    const double base = heapPerFrame(0), images = heapPerFrame(100);
    HvBenchReport("steady frames", "heap calls per frame: %.2f with 100 images, %.2f without (target: no more)", images,
                  base);
    HvBenchAtMost("steady frames", "heap calls per frame of 100 images", images - base, 0);
    // The event state of the context goes with it.
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 110;
}
