// ScoreGraph: see ScoreGraph.h.
#include "Ui/Party/ScoreGraph.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/RtlMath.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Party/PtTest.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

namespace {

// Turns score samples into thick line meshes and draws them with a backdrop, a grid and time
// labels in one scrolling orthographic view. ScoreHistoryGraphProc owns one CScoreHistoryGraph per
// frame and passes it the layout, draw, control and score messages. The free geometry functions
// keep no state; the class applies them to its current offset and size. Changes of sample,
// measure, offset or size only set m_dirty, and UpdateLines rebuilds the meshes before drawing. A
// changed extent is worked out first, then the offset is fitted to it, then the parent is told.
const char kSource[] = "ScoreGraph";
constexpr uint32_t kLineFvf = 0x101;
constexpr uint32_t kShapeFvf = 0x105;
constexpr uint32_t kMaterialFlags = 0x3E0;
constexpr uint32_t kLayer = 6;
constexpr float kBaseY = 12.0f;
constexpr float kLabelSize = 7.0f;
// This range covers the digits (48 to 57) and the colon (58), which are the characters
// ScoreGraphFormatLabel writes.
constexpr uint32_t kFontFirst = 40, kFontEnd = 63;
// The mesh of m points has 3m - 2 vertices, so 21845 points give 65533, which 16-bit indices can
// address. ReadSeries stops at 4096 samples, hence 4097 points, so this limit matters only to
// other callers of ScoreGraphBuildLine.
constexpr uint32_t kMaxPoints = (0xFFFFu + 2) / 3;

// The graphs alive, for ScoreHistoryGraphOf.
std::vector<std::pair<FrameId, CScoreHistoryGraph*>> s_graphs;

// A vertex of the background and grid shapes (format 0x105).
struct ShapeVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(ShapeVertex) == 32, "eight floats");

// Takes over the texture handle: it is closed here whether or not the material could be made, so
// callers must not use it again. None passes straight through, which lets callers chain a texture
// function into this one without a check between.
HGrMaterial MaterialOf(HGrTexture texture, uint32_t sortOrder) {
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const uint32_t op = 7;
    const HGrMaterial m = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, kMaterialFlags, sortOrder);
    GrTextureClose(texture);
    return m;
}

HGrMaterial SolidMaterial(Color32 colour, uint32_t sortOrder) {
    return MaterialOf(GrTextureCreateSolid(&colour), sortOrder);
}

// An ARGB texture of w x h texels from a texel rule.
template <class Rule>
HGrTexture PatternTexture(uint32_t w, uint32_t h, Rule rule) {
    const ImgSize size{w, h};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    if (!image) return HGrTexture::None;
    uint32_t* texels = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    // The rule receives (column, row), and texels are stored row after row with exactly w texels
    // to a row.
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t col = 0; col < w; ++col) texels[row * w + col] = rule(col, row);
    const HGrTexture t = GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, 1, 0);
    GrImageFree(image);
    return t;
}

// A textured rectangle {x0, y0}-{x1, y1} whose texture repeats every `repeat` units in x and once
// in y, as a geometry set.
HGrGeoset Strip(float x0, float y0, float x1, float y1, float repeat) {
    // A strip 544 units long with repeat 8 gets u1 = 68, so the texture's width is laid down 68
    // times. The v coordinate runs from 1 at y0 to 0 at y1.
    const float u1 = (x1 - x0) / repeat;
    const ShapeVertex v[4] = {{x0, y0, 0, 0, 0, -1, 0, 1}, {x1, y0, 0, 0, 0, -1, u1, 1},
                              {x1, y1, 0, 0, 0, -1, u1, 0}, {x0, y1, 0, 0, 0, -1, 0, 0}};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    return GrGeosetCreate(4, kShapeFvf, v, 6, idx, 0);
}

