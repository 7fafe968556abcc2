#include "Engine/Map/PathBsp.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace IPath {

namespace {
const char* const kSource = "PathBsp";
struct PathPointPair {
    double ax, ay, bx, by;
};
} // namespace

PathBsp* PathBsp::Create(int32_t plane) {
    PathBsp* bsp = new PathBsp();
    bsp->m_plane = plane;
    bsp->m_stack.SetStep(64);
    return bsp;
}

void PathBsp::Destroy(PathBsp* bsp) { delete bsp; }

PathBsp::~PathBsp() {
    m_nodes.FreeAll();
    m_ranges.FreeAll();
}

BspNode* PathBsp::NewNode(const PathBuildSegment& s, uint32_t id) {
    void* mem = m_nodes.Alloc(sizeof(BspNode), kSource);
    BspNode* n = new (mem) BspNode();
    n->upperX = s.upperX;
    n->upperY = s.upperY;
    n->lowerX = s.lowerX;
    n->lowerY = s.lowerY;
    n->dx = s.dx;
    n->dy = s.dy;
    n->id = id;
    n->portal = s.portal != PathNoPortal ? 1 : 0;
    n->negative = nullptr;
    n->positive = nullptr;
    n->sameLine = nullptr;
    n->nextOnLine = nullptr;
    return n;
}

void PathBsp::ClearRanges() {
    while (m_rangeList) {
        RangeEntry* next = m_rangeList->next;
        m_ranges.Free(m_rangeList);
        m_rangeList = next;
    }
}

// The list holds the union of the ranges: a new range absorbs every range it overlaps or
// touches, and the list stays sorted by start.
void PathBsp::AddRange(double a, double b) {
    RangeEntry** link = &m_rangeList;
    while (*link && (*link)->end < a) link = &(*link)->next;
    // *link is the first range that ends at or after a: absorb every range starting at or before b.
    while (*link && (*link)->start <= b) {
        RangeEntry* r = *link;
        a = std::min(a, r->start);
        b = std::max(b, r->end);
        *link = r->next;
        m_ranges.Free(r);
    }
    RangeEntry* e = new (m_ranges.Alloc(sizeof(RangeEntry), kSource)) RangeEntry();
    e->start = a;
    e->end = b;
    e->next = *link;
    *link = e;
}

uint32_t PathBsp::Covered(const PathBsp* bsp, double t0, double t1) {
    double mid = (t0 + t1) * 0.5;
    for (const RangeEntry* r = bsp->m_rangeList; r; r = r->next) {
        if (r->start <= t0 && t1 <= r->end && r->start < mid && mid < r->end) return 1;
    }
    return 0;
}

int PathBsp::Meet(const BspNode* n, const PathBuildSegment& s) {
    Array<SplitEntry>& work = m_work;
    const double dx = s.dx, dy = s.dy;
    const double ddx = s.upperX - n->upperX, ddy = s.upperY - n->upperY;
    const double c = n->dy * dx - n->dx * dy;
    if (c != 0.0) {
        const double t = (n->dx * ddy - n->dy * ddx) / c;
        const double u = (ddy * dx - ddx * dy) / c;
        const bool atEnd = u == 0.0 || u == 1.0;
        if (t == 0.0 && atEnd) work[0].isNew = 0;
        if (t == 1.0 && atEnd) work[1].isNew = 0;
        if ((t == 0.0 || t == 1.0) && u > 0.0 && u < 1.0)
            m_contacts.Add({n->id, BspContact::NewEnd, t == 0.0 ? s.upperX : s.lowerX, t == 0.0 ? s.upperY : s.lowerY});
        if (t > 0.0 && t < 1.0 && atEnd)
            m_contacts.Add({n->id, BspContact::OldEnd, u == 0.0 ? n->upperX : n->lowerX, u == 0.0 ? n->upperY : n->lowerY});
        if (t > 0.0 && t < 1.0) {
            if (u == 0.0) {
                work.Add({t, 0, n->upperX, n->upperY});
            } else if (u == 1.0) {
                work.Add({t, 0, n->lowerX, n->lowerY});
            } else if (u > 0.0 && u < 1.0) {
                // On the earlier segment, and exactly on the new one where it is level or
                // upright (the earlier one is exact there by its own terms).
                SplitEntry e = {t, 1, n->upperX + u * n->dx, n->upperY + u * n->dy};
                if (dy == 0.0) e.y = s.upperY;
                if (dx == 0.0) e.x = s.upperX;
                work.Add(e);
            }
            return 2;
        }
    } else if ((n->lowerX - s.upperX) * dy == (n->lowerY - s.upperY) * dx) {
        // Collinear.
        if ((s.upperX == n->upperX && s.upperY == n->upperY) || (s.upperX == n->lowerX && s.upperY == n->lowerY))
            work[0].isNew = 0;
        if ((s.lowerX == n->upperX && s.lowerY == n->upperY) || (s.lowerX == n->lowerX && s.lowerY == n->lowerY))
            work[1].isNew = 0;
        double a, b;
        if (std::fabs(dy) >= std::fabs(dx)) {
            a = (n->upperY - s.upperY) / dy;
            b = (n->lowerY - s.upperY) / dy;
        } else {
            a = (n->upperX - s.upperX) / dx;
            b = (n->lowerX - s.upperX) / dx;
        }
        PathPointPair ends = {n->upperX, n->upperY, n->lowerX, n->lowerY};
        if (a > b) {
            std::swap(a, b);
            ends = {n->lowerX, n->lowerY, n->upperX, n->upperY};
        }
        if (a < 1.0 && b > 0.0) m_contacts.Add({n->id, BspContact::Collinear, 0.0, 0.0});
        if (a > 0.0 && a < 1.0) work.Add({a, 0, ends.ax, ends.ay});
        if (b > 0.0) {
            if (b < 1.0) work.Add({b, 0, ends.bx, ends.by});
            if (a < 1.0) AddRange(a, b);
        }
        return 3;
    }
    const double su = (s.upperX - n->upperX) * n->dy - (s.upperY - n->upperY) * n->dx;
    const double sl = (s.lowerX - n->upperX) * n->dy - (s.lowerY - n->upperY) * n->dx;
    if (su < 0.0 && sl < 0.0) return 0;
    if (su > 0.0 && sl > 0.0) return 1;
    return 2;
}

