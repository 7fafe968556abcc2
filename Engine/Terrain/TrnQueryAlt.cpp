// TrnQueryAlt: the altitude under a disk on the full-resolution mesh.
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Terrain/TrnChunk.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ITerrain {
namespace {

const char kSource[] = "TrnQuery";
constexpr float kInf = std::numeric_limits<float>::infinity();

struct AltWindow {
    SampleRect cells;  // x1, y1 exclusive
    SampleRect chunks; // x1, y1 exclusive
};

uint32_t AltitudeWindow(const CTerrain* t, float x, float y, float r, AltWindow* w) {
    ED_ASSERT(r != 0.0f, kSource, 60);
    const float xlo = std::fmax(x - r, t->rect.left), xhi = std::fmin(x + r, t->rect.right);
    const float ylo = std::fmax(y - r, t->rect.bottom), yhi = std::fmin(y + r, t->rect.top);
    if (!(xlo <= xhi && ylo <= yhi)) return 0;
    w->cells.x0 = int32_t(MathFloorU((xlo - t->rect.left) / TerrainSampleSpacing));
    w->cells.y0 = int32_t(MathFloorU((t->rect.top - yhi) / TerrainSampleSpacing));
    w->cells.x1 = int32_t(MathCeilU((xhi - t->rect.left) / TerrainSampleSpacing));
    w->cells.y1 = int32_t(MathCeilU((t->rect.top - ylo) / TerrainSampleSpacing));
    w->cells.x1 = std::min<int32_t>(w->cells.x1, int32_t(t->width));
    w->cells.y1 = std::min<int32_t>(w->cells.y1, int32_t(t->height));
    w->chunks = {w->cells.x0 / 32, w->cells.y0 / 32, (w->cells.x1 + 31) / 32, (w->cells.y1 + 31) / 32};
    return 1;
}

// Lowers *m by the heights where the edge s + t d (0 <= t <= 1) meets the circle, and by the
// ends that lie inside it. 1 when the edge reaches the disk.
uint32_t EdgeAltitudeInDisk(const Vector3& s, const Vector3& d, float r, float* m) {
    const float r2 = r * r;
    const float ss = s.x * s.x + s.y * s.y;
    const float ex = s.x + d.x, ey = s.y + d.y;
    const float ee = ex * ex + ey * ey;
    uint32_t touched = 0;
    // An end inside the circle is part of the disk's ground: its own height counts (the highest
    // ground of a plane over disk and triangle can be such a vertex).
    if (ss < r2) {
        *m = std::fmin(*m, s.z);
        touched = 1;
    }
    if (ee < r2) {
        *m = std::fmin(*m, s.z + d.z);
        touched = 1;
    }
    if (ss < r2 && ee < r2) return 1;
    const float a = d.x * d.x + d.y * d.y;
    const float b = s.x * d.x + s.y * d.y;
    const float c = ss - r2;
    if (a == 0.0f) return touched;
    const float disc = b * b - a * c;
    if (disc < 0.0f) return touched;
    const float q = -(b + std::copysign(std::sqrt(disc), b));
    float roots[2];
    uint32_t n = 0;
    roots[n++] = q / a;
    if (q != 0.0f) roots[n++] = c / q;
    for (uint32_t k = 0; k < n; ++k) {
        const float t = roots[k];
        if (t >= 0.0f && t <= 1.0f) {
            *m = std::fmin(*m, s.z + t * d.z);
            touched = 1;
        }
    }
    return touched;
}

float Cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Whether (x, y) lies in the triangle's horizontal projection (either winding, edges included).
uint32_t InsideTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, float x, float y) {
    const float c0 = Cross2(p1.x - p0.x, p1.y - p0.y, x - p0.x, y - p0.y);
    const float c1 = Cross2(p2.x - p1.x, p2.y - p1.y, x - p1.x, y - p1.y);
    const float c2 = Cross2(p0.x - p2.x, p0.y - p2.y, x - p2.x, y - p2.y);
    return (c0 >= 0.0f && c1 >= 0.0f && c2 >= 0.0f) || (c0 <= 0.0f && c1 <= 0.0f && c2 <= 0.0f);
}

void UpwardNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2, Vector3* n) {
    Vector3::TriangleNormal(n, p0, p1, p2);
    if (n->z > 0.0f) *n = {-n->x, -n->y, -n->z};
}

