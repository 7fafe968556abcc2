// The score history graph and the score chart window: the geometry rules (heights, extent, label
// texts), the team lines built from the samples the character service holds, the label cache,
// the shown flags, the offset, and the chart's measure and scroll bar.
#include "Engine/Frames/FrTest.h"
#include "tests/UiParty/ScoreSupport.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/ScoreChart.h"
#include "Ui/Party/ScoreGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiparty_score_graph_test {

namespace {

class ScoreGraphTest : public ScoreHarness {
public:
    void TearDown() override {
        ScoreChartResetLastMeasure();
        ScoreHarness::TearDown();
    }
    // A graph of the measure, laid out 512 x 256.
    FrameId Graph(uint32_t measure) {
        const FrameId f = CreateAt(&ScoreHistoryGraphProc, FrameRect{0, 0, 512, 256}, 0, 0, measure, L"History");
        Step(0.016f);
        return f;
    }
    static CScoreHistoryGraph& Of(FrameId f) {
        CScoreHistoryGraph* g = ScoreHistoryGraphOf(f);
        EXPECT_NE(g, nullptr);
        return *g;
    }
    // Extents the graph reported to its parent, in order.
    static std::vector<intptr_t> Extents() {
        std::vector<intptr_t> out;
        for (const UiNotice& n : NoticesOf(kScoreGraphNotifyExtent)) out.push_back(n.wparam);
        return out;
    }
};

TEST_F(ScoreGraphTest, GeometryRules) {
    struct Height {
        uint32_t value;
        float height, y;
    } heights[] = {{0, 256, 12}, {255, 256, 256}, {1000, 256, 256}, {51, 112, 32}};
    for (const Height& h : heights) EXPECT_FLOAT_EQ(ScoreGraphValueY(h.value, h.height), h.y) << h.value;
    struct Extent {
        uint32_t samples;
        float width;
        uint32_t extent;
    } extents[] = {{0, 512, 0}, {1, 512, 0}, {240, 512, 0}, {241, 512, 3}, {600, 512, 768}, {600, 512.7f, 768}};
    for (const Extent& e : extents) EXPECT_EQ(ScoreGraphExtent(e.samples, e.width), e.extent) << e.samples;
    struct Label {
        uint32_t x;
        const wchar_t* text;
    } labels[] = {{0, L"00:00"}, {32, L"00:30"}, {3808, L"59:30"}, {3840, L"1:00:00"}, {42240, L"11:00:00"}};
    for (const Label& l : labels) {
        wchar_t text[16];
        ScoreGraphFormatLabel(ScoreGraphLabelSeconds(l.x), text);
        EXPECT_STREQ(text, l.text) << l.x;
    }
    // The largest number of seconds still fits the label.
    wchar_t text[16];
    ScoreGraphFormatLabel(0xFFFFFFFFu, text);
    EXPECT_STREQ(text, L"1193046:28:15");
    // One spacing for samples and labels: the sample of a label's time stands at the label.
    for (uint32_t x = 0; x < 100000; x += kScoreGraphLabelStep)
        EXPECT_NEAR(ScoreGraphSampleX(ScoreGraphLabelSeconds(x) / 2), float(x), 0.01f) << x;
}

TEST_F(ScoreGraphTest, LineHasThreeVerticesAndTrianglesPerPoint) {
    std::vector<ScoreLineVertex> v;
    std::vector<uint16_t> idx;
    const uint32_t one[] = {100};
    ScoreGraphBuildLine(one, 1, 0, 512, 256, &v, &idx);
    EXPECT_TRUE(v.empty() && idx.empty()) << "one sample draws nothing";
    struct Case {
        std::vector<uint32_t> values;
        uint32_t offset;
        float width;
        uint32_t points;
    } cases[] = {
        {{10, 20}, 0, 512, 3},                // two samples and the repeated last value
        {{0, 255, 0, 255, 0}, 0, 512, 6},     // sharp bends: bevelled joins
        {{5, 5, 5, 5, 5, 5, 5, 5}, 4, 512, 8}, // starts at sample 1
        {std::vector<uint32_t>(1000, 7), 0, 64, 32}, // as far as the view shows
        {{1, 2, 3}, 6, 512, 0},               // nothing after the offset's sample
        {std::vector<uint32_t>(30000, 9), 0, 1.0e6f, 21845}, // no more than 16-bit indices reach
    };
    for (const Case& c : cases) {
        ScoreGraphBuildLine(c.values.data(), uint32_t(c.values.size()), c.offset, c.width, 256, &v, &idx);
        if (!c.points) {
            EXPECT_TRUE(v.empty()) << c.values.size();
            continue;
        }
        ASSERT_EQ(v.size(), 3u * c.points - 2) << c.values.size();
        ASSERT_EQ(idx.size(), 3u * (3u * c.points - 2) - 6) << c.values.size();
        for (uint16_t i : idx) EXPECT_LT(i, v.size());
        const uint32_t first = ScoreGraphFirstSample(c.offset);
        for (const ScoreLineVertex& p : v) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            EXPECT_EQ(p.z, 0.0f);
            // Within the half width (and the inner corners of the bends) of the polyline.
            EXPECT_GE(p.x, ScoreGraphSampleX(first) - 3.0f);
            EXPECT_LE(p.x, ScoreGraphSampleX(first + c.points - 1) + 3.0f);
        }
        // The first two vertices straddle the first sample.
        EXPECT_NEAR((v[0].x + v[1].x) / 2, ScoreGraphSampleX(first), 0.01f);
        EXPECT_NEAR((v[0].y + v[1].y) / 2, ScoreGraphValueY(c.values[first], 256), 0.01f);
        // The last two the repeated value one step after the last point.
        EXPECT_NEAR((v[v.size() - 1].y + v[v.size() - 2].y) / 2,
                    ScoreGraphValueY(c.values[std::min<size_t>(first + c.points - 1, c.values.size() - 1)], 256), 0.01f);
    }
}

