/*
 * Finds the lines where the influence of one side's sources balances that of the others, and turns
 * each line into a textured, alpha-faded ribbon model. The set feeds in one source per marked map
 * of its world. A changed source or parameter marks every kind dirty, and the work waits until
 * BuildKind is asked for a model. It then traces the field's zero crossings on a grid, chains
 * them, widens the chains into triangles and keeps the resulting model until the next change. Each
 * kind owns a reference to its material and model, and callers receive references of their own.
 */
#include "Ui/WorldMap/GmMapFrontier.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/WorldMap/GmMapHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char kSource[] = "GmMapFrontier";
constexpr uint32_t kMaxVertices = 65536; // 16-bit indices

bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

template <class H>
H NewReference(H handle) {
    // None is passed through without reaching HandleDuplicate. The caller owns the returned
    // reference and has to close it.
    if (handle == H::None) return H::None;
    return H(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(handle)))));
}

Vector2 Add(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Sub(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Scale(Vector2 a, float s) { return {a.x * s, a.y * s}; }
float Length(Vector2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Vector2 Lerp(Vector2 a, Vector2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Chain surgery on the node array.
void Unlink(std::vector<GmFrontierNode>& n, int32_t i) {
    // A neighbour's link is cleared only if it still points back at this node, so a neighbour
    // already joined elsewhere keeps its new link.
    if (n[i].prev >= 0 && n[n[i].prev].next == i) n[n[i].prev].next = -1;
    if (n[i].next >= 0 && n[n[i].next].prev == i) n[n[i].next].prev = -1;
    n[i].prev = n[i].next = -1;
}

// Reverses the open chain through i, walking from i along `prev` (back) or `next` (forward);
// every node's links swap.
void Reverse(std::vector<GmFrontierNode>& n, int32_t i, bool back) {
    // The step bound ends the walk on a closed loop, where no link is ever negative.
    for (size_t steps = 0; i >= 0 && steps <= n.size(); ++steps) {
        // Read before the swap, because afterwards the same field holds the neighbour the walk
        // came from.
        const int32_t following = back ? n[i].prev : n[i].next;
        std::swap(n[i].prev, n[i].next);
        i = following;
    }
}

} // namespace

// ---- Setters -----------------------------------------------------------------------------------

GmMapFrontier::GmMapFrontier() { SetFalloff(1.0f, 0.0f, 1000.0f, 0.0f); }

GmMapFrontier::~GmMapFrontier() {
    for (Kind& k : m_kinds) {
        if (k.material != HGrMaterial::None) GrMaterialClose(k.material);
        if (k.model != HGrModel::None) GrModelClose(k.model);
    }
}

// Every kind is marked, because a source that is a kind's own is an opposing one for the other
// kinds, so a single change can move all the lines.
void GmMapFrontier::MarkDirty() {
    for (Kind& k : m_kinds) k.dirty = 1;
}

// Influence is 1 / (1 + k * d) up to nearRadius, with k = 1 / nearScale, then a straight line down
// to 0 at farRadius. The two parts meet at nearRadius. With 20, 500 and 1000, k is 0.05, the value
// at 500 is 1/26 or about 0.0385, the slope about 0.000077 and the offset about 0.0769, so the
// line gives 0.0385 at 500 and 0 at 1000.
void GmMapFrontier::SetFalloff(float nearScale, float nearRadius, float farRadius, float bias) {
    ED_ASSERT(nearRadius < farRadius, kSource, 10);
    // Tested again in case execution continues past the assertion. Equal radii would divide by
    // zero in the slope, and a zero nearScale in k. The negated comparisons also reject NaN radii.
    if (!(nearRadius < farRadius) || !(nearScale != 0.0f)) return;
    const float k = 1.0f / nearScale;
    // Values within tolerance keep the built models. The slope test lets the first call through
    // even if the fields happen to match, since a slope of 0 means the derived values have not
    // been computed.
    if (Near(k, m_k, 0.01f) && Near(nearRadius, m_nearRadius, 0.01f) && Near(farRadius, m_farRadius, 0.01f) &&
        Near(bias, m_bias, 0.0001f) && m_slope != 0.0f)
        return;
    m_k = k;
    m_nearRadius = nearRadius;
    m_farRadius = farRadius;
    m_bias = bias;
    m_nearValue = 1.0f / (1.0f + k * nearRadius);
    m_farRadiusSquared = farRadius * farRadius;
    m_slope = m_nearValue / (farRadius - nearRadius);
    m_offset = farRadius * m_slope;
    MarkDirty();
}

void GmMapFrontier::SetCellSize(float cellSize) {
    // A cell that is not a positive size would make an endless or empty grid: refused.
    if (!(cellSize > 0.0f) || Near(cellSize, m_cellSize, 0.01f)) return;
    m_cellSize = cellSize;
    MarkDirty();
}

void GmMapFrontier::SetAlphaRange(float low, float high) {
    if (Near(low, m_alphaLow, 0.01f) && Near(high, m_alphaHigh, 0.01f)) return;
    m_alphaLow = low;
    m_alphaHigh = high;
    MarkDirty();
}

// Keeps one source per map: a known map is updated in place. Repeating the same side and position
// leaves the kinds clean, so a refresh without changes costs no rebuild.
void GmMapFrontier::SetSource(uint32_t map, int32_t side, const Vector2& position) {
    for (Source& s : m_sources) {
        if (s.map != map) continue;
        if (s.side == side && Near(s.position.x, position.x, 0.001f) && Near(s.position.y, position.y, 0.001f)) return;
        s.side = side;
        s.position = position;
        MarkDirty();
        return;
    }
    m_sources.push_back({map, side, position});
    MarkDirty();
}

void GmMapFrontier::RemoveSource(uint32_t map) {
    for (size_t i = 0; i < m_sources.size(); ++i) {
        if (m_sources[i].map != map) continue;
        m_sources.erase(m_sources.begin() + i);
        MarkDirty();
        // Stopping at the first match is enough, since SetSource does not add a map twice.
        return;
    }
}

GmMapFrontier::Kind* GmMapFrontier::FindKind(uint32_t kind) {
    for (Kind& k : m_kinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

const GmMapFrontier::Kind* GmMapFrontier::FindKind(uint32_t kind) const {
    for (const Kind& k : m_kinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// Adds the kind on first use, dirty and without material or model. Adding may move the entries, so
// do not hold the returned reference across a call for another kind.
GmMapFrontier::Kind& GmMapFrontier::GetKind(uint32_t kind) {
    if (Kind* k = FindKind(kind)) return *k;
    m_kinds.push_back({kind, HGrMaterial::None, 1.0f, HGrModel::None, 1});
    return m_kinds.back();
}

void GmMapFrontier::SetKindMaterial(uint32_t kind, HGrMaterial material, float repeatLength) {
    Kind& k = GetKind(kind);
    // The new reference is taken before the old one is closed, so passing the material already in
    // use does not release it in between.
    const HGrMaterial taken = NewReference(material);
    if (k.material != HGrMaterial::None) GrMaterialClose(k.material);
    k.material = taken;
    // repeatLength is counted in ribbon widths: 2 gives a scale of 0.5, one texture repeat for
    // every two widths of line. Zero falls back to a scale of 1.
    k.uScale = repeatLength != 0.0f ? 1.0f / repeatLength : 1.0f;
    if (k.model != HGrModel::None) GrModelSetMaterial(k.model, material);
}

bool GmMapFrontier::GetSource(uint32_t map, int32_t* side, Vector2* position) const {
    for (const Source& s : m_sources) {
        if (s.map != map) continue;
        if (side) *side = s.side;
        if (position) *position = s.position;
        return true;
    }
    return false;
}

uint32_t GmMapFrontier::IsDirty(uint32_t kind) const {
    const Kind* k = FindKind(kind);
    // A kind not yet known counts as dirty, as nothing has been built for it.
    return k ? k->dirty : 1;
}

// ---- Field -------------------------------------------------------------------------------------

float GmMapFrontier::Field(uint32_t kind, const Vector2& at, Vector2* gradient, float* opposing) const {
    // Sums influence and gradient separately for the kind's own sources and for all others. Any
    // side other than the kind's number is opposing, so two different foreign sides add up against
    // it.
    float own = 0.0f, opp = 0.0f;
    Vector2 ownG{0.0f, 0.0f}, oppG{0.0f, 0.0f};
    for (const Source& s : m_sources) {
        // From the source to the point: the influence falls along it.
        const Vector2 v = Sub(at, s.position);
        const float d2 = v.x * v.x + v.y * v.y;
        // At farRadius the linear part has reached 0, so skipping from there on leaves no jump;
        // comparing squares saves the root for distant sources.
        if (d2 >= m_farRadiusSquared) continue;
        const float d = std::sqrt(d2);
        float value, slope;
        if (d >= m_nearRadius) {
            value = m_offset - d * m_slope;
            slope = -m_slope;
        } else {
            // The derivative of 1 / (1 + k * d) is -k / (1 + k * d)², which is -k times the value
            // squared.
            value = 1.0f / (1.0f + m_k * d);
            slope = -m_k * value * value;
        }
        // At the source itself the direction is undefined: no gradient there.
        const Vector2 g = d > 0.0f ? Scale(v, slope / d) : Vector2{0.0f, 0.0f};
        if (s.side == int32_t(kind)) {
            own += value;
            ownG = Add(ownG, g);
        } else {
            opp += value;
            oppG = Add(oppG, g);
        }
    }
    // Each sum s is squeezed to s / (1 + s), between 0 and 1, so a crowd of sources cannot grow
    // without limit. Own 1 against opposing 0.25 gives 0.5 - 0.2 = 0.3 before the bias. The result
    // is positive where the kind prevails, negative where the others do, and exactly 0 with no
    // bias where no source reaches.
    const float a = 1.0f - 1.0f / (own + 1.0f);
    const float b = 1.0f - 1.0f / (opp + 1.0f);
    if (gradient) *gradient = Sub(Scale(ownG, 1.0f / (own + 1.0f)), Scale(oppG, 1.0f / (opp + 1.0f)));
    if (opposing) *opposing = opp;
    return a - b - m_bias;
}

// ---- Tracing -----------------------------------------------------------------------------------

void GmMapFrontier::Trace(uint32_t kind, std::vector<GmFrontierNode>* nodesOut, std::vector<int32_t>* chains) const {
    // Sweeps a grid row by row, evaluating the field once per grid point and placing a node on
    // each cell edge whose ends differ in sign. Inside each cell the nodes are linked into chains
    // through next and prev. The outputs are all nodes plus one starting index per chain; without
    // sources both are empty.
    std::vector<GmFrontierNode>& n = *nodesOut;
    n.clear();
    chains->clear();
    if (m_sources.empty()) return;
    float x0 = m_sources[0].position.x, y0 = m_sources[0].position.y, x1 = x0, y1 = y0;
    for (const Source& s : m_sources) {
        x0 = std::min(x0, s.position.x), x1 = std::max(x1, s.position.x);
        y0 = std::min(y0, s.position.y), y1 = std::max(y1, s.position.y);
    }
    // The box grows by farRadius so that it covers every point a source can reach. A lone source
    // gives a 2000 by 2000 box with the set's radii, and cells of 25 make 80 by 80 points, each of
    // which visits all sources.
    x0 -= m_farRadius, y0 -= m_farRadius, x1 += m_farRadius, y1 += m_farRadius;
    const float c = m_cellSize;
    const uint32_t columns = uint32_t(std::ceil((x1 - x0) / c)), rows = uint32_t(std::ceil((y1 - y0) / c));

    struct Entry {
        int32_t right, bottom; // pending crossings
        float f;
        Vector2 g;
        float opposing;
    };
    // One row of memory is enough. When column i is reached, row[i] still describes the point
    // above, while row[i - 1] already holds the point to the left in the current row. The starting
    // value 0 on the top and left border makes the sign products 0, so no crossing arises there.
    std::vector<Entry> row(columns + 1, Entry{-1, -1, 0.0f, {0.0f, 0.0f}, 0.0f});
    const auto make = [&n](Vector2 p, Vector2 g, float opposing) {
        n.push_back({-1, -1, p, g, opposing});
        return int32_t(n.size() - 1);
    };
    std::vector<int32_t> list;
    for (uint32_t j = 1; j <= rows; ++j) {
        const float y = y0 + float(j) * c;
        for (uint32_t i = 1; i <= columns; ++i) {
            const float x = x0 + float(i) * c;
            Vector2 g;
            float opposing;
            const float f = Field(kind, {x, y}, &g, &opposing);
            Entry& e = row[i];
            const Entry& l = row[i - 1];
            int32_t right = -1, bottom = -1;
            // Crossing on the vertical edge from the point above, the right side of this cell. The
            // comparison is strict, so a field of exactly 0, as in areas beyond all influence with
            // no bias, makes no node.
            if (f * e.f < 0.0f) {
                // Linear interpolation to the zero: 0.2 above and -0.1 here give t = 2/3, so with
                // cells of 25 the node lies about 8.3 before y. Gradient and opposing influence
                // are blended with the same t.
                const float t = e.f / (e.f - f);
                right = make({x, y - (1.0f - t) * c}, Lerp(e.g, g, t), e.opposing + (opposing - e.opposing) * t);
            }
            if (f * l.f < 0.0f) {
                const float t = l.f / (l.f - f);
                bottom = make({x - (1.0f - t) * c, y}, Lerp(l.g, g, t), l.opposing + (opposing - l.opposing) * t);
            }
            // This cell's top edge is the bottom edge made one row earlier in the same column, and
            // its left edge is the right edge just made by the neighbouring cell. The saved values
            // must be read before the entry is overwritten below.
            const int32_t top = e.bottom, left = l.right;
            // The line joins top and left, so two existing chains meet, or one closes into a loop.
            // A link needs one tail and one head, so the two mixed cases link directly. Two tails
            // or two heads first need the top chain reversed, or the links would run in opposite
            // directions.
            if (top >= 0 && left >= 0) {
                const bool topNext = n[top].next >= 0, leftNext = n[left].next >= 0;
                if (!topNext && !leftNext) {
                    Reverse(n, top, true);
                    n[left].next = top, n[top].prev = left;
                } else if (leftNext && !topNext) {
                    if (n[left].prev < 0) n[top].next = left, n[left].prev = top;
                } else if (topNext && !leftNext) {
                    if (n[top].prev < 0) n[left].next = top, n[top].prev = left;
                } else if (n[top].prev < 0 && n[left].prev < 0) {
                    Reverse(n, top, false);
                    n[top].next = left, n[left].prev = top;
                }
            } else if (top >= 0 || left >= 0) {
                // The line enters through one old edge and leaves through a new one. The new node
                // is appended if the entering node is a tail, or put in front if it is a head, so
                // no reversal is needed.
                const int32_t entering = top >= 0 ? top : left;
                const int32_t leaving = right >= 0 ? right : bottom;
                if (leaving >= 0) {
                    if (n[entering].next < 0) n[entering].next = leaving, n[leaving].prev = entering;
                    else if (n[entering].prev < 0) n[leaving].next = entering, n[entering].prev = leaving;
                }
            }
            // Both new edges are crossed, so a piece starts here. In a cell crossed on all four
            // sides this pairs bottom with right, after top was paired with left, which settles
            // the ambiguous case the same way each time.
            if (right >= 0 && bottom >= 0) {
                Unlink(n, right);
                n[bottom].next = right, n[right].prev = bottom;
            }
            // When both nodes exist they are already linked, so one of them is enough to find the
            // chain later.
            if (right >= 0 || bottom >= 0) list.push_back(bottom >= 0 ? bottom : right);
            e.right = right;
            e.bottom = bottom;
            e.f = f;
            e.g = g;
            e.opposing = opposing;
        }
    }
    // Each listed crossing stands for its chain: the chain's first node, or the lowest node of
    // a closed loop.
    for (int32_t start : list) {
        int32_t at = start, lowest = start;
        size_t steps = 0;
        // Walks back to the head of an open chain, or once around a loop. For a loop of nodes 4, 7
        // and 9 every start yields 4, so the sort and unique below reduce it to one entry.
        while (n[at].prev >= 0 && n[at].prev != start && steps++ <= n.size()) {
            at = n[at].prev;
            lowest = std::min(lowest, at);
        }
        chains->push_back(n[at].prev < 0 ? at : lowest);
    }
    std::sort(chains->begin(), chains->end());
    chains->erase(std::unique(chains->begin(), chains->end()), chains->end());
}

std::vector<std::vector<GmFrontierNode>> GmMapFrontier::TraceKind(uint32_t kind) const {
    std::vector<GmFrontierNode> nodes;
    std::vector<int32_t> chains;
    Trace(kind, &nodes, &chains);
    std::vector<std::vector<GmFrontierNode>> out;
    for (int32_t first : chains) {
        out.emplace_back();
        int32_t at = first;
        // A loop ends on returning to its first node, which is not repeated in the output; an open
        // chain ends at a negative link.
        do {
            out.back().push_back(nodes[at]);
            at = nodes[at].next;
        } while (at >= 0 && at != first && out.back().size() <= nodes.size());
    }
    return out;
}

// ---- Ribbon ------------------------------------------------------------------------------------

void GmMapFrontier::Ribbon(const std::vector<GmFrontierNode>& n, const std::vector<int32_t>& chains, float uScale,
                           std::vector<GmFrontierVertex>* vertices, std::vector<uint16_t>* indices) const {
    vertices->clear();
    indices->clear();
    // The gradient points toward the kind's own influence, so the negated offset widens the ribbon
    // to the opposing side, at a fixed width whatever the gradient's length. A vanishing gradient
    // gives no direction, and the ribbon pinches to zero width there.
    const auto offsetOf = [](const GmFrontierNode& node) {
        const float length = Length(node.gradient);
        return length > 0.0f ? Scale(node.gradient, -kGmFrontierRibbonWidth / length) : Vector2{0.0f, 0.0f};
    };
    // Fades the ribbon out where opposing influence is weak, so it shows where sides actually face
    // each other. With the set's falloff and its range of 0.17 to 0.18, a single opposing source
    // gives full alpha within about 91 units and none beyond about 98. Equal limits are caught by
    // the first two tests, before the division.
    const auto alphaOf = [this](const GmFrontierNode& node) -> uint32_t {
        if (node.opposing <= m_alphaLow) return 0;
        if (node.opposing >= m_alphaHigh) return 255;
        return uint32_t(std::floor((node.opposing - m_alphaLow) / (m_alphaHigh - m_alphaLow) * 255.0f));
    };
    const auto vertex = [](Vector2 p, uint32_t alpha, float u, float v) {
        return GmFrontierVertex{p.x, p.y, 0.0f, (alpha << 24) | 0x00FFFFFFu, u, v};
    };
    bool full = false;
    for (int32_t first : chains) {
        float u = 0.0f;
        bool startStrip = true;
        int32_t previous = first;
        int32_t at = n[first].next;
        for (size_t steps = 0; at >= 0 && steps <= n.size(); ++steps) {
            // Keeps u small for float precision. The shift is a whole number of repeats, but the
            // vertices already written carry the old u, so a fresh pair has to begin the strip.
            // The negative branch serves a negative scale.
            if (u > 1000.0f) u -= 1000.0f, startStrip = true;
            else if (u < -1000.0f) u += 1000.0f, startStrip = true;
            const GmFrontierNode& p = n[previous];
            const GmFrontierNode& q = n[at];
            const Vector2 po = offsetOf(p), qo = offsetOf(q);
            const Vector2 pm = Add(p.position, Scale(po, 0.5f)), qm = Add(q.position, Scale(qo, 0.5f));
            const float length = Length(Sub(qm, pm));
            // Width: from the inner points' midpoint to the outer points' midpoint. Zero where
            // both gradients vanish: u then stays.
            const float width = Length(Scale(Add(po, qo), 0.5f));
            // u advances by length over width, so the texture keeps its proportions: a piece 20
            // long and 10 wide at scale 0.5 moves u by 1.
            const float nextU = width > 0.0f ? u + length / width * uScale : u;
            const uint32_t pa = alphaOf(p), qa = alphaOf(q);
            if (pa != 0 || qa != 0) {
                // Four is the most a segment can add, a starting pair and an end pair. Past the
                // limit, indices would no longer fit in 16 bits.
                if (vertices->size() + 4 > kMaxVertices) {
                    full = true;
                    break;
                }
                if (startStrip) {
                    vertices->push_back(vertex(Add(p.position, po), pa, u, 1.0f));
                    vertices->push_back(vertex(p.position, pa, u, 0.0f));
                    startStrip = false;
                }
                // Vertices go in pairs, the outer one with v 1 and then the one on the line with v
                // 0. Neighbouring segments share a pair.
                vertices->push_back(vertex(Add(q.position, qo), qa, nextU, 1.0f));
                vertices->push_back(vertex(q.position, qa, nextU, 0.0f));
                const uint16_t v = uint16_t(vertices->size() - 1);
                // Two triangles over the last four vertices: with v = 3 they are 0, 1, 2 and 2, 1,
                // 3.
                for (uint16_t k : {uint16_t(v - 3), uint16_t(v - 2), uint16_t(v - 1), uint16_t(v - 1), uint16_t(v - 2), v})
                    indices->push_back(k);
            } else {
                // Segments transparent at both ends are left out, and the next visible one begins
                // with its own pair. u still advances, so the pattern does not depend on the gaps.
                startStrip = true;
            }
            u = nextU;
            if (at == first) break; // a closed chain, once round
            previous = at;
            at = n[at].next;
        }
        if (full) break;
    }
    if (full) LogPrintfA(LogProblem, "GmMapFrontier: the ribbon needs more than %u vertices; it is cut short\n", kMaxVertices);
}

// Works for a kind without an entry too, using a scale of 1, because the trace needs only the
// number to tell own sources from opposing ones.
void GmMapFrontier::BuildRibbon(uint32_t kind, std::vector<GmFrontierVertex>* vertices, std::vector<uint16_t>* indices) const {
    std::vector<GmFrontierNode> nodes;
    std::vector<int32_t> chains;
    Trace(kind, &nodes, &chains);
    const Kind* k = FindKind(kind);
    Ribbon(nodes, chains, k ? k->uScale : 1.0f, vertices, indices);
}

// Rebuilds only when dirty, then hands out a new reference that the caller must close. None means
// the kind is unknown, has no visible line, or its geometry or model could not be created.
HGrModel GmMapFrontier::BuildKind(uint32_t kind) {
    Kind* k = FindKind(kind);
    if (!k) return HGrModel::None;
    if (k->dirty) {
        if (k->model != HGrModel::None) GrModelClose(k->model);
        k->model = HGrModel::None;
        // A kind without a material gets a solid one in a random colour with alpha 0x80, which it
        // then keeps for later rebuilds.
        if (k->material == HGrMaterial::None) {
            const Color32 color = (RandomGet() & 0x00FFFFFFu) | 0x80000000u;
            k->material = GrMaterialCreateSolid(&color, 0x3E0, 0);
        }
        if (!m_sources.empty()) {
            std::vector<GmFrontierVertex> vertices;
            std::vector<uint16_t> indices;
            BuildRibbon(kind, &vertices, &indices);
            if (!indices.empty()) {
                const HGrGeoset geoset = GrGeosetCreate(uint32_t(vertices.size()), kGmFrontierVertexFormat,
                                                        vertices.data(), uint32_t(indices.size()), indices.data(), 0);
                if (geoset != HGrGeoset::None) {
                    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
                    k->model = GrModelCreate(1, &geometry, &k->material, nullptr, nullptr);
                    GrGeosetClose(geoset);
                    if (k->model != HGrModel::None) {
                        // The model's transform is set with an identity on the object stack, and
                        // the pop leaves the stack as the caller had it.
                        GrTransPush(GrStackObject);
                        GrTransLoadIdentity(GrStackObject);
                        GrModelSetTransform(k->model, 0);
                        GrTransPop(GrStackObject, 1);
                    }
                }
            }
        }
        // Cleared even when no model resulted, so an empty kind is not traced again on each call.
        k->dirty = 0;
    }
    return NewReference(k->model);
}

// ---- The set of a world ------------------------------------------------------------------------

namespace {

// The kinds' material: the texture's alpha over the ribbon's vertex alpha; a plain textured
// material where the device cannot draw the staged one.
HGrMaterial MakeKindMaterial(HGrTexture texture) {
    // The two-entry arrays hold one value per stage, so their length has to match the stage count
    // of 2.
    const uint32_t blends[1] = {7}, stageCounts[1] = {2}, inputs[2] = {35, 8}, colorOps[2] = {0, 16},
                   alphaOps[2] = {13, 13}, textureFlags[2] = {256, 0};
    const int32_t texCoords[2] = {0, -1};
    const HGrTexture textures[2] = {texture, HGrTexture::None};
    // Leading values 1, 7 and 2: one pass, blend 7, two stages.
    HGrMaterial material = GrMaterialCreateStaged(1, blends, stageCounts, 2, inputs, textures, colorOps, alphaOps,
                                                  textureFlags, texCoords, nullptr, 0x10003E0, 0);
    if (material != HGrMaterial::None && GrDeviceExists() && GrDeviceValidateMaterial(HGrDevice::None, material))
        return material;
    // A staged material that was created but not accepted is released before the plain one
    // replaces it.
    if (material != HGrMaterial::None) GrMaterialClose(material);
    const uint32_t op = 7, stageWord = 322;
    return GrMaterialCreate(1, &texture, &op, &stageWord, nullptr, nullptr, 0x3E0, 0);
}

} // namespace

GmMapFrontierSet::GmMapFrontierSet(uint32_t world) : m_world(world) {
    // Kinds are registered for this world alone; for another world the sources are still kept, but
    // no kind is set up here to build.
    if (world == kGmFrontierWorld) {
        for (uint32_t kind : {0u, 1u}) {
            wchar_t name[8] = {};
            FileIdToName(kind == 0 ? kGmFrontierTexture0 : kGmFrontierTexture1, name);
            const HGrTexture texture = GrTextureCreateFromFile(name, 0);
            const HGrMaterial material = MakeKindMaterial(texture);
            m_frontier.SetKindMaterial(kind, material, 2.0f);
            // SetKindMaterial took its own reference, so the local one is given back.
            if (material != HGrMaterial::None) GrMaterialClose(material);
            if (texture != HGrTexture::None) GrTextureClose(texture);
        }
    }
    m_frontier.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    m_frontier.SetCellSize(25.0f);
    m_frontier.SetAlphaRange(0.17f, 0.18f);
    RefreshSources();
}

// Brings the sources in line with the current allegiances and can be called repeatedly, as
// unchanged maps do not mark anything dirty. Maps of another world or with a zero mark coordinate
// are skipped.
void GmMapFrontierSet::RefreshSources() {
    for (uint32_t map = 0; map < kConstMissionCount; ++map) {
        const ConstMissionRow* row = GmMapFindRow(map);
        if (!row || row->group != m_world || row->markX == 0 || row->markY == 0) continue;
        const uint32_t allegiance = GmMapGetAllegiance(map);
        // A map that no longer has an allegiance must lose its old source, or it would go on
        // pushing the line. For the others the allegiance number serves as the side, and y is
        // negated: a mark at (300, 200) becomes (300, -200).
        if (allegiance == kGmMapAllegianceNone) m_frontier.RemoveSource(map);
        else m_frontier.SetSource(map, int32_t(allegiance), {float(row->markX), -float(row->markY)});
    }
}

// Expects an empty array and builds whatever is dirty on the way. Each model added is a reference
// the receiver has to close; kinds without a model are left out, so positions in the array do not
// correspond to kind numbers.
void GmMapFrontierSet::CollectModels(Array<HGrModel>* out) {
    ED_ASSERT(out != nullptr && out->Count() == 0, kSource, 50);
    if (!out) return;
    for (uint32_t i = 0; i < m_frontier.GetKindCount(); ++i) {
        const HGrModel model = m_frontier.BuildKind(m_frontier.GetKindNumber(i));
        if (model != HGrModel::None) out->Add(model);
    }
}