uint32_t PathBsp::Divide(const BspNode* n, const PathBuildSegment& s, double t0, double t1, double neg[2],
                         double pos[2]) {
    const double su = (s.upperX - n->upperX) * n->dy - (s.upperY - n->upperY) * n->dx;
    const double sl = (s.lowerX - n->upperX) * n->dy - (s.lowerY - n->upperY) * n->dx;
    // Far above the rounding of su and sl: a stretch nearer the line than this is on both sides.
    const double margin = 1e-9 * ((std::fabs(s.upperX) + std::fabs(s.lowerX) + 2.0 * std::fabs(n->upperX)) * std::fabs(n->dy) +
                                  (std::fabs(s.upperY) + std::fabs(s.lowerY) + 2.0 * std::fabs(n->upperY)) * std::fabs(n->dx));
    const double dd = sl - su;
    const double d0 = su + t0 * dd, d1 = su + t1 * dd;
    const bool toNeg = std::min(d0, d1) <= margin, toPos = std::max(d0, d1) >= -margin;
    neg[0] = pos[0] = t0;
    neg[1] = pos[1] = t1;
    if (toNeg && toPos && dd != 0.0) {
        const double tc = -su / dd, widen = margin / std::fabs(dd);
        double* before = dd > 0.0 ? neg : pos; // the side where t is below the crossing
        double* after = dd > 0.0 ? pos : neg;
        before[1] = std::min(t1, tc + widen);
        after[0] = std::max(t0, tc - widen);
    }
    if (!toNeg && !toPos) return 3; // not a number: keep to both sides
    return (toNeg ? 1u : 0u) | (toPos ? 2u : 0u);
}