TEST_F(ScoreGraphTest, TeamsLinesAndShownFlags) {
    Samples({1, 3}, 1, [](uint32_t c, uint32_t r, uint32_t k) { return c * 10 + r + k; });
    const FrameId f = Graph(0);
    CScoreHistoryGraph& g = Of(f);
    ASSERT_EQ(g.TeamCount(), 2u);
    EXPECT_EQ(g.Team(0), 1u);
    EXPECT_EQ(g.Team(1), 3u);
    FrameInvalidate(f);
    Step(0.016f);
    EXPECT_TRUE(g.LineVertices(0).empty()) << "one sample draws nothing";
    Append({1, 3}, [](uint32_t c, uint32_t r, uint32_t k) { return c * 10 + r * 5 + k; });
    EXPECT_EQ(g.Dirty(), 1u);
    Step(0.016f);
    EXPECT_EQ(g.Dirty(), 0u);
    ASSERT_EQ(g.LineVertices(1).size(), 7u) << "two samples and the repeat";
    EXPECT_NEAR((g.LineVertices(1)[0].y + g.LineVertices(1)[1].y) / 2, ScoreGraphValueY(30, 256), 0.01f);
    // Both lines drawn over the background, the grid and the labels.
    FrameInvalidate(f);
    Step(0.016f);
    auto drawn = [&](HGrModel m) {
        for (HGrModel d : g.DrawList())
            if (d == m) return true;
        return false;
    };
    EXPECT_TRUE(drawn(g.Background()) && drawn(g.Grid()));
    EXPECT_TRUE(drawn(g.TeamModel(0)) && drawn(g.TeamModel(1)));
    EXPECT_EQ(g.DrawList()[0], g.Background());
    const ScoreGraphShowTeam hide{1, 0};
    FrameSend(f, kScoreGraphMsgShowTeam, reinterpret_cast<intptr_t>(&hide), 0);
    FrameInvalidate(f);
    Step(0.016f);
    EXPECT_TRUE(drawn(g.TeamModel(0)));
    EXPECT_FALSE(drawn(g.TeamModel(1)));
    EXPECT_EQ(g.TeamCount(), 2u) << "a hidden team stays listed";
    // A team index the list does not hold is logged and ignored.
    const ScoreGraphShowTeam beyond{2, 0};
    FrameSend(f, kScoreGraphMsgShowTeam, reinterpret_cast<intptr_t>(&beyond), 0);
    EXPECT_EQ(Problems(L"ScoreGraph"), 1u);
    EXPECT_EQ(g.TeamShown(0), 1u);
    // A measure above 2 is logged and drawn as 2.
    FrameSend(f, kScoreGraphMsgMeasure, 7, 0);
    EXPECT_EQ(g.Measure(), 2u);
    EXPECT_EQ(Problems(L"ScoreGraph"), 2u);
    // A new chart replaces the teams.
    Samples({2}, 3, [](uint32_t, uint32_t r, uint32_t) { return r; });
    EXPECT_EQ(g.TeamCount(), 1u);
    EXPECT_EQ(g.Team(0), 2u);
    EXPECT_EQ(g.TeamShown(0), 1u);
}