// Builds the position on the object stack, hands it to the model and pops, so the stack is left as
// it was found. A None model is skipped, so callers can pass the result of a failed build.
void PlaceModel(HGrModel model, float x, float y) {
    if (model == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vector3{x, y, 0.0f});
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

// Resets the handle to None, so a second call does nothing and the build functions can call this
// first to drop their previous model.
void CloseModel(HGrModel* model) {
    if (*model != HGrModel::None) GrModelClose(*model);
    *model = HGrModel::None;
}

struct Offsets {
    Vector2 upper, lower; // the sample's point moved by the half width along the normal
};

// The normal is the direction turned a quarter turn to the left, so for a line running right
// "upper" is the side with the larger y. For direction (1, 0) the points lie at y + 1.5 and y -
// 1.5. A zero direction takes the normal (0, 1) instead of dividing by zero.
Offsets OffsetsOf(const Vector2& p, const Vector2& dir) {
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    const Vector2 n = len > 0.0f ? Vector2{-dir.y / len, dir.x / len} : Vector2{0.0f, 1.0f};
    return Offsets{{p.x + n.x * kScoreGraphHalfWidth, p.y + n.y * kScoreGraphHalfWidth},
                   {p.x - n.x * kScoreGraphHalfWidth, p.y - n.y * kScoreGraphHalfWidth}};
}

} // namespace

// ---- The geometry rules -------------------------------------------------------------------------

float ScoreGraphValueY(uint32_t value, float height) {
    // With a height of 256, value 0 lies at 12, 51 at 60.8, and 255 or more at 256.
    const uint32_t v = std::min<uint32_t>(value, 255);
    return kBaseY + (height - kBaseY) * float(v) / 255.0f;
}

// Computed from the index in double and narrowed once, so no rounding error builds up from sample
// to sample along a long series.
float ScoreGraphSampleX(uint32_t index) { return float(double(index) * 32.0 / 15.0); }

// The content is rounded up and the view down, so the last part of a unit can still be scrolled
// to. 300 samples are 640 units wide; at width 512.5 the visible part is 512 and the extent 128. A
// width of zero or less makes all of the content scrollable.
uint32_t ScoreGraphExtent(uint32_t samples, float width) {
    const double content = std::ceil(double(samples) * 32.0 / 15.0);
    const double visible = width > 0.0f ? std::floor(double(width)) : 0.0;
    return content > visible ? uint32_t(content - visible) : 0;
}

// Inverts ScoreGraphSampleX, rounding down: offset 50 gives sample 23, at x = 49.07. The product
// is formed in 64 bits so that large offsets don't wrap.
uint32_t ScoreGraphFirstSample(uint32_t offset) { return uint32_t(uint64_t(offset) * 15 / 32); }

uint32_t ScoreGraphLabelSeconds(uint32_t x) { return uint32_t(uint64_t(x) * 30 / 32); }

void ScoreGraphFormatLabel(uint32_t seconds, wchar_t out[16]) {
    char text[16];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    uint32_t i = 0;
    // The text is plain ASCII, so widening each char is enough. Stopping at 15 leaves room for the
    // terminator in the caller's 16 elements.
    for (; text[i] && i < 15; ++i) out[i] = wchar_t(text[i]);
    out[i] = 0;
}

