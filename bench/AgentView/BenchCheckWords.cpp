// The frame check words a recorded or replayed run computes every frame: the first over 300
// drawn frames (id, rectangle, content models), the second over the camera and 100 or 1,000
// agent views (targets: 10x the views at most 11x the time; at 1,000 views at most 1 % of a
// 60 Hz frame).
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "bench/AgentView/BenchAvSupport.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>

namespace {

// Times two per-frame check words, FrameCacheCheckWord and AgentViewCheckWord, while the drawn
// frames stay fixed and the number of agent views changes. EnsureFrames builds and draws one set
// of windows and children on a stub back end. WordsSeconds then starts an agent world for the
// given view count, fills it, times BothWords over it and stops it again. The bench body compares
// 100 views with 1,000, both for cost and for growth.
constexpr uint32_t kWindows = 30, kChildren = 9; // 300 frames besides the root

uint32_t QuietBackEnd(uint32_t, uint32_t, const void*) { return GrDdiOk; }

HGrMaterial s_material = HGrMaterial::None;
const struct FrameRect kQuad = {0, 0, 8, 8};

// Answers a draw request with one image for each of layers 0 and 6 whose bit is set in the
// record's mask: 0x41 gives two images, 0x01 gives one. The message goes on to FrameDefaultProc in
// either case.
intptr_t QuadProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawContent) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wp);
        for (uint32_t layer : {0u, 6u})
            if ((rec->layerMask >> layer) & 1)
                FrameAddImage(msg->frame, kQuad, s_material, FramePoint{0, 0}, FramePoint{1, 1}, layer, nullptr);
    }
    return FrameDefaultProc(msg, wp, lp);
}

// The frames, made and drawn once; they stay for every case.
void EnsureFrames() {
    // The static's initializer runs on the first call only, so later calls add no frames and both
    // view counts are timed over the same set. Inside it the back end is set before the device is
    // created, and s_material before the content pass, since QuadProc draws with it.
    static bool made = [] {
        GrDdiSetBackEnd(GrBackEndStub, &QuietBackEnd);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        HGrDevice device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
        GrDeviceSetDefault(device);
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
        FrameCacheDraw(0.016f);
        GrDeviceEndFrame(HGrDevice::None);
        return true;
    }();
    HvBenchKeep(made);
}

class CBenchView : public CAgentView {
public:
    explicit CBenchView(AgentId id) : CAgentView(id, kAgentViewGadget) {}
    uint32_t Draw(bool, float, Array<HGrModel>*) override { return 0; }
};

uint32_t s_sink = 0;
constexpr int kPerRun = 20;

void BothWords(void*) {
    for (int k = 0; k < kPerRun; ++k) {
        // The running value goes in as the argument and both words are folded into it, so neither
        // result goes unused.
        s_sink ^= FrameCacheCheckWord(s_sink);
        s_sink ^= AgentViewCheckWord();
    }
}

// The best time of both words for one frame with `views` agent views.
double WordsSeconds(uint32_t views) {
    EnsureFrames();
    HvBenchInstallPlatform();
    PropContext* ctx = BenchAvStart(false);
    uint32_t x = 99;
    for (uint32_t i = 1; i <= views; ++i) {
        x = x * 1664525u + 1013904223u;
        BenchAvCreateAgent(i, float(x % 9000) - 4500.0f, float((x >> 12) % 9000) - 4500.0f, 40, 10, 300);
        AgentViewAdd(new CBenchView(i));
    }
    AgentViewUpdate(0.016f);
    // One untimed run after the update keeps first-call costs out of the timings.
    BothWords(nullptr);
    double best = 1e9;
    for (int k = 0; k < HvBenchPick(200, 2); ++k) best = std::min(best, HvBenchSeconds(&BothWords, nullptr));
    BenchAvStop(ctx, false);
    HvBenchKeep(s_sink);
    // Each timed run computes both words 20 times, so a best run of 100 us means 5 us per frame.
    return best / kPerRun;
}

} // namespace

HV_BENCH(CheckWords, 1) {
    uint32_t frames = 0;
    EnsureFrames();
    FrameCacheFrames(&frames);
    const double small = WordsSeconds(100), large = WordsSeconds(1000);
    const double frame = 1.0 / 60.0;
    HvBenchReport("CheckWords",
                  "both words, %u drawn frames: 100 views %.2f us, 1,000 views %.2f us (%.3f %% of a 60 Hz "
                  "frame, target at most 1 %%); 10x the views %.2fx the time (target at most 11x)",
                  unsigned(frames), small * 1e6, large * 1e6, large / frame * 100.0, large / small);
    // One percent of a 60 Hz frame is about 167 us for the two words together.
    HvBenchAtMost("CheckWords", "1,000 views: % of a 60 Hz frame", large / frame * 100.0, 1);
    HvBenchAtMost("CheckWords", "1,000 views against 100", large / small, 11);
    return 1100;
}
