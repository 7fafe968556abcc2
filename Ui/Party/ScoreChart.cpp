// ScoreChart: see ScoreChart.h.
#include "Ui/Party/ScoreChart.h"

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/ScoreGraph.h"

#include <algorithm>
#include <cstdint>

namespace {

// Connects a measure list, a history graph and a horizontal scroll bar, and passes changes between
// them. The chart keeps no state of its own per window: it finds its children by id and asks the
// bar for its position and range whenever it needs them. List and bar notifications become
// messages to the graph, while the graph's extent notification goes the other way and resizes the
// bar's range. Only the last chosen measure is remembered outside the children, shared by all
// charts.
constexpr uint32_t kDefaultMeasure = 2;
constexpr uint32_t kListSelectQuiet = 81;
constexpr uint32_t kBarPosition = 73, kBarRange = 74, kBarSetPage = 77, kBarSetPosition = 78, kBarSetRange = 79;

uint32_t s_lastMeasure = kDefaultMeasure;

FrameId Child(FrameId chart, uint32_t id) { return FrameGetChild(chart, id); }

// Starts at 0, so a bar that writes no answer reads as position 0.
int32_t BarPosition(FrameId bar) {
    int32_t p = 0;
    FrameSend(bar, kBarPosition, 0, reinterpret_cast<intptr_t>(&p));
    return p;
}

// Sets the bar's position and hands the graph what the bar kept.
void ScrollTo(FrameId chart, int64_t wanted) {
    const FrameId bar = Child(chart, kScoreChartChildBar);
    if (!bar) return;
    // Callers add steps in 64 bits; the clamp brings the sum back into the bar's 32-bit range
    // instead of letting it wrap.
    FrameSend(bar, kBarSetPosition, intptr_t(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX)), 0);
    if (const FrameId graph = Child(chart, kScoreChartChildGraph))
        FrameSend(graph, kScoreGraphMsgOffset, intptr_t(BarPosition(bar)), 0);
}

void Create(FrameId chart) {
    const FrameId list = FrameCreate(chart, 0, kScoreChartChildList, &UiDropListSkinProc, 0, L"ScoreDroplist");
    if (list)
        for (const ScoreChartMeasure& m : kScoreChartMeasures) CtlDropListAddItem(list, TextEncode(m.text), m.value);
    // The graph receives the remembered measure at creation, so the list selection made further
    // down only has to show the matching item.
    FrameCreate(chart, 0, kScoreChartChildGraph, &ScoreHistoryGraphProc, intptr_t(s_lastMeasure), L"History");
    if (const FrameId bar = FrameCreate(chart, kCtlScrollStyleHorizontal, kScoreChartChildBar, &UiScrollSkinProc, 0,
                                        L"Scrollbar")) {
        // Nothing can be scrolled until the graph reports its extent, when Adjust sets the real
        // range.
        const CtlScrollRange range{0, 0};
        FrameSend(bar, kBarSetPage, 1, 0);
        FrameSend(bar, kBarSetRange, reinterpret_cast<intptr_t>(&range), 0);
        FrameSend(bar, kBarSetPosition, 0, 0);
    }
    // The list selects by item index, not by measure value, so the index is looked up: measure 2
    // is item 0, measure 0 is item 1 and measure 1 is item 2.
    if (list)
        for (uint32_t i = 0; i < 3; ++i)
            if (kScoreChartMeasures[i].value == s_lastMeasure) FrameSend(list, kListSelectQuiet, intptr_t(i), 0);
    // Applied last, when the children it places exist. If the form is unknown the chart stays open
    // and only the log tells.
    if (!FrameSetForm(chart, L"ScoreChart")) LogPrintfA(LogProblem, "ScoreChart: the form ScoreChart is not known\n");
}

void Adjust(FrameId chart, uint32_t extent) {
    const FrameId bar = Child(chart, kScoreChartChildBar);
    if (!bar) return;
    CtlScrollRange range{0, 0};
    FrameSend(bar, kBarRange, 0, reinterpret_cast<intptr_t>(&range));
    const ScoreChartAdjustment a = ScoreChartAdjustFor(BarPosition(bar), range.last, extent);
    if (!a.change) return;
    const CtlScrollRange wider{0, a.last};
    // The range has to grow before the position is set, or the bar would hold the new position to
    // the old end.
    FrameSend(bar, kBarSetRange, reinterpret_cast<intptr_t>(&wider), 0);
    // The graph shows at most its extent: handed the bar's position again it keeps a view
    // that was at its end there while the bar has not reached the new end.
    ScrollTo(chart, a.jump ? a.position : BarPosition(bar));
}