void AddNormal(Vector3* sum, const Vector3& n) {
    sum->x += n.x;
    sum->y += n.y;
    sum->z += n.z;
}

// The plane's part of a triangle that reaches the disk: the highest point of the plane on the
// circle when no edge touched the disk (the disk lies inside the triangle) or when that point
// lies inside the triangle; a level plane gives its height. Adds the unit normal to *normalSum.
void PlaneAltitudeInDisk(const Vector3& p0, const Vector3& p1, const Vector3& p2, float r, uint32_t touched,
                         float* altitude, Vector3* normalSum) {
    // Heights on the plane do not depend on its normal's length or sense: the plain cross product.
    const float ux = p2.x - p1.x, uy = p2.y - p1.y, uz = p2.z - p1.z;
    const float vx = p0.x - p1.x, vy = p0.y - p1.y, vz = p0.z - p1.z;
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    if ((nx != 0.0f || ny != 0.0f) && nz != 0.0f) {
        // Along s (nx, ny) / |(nx, ny)| the height is zc - s |(nx, ny)| / nz: on the circle it is
        // highest (smallest) at s = r sign(nz).
        const float len = std::sqrt(nx * nx + ny * ny);
        const float rs = nz > 0.0f ? r : -r;
        if (!touched || InsideTriangle(p0, p1, p2, rs / len * nx, rs / len * ny))
            *altitude = std::fmin(*altitude, p0.z + (nx * p0.x + ny * p0.y - rs * len) / nz);
    } else {
        *altitude = std::fmin(*altitude, p0.z);
    }
    if (normalSum) {
        Vector3 n;
        UpwardNormal(p0, p1, p2, &n);
        AddNormal(normalSum, n);
    }
}

uint32_t CellAltitude(const CTerrain* t, uint32_t col, uint32_t row, float px, float py, float r, float* altitude,
                      Vector3* normalSum);

// The common small disk well inside one triangle of one cell: its edges cannot touch the disk
// and the other triangle cannot reach it, so the answer is that triangle's plane alone. The
// margin keeps the test clear of rounding: the full test would find the same. 0 when the disk
// is not that clearly inside.
uint32_t CellAltitudeInside(const CTerrain* t, uint32_t col, uint32_t row, float px, float py, float r,
                            float* altitude, Vector3* normalSum) {
    const float x0 = t->rect.left + TerrainSampleSpacing * float(col) - px;
    const float y0 = t->rect.top - TerrainSampleSpacing * float(row) - py;
    const float u = -x0, v = y0; // the point's offsets into the cell (v toward smaller y)
    const float clear = (r + 0.05f + r * 1e-3f);
    const float diagonal = clear * 1.41422f;
    const float x1 = x0 + TerrainSampleSpacing, y1 = y0 - TerrainSampleSpacing;
    // (Bitwise tests and selected vertices: which triangle holds a random point is a coin toss,
    // which branches would keep mispredicting.)
    const uint32_t upper = uint32_t(u > clear) & uint32_t(v > clear) & uint32_t(TerrainSampleSpacing - u - v > diagonal);
    const uint32_t lower = uint32_t(TerrainSampleSpacing - u > clear) & uint32_t(TerrainSampleSpacing - v > clear) &
                           uint32_t(u + v - TerrainSampleSpacing > diagonal);
    if (!(upper | lower)) {
        // Across the diagonal but inside the cell: the cell is still the whole window.
        if (u > clear && v > clear && TerrainSampleSpacing - u > clear && TerrainSampleSpacing - v > clear)
            return CellAltitude(t, col, row, px, py, r, altitude, normalSum);
        return 0;
    }
    // The four corners; one block of the grid holds them unless the cell is on a block's edge.
    float h[4];
    if ((col & 31) != 31 && (row & 31) != 31) {
        const float* p = t->map.heights.At(col, row);
        h[0] = p[0], h[1] = p[1], h[2] = p[32], h[3] = p[33];
    } else {
        h[0] = *t->map.heights.At(col, row), h[1] = *t->map.heights.At(col + 1, row);
        h[2] = *t->map.heights.At(col, row + 1), h[3] = *t->map.heights.At(col + 1, row + 1);
    }
    // The upper-left triangle is (a, b, c), the lower-right one (b, d, c).
    const Vector3 first{upper ? x0 : x1, y0, upper ? h[0] : h[1]};
    const Vector3 second{x1, upper ? y0 : y1, upper ? h[1] : h[3]};
    const Vector3 c{x0, y1, h[2]};
    PlaneAltitudeInDisk(first, second, c, r, 0, altitude, normalSum);
    return 1;
}

