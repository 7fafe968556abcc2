/*
 * Turns a grid of height samples into shuffled outline segments around the area that can be
 * reached from the seed points. Each grid cell is split into two triangles; these are classified
 * by height and slope, cells under links and seeds are forced open, and a blocked border is laid
 * on last. Then, seed by seed, a breadth-first flood sets reached bits in the shared triangle
 * array, the sides between reached and unreached triangles are chained into closed loops, and each
 * loop is thinned before it becomes segments. The preparation steps overwrite one another's flags,
 * so their order matters.
 */
#include "Engine/Map/PathFlood.h"

#include "Base/rtl/Fifo.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Pool.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Services/Partition.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {
const char kSource[] = "PathFlood";
constexpr float kPi = 3.14159265358979f;
constexpr float kDegree = kPi / 180.0f;
// Limits how far a skipped point may lie from its chord. With 96-unit cells one cell diagonal
// passes, as 2 * 96 * 96 = 18432, but two cells in a straight line do not, as 192 * 192 = 36864.
constexpr double kMaxDistanceSq = 18496.0; // 136 squared
// Caps the summed distance of the points one chord skips, so many modest deviations also end it:
// four points at 80 units make 320 and fail.
constexpr double kMaxDistanceSum = 300.0;
constexpr uint32_t kMaxFailures = 7;

// Tracing tables, by edge kind.
int32_t Offset(uint32_t kind, uint32_t i, int32_t t) {
    // Entry i is the i-th of the six triangles round the edge's end corner, from the edge's own
    // triangle to the one across the edge. For kind 0, the top side of triangle x, entry 1 is x +
    // 1 in the same cell and entry 5 is x + 1 - t in the cell above.
    static const int32_t kConst[6][6] = {{0, 1, 2, 3, 2, 1},     {0, -1, -2, -3, -2, -1}, {0, 1, 0, -1, -2, -1},
                                         {0, -1, 0, 1, 2, 1},    {0, 1, 2, 1, 0, -1},     {0, -1, -2, -1, 0, 1}};
    static const int32_t kRows[6][6] = {{0, 0, 0, -1, -1, -1}, {0, 0, 0, 1, 1, 1},   {0, -1, -1, -1, 0, 0},
                                        {0, 1, 1, 1, 0, 0},    {0, 0, -1, -1, -1, 0}, {0, 0, 1, 1, 1, 0}};
    return kConst[kind][i] + kRows[kind][i] * t;
}
// Indexed by edge kind and by how many further reached triangles the turn passed. Kind 0 with none
// passed gives kind 5 with step (-1, +1): from the top right corner down the diagonal of the same
// triangle.
const uint8_t kNextKind[6][5] = {{5, 3, 0, 4, 2}, {4, 2, 1, 5, 3}, {0, 4, 2, 1, 5},
                                 {1, 5, 3, 0, 4}, {3, 0, 4, 2, 1}, {2, 1, 5, 3, 0}};
// The two step tables lead from the shared corner to the end of the next edge. They must agree
// with kNextKind and with the directions in which TraceOutlines adds edges, or the lookup of the
// next edge fails.
const int8_t kStepColumn[6][5] = {{-1, 0, 1, 1, 0}, {1, 0, -1, -1, 0}, {1, 1, 0, -1, -1},
                                  {-1, -1, 0, 1, 1}, {0, 1, 1, 0, -1}, {0, -1, -1, 0, 1}};
const int8_t kStepRow[6][5] = {{1, 1, 0, -1, -1}, {-1, -1, 0, 1, 1}, {0, -1, -1, 0, 1},
                               {0, 1, 1, 0, -1},  {1, 0, -1, -1, 0}, {-1, 0, 1, 1, 0}};

struct EdgeKey {
    int32_t sc, sr, ec, er;
};
struct EdgeTraits {
    using Key = EdgeKey;
    // Summing the ends gives an edge and its reverse the same hash; Matches tells them apart by
    // comparing start and end in order.
    static uint32_t HashOf(const EdgeKey& k) {
        return (uint32_t(k.sr + k.er) << 8) ^ uint32_t(k.sc + k.ec);
    }
    static bool Matches(const IPath::TraceEdge& e, const EdgeKey& k) {
        return e.startColumn == k.sc && e.startRow == k.sr && e.endColumn == k.ec && e.endRow == k.er;
    }
};