void ChildNotify(FrameId chart, const FrameNotifyRecord* n) {
    if (!n) return;
    if (n->childId == kScoreChartChildList && n->code == 6) {
        const FrameId list = Child(chart, kScoreChartChildList);
        // The negative test must come before the cast, which would turn -1 into a huge index. An
        // index outside the list leaves the measure as it was.
        if (!list || n->wparam < 0 || uint32_t(n->wparam) >= CtlDropListGetCount(list)) return;
        s_lastMeasure = CtlDropListGetItemData(list, int32_t(n->wparam));
        if (const FrameId graph = Child(chart, kScoreChartChildGraph))
            FrameSend(graph, kScoreGraphMsgMeasure, intptr_t(s_lastMeasure), 0);
    } else if (n->childId == kScoreChartChildBar) {
        const FrameId bar = Child(chart, kScoreChartChildBar);
        if (!bar) return;
        // Held in 64 bits so that adding a step near the ends of the 32-bit range cannot overflow.
        const int64_t p = BarPosition(bar);
        switch (n->code) {
        case 6: ScrollTo(chart, p + kScoreChartLine); break;
        case 7: ScrollTo(chart, p - kScoreChartLine); break;
        case 8: ScrollTo(chart, p + kScoreChartPage); break;
        case 9: ScrollTo(chart, p - kScoreChartPage); break;
        // This code carries an absolute position, where the four above are steps from the current
        // one.
        case 10: ScrollTo(chart, n->wparam); break;
        default: break;
        }
    } else if (n->childId == kScoreChartChildGraph && n->code == kScoreGraphNotifyExtent) {
        Adjust(chart, uint32_t(n->wparam));
    }
}

} // namespace

// Pure arithmetic without frames. With last 132, position 132 and a new extent of 164, the end
// becomes 196 and the view follows; from position 90 only the range changes, as 90 is below 132 -
// 32. A fresh bar (0, 0) with extent 100 also follows, so the chart opens at its newest end. A
// shrinking range never jumps, because a position near the old end is already too close to the new
// one.
ScoreChartAdjustment ScoreChartAdjustFor(int32_t position, int32_t last, uint32_t extent) {
    // Computed in 64 bits because an unsigned extent plus the margin may not fit in 32.
    const int64_t end = int64_t(extent) + kScoreChartMargin;
    ScoreChartAdjustment a{0, last, 0, position};
    if (int64_t(last) == end) return a;
    a.change = 1;
    a.last = int32_t(std::min<int64_t>(end, INT32_MAX));
    // At the end before (within one line of it) and the new end beyond: follow it.
    if (int64_t(position) >= int64_t(last) - kScoreChartLine && int64_t(position) + kScoreChartMargin < end) {
        a.jump = 1;
        // Asks for 32 units past the new end, 228 in the example; the bar holds this to 196 and
        // ScrollTo passes on the value it kept.
        a.position = int32_t(std::min<int64_t>(end + kScoreChartMargin, INT32_MAX));
    }
    return a;
}

uint32_t ScoreChartLastMeasure() { return s_lastMeasure; }
// Affects charts created afterwards; an open chart keeps its measure.
void ScoreChartResetLastMeasure() { s_lastMeasure = kDefaultMeasure; }

intptr_t ScoreChartProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: Create(msg->frame); return 0;
    case kFrameMsgChildNotify: {
        ChildNotify(msg->frame, reinterpret_cast<const FrameNotifyRecord*>(wparam));
        // The notification also goes on to the default procedure, whether or not the chart acted
        // on it.
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kScoreGraphMsgShowTeam:
        if (const FrameId graph = Child(msg->frame, kScoreChartChildGraph))
            FrameSend(graph, kScoreGraphMsgShowTeam, wparam, 0);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
