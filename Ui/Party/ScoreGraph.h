// ScoreGraph: the score history graph, the drawing child of the score chart window. For every
// team of the current match it draws a line through the team's score samples of one measure
// (column 0, 1 or 2 of the character service's score chart) over a dark background with dashed
// guide lines, a time axis and time labels, straight through the renderer with an orthographic
// projection in the frame's custom-draw pass.
//
// Geometry, one unit per pixel of the frame: x grows with time, y with value. Sample i lies at
// x = i * 32/15 (one sample every two seconds), a value v (0-255, larger values are clamped) at
// y = 12 + (height - 12) * v / 255. The time labels stand every 32 units (30 seconds), so the
// labels and the samples share one spacing and stay aligned however long the match runs. The
// scrollable extent is the samples' width less the frame's width (0 when they fit); the view's
// left edge (the offset) is even and inside the extent.
//
// Frame procedure messages: 70 {u32 team index, u32 shown} shows or hides a team's line, 71 the
// measure, 72 the offset; notification 6 to the parent with the extent whenever the sample
// count changes. Followed: 0x10000158 (every sample replaced) and 0x10000159 (one appended).
//
// Score samples are server data: a measure above 2, a team index the list does not hold and a
// series longer than kScoreGraphMaxSamples are logged and clipped.
// Threads: the main thread only (frame procedure rules), no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <vector>

// Units between two samples, and between two time labels.
inline constexpr float kScoreGraphStep = 32.0f / 15.0f;
inline constexpr uint32_t kScoreGraphLabelStep = 32;
// The most samples of one team the graph reads.
inline constexpr uint32_t kScoreGraphMaxSamples = 4096;
// Half the line's thickness.
inline constexpr float kScoreGraphHalfWidth = 1.5f;
// The size before the first layout.
inline constexpr float kScoreGraphDefaultWidth = 512.0f;
inline constexpr float kScoreGraphDefaultHeight = 256.0f;
// The graph's font: size, the code points of the digits and ":" and their range file.
inline constexpr uint32_t kScoreGraphFontFile = 111770;
inline constexpr Color32 kScoreGraphLabelColour = 0xFFFFEAB8u;

// Control messages and the notification to the parent.
enum : uint32_t {
    kScoreGraphMsgShowTeam = 70, // wparam: const ScoreGraphShowTeam*
    kScoreGraphMsgMeasure = 71,  // wparam: the measure (0-2)
    kScoreGraphMsgOffset = 72,   // wparam: the offset
    kScoreGraphNotifyExtent = 6, // wparam: the scrollable extent
};

struct ScoreGraphShowTeam {
    uint32_t team; // position in the team list
    uint32_t shown;
};
static_assert(sizeof(ScoreGraphShowTeam) == 8, "two words");

// One vertex of a team's line (position and one coordinate set, format 0x101).
struct ScoreLineVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(ScoreLineVertex) == 20, "five floats");

// ---- The geometry rules -------------------------------------------------------------------------
float ScoreGraphValueY(uint32_t value, float height);
float ScoreGraphSampleX(uint32_t index);
// The samples' width less floor(width), 0 when not positive.
uint32_t ScoreGraphExtent(uint32_t samples, float width);
// The sample at or just left of the offset.
uint32_t ScoreGraphFirstSample(uint32_t offset);
// Whole seconds of the label at x.
uint32_t ScoreGraphLabelSeconds(uint32_t x);
// "h:mm:ss" from one hour on, else "mm:ss" (at most 15 characters and the terminator).
void ScoreGraphFormatLabel(uint32_t seconds, wchar_t out[16]);
// The line through values[first..n-1] from the offset's first sample, the last value repeated
// one step further, as far as the frame's width shows: 3 vertices per point (2 at either end)
// and 3 triangles per point (4 fewer in all); empty with fewer than 2 samples from the first.
void ScoreGraphBuildLine(const uint32_t* values, uint32_t n, uint32_t offset, float width, float height,
                         std::vector<ScoreLineVertex>* vertices, std::vector<uint16_t>* indices);