// Angle in radians between the triangle and the horizontal. The corners must keep the winding
// Classify uses: a flat tl, tr, bl gives n[2] = -9216, hence cosine 1 and slope 0, while the
// reverse winding would give pi. An unclamped cosine could make acos return NaN, which fails both
// slope comparisons and would leave the triangle open.
float SlopeOf(const float a[3], const float b[3], const float c[3]) {
    const float u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const float v[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float inv = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    MathFastInvSqrt(&inv);
    float cosine = -n[2] * inv;
    // The approximate inverse square root can leave the cosine just past 1.
    if (cosine > 1.0f) cosine = 1.0f;
    if (cosine < -1.0f) cosine = -1.0f;
    return std::acos(cosine);
}

bool SamePlace(const PathFloodPoint& a, const PathFloodPoint& b) { return a.x == b.x && a.y == b.y; }

// Positive when v lies to the left of the line from q to s, with y pointing up, and zero when the
// three are in line.
double Cross(const PathFloodPoint& q, const PathFloodPoint& s, const PathFloodPoint& v) {
    return (double(s.x) - q.x) * (double(v.y) - q.y) - (double(s.y) - q.y) * (double(v.x) - q.x);
}

// Distance to the chord as a segment, not as an endless line, because t is clamped to its ends. A
// chord of zero length, which arises when s closes the loop on its own start, measures the
// distance to q.
double ChordDistanceSq(const PathFloodPoint& q, const PathFloodPoint& s, const PathFloodPoint& v) {
    const double dx = double(s.x) - q.x, dy = double(s.y) - q.y;
    const double vx = double(v.x) - q.x, vy = double(v.y) - q.y;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? (vx * dx + vy * dy) / len : 0.0;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    const double ex = vx - t * dx, ey = vy - t * dy;
    return ex * ex + ey * ey;
}

} // namespace