TEST_F(ScoreGraphTest, ExtentOffsetAndLabels) {
    Samples({1}, 600, [](uint32_t, uint32_t r, uint32_t k) { return (r * 7 + k) % 300; });
    const FrameId f = Graph(1);
    CScoreHistoryGraph& g = Of(f);
    Step(0.016f);
    ASSERT_FALSE(Extents().empty());
    EXPECT_EQ(Extents().back(), 768);
    EXPECT_EQ(g.Extent(), 768u);
    // The offset is even and inside the extent.
    struct Case {
        intptr_t asked;
        uint32_t offset;
    } cases[] = {{7, 6}, {0, 0}, {-5, 0}, {767, 766}, {5000, 768}};
    for (const Case& c : cases) {
        FrameSend(f, kScoreGraphMsgOffset, c.asked, 0);
        EXPECT_EQ(g.Offset(), c.offset) << c.asked;
    }
    // At the end the labels cover the view, and the last label reads the time of the sample
    // drawn at its x: the 600th sample at 2 s a sample.
    FrameSend(f, kScoreGraphMsgOffset, 768, 0);
    Step(0.016f);
    ASSERT_FALSE(g.Labels().Empty());
    EXPECT_EQ(g.Labels()[0].x, 768u);
    const CScoreHistoryGraph::Placed& last = g.Labels().Last();
    EXPECT_EQ(last.x, 768u + 512u);
    EXPECT_EQ(last.label->seconds, 1200u);
    EXPECT_NEAR(ScoreGraphSampleX(599), float(last.x) - kScoreGraphStep, 0.01f);
    const std::vector<ScoreLineVertex>& line = g.LineVertices(0);
    ASSERT_GE(line.size(), 2u);
    EXPECT_NEAR((line[line.size() - 1].x + line[line.size() - 2].x) / 2, float(last.x), 0.01f)
        << "the line ends one step after the last sample, at the label of its time";
    // The same seconds give the same model; scrolling back and forth makes no new labels.
    const uint32_t cached = g.CachedLabelCount();
    const CScoreHistoryGraph::Label* a = g.LabelFor(1200);
    EXPECT_EQ(g.LabelFor(1200), a);
    EXPECT_NE(a->model, HGrModel::None);
    for (int round = 0; round < 3; ++round)
        for (intptr_t off : {0, 200, 768, 96, 768}) FrameSend(f, kScoreGraphMsgOffset, off, 0);
    EXPECT_EQ(g.CachedLabelCount(), cached + 6) << "the labels at x 544-704 made once";
    const uint32_t after = g.CachedLabelCount();
    for (intptr_t off : {0, 768, 0, 768}) FrameSend(f, kScoreGraphMsgOffset, off, 0);
    EXPECT_EQ(g.CachedLabelCount(), after);
    // A sample appended raises the new extent.
    Append({1}, [](uint32_t, uint32_t, uint32_t) { return 9u; });
    EXPECT_EQ(Extents().back(), intptr_t(ScoreGraphExtent(601, 512)));
}

// ---- The chart -------------------------------------------------------------------------------------

TEST_F(ScoreGraphTest, ChartScrollBarRules) {
    struct Case {
        int32_t position, last;
        uint32_t extent;
        ScoreChartAdjustment want;
    } cases[] = {
        {0, 0, 0, {1, 32, 0, 0}},         // an extent of 0 gives the range {0, 32}
        {32, 32, 100, {1, 132, 1, 164}},  // at the end: follow the new end
        {100, 132, 200, {1, 232, 1, 264}}, // within 32 of the end
        {99, 132, 200, {1, 232, 0, 99}},  // scrolled back by more than 32: stay
        {50, 132, 100, {0, 132, 0, 50}},  // unchanged extent
    };
    for (const Case& c : cases) {
        const ScoreChartAdjustment a = ScoreChartAdjustFor(c.position, c.last, c.extent);
        EXPECT_EQ(a.change, c.want.change) << c.position << " " << c.last << " " << c.extent;
        EXPECT_EQ(a.last, c.want.last) << c.position;
        EXPECT_EQ(a.jump, c.want.jump) << c.position;
        if (a.jump) {
            EXPECT_EQ(a.position, c.want.position) << c.position;
        }
    }
}

