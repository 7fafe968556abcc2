// TrnQueryLine: the ground profile under a 2-D segment on the drawn meshes.
#include "Ed/EdError.h"
#include "Engine/Services/Partition.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdate.h"

#include <algorithm>
#include <cmath>

namespace ITerrain {

// The walk of one chunk: its world box, the current point and what is left of the segment, the
// drawn detail state and the leaf patch and triangle holding the point.
struct TrnLineCursor {
    const CTerrain* terrain;
    float x0, y0, x1, y1; // world box: x0 left, y1 top
    Vector2 point;
    Vector2 remaining;
    // The chunk's part of the segment, origin + f delta (0 <= f <= 1), and the current point's
    // fraction: every point is taken from them, so that rounding does not add up along the walk.
    Vector2 origin, delta, end;
    double along;
    const TrnChunkBox* state;
    uint32_t full; // drawn at full resolution: every cell a patch of its own
    uint32_t gx, gy; // the chunk's first sample
    uint32_t patch, triangle;
};

namespace {

const char kSource[] = "TrnQueryLine";

constexpr uint32_t kMaxSteps = 1000;

Array<Vector3>& Shared() {
    static Array<Vector3> points;
    points.SetStep(21);
    return points;
}

// 1 when the point (relative to the bounding square of a triangle of the given orientation
// class and side b) lies in the right triangle; edges count.
uint32_t InRightTriangle(uint32_t code, float fx, float fy, float b) {
    if (fx < 0.0f || fy < 0.0f || fx > b || fy > b) return 0;
    switch (code) {
    case 0: return fx + fy <= b;
    case 1: return fx + fy >= b;
    case 2: return fx <= fy;
    case 3: return fx >= fy;
    case 4: return fx <= fy && fx <= b - fy;
    case 5: return fy <= fx && fy <= b - fx;
    case 6: return fx >= fy && fx >= b - fy;
    default: return fy >= fx && fy >= b - fx;
    }
}

uint32_t Subdivided(const TrnLineCursor& c, uint32_t node) {
    if (node >= QuadtreeInnerCount) return 0;
    return c.full ? 1u : TrnChunkBoxHasNode(c.state, 4 * node + 1);
}

// The leaf patch and triangle holding the point (chunk coordinates, world units, 0..3072).
void Locate(const TrnLineCursor& c, float px, float py, uint32_t* patch, uint32_t* triangle) {
    const TrnTables& T = TrnTablesGet();
    uint32_t node = 0;
    while (Subdivided(c, node)) {
        uint32_t next = 0;
        for (uint32_t k = 1; k <= 4; ++k) {
            const uint32_t n = 4 * node + k;
            const float ox = 96.0f * float(T.origin[n][0]), oy = 96.0f * float(T.origin[n][1]);
            const float size = 96.0f * float(T.side[n]);
            if (px >= ox && px <= ox + size && py >= oy && py <= oy + size) {
                next = n;
                break;
            }
        }
        ED_ASSERT(next != 0, kSource, 156);
        node = next;
    }
    // The patch's bintree is the chunk's, scaled by side / 32 and moved to the patch.
    const float scale = 3.0f * float(T.side[node]);
    const float ox = 96.0f * float(T.origin[node][0]), oy = 96.0f * float(T.origin[node][1]);
    auto contains = [&](uint32_t t) {
        const uint32_t n = t + 1;
        return InRightTriangle(T.orientation[n], px - ox - scale * float(T.triangleNodeOrigin[n][0]),
                               py - oy - scale * float(T.triangleNodeOrigin[n][1]), scale * float(T.boundSize[n]));
    };
    // The first of two triangles that holds the point; a point in neither is a fault of the tables.
    auto first = [&](uint32_t a) {
        if (contains(a)) return a;
        ED_ASSERT(contains(a + 1), kSource, 240);
        return a + 1;
    };
    uint32_t t = first(0);
    while (!c.full && TrnBoxTriangleSplit(c.state, node, t)) t = first(2 * t + 2);
    *patch = node;
    *triangle = t;
}

void LocateWorld(const TrnLineCursor& c, const Vector2& p, uint32_t* patch, uint32_t* triangle) {
    const float px = std::fmin(std::fmax(p.x - c.x0, 0.0f), TerrainChunkUnits);
    const float py = std::fmin(std::fmax(c.y1 - p.y, 0.0f), TerrainChunkUnits);
    Locate(c, px, py, patch, triangle);
}

void Corners(const TrnLineCursor& c, uint32_t patch, uint32_t triangle, Vector3* v) {
    const TrnTables& T = TrnTablesGet();
    uint32_t shift = 5;
    for (uint32_t s = T.side[patch]; s > 1; s >>= 1) --shift;
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t vi = T.triangle[triangle + 1][k];
        const uint32_t cx = (T.vertex[vi][0] >> shift) + T.origin[patch][0];
        const uint32_t cy = (T.vertex[vi][1] >> shift) + T.origin[patch][1];
        v[k] = {c.x0 + TerrainSampleSpacing * float(cx), c.y1 - TerrainSampleSpacing * float(cy),
                *c.terrain->map.heights.At(c.gx + cx, c.gy + cy)};
    }
}

float PlaneHeight(const Vector3* v, float x, float y) {
    const float det = (v[1].y - v[2].y) * (v[0].x - v[2].x) + (v[2].x - v[1].x) * (v[0].y - v[2].y);
    if (det == 0.0f) return v[0].z;
    const float a = ((v[1].y - v[2].y) * (x - v[2].x) + (v[2].x - v[1].x) * (y - v[2].y)) / det;
    const float b = ((v[2].y - v[0].y) * (x - v[2].x) + (v[0].x - v[2].x) * (y - v[2].y)) / det;
    return a * v[0].z + b * v[1].z + (1.0f - a - b) * v[2].z;
}

// Where the segment origin + f delta (f from minimum to 1) meets edge a..b: fractions along the
// segment (f) and the edge (u). Worked in double: a long segment nearly parallel to an edge would
// lose the crossing's place.
uint32_t EdgeHit(const Vector2& p, const Vector2& r, double minimum, const Vector3& a, const Vector3& b, double* s,
                 double* u) {
    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
    ED_ASSERT(ex != 0.0 || ey != 0.0, kSource, 284);
    const double rx = r.x, ry = r.y;
    const double wx = double(a.x) - p.x, wy = double(a.y) - p.y;
    const double denom = rx * ey - ry * ex;
    if (denom != 0.0) {
        const double ss = (wx * ey - wy * ex) / denom;
        const double uu = (wx * ry - wy * rx) / denom;
        if (!(ss >= minimum && ss <= 1.0 && uu >= 0.0 && uu <= 1.0)) return 0;
        *s = ss, *u = uu;
        return 1;
    }
    // Parallel: only a collinear edge counts, through the overlap of the two ranges.
    const double rr = rx * rx + ry * ry;
    if (rr == 0.0) return 0;
    const double off = wx * ry - wy * rx;
    if (off * off > 1e-8 * rr) return 0;
    double sa = (wx * rx + wy * ry) / rr, sb = ((double(b.x) - p.x) * rx + (double(b.y) - p.y) * ry) / rr;
    if (sa > sb) std::swap(sa, sb);
    if (sb < minimum || sa > 1.0) return 0;
    const double hi = std::fmin(sb, 1.0);
    const double hx = p.x + hi * rx - a.x, hy = p.y + hi * ry - a.y;
    *s = hi;
    *u = std::fmin(std::fmax((hx * ex + hy * ey) / (ex * ex + ey * ey), 0.0), 1.0);
    return 1;
}

// The walker's position put back on the segment (its steps add up rounding).
Vector2 OnSegment(const Vector2& from, const Vector2& to, const Vector2& p) {
    const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
    const double dd = dx * dx + dy * dy;
    if (dd == 0.0) return p;
    const double t = ((double(p.x) - from.x) * dx + (double(p.y) - from.y) * dy) / dd;
    return {float(from.x + t * dx), float(from.y + t * dy)};
}

} // namespace