uint32_t CellAltitude(const CTerrain* t, uint32_t col, uint32_t row, float px, float py, float r, float* altitude,
                      Vector3* normalSum) {
    const float x0 = t->rect.left + TerrainSampleSpacing * float(col) - px;
    const float x1 = x0 + TerrainSampleSpacing;
    const float y0 = t->rect.top - TerrainSampleSpacing * float(row) - py;
    const float y1 = y0 - TerrainSampleSpacing;
    const Vector3 a{x0, y0, *t->map.heights.At(col, row)};
    const Vector3 b{x1, y0, *t->map.heights.At(col + 1, row)};
    const Vector3 c{x0, y1, *t->map.heights.At(col, row + 1)};
    const Vector3 d{x1, y1, *t->map.heights.At(col + 1, row + 1)};
    uint32_t found = TriangleAltitudeInDisk(a, b, c, r, altitude, normalSum);
    found |= TriangleAltitudeInDisk(b, d, c, r, altitude, normalSum);
    return found;
}

uint32_t ChunkAltitude(const CTerrain* t, uint32_t cx, uint32_t cy, const SampleRect& cells, float px, float py,
                       float r, float* altitude, Vector3* normalSum) {
    const int32_t x0 = std::max<int32_t>(cells.x0, int32_t(cx * 32)), x1 = std::min<int32_t>(cells.x1, int32_t(cx * 32 + 32));
    const int32_t y0 = std::max<int32_t>(cells.y0, int32_t(cy * 32)), y1 = std::min<int32_t>(cells.y1, int32_t(cy * 32 + 32));
    uint32_t found = 0;
    for (int32_t row = y0; row < y1; ++row)
        for (int32_t col = x0; col < x1; ++col)
            found |= CellAltitude(t, uint32_t(col), uint32_t(row), px, py, r, altitude, normalSum);
    return found;
}

// A quadtree node of a live chunk against the disk, for the walk of its drawn triangles.
struct NodeDisk {
    const CTerrain* t;
    const TrnChunk* c;
    float px, py, r;
    float* altitude;
    uint32_t found;
};

// The height of the node's highest sample: the vertex the chunk's per-node table records (a node
// of side 1 has no entry: its smallest corner), or the samples themselves while the table waits
// for the chunk's statistics.
float NodePeak(const CTerrain* t, const TrnChunk* c, uint32_t node) {
    const TrnTables& T = TrnTablesGet();
    const uint32_t side = T.side[node], cx = c->column * TerrainChunkSize, cy = c->row * TerrainChunkSize;
    if (side > 1 && node < QuadtreeInnerCount && c->nodeBuffer && !(c->flags & TrnChunkNeedStats)) {
        const uint16_t v = reinterpret_cast<const uint16_t*>(c->nodeBuffer)[node];
        return *t->map.heights.At(cx + T.vertex[v][0], cy + T.vertex[v][1]);
    }
    const uint32_t gx = cx + T.origin[node][0], gy = cy + T.origin[node][1];
    float h = kInf;
    for (uint32_t y = gy; y <= gy + side; ++y)
        for (uint32_t x = gx; x <= gx + side; ++x) h = std::fmin(h, *t->map.heights.At(x, y));
    return h;
}

// A node whose four corners all lie inside the circle lies wholly inside the disk: its highest
// sample is the disk's ground there, and the node needs no walk of its triangles (they lie inside
// the disk too and can give nothing higher).
uint32_t NodeInsideDisk(void* context, uint32_t node) {
    NodeDisk* d = static_cast<NodeDisk*>(context);
    const TrnTables& T = TrnTablesGet();
    const uint32_t col = d->c->column * TerrainChunkSize + T.origin[node][0], side = T.side[node];
    const uint32_t row = d->c->row * TerrainChunkSize + T.origin[node][1];
    const float x0 = d->t->rect.left + TerrainSampleSpacing * float(col) - d->px;
    const float x1 = d->t->rect.left + TerrainSampleSpacing * float(col + side) - d->px;
    const float y0 = d->t->rect.top - TerrainSampleSpacing * float(row) - d->py;
    const float y1 = d->t->rect.top - TerrainSampleSpacing * float(row + side) - d->py;
    const float far2 = std::fmax(x0 * x0, x1 * x1) + std::fmax(y0 * y0, y1 * y1);
    if (!(far2 < d->r * d->r)) return 0;
    *d->altitude = std::fmin(*d->altitude, NodePeak(d->t, d->c, node));
    d->found = 1;
    return 1;
}