namespace IPath {

void CFloodGrid::Init(uint32_t modeWord, uint32_t width, uint32_t height, float x, float y) {
    mode = modeWord;
    // The top byte of the mode word picks the angles. Above t0 a triangle is steep, above t1 it is
    // blocked, and a step onto a steep one needs a slope change smaller than t2.
    if ((modeWord >> 24) <= 1) {
        t0 = 30.0f * kDegree;
        t1 = 35.0f * kDegree;
        t2 = 15.0f * kDegree;
    } else {
        t0 = 40.0f * kDegree;
        t1 = 45.0f * kDegree;
        t2 = 10.0f * kDegree;
    }
    minX = x;
    maxY = y;
    m_width = width;
    m_height = height;
    // One spare cell on each side makes room for the border, so cell (1, 1) begins at (minX,
    // maxY). A 10 by 10 grid holds 12 * 12 * 2 = 288 triangles.
    m_columns = width + 2;
    m_rows = height + 2;
    const uint32_t n = m_columns * m_rows * 2;
    m_triangles.Reallocate(n, n);
    std::memset(static_cast<void*>(m_triangles.Data()), 0, sizeof(PathFloodTriangle) * n);
}

// Cell (c, r) spans samples c - 1 to c and r - 1 to r, so w samples fill only w - 1 columns. Whole
// records are assigned here, which would wipe any keep flags set earlier.
void CFloodGrid::Classify(const float* heights) {
    const uint32_t w = m_width, h = m_height;
    for (uint32_t r = 1; r < h; ++r) {
        for (uint32_t c = 1; c < w; ++c) {
            const float tl[3] = {0.0f, 0.0f, heights[(r - 1) * w + c - 1]};
            const float tr[3] = {96.0f, 0.0f, heights[(r - 1) * w + c]};
            const float bl[3] = {0.0f, -96.0f, heights[r * w + c - 1]};
            const float br[3] = {96.0f, -96.0f, heights[r * w + c]};
            const float* corners[2][3] = {{tl, tr, bl}, {tr, br, bl}};
            for (uint32_t k = 0; k < 2; ++k) {
                const float* a = corners[k][0];
                const float* b = corners[k][1];
                const float* cc = corners[k][2];
                const float slope = SlopeOf(a, b, cc);
                uint32_t flags = 0;
                // The first match wins: with mode bit 0 set, a triangle whose first corner is at
                // height 0 or more stays open however high or steep it is.
                if ((mode & 1) && a[2] >= 0.0f)
                    flags = 0;
                else if (a[2] > 40.0f && b[2] > 40.0f && cc[2] > 40.0f)
                    flags = PathFloodBlocked;
                else if (slope > t1)
                    flags = PathFloodBlocked;
                else if (slope > t0)
                    flags = PathFloodSteep;
                At(c, r, k) = {slope, flags};
            }
        }
    }
    // The last column and row have no samples beyond them and repeat their neighbours. Columns go
    // first, so that the row copy finds the corner's neighbour (w, h - 1) already filled.
    if (w >= 2)
        for (uint32_t r = 1; r < h; ++r)
            for (uint32_t k = 0; k < 2; ++k) At(w, r, k) = At(w - 1, r, k);
    if (h >= 2)
        for (uint32_t c = 1; c <= w; ++c)
            for (uint32_t k = 0; k < 2; ++k) At(c, h, k) = At(c, h - 1, k);
}

// Flags the 5 by 5 block around a cell as near, then opens the cell itself. The block is clipped
// cell by cell, so a centre just off the grid still marks the cells within reach.
void CFloodGrid::MarkCell(int32_t column, int32_t row) {
    for (int32_t r = row - 2; r <= row + 2; ++r) {
        if (r < 0 || r >= int32_t(m_rows)) continue;
        for (int32_t c = column - 2; c <= column + 2; ++c) {
            if (c < 0 || c >= int32_t(m_columns)) continue;
            At(c, r, 0).flags |= PathFloodNearKeep;
            At(c, r, 1).flags |= PathFloodNearKeep;
        }
    }
    if (column < 0 || row < 0 || column >= int32_t(m_columns) || row >= int32_t(m_rows)) return;
    // Plain assignment drops the blocked and steep bits from Classify, so the flood can enter a
    // kept cell whatever its slope. The near flags above are or-ed in, so they never erase a
    // neighbour's keep flag.
    At(column, row, 0).flags = PathFloodKeep | PathFloodNearKeep;
    At(column, row, 1).flags = PathFloodKeep | PathFloodNearKeep;
}

uint32_t CFloodGrid::MarkLinks(const PropPoint2* points, uint32_t count) {
    // Points are taken in pairs, one segment each. An odd count fails the whole build before
    // anything is marked.
    if (count & 1) {
        LogReport(LogProblem, kSource, __LINE__, "Path flood: %u link points do not make pairs", unsigned(count));
        return 0;
    }
    CGridWalker walker;
    // Here bottom holds the largest y of the padded grid, one cell beyond maxY; taking all rows
    // off it gives the smallest.
    const float left = minX - PathFloodCell, bottom = maxY + PathFloodCell;
    walker.Init({left, bottom - PathFloodCell * float(m_rows), left + PathFloodCell * float(m_columns), bottom},
                m_columns, m_rows);
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        if (!walker.BeginSegment({points[i].x, points[i].y}, {points[i + 1].x, points[i + 1].y})) continue;
        do MarkCell(int32_t(walker.Column()), int32_t(walker.Row()));
        while (walker.Step());
    }
    return 1;
}

// Finds the cell and the position inside it, with rows counted downwards from the largest y.
// Clamping comes before the integer conversion, which is undefined for values out of range.
void CFloodGrid::CellOf(float x, float y, int32_t* column, int32_t* row, float* fx, float* fy) const {
    float qx = (x - (minX - PathFloodCell)) / PathFloodCell;
    float qy = (maxY + PathFloodCell - y) / PathFloodCell;
    // Clamped into the grid (a value that is not a number lands on 0).
    if (!(qx >= 0.0f)) qx = 0.0f;
    if (!(qy >= 0.0f)) qy = 0.0f;
    if (qx > float(m_columns)) qx = float(m_columns);
    if (qy > float(m_rows)) qy = float(m_rows);
    int32_t c = int32_t(std::floor(qx)), r = int32_t(std::floor(qy));
    // A point on the far rim belongs to the last cell: with 12 columns, qx = 12 gives column 11
    // and fraction 1.
    if (c >= int32_t(m_columns)) c = int32_t(m_columns) - 1;
    if (r >= int32_t(m_rows)) r = int32_t(m_rows) - 1;
    *column = c;
    *row = r;
    *fx = qx - float(c);
    *fy = qy - float(r);
}

// Opens the cell under each seed, since Flood gives up at once on a blocked start. A seed beyond
// the padded grid is clamped into its outermost cells, which SetBorder closes again.
void CFloodGrid::MarkSeeds(const PropPoint2* seeds, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        int32_t c, r;
        float fx, fy;
        CellOf(seeds[i].x, seeds[i].y, &c, &r, &fx, &fy);
        MarkCell(c, r);
    }
}

