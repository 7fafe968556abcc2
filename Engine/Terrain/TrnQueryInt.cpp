// TrnQueryInt: the first hit of a segment or ray on the full-resolution mesh.
#include "Ed/EdError.h"
#include "Engine/Services/Partition.h"
#include "Engine/Terrain/TrnQuery.h"

#include <algorithm>
#include <cmath>

namespace ITerrain {
namespace {

const char kSource[] = "TrnQuery";
constexpr float kRayCap = 40000.0f;

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// delta spans the whole segment, so fractions of it run from 0 to 1; unit serves only the facing
// test.
struct Segment {
    Vector3 s, e, delta, unit;
};

Vector3 At(const Segment& g, float t) { return {g.s.x + t * g.delta.x, g.s.y + t * g.delta.y, g.s.z + t * g.delta.z}; }

// Meets the triangle's whole plane, not just its inside; the caller must check the hit point
// against the edges.
uint32_t TriangleHit(const Segment& g, const Vector3& p0, const Vector3& p1, const Vector3& p2, float* t) {
    Vector3 n;
    Vector3::TriangleNormal(&n, p0, p1, p2);
    return SegmentPlaneFraction(n, -Dot(n, p0), g.s, g.e, g.unit, 0.0f, t);
}

// Walks the chunk's cells along the segment and stops at the first triangle hit. *fraction is
// written only on a hit.
uint32_t ChunkIntersect(const CTerrain* tr, uint32_t cx, uint32_t cy, const Segment& g, float* fraction) {
    const TrnWorldBox box = tr->map.GetChunkBox(cx, cy, tr->rect);
    const float sx0 = std::min(g.s.x, g.e.x), sx1 = std::max(g.s.x, g.e.x);
    const float sy0 = std::min(g.s.y, g.e.y), sy1 = std::max(g.s.y, g.e.y);
    const float sz0 = std::min(g.s.z, g.e.z), sz1 = std::max(g.s.z, g.e.z);
    if (sx1 < box.x0 || sx0 > box.x1 || sy1 < box.y0 || sy0 > box.y1 || sz1 < box.zMin || sz0 > box.zMax) return 0;
    CGridWalker walker;
    walker.Init({box.x0, box.y0, box.x1, box.y1}, TerrainChunkSize, TerrainChunkSize);
    if (!walker.BeginSegment({g.s.x, g.s.y}, {g.e.x, g.e.y})) return 0;
    do {
        const uint32_t col = cx * TerrainChunkSize + walker.Column(), row = cy * TerrainChunkSize + walker.Row();
        const float left = tr->rect.left + TerrainSampleSpacing * float(col), right = left + TerrainSampleSpacing;
        const float top = tr->rect.top - TerrainSampleSpacing * float(row), bottom = top - TerrainSampleSpacing;
        const Vector3 a{left, top, *tr->map.heights.At(col, row)};
        const Vector3 b{right, top, *tr->map.heights.At(col + 1, row)};
        const Vector3 c{left, bottom, *tr->map.heights.At(col, row + 1)};
        const Vector3 d{right, bottom, *tr->map.heights.At(col + 1, row + 1)};
        float t;
        if (TriangleHit(g, a, b, c, &t)) {
            const Vector3 p = At(g, t);
            // The diagonal runs from b to c. In a cell from (0, 0) to (96, -96) the point (24,
            // -24) gives -72 <= -24 and passes; (72, -72) gives -24 <= -72 and is left to the
            // second triangle.
            if (p.x >= left && p.y <= top && (p.x - right) <= (p.y - top)) {
                *fraction = t;
                return 1;
            }
        }
        if (TriangleHit(g, b, d, c, &t)) {
            const Vector3 p = At(g, t);
            if (p.x <= right && p.y >= bottom && (p.x - left) >= (p.y - bottom)) {
                *fraction = t;
                return 1;
            }
        }
    } while (walker.Step());
    return 0;
}

} // namespace

uint32_t SegmentPlaneFraction(const Vector3& n, float offset, const Vector3& start, const Vector3& end,
                              const Vector3& unit, float minimum, float* t) {
    // One-sided: a segment moving along the normal misses. With the normal (0, 0, -1) of the zero
    // plane, only a segment that runs level or toward +z can hit.
    if (Dot(unit, n) > 0.0f) return 0;
    const float f = Dot(n, start) + offset, g = Dot(n, end) + offset;
    if ((f > 0.0f && g > 0.0f) || (f < 0.0f && g < 0.0f)) return 0;
    // f and g are the signed distances of the two ends, scaled by the normal's length: 30 and -10
    // give 30 / 40 = 0.75. Here they are equal only when both are 0, so a segment lying in the
    // plane hits at its start.
    const float value = f != g ? f / (f - g) : 0.0f;
    if (!(value >= minimum)) return 0;
    *t = value;
    return 1;
}

uint32_t TerrainIntersectSegmentTo(const CTerrain* tr, const Vector3& start, const Vector3& end, float* fraction) {
    ED_ASSERT(tr != nullptr && fraction != nullptr, kSource, 200);
    *fraction = 0.0f;
    Segment g{start, end, {end.x - start.x, end.y - start.y, end.z - start.z}, {}};
    // Rejects non-finite ends and also finite ends whose difference overflows; *fraction stays 0,
    // as on every miss.
    if (!std::isfinite(g.delta.x) || !std::isfinite(g.delta.y) || !std::isfinite(g.delta.z)) return 0;
    g.unit = g.delta;
    g.unit.Normalize();
    // 2 stands for no hit, since real fractions end at 1. The smaller of planeT and chunkT is then
    // the answer, or a miss if above 1.
    float planeT = 2.0f;
    if (tr->loadFlags & TerrainFlagGroundAtZero) {
        float t;
        if (SegmentPlaneFraction({0.0f, 0.0f, -1.0f}, 0.0f, g.s, g.e, g.unit, 0.0f, &t)) {
            const Vector3 p = At(g, t);
            if (p.x >= tr->rect.left && p.x <= tr->rect.right && p.y >= tr->rect.bottom && p.y <= tr->rect.top)
                planeT = t;
        }
    }
    float chunkT = 2.0f;
    CGridWalker walker;
    walker.Init({tr->rect.left, tr->rect.bottom, tr->rect.right, tr->rect.top}, uint32_t(tr->chunksAcross),
                uint32_t(tr->chunksDown));
    if (walker.BeginSegment({g.s.x, g.s.y}, {g.e.x, g.e.y})) {
        do {
            float t;
            // Chunks come in order along the segment, so the first one hit ends the walk.
            if (ChunkIntersect(tr, walker.Column(), walker.Row(), g, &t)) {
                chunkT = t;
                break;
            }
        } while (walker.Step());
    }
    const float best = std::min(planeT, chunkT);
    if (best > 1.0f) return 0;
    *fraction = best;
    return 1;
}

// *distance is the reach going in and the hit distance coming out; a miss leaves it alone. It is
// measured in lengths of direction, so it is a world distance only for a unit vector.
uint32_t TerrainIntersectRay(const CTerrain* tr, const Vector3& origin, const Vector3& direction, float* distance) {
    ED_ASSERT(tr != nullptr && distance != nullptr, kSource, 210);
    // The cap also makes an infinite reach finite. A reach of 100000 becomes 40000, and a hit at
    // fraction 0.25 then returns 10000.
    const float d = std::min(*distance, kRayCap);
    const Vector3 end{origin.x + direction.x * d, origin.y + direction.y * d, origin.z + direction.z * d};
    float fraction;
    if (!TerrainIntersectSegmentTo(tr, origin, end, &fraction)) return 0;
    *distance = d * fraction;
    return 1;
}

} // namespace ITerrain
