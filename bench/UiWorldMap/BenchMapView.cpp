// The world map view's frame: Update plus Draw of the animated view with a visible rectangle of
// 4 x 3 tiles on the largest world layout (16 x 32 tiles) and on a small one (8 x 16), on a back
// end that takes every command and does nothing, with no tile pictures (the tiles stay empty:
// the frame is the view's own layers). Reported: each frame time, the ratio of the two (target
// at most 1.2: the time follows what is visible), the largest world's share of a 16.7 ms frame
// (target under 5 %) and the view's own heap calls in the steady frames (target 0, the renderer's
// end of frame left out), counted through
// link-time wrappers of the C runtime allocator.
// The marker layer: one steady frame (Update and Draw) with 16, 160 and 1,600 markers after one
// zoom change and its rebuild: the 1,600 frame against the 160 one (target at most 10.5) and the
// steady frames' heap calls (target 0).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Ui/WorldMap/GmMapWindowLayers.h"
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

void InstallRenderer() {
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
}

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

namespace {

struct MarkerFrame {
    CMapMarkerLayer* layer;
};

void MarkerOneFrame(void* arg) {
    auto* f = static_cast<MarkerFrame*>(arg);
    const bool counting = s_counting;
    f->layer->Update(0.016f);
    f->layer->Draw();
    s_counting = false;
    GrDeviceEndFrame(HGrDevice::None);
    s_counting = counting;
}

void MarkerFrames(void* arg) {
    for (int i = 0; i < 100; ++i) MarkerOneFrame(arg);
}

// The steady frame time with n markers spread over the area, the rebuild frame's time, and the
// steady frames' heap calls.
double MarkerFrameTime(uint32_t n, double* rebuild, uint64_t* heapCalls) {
    const GmMapArea area{0, 0, 4000, 4000};
    const Rect map{0.0f, 0.0f, 4000.0f * 96.0f, 4000.0f * 96.0f};
    auto& markers = CharCliCtx()->markers;
    markers.assign(n + 1, CharCliMarker{});
    for (uint32_t id = 1; id <= n; ++id) {
        const float x = float((id * 7919u) % 4000u) * 96.0f, y = float((id * 104729u) % 4000u) * 96.0f;
        markers[id] = CharCliMarker{id, SvcPathPos{x, y, 0, 0}, 0, 1, 0, L""};
    }
    CMapWindowViewDialog view(0, MapWindowPlace{2, area, area}, map, true);
    view.size = {400.0f, 300.0f};
    CMapMarkerLayer layer(&view);
    MarkerFrame f{&layer};
    MarkerOneFrame(&f);
    layer.OnZoomChanged();
    const double t = HvBenchSeconds(&MarkerOneFrame, &f);
    *rebuild = t;
    s_heapCalls = 0;
    s_counting = true;
    MarkerFrames(&f);
    s_counting = false;
    *heapCalls = s_heapCalls;
    double best = 1e9;
    for (int k = 0; k < HvBenchPick(15, 1); ++k) best = std::min(best, HvBenchSeconds(&MarkerFrames, &f) / 100);
    return best;
}

} // namespace

HV_BENCH_UNIT(WorldMapMarkerFrames, 1, "frames") {
    InstallRenderer();
    PropContext* context = PropContextCreate(PropInteractive);
    PropSetCurrent(context);
    TimeSetSimulated(1000, 130000000000000000ull);
    PropSet(PropSlotCharacter, CharCliContextCreate());
    const uint32_t counts[3] = {16, 160, 1600};
    double steady[3], rebuild[3];
    uint64_t heap[3];
    for (int k = 0; k < 3; ++k) steady[k] = MarkerFrameTime(counts[k], &rebuild[k], &heap[k]);
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    PropSet(PropSlotCharacter, nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(context);
    const double ratio = steady[1] > 0 ? steady[2] / steady[1] : 0.0;
    HvBenchReport("marker layer", "steady frame with 16, 160, 1,600 markers: %.4f, %.4f, %.4f ms; the frame after a "
                  "zoom change: %.4f, %.4f, %.4f ms; 1,600 against 160: %.2f (target <= 10.5); heap calls in 100 "
                  "steady frames: %llu, %llu, %llu (target 0)", steady[0] * 1000, steady[1] * 1000, steady[2] * 1000,
                  rebuild[0] * 1000, rebuild[1] * 1000, rebuild[2] * 1000, ratio,
                  static_cast<unsigned long long>(heap[0]), static_cast<unsigned long long>(heap[1]),
                  static_cast<unsigned long long>(heap[2]));
    HvBenchAtMost("marker layer", "1,600 markers against 160", ratio, 10.5);
    HvBenchAtMost("marker layer", "heap calls per steady frame", double(heap[0] + heap[1] + heap[2]) / 300.0, 0.0);
    return 300;
}

HV_BENCH_UNIT(WorldMapViewFrames, 1, "frames") {
    InstallRenderer();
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