// Must follow the marking steps, because it overwrites keep flags in the outer cells. With the rim
// blocked, the flood cannot step from the end of one row to the start of the next, although those
// indices are adjacent.
void CFloodGrid::SetBorder() {
    const PathFloodTriangle border{90.0f * kDegree, PathFloodBlocked};
    for (uint32_t c = 0; c < m_columns; ++c)
        for (uint32_t k = 0; k < 2; ++k) At(c, 0, k) = At(c, m_rows - 1, k) = border;
    for (uint32_t r = 0; r < m_rows; ++r)
        for (uint32_t k = 0; k < 2; ++k) At(0, r, k) = At(m_columns - 1, r, k) = border;
}

uint32_t CFloodGrid::SeedTriangle(const PropPoint2& seed) const {
    int32_t c, r;
    float fx, fy;
    CellOf(seed.x, seed.y, &c, &r, &fx, &fy);
    // The cell's diagonal runs from top right to bottom left, where fx + fy is 1. Fractions 0.7
    // and 0.6 sum to 1.3 and select the second, lower right triangle.
    return (uint32_t(r) * m_columns + uint32_t(c)) * 2 + (fx + fy > 1.0f ? 1 : 0);
}

void CFloodGrid::Flood(const PropPoint2& seed) {
    const uint32_t start = SeedTriangle(seed);
    if (m_triangles[start].flags & PathFloodBlocked) return;
    const int32_t t = int32_t(m_columns * 2);
    const int32_t n = int32_t(m_triangles.Count());
    Fifo<uint32_t> queue;
    queue.Push(start);
    while (!queue.Empty()) {
        const uint32_t i = *queue.Peek();
        queue.Pop();
        PathFloodTriangle& cur = m_triangles[i];
        // Triangles are marked when taken out, not when queued, so several neighbours may have
        // queued the same one; later copies are dropped here.
        if (cur.flags & PathFloodReached) continue;
        cur.flags |= PathFloodReached;
        // The neighbours at i - 1 and i + 1 lie across the left or right side and the diagonal.
        // The third lies across the top side for an even index and across the bottom side for an
        // odd one.
        const int32_t far = (i & 1) ? int32_t(i) + (t - 1) : int32_t(i) - (t - 1);
        const int32_t around[3] = {int32_t(i) - 1, int32_t(i) + 1, far};
        for (int32_t j : around) {
            if (j < 0 || j >= n) continue;
            const PathFloodTriangle& next = m_triangles[uint32_t(j)];
            if (next.flags & (PathFloodBlocked | PathFloodReached)) continue;
            // Being steep is judged against the triangle come from: with t2 at 15 degrees, a 33
            // degree triangle can be entered from one of 20 degrees but not from one of 10. A
            // triangle refused here may still be entered from another side.
            if ((next.flags & PathFloodSteep) && !(std::fabs(next.slope - cur.slope) < t2)) continue;
            queue.Push(uint32_t(j));
        }
    }
    queue.Release();
}

uint32_t CFloodGrid::ChordCrossesKeep(float ax, float ay, float bx, float by) const {
    CGridWalker walker;
    const float left = minX - PathFloodCell, bottom = maxY + PathFloodCell;
    walker.Init({left, bottom - PathFloodCell * float(m_rows), left + PathFloodCell * float(m_columns), bottom},
                m_columns, m_rows);
    if (!walker.BeginSegment({ax, ay}, {bx, by})) return 0;
    do {
        // Testing the first triangle is enough, because MarkCell and SetBorder give both triangles
        // of a cell the same keep state.
        if (m_triangles[(walker.Row() * m_columns + walker.Column()) * 2].flags & PathFloodKeep) return 1;
    } while (walker.Step());
    return 0;
}