// Walks the points once, carrying the upper and lower vertex of the last edge. Each step closes
// the quad from that edge to the new point; interior points also get a bevel triangle. Both
// outputs are cleared first, so an early return leaves an empty line.
void ScoreGraphBuildLine(const uint32_t* values, uint32_t n, uint32_t offset, float width, float height,
                         std::vector<ScoreLineVertex>* vertices, std::vector<uint16_t>* indices) {
    vertices->clear();
    indices->clear();
    const uint32_t first = ScoreGraphFirstSample(offset);
    if (!values || uint64_t(first) + 1 >= n) return;
    // Points first .. n (the last value repeated one step on), no further than the view shows.
    const uint32_t visible = (width > 0.0f ? uint32_t(std::floor(width / kScoreGraphStep)) : 0) + 3;
    // No more points than 16-bit indices reach.
    const uint32_t m = std::min({n - first + 1, visible, kMaxPoints});
    if (3 * m - 2 <= 3) return;
    auto point = [&](uint32_t j) {
        const uint32_t i = first + j;
        // Index n is past the last sample and takes its value again, which ends the line with a
        // level piece one step long.
        return Vector2{ScoreGraphSampleX(i), ScoreGraphValueY(values[std::min(i, n - 1)], height)};
    };
    // Both end points have 2 vertices and the others 3, making 3m - 2. Interior points add 3
    // triangles and the last one 2, making 9m - 12 indices. For m = 3 that is 7 vertices and 15
    // indices.
    vertices->reserve(3 * m - 2);
    indices->reserve(9 * m - 12);
    auto add = [&](const Vector2& p) {
        vertices->push_back(ScoreLineVertex{p.x, p.y, 0.0f, 0.0f, 0.0f});
        return uint16_t(vertices->size() - 1);
    };
    auto triangle = [&](uint16_t a, uint16_t b, uint16_t c) {
        indices->push_back(a);
        indices->push_back(b);
        indices->push_back(c);
    };
    Vector2 p0 = point(0), p1 = point(1);
    Offsets start = OffsetsOf(p0, Vector2{p1.x - p0.x, p1.y - p0.y});
    uint16_t upper = add(start.upper), lower = add(start.lower);
    for (uint32_t j = 1; j < m; ++j) {
        const Vector2 p = point(j);
        const Vector2 prev = point(j - 1);
        const Vector2 din{p.x - prev.x, p.y - prev.y};
        const Offsets in = OffsetsOf(p, din);
        // The last point has no outgoing direction, so it gets a square end: two vertices and the
        // two triangles of the final quad.
        if (j == m - 1) {
            const uint16_t u = add(in.upper), l = add(in.lower);
            triangle(upper, lower, u);
            triangle(lower, l, u);
            break;
        }
        const Vector2 next = point(j + 1);
        const Vector2 dout{next.x - p.x, next.y - p.y};
        const Offsets out = OffsetsOf(p, dout);
        uint16_t inU, inL, outU, outL;
        // Both directions advance one step in x, so this tests for a slope change of at least 1.
        // At height 256 one value is about 0.957 units: going from level to a rise of 2 values
        // (1.91) stays gentle, a rise of 3 (2.87) is a bend.
        if (std::fabs(dout.y - din.y) >= kScoreGraphStep) {
            // A bend: the inner corner where the inner offset lines meet, two outer points
            // joined by a bevel. Turning upward the upper side is the inner one.
            const bool upInner = din.x * dout.y - din.y * dout.x > 0.0f;
            const Vector2 aIn = upInner ? in.upper : in.lower, aOut = upInner ? out.upper : out.lower;
            // The incoming offset point stands in as the corner if the two lines have no
            // intersection. Otherwise s measures along the incoming line, so the corner is found
            // from aIn and din alone.
            Vector2 inner = aIn;
            float s = 0.0f, t = 0.0f;
            if (MathLineIntersect2(aIn, din, aOut, dout, &s, &t)) inner = Vector2{aIn.x + din.x * s, aIn.y + din.y * s};
            const uint16_t c = add(inner);
            const uint16_t o1 = add(upInner ? in.lower : in.upper);
            const uint16_t o2 = add(upInner ? out.lower : out.upper);
            // The shared corner serves both the incoming and outgoing edge on the inner side. The
            // outer side ends the incoming quad at o1 and starts the next one at o2, and the bevel
            // fills the wedge between them.
            if (upInner) {
                inU = c, inL = o1, outU = c, outL = o2;
            } else {
                inU = o1, inL = c, outU = o2, outL = c;
            }
            triangle(upper, lower, inU);
            triangle(lower, inL, inU);
            triangle(c, o1, o2);
        } else {
            // One pair of vertices serves both edges, placed by the outgoing normal. The third
            // vertex repeats the upper one, so its triangle has no area; it keeps the count at 3
            // vertices and 3 triangles per interior point.
            inU = outU = add(out.upper);
            inL = outL = add(out.lower);
            add(out.upper); // the bevel point, unused on a gentle bend
            triangle(upper, lower, inU);
            triangle(lower, inL, inU);
            triangle(inU, inL, uint16_t(vertices->size() - 1));
        }
        upper = outU;
        lower = outL;
    }
}