uint32_t TrnLineStep(TrnLineCursor* c) {
    Vector3 v[3];
    Corners(*c, c->patch, c->triangle, v);
    Array<Vector3>& out = Shared();
    double best = -1.0, bestU = 0.0;
    uint32_t exitEdge = 3;
    for (uint32_t k = 0; k < 3; ++k) {
        double s, u;
        if (EdgeHit(c->origin, c->delta, c->along, v[k], v[(k + 1) % 3], &s, &u) && s > best) {
            best = s, bestU = u, exitEdge = k;
        }
    }
    if (exitEdge == 3) {
        // The end lies in this triangle.
        const float x = c->end.x, y = c->end.y;
        out.Add({x, y, PlaneHeight(v, x, y)});
        c->point = c->end;
        c->remaining = {0.0f, 0.0f};
        c->along = 1.0;
        return 0;
    }
    const Vector3& a = v[exitEdge];
    const Vector3& b = v[(exitEdge + 1) % 3];
    const Vector3 exit{float(a.x + bestU * (double(b.x) - a.x)), float(a.y + bestU * (double(b.y) - a.y)),
                       float(a.z + bestU * (double(b.z) - a.z))};
    out.Add(exit);
    // One unit on from the exit, into the next triangle.
    float len2 = c->delta.x * c->delta.x + c->delta.y * c->delta.y;
    c->along = best;
    if (len2 > 0.0f) {
        MathFastInvSqrt(&len2);
        c->along += double(len2);
    }
    c->point = {float(c->origin.x + c->along * c->delta.x), float(c->origin.y + c->along * c->delta.y)};
    c->remaining = {c->end.x - c->point.x, c->end.y - c->point.y};
    if (c->point.x < c->x0 || c->point.x > c->x1 || c->point.y < c->y0 || c->point.y > c->y1) return 0;
    uint32_t patch, triangle;
    LocateWorld(*c, c->point, &patch, &triangle);
    if (patch != c->patch || triangle != c->triangle) {
        c->patch = patch, c->triangle = triangle;
        return 1;
    }
    c->point = c->end;
    c->remaining = {0.0f, 0.0f};
    c->along = 1.0;
    return 0;
}

