/*
 * Builds, loads and queries a grid of obstacle circles over the map rectangle. The writer files
 * each usable circle in the cells its grown box reaches and appends the packed bytes; the reader
 * turns those bytes into cells that point into one shared circle array. The point test and the
 * sweep then look only at cells near the point or along the ray. All of them must be given the
 * same rectangle, since the grid stores only its column and row counts, and row 0 lies at
 * rect.bottom, the largest y.
 */
#include "Engine/Map/PathObstacle.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Pool.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/Partition.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const char kSource[] = "PathObstacle";
constexpr uint32_t kMaxCells = 1u << 20; // a map of about a million units square
constexpr float kInfinity = std::numeric_limits<float>::infinity();

using IPath::IBuild::Obstacle;

// A cell's circles in filing order; the tail makes appending cheap and keeps that order in the
// stored form.
struct CellList {
    Obstacle* head;
    Obstacle* tail;
    uint32_t count;
};

// Low byte first. Bits above 16 are dropped, so callers must keep v within 65535.
void Put16(Array<uint8_t>* out, uint32_t v) {
    out->Add(uint8_t(v));
    out->Add(uint8_t(v >> 8));
}
// Copies the float's bytes in host order, which F32 reads back as little-endian, so the two agree
// on a little-endian host.
void PutF32(Array<uint8_t>* out, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    MsChunkAppend(out, b, 4);
}
float F32(const uint8_t* p) {
    const uint32_t bits = LeLoad32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Needed beside the ordering tests, because a NaN edge makes every "less than" comparison false
// and would pass them.
bool Finite(const Rect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

} // namespace

uint32_t PathObstacleWrite(const Rect& rect, uint32_t count, const PathObstacleCircle* circles, Array<uint8_t>* out) {
    if (!Finite(rect) || rect.right < rect.left || rect.bottom < rect.top) {
        LogPrintfA(LogProblem, "Path obstacles: the map rectangle is not usable");
        return 0;
    }
    const double columnsF = std::ceil((double(rect.right) - rect.left) / PathObstacleCell);
    const double rowsF = std::ceil((double(rect.bottom) - rect.top) / PathObstacleCell);
    // Checked as doubles, before the casts, so that an enormous rectangle cannot overflow. The
    // cell limit also keeps columns * rows within 32 bits.
    if (columnsF > 0xFFFF || rowsF > 0xFFFF || columnsF * rowsF > kMaxCells) {
        LogPrintfA(LogProblem, "Path obstacles: a grid of %.0f x %.0f cells is too large", columnsF, rowsF);
        return 0;
    }
    const uint32_t columns = uint32_t(columnsF), rows = uint32_t(rowsF);
    Array<CellList> cells;
    // The filing below relies on null heads and tails and zero counts.
    cells.Extend(columns * rows, true);
    Pool pool;
    uint32_t total = 0;
    uint32_t ok = 1;
    for (uint32_t i = 0; i < count && ok; ++i) {
        const PathObstacleCircle& c = circles[i];
        if (c.radius == 0.0f) continue;
        if (!(c.radius > 0.0f) || !std::isfinite(c.radius) || !std::isfinite(c.x) || !std::isfinite(c.y)) {
            LogPrintfA(LogProblem, "Path obstacles: object %u has no usable radius or position; skipped", unsigned(i));
            continue;
        }
        // The margin files a circle also in cells that only come near it. A moving circle of
        // radius up to 100 touches it with its centre inside this box, so the cell under that
        // centre lists it.
        const float grow = c.radius + PathObstacleMargin;
        const float x0 = std::fmax(c.x - grow, rect.left), x1 = std::fmin(c.x + grow, rect.right);
        const float y0 = std::fmax(c.y - grow, rect.top), y1 = std::fmin(c.y + grow, rect.bottom);
        if (!(x1 > x0) || !(y1 > y0)) continue; // nothing of the box lies on the map
        uint32_t c0 = uint32_t(std::floor((x0 - rect.left) / PathObstacleCell));
        uint32_t c1 = uint32_t(std::ceil((x1 - rect.left) / PathObstacleCell));
        // Rows count down from rect.bottom, so the larger y gives the first row. With bottom 4096
        // and a box from y 2850 to 3150, r0 is floor(0.92) = 0 and r1 is ceil(1.22) = 2, an
        // exclusive end: rows 0 and 1.
        uint32_t r0 = uint32_t(std::floor((rect.bottom - y1) / PathObstacleCell));
        uint32_t r1 = uint32_t(std::ceil((rect.bottom - y0) / PathObstacleCell));
        if (c1 > columns) c1 = columns;
        if (r1 > rows) r1 = rows;
        for (uint32_t r = r0; r < r1 && ok; ++r)
            for (uint32_t col = c0; col < c1; ++col) {
                CellList& cell = cells[r * columns + col];
                if (cell.count == 255) {
                    LogPrintfA(LogProblem, "Path obstacles: cell (%u, %u) would hold more than 255 circles",
                               unsigned(col), unsigned(r));
                    ok = 0;
                    break;
                }
                if (total == 0xFFFF) {
                    LogPrintfA(LogProblem, "Path obstacles: the grid would hold more than 65535 circle entries");
                    ok = 0;
                    break;
                }
                auto* o = static_cast<Obstacle*>(pool.Alloc(sizeof(Obstacle), kSource));
                *o = {nullptr, c.x, c.y, c.radius};
                (cell.tail ? cell.tail->next : cell.head) = o;
                cell.tail = o;
                ++cell.count;
                ++total;
            }
    }
    if (!ok) return 0;
    // Nothing is appended before this point, so a failed build leaves out as it was.
    Put16(out, columns);
    Put16(out, rows);
    Put16(out, total);
    uint32_t first = 0;
    for (const CellList& cell : cells) {
        out->Add(uint8_t(cell.count));
        // Fits 16 bits because the running sum never exceeds total, itself at most 65535.
        Put16(out, first);
        first += cell.count;
    }
    for (const CellList& cell : cells)
        for (const Obstacle* o = cell.head; o; o = o->next) {
            PutF32(out, o->x);
            PutF32(out, o->y);
            PutF32(out, o->radius);
        }
    return 1;
}

uint32_t PathObstacleRead(const uint8_t* p, uint32_t size, PathObstacleGrid* grid) {
    if (size < 6) return 0;
    const uint32_t columns = LeLoad16(p), rows = LeLoad16(p + 2), total = LeLoad16(p + 4);
    const uint64_t cells = uint64_t(columns) * rows;
    // The size must match exactly: 2 x 2 cells with 3 entries take 6 + 12 + 36 = 54 bytes. The
    // 64-bit sum keeps large counts from wrapping round to a matching size.
    if (uint64_t(size) != 6 + cells * 3 + uint64_t(total) * 12) return 0;
    grid->columns = columns;
    grid->rows = rows;
    // Circles are loaded before the cells because each cell keeps a pointer into this array; it
    // must not be reallocated while the cells are in use.
    grid->circles.Reallocate(total, 0);
    const uint8_t* c = p + 6 + cells * 3;
    for (uint32_t i = 0; i < total; ++i, c += 12) grid->circles.Add({F32(c), F32(c + 4), F32(c + 8)});
    grid->cells.Reallocate(uint32_t(cells), 0);
    for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t count = p[6 + 3 * i], first = LeLoad16(p + 7 + 3 * i);
        // An empty cell's first index is ignored. A failure here comes after the grid has been
        // partly filled, so its contents are not to be used on 0.
        if (count && first + count > total) return 0;
        grid->cells.Add({count, count ? grid->circles.Data() + first : nullptr});
    }
    return 1;
}