void PathBsp::AddSegment(PathBsp* bsp, const PathBuildSegment& s, PathBuildSegment* clipped,
                         Array<SplitEntry>* splits) {
    splits->Truncate(0);
    bsp->ClearRanges();
    bsp->m_contacts.Truncate(0);
    const uint32_t id = bsp->m_added++;
    if (!bsp->m_root) {
        bsp->m_root = bsp->NewNode(s, id);
        splits->Add({0.0, 1, s.upperX, s.upperY});
        splits->Add({1.0, 1, s.lowerX, s.lowerY});
        *clipped = s;
        return;
    }
    Array<SplitEntry>& work = bsp->m_work;
    work.Truncate(0);
    work.Add({0.0, 1, s.upperX, s.upperY});
    work.Add({1.0, 1, s.lowerX, s.lowerY});
    bsp->m_slots.Truncate(0);
    bsp->m_lines.Truncate(0);
    bsp->m_stack.Truncate(0);
    bsp->m_stack.Add({bsp->m_root, 1, 0.0, 1.0});
    while (!bsp->m_stack.Empty()) {
        const Visit v = bsp->m_stack.Last();
        bsp->m_stack.RemoveLast();
        BspNode* n = v.node;
        const int side = bsp->Meet(n, s);
        // The segments kept on the node's line lie where it lies: met with it.
        bsp->MeetLine(n, s);
        uint32_t store = v.store;
        if (side == 3) {
            if (store) bsp->m_lines.Add(n);
            store = 0;
        }
        auto visit = [bsp, store](BspNode** child, double t0, double t1) {
            if (*child) bsp->m_stack.Add({*child, store, t0, t1});
            else if (store) bsp->m_slots.Add(child);
        };
        if (side == 0) {
            visit(&n->negative, v.t0, v.t1);
        } else if (side == 1) {
            visit(&n->positive, v.t0, v.t1);
        } else if (side == 3) {
            visit(&n->positive, v.t0, v.t1);
            visit(&n->negative, v.t0, v.t1);
        } else {
            // The segment reaches both sides of the node's line, but the stretch that reached
            // this node may lie on one side only: each child gets the part on its side (widened
            // by far more than rounding), else a segment crossing many lines would be carried
            // whole into regions it never enters, and stored there.
            double pos[2], neg[2];
            const uint32_t sides = Divide(n, s, v.t0, v.t1, neg, pos);
            if (sides & 2) visit(&n->positive, pos[0], pos[1]);
            if (sides & 1) visit(&n->negative, neg[0], neg[1]);
        }
    }
    for (const RangeEntry* r = bsp->m_rangeList; r; r = r->next) {
        if (r->start <= 0.0 && r->end >= 1.0) return; // wholly on earlier segments
    }
    std::stable_sort(work.begin(), work.end(), [](const SplitEntry& a, const SplitEntry& b) { return a.t < b.t; });
    for (const SplitEntry& e : work) {
        bool inside = false;
        for (const RangeEntry* r = bsp->m_rangeList; r; r = r->next) {
            if (r->start < e.t && e.t < r->end) inside = true;
        }
        if (inside) continue;
        if (!splits->Empty() && splits->Last().t == e.t) {
            splits->Last().isNew &= e.isNew;
            continue;
        }
        splits->Add(e);
    }
    if (splits->Count() < 2) {
        splits->Truncate(0);
        return;
    }
    *clipped = s;
    clipped->upperX = (*splits)[0].x;
    clipped->upperY = (*splits)[0].y;
    clipped->lowerX = splits->Last().x;
    clipped->lowerY = splits->Last().y;
    clipped->dx = clipped->lowerX - clipped->upperX;
    clipped->dy = clipped->lowerY - clipped->upperY;
    for (BspNode** slot : bsp->m_slots) *slot = bsp->NewNode(*clipped, id);
    for (BspNode* n : bsp->m_lines) bsp->AddToLine(n, bsp->NewNode(*clipped, id));
}

namespace {
int LineAxis(const BspNode* n) { return std::fabs(n->dx) >= std::fabs(n->dy) ? 0 : 1; }
} // namespace

void PathBsp::AddToLine(BspNode* n, BspNode* piece) {
    LineIndex& line = m_lineIndex[n];
    if (!line.tail) {
        line.axis = LineAxis(n);
        n->sameLine = piece;
    } else {
        line.tail->nextOnLine = piece;
    }
    line.tail = piece;
    const double a = line.axis ? piece->upperY : piece->upperX, b = line.axis ? piece->lowerY : piece->lowerX;
    const LinePiece entry{std::min(a, b), std::max(a, b), piece};
    // A piece not finite touches nothing; it stays on the line's list only.
    if (!std::isfinite(entry.lo) || !std::isfinite(entry.hi)) return;
    line.longest = std::max(line.longest, entry.hi - entry.lo);
    const auto at = std::upper_bound(line.pieces.begin(), line.pieces.end(), entry.lo,
                                     [](double lo, const LinePiece& p) { return lo < p.lo; });
    line.pieces.insert(at, entry);
}

void PathBsp::MeetLine(const BspNode* n, const PathBuildSegment& s) {
    if (!n->sameLine) return;
    const auto found = m_lineIndex.find(n);
    const bool finite = std::isfinite(s.upperX) && std::isfinite(s.upperY) && std::isfinite(s.lowerX) &&
                        std::isfinite(s.lowerY) && std::isfinite(s.dx) && std::isfinite(s.dy);
    const LineIndex* line = found != m_lineIndex.end() ? &found->second : nullptr;
    if (!line || !finite || (s.dx == 0.0 && s.dy == 0.0) || !std::isfinite(line->longest)) {
        // A segment of no length or not finite: every piece, as the index cannot place it.
        for (const BspNode* m = n->sameLine; m; m = m->nextOnLine) Meet(m, s);
        return;
    }
    const double a = line->axis ? s.upperY : s.upperX, b = line->axis ? s.lowerY : s.lowerX;
    // Widened far beyond the rounding of a crossing's parameters: a piece left out must be one
    // the segment cannot touch.
    const double margin = 1e-6 * (1.0 + std::max(std::fabs(a), std::fabs(b)) + line->longest);
    const double lo = std::min(a, b) - margin, hi = std::max(a, b) + margin;
    m_linePieces.clear();
    auto p = std::lower_bound(line->pieces.begin(), line->pieces.end(), lo - line->longest,
                              [](const LinePiece& e, double v) { return e.lo < v; });
    for (; p != line->pieces.end() && p->lo <= hi; ++p)
        if (p->hi >= lo) m_linePieces.push_back(p->node);
    std::sort(m_linePieces.begin(), m_linePieces.end(), [](const BspNode* x, const BspNode* y) { return x->id < y->id; });
    for (const BspNode* m : m_linePieces) Meet(m, s);
}

} // namespace IPath