void TrnLineTraceChunk(CTerrain* terrain, TrnChunk* chunk, const Vector2& point, const Vector2& remaining) {
    ED_ASSERT(terrain != nullptr && chunk != nullptr, kSource, 100);
    TrnWaitChunk(terrain, chunk, 3);
    TrnLineCursor c;
    c.terrain = terrain;
    c.x0 = chunk->worldX, c.x1 = chunk->worldX + TerrainChunkUnits;
    c.y0 = chunk->worldY - TerrainChunkUnits, c.y1 = chunk->worldY;
    c.point = point;
    c.remaining = remaining;
    c.origin = point;
    c.delta = remaining;
    c.end = {point.x + remaining.x, point.y + remaining.y};
    c.along = 0.0;
    c.state = chunk->current ? chunk->current : &chunk->box[0];
    c.full = (chunk->flags & TrnChunkModelFull) ? 1u : 0u;
    c.gx = chunk->column * TerrainChunkSize, c.gy = chunk->row * TerrainChunkSize;
    LocateWorld(c, c.point, &c.patch, &c.triangle);
    // Stepping stops once less than the square root of 10 units remain: the last edge crossed
    // then closes the profile (the end itself is added only by a step that finds it in its triangle).
    uint32_t steps = 0;
    uint32_t more = 0;
    do {
        ED_ASSERT(++steps <= kMaxSteps, kSource, 623);
        more = TrnLineStep(&c);
    } while (more && c.remaining.x * c.remaining.x + c.remaining.y * c.remaining.y >= 10.0f);
}

uint32_t TrnLineTrace(CTerrain* terrain, const Vector2& from, const Vector2& to) {
    ED_ASSERT(terrain != nullptr, kSource, 200);
    Array<Vector3>& points = Shared();
    points.Truncate(0);
    CGridWalker walker;
    walker.Init({terrain->rect.left, terrain->rect.bottom, terrain->rect.right, terrain->rect.top},
                uint32_t(terrain->chunksAcross), uint32_t(terrain->chunksDown));
    if (!walker.BeginSegment(from, to)) return 0;
    const Vector2 start = OnSegment(from, to, walker.Position());
    float altitude = 0.0f;
    TerrainQueryAltitudeLod(terrain, {start.x, start.y, 0.0f}, &altitude);
    points.Add({start.x, start.y, altitude});
    do {
        TrnChunk* c = terrain->chunkGrid.At({walker.Column(), walker.Row()});
        // What is left of the segment runs from the walker's position to its end.
        const Vector2 at = OnSegment(from, to, walker.Position());
        if (c && (c->flags & TrnChunkCreated)) TrnLineTraceChunk(terrain, c, at, {to.x - at.x, to.y - at.y});
    } while (walker.Step());
    return 1;
}

void TrnPolylineSimplify(const Vector3* in, uint32_t count, Array<Vector3>* out) {
    if (count <= 2) {
        for (uint32_t i = 0; i < count; ++i) out->Add(in[i]);
        return;
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const Vector3& a = in[i];
        const Vector3& b = in[i + 1];
        if (std::fabs(a.x - b.x) > 0.1f || std::fabs(a.y - b.y) > 0.1f || std::fabs(a.z - b.z) > 0.1f) out->Add(a);
    }
    out->Add(in[count - 1]);
}

uint32_t TrnQueryLine(CTerrain* terrain, const Vector2& from, const Vector2& to, Array<Vector3>* out) {
    ED_ASSERT(terrain != nullptr && out != nullptr, kSource, 300);
    ED_ASSERT(terrain->reserved == 0, kSource, 301);
    const uint32_t start = out->Count();
    uint32_t ran = 0;
    if (std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y))
        ran = TrnLineTrace(terrain, from, to);
    if (ran) {
        Array<Vector3>& points = Shared();
        TrnPolylineSimplify(points.Data(), points.Count(), out);
    }
    if (out->Count() - start < 2) {
        out->Truncate(start);
        out->Add({from.x, from.y, 0.0f});
        out->Add({to.x, to.y, 0.0f});
    }
    return ran;
}

void TrnLineQueryRelease() { Shared().Release(); }

} // namespace ITerrain