uint32_t PathObstacleContains(const PathObstacleGrid& grid, const Rect& rect, float x, float y) {
    // Written as a negated test so that a NaN coordinate also returns 0.
    if (!(x > rect.left && x < rect.right && y > rect.top && y < rect.bottom)) return 0;
    const float column = std::floor((x - rect.left) / PathObstacleCell);
    const float row = std::floor((rect.bottom - y) / PathObstacleCell);
    // Checked as floats before the casts, since rounding, or a rectangle that does not match the
    // grid, could give an index past the last cell.
    if (!(column >= 0.0f && column < float(grid.columns) && row >= 0.0f && row < float(grid.rows))) return 0;
    const PathObstacleGridCell& cell = grid.cells[uint32_t(row) * grid.columns + uint32_t(column)];
    for (uint32_t i = 0; i < cell.count; ++i) {
        const PathObstacleCircle& c = cell.first[i];
        const float dx = c.x - x, dy = c.y - y;
        if (c.radius * c.radius > dx * dx + dy * dy) return 1;
    }
    return 0;
}

// Returns the contact as a fraction of vector, not a distance and not capped at 1, or infinity for
// no hit. The direction is normalized for the grid walker only.
float PathObstacleSweep(const PathObstacleGrid& grid, const Rect& rect, const Vector2& start, const Vector2& vector,
                        float radius, const Rect& walkRect, Vector2* centre, float* obstacleRadius) {
    *centre = {kInfinity, kInfinity};
    *obstacleRadius = 0.0f;
    if (vector.x == 0.0f && vector.y == 0.0f) return kInfinity;
    if (grid.columns == 0 || grid.rows == 0 || !Finite(rect) || !(rect.right > rect.left) || !(rect.bottom > rect.top))
        return kInfinity;
    Vector2 direction = vector;
    direction.Normalize();
    CGridWalker walker;
    walker.Init(rect, grid.columns, grid.rows);
    if (!walker.BeginInRect(start, direction, walkRect)) return kInfinity;
    const float d = vector.x * vector.x + vector.y * vector.y;
    float best = kInfinity;
    do {
        const uint32_t column = walker.Column(), row = walker.Row();
        if (column >= grid.columns || row >= grid.rows) break;
        const PathObstacleGridCell& cell = grid.cells[row * grid.columns + column];
        for (uint32_t i = 0; i < cell.count; ++i) {
            const PathObstacleCircle& c = cell.first[i];
            const Vector2 o = {start.x - c.x, start.y - c.y};
            const float t = o.x * vector.x + o.y * vector.y;
            // t is negative only while the motion closes in on the circle's centre, so a start
            // that already overlaps a circle can still move out of it.
            if (!(t < 0.0f)) continue; // not approached
            const float reach = radius + c.radius;
            const float oo = o.x * o.x + o.y * o.y;
            if (oo < reach * reach) {
                *centre = {c.x, c.y};
                *obstacleRadius = c.radius;
                return 0.0f;
            }
            const float f = oo - reach * reach;
            const float disc = t * t - d * f;
            if (disc > 0.0f) {
                // The smaller root of d*s*s + 2*t*s + f = 0, where the centres are exactly reach
                // apart. From (0, 0) along (100, 0) with radius 5, a circle of radius 10 at (50,
                // 0) gives t = -5000, f = 2275, disc = 2250000 and s = (5000 - 1500) / 10000 =
                // 0.35.
                const float s = (-t - std::sqrt(disc)) / d;
                if (s >= 0.0f && s < best) {
                    best = s;
                    *centre = {c.x, c.y};
                    *obstacleRadius = c.radius;
                }
            }
        }
        if (best != kInfinity) break;
    } while (walker.Step());
    return best;
}
