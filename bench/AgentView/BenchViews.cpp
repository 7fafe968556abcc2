// Agent view figures: one frame of the agent view (AgentViewUpdate plus AgentViewRender) with
// 2,000 views of moving agents, half of them within the render radius of the camera, and with
// 4,000 (targets: under 5 % of a 60 Hz frame; 4,000 views at most 2.2x the cost of 2,000).
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManager.h"
#include "bench/AgentView/BenchAvSupport.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>

namespace {

// A view without a model: the base update, the fade and the bookkeeping of the frame.
class CBenchView : public CAgentView {
public:
    explicit CBenchView(AgentId id) : CAgentView(id, kAgentViewGadget) {}
    uint32_t Draw(bool, float, Array<HGrModel>*) override {
        FadeWithDistance();
        return 0;
    }
};

struct World {
    PropContext* ctx = nullptr;
};

World Start(uint32_t views) {
    World w;
    HvBenchInstallPlatform(); // the platform behind the log and the event state
    w.ctx = BenchAvStart(false);
    uint32_t x = 777;
    for (uint32_t i = 1; i <= views; ++i) {
        x = x * 1664525u + 1013904223u;
        // Half within 4,500 inches of the camera, half between 8,000 and 20,000.
        const float angle = float(x >> 8) * 3.7e-7f;
        const float r = (i & 1) ? float((x >> 4) % 4500) : 8000.0f + float((x >> 4) % 12000);
        BenchAvCreateAgent(i, r * __builtin_cosf(angle), r * __builtin_sinf(angle), 40, 10, 300);
        AgentViewAdd(new CBenchView(i));
    }
    return w;
}

void Stop(World& w) {
    BenchAvStop(w.ctx, false);
}

// The best time of a frame over several runs.
double FrameSeconds(uint32_t views) {
    World w = Start(views);
    const double best = BenchAvBestFrame(30);
    Stop(w);
    return best;
}

} // namespace

HV_BENCH(AgentViewFrame, 1) {
    const double two = FrameSeconds(2000), four = FrameSeconds(4000);
    const double frame = 1.0 / 60.0;
    HvBenchReport("AgentViewFrame",
                  "update + render, 2,000 views: %.3f ms (%.2f %% of a 60 Hz frame, target under 5 %%); "
                  "4,000 views: %.3f ms, %.2fx (target at most 2.2x)",
                  two * 1e3, two / frame * 100.0, four * 1e3, four / two);
    HvBenchAtMost("AgentViewFrame", "2,000 views: % of a 60 Hz frame", two / frame * 100.0, 5);
    HvBenchAtMost("AgentViewFrame", "4,000 views against 2,000", four / two, 2.2);
    return 6000;
}