// Collects each side of a reached triangle that has no reached neighbour, then chains these
// directed edges into closed loops. Each simplified loop is appended with a terminator point after
// it. Returns 0 if the chain breaks.
uint32_t CFloodGrid::TraceOutlines(Array<PathFloodPoint>* outlines) {
    const int32_t t = int32_t(m_columns * 2);
    const int32_t n = int32_t(m_triangles.Count());
    auto reached = [&](int32_t i) { return i >= 0 && i < n && (m_triangles[uint32_t(i)].flags & PathFloodReached); };

    Pool pool; // before the table: the table unlinks what is left in it when it goes
    Hash<TraceEdge, EdgeTraits> edges;
    edges.Init(uint32_t(offsetof(TraceEdge, link)), 256);
    edges.SetLimit(1u << 22);
    auto add = [&](int32_t sc, int32_t sr, int32_t ec, int32_t er, uint32_t kind, uint32_t triangle) {
        auto* e = new (pool.Alloc(sizeof(TraceEdge), kSource)) TraceEdge{};
        e->startColumn = sc;
        e->startRow = sr;
        e->endColumn = ec;
        e->endRow = er;
        e->kind = kind;
        e->triangle = triangle;
        edges.Add(e, EdgeTraits::HashOf({sc, sr, ec, er}));
    };
    for (int32_t r = 1; r <= int32_t(m_height); ++r) {
        for (int32_t c = 1; c <= int32_t(m_width); ++c) {
            const int32_t first = (r * int32_t(m_columns) + c) * 2, second = first + 1;
            if (reached(first)) {
                // The sides of both triangles are directed clockwise with y up, so the reached
                // area lies to the right of each edge. The table lookup and the sign test in
                // PathFloodSimplify depend on this.
                if (!reached(second)) add(c + 1, r, c, r + 1, 5, uint32_t(first));
                if (!reached(first - 1)) add(c, r + 1, c, r, 2, uint32_t(first));
                if (!reached(first - (t - 1))) add(c, r, c + 1, r, 0, uint32_t(first));
            }
            if (reached(second)) {
                if (!reached(second + 1)) add(c + 1, r, c + 1, r + 1, 3, uint32_t(second));
                if (!reached(first)) add(c, r + 1, c + 1, r, 4, uint32_t(second));
                if (!reached(second + (t - 1))) add(c + 1, r + 1, c, r + 1, 1, uint32_t(second));
            }
        }
    }

    Array<PathFloodPoint> loop;
    loop.SetStep(256);
    auto world = [&](int32_t column, int32_t row, uint32_t triangle) {
        return PathFloodPoint{minX - PathFloodCell + PathFloodCell * float(column),
                              maxY + PathFloodCell - PathFloodCell * float(row), m_triangles[triangle].flags};
    };
    while (!edges.Empty()) {
        TraceEdge* head = edges.First();
        edges.Remove(head);
        // The edge is copied before its memory goes back to the pool, since the copy is what later
        // shows that the loop has closed.
        const TraceEdge first = *head;
        pool.Free(head);
        loop.Truncate(0);
        loop.Add(world(first.startColumn, first.startRow, first.triangle));
        TraceEdge cur = first;
        for (;;) {
            loop.Add(world(cur.endColumn, cur.endRow, cur.triangle));
            // Turns round the end corner through reached triangles until the next one is
            // unreached. The sixth is the one across the current edge, unreached by construction,
            // so passing all five means the tables and the flags disagree.
            uint32_t i = 0;
            while (i < 5 && reached(int32_t(cur.triangle) + Offset(cur.kind, i + 1, t))) ++i;
            if (i == 5) {
                LogReport(LogProblem, kSource, __LINE__, "No adjacent edge");
                return 0;
            }
            const int32_t triangle = int32_t(cur.triangle) + Offset(cur.kind, i, t);
            const EdgeKey key{cur.endColumn, cur.endRow, cur.endColumn + kStepColumn[cur.kind][i],
                              cur.endRow + kStepRow[cur.kind][i]};
            // The first edge has already left the table, so this must be tested before the lookup.
            // The loop's last point then repeats its first: a lone triangle yields four points.
            if (EdgeTraits::Matches(first, key)) break;
            TraceEdge* next = edges.Find(key);
            if (!next || triangle < 0 || triangle >= n) {
                LogReport(LogProblem, kSource, __LINE__, "Path flood: traced edge (%d, %d)-(%d, %d) is not a boundary",
                          int(key.sc), int(key.sr), int(key.ec), int(key.er));
                return 0;
            }
            // Taking each used edge out puts it in one loop only and lets the outer loop run until
            // the table is empty.
            edges.Remove(next);
            pool.Free(next);
            cur.startColumn = key.sc;
            cur.startRow = key.sr;
            cur.endColumn = key.ec;
            cur.endRow = key.er;
            cur.kind = kNextKind[cur.kind][i];
            cur.triangle = uint32_t(triangle);
        }
        const uint32_t before = outlines->Count();
        if (!PathFloodSimplify(this, loop.Data(), loop.Count(), outlines)) return 0;
        // A loop that was simplified away adds no points and so gets no terminator.
        if (outlines->Count() != before) outlines->Add({0.0f, 0.0f, PathFloodTerminator});
    }
    return 1;
}

} // namespace IPath