// ---- The graph ------------------------------------------------------------------------------------

CScoreHistoryGraph::CScoreHistoryGraph(FrameId frame, uint32_t measure) : m_frame(frame), m_measure(measure) {
    m_placed.SetStep(64);
    m_drawList.SetStep(64);
    m_labels.Init(uint32_t(offsetof(Label, link)), 8);
    if (m_measure > 2) {
        LogPrintfA(LogProblem, "ScoreGraph: measure %u is not a score column; column 2 is drawn\n", m_measure);
        m_measure = 2;
    }
    m_font = GrFontCreate(0, GrFontMetrics{7, 7});
    if (m_font != HGrFont::None) GrFontAddRange(m_font, kFontFirst, kFontEnd, UiFileName(kScoreGraphFontFile));
    BuildBackground();
    BuildGrid();
    PlaceGridAndBackground();
    BuildLabels();
    RebuildTeams();
}

// Labels were allocated with MemAlloc and constructed in place, so each is taken out of the table,
// has its model closed, is destroyed by hand and then freed. m_placed still points at them
// meanwhile and must not be read.
CScoreHistoryGraph::~CScoreHistoryGraph() {
    CloseModel(&m_background);
    CloseModel(&m_grid);
    ReleaseTeams();
    while (Label* l = m_labels.First()) {
        m_labels.Remove(l);
        CloseModel(&l->model);
        l->~Label();
        MemFree(l);
    }
    if (m_font != HGrFont::None) GrFontClose(m_font);
}

void CScoreHistoryGraph::BuildBackground() {
    CloseModel(&m_background);
    // Black with alpha 0xC0, about three quarters opaque. Its sort order 4 comes before the grid's
    // 5 and the team lines' 6.
    const HGrMaterial m = SolidMaterial(0xC0000000u, 4);
    if (m == HGrMaterial::None) return;
    m_background = GrModelCreateQuad(Rect{0.0f, 0.0f, m_width, m_height}, 1, 0.0f, m);
    GrMaterialClose(m);
    if (m_background != HGrModel::None) GrModelSetLayer(m_background, kLayer);
}

void CScoreHistoryGraph::BuildGrid() {
    CloseModel(&m_grid);
    // The grid is placed at the offset rounded down to 32, so it can begin left of the view. The
    // additional step keeps the right side covered: at offset 50 and width 512 it runs from 32 to
    // 576, while the view ends at 562.
    const float right = m_width + float(kScoreGraphLabelStep);
    // Dashes of 4 units: the left half of an 8 x 4 texture opaque grey.
    const HGrMaterial dashes = MaterialOf(PatternTexture(8, 4, [](uint32_t c, uint32_t) {
        return c < 4 ? 0xFF808080u : 0u;
    }), 5);
    // The time axis: a tick (the first column, rows 0-6) and a line (row 3) every 32 units.
    const HGrMaterial axis = MaterialOf(PatternTexture(32, 8, [](uint32_t c, uint32_t r) {
        return (c == 0 && r <= 6) || r == 3 ? 0xFFFFFFFFu : 0u;
    }), 5);
    uintptr_t geometry[4];
    HGrMaterial materials[4];
    // Counts only the pieces that were made, so the arrays stay dense when one fails. Four entries
    // hold the three guide lines and the axis.
    uint32_t parts = 0;
    for (float quarter : {0.25f, 0.5f, 0.75f}) {
        // At height 256 the guides lie at 73, 134 and 195, the same scale as ScoreGraphValueY, so
        // they mark quarters of the value range.
        const float y = kBaseY + (m_height - kBaseY) * quarter;
        const HGrGeoset g = Strip(0.0f, y - 0.5f, right, y + 0.5f, 8.0f);
        if (g == HGrGeoset::None || dashes == HGrMaterial::None) continue;
        geometry[parts] = uintptr_t(g);
        materials[parts++] = dashes;
    }
    if (axis != HGrMaterial::None) {
        // Eight texture rows over eight units and 32 columns over 32 units give one texel per
        // unit.
        const HGrGeoset g = Strip(0.0f, 7.0f, right, 15.0f, float(kScoreGraphLabelStep));
        if (g != HGrGeoset::None) {
            geometry[parts] = uintptr_t(g);
            materials[parts++] = axis;
        }
    }
    if (parts) m_grid = GrModelCreate(parts, geometry, materials, nullptr, nullptr);
    for (uint32_t i = 0; i < parts; ++i) GrGeosetClose(HGrGeoset(geometry[i]));
    if (dashes != HGrMaterial::None) GrMaterialClose(dashes);
    if (axis != HGrMaterial::None) GrMaterialClose(axis);
    if (m_grid != HGrModel::None) GrModelSetLayer(m_grid, kLayer);
}

