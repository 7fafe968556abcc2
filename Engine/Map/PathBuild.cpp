/*
 * Builds the trapezoid map of one plane together with a search tree over it, and appends both to a
 * byte array as chunk sections. Segment ends are first pulled onto shared y values, then cut
 * against earlier segments and welded, and each resulting piece is threaded through the trapezoids
 * it crosses. Splits turn tree leaves into inner nodes in place, so the map and the tree change
 * together. Seeds then decide which trapezoids stay, portal sides are gathered into runs, and the
 * rest is numbered and written. The phases must run in that order; a failure in one sets a flag
 * that the later ones test.
 */
#include "Engine/Map/PathBuild.h"

#include "Base/rtl/Log.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

namespace IPath {

namespace {

const char* const kSource = "PathBuild";
// An edge counts as having width only when it is wider than this, so with 0 a corner where two
// sides meet exactly takes no neighbours.
constexpr double kShareWidth = 0.0;
// Bounds of the start trapezoid and of any missing side; Write refuses a map in which one is still
// left.
constexpr double kInf = std::numeric_limits<double>::infinity();

using Trapezoid = IBuild::Trapezoid;
using Node = IBuild::QueryNodeContainer;

// Exact comparison is enough here, because piece ends are copied from welded points and not
// computed again.
bool SamePoint(const PathPoint& a, const PathPoint& b) { return a.x == b.x && a.y == b.y; }

// x of a side at y: interpolated along the segment, its own end x at an end's y; a level
// segment gives the vertex's x; no segment gives the infinite side.
double SideX(const Piece* s, double y, double vertexX, bool left) {
    if (!s) return left ? -kInf : kInf;
    // Has to come before the division below, since a level piece has dy 0.
    if (s->upperY == s->lowerY) return vertexX;
    // The ends are returned as stored, because interpolation could miss them by a rounding step
    // and give a corner a false width. Between them a piece from (0, 10) to (4, 0) gives at y 5: 0
    // + (-5 * 4) / -10 = 2.
    if (y == s->upperY) return s->upperX;
    if (y == s->lowerY) return s->lowerX;
    return s->upperX + (y - s->upperY) * s->dx / s->dy;
}

// > 0 when p lies right of the piece.
double Side(const Piece* s, const PathPoint& p) { return (p.y - s->upperY) * s->dx - (p.x - s->upperX) * s->dy; }

PathPoint UpperOf(const Piece* p) { return {p->upperX, p->upperY}; }
PathPoint LowerOf(const Piece* p) { return {p->lowerX, p->lowerY}; }

// True when the piece passes the height of v strictly between its own ends and its x there falls
// within lo to hi, widened by the tolerance on both sides. Pieces no taller than the tolerance are
// refused, as their x at a given height means little.
bool CrossesAt(const Piece* p, const PathPoint& v, double lo, double hi) {
    const PathPoint u = UpperOf(p), l = LowerOf(p);
    if (!(p->upperY - p->lowerY > PathTolerance)) return false;
    if (!PathAbove(u, v) || !PathAbove(v, l)) return false;
    const double x = SideX(p, v.y, v.x, true);
    return x >= lo - PathTolerance && x <= hi + PathTolerance;
}
bool CrossesBottom(const Piece* p, const Trapezoid* n) { return CrossesAt(p, n->bottom, n->bottomLeftX, n->bottomRightX); }
bool CrossesTop(const Piece* p, const Trapezoid* n) { return CrossesAt(p, n->top, n->topLeftX, n->topRightX); }


// The neighbour across an edge that the piece enters. Two neighbours meet at the edge's
// vertex: the piece passes left of it (the first) when the vertex lies right of the piece.
// A vertex on the piece's line falls back to the crossing tests.
Trapezoid* PickNeighbour(const Piece* p, Trapezoid* const* pair, const PathPoint& v) {
    // A lone neighbour is taken untested, and an edge without neighbours gives null, so callers
    // must check the result.
    if (!pair[1]) return pair[0];
    // For an upright piece from (0, 10) to (0, 0) and a vertex at (3, 5), Side gives 0 - 3 * -10 =
    // 30: the vertex lies to the right, so the piece goes through the first, left neighbour.
    const double s = Side(p, v);
    if (s > 0.0) return pair[0];
    if (s < 0.0) return pair[1];
    for (int i = 0; i < 2; ++i)
        if (CrossesBottom(p, pair[i]) || CrossesTop(p, pair[i])) return pair[i];
    // Neither neighbour is crossed. Thread takes this as a failure, while the two end searches
    // stop there and then check whether they got far enough.
    return nullptr;
}

void WriteS32(Array<uint8_t>* out, int32_t v) { MsChunkAppend(out, &v, 4); }
void WriteU16(Array<uint8_t>* out, uint16_t v) { MsChunkAppend(out, &v, 2); }
void WriteF32(Array<uint8_t>* out, float v) { MsChunkAppend(out, &v, 4); }

} // namespace

// ---- records ----------------------------------------------------------------------------

PathBuilder* PathBuilder::Create(int32_t plane, PathPortalLinkTable* links) {
    // Starts with a single trapezoid that covers the whole plane. The link table is shared between
    // planes and stays the caller's; the destructor does not free it.
    PathBuilder* b = new PathBuilder();
    b->m_plane = plane;
    b->m_links = links;
    b->m_vertexTable.Init(static_cast<uint32_t>(offsetof(CVertex, link)), 8);
    b->m_vertexTable.SetLimit(1u << 20);
    b->m_weldTable.Init(static_cast<uint32_t>(offsetof(WeldEntry, link)), 8);
    b->m_weldTable.SetLimit(1u << 20);
    b->m_stack.SetStep(64);
    Trapezoid* t = b->NewTrapezoid();
    t->top = {kInf, kInf};
    t->bottom = {-kInf, -kInf};
    b->SetSides(t);
    // This leaf stays the root through all insertions, because a split rewrites the leaf it
    // divides into an inner node and hangs the new leaves below it.
    b->m_root = t->leaf;
    return b;
}

void PathBuilder::Destroy(PathBuilder* b) { delete b; }

PathBuilder::~PathBuilder() {
    // The BSP exists only while segments are inserted, so the pointer is normally null here. The
    // table entries live in the builder's pools and are unhooked before those go.
    if (m_bsp) PathBsp::Destroy(m_bsp);
    while (CVertex* v = m_vertexTable.First()) m_vertexTable.Remove(v);
    while (WeldEntry* w = m_weldTable.First()) m_weldTable.Remove(w);
}

// The flag stays set once raised and the caller still has to return by itself. The text goes
// through "%s" so that a percent sign in it is not read as a format.
void PathBuilder::Fail(const char* text) {
    m_failed = true;
    LogPrintfA(LogProblem, "%s", text);
}

Node* PathBuilder::NewNode(uint8_t kind) {
    Node* n = new (m_nodePool.Alloc(sizeof(Node), kSource)) Node();
    n->kind = kind;
    // The same value NumberOf writes for a missing child, until Write gives the node its number.
    n->number = -1;
    ++m_nodeCount;
    return n;
}

void PathBuilder::FreeNode(Node* n) {
    --m_nodeCount;
    m_nodePool.Free(n);
}

// Makes the trapezoid together with its leaf and appends it to the list. Sides, bounds and
// neighbours are the caller's to fill in, and SetSides must follow once they are known.
Trapezoid* PathBuilder::NewTrapezoid() {
    Trapezoid* t = new (m_trapezoidPool.Alloc(sizeof(Trapezoid), kSource)) Trapezoid();
    // Numbers rise with creation and are not reused, so sorting by number gives the order of the
    // list; RemoveDegenerate depends on that.
    t->number = m_trapezoidNumber++;
    t->index = -1;
    t->leftPortal = t->rightPortal = PathNoPortal;
    t->leaf = NewNode(IBuild::NodeLeaf);
    t->leaf->trapezoid = t;
    t->prev = m_last;
    if (m_last) m_last->next = t; else m_first = t;
    m_last = t;
    ++m_trapezoidCount;
    return t;
}

// Unlinks the trapezoid from the list and frees it (its leaf is the caller's).
void PathBuilder::FreeTrapezoid(Trapezoid* t) {
    // The neighbours' lists are not touched, so links to this trapezoid must be replaced
    // beforehand. The leaf is left alone because after a split it lives on as an inner node.
    if (t->prev) t->prev->next = t->next; else m_first = t->next;
    if (t->next) t->next->prev = t->prev; else m_last = t->prev;
    --m_trapezoidCount;
    m_trapezoidPool.Free(t);
}

// Derives the four corner x values from the side pieces and the top and bottom vertices. It must
// run again after any of those change, as ShareOut, the crossing tests and the output read the
// stored corners.
void PathBuilder::SetSides(Trapezoid* t) {
    t->topLeftX = SideX(t->left, t->top.y, t->top.x, true);
    t->topRightX = SideX(t->right, t->top.y, t->top.x, false);
    t->bottomLeftX = SideX(t->left, t->bottom.y, t->bottom.x, true);
    t->bottomRightX = SideX(t->right, t->bottom.y, t->bottom.x, false);
}

namespace {
// Replaces old in a neighbour pair by the given trapezoids (in order); 0 when more than two
// would remain.
bool ReplaceNeighbour(Trapezoid** list, Trapezoid* old, Trapezoid* const* with, uint32_t withCount) {
    // Larger than a pair, so that a third neighbour can be counted and refused instead of being
    // written past the end of the list.
    Trapezoid* result[4] = {};
    uint32_t n = 0;
    for (int i = 0; i < 2; ++i) {
        if (!list[i]) continue;
        if (list[i] == old) {
            for (uint32_t j = 0; j < withCount; ++j) {
                bool dup = false;
                for (uint32_t k = 0; k < n; ++k) dup = dup || result[k] == with[j];
                // Null entries are dropped, so replacing by a null simply removes the old one: [t,
                // x] with t replaced by null becomes [x, null]. Duplicates are dropped too, since
                // both sides of a removed trapezoid may already know each other.
                if (!dup && with[j] && n < 4) result[n++] = with[j];
            }
        } else {
            bool dup = false;
            for (uint32_t k = 0; k < n; ++k) dup = dup || result[k] == list[i];
            if (!dup && n < 4) result[n++] = list[i];
        }
    }
    // The list is still unchanged at this point: [x, t] with t replaced by a and c would be three
    // entries and is refused as a whole.
    if (n > 2) return false;
    list[0] = n > 0 ? result[0] : nullptr;
    list[1] = n > 1 ? result[1] : nullptr;
    return true;
}
} // namespace

// Returns from the enclosing function on failure, so it fits only in methods that return void.
// Links replaced before the failure stay replaced; the failed flag keeps the half-changed map from
// being written.
#define PATH_RELINK(list, old, with, count)                                                      \
    do {                                                                                         \
        if (!ReplaceNeighbour(list, old, with, count)) {                                         \
            Fail("Failure: Second trapezoid neighbour where one is required");                 \
            return;                                                                              \
        }                                                                                        \
    } while (0)

// Cuts t at p into a part above and a part below that keep its sides. The trapezoid t is freed, so
// callers must go on with one of the two results.
void PathBuilder::SplitHorizontal(Trapezoid* t, const PathPoint& p, Trapezoid** upperHalf, Trapezoid** lowerHalf) {
    // The point must lie strictly between top and bottom in the point order, else one part would
    // be empty. On failure the two outputs are not set, and callers test m_failed before using
    // them.
    if (!PathAbove(t->top, p) || !PathAbove(p, t->bottom)) {
        Fail("Failure: Trapezoid split outside its bounds");
        return;
    }
    Trapezoid* h = NewTrapezoid();
    Trapezoid* l = NewTrapezoid();
    *upperHalf = h;
    *lowerHalf = l;
    for (Trapezoid* x : {h, l}) {
        x->left = t->left;
        x->right = t->right;
        x->sideCut[0] = t->sideCut[0];
        x->sideCut[1] = t->sideCut[1];
        x->leaf->flags = t->leaf->flags & IBuild::FlagReached;
    }
    h->top = t->top;
    h->bottom = p;
    l->top = p;
    l->bottom = t->bottom;
    SetSides(h);
    SetSides(l);
    h->upper[0] = t->upper[0];
    h->upper[1] = t->upper[1];
    l->lower[0] = t->lower[0];
    l->lower[1] = t->lower[1];
    // The parts touch across one unbroken edge, so each is the other's only neighbour there. The
    // outer neighbours of t are passed on unchanged and then pointed back at the new parts.
    h->lower[0] = l;
    l->upper[0] = h;
    for (Trapezoid* n : t->upper) {
        if (n) PATH_RELINK(n->lower, t, &h, 1);
    }
    for (Trapezoid* n : t->lower) {
        if (n) PATH_RELINK(n->upper, t, &l, 1);
    }
    // Reusing the leaf as the inner node means that whatever refers to it, which can be several
    // parents, now leads to the new parts without being touched.
    Node* node = t->leaf;
    node->kind = IBuild::NodePoint;
    node->flags = 0;
    node->trapezoid = nullptr;
    node->point = p;
    // Child 0 is the part above the point and child 1 the part below; Locate and RemoveDegenerate
    // rely on this order.
    node->child[0] = h->leaf;
    node->child[1] = l->leaf;
    FreeTrapezoid(t);
}

// ---- vertices -------------------------------------------------------------------------

namespace {
PathPoint Snap(const PathPoint& p) {
    // + 0.0 turns -0.0 into 0.0 so that equal keys have equal bytes.
    return {std::trunc(p.x * 100.0) * 0.01 + 0.0, std::trunc(p.y * 100.0) * 0.01 + 0.0};
}
} // namespace

PathPoint PathBuilder::PlacePoint(PathBuilder* b, const PathPoint& p) {
    // A pinned y is kept to the bit, but it still becomes a key so that later ends close to it can
    // join it.
    if (b->m_pinned.count(p.y)) {
        b->m_keys.emplace(p.y + 0.0, b->m_keyCount++);
        return p;
    }
    // Among the keys within the tolerance the oldest wins, not the nearest. Keys added later carry
    // higher numbers, so asking again for the same y gives the same place; CutPortalSide needs
    // that when it places link ends after the insertion.
    const std::pair<const double, uint32_t>* first = nullptr;
    for (auto it = b->m_keys.lower_bound(p.y - PathTolerance); it != b->m_keys.end() && it->first <= p.y + PathTolerance; ++it) {
        if (std::fabs(it->first - p.y) <= PathTolerance && (!first || it->second < first->second)) first = &*it;
    }
    // Only y moves: with a key at 10, an end half the tolerance above it goes to y 10 and keeps
    // its x.
    if (first) return {p.x, first->first};
    b->m_keys.emplace(p.y + 0.0, b->m_keyCount++);
    return p;
}

// Ends that lie exactly on another segment (or segments overlapping on one line) must stay
// exactly so: moving one end onto its key, or the other segment's ends onto theirs, would
// open a gap between walls that touch. Such ends, and the ends of the segment they touch,
// keep their y. Where the touched segment is level the touch is kept anyway: the touching
// end has the segment's y, and one y always goes to one place.
void PathBuilder::PinContacts(uint32_t count, const PathBuildSegment* segments) {
    // A trial run over the ends as they were given, before any has moved. Only the pinned y values
    // outlive it; the cutting itself is done by a second BSP over the placed ends.
    PathBsp* probe = PathBsp::Create(m_plane);
    Array<uint32_t> added; // the segment index of each segment the probe took
    Array<SplitEntry> splits;
    auto ordered = [segments](uint32_t i, PathPoint* u, PathPoint* l) {
        const PathBuildSegment& s = segments[i];
        *u = {s.upperX, s.upperY};
        *l = {s.lowerX, s.lowerY};
        if (PathAbove(*l, *u)) std::swap(*u, *l);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const PathBuildSegment& s = segments[i];
        if (!std::isfinite(s.upperX) || !std::isfinite(s.upperY) || !std::isfinite(s.lowerX) || !std::isfinite(s.lowerY))
            continue;
        PathPoint u, l;
        ordered(i, &u, &l);
        // Ends that are one point in the order have no direction and cannot be added.
        if (!PathAbove(u, l)) continue;
        PathBuildSegment r = s;
        r.upperX = u.x;
        r.upperY = u.y;
        r.lowerX = l.x;
        r.lowerY = l.y;
        r.dx = l.x - u.x;
        r.dy = l.y - u.y;
        PathBuildSegment clipped;
        PathBsp::AddSegment(probe, r, &clipped, &splits);
        // The probe numbers its segments by AddSegment calls, including those it drops as covered.
        // This list must therefore grow by one for each call and for no skipped segment, or the
        // lookup by c.id below would name the wrong one.
        added.Add(i);
        for (const BspContact& c : PathBsp::Contacts(probe)) {
            PathPoint nu, nl;
            ordered(added[c.id], &nu, &nl);
            const bool newLevel = u.y == l.y, oldLevel = nu.y == nl.y;
            // With an earlier wall from (0, 10) to (0, 0) and a new one from (0, 4) to (5, 1), the
            // new upper end touches the earlier wall, so 4, 10 and 0 are pinned.
            if (c.kind == BspContact::NewEnd && !oldLevel) {
                m_pinned.insert(c.y);
                m_pinned.insert(nu.y);
                m_pinned.insert(nl.y);
            } else if (c.kind == BspContact::OldEnd && !newLevel) {
                // The same with the roles exchanged: an end of the earlier segment lies on the new
                // one, so the new segment's ends must hold still.
                m_pinned.insert(c.y);
                m_pinned.insert(u.y);
                m_pinned.insert(l.y);
            } else if (c.kind == BspContact::Collinear && !(newLevel && oldLevel)) {
                // Overlapping sloped segments stay on one line only if none of the four ends
                // moves. Two level ones share a single y and move together, so they need no pin.
                for (double y : {u.y, l.y, nu.y, nl.y}) m_pinned.insert(y);
            }
        }
    }
    PathBsp::Destroy(probe);
}

CVertex* PathBuilder::AddVertex(PathBuilder* b, const PathPoint& p) {
    // A crossing of two segments stays where it is (moving it could make its pieces cross
    // others); its y still becomes a key, so that later ends near it sort by x against it.
    b->m_keys.emplace(p.y + 0.0, b->m_keyCount++);
    // Vertices are told apart by their hundredth cell: a second point in the same cell gets the
    // vertex already there, whose place does not change.
    const PathPoint key = Snap(p);
    if (CVertex* v = b->m_vertexTable.Find(key)) return v;
    CVertex* v = new (b->m_vertexPool.Alloc(sizeof(CVertex), kSource)) CVertex();
    v->key = key;
    v->point = p;
    // Doubles as the vertex's position in the output, so entries must not be removed from or
    // reordered in m_vertices.
    v->index = b->m_vertices.Count();
    b->m_vertices.Add(v);
    b->m_vertexTable.Add(v, VertexKey::HashOf(key));
    return v;
}

// Null when no vertex was added in the point's cell; Write treats that as a failure.
CVertex* PathBuilder::FindVertex(const PathBuilder* b, const PathPoint& p) { return b->m_vertexTable.Find(Snap(p)); }

PathPoint PathBuilder::WeldPoint(PathBuilder* b, const PathPoint& p) {
    // The allowed distance grows with the coordinates, as the rounding error of a double does.
    const double size = std::max({1.0, std::fabs(p.x), std::fabs(p.y)});
    const double weld = std::min(PathWeld * size, 0.1 * PathTolerance); // stays within the next cells
    // The point's own cell is tried first, then those reached by a step of the weld distance. A
    // point a rounding step below 1.0 falls in cell 0.99 while 1.0 itself has its own cell, so one
    // lookup would miss the match.
    for (double ex : {0.0, -weld, weld}) {
        for (double ey : {0.0, -weld, weld}) {
            const PathPoint cell = Snap({p.x + ex, p.y + ey});
            const WeldEntry* w = b->m_weldTable.FindHashed(WeldKey::HashOf(cell), [&](const WeldEntry& e) {
                return WeldKey::Matches(e, cell) && std::fabs(e.point.x - p.x) <= weld && std::fabs(e.point.y - p.y) <= weld;
            });
            // Returning the stored point, not the new one, makes the pieces share identical
            // coordinates; SamePoint and the point order compare exactly.
            if (w) return w->point;
        }
    }
    WeldEntry* w = new (b->m_weldPool.Alloc(sizeof(WeldEntry), kSource)) WeldEntry();
    w->cell = Snap(p);
    w->point = p;
    b->m_weldTable.Add(w, WeldKey::HashOf(w->cell));
    AddVertex(b, p); // a point elsewhere in the cell of an existing vertex keeps its place
    return p;
}

// ---- location -------------------------------------------------------------------------

IBuild::Trapezoid* PathBuilder::Locate(const PathBuilder* b, const PathPoint& p) {
    // Walks down from the root by one comparison per node. The result is null when the walk
    // reaches a child that pruning has cleared.
    const Node* n = b->m_root;
    while (n) {
        switch (n->kind) {
        case IBuild::NodeLeaf:
            return n->trapezoid;
        case IBuild::NodePoint: {
            // Follows the point order, with the node's own point counted as above: for a node at
            // (2, 5), the query (3, 5) goes to the upper child and (1, 5) to the lower.
            const bool above = p.y > n->point.y || (p.y == n->point.y && p.x >= n->point.x);
            n = n->child[above ? 0 : 1];
            break;
        }
        default:
            // A point exactly on the piece's line has Side 0 and goes to the left child.
            n = n->child[Side(&n->piece, p) > 0.0 ? 1 : 0];
            break;
        }
    }
    return nullptr;
}

// ---- insertion ------------------------------------------------------------------------

void PathBuilder::InsertSegments(PathBuilder* b, uint32_t count, const PathBuildSegment* segments, MsProgress* progress) {
    // Must come before the first PlacePoint call, since a touch can only be recognised while the
    // ends are still where they were given.
    b->PinContacts(count, segments);
    b->m_bsp = PathBsp::Create(b->m_plane);
    Array<SplitEntry> splits;
    Array<PathPoint> points;
    bool loggedBad = false;
    for (uint32_t i = 0; i < count && !b->m_failed; ++i) {
        PathBuildSegment s = segments[i];
        if (!std::isfinite(s.upperX) || !std::isfinite(s.upperY) || !std::isfinite(s.lowerX) ||
            !std::isfinite(s.lowerY)) {
            // Only the first bad segment is logged, so a damaged list does not fill the log.
            // Skipping one does not fail the build.
            if (!loggedBad) LogPrintfA(LogProblem, "Path segment %u of plane %d has a bad coordinate; skipped", i, b->m_plane);
            loggedBad = true;
        } else {
            // Each end goes onto its y key; the ends are ordered again from their places
            // (ends that share a key sort by x) and the direction is taken from them.
            PathPoint u = PlacePoint(b, {s.upperX, s.upperY});
            PathPoint l = PlacePoint(b, {s.lowerX, s.lowerY});
            if (PathAbove(l, u)) std::swap(u, l);
            s.upperX = u.x;
            s.upperY = u.y;
            s.lowerX = l.x;
            s.lowerY = l.y;
            s.dx = l.x - u.x;
            s.dy = l.y - u.y;
            // Ends that fell on one point after placing leave nothing to insert.
            if (PathAbove(u, l)) {
                PathBuildSegment clipped;
                PathBsp::AddSegment(b->m_bsp, s, &clipped, &splits);
                // Kept parallel to splits, index for index, because the Covered test below needs
                // the t values of the same two cuts.
                points.Truncate(0);
                for (const SplitEntry& e : splits) {
                    // Every piece end is a vertex; an end a rounding step off an existing
                    // vertex is moved onto it, so that pieces meet exactly.
                    points.Add(WeldPoint(b, {e.x, e.y}));
                }
                // Cuts at t 0, 0.4 and 1 give two pieces. The bound is written as j + 1 so that an
                // empty result, a segment wholly on earlier ones, does not wrap the unsigned
                // count.
                for (uint32_t j = 0; j + 1 < points.Count() && !b->m_failed; ++j) {
                    // Both cuts were kept but the stretch between them lies on an earlier segment,
                    // whose pieces already form the wall there.
                    if (PathBsp::Covered(b->m_bsp, splits[j].t, splits[j + 1].t)) continue;
                    PathPoint a = points[j], c = points[j + 1];
                    // Welding may have moved an end past the other, so the order is checked again
                    // and not taken from the splits.
                    if (PathAbove(c, a)) std::swap(a, c);
                    if (!PathAbove(a, c)) continue; // the same point in the point order
                    // Trapezoids point at the piece as their left or right side, so it stays in
                    // the pool as long as the builder does.
                    Piece* piece = new (b->m_piecePool.Alloc(sizeof(Piece), kSource)) Piece();
                    *piece = s;
                    piece->upperX = a.x;
                    piece->upperY = a.y;
                    piece->lowerX = c.x;
                    piece->lowerY = c.y;
                    // The direction comes from the piece's own ends, because Side and SideX work
                    // from the upper end and this direction and would otherwise miss the welded
                    // lower end.
                    piece->dx = c.x - a.x;
                    piece->dy = c.y - a.y;
                    ++b->m_pieceCount;
                    b->InsertPiece(piece);
                }
            }
        }
        if (progress) {
            progress->Push(1.0f / static_cast<float>(count));
            progress->Pop();
            progress->Report();
        }
    }
    // Reached after a failure as well; clearing the pointer keeps the destructor from destroying
    // the BSP twice.
    PathBsp::Destroy(b->m_bsp);
    b->m_bsp = nullptr;
}

// Returns the trapezoid just below the piece's upper end, with that end as its top vertex, and
// cuts one there if needed. Null means the build has failed.
IBuild::Trapezoid* PathBuilder::FindUpperEnd(const Piece* p) {
    const PathPoint u = UpperOf(p);
    // The search starts a tenth of the way in, because the end itself is often a vertex shared by
    // several trapezoids. For a piece from (0, 10) to (0, 0) it starts at (0, 9), and the loop
    // climbs from there along the piece.
    Trapezoid* t = Locate(this, {p->upperX + 0.1 * p->dx, p->upperY + 0.1 * p->dy});
    if (!t) {
        Fail("Failure: Piece end located in no trapezoid");
        return nullptr;
    }
    // Bounded by the number of trapezoids, so that neighbour links forming a ring cannot keep the
    // loop running.
    for (uint32_t guard = 0; guard <= m_trapezoidCount; ++guard) {
        Trapezoid* next = PickNeighbour(p, t->upper, t->top);
        // The next trapezoid is entered only if the piece's end lies above its bottom; otherwise
        // the current one already reaches up to the end.
        if (!next || !PathAbove(u, next->bottom)) break;
        t = next;
    }
    if (PathAbove(u, t->top)) {
        Fail("Failure: Piece enters no trapezoid neighbour");
        return nullptr;
    }
    // When an earlier piece ended here, the edge exists and must not be cut again.
    if (!SamePoint(t->top, u)) {
        Trapezoid *h = nullptr, *l = nullptr;
        SplitHorizontal(t, u, &h, &l);
        if (m_failed) return nullptr;
        // The piece hangs below its upper end, so it runs through the lower part.
        t = l;
    }
    return t;
}

// The mirror of FindUpperEnd: it starts a tenth of the way up from the lower end, descends, and
// returns the part above the cut, whose bottom vertex is that end.
IBuild::Trapezoid* PathBuilder::FindLowerEnd(const Piece* p) {
    const PathPoint l = LowerOf(p);
    Trapezoid* t = Locate(this, {p->lowerX - 0.1 * p->dx, p->lowerY - 0.1 * p->dy});
    if (!t) {
        Fail("Failure: Piece end located in no trapezoid");
        return nullptr;
    }
    for (uint32_t guard = 0; guard <= m_trapezoidCount; ++guard) {
        Trapezoid* next = PickNeighbour(p, t->lower, t->bottom);
        if (!next || !PathAbove(next->top, l)) break;
        t = next;
    }
    if (PathAbove(t->bottom, l)) {
        Fail("Failure: Piece enters no trapezoid neighbour");
        return nullptr;
    }
    if (!SamePoint(t->bottom, l)) {
        Trapezoid *h = nullptr, *lo = nullptr;
        SplitHorizontal(t, l, &h, &lo);
        if (m_failed) return nullptr;
        t = h;
    }
    return t;
}

void PathBuilder::InsertPiece(const Piece* p) {
    // Only the success of this call is used. Cutting at the lower end may split and free the very
    // trapezoid it returned, so Thread starts from the lower one and climbs.
    if (!FindUpperEnd(p)) return;
    Trapezoid* first = FindLowerEnd(p);
    if (!first) return;
    Thread(p, first);
}

// Shares the old trapezoid's neighbours across its top (or bottom) edge between its left part
// a and right part c: a part whose edge has no width gets none; when both have width, a gets
// the first and c the second (both the first when there is one); else the wide part gets all.
bool PathBuilder::ShareOut(Trapezoid* t, Trapezoid* a, Trapezoid* c, bool top) {
    Trapezoid** oldList = top ? t->upper : t->lower;
    Trapezoid** listA = top ? a->upper : a->lower;
    Trapezoid** listC = top ? c->upper : c->lower;
    const bool wideA = (top ? a->topRightX - a->topLeftX : a->bottomRightX - a->bottomLeftX) > kShareWidth;
    const bool wideC = (top ? c->topRightX - c->topLeftX : c->bottomRightX - c->bottomLeftX) > kShareWidth;
    Trapezoid* n0 = oldList[0];
    Trapezoid* n1 = oldList[1];
    if (wideA && wideC) {
        // Two old neighbours meet at the edge's vertex, where the piece ends, so each part gets
        // the one on its own side. A single neighbour spans both parts and is given to both.
        listA[0] = n0;
        listC[0] = n1 ? n1 : n0;
    } else if (wideA) {
        listA[0] = n0;
        listA[1] = n1;
    } else if (wideC) {
        listC[0] = n0;
        listC[1] = n1;
    }
    for (Trapezoid* n : {n0, n1}) {
        if (!n) continue;
        // The neighbour's link back to t is replaced by the parts that took it. A neighbour that
        // neither part took just loses the link.
        Trapezoid* parts[2];
        uint32_t m = 0;
        if (listA[0] == n || listA[1] == n) parts[m++] = a;
        if (listC[0] == n || listC[1] == n) parts[m++] = c;
        if (!ReplaceNeighbour(top ? n->lower : n->upper, t, parts, m)) {
            Fail("Failure: Second trapezoid neighbour where one is required");
            return false;
        }
    }
    return true;
}

// Splits the trapezoids along the piece into left parts (a) and right parts (c), going upward from
// its lower end. Both ends must already be edges of the map, so that the first and last trapezoids
// are crossed over their full height.
void PathBuilder::Thread(const Piece* p, Trapezoid* first) {
    const PathPoint u = UpperOf(p);
    m_chain.Truncate(0);
    m_chain.Add(first);
    for (Trapezoid* t = first; PathAbove(u, t->top);) {
        Trapezoid* next = PickNeighbour(p, t->upper, t->top);
        // A chain longer than the number of trapezoids can only come from links that form a ring.
        if (!next || m_chain.Count() > m_trapezoidCount) {
            Fail("Failure: Piece enters no trapezoid neighbour");
            return;
        }
        m_chain.Add(next);
        t = next;
    }
    const uint32_t k = m_chain.Count();
    Trapezoid* prevA = nullptr;
    Trapezoid* prevB = nullptr;
    for (uint32_t i = 0; i < k; ++i) {
        Trapezoid* t = m_chain[i];
        // The neighbours beside the piece at the joint between two chain members: the x pair are
        // other trapezoids under t, the y pair other ones above the one below. Neighbour pairs run
        // left to right, so the slot that holds the chain member tells on which side the other
        // lies.
        Trapezoid* xLeft = nullptr;
        Trapezoid* xRight = nullptr;
        Trapezoid* yLeft = nullptr;
        Trapezoid* yRight = nullptr;
        Trapezoid* below = i > 0 ? m_chain[i - 1] : nullptr;
        if (below) {
            if (t->lower[0] == below) xRight = t->lower[1];
            else if (t->lower[1] == below) xLeft = t->lower[0];
            else {
                Fail("Failure: Piece enters no trapezoid neighbour");
                return;
            }
            if (below->upper[0] == t) yRight = below->upper[1];
            else if (below->upper[1] == t) yLeft = below->upper[0];
            else {
                Fail("Failure: Piece enters no trapezoid neighbour");
                return;
            }
        }
        Trapezoid* a;
        // With no neighbour on the left at the joint, no vertex there needs a horizontal edge, so
        // the part below is stretched. A piece crossing three trapezoids with one common left
        // side, whose vertices lie to its right, makes one left part and three right parts.
        if (prevA && prevA->left == t->left && !xLeft && !yLeft) {
            a = prevA; // the same left and right segments: the part grows upward
            a->top = t->top;
        } else {
            a = NewTrapezoid();
            a->left = t->left;
            a->right = p;
            a->top = t->top;
            a->bottom = t->bottom;
            // Only the outer side's mark is taken over; the other side is the new piece, which has
            // not been cut.
            a->sideCut[0] = t->sideCut[0];
            if (prevA) {
                // The pair must stay in left to right order, so the outside neighbour goes before
                // the part next to the piece. On the right, below, the order is the reverse.
                a->lower[0] = xLeft ? xLeft : prevA;
                a->lower[1] = xLeft ? prevA : nullptr;
                if (prevA->upper[0]) {
                    Fail("Failure: Second trapezoid neighbour where one is required");
                    return;
                }
                prevA->upper[0] = yLeft ? yLeft : a;
                prevA->upper[1] = yLeft ? a : nullptr;
                // The neighbours beside the joint still point at the old trapezoids, so t and the
                // one below are what to look for in their lists.
                if (xLeft) PATH_RELINK(xLeft->upper, t, &a, 1);
                if (yLeft) PATH_RELINK(yLeft->lower, below, &prevA, 1);
            }
        }
        Trapezoid* c;
        // The same for the right parts, judged on its own: one side may grow while the other
        // starts a new trapezoid.
        if (prevB && prevB->right == t->right && !xRight && !yRight) {
            c = prevB;
            c->top = t->top;
        } else {
            c = NewTrapezoid();
            c->left = p;
            c->right = t->right;
            c->top = t->top;
            c->bottom = t->bottom;
            c->sideCut[1] = t->sideCut[1];
            if (prevB) {
                c->lower[0] = prevB;
                c->lower[1] = xRight;
                if (prevB->upper[0]) {
                    Fail("Failure: Second trapezoid neighbour where one is required");
                    return;
                }
                prevB->upper[0] = c;
                prevB->upper[1] = yRight;
                if (xRight) PATH_RELINK(xRight->upper, t, &c, 1);
                if (yRight) PATH_RELINK(yRight->lower, below, &prevB, 1);
            }
        }
        // Needed for grown parts too, as their top has changed, and it must come before ShareOut,
        // which compares the edge widths.
        SetSides(a);
        SetSides(c);
        a->leaf->flags |= t->leaf->flags & IBuild::FlagReached;
        c->leaf->flags |= t->leaf->flags & IBuild::FlagReached;
        // At the piece's ends the old neighbours are shared out by the widths of the edges.
        if (i == 0 && !ShareOut(t, a, c, false)) return;
        // For a chain of one trapezoid this and the call above work on the same t, once for its
        // bottom and once for its top.
        if (i + 1 == k && !ShareOut(t, a, c, true)) return;
        Node* node = t->leaf;
        node->kind = IBuild::NodeSegment;
        node->flags = 0;
        node->trapezoid = nullptr;
        node->piece = *p;
        // A grown part has one leaf under several segment nodes. The tree is therefore not a
        // strict tree, and the walks over it mark nodes to avoid handling one twice.
        node->child[0] = a->leaf;
        node->child[1] = c->leaf;
        prevA = a;
        prevB = c;
    }
    // Freed only now, because each step reads the links of the trapezoid below and compares
    // addresses that the pool might otherwise have handed out again.
    for (uint32_t i = 0; i < k; ++i) FreeTrapezoid(m_chain[i]);
}

// ---- seeds and pruning ----------------------------------------------------------------

void PathBuilder::Flood(uint32_t seedCount, const PathBuildSeed* seeds) {
    // Spreads from each seed across the horizontal edges only. The pieces at the sides have no
    // links, so walls and portals alike stop it.
    Array<Trapezoid*> open;
    open.SetStep(64);
    for (uint32_t i = 0; i < seedCount; ++i) {
        Trapezoid* start = Locate(this, {seeds[i].x, seeds[i].y});
        // A seed outside the map or in a region already reached adds nothing.
        if (!start || (start->leaf->flags & IBuild::FlagReached)) continue;
        start->leaf->flags |= IBuild::FlagReached;
        open.Add(start);
        while (!open.Empty()) {
            Trapezoid* t = open.Last();
            open.RemoveLast();
            for (Trapezoid* n : {t->upper[0], t->upper[1], t->lower[0], t->lower[1]}) {
                if (n && !(n->leaf->flags & IBuild::FlagReached)) {
                    // Marked when it is put on the stack, not when taken off, so a trapezoid with
                    // several reached neighbours is added once.
                    n->leaf->flags |= IBuild::FlagReached;
                    open.Add(n);
                }
            }
        }
    }
}

namespace {
bool PortalSide(const Trapezoid* t) {
    return (t->left && t->left->portal != PathNoPortal) || (t->right && t->right->portal != PathNoPortal);
}
bool LevelSide(const Trapezoid* t) {
    return (t->left && t->left->upperY == t->left->lowerY) || (t->right && t->right->upperY == t->right->lowerY);
}
// A trapezoid of no height is a gap between vertices of one y, unless a level wall lies along
// it and it leads from a neighbour above to one below: then it is the way around the wall's
// end, and its edges are where the wall lets a walk through. Joining its neighbours would
// open the whole wall.
bool Degenerate(const Trapezoid* t) {
    // A trapezoid with two neighbours on one edge is kept, since taking it out would need a link
    // from one neighbour to several.
    if (t->top.y != t->bottom.y || t->upper[1] || t->lower[1] || PortalSide(t)) return false;
    return !(LevelSide(t) && t->upper[0] && t->lower[0]);
}
} // namespace

// Takes the trapezoids of no height out of the map and the tree, in rounds, because joining two
// neighbours may leave another one that now counts as a gap.
void PathBuilder::RemoveDegenerate() {
    std::vector<Trapezoid*> round;
    for (Trapezoid* t = m_first; t; t = t->next)
        if (Degenerate(t)) round.push_back(t);
    if (round.empty()) return;
    // Removing a trapezoid changes only the neighbour lists of the two it joins, so only they
    // can turn degenerate for the next round; and the tree's references to leaves are gathered
    // once and kept up to date. A round then costs what it removes: a row of pieces on one
    // level line leaves a chain of gaps that goes one gap a round, and walking the whole map
    // and tree in every round made that quadratic.
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    // One place in the tree that points to a leaf. The references of one leaf are chained by
    // index, as an address would not survive the vector growing.
    struct Ref {
        Node* node;
        uint32_t child;
        uint32_t next; // the leaf's next reference, kNone at the end
    };
    std::vector<Ref> refs;
    std::unordered_map<const Node*, uint32_t> first; // leaf -> its first reference
    auto addRef = [&](Node* n, uint32_t c) {
        const auto at = first.try_emplace(n->child[c], kNone).first;
        refs.push_back({n, c, at->second});
        at->second = uint32_t(refs.size() - 1);
    };
    // A fresh number makes the marks of earlier walks stale without clearing them.
    const uint32_t mark = ++m_mark;
    m_stack.Truncate(0);
    // A root that is itself a leaf has no parent to refer to it; it is handled where the gap is
    // freed.
    if (m_root && m_root->kind != IBuild::NodeLeaf) {
        m_root->mark = mark;
        m_stack.Add(m_root);
    }
    while (!m_stack.Empty()) {
        Node* n = m_stack.Last();
        m_stack.RemoveLast();
        for (uint32_t c = 0; c < 2; ++c) {
            Node* ch = n->child[c];
            if (!ch) continue;
            if (ch->kind == IBuild::NodeLeaf) {
                addRef(n, c);
            } else if (ch->mark != mark) {
                ch->mark = mark;
                m_stack.Add(ch);
            }
        }
    }
    std::vector<Trapezoid*> touched;
    while (!round.empty() && !m_failed) {
        // The whole round is flagged before any reference is replaced, so that a replacement
        // cannot be another gap that is about to be freed.
        for (Trapezoid* t : round) t->leaf->flags |= IBuild::FlagDegenerate;
        // Every reference to a degenerate leaf is replaced or cleared.
        for (Trapezoid* t : round) {
            const auto at = first.find(t->leaf);
            if (at == first.end()) continue;
            const uint32_t head = at->second;
            // The leaf goes back to the pool below, and a new node at the same address must not
            // find the old entry.
            first.erase(at);
            for (uint32_t r = head; r != kNone; r = refs[r].next) {
                Node* n = refs[r].node;
                const uint32_t c = refs[r].child;
                if (n->child[c] != t->leaf) continue;
                Node* with = nullptr;
                // A point node passes the search on to the nearest kept trapezoid, looking
                // downward from its child 0 and upward from its child 1, over gaps in between. A
                // segment node's reference is cleared instead.
                if (n->kind == IBuild::NodePoint) {
                    Trapezoid* w = t;
                    for (uint32_t guard = 0; w && Degenerate(w) && guard <= m_trapezoidCount; ++guard)
                        w = c == 0 ? w->lower[0] : w->upper[0];
                    if (w && !(w->leaf->flags & IBuild::FlagDegenerate)) with = w->leaf;
                }
                n->child[c] = with;
                // The reference now belongs to another leaf and must be found there if that leaf
                // turns into a gap in a later round.
                if (with) addRef(n, c);
            }
        }
        // In the order of the map's list (the order they were made in), as the neighbour
        // lists are joined one removal after the other.
        touched.clear();
        for (Trapezoid* t : round) {
            Trapezoid* up = t->upper[0];
            Trapezoid* lo = t->lower[0];
            // The two neighbours are linked to each other directly. If one is missing, the null
            // just removes the gap from the other's pair.
            if (up && !ReplaceNeighbour(up->lower, t, &lo, 1)) Fail("Failure: Second trapezoid neighbour where one is required");
            if (lo && !ReplaceNeighbour(lo->upper, t, &up, 1)) Fail("Failure: Second trapezoid neighbour where one is required");
            // A neighbour flagged in this round is freed in this loop, so it must not be kept for
            // the next.
            if (up && !(up->leaf->flags & IBuild::FlagDegenerate)) touched.push_back(up);
            if (lo && !(lo->leaf->flags & IBuild::FlagDegenerate)) touched.push_back(lo);
            if (m_root == t->leaf) m_root = nullptr;
            FreeNode(t->leaf);
            FreeTrapezoid(t);
        }
        // Brings the next round into creation order, and puts equal entries side by side so that
        // unique can drop a trapezoid that lay between two gaps.
        std::sort(touched.begin(), touched.end(), [](const Trapezoid* a, const Trapezoid* b) { return a->number < b->number; });
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        round.clear();
        for (Trapezoid* t : touched)
            if (Degenerate(t)) round.push_back(t);
    }
}

void PathBuilder::RemoveUnreached() {
    if (!m_root) return;
    // Removable marking, children before parents (explicit stack: trees of long inputs are deep).
    const uint32_t mark = ++m_mark;
    m_stack.Truncate(0);
    m_stack.Add(m_root);
    while (!m_stack.Empty()) {
        Node* n = m_stack.Last();
        // A node shared by several parents can be on the stack more than once; the later copies
        // are just taken off.
        if (n->mark == mark) {
            m_stack.RemoveLast();
            continue;
        }
        if (n->kind == IBuild::NodeLeaf) {
            if (!(n->flags & IBuild::FlagReached)) n->flags |= IBuild::FlagRemovable;
            n->mark = mark;
            m_stack.RemoveLast();
            continue;
        }
        bool pending = false;
        for (Node* ch : n->child) {
            if (ch && ch->mark != mark) {
                m_stack.Add(ch);
                pending = true;
            }
        }
        // The node stays on the stack and is looked at again once its children have been judged.
        if (pending) continue;
        // A missing child of a segment node counts as removable; one of a point node does not.
        bool removable = true;
        // With one child missing and the other removable, a segment node goes, but a point node
        // stays.
        for (Node* ch : n->child)
            removable = removable && (ch ? (ch->flags & IBuild::FlagRemovable) != 0 : n->kind == IBuild::NodeSegment);
        if (removable) n->flags |= IBuild::FlagRemovable;
        n->mark = mark;
        m_stack.RemoveLast();
    }
    if (m_root->flags & IBuild::FlagRemovable) {
        Fail("Failure: No seed reaches a trapezoid of the plane");
        return;
    }
    // Clear every reference to a removable node and collect the removable nodes.
    Array<Node*> collected;
    // The first walk has marked the nodes already, so this one needs a number of its own.
    const uint32_t walk = ++m_mark;
    m_stack.Truncate(0);
    m_root->mark = walk;
    m_stack.Add(m_root);
    while (!m_stack.Empty()) {
        Node* n = m_stack.Last();
        m_stack.RemoveLast();
        if (n->flags & IBuild::FlagRemovable) {
            collected.Add(n);
            // A node is removable only if its present children are, so everything below it is
            // collected as well.
            for (Node* ch : n->child) {
                if (n->kind != IBuild::NodeLeaf && ch && ch->mark != walk) {
                    ch->mark = walk;
                    m_stack.Add(ch);
                }
            }
            continue;
        }
        if (n->kind == IBuild::NodeLeaf) continue;
        for (Node*& ch : n->child) {
            if (!ch) continue;
            // Remembered because the slot may be cleared on the next line, while the node still
            // has to be visited and collected.
            Node* was = ch;
            if (was->flags & IBuild::FlagRemovable) ch = nullptr;
            if (was->mark != walk) {
                was->mark = walk;
                m_stack.Add(was);
            }
        }
    }
    // Freed after the walk, which still reads these nodes. Neighbour lists need no repair: Flood
    // follows each link, so a kept trapezoid does not point at an unreached one.
    for (Node* n : collected) {
        n->flags |= IBuild::FlagCollected;
        if (n->kind == IBuild::NodeLeaf) FreeTrapezoid(n->trapezoid);
        FreeNode(n);
    }
}

void PathBuilder::Prune(PathBuilder* b, uint32_t seedCount, const PathBuildSeed* seeds) {
    if (b->m_failed) return;
    // Flooding comes first, while the gaps still connect their neighbours. Unreached parts go
    // last, since the flags on the leaves are what decides.
    b->Flood(seedCount, seeds);
    b->RemoveDegenerate();
    if (!b->m_failed) b->RemoveUnreached();
}

// ---- portals --------------------------------------------------------------------------

IBuild::Trapezoid* PathBuilder::CutPortalSide(Trapezoid* t, int side) {
    // Limits a trapezoid's portal side (0 left, 1 right) to the stretch that the portal on the
    // other plane covers. It returns the part inside, and null only on failure.
    const Piece* seg = side ? t->right : t->left;
    const IBuild::Portal& portal = m_portals[seg->portal];
    // The other plane stored its extent under its own number and the shared pair id. A portal with
    // pair id 5 that leads to plane 3 looks up 3 << 16 | 5 = 196613. Without an entry, as when
    // that plane has not been built yet, nothing is cut.
    const uint32_t key = static_cast<uint32_t>(portal.otherPlane) << 16 | portal.pairId;
    const PathPortalLink* link = m_links ? m_links->links.Find(key) : nullptr;
    if (!link) return t;
    // The ends of the link's extent take their places in this plane's point order.
    const double upperY = PlacePoint(this, link->upper).y;
    const double lowerY = PlacePoint(this, link->lower).y;
    const double top = std::min(t->top.y, upperY);
    const double bottom = std::max(t->bottom.y, lowerY);
    // No common height with the other plane's portal: the side is marked cut as a whole and gets
    // no portal number.
    if (!(top > bottom)) {
        t->sideCut[side] = 1;
        return t;
    }
    // With a trapezoid from y 10 to 0 and an extent from 8 to 3, this cuts off 10 to 8 and the
    // next block 3 to 0. Both are marked cut, and 8 to 3 is returned.
    if (upperY < t->top.y) {
        const PathPoint p = {SideX(seg, upperY, link->upper.x, side == 0), upperY};
        // The split makes a point node, and Write fails if such a point has no vertex.
        AddVertex(this, p);
        Trapezoid *h = nullptr, *l = nullptr;
        SplitHorizontal(t, p, &h, &l);
        if (m_failed) return nullptr;
        h->sideCut[side] = 1;
        t = l;
    }
    if (lowerY > t->bottom.y) {
        const PathPoint p = {SideX(seg, lowerY, link->lower.x, side == 0), lowerY};
        AddVertex(this, p);
        Trapezoid *h = nullptr, *l = nullptr;
        SplitHorizontal(t, p, &h, &l);
        if (m_failed) return nullptr;
        l->sideCut[side] = 1;
        t = h;
    }
    return t;
}

void PathBuilder::MakePortals(PathBuilder* b, uint32_t count, const PathBuildPortalDef* defs) {
    b->m_portals.Truncate(0);
    for (uint32_t i = 0; i < count; ++i) {
        IBuild::Portal p = {};
        p.otherPlane = static_cast<uint16_t>(defs[i].otherPlane);
        p.pairId = static_cast<uint16_t>(defs[i].pairId);
        p.sideFlags = defs[i].sideFlags;
        p.runSide = 2;
        b->m_portals.Add(p);
    }
    // The records exist even after a failure, but no runs are made for them.
    if (b->m_failed) return;
    auto portalOf = [b](const Piece* s) -> uint16_t {
        // A portal number beyond the definitions is treated as a plain wall.
        return s && s->portal < b->m_portals.Count() ? s->portal : PathNoPortal;
    };
    // Plane 0 is not cut to other planes' extents; it only publishes its own below. The other
    // planes adapt to what the table already holds.
    if (b->m_plane != 0) {
        Array<Trapezoid*> all;
        // Collected first, as cutting frees trapezoids and appends new ones to the list being
        // walked.
        for (Trapezoid* t = b->m_first; t; t = t->next) all.Add(t);
        for (Trapezoid* t : all) {
            for (int side = 0; side < 2 && t; ++side) {
                if (portalOf(side ? t->right : t->left) != PathNoPortal && !t->sideCut[side]) t = b->CutPortalSide(t, side);
            }
            if (b->m_failed) return;
        }
    }
    Array<IBuild::TrapezoidTag*> tails;
    tails.Extend(b->m_portals.Count() * 2, true);
    auto tag = [b, &tails](uint32_t portal, int side, Trapezoid* t) {
        IBuild::TrapezoidTag* g = new (b->m_tagPool.Alloc(sizeof(IBuild::TrapezoidTag), kSource)) IBuild::TrapezoidTag();
        g->trapezoid = t;
        g->next = nullptr;
        IBuild::Portal& p = b->m_portals[portal];
        // Appending at the tail keeps the tags in the order of the map's list, which the stable
        // sort below preserves for equal tops.
        if (tails[portal * 2 + side]) tails[portal * 2 + side]->next = g; else p.head[side] = g;
        tails[portal * 2 + side] = g;
        ++p.count[side];
    };
    for (Trapezoid* t = b->m_first; t; t = t->next) {
        const uint16_t lp = t->sideCut[0] ? PathNoPortal : portalOf(t->left);
        const uint16_t rp = t->sideCut[1] ? PathNoPortal : portalOf(t->right);
        t->leftPortal = lp;
        t->rightPortal = rp;
        // A trapezoid with the portal on its left lies to the right of it, hence side 1.
        if (lp != PathNoPortal) tag(lp, 1, t);
        if (rp != PathNoPortal) tag(rp, 0, t);
    }
    // The count is read anew each time, so that copies added inside the loop get their runs as
    // well.
    for (uint32_t i = 0; i < b->m_portals.Count(); ++i) {
        if (b->m_failed) {
            IBuild::Portal& p = b->m_portals[i];
            p.count[0] = p.count[1] = 0;
            p.head[0] = p.head[1] = nullptr;
            continue;
        }
        if (b->m_portals[i].count[0] && b->m_portals[i].count[1]) {
            if (b->m_portals[i].otherPlane == static_cast<uint16_t>(b->m_plane)) {
                // A portal within one plane with trapezoids on both sides becomes two: this record
                // keeps side 0 and the copy takes side 1.
                IBuild::Portal copy = b->m_portals[i];
                IBuild::Portal& p = b->m_portals[i];
                copy.count[0] = 0;
                copy.head[0] = nullptr;
                p.count[1] = 0;
                p.head[1] = nullptr;
                // A low-bit value of 1 gives the copy flag value 4, a value of 2 gives it to the
                // original; 0 and 3 leave both as they were.
                const uint8_t bits = p.sideFlags & 3;
                if (bits == 1) copy.sideFlags = 4;
                if (bits == 2) p.sideFlags = 4;
                const uint32_t index = b->m_portals.Count();
                if (index >= PathNoPortal) {
                    b->Fail("Failure: Too many portals in a plane");
                    continue;
                }
                // The trapezoids to the right still carry the old number and must name the copy.
                for (IBuild::TrapezoidTag* g = copy.head[1]; g; g = g->next) g->trapezoid->leftPortal = static_cast<uint16_t>(index);
                b->m_portals.Add(copy);
            } else {
                const Trapezoid* t = b->m_portals[i].head[1]->trapezoid;
                LogPrintfA(LogProblem, "Failure: Dual-sided portal singleton at (%f, %f)", t->topLeftX, t->top.y);
                b->m_failed = true;
                continue;
            }
        }
        // Taken afresh, since adding the copy may have moved the array.
        IBuild::Portal& p = b->m_portals[i];
        const uint32_t side = p.count[0] ? 0 : p.count[1] ? 1 : 2;
        p.runSide = side;
        if (side == 2) continue;
        const uint32_t start = b->m_portalList.Count();
        for (IBuild::TrapezoidTag* g = p.head[side]; g; g = g->next) b->m_portalList.Add(g->trapezoid);
        Trapezoid** run = b->m_portalList.Data() + start;
        const uint32_t n = b->m_portalList.Count() - start;
        // Sorted from top to bottom, the larger x first at equal height, so that a run reads as
        // one continuous line.
        std::stable_sort(run, run + n, [](const Trapezoid* x, const Trapezoid* y) {
            if (x->top.y != y->top.y) return x->top.y > y->top.y;
            return x->top.x > y->top.x;
        });
        // Keeps the leading stretch without a gap in height: with 10 to 7, 7 to 4 and 2 to 0, the
        // first two stay and the third is dropped from the run.
        uint32_t kept = 1;
        while (kept < n && std::fabs(run[kept]->top.y - run[kept - 1]->bottom.y) <= PathTolerance) ++kept;
        b->m_portalList.Truncate(start + kept);
        if (kept >= 1024) {
            b->Fail("Failure: Portal with too many trapezoids");
            continue;
        }
        p.start = start;
        p.runCount = kept;
        // Publishes the extent of the run under this plane's number, for CutPortalSide on the
        // other plane. The record comes from the table's own pool, so it outlives this builder.
        if (p.otherPlane != static_cast<uint16_t>(b->m_plane) && b->m_links) {
            const Trapezoid* first = b->m_portalList[start];
            const Trapezoid* last = b->m_portalList[start + kept - 1];
            PathPortalLink* link = new (b->m_links->pool.Alloc(sizeof(PathPortalLink), kSource)) PathPortalLink();
            link->key = static_cast<uint32_t>(static_cast<uint16_t>(b->m_plane)) << 16 | p.pairId;
            link->upper = {side == 1 ? first->topLeftX : first->topRightX, first->top.y};
            link->lower = {side == 1 ? last->bottomLeftX : last->bottomRightX, last->bottom.y};
            b->m_links->links.Add(link, PathPortalLinkKey::HashOf(link->key));
        }
    }
}

// ---- output ---------------------------------------------------------------------------

namespace {
int32_t NumberOf(const Node* n) { return n ? n->number : -1; }
} // namespace

// Appends the plane's sections in a fixed order. References between records are indexes or node
// numbers, so those are assigned before the sections that use them.
void PathBuilder::Write(PathBuilder* b, uint32_t encoding, uint32_t seedCount, const PathBuildSeed* seeds,
                        Array<uint8_t>* out) {
    if (b->m_failed || !b->m_root) return;
    const uint32_t begin = out->Count();
    const bool lengths = encoding != MsEncodingStripped;
    uint32_t counts[8] = {};
    uint32_t lengthPos = 0;
    auto open = [&](uint32_t tag) { MsChunkWrite(encoding, tag, 0, &lengthPos, out); };
    auto close = [&]() {
        if (lengths) MsChunkEnd(encoding, lengthPos, out);
    };

    // Written as zeros to hold the place; the real counts are known only after the sections below
    // and are copied in at the end.
    open(PathSectionCounts);
    const uint32_t countsAt = out->Count();
    MsChunkAppend(out, counts, sizeof(counts));
    close();

    open(PathSectionSeeds);
    for (uint32_t i = 0; i < seedCount; ++i) {
        WriteF32(out, static_cast<float>(seeds[i].x));
        WriteF32(out, static_cast<float>(seeds[i].y));
    }
    counts[0] = seedCount;
    close();

    open(PathSectionVertices);
    for (const CVertex* v : b->m_vertices) {
        // The key cut down to hundredths is written, not the exact point: 1.237 goes out as 1.23.
        WriteF32(out, static_cast<float>(v->key.x));
        WriteF32(out, static_cast<float>(v->key.y));
    }
    counts[1] = b->m_vertices.Count();
    close();

    int32_t index = 0;
    // Indexes are given before anything is written, as a trapezoid may refer to neighbours further
    // down the list.
    for (Trapezoid* t = b->m_first; t; t = t->next) t->index = index++;
    open(PathSectionTrapezoids);
    bool infinite = false;
    for (const Trapezoid* t = b->m_first; t; t = t->next) {
        for (const Trapezoid* n : {t->upper[0], t->upper[1], t->lower[0], t->lower[1]}) WriteS32(out, n ? n->index : -1);
        WriteU16(out, t->leftPortal);
        WriteU16(out, t->rightPortal);
        float v[6] = {static_cast<float>(t->top.y),     static_cast<float>(t->bottom.y),
                      static_cast<float>(t->topLeftX),  static_cast<float>(t->topRightX),
                      static_cast<float>(t->bottomLeftX), static_cast<float>(t->bottomRightX)};
        // Rounding to float can leave the right corner before the left or the top below the
        // bottom; such a pair is made equal, giving no width or height.
        if (v[3] < v[2]) v[3] = v[2];
        if (v[5] < v[4]) v[5] = v[4];
        if (v[0] < v[1]) v[0] = v[1];
        for (float f : v) infinite = infinite || std::isinf(f) || std::isnan(f);
        MsChunkAppend(out, v, sizeof(v));
    }
    counts[2] = static_cast<uint32_t>(index);
    close();
    // An infinite bound here means a seed reached a part of the start trapezoid that the walls do
    // not close off.
    if (infinite) b->Fail("Failure: Infinite trapezoid bounds");

    // Number the tree: depth first, the second child before the first.
    Array<Node*> byKind[3];
    b->m_stack.Truncate(0);
    b->m_stack.Add(b->m_root);
    while (!b->m_stack.Empty()) {
        Node* n = b->m_stack.Last();
        b->m_stack.RemoveLast();
        // Shared leaves come up once per parent and keep their first number.
        if (n->flags & IBuild::FlagNumbered) continue;
        n->flags |= IBuild::FlagNumbered;
        // Each kind counts from its own base, so the number of a child also tells its kind.
        const int32_t base = n->kind == IBuild::NodeSegment ? 0 : n->kind == IBuild::NodePoint ? PathNumberPoint : PathNumberLeaf;
        n->number = base + static_cast<int32_t>(byKind[n->kind].Count());
        byKind[n->kind].Add(n);
        if (n->kind == IBuild::NodeLeaf) continue;
        if (n->child[0] && !(n->child[0]->flags & IBuild::FlagNumbered)) b->m_stack.Add(n->child[0]);
        if (n->child[1] && !(n->child[1]->flags & IBuild::FlagNumbered)) b->m_stack.Add(n->child[1]);
    }

    // The kind alone identifies the root, as it is numbered first and so is entry 0 of its kind.
    open(PathSectionRootKind);
    const uint8_t rootKind = b->m_root->kind;
    MsChunkAppend(out, &rootKind, 1);
    close();

    auto vertexIndex = [b](const PathPoint& p) -> int32_t {
        const CVertex* v = FindVertex(b, p);
        // Only the first missing vertex is logged. Writing goes on with -1, as the output is
        // thrown away at the end.
        if (!v) {
            if (!b->m_failed) b->Fail("Failure: Vertex missing at output");
            b->m_failed = true;
            return -1;
        }
        return static_cast<int32_t>(v->index);
    };
    open(PathSectionSegmentNodes);
    for (const Node* n : byKind[IBuild::NodeSegment]) {
        WriteS32(out, vertexIndex(UpperOf(&n->piece)));
        WriteS32(out, vertexIndex(LowerOf(&n->piece)));
        WriteS32(out, NumberOf(n->child[0]));
        WriteS32(out, NumberOf(n->child[1]));
    }
    counts[3] = byKind[IBuild::NodeSegment].Count();
    close();

    open(PathSectionPointNodes);
    for (const Node* n : byKind[IBuild::NodePoint]) {
        WriteS32(out, vertexIndex(n->point));
        WriteS32(out, NumberOf(n->child[0]));
        WriteS32(out, NumberOf(n->child[1]));
    }
    counts[4] = byKind[IBuild::NodePoint].Count();
    close();

    open(PathSectionLeaves);
    for (const Node* n : byKind[IBuild::NodeLeaf]) WriteS32(out, n->trapezoid->index);
    counts[5] = byKind[IBuild::NodeLeaf].Count();
    close();

    open(PathSectionPortalList);
    // The runs lie one after another in this list, and the portal records below refer to them by
    // start and length.
    for (const Trapezoid* t : b->m_portalList) WriteS32(out, t->index);
    counts[7] = b->m_portalList.Count();
    close();

    open(PathSectionPortals);
    for (const IBuild::Portal& p : b->m_portals) {
        // A portal that no kept trapezoid borders is still written, with an empty run, so that
        // portal numbers stay equal to positions.
        const bool run = p.runSide != 2;
        WriteU16(out, static_cast<uint16_t>(run ? p.runCount : 0));
        WriteU16(out, static_cast<uint16_t>(run ? p.start : 0));
        WriteU16(out, p.otherPlane);
        WriteU16(out, p.pairId);
        MsChunkAppend(out, &p.sideFlags, 1);
    }
    counts[6] = b->m_portals.Count();
    close();

    // Addressed by offset, since the array may have moved while it grew.
    std::memcpy(out->Data() + countsAt, counts, sizeof(counts));
    // Removes everything this call appended, so the caller's array is as it was before.
    if (b->m_failed) out->Truncate(begin);
}

} // namespace IPath