// The drawn triangles of a live chunk (its current detail state) under the disk's square, found
// by descending its quadtree and bintrees, against the disk; a node wholly inside the disk gives
// its highest sample instead.
// The walk keeps its two node stacks in scratch stacks 0 and 1, which the query holds.
uint32_t ChunkAltitudeDrawn(const CTerrain* t, const TrnChunk* c, float px, float py, float r, float* altitude) {
    static_assert(ScratchStackBytes / sizeof(uint32_t) >= TrnWalkStackDepth, "a scratch stack holds a walk's stack");
    const TrnWalkStacks stacks{static_cast<uint32_t*>(ScratchStackGet(0)), static_cast<uint32_t*>(ScratchStackGet(1))};
    static Array<uint16_t> indices;
    indices.SetStep(6144);
    indices.Truncate(0);
    const TrnReach reach = TrnReachOfWorldBox(t, c->column, c->row, px - r, py - r, px + r, py + r);
    NodeDisk disk{t, c, px, py, r, altitude, 0};
    TrnBoxTrianglesIn(c->current ? c->current : &c->box[0], reach, &indices, NodeInsideDisk, &disk, &stacks);
    const TrnTables& T = TrnTablesGet();
    const uint32_t gx = c->column * TerrainChunkSize, gy = c->row * TerrainChunkSize;
    uint32_t found = disk.found;
    for (uint32_t i = 0; i + 2 < indices.Count(); i += 3) {
        Vector3 p[3];
        float x0 = kInf, x1 = -kInf, y0 = kInf, y1 = -kInf;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = indices[i + k];
            const uint32_t col = gx + T.vertex[v][0], row = gy + T.vertex[v][1];
            p[k] = {t->rect.left + TerrainSampleSpacing * float(col) - px, t->rect.top - TerrainSampleSpacing * float(row) - py,
                    *t->map.heights.At(col, row)};
            x0 = std::fmin(x0, p[k].x), x1 = std::fmax(x1, p[k].x);
            y0 = std::fmin(y0, p[k].y), y1 = std::fmax(y1, p[k].y);
        }
        if (x0 > r || x1 < -r || y0 > r || y1 < -r) continue;
        found |= TriangleAltitudeInDisk(p[0], p[1], p[2], r, altitude, nullptr);
    }
    return found;
}

} // namespace