// The background follows the view exactly, while the grid moves in jumps of 32, so ticks stay at
// fixed times as the view scrolls. The dash period of 8 divides 32, so the dashes don't shift at a
// jump either.
void CScoreHistoryGraph::PlaceGridAndBackground() {
    PlaceModel(m_background, float(m_offset), 0.0f);
    PlaceModel(m_grid, float(m_offset - m_offset % kScoreGraphLabelStep), 0.0f);
}

// A label is cached even when its model could not be made, so the attempt is not repeated; Draw
// skips it. Each entry is its own allocation and stays until the destructor, which is why m_placed
// may hold plain pointers.
const CScoreHistoryGraph::Label* CScoreHistoryGraph::LabelFor(uint32_t seconds) {
    if (Label* found = m_labels.Find(seconds)) return found;
    Label* l = new (MemAlloc(sizeof(Label), 0, kSource, __LINE__)) Label();
    l->seconds = seconds;
    l->model = HGrModel::None;
    if (m_font != HGrFont::None) {
        wchar_t text[16];
        ScoreGraphFormatLabel(seconds, text);
        // Bounds far beyond the graph, so that the text is not cut; the projection decides what
        // shows.
        const Rect clip{-1.0e6f, -1.0e6f, 1.0e6f, 1.0e6f};
        l->model = GrFontBuildModel(m_font, text, uint32_t(std::wcslen(text)), kLabelSize, Vector3{0.0f, 0.0f, 0.0f}, clip,
                                    kScoreGraphLabelColour, 0);
        if (l->model != HGrModel::None) GrModelSetLayer(l->model, kLayer);
    }
    m_labels.Add(l, LabelKeys::HashOf(seconds));
    ++m_labelCount;
    return l;
}

// Reuses cached models and moves each to its x. Positions are multiples of 32 and map to distinct
// seconds (x = 32k is 30k seconds), so one model never has to stand in two places. Offset 50 and
// width 512 give the 17 labels from x = 32 ("00:30") to x = 544.
void CScoreHistoryGraph::BuildLabels() {
    m_placed.Truncate(0);
    const uint32_t start = m_offset - m_offset % kScoreGraphLabelStep;
    // The end is kept in 64 bits so that neither the sum nor the loop's step can wrap near the top
    // of the 32-bit range.
    const uint64_t end = uint64_t(start) + uint64_t(std::max(0.0f, std::floor(m_width))) + kScoreGraphLabelStep;
    for (uint64_t x = start; x < end; x += kScoreGraphLabelStep) {
        const Label* l = LabelFor(ScoreGraphLabelSeconds(uint32_t(x)));
        PlaceModel(l->model, float(x), 0.0f);
        m_placed.Add(Placed{uint32_t(x), l});
    }
}

// Closes each model before the vertex set it was made from. The visibility flags go too, so teams
// hidden through ShowTeam are shown again after a rebuild.
void CScoreHistoryGraph::ReleaseTeams() {
    for (Line& l : m_lines) {
        CloseModel(&l.model);
        if (l.set != HGrDynaset::None) GrDynasetClose(l.set);
    }
    m_lines.clear();
    m_teams.Truncate(0);
    m_shown.Truncate(0);
}

