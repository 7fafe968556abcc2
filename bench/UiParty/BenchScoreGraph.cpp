// The score history graph of a match of eight teams: the rebuild of every team's line when a
// sample arrives, with 100 and with 1,000 samples a team (the view at the newest samples; target:
// at most 11 times the time for ten times the samples), the frames of a whole score chart drawn
// by the frame toolkit on a back end that takes every command and does nothing (its share of a
// 16.7 ms frame), and the time labels made while the view is scrolled back and forth over the
// whole match twice (target: the second sweep makes none).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/ScoreChart.h"
#include "Ui/Party/ScoreGraph.h"
#include "bench/Ctl/BenchCtlScene.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>

namespace {

constexpr float kStep = 0.016f;
constexpr uint32_t kTeams = 8;

PropContext* s_context = nullptr;

// The renderer on a back end that does nothing and the frame toolkit (bench/Ctl's common
// ground), in a context of the services.
void Start() {
    static const bool s_started = [] {
        HvBenchInstallPlatform();
        s_context = PropContextCreate(PropInteractive);
        PropSetCurrent(s_context);
        TimeSetSimulated(1000, 130000000000000000ull);
        BenchCtlStartFrames();
        return true;
    }();
    (void)s_started;
}

// The score chart of teams 1-8 with n samples each, as the server's table message sets it.
void Samples(uint32_t n) {
    CharCliContext* c = CharCliCtx();
    c->scoreValues.clear();
    for (uint32_t team = 1; team <= kTeams; ++team)
        for (uint32_t r = 0; r < n; ++r)
            for (uint32_t k = 0; k < 3; ++k) c->scoreValues.push_back((r * 13 + team * 29 + k) % 256);
    CharCliScoreReset(n, ((1u << kTeams) - 1) << 1);
    c->scoreValues.clear();
}

void Frame(void*) {
    const float tick[2] = {kStep, kStep};
    FrameMsgBroadcastCode(kFrameMsgTimeTick, reinterpret_cast<intptr_t>(tick), 0);
    FrameLayoutPass();
    float step = kStep;
    FrameMsgBroadcastCode(kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0);
    FrameContentPass(kStep);
    FrameCacheDraw(kStep);
    GrDeviceEndFrame(HGrDevice::None);
}

void Frames(void*) {
    for (int i = 0; i < 20; ++i) Frame(nullptr);
}

// A graph of 700 x 300 units at the newest samples.
FrameId Graph() {
    const FrameId g = FrameCreate(0, 0, 0, &ScoreHistoryGraphProc, 2, L"History");
    FrameSetRect(g, FramePoint{0, 0}, FrameSize{700, 300});
    Frame(nullptr);
    CScoreHistoryGraph* graph = ScoreHistoryGraphOf(g);
    FrameSend(g, kScoreGraphMsgOffset, intptr_t(graph->Extent()), 0);
    return g;
}

void Rebuild(void* arg) {
    CScoreHistoryGraph* graph = static_cast<CScoreHistoryGraph*>(arg);
    for (int i = 0; i < 20; ++i) {
        graph->SetOffset(intptr_t(graph->Offset()));
        graph->UpdateLines();
    }
}

double RebuildTime(uint32_t n) {
    Samples(n);
    const FrameId g = Graph();
    CScoreHistoryGraph* graph = ScoreHistoryGraphOf(g);
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&Rebuild, graph) / 20);
    HvBenchKeep(graph->LineIndexCount(0));
    FrameDestroy(g);
    Frame(nullptr);
    return best;
}

} // namespace

HV_BENCH_UNIT(UiPartyScoreGraph, 1, "graphs") {
    Start();
    const uint32_t small = 100, large = HvBenchPick(1000u, 200u);
    const double a = RebuildTime(small), b = RebuildTime(large);
    HvBenchReport("line rebuild", "%u teams, %u samples: %.3f ms, %u samples: %.3f ms, ratio %.2f (target <= 11)",
                  kTeams, small, a * 1000, large, b * 1000, a > 0 ? b / a : 0.0);
    HvBenchAtMost("line rebuild", "time ratio for ten times the samples", a > 0 ? b / a : 0.0, 11.0);

    // A whole chart drawn every frame.
    Samples(large);
    const FrameId chart = FrameCreate(0, 0, 59, &ScoreChartProc, 0, L"ScoreChart");
    FrameSetRect(chart, FramePoint{0, 0}, FrameSize{760, 400});
    FrameSetRect(FrameGetChildByName(chart, L"History"), FramePoint{20, 40}, FrameSize{700, 300});
    for (int i = 0; i < 5; ++i) Frame(nullptr);
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&Frames, nullptr) / 20);
    CScoreHistoryGraph* graph = ScoreHistoryGraphOf(FrameGetChildByName(chart, L"History"));
    HvBenchReport("chart frame", "%.3f ms a frame (%u models drawn), %.2f %% of a 16.7 ms frame", best * 1000,
                  graph->DrawList().Count(), best * 1000 / 16.7 * 100);

    // The graph's own drawing, a new sample's rebuild included.
    auto drawAll = [](void* arg) {
        CScoreHistoryGraph* g = static_cast<CScoreHistoryGraph*>(arg);
        for (int i = 0; i < 20; ++i) {
            g->SetOffset(intptr_t(g->Offset()));
            g->UpdateLines();
            g->Draw();
        }
    };
    double drawn = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) drawn = std::min(drawn, HvBenchSeconds(drawAll, graph) / 20);
    HvBenchReport("graph draw", "%.3f ms for a rebuild and a drawing of %u models, %.2f %% of a 16.7 ms frame",
                  drawn * 1000, graph->DrawList().Count(), drawn * 1000 / 16.7 * 100);

    // Scrolling back and forth: the labels are made once.
    auto sweep = [graph] {
        for (uint32_t x = 0; x <= graph->Extent(); x += 16) graph->SetOffset(intptr_t(x));
        for (uint32_t x = graph->Extent() + 1; x-- > 0;)
            if (x % 16 == 0) graph->SetOffset(intptr_t(x));
    };
    sweep();
    const uint32_t first = graph->CachedLabelCount();
    sweep();
    const uint32_t second = graph->CachedLabelCount();
    HvBenchReport("labels", "%u labels after the first sweep over the match, %u after the second (target: the same)",
                  first, second);
    HvBenchAtMost("labels", "labels made by the second sweep", double(second - first), 0.0);
    FrameDestroy(chart);
    Frame(nullptr);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
    return 1;
}