// ---- the plane ------------------------------------------------------------------------

PathPortalLinkTable* PathPortalLinkTableCreate() {
    PathPortalLinkTable* table = new PathPortalLinkTable();
    table->links.Init(static_cast<uint32_t>(offsetof(PathPortalLink, link)), 8);
    return table;
}

void PathPortalLinkTableDestroy(PathPortalLinkTable* table) {
    // A null table is accepted. The links live in the table's own pool and are unhooked before
    // both go together.
    if (!table) return;
    while (PathPortalLink* l = table->links.First()) table->links.Remove(l);
    delete table;
}

// Runs the phases for one plane and returns 1 on success. A plane other than 0 is cut only to
// extents already in links, so the planes its portals lead to should be built first with the same
// table. With null links nothing is cut or published.
uint32_t PathBuildPlane(uint32_t encoding, int32_t plane, uint32_t segmentCount, const PathBuildSegment* segments,
                        uint32_t portalCount, const PathBuildPortalDef* portals, uint32_t seedCount,
                        const PathBuildSeed* seeds, MsProgress* progress, PathPortalLinkTable* links,
                        Array<uint8_t>* out) {
    using IPath::PathBuilder;
    PathBuilder* b = PathBuilder::Create(plane, links);
    // The three phases take 0.8, 0.1 and 0.1 of the caller's progress; within the first, each
    // segment counts for an equal share.
    if (progress) progress->Push(0.8f);
    PathBuilder::InsertSegments(b, segmentCount, segments, progress);
    if (progress) {
        progress->Pop();
        progress->Push(0.1f); // seeds and pruning
    }
    PathBuilder::Prune(b, seedCount, seeds);
    if (progress) {
        progress->Pop();
        progress->Report();
        progress->Push(0.1f); // the portals
    }
    PathBuilder::MakePortals(b, portalCount, portals);
    if (progress) {
        progress->Pop();
        progress->Report();
    }
    PathBuilder::Write(b, encoding, seedCount, seeds, out);
    // Read after Write, which can fail on its own, and before the builder is destroyed.
    const uint32_t ok = b->Failed() ? 0 : 1;
    PathBuilder::Destroy(b);
    return ok;
}