void CScoreHistoryGraph::RebuildTeams() {
    ReleaseTeams();
    uint32_t cursor = 0;
    while (CharCliEnumScoreColumns(&cursor)) {
        // The enumeration leaves the cursor one past the column it found, so the column itself is
        // cursor - 1.
        m_teams.Add(cursor - 1);
        m_shown.Add(1);
    }
    for (uint32_t k = 0; k < m_teams.Count(); ++k) {
        Line l{HGrDynaset::None, HGrModel::None, {}, {}};
        // Teams are numbered from 1; a column 0 from the server draws in grey.
        const uint32_t team = m_teams[k];
        // Keeps the red, green and blue of the team colour and replaces its alpha with 0xC0; the
        // grey 0xFF808080 becomes 0xC0808080.
        const Color32 colour = ((team ? ConstColorGetTeamColor(team) : 0xFF808080u) & 0x00FFFFFFu) | 0xC0000000u;
        const HGrMaterial material = SolidMaterial(colour, 6);
        l.set = GrDynasetCreate(kLineFvf, 0);
        if (l.set != HGrDynaset::None && material != HGrMaterial::None) {
            const uintptr_t geometry = uintptr_t(l.set);
            l.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
            if (l.model != HGrModel::None) {
                GrModelSetLayer(l.model, kLayer);
                PlaceModel(l.model, 0.0f, 0.0f);
            }
        }
        if (material != HGrMaterial::None) GrMaterialClose(material);
        // Pushed even if the set or model could not be made. m_lines, m_teams and m_shown are read
        // with the same index, so a skipped entry would shift the later teams.
        m_lines.push_back(std::move(l));
    }
    for (uint32_t k = 0; k < m_teams.Count(); ++k) BuildLine(k);
}

// Fills m_series, one buffer shared by all teams: the next call overwrites it, so its content must
// be used before another team is read.
void CScoreHistoryGraph::ReadSeries(uint32_t team) {
    m_series.clear();
    CharCliGetScoreColumn(team, m_measure, &m_series);
    if (m_series.size() > kScoreGraphMaxSamples) {
        LogPrintfA(LogProblem, "ScoreGraph: team %u has %u score samples; the first %u are drawn\n", team,
                  uint32_t(m_series.size()), kScoreGraphMaxSamples);
        m_series.resize(kScoreGraphMaxSamples);
    }
}

// The vertices and indices are kept in the Line as well as copied to the set, since Draw and the
// accessors look at them. A short series leaves both empty, and Draw then skips the team.
void CScoreHistoryGraph::BuildLine(uint32_t k) {
    ReadSeries(m_teams[k]);
    Line& l = m_lines[k];
    ScoreGraphBuildLine(m_series.data(), uint32_t(m_series.size()), m_offset, m_width, m_height, &l.vertices,
                        &l.indices);
    if (l.set == HGrDynaset::None) return;
    const uint32_t c = uint32_t(l.vertices.size()), ni = uint32_t(l.indices.size());
    if (void* v = GrDynasetLockVertices(l.set, c)) std::memcpy(v, l.vertices.data(), c * sizeof(ScoreLineVertex));
    if (uint16_t* i = GrDynasetLockIndices(l.set, ni)) std::memcpy(i, l.indices.data(), ni * sizeof(uint16_t));
    GrDynasetUnlockIndices(l.set);
    // The bounds are the view's rectangle in graph coordinates, so they have to be renewed with
    // the offset and size; setting m_dirty does that.
    GrDynasetUnlockVertices(l.set, Vector3{float(m_offset), 0.0f, 0.0f},
                            Vector3{float(m_offset) + m_width, m_height, 0.0f});
}

