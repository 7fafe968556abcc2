// The character doll's per-frame work: 1 and 10 dolls stepped and drawn once a frame (springs,
// the interactive preset's zoom fit, camera, lights, the backdrop's scroll and tint, the model's
// step) over a model layer that answers at once, on the renderer's null back end; each frame
// ends its scene. Reported: the time of one
// frame for each count, the ratio (target: at most 11 for ten times the dolls) and one doll's
// share of a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmSocialTest.h"
#include "bench/Ctl/BenchCtlScene.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <vector>

namespace {

PropContext* s_context = nullptr;

// A model layer that answers at once: a measurable model with the preset links.
uintptr_t Create(uint32_t, uint32_t, uint32_t, HModel* model) {
    *model = HModel(0x600);
    return 0x500;
}
uint32_t Accept(uintptr_t, uint32_t) { return 1; }
void Part(uintptr_t, uint32_t, uint32_t, uint32_t) {}
void Masks(uintptr_t, uint32_t) {}
void Tabard(uintptr_t, const GuildTabard*, uint32_t) {}
void Source(uintptr_t, uint32_t) {}
void NoTabard(uintptr_t) {}
uintptr_t Duplicate(uintptr_t c) { return c; }
HModel ModelOf(uintptr_t) { return HModel(0x600); }
void Close(uintptr_t) {}
void Apply(uintptr_t, HModel, const uint32_t*, const uint32_t*, uint32_t, uint32_t) {}
uint32_t Exists(uint32_t) { return 1; }
uint32_t Yes(HModel) { return 1; }
void Render(HModel, Array<HGrModel>*, float, uint32_t) {}
void Links(HModel, uint32_t, Array<Vector3>* positions, Array<Vector3>* directions) {
    positions->Add(Vector3{0.0f, 0.0f, -50.0f});
    directions->Add(Vector3{0.0f, 1.0f, 0.0f});
}
void Bounds(HModel, uint32_t, float* radius, float* top, float* bottom) {
    *radius = 10.0f;
    *top = 70.0f;
    *bottom = 0.0f;
}
float Height(HModel) { return 0.0f; }
float Scale(HModel) { return 1.0f; }
void SetScale(HModel, float) {}
void Opacity(HModel, uint32_t) {}
uint32_t NoLightFlag() { return 0; }

void Start() {
    HvBenchInstallPlatform();
    s_context = PropContextCreate(PropInteractive);
    PropSetCurrent(s_context);
    TimeSetSimulated(1000, 130000000000000000ull);
    // The cases of this program share one process: the toolkit may run already, or may have
    // been shut down by a case before this one.
    if (!FrRootRecord()) {
        BenchCtlStartFrames();
        if (!FrRootRecord()) FrStartup();
    }
    static const GmDollHooks hooks{&Create, &Accept, &Part,   &Masks, &Tabard, &Source,  &NoTabard, &Duplicate,
                                   &ModelOf, &Close, &Apply,  &Exists, &Yes,   &Yes,     &Render,   &Links,
                                   &Bounds,  &Height, &Scale, &SetScale, &Opacity, &NoLightFlag};
    GmDollSetHooks(&hooks);
}

// A frame of every doll stepped and drawn.
void Frame(void* arg) {
    for (FrameId doll : *static_cast<std::vector<FrameId>*>(arg)) {
        FrameCustomDrawRecord draw{0.016f, 0, 0, 200, 300};
        FrameMsgSend(doll, kFrameMsgCustomDraw, reinterpret_cast<intptr_t>(&draw), 0);
    }
    GrDeviceEndScene(HGrDevice::None); // the frame's models go to the back end and are released
}

// Seconds of one frame with n dolls (best of several runs).
double Time(uint32_t n) {
    std::vector<FrameId> dolls;
    for (uint32_t i = 0; i < n; ++i) {
        const FrameId doll = FrameCreate(0, kGmDollStyleBackdrop | kGmDollStyleCharScale, 100 + i, &GmDollProc, 0,
                                         L"Doll");
        FrameSetRect(doll, FramePoint{float(i) * 20.0f, 0}, FrameSize{200, 300});
        FrameSend(doll, kGmDollMsgAppearance, 0, 0);
        const GmDollInteraction zoom{1, 0, 2};
        FrameSend(doll, kGmDollMsgInteraction, reinterpret_cast<intptr_t>(&zoom), 0);
        const GmDollShowPreset preset{2, 1};
        FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
        dolls.push_back(doll);
    }
    FrameLayoutPass();
    for (uint32_t f = 0; f < HvBenchPick(400u, 5u); ++f) Frame(&dolls); // the first frames apply the pending presets
    // Both counts are timed in blocks of one length (see HvBenchSecondsPerCall).
    const double best = HvBenchSecondsPerCall(&Frame, &dolls, HvBenchPick(25, 1));
    for (FrameId doll : dolls) FrameDestroy(doll);
    return best;
}

} // namespace

HV_BENCH_UNIT(UiDollFrame1And10, 1, "dolls") {
    Start();
    // The counts take turns, so that a change in the machine's load between them does not pass
    // for a cost of the count.
    double one = 1e9, ten = 1e9;
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        one = std::min(one, Time(1));
        ten = std::min(ten, Time(10));
    }
    HvBenchReport("doll frame", "1: %.4f ms, 10: %.4f ms, ratio %.2f (target <= 11)", one * 1000, ten * 1000,
                  one > 0 ? ten / one : 0.0);
    HvBenchReport("doll frame", "one doll takes %.3f %% of a 16.7 ms frame", one * 1000 / 16.7 * 100);
    HvBenchAtMost("doll frame", "time ratio for ten times the dolls", one > 0 ? ten / one : 0.0, 11.0);
    GmDollSetHooks(nullptr);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 11;
}
