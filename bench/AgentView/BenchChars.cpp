// Character figures: one frame of the agent view (AgentViewUpdate plus AgentViewRender) with 300
// character views of model-tool creature models, half of them beyond the render radius (culled),
// and with 600 (targets: 300 under 10 % of a 60 Hz frame; 600 at most 2.2x the cost of 300).
#include "bench/AgentView/BenchAvSupport.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr FileId kCharacterId = 0x5A91;
constexpr uint32_t kIdleBase = 0x33E46F23;

std::string CharacterText() {
    return BenchAvCharacterText(BenchAvSequence(kIdleBase, 100000, 0, 0));
}

PropContext* Start(uint32_t views) {
    BenchAvStoreCharacter(kCharacterId, CharacterText());
    PropContext* ctx = BenchAvStart(true);
    uint32_t x = 777;
    for (uint32_t i = 1; i <= views; ++i) {
        x = x * 1664525u + 1013904223u;
        // Half within 4,500 inches of the camera, half between 8,000 and 20,000.
        const float angle = float(x >> 8) * 3.7e-7f;
        const float r = (i & 1) ? float((x >> 4) % 4500) : 8000.0f + float((x >> 4) % 12000);
        BenchAvCreateAgent(i, r * std::cos(angle), r * std::sin(angle), 40, 10, 300);
        AgentViewCreateNpc(i, 0x20000001);
    }
    return ctx;
}

double FrameSeconds(uint32_t views) {
    PropContext* ctx = Start(views);
    const double best = BenchAvBestFrame(20);
    BenchAvStop(ctx, true);
    return best;
}

} // namespace

HV_BENCH(AgentViewCharacters, 1) {
    const double three = FrameSeconds(300), six = FrameSeconds(600);
    const double frame = 1.0 / 60.0;
    HvBenchReport("AgentViewCharacters",
                  "update + render, 300 character views (half culled): %.3f ms (%.2f %% of a 60 Hz frame, target "
                  "under 10 %%); 600 views: %.3f ms, %.2fx (target at most 2.2x)",
                  three * 1e3, three / frame * 100.0, six * 1e3, six / three);
    HvBenchAtMost("AgentViewCharacters", "300 views: % of a 60 Hz frame", three / frame * 100.0, 10);
    HvBenchAtMost("AgentViewCharacters", "600 views against 300", six / three, 2.2);
    return 900;
}