void CScoreHistoryGraph::ShowTeam(const ScoreGraphShowTeam* request) {
    ED_ASSERT(request != nullptr, kSource, 400);
    if (!request) return;
    if (request->team >= m_teams.Count()) {
        LogPrintfA(LogProblem, "ScoreGraph: team index %u is not in the list of %u teams\n", request->team, m_teams.Count());
        return;
    }
    // Draw reads this flag directly, so hiding or showing needs no rebuild. The index is a
    // position in m_teams, not a team number.
    m_shown[request->team] = request->shown ? 1 : 0;
}

void CScoreHistoryGraph::SetMeasure(uint32_t measure) {
    if (measure > 2) {
        LogPrintfA(LogProblem, "ScoreGraph: measure %u is not a score column; column 2 is drawn\n", measure);
        measure = 2;
    }
    m_measure = measure;
    // The extent is not worked out here: Resize does it at the next layout, while the lines
    // themselves change at the next predraw.
    m_reread = 1;
    m_dirty = 1;
    BuildLabels();
}

// Rounds down to even after clamping, so the result can't leave the extent: with an extent of 129,
// a request for 200 becomes 129 and then 128, and -5 becomes 0. While the extent is still 0, every
// request ends at 0.
void CScoreHistoryGraph::SetOffset(intptr_t offset) {
    // Only positions inside the extent are taken.
    const int64_t a = std::clamp<int64_t>(int64_t(offset), 0, int64_t(m_extent));
    m_offset = uint32_t(a) & ~1u;
    m_dirty = 1;
    BuildLabels();
    PlaceGridAndBackground();
}

// m_extent is stored before SetOffset, which clamps against it. The parent is told last, when the
// offset already fits, and on each call even if the number is unchanged.
void CScoreHistoryGraph::RaiseExtent(uint32_t samples) {
    m_extent = ScoreGraphExtent(samples, m_width);
    if (m_offset > m_extent) SetOffset(intptr_t(m_extent));
    FrameNotify(m_frame, kScoreGraphNotifyExtent, intptr_t(m_extent), 0);
}

void CScoreHistoryGraph::Resize(float width, float height) {
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        BuildGrid();
        BuildBackground();
        m_dirty = 1;
        // The rebuilt grid and background have no position yet, and the labels must span the new
        // width; setting the same offset again does both. The clamp here uses the old extent, and
        // RaiseExtent below repeats it with the new one if needed.
        SetOffset(intptr_t(m_offset));
        // The extent depends on the width: the parent hears the new one.
        m_reread = 1;
    }
    // Also runs when the size is unchanged, for a reread requested by SetMeasure or MarkReread.
    // m_reread starts at 1, so the first layout reports an extent even at the default size. The
    // first team's sample count alone sets it.
    if (m_reread) {
        m_reread = 0;
        if (m_teams.Count()) ReadSeries(m_teams[0]);
        else m_series.clear();
        RaiseExtent(uint32_t(m_series.size()));
    }
}

// The count is taken as the total number of samples, not the number added, and is capped as in
// ReadSeries so that the extent can't reach beyond what is drawn.
void CScoreHistoryGraph::SampleAppended(uint32_t count) {
    m_dirty = 1;
    RaiseExtent(std::min(count, kScoreGraphMaxSamples));
}

// Several changes between two frames cost one rebuild, since they all set the same flag.
void CScoreHistoryGraph::UpdateLines() {
    if (!m_dirty) return;
    for (uint32_t k = 0; k < m_teams.Count(); ++k) BuildLine(k);
    m_dirty = 0;
}