// ---- The graph ------------------------------------------------------------------------------------
class CScoreHistoryGraph {
public:
    struct Label {
        HashLink link;
        uint32_t seconds;
        HGrModel model;
    };
    struct LabelKeys {
        using Key = uint32_t;
        static uint32_t HashOf(const uint32_t& key) { return HashKey(key); }
        static bool Matches(const Label& e, const uint32_t& key) { return e.seconds == key; }
    };
    struct Placed {
        uint32_t x;
        const Label* label;
    };

    CScoreHistoryGraph(FrameId frame, uint32_t measure);
    ~CScoreHistoryGraph();
    CScoreHistoryGraph(const CScoreHistoryGraph&) = delete;
    CScoreHistoryGraph& operator=(const CScoreHistoryGraph&) = delete;

    void ShowTeam(const ScoreGraphShowTeam* request);
    void SetMeasure(uint32_t measure);
    void SetOffset(intptr_t offset);
    void Resize(float width, float height);
    void RebuildTeams();
    void SampleAppended(uint32_t count);
    void UpdateLines();
    void MarkReread() { m_reread = 1; }
    void Draw();

    // The label model of a number of seconds, made on first use and kept.
    const Label* LabelFor(uint32_t seconds);

    // State (tests and diagnostics).
    uint32_t Measure() const { return m_measure; }
    uint32_t Offset() const { return m_offset; }
    uint32_t Extent() const { return m_extent; }
    float Width() const { return m_width; }
    float Height() const { return m_height; }
    uint32_t Dirty() const { return m_dirty; }
    uint32_t TeamCount() const { return m_teams.Count(); }
    uint32_t Team(uint32_t k) const { return m_teams[k]; }
    uint32_t TeamShown(uint32_t k) const { return m_shown[k]; }
    // The vertices and indices of a team's last built line.
    const std::vector<ScoreLineVertex>& LineVertices(uint32_t k) const { return m_lines[k].vertices; }
    uint32_t LineIndexCount(uint32_t k) const { return uint32_t(m_lines[k].indices.size()); }
    const Array<Placed>& Labels() const { return m_placed; }
    uint32_t CachedLabelCount() const { return m_labelCount; }
    // The models the last drawing drew, in order.
    const Array<HGrModel>& DrawList() const { return m_drawList; }
    HGrModel Background() const { return m_background; }
    HGrModel Grid() const { return m_grid; }
    HGrModel TeamModel(uint32_t k) const { return m_lines[k].model; }

private:
    struct Line {
        HGrDynaset set;
        HGrModel model;
        std::vector<ScoreLineVertex> vertices;
        std::vector<uint16_t> indices;
    };

    void BuildBackground();
    void BuildGrid();
    void PlaceGridAndBackground();
    void BuildLabels();
    void BuildLine(uint32_t k);
    void ReadSeries(uint32_t team);
    void ReleaseTeams();
    void RaiseExtent(uint32_t samples);

    HGrModel m_background = HGrModel::None;
    float m_width = kScoreGraphDefaultWidth;
    float m_height = kScoreGraphDefaultHeight;
    uint32_t m_dirty = 1;
    HGrFont m_font = HGrFont::None;
    FrameId m_frame;
    HGrModel m_grid = HGrModel::None;
    Array<Placed> m_placed;
    Hash<Label, LabelKeys> m_labels;
    uint32_t m_labelCount = 0;
    uint32_t m_reread = 1;
    Array<HGrModel> m_drawList;
    std::vector<uint32_t> m_series;
    uint32_t m_measure;
    uint32_t m_offset = 0;
    uint32_t m_extent = 0;
    std::vector<Line> m_lines;
    Array<uint32_t> m_teams;
    Array<uint32_t> m_shown;
};

intptr_t ScoreHistoryGraphProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
