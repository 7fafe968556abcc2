// The world map view's frame: Update plus Draw of the animated view with a visible rectangle of
// 4 x 3 tiles on the largest world layout (16 x 32 tiles) and on a small one (8 x 16), on a back
// end that takes every command and does nothing, with no tile pictures (the tiles stay empty:
// the frame is the view's own layers). Reported: each frame time, the ratio of the two (target
// at most 1.2: the time follows what is visible), the largest world's share of a 16.7 ms frame
// (target under 5 %) and the view's own heap calls in the steady frames (target 0, the renderer's
// end of frame left out), counted through
// link-time wrappers of the C runtime allocator.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/WorldMap/GmMapView.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace {
uint64_t s_heapCalls = 0;
bool s_counting = false;
} // namespace

extern "C" {
void* __wrap_malloc(size_t size) {
    if (s_counting) ++s_heapCalls;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    if (s_counting) ++s_heapCalls;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    if (s_counting) ++s_heapCalls;
    return __real_realloc(block, size);
}
}

namespace {

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

struct ViewFrame {
    GmMapView* view;
    float clock;
};

// The view's work (its heap calls counted), then the renderer's end of frame.
void OneFrame(void* arg) {
    auto* f = static_cast<ViewFrame*>(arg);
    const bool counting = s_counting;
    f->view->Update(0.016f);
    f->view->Draw();
    f->view->DrawMarker();
    s_counting = false;
    GrDeviceEndFrame(HGrDevice::None);
    s_counting = counting;
}

void Frames(void* arg) {
    for (int i = 0; i < 200; ++i) OneFrame(arg);
}

// The steady frame time of world `world`'s animated view over 4 x 3 tiles, and its heap calls.
double ViewFrameTime(uint32_t world, uint64_t* heapCalls) {
    GmMapView view;
    view.Create(world, 1);
    view.SetOpacity(1.0f);
    view.SetZoomBlend(0.9f); // tiles, detail and every overlay
    view.SetMarkers(1, {600.0f, 600.0f}, {700.0f, 700.0f});
    const Rect r{256.0f, 256.0f, 256.0f + 4 * 512.0f - 1.0f, 256.0f + 3 * 512.0f - 1.0f};
    view.SetViewRect(r);
    view.SetCameraRect(r);
    ViewFrame f{&view, 0.0f};
    for (int i = 0; i < 20; ++i) OneFrame(&f);
    s_heapCalls = 0;
    s_counting = true;
    Frames(&f);
    s_counting = false;
    *heapCalls = s_heapCalls;
    double best = 1e9;
    for (int k = 0; k < HvBenchPick(31, 1); ++k) best = std::min(best, HvBenchSeconds(&Frames, &f) / 200);
    view.Destroy();
    return best;
}

} // namespace

HV_BENCH_UNIT(WorldMapViewFrames, 1, "frames") {
    static const bool s_installed = [] {
        HvBenchInstallPlatform();
        GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
        return true;
    }();
    (void)s_installed;
    PropContext* context = PropContextCreate(PropInteractive);
    PropSetCurrent(context);
    TimeSetSimulated(1000, 130000000000000000ull);
    PropSet(PropSlotCharacter, CharCliContextCreate());
    uint64_t heapLarge = 0, heapSmall = 0;
    const double large = ViewFrameTime(0, &heapLarge); // 16 x 32 tiles
    const double small = ViewFrameTime(6, &heapSmall); // 8 x 16 tiles
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    PropSet(PropSlotCharacter, nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(context);
    const double ratio = std::max(large, small) / std::max(1e-12, std::min(large, small));
    HvBenchReport("map view", "Update + Draw, 4 x 3 tiles: largest world %.4f ms, small world %.4f ms, ratio %.2f "
                  "(target <= 1.2); %.3f %% of a 16.7 ms frame (target < 5); heap calls in 200 steady frames: %llu "
                  "and %llu (target 0)", large * 1000, small * 1000, ratio, large * 1000 / 16.7 * 100,
                  static_cast<unsigned long long>(heapLarge), static_cast<unsigned long long>(heapSmall));
    HvBenchAtMost("map view", "largest against small world", ratio, 1.2);
    HvBenchAtMost("map view", "share of a 16.7 ms frame in percent", large * 1000 / 16.7 * 100, 5.0);
    HvBenchAtMost("map view", "heap calls per steady frame", double(heapLarge + heapSmall) / 400.0, 0.0);
    return 50;
}