void CScoreHistoryGraph::Draw() {
    GrTransPush(GrStackView);
    GrTransPush(GrStackProjection);
    GrTransLoadIdentity(GrStackView);
    GrTransTranslate(GrStackView, Vector3{0.0f, 0.0f, 0.0f});
    GrTransLoadIdentity(GrStackProjection);
    // The window starts at the offset, so models keep their absolute graph x and scrolling moves
    // the view instead of the lines.
    GrTransOrtho(GrStackProjection, Rect{float(m_offset), 0.0f, float(m_offset) + m_width, m_height}, 1.0f);
    m_drawList.Truncate(0);
    if (m_background != HGrModel::None) m_drawList.Add(m_background);
    if (m_grid != HGrModel::None) m_drawList.Add(m_grid);
    for (const Placed& p : m_placed)
        if (p.label->model != HGrModel::None) m_drawList.Add(p.label->model);
    for (uint32_t k = 0; k < m_lines.size(); ++k)
        if (m_shown[k] && m_lines[k].model != HGrModel::None && !m_lines[k].indices.empty())
            m_drawList.Add(m_lines[k].model);
    if (m_drawList.Count()) {
        // The transforms are captured while this view and projection are still on the stacks, so
        // it must come before the pops.
        GrModelCaptureTransformsList(m_drawList.Count(), m_drawList.Data());
        GrDeviceDrawModels(HGrDevice::None, m_drawList.Count(), m_drawList.Data(), 0);
        GrDeviceEndScene(HGrDevice::None);
    }
    GrTransPop(GrStackProjection, 1);
    GrTransPop(GrStackView, 1);
}

// Returns null for a frame without a live graph. Entries are added on attach and removed on
// detach, before the object is destroyed.
CScoreHistoryGraph* ScoreHistoryGraphOf(FrameId frame) {
    for (const auto& [f, g] : s_graphs)
        if (f == frame) return g;
    return nullptr;
}

intptr_t ScoreHistoryGraphProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        if (traits && traits->style) *traits->style |= kFrameStyleClip;
        return 0;
    }
    case kFrameMsgAttach: {
        const intptr_t* arg = reinterpret_cast<const intptr_t*>(wparam);
        // An attach without an argument draws column 2.
        const uint32_t measure = arg ? uint32_t(*arg) : 2;
        auto* g = new (MemAlloc(sizeof(CScoreHistoryGraph), 0, kSource, __LINE__)) CScoreHistoryGraph(msg->frame, measure);
        *msg->instance = reinterpret_cast<uintptr_t>(g);
        s_graphs.emplace_back(msg->frame, g);
        FrameSetCustomDraw(msg->frame, 1);
        FrameSubscribe(msg->frame, kUiCharScores158);
        FrameSubscribe(msg->frame, kUiCharScores159);
        FrameSubscribe(msg->frame, kFrameMsgPreDraw);
        return 0;
    }
    case kFrameMsgDetach: {
        auto* g = msg->instance ? reinterpret_cast<CScoreHistoryGraph*>(*msg->instance) : nullptr;
        if (g) {
            s_graphs.erase(std::remove_if(s_graphs.begin(), s_graphs.end(), [g](const auto& e) { return e.second == g; }),
                           s_graphs.end());
            // Constructed in place in MemAlloc memory, so the destructor is called by hand before
            // the memory is freed. Clearing the instance sends later messages to the default
            // procedure.
            g->~CScoreHistoryGraph();
            MemFree(g);
            *msg->instance = 0;
        }
        return 0;
    }
    default: break;
    }
    auto* g = msg->instance ? reinterpret_cast<CScoreHistoryGraph*>(*msg->instance) : nullptr;
    if (!g) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgCustomDraw: g->Draw(); return 0;
    case kFrameMsgLayout:
        if (const auto* r = reinterpret_cast<const FrameLayoutRecord*>(wparam)) g->Resize(r->clientWidth, r->clientHeight);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgPreDraw: g->UpdateLines(); return FrameDefaultProc(msg, wparam, lparam);
    case kScoreGraphMsgShowTeam: g->ShowTeam(reinterpret_cast<const ScoreGraphShowTeam*>(wparam)); return 0;
    case kScoreGraphMsgMeasure: g->SetMeasure(uint32_t(wparam)); return 0;
    case kScoreGraphMsgOffset: g->SetOffset(wparam); return 0;
    case kUiCharScores158:
        // The extent follows the new samples at the next layout.
        g->RebuildTeams();
        g->MarkReread();
        FrameInvalidateLayout(msg->frame);
        return 0;
    case kUiCharScores159:
        g->SampleAppended(wparam ? *reinterpret_cast<const uint32_t*>(wparam) : 0);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
