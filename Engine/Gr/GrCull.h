// GrCull: frustum footprint culling (prefix GrCull). Projects the current view frustum straight
// down onto the x-y plane and reports which cells of a regular grid the footprint covers: the
// bounding rectangle in cell units and, per grid row of a requested range, the covered columns.
// The footprint is the convex polygon bounded by the frustum's silhouette edges seen from above
// (at most five lines). Main thread only (it reads the current transform snapshot), no lock.
#pragma once

#include "Base/rtl/RtlMath.h"

#include <cstdint>

struct GrCullSpan {
    int32_t firstColumn;
    int32_t endColumn; // exclusive
};
static_assert(sizeof(GrCullSpan) == 8, "two i32");

// A footprint line: (x, y) is inside when a.x + b.y + c <= 0.
struct GrCullLine {
    float a, b, c;
};

// Fills rowSpans[r - rows[0]] for rows [rows[0], rows[1]) ({0, 0} outside the footprint) and
// bounds = {floor(minX / w), floor(minY / h), ceil(maxX / w), ceil(maxY / h)}. Either output may
// be null, but not both; without rowSpans the row range must be empty. Cell coordinates are
// clamped to +-2,097,151; a row that rounding leaves empty gets {0, 0}.
void GrCullFrustumCells(const float cellSize[2], const int32_t rows[2], GrCullSpan* rowSpans, int32_t* bounds);

// Appends the footprint line of frustum edge `edge` (0-7) when it is a silhouette edge seen along z.
void GrCullAddSilhouetteLine(uint32_t* lineCount, GrCullLine* lines, const float (*planes)[4], const Vector3* points,
                             uint32_t edge);