// Greedily replaces runs of points by the longest chord found, then blunts sharp corners and drops
// repeated points. Expects a closed loop whose last point repeats the first. A loop that shrinks
// too far adds nothing and still returns 1; a null grid skips the keep test.
uint32_t PathFloodSimplify(const IPath::CFloodGrid* grid, const PathFloodPoint* p, uint32_t count,
                           Array<PathFloodPoint>* out) {
    if (count <= 2) return 1;
    const uint32_t last = count - 1;
    Array<PathFloodPoint> kept;
    kept.SetStep(64);
    kept.Add(p[0]);
    uint32_t anchor = 0;
    while (anchor < last) {
        // The next point is the fallback, so the anchor advances even if no chord is accepted.
        uint32_t end = anchor + 1, failures = 0;
        const PathFloodPoint& q = p[anchor];
        // Only failures in a row count towards the limit. A chord may fail at one point and pass a
        // few points later, and that success resets the count.
        for (uint32_t s = anchor + 2; s <= last; ++s) {
            bool ok = true;
            double sum = 0;
            int crosses = -1; // not walked yet
            for (uint32_t v = anchor + 1; v < s && ok; ++v) {
                // The reached area is on the right, so skipped points must lie on the left or on
                // the chord. The chord then cuts into the reached area instead of bulging into
                // unreached ground.
                if (Cross(q, p[s], p[v]) < 0) {
                    ok = false;
                    break;
                }
                const double d2 = ChordDistanceSq(q, p[s], p[v]);
                if (d2 > kMaxDistanceSq) {
                    ok = false;
                    break;
                }
                sum += std::sqrt(d2);
                if (sum > kMaxDistanceSum) ok = false;
                if (ok && grid && (p[v].flags & PathFloodNearKeep)) {
                    // The walk depends only on the chord, so it is done at most once per chord,
                    // and only if a skipped point is near a kept cell.
                    if (crosses < 0) crosses = int(grid->ChordCrossesKeep(q.x, q.y, p[s].x, p[s].y));
                    if (crosses) ok = false;
                }
            }
            if (ok) {
                end = s;
                failures = 0;
            } else if (++failures == kMaxFailures) {
                break;
            }
        }
        const PathFloodPoint& e = p[end];
        if (!SamePlace(e, kept.Last())) {
            const uint32_t k = kept.Count();
            // Three points in line lose the middle one. The test also holds when e doubles back,
            // which is how a spike ends up as two equal points.
            if (k >= 2 && Cross(kept[k - 2], kept[k - 1], e) == 0)
                kept[k - 1] = e;
            else
                kept.Add(e);
            // An outline that runs out and straight back (a spike one triangle wide) brings its
            // end onto the point before: the spike collapses into that point.
            const uint32_t m = kept.Count();
            if (m >= 2 && SamePlace(kept[m - 1], kept[m - 2])) {
                LogReport(LogDetail, kSource, __LINE__, "Path flood: outline spike at (%g, %g) removed", double(e.x),
                          double(e.y));
                kept.RemoveLast();
            }
        }
        anchor = end;
    }
    const uint32_t m = kept.Count();
    if (m > 3) {
        // Smooth the sharp corners.
        float half;
        // These bits are the float just below 0.5, so a corner of exactly 45 degrees, with squared
        // cosine 0.5, still passes the strict comparison.
        const uint32_t bits = 0x3EFFFFFFu;
        std::memcpy(&half, &bits, sizeof half);
        // The first and last entries are the same place and stay unmoved, so the loop remains
        // closed. Corners are changed in order, so prev may already have been moved.
        for (uint32_t i = 1; i + 1 < m; ++i) {
            PathFloodPoint& cq = kept[i];
            const PathFloodPoint& prev = kept[i - 1];
            const PathFloodPoint& next = i + 2 == m ? kept[0] : kept[i + 1];
            const double ax = double(prev.x) - cq.x, ay = double(prev.y) - cq.y;
            const double bx = double(next.x) - cq.x, by = double(next.y) - cq.y;
            const double u = ax * bx + ay * by;
            // Skips corners of 90 degrees or more. It also ensures that both arms have length, so
            // the divisions below cannot be by zero.
            if (!(u > 0)) continue;
            const double la = ax * ax + ay * ay, lb = bx * bx + by * by;
            const double cos2 = u * u / (la * lb);
            // Corners under 30 degrees (squared cosine above 0.75) are always blunted; those up to
            // 45 degrees only if one arm is at most 136 long.
            if (!(cos2 > 0.75 || (cos2 > double(half) && (la <= kMaxDistanceSq || lb <= kMaxDistanceSq)))) continue;
            double mx, my;
            // Moves the corner along the longer arm to the foot of the perpendicular from the
            // shorter arm's end. With the corner at (0, 0), prev (192, 0) and next (96, 48), u is
            // 18432, la is 36864 and the corner goes to (96, 0).
            if (lb < la) {
                mx = ax * u / la;
                my = ay * u / la;
            } else {
                mx = bx * u / lb;
                my = by * u / lb;
            }
            cq.x = float(MathRound(float(cq.x + mx)));
            cq.y = float(MathRound(float(cq.y + my)));
        }
    }
    Array<PathFloodPoint> final;
    final.SetStep(64);
    for (uint32_t i = 0; i < m; ++i)
        if (final.Empty() || !SamePlace(kept[i], final.Last())) final.Add(kept[i]);
    // A closed triangle needs four points including the repeated first one; anything shorter
    // encloses no area.
    if (final.Count() < 4) return 1;
    for (const PathFloodPoint& f : final) out->Add(f);
    return 1;
}

