// GrCull: silhouette lines of the frustum seen from above and the row scan of the grid.
#include "Engine/Gr/GrCull.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>

namespace {

// Finds the grid cells under the view frustum from the corner points and planes of the current
// transform snapshot. GrCullFrustumCells boxes the projected points, then offers the eight kEdges
// to GrCullAddSilhouetteLine, which keeps edges where one adjoining plane faces up and the other
// down, or one is vertical. The kept lines then narrow the box row by row into column spans.
// CellFloor and CellCeil round outward, so partly covered cells count.
constexpr char kSource[] = "GrCull";
constexpr float kCellLimit = 2097151.0f;

struct Edge {
    uint8_t planeA, planeB, p, q;
    uint8_t testA[2], testB[2];
};

// The eight edges of the frustum: the two planes meeting along P-Q and, per plane, two points of
// that plane off the edge (a side plane has one, listed twice).
constexpr Edge kEdges[8] = {
    {0, 1, 0, 1, {4, 4}, {2, 2}}, {1, 2, 0, 2, {1, 1}, {3, 3}}, {2, 3, 0, 3, {2, 2}, {4, 4}},
    {3, 0, 0, 4, {3, 3}, {1, 1}}, {0, 4, 1, 4, {0, 0}, {3, 2}}, {1, 4, 2, 1, {0, 0}, {4, 4}},
    {2, 4, 3, 2, {0, 0}, {1, 4}}, {3, 4, 4, 3, {0, 0}, {2, 1}},
};

float Dist2(const Vector3& a, const Vector3& b) {
    float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// A plane seen edge-on from above must not reach beyond the edge's own length from its ends.
bool EdgeOnPlaneFits(const float* plane, const uint8_t test[2], const Vector3* points, const Vector3& p,
                     const Vector3& q, float length2) {
    // Only an exactly vertical plane collapses to a line from above, where its edges overlap; the
    // test keeps the longest. In a 3-4-5 triangle the side of 3 fails, as the third point lies 4
    // and 5 from its ends.
    if (plane[2] != 0.0f) return true;
    for (int k = 0; k < 2; ++k) {
        const Vector3& t = points[test[k]];
        if (Dist2(p, t) > length2 || Dist2(q, t) > length2) return false;
    }
    return true;
}

// Cell index of a coordinate, clamped so that a far or broken view cannot leave the range.
int32_t CellFloor(float v) {
    // The negated test also catches NaN, which yields cell 0; minus infinity yields the lower
    // limit.
    if (!(v > -kCellLimit)) return v != v ? 0 : -static_cast<int32_t>(kCellLimit);
    if (v > kCellLimit) return static_cast<int32_t>(kCellLimit);
    return MathFloor(v);
}

int32_t CellCeil(float v) {
    if (!(v > -kCellLimit)) return v != v ? 0 : -static_cast<int32_t>(kCellLimit);
    if (v > kCellLimit) return static_cast<int32_t>(kCellLimit);
    return MathCeil(v);
}

} // namespace

void GrCullAddSilhouetteLine(uint32_t* lineCount, GrCullLine* lines, const float (*planes)[4], const Vector3* points,
                             uint32_t edge) {
    const Edge& e = kEdges[edge];
    const Vector3& p = points[e.p];
    const Vector3& q = points[e.q];
    // An edge parallel to z projects to a point and has no direction to normalise.
    if (p.x == q.x && p.y == q.y) return;
    const float* a = planes[e.planeA];
    const float* b = planes[e.planeB];
    if ((a[2] < 0 && b[2] < 0) || (a[2] > 0 && b[2] > 0)) return;
    float length2 = Dist2(p, q);
    if (!EdgeOnPlaneFits(a, e.testA, points, p, q, length2)) return;
    if (!EdgeOnPlaneFits(b, e.testB, points, p, q, length2)) return;
    float nx = p.y - q.y, ny = q.x - p.x;
    float inv = nx * nx + ny * ny;
    MathFastInvSqrt(&inv);
    GrCullLine line{nx * inv, ny * inv, 0};
    line.c = -(line.a * p.x + line.b * p.y);
    // The row scan divides by a. A line of constant y limits only rows, which the box already
    // does.
    if (line.a == 0.0f) return;
    float ex = q.x - p.x, ey = q.y - p.y;
    float sx = a[0] + b[0], sy = a[1] + b[1];
    float crossS = sx * ey - sy * ex;
    float crossN = line.a * ey - line.b * ex;
    // Turns the normal to the side the two plane normals sum towards. For p (0,0), q (0,4) and sum
    // (1,0), the line starts near (-1,0,0); the crosses are 4 and about -4, so it flips and x <= 0
    // is inside.
    if ((crossS < 0) != (crossN < 0)) line = {-line.a, -line.b, -line.c};
    // Edges tied for longest on a vertical plane both pass the fit test and can give the same
    // line, which would use up another of the caller's five entries.
    for (uint32_t i = 0; i < *lineCount; ++i)
        if (lines[i].a == line.a && lines[i].b == line.b && lines[i].c == line.c) return;
    ED_ASSERT(*lineCount <= 4, kSource, 100);
    lines[(*lineCount)++] = line;
}

void GrCullFrustumCells(const float cellSize[2], const int32_t rows[2], GrCullSpan* rowSpans, int32_t* bounds) {
    ED_ASSERT(cellSize[0] > 0 && cellSize[1] > 0, kSource, 10);
    ED_ASSERT(rowSpans != nullptr || (bounds != nullptr && rows[1] <= rows[0]), kSource, 11);
    const float (*planes)[4];
    const Vector3* points;
    GrTransSnapshotGetFrustum(GrTransGetSnapshot(), &planes, &points);
    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < 5; ++i) {
        minX = std::fmin(minX, points[i].x);
        maxX = std::fmax(maxX, points[i].x);
        minY = std::fmin(minY, points[i].y);
        maxY = std::fmax(maxY, points[i].y);
    }
    // The upper ends are exclusive: with cells 10 wide, x from -3 to 25 gives -1 and 3, columns -1
    // to 2.
    const int32_t box[4] = {CellFloor(minX / cellSize[0]), CellFloor(minY / cellSize[1]),
                            CellCeil(maxX / cellSize[0]), CellCeil(maxY / cellSize[1])};
    GrCullLine lines[5];
    uint32_t lineCount = 0;
    for (uint32_t edge = 0; edge < 8; ++edge) GrCullAddSilhouetteLine(&lineCount, lines, planes, points, edge);

