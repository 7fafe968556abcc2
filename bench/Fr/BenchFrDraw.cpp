// The frames' retained drawing at scale: 500 frames (50 windows of 10 children, each with a
// background and a content quad) drawn frame after frame into a back end that only counts
// what it receives. A steady frame replays the render cache's commands; beside it, the same
// frame with the drawing order collected and the commands built again every time, the
// yardstick for what retaining them saves, and whether a steady frame still grows the heap.
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Os/OsWin.h"

#include "bench/support/HvBench.h"

namespace {

constexpr uint32_t kWindows = 50;
constexpr uint32_t kChildren = 10;

uint64_t s_records = 0;

uint32_t CountingBackEnd(uint32_t, uint32_t byteCount, const void* records) {
    const auto* p = static_cast<const uint8_t*>(records);
    for (uint32_t at = 0; at + 8 <= byteCount;) {
        const auto* r = reinterpret_cast<const GrDdiCommand*>(p + at);
        if (r->size < 8) break;
        ++s_records;
        at += r->code == GrDdiCmdDrawBatch ? 16 : r->size;
    }
    return GrDdiOk;
}

HGrMaterial s_material = HGrMaterial::None;
// (windows.h declares a function of the same name as the rectangle type.)
const struct FrameRect kQuad = {0, 0, 8, 8};

intptr_t QuadProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawContent) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wp);
        for (uint32_t layer : {0u, 6u})
            if ((rec->layerMask >> layer) & 1)
                FrameAddImage(msg->frame, kQuad, s_material, FramePoint{0, 0}, FramePoint{1, 1}, layer, nullptr);
    }
    return FrameDefaultProc(msg, wp, lp);
}

struct Scene {
    HGrDevice device = HGrDevice::None;
};

Scene& Setup() {
    static Scene scene = [] {
        Scene s;
        GrDdiSetBackEnd(GrBackEndStub, &CountingBackEnd);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        s.device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        GrDeviceSetDefault(s.device);
        const Color32 white = 0xFFFFFFFFu;
        s_material = GrMaterialCreateSolid(&white, 0x3E0, 0);
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        FrStartup();
        for (uint32_t w = 0; w < kWindows; ++w) {
            FrameId window = FrameCreate(0, kFrameStylePopup, w, QuadProc, 0, nullptr);
            FrameSetRect(window, FramePoint{float(w * 16 % 900), float(w * 12 % 600)}, FrameSize{120, 140});
            for (uint32_t c = 0; c < kChildren; ++c) {
                FrameId child = FrameCreate(window, 0, c, QuadProc, 0, nullptr);
                FrameSetRect(child, FramePoint{4, float(4 + c * 12)}, FrameSize{100, 10});
            }
        }
        FrameLayoutPass();
        FrameContentPass(0.016f);
        return s;
    }();
    return scene;
}

void DrawFrame(Scene& s) {
    FrameLayoutPass();
    FrameContentPass(0.016f);
    FrameCacheDraw(0.016f);
    GrDeviceEndFrame(s.device);
}

} // namespace

HV_BENCH_UNIT(FrSteadyFrame500, 9, "ui frames") {
    Scene& s = Setup();
    DrawFrame(s);
    return kWindows * (kChildren + 1);
}

HV_BENCH_UNIT(FrSteadyFrameYardstick, 1, "ui frames") {
    Scene& s = Setup();
    DrawFrame(s);
    auto steady = [](void* a) {
        for (int r = 0; r < 200; ++r) DrawFrame(*static_cast<Scene*>(a));
    };
    auto rebuilt = [](void* a) {
        for (int r = 0; r < 200; ++r) {
            FrameCacheInvalidateOrder();
            DrawFrame(*static_cast<Scene*>(a));
        }
    };
    const double rebuiltSeconds = HvBenchSeconds(rebuilt, &s);
    DrawFrame(s);
    const size_t before = HvBenchPrivateBytes();
    const double steadySeconds = HvBenchSeconds(steady, &s);
    const size_t after = HvBenchPrivateBytes();
    HvBenchReport("retained drawing", "steady frame %.3f ms, order and commands rebuilt every frame %.3f ms",
                  steadySeconds * 1000 / 200, rebuiltSeconds * 1000 / 200);
    HvBenchReport("steady frames", "private bytes grew by %lld over 200 frames",
                  static_cast<long long>(after) - static_cast<long long>(before));
    return kWindows * (kChildren + 1);
}