// Appends to out and leaves earlier entries alone. On failure, segments added by this call may
// remain there, so a caller must check the result.
uint32_t PathFlood(const PathFloodInput& in, Array<PathBuildSegment>* out) {
    if (in.width == 0 || in.height == 0 || !in.heights) {
        LogReport(LogProblem, kSource, __LINE__, "Path flood: no height grid");
        return 0;
    }
    IPath::CFloodGrid grid;
    grid.Init(in.mode, in.width, in.height, in.minX, in.maxY);
    grid.Classify(in.heights);
    if (!grid.MarkLinks(in.links, in.linkCount)) return 0;
    grid.MarkSeeds(in.seeds, in.seedCount);
    grid.SetBorder();
    const uint32_t first = out->Count();
    Array<PathFloodPoint> outlines;
    outlines.SetStep(1024);
    for (uint32_t s = 0; s < in.seedCount; ++s) {
        grid.Flood(in.seeds[s]);
        outlines.Truncate(0);
        if (!grid.TraceOutlines(&outlines)) return 0;
        for (uint32_t i = 0; i + 1 < outlines.Count(); ++i) {
            const PathFloodPoint& r = outlines[i];
            const PathFloodPoint& q = outlines[i + 1];
            // Pairs touching a terminator are skipped, so separate loops are not joined. The
            // closing side needs no special case because the first point is repeated.
            if ((r.flags & PathFloodTerminator) || (q.flags & PathFloodTerminator)) continue;
            // Segments run from the upper end to the lower, and from right to left when level, so
            // dy is never positive.
            const bool rUpper = r.y > q.y || (r.y == q.y && r.x > q.x);
            const PathFloodPoint& up = rUpper ? r : q;
            const PathFloodPoint& lo = rUpper ? q : r;
            PathBuildSegment seg{up.x, up.y, lo.x, lo.y, double(lo.x) - up.x, double(lo.y) - up.y, 0, PathNoPortal};
            if (seg.dx == 0 && seg.dy == 0) {
                LogReport(LogProblem, kSource, __LINE__, "Path flood: zero-length outline segment at (%g, %g)",
                          double(up.x), double(up.y));
                return 0;
            }
            out->Add(seg);
        }
    }
    // The trapezoid builder expects its segments in random order: a fixed shuffle.
    const uint32_t count = out->Count() - first;
    Lcg lcg;
    lcg.Seed(0);
    // Seeding with 0 makes the order repeatable for the same input. Only this call's segments are
    // swapped, and with none of them the loop body, and its modulo by count, never runs.
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t j = lcg.Next() % count;
        const PathBuildSegment tmp = (*out)[first + i];
        (*out)[first + i] = (*out)[first + j];
        (*out)[first + j] = tmp;
    }
    return 1;
}