    if (rowSpans) {
        const int32_t first = rows[0], end = rows[1];
        int32_t r = first;
        GrCullSpan* out = rowSpans;
        for (int32_t stop = end < box[1] ? end : box[1]; r < stop; ++r) *out++ = {0, 0};
        float y0 = static_cast<float>(r) * cellSize[1];
        for (int32_t stop = end < box[3] ? end : box[3]; r < stop; ++r, y0 += cellSize[1]) {
            float y1 = y0 + cellSize[1];
            float lo = minX, hi = maxX;
            for (uint32_t i = 0; i < lineCount; ++i) {
                const GrCullLine& l = lines[i];
                // Takes the row border where the line reaches furthest out, so the span covers the
                // whole row. For (0.6, 0.8, -6) and y from 0 to 1, x is 10 at y0 but about 8.7 at
                // y1, so hi becomes 10.
                float y = l.b > 0 ? y0 : y1;
                float x = (-l.b * y - l.c) / l.a;
                if (l.a >= 0)
                    hi = std::fmin(hi, x);
                else
                    lo = std::fmax(lo, x);
            }
            // Rounding can leave a row just outside the footprint with nothing in it.
            if (hi + 0.1f >= lo)
                *out++ = {CellFloor(lo / cellSize[0]), CellCeil(hi / cellSize[0])};
            else
                *out++ = {0, 0};
        }
        for (; r < end; ++r) *out++ = {0, 0};
    }
    if (bounds)
        for (int i = 0; i < 4; ++i) bounds[i] = box[i];
}
