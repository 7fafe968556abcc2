// Streak figures: one StreakUpdateAll frame (fade, bookkeeping, draw list) with 200 live streaks
// of 128 segments each, and with 400 (targets: 200 under 3 % of a 60 Hz frame; 400 at most 2.2x
// the cost of 200). The streaks follow posed model-tool models with the two link points; the
// renderer's back end only counts what it receives.
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlApi.h"

#include "bench/AgentView/BenchAvSupport.h"
#include "bench/support/HvBench.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr FileId kBladeId = 0x5A81;
constexpr float kFrame = 1.0f / 60.0f;

const std::string kBlade = BenchAvTriangleText("-1 -1 0  1 -1 0  0 1 0", "0 0 -1  0 0 -1  0 0 -1",
                                               "  bounds 0 2 1 0\n"
                                               "  link 0x5D820664 0 4 0 0 1\n"
                                               "  link 0x5D820664 0 -4 0 0 1\n"
                                               "  bone 0 0 0 flags=0x300\n"
                                               "    t 0 0 0 0\n"
                                               "    t 100000 0 0 0\n"
                                               "  sequence 1 0 100000 0 0 0 0\n");

std::vector<HModel>& Blades() {
    static std::vector<HModel> blades = [] {
        for (uint32_t s = 0; s <= GrStackBump; ++s) GrTransLoadIdentity(s);
        const std::wstring name = BenchModelStore(kBladeId, kBlade);
        std::vector<HModel> b;
        for (uint32_t i = 0; i < 50; ++i) {
            b.push_back(ModelCreate(name.c_str(), {float(i) * 30, 0, 0}, 0x20, nullptr));
            ModelPlaySequence(b.back(), 1, 2);
        }
        return b;
    }();
    return blades;
}

Array<HGrModel> s_list;

void CloseList() {
    for (HGrModel m : s_list) HandleClose(reinterpret_cast<HandleRecord*>(m));
    s_list.Truncate(0);
}

// Moves the blades a step and poses them.
void MoveBlades(uint32_t frame) {
    std::vector<HModel>& b = Blades();
    for (uint32_t i = 0; i < b.size(); ++i) {
        ModelSetTranslation(b[i], {float(i) * 30 + float(frame) * 3, float(frame % 7), 0});
        ModelRender(b[i], nullptr, 0, 0);
    }
}

void UpdateFrame(void*) {
    CloseList();
    StreakUpdateAll(&s_list, kFrame);
    HvBenchKeep(s_list.Count());
}

// The best frame time of one run with n streaks that have all emitted their 128 segments, none
// faded out (kind 9: 128 segments, fading over 1.5 s, here emitted over 0.5 s).
double FrameSeconds(uint32_t n) {
    double best = 1e30;
    std::vector<HModel>& b = Blades();
    MoveBlades(0);
    for (uint32_t i = 0; i < n; ++i) StreakCreate(9, b[i % b.size()], 0.5f, kStreakNoHandle);
    for (uint32_t frame = 1; frame <= 31; ++frame) {
        MoveBlades(frame);
        UpdateFrame(nullptr);
    }
    StreakTestState s{};
    StreakTestGet(0, &s);
    if (s.emitted != 128 || s.liveSegments != 128)
        HvBenchReport("StreakUpdateAll", "set-up failed: %u emitted, %u live", s.emitted, s.liveSegments);
    for (int k = 0; k < 20; ++k) best = std::min(best, HvBenchSeconds(&UpdateFrame, nullptr));
    CloseList();
    StreakShutdown();
    return best;
}

} // namespace

HV_BENCH(StreakUpdateAll, 1) {
    // Runs of both sizes alternate, so that a busy phase of the machine weighs on both.
    double two = 1e30, four = 1e30;
    for (int run = 0; run < 4; ++run) {
        two = std::min(two, FrameSeconds(200));
        four = std::min(four, FrameSeconds(400));
    }
    HvBenchReport("StreakUpdateAll",
                  "200 streaks of 128 segments: %.3f ms (%.2f %% of a 60 Hz frame, target under 3 %%); "
                  "400 streaks: %.3f ms, %.2fx (target at most 2.2x)",
                  two * 1e3, two * 60.0 * 100.0, four * 1e3, four / two);
    HvBenchAtMost("StreakUpdateAll", "200 streaks: % of a 60 Hz frame", two * 60.0 * 100.0, 3);
    HvBenchAtMost("StreakUpdateAll", "400 streaks against 200", four / two, 2.2);
    return 600;
}
