// TrnQueryShape: the drawn triangles under a circle or a convex quad, as a geoset.
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdate.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ITerrain {
namespace {

const char kSource[] = "TrnQueryGeo";
// Three corners each make 16383 vertices, exactly the most that TrnSequentialIndices accepts;
// raise one limit only with the other.
constexpr uint32_t kMaxTriangles = 5461;

// The list that Collect fills and TrnGeoResult reads, three entries to a triangle. Both queries
// share it and its storage is reused, so its contents last only until the next query.
Array<Vector3>& Corners() {
    static Array<Vector3> corners;
    corners.SetStep(21);
    return corners;
}

float Cross(const Vector2& o, const Vector2& a, const Vector2& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The point is inside when it lies on the same side of all three edges. Accepting both signs makes
// the winding irrelevant, and a zero counts as inside, so edges and corners belong to the
// triangle.
uint32_t InTriangle(const Vector3* v, const Vector2& p) {
    const float c0 = Cross({v[0].x, v[0].y}, {v[1].x, v[1].y}, p);
    const float c1 = Cross({v[1].x, v[1].y}, {v[2].x, v[2].y}, p);
    const float c2 = Cross({v[2].x, v[2].y}, {v[0].x, v[0].y}, p);
    return (c0 >= 0 && c1 >= 0 && c2 >= 0) || (c0 <= 0 && c1 <= 0 && c2 <= 0);
}

// The radius is in c.z. Three cases cover every overlap: a corner in the circle, the centre in the
// triangle, or the circle cutting an edge.
uint32_t CircleTouches(const Vector3* v, const Vector3& c) {
    const float r2 = c.z * c.z;
    for (uint32_t k = 0; k < 3; ++k) {
        const float dx = v[k].x - c.x, dy = v[k].y - c.y;
        if (dx * dx + dy * dy <= r2) return 1;
    }
    if (InTriangle(v, {c.x, c.y})) return 1;
    for (uint32_t k = 0; k < 3; ++k) {
        const Vector3& a = v[k];
        const Vector3& b = v[(k + 1) % 3];
        const float dx = b.x - a.x, dy = b.y - a.y, sx = a.x - c.x, sy = a.y - c.y;
        // Solves qa t^2 + 2 qb t + qc = 0 for the places where the edge meets the circle. For the
        // edge (-10, 3) to (10, 3) and radius 5 at the origin, qa = 400, qb = -200 and qc = 84, so
        // t is 0.3 and 0.7.
        const float qa = dx * dx + dy * dy, qb = sx * dx + sy * dy, qc = sx * sx + sy * sy - r2;
        if (qa == 0.0f) continue;
        const float disc = qb * qb - qa * qc;
        if (disc < 0.0f) continue;
        const float root = std::sqrt(disc);
        const float t0 = (-qb - root) / qa, t1 = (-qb + root) / qa;
        // One root within the edge is enough. An edge wholly inside the circle has no such root,
        // but its corners were already found by the first loop.
        if ((t0 >= 0.0f && t0 <= 1.0f) || (t1 >= 0.0f && t1 <= 1.0f)) return 1;
    }
    return 0;
}

// Looks for crossing edges or a quad corner in the triangle first, then for a triangle corner in
// the quad, which catches a triangle lying wholly inside. The corners of q must run in order
// around a convex shape.
uint32_t QuadTouches(const Vector3* v, const Vector2* q) {
    for (uint32_t i = 0; i < 4; ++i) {
        const Vector2& a = q[i];
        const Vector2 ad{q[(i + 1) % 4].x - a.x, q[(i + 1) % 4].y - a.y};
        for (uint32_t k = 0; k < 3; ++k) {
            const Vector2 b{v[k].x, v[k].y};
            const Vector2 bd{v[(k + 1) % 3].x - b.x, v[(k + 1) % 3].y - b.y};
            if (MathSegmentsCross2(a, ad, b, bd)) return 1;
        }
        if (InTriangle(v, a)) return 1;
    }
    for (uint32_t k = 0; k < 3; ++k) {
        const Vector2 p{v[k].x, v[k].y};
        uint32_t pos = 0, neg = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            const float c = Cross(q[i], q[(i + 1) % 4], p);
            pos += c > 0.0f, neg += c < 0.0f;
        }
        // Signs of one kind only mean the corner is on the same side of all four edges, whichever
        // way the quad winds. Zeros count for neither, so a corner on an edge is inside.
        if (pos == 0 || neg == 0) return 1;
    }
    return 0;
}

// Collects the touching triangles of the window's chunks under the bounds.
void Collect(CTerrain* t, float x0, float y0, float x1, float y1, const std::function<uint32_t(const Vector3*)>& touches) {
    Array<Vector3>& out = Corners();
    out.Truncate(0);
    const float left = t->rect.left, top = t->rect.top;
    // Chunk ranges are half open and cut to the update window. With chunks of 3072 units and the
    // left edge at 0, bounds of 3000 to 3100 give 0 and 2, so chunks 0 and 1 are visited. Signed
    // numbers keep bounds left of the origin from wrapping.
    const int32_t cx0 = std::max<int32_t>(int32_t(std::floor((x0 - left) / TerrainChunkUnits)), int32_t(t->update.window[0]));
    const int32_t cx1 = std::min<int32_t>(int32_t(std::ceil((x1 - left) / TerrainChunkUnits)), int32_t(t->update.window[2]));
    // Rows count down from the top, so the upper bound y1 gives the first row and y0 the last.
    const int32_t cy0 = std::max<int32_t>(int32_t(std::floor((top - y1) / TerrainChunkUnits)), int32_t(t->update.window[1]));
    const int32_t cy1 = std::min<int32_t>(int32_t(std::ceil((top - y0) / TerrainChunkUnits)), int32_t(t->update.window[3]));
    auto corner = [&](uint32_t col, uint32_t row) {
        return Vector3{left + TerrainSampleSpacing * float(col), top - TerrainSampleSpacing * float(row), *t->map.heights.At(col, row)};
    };
    auto test = [&](const Vector3* v) {
        const float a0 = std::min({v[0].x, v[1].x, v[2].x}), a1 = std::max({v[0].x, v[1].x, v[2].x});
        const float b0 = std::min({v[0].y, v[1].y, v[2].y}), b1 = std::max({v[0].y, v[1].y, v[2].y});
        // The cheap box test runs first and spares most far triangles the call through touches.
        if (a1 < x0 || a0 > x1 || b1 < y0 || b0 > y1 || !touches(v)) return;
        for (uint32_t k = 0; k < 3; ++k) out.Add(v[k]);
    };
    static Array<uint16_t> idx;
    idx.SetStep(6144);
    const TrnTables& T = TrnTablesGet();
    for (int32_t cy = cy0; cy < cy1; ++cy)
        for (int32_t cx = cx0; cx < cx1; ++cx) {
            TrnChunk* c = t->chunkGrid.At({uint32_t(cx), uint32_t(cy)});
            const uint32_t gx = uint32_t(cx) * TerrainChunkSize, gy = uint32_t(cy) * TerrainChunkSize;
            // Only the nodes and cells under the shape's bounds are entered.
            const TrnReach reach = TrnReachOfWorldBox(t, uint32_t(cx), uint32_t(cy), x0, y0, x1, y1);
            // The wait comes before TrnChunkModelFull and the chunk's boxes are read, since these
            // decide which triangles count as drawn.
            if (c && (c->flags & TrnChunkCreated)) TrnWaitChunk(t, c, 3);
            if (c && (c->flags & TrnChunkCreated) && !(c->flags & TrnChunkModelFull)) {
                idx.Truncate(0);
                TrnBoxTrianglesIn(c->current ? c->current : &c->box[0], reach, &idx);
                for (uint32_t i = 0; i + 2 < idx.Count(); i += 3) {
                    Vector3 v[3];
                    // Table vertices are grid points within the chunk; adding its first sample
                    // gives terrain samples, from which corner takes position and height.
                    for (uint32_t k = 0; k < 3; ++k) v[k] = corner(gx + T.vertex[idx[i + k]][0], gy + T.vertex[idx[i + k]][1]);
                    test(v);
                }
                continue;
            }
            // Reached for a chunk drawn at full resolution and also for one that is absent or not
            // created: each cell gives two triangles, split from its upper right to its lower left
            // corner.
            TrnReachCells(reach, [&](uint32_t i, uint32_t j) {
                const uint32_t col = gx + i, row = gy + j;
                const Vector3 ul[3] = {corner(col, row), corner(col + 1, row), corner(col, row + 1)};
                const Vector3 lr[3] = {corner(col + 1, row), corner(col + 1, row + 1), corner(col, row + 1)};
                test(ul);
                test(lr);
            });
        }
}

void TrnGeoResult(HGrGeoset* geoset, uint32_t* hash, uint32_t* changed) {
    Array<Vector3>& c = Corners();
    if (c.Count() > kMaxTriangles * 3) {
        LogPrintfA(LogProblem, "Terrain: %u triangles under a shape, %u kept.", c.Count() / 3, kMaxTriangles);
        c.Truncate(kMaxTriangles * 3);
    }
    // An empty result drops the old geoset and reports a change each time, even if there was none
    // before.
    if (c.Count() == 0) {
        if (*geoset != HGrGeoset::None) GrGeosetClose(*geoset);
        *geoset = HGrGeoset::None;
        *hash = 0;
        *changed = 1;
        return;
    }
    const uint32_t h = HashBytes(c.Data(), c.Count() * uint32_t(sizeof(Vector3))) ^ c.Count();
    // The hash covers the corner bytes and the count. If it matches and a geoset exists, the
    // caller keeps its handle and nothing is rebuilt.
    if (h == *hash && *geoset != HGrGeoset::None) {
        *changed = 0;
        return;
    }
    *hash = h;
    if (*geoset != HGrGeoset::None) GrGeosetClose(*geoset);
    *geoset = GrGeosetCreate(c.Count(), 1, c.Data(), c.Count(), TrnSequentialIndices(c.Count()), GrGeosetOwnIndices);
    *changed = 1;
}

} // namespace

// Gives the indices 0 to n - 1 in a new block, which TrnGeoResult hands over with
// GrGeosetOwnIndices. An odd n gets one extra entry, so the block is a multiple of 4 bytes: n = 3
// fills 4 entries, or 8 bytes.
uint16_t* TrnSequentialIndices(uint32_t n) {
    ED_ASSERT(n >= 1, kSource, 514);
    ED_ASSERT(n <= 16383, kSource, 515);
    const uint32_t even = (n + 1) & ~1u;
    auto* out = static_cast<uint16_t*>(MemAlloc(even * 2, 0, kSource, 520));
    for (uint32_t i = 0; i < even; ++i) out[i] = uint16_t(i);
    return out;
}

void TrnQueryGeoCircle(CTerrain* t, const Vector3& circle, HGrGeoset* geoset, uint32_t* hash, uint32_t* changed) {
    ED_ASSERT(t != nullptr && geoset != nullptr && hash != nullptr && changed != nullptr, kSource, 600);
    ED_ASSERT(t->reserved == 0, kSource, 601);
    // Collect may be skipped below, and TrnGeoResult would then take the last query's triangles
    // for this one's.
    Corners().Truncate(0);
    float r = circle.z;
    if (!(r >= 0.0f)) {
        LogPrintfA(LogProblem, "Terrain: negative shape radius %g taken as 0.", double(r));
        r = 0.0f;
    }
    const float x0 = std::max(circle.x - r, t->rect.left), x1 = std::min(circle.x + r, t->rect.right);
    const float y0 = std::max(circle.y - r, t->rect.bottom), y1 = std::min(circle.y + r, t->rect.top);
    if (r > 0.0f && x0 <= x1 && y0 <= y1) {
        // Only the bounds are clipped to the terrain; the touch test keeps the full circle.
        const Vector3 c{circle.x, circle.y, r};
        Collect(t, x0, y0, x1, y1, [&](const Vector3* v) { return CircleTouches(v, c); });
    }
    TrnGeoResult(geoset, hash, changed);
}

void TrnQueryGeoQuad(CTerrain* t, const Vector2* quad, HGrGeoset* geoset, uint32_t* hash, uint32_t* changed) {
    ED_ASSERT(t != nullptr && quad != nullptr && geoset != nullptr && hash != nullptr && changed != nullptr, kSource, 700);
    ED_ASSERT(t->reserved == 0, kSource, 701);
    Corners().Truncate(0);
    float x0 = quad[0].x, x1 = quad[0].x, y0 = quad[0].y, y1 = quad[0].y;
    for (uint32_t i = 1; i < 4; ++i) {
        x0 = std::min(x0, quad[i].x), x1 = std::max(x1, quad[i].x);
        y0 = std::min(y0, quad[i].y), y1 = std::max(y1, quad[i].y);
    }
    x0 = std::max(x0, t->rect.left), x1 = std::min(x1, t->rect.right);
    y0 = std::max(y0, t->rect.bottom), y1 = std::min(y1, t->rect.top);
    // Bounds without width or height give an empty result, even when they lie on the terrain's
    // edge.
    if (x0 < x1 && y0 < y1) Collect(t, x0, y0, x1, y1, [&](const Vector3* v) { return QuadTouches(v, quad); });
    TrnGeoResult(geoset, hash, changed);
}

void TrnGeoQueryRelease() { Corners().Release(); }

} // namespace ITerrain