TEST_F(ScoreGraphTest, ChartRemembersTheMeasure) {
    EXPECT_EQ(ScoreChartLastMeasure(), 2u);
    FrameId chart = CreateAt(&ScoreChartProc, FrameRect{0, 0, 600, 400}, 0, 59, 0, L"ScoreChart");
    Step(0.016f);
    FrameId list = FrameGetChildByName(chart, L"ScoreDroplist");
    ASSERT_NE(list, 0u);
    ASSERT_EQ(CtlDropListGetCount(list), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(CtlDropListGetItemData(list, int32_t(i)), kScoreChartMeasures[i].value);
    EXPECT_EQ(CtlDropListGetSel(list), 0);
    EXPECT_EQ(Of(FrameGetChildByName(chart, L"History")).Measure(), 2u);
    // Choosing the second item (measure 0) reaches the graph and outlives the window.
    FrameSend(list, 81, 1, 0);
    FrameNotify(list, 6, 1, 0);
    EXPECT_EQ(Of(FrameGetChildByName(chart, L"History")).Measure(), 0u);
    FrameDestroy(chart);
    Step(0.016f);
    chart = CreateAt(&ScoreChartProc, FrameRect{0, 0, 600, 400}, 0, 59, 0, L"ScoreChart");
    Step(0.016f);
    EXPECT_EQ(Of(FrameGetChildByName(chart, L"History")).Measure(), 0u);
    EXPECT_EQ(CtlDropListGetSel(FrameGetChildByName(chart, L"ScoreDroplist")), 1);
}

TEST_F(ScoreGraphTest, ChartFollowsTheEndOnlyWhileAtIt) {
    Samples({1, 2}, 300, [](uint32_t c, uint32_t r, uint32_t) { return c * 50 + r % 100; });
    const FrameId chart = CreateAt(&ScoreChartProc, FrameRect{0, 0, 600, 400}, 0, 59, 0, L"ScoreChart");
    const FrameId graph = FrameGetChildByName(chart, L"History");
    const FrameId bar = FrameGetChildByName(chart, L"Scrollbar");
    ASSERT_NE(graph, 0u);
    ASSERT_NE(bar, 0u);
    // The form places the graph; here the test does.
    FrameSetRect(graph, FramePoint{0, 40}, FrameSize{512, 256});
    Step(0.016f);
    CScoreHistoryGraph& g = Of(graph);
    auto range = [&] {
        CtlScrollRange r{0, 0};
        FrameSend(bar, 74, 0, reinterpret_cast<intptr_t>(&r));
        return r;
    };
    auto position = [&] {
        int32_t p = 0;
        FrameSend(bar, 73, 0, reinterpret_cast<intptr_t>(&p));
        return p;
    };
    const uint32_t e0 = ScoreGraphExtent(300, 512);
    EXPECT_EQ(range().last, int32_t(e0 + 32));
    EXPECT_EQ(position(), int32_t(e0 + 32)) << "the bar followed the end from 0";
    EXPECT_EQ(g.Offset(), e0) << "the graph takes the position the bar kept, inside its extent";
    // Growth while at the end: the view follows the new end.
    for (int i = 0; i < 20; ++i) Append({1, 2}, [](uint32_t, uint32_t, uint32_t) { return 40u; });
    Step(0.016f);
    const uint32_t e1 = ScoreGraphExtent(320, 512);
    EXPECT_EQ(range().last, int32_t(e1 + 32));
    EXPECT_GE(position(), int32_t(e1));
    EXPECT_EQ(g.Offset(), e1 & ~1u);
    // The player scrolls back a page: growth leaves the view where it is.
    const int32_t atEnd = position();
    FrameNotify(bar, 9, 0, 0);
    EXPECT_EQ(position(), atEnd - 128);
    const uint32_t kept = g.Offset();
    EXPECT_EQ(kept, uint32_t(atEnd - 128) & ~1u);
    for (int i = 0; i < 20; ++i) Append({1, 2}, [](uint32_t, uint32_t, uint32_t) { return 41u; });
    Step(0.016f);
    EXPECT_EQ(range().last, int32_t(ScoreGraphExtent(340, 512) + 32));
    EXPECT_EQ(position(), atEnd - 128);
    EXPECT_EQ(g.Offset(), kept);
    // A position asked beyond the range is kept inside it by the bar before the graph sees it.
    FrameNotify(bar, 10, 100000, 0);
    EXPECT_EQ(position(), range().last);
    EXPECT_EQ(g.Offset(), g.Extent() & ~1u);
    FrameNotify(bar, 7, 0, 0);
    EXPECT_EQ(position(), range().last - 32);
}

} // namespace

} // namespace uiparty_score_graph_test