uint32_t TriangleAltitudeInDisk(const Vector3& p0, const Vector3& p1, const Vector3& p2, float r, float* altitude,
                                Vector3* normalSum) {
    // A triangle whose bounds miss the disk's square cannot reach the disk.
    if (std::fmin(p0.x, std::fmin(p1.x, p2.x)) > r || std::fmax(p0.x, std::fmax(p1.x, p2.x)) < -r ||
        std::fmin(p0.y, std::fmin(p1.y, p2.y)) > r || std::fmax(p0.y, std::fmax(p1.y, p2.y)) < -r)
        return 0;
    float m = kInf;
    uint32_t touched = EdgeAltitudeInDisk(p0, {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, r, &m);
    touched |= EdgeAltitudeInDisk(p1, {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, r, &m);
    touched |= EdgeAltitudeInDisk(p2, {p0.x - p2.x, p0.y - p2.y, p0.z - p2.z}, r, &m);
    if (!touched && !InsideTriangle(p0, p1, p2, 0.0f, 0.0f)) return 0;
    *altitude = std::fmin(*altitude, m);
    PlaneAltitudeInDisk(p0, p1, p2, r, touched, altitude, normalSum);
    return 1;
}

uint32_t TerrainQueryAltitude(const CTerrain* t, const TrnQueryPoint& point, float* altitude, Vector3* normal) {
    ED_ASSERT(t != nullptr, kSource, 100);
    ED_ASSERT(t->reserved == 0, kSource, 101);
    float r = point.radius;
    if (!(r >= 0.0f)) {
        LogPrintfA(LogProblem, "Terrain: negative query radius %g taken as 0.", double(r));
        r = 0.0f;
    }
    r = std::fmax(r, 1.0f);
    float alt = kInf;
    Vector3 sum{0.0f, 0.0f, 0.0f};
    // The normal sum only when a normal is asked for.
    Vector3* sums = normal ? &sum : nullptr;
    uint32_t found = 0;
    AltWindow w;
    // A disk clearly inside one triangle of a cell has that cell alone as its window.
    // (The cell is only a guess here: the test below confirms it with a margin.)
    const float u = (point.x - t->rect.left) * (1.0f / TerrainSampleSpacing);
    const float v = (t->rect.top - point.y) * (1.0f / TerrainSampleSpacing);
    if (u >= 0.0f && v >= 0.0f && u < float(t->width) && v < float(t->height) && r < TerrainSampleSpacing / 4.0f &&
        CellAltitudeInside(t, uint32_t(u), uint32_t(v), point.x, point.y, r, &alt, sums)) {
        found = 1;
    } else if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(r) &&
               AltitudeWindow(t, point.x, point.y, r, &w)) {
        for (int32_t cy = w.chunks.y0; cy < w.chunks.y1; ++cy)
            for (int32_t cx = w.chunks.x0; cx < w.chunks.x1; ++cx)
                found |= ChunkAltitude(t, uint32_t(cx), uint32_t(cy), w.cells, point.x, point.y, r, &alt, sums);
    }
    if (!normal) {
    } else if (found) {
        float len2 = sum.x * sum.x + sum.y * sum.y + sum.z * sum.z;
        if (len2 > 0.0f) {
            MathFastInvSqrt(&len2);
            sum = {sum.x * len2, sum.y * len2, sum.z * len2};
        }
    } else {
        sum = {0.0f, 0.0f, 0.0f};
    }
    // The flag first: a test of the height itself would be a coin toss that the processor keeps
    // guessing wrong, and each wrong guess stalls the next query's reads.
    if ((t->loadFlags & TerrainFlagGroundAtZero) && alt > 0.0f) {
        if (altitude) *altitude = 0.0f;
        if (normal) *normal = {0.0f, 0.0f, -1.0f};
        return 1;
    }
    if (altitude) *altitude = found ? alt : 0.0f;
    if (normal) *normal = sum;
    return found;
}

uint32_t TerrainQueryAltitudeLod(CTerrain* t, const TrnQueryPoint& point, float* altitude) {
    ED_ASSERT(t != nullptr && altitude != nullptr, kSource, 150);
    ED_ASSERT(t->reserved == 0, kSource, 151);
    float r = point.radius;
    if (!(r >= 0.0f)) {
        LogPrintfA(LogProblem, "Terrain: negative query radius %g taken as 0.", double(r));
        r = 0.0f;
    }
    r = std::fmax(r, 1.0f);
    float alt = kInf;
    uint32_t found = 0;
    AltWindow w;
    // The walks of the drawn meshes keep their node stacks in scratch stacks 0 and 1, held for the
    // whole query.
    ScratchStackTake(0);
    ScratchStackTake(1);
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(r) && AltitudeWindow(t, point.x, point.y, r, &w)) {
        for (int32_t cy = w.chunks.y0; cy < w.chunks.y1; ++cy)
            for (int32_t cx = w.chunks.x0; cx < w.chunks.x1; ++cx) {
                TrnChunk* c = t->chunkGrid.At({uint32_t(cx), uint32_t(cy)});
                if (c && (c->flags & TrnChunkCreated)) TrnWaitChunk(t, c, 3);
                if (c && (c->flags & TrnChunkCreated) && !(c->flags & TrnChunkModelFull))
                    found |= ChunkAltitudeDrawn(t, c, point.x, point.y, r, &alt);
                else
                    found |= ChunkAltitude(t, uint32_t(cx), uint32_t(cy), w.cells, point.x, point.y, r, &alt, nullptr);
            }
    }
    ScratchStackRelease(1);
    ScratchStackRelease(0);
    if (alt > 0.0f && (t->loadFlags & TerrainFlagGroundAtZero)) {
        *altitude = 0.0f;
        return 1;
    }
    *altitude = found ? alt : 0.0f;
    return found;
}

} // namespace ITerrain
