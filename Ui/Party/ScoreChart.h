// ScoreChart: the score chart window (window table row "ScoreChart"): a choice of three measures
// (child 1, a drop-down list), the score history graph of ScoreGraph.h drawing that measure
// (child 0) and a horizontal scroll bar moving the graph's view (child 2), placed by the form
// "ScoreChart". The last measure chosen is kept for the process (2 at start) and is the one the
// next chart opens on.
//
// The scroll bar's range is {0, extent + 32}. Every scroll request sets the bar's position, reads
// it back (the bar keeps it inside its range) and hands the graph the value read. When the graph
// grows while the bar is at its end the view follows the new end; a player who scrolled back by
// more than 32 units stays where he is.
//
// Control message 70 with {u32 team index, u32 shown} goes on to the graph.
// Threads: the main thread only (frame procedure rules), no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The measure list in item order: {item value, text id}.
struct ScoreChartMeasure {
    uint32_t value;
    uint32_t text;
};
inline constexpr ScoreChartMeasure kScoreChartMeasures[3] = {{2, 53736}, {0, 53227}, {1, 53228}};
// Units the scroll range reaches past the graph's extent; a line step; a page step.
inline constexpr int32_t kScoreChartMargin = 32;
inline constexpr int32_t kScoreChartLine = 32;
inline constexpr int32_t kScoreChartPage = 128;

enum : uint32_t {
    kScoreChartChildGraph = 0,
    kScoreChartChildList = 1,
    kScoreChartChildBar = 2,
};

// What the chart does to its scroll bar for a new graph extent, given the bar's position and
// range end: nothing (change 0), or a new range end, and, when the view followed the end, the
// position asked of the bar (jump 1).
struct ScoreChartAdjustment {
    uint32_t change;
    int32_t last;
    uint32_t jump;
    int32_t position;
};
ScoreChartAdjustment ScoreChartAdjustFor(int32_t position, int32_t last, uint32_t extent);

intptr_t ScoreChartProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
