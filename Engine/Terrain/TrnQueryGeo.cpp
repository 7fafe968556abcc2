// TrnQueryGeo: ground normals at a point and over a disc.
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Terrain/TrnQuery.h"

#include <algorithm>
#include <cmath>

namespace ITerrain {
namespace {

const char kSource[] = "TrnQueryGeo";

void UnitOf(float x, float y, float z, Vector3* out) {
    float len2 = x * x + y * y + z * z;
    // The negated test also catches a NaN length, so a zero or broken vector still gives a unit
    // result: (0, 0, -1), the normal of flat ground.
    if (!(len2 > 0.0f)) {
        *out = {0.0f, 0.0f, -1.0f};
        return;
    }
    MathFastInvSqrt(&len2);
    *out = {x * len2, y * len2, z * len2};
}

float H(const CTerrain* t, uint32_t col, uint32_t row) { return *t->map.heights.At(col, row); }

} // namespace

void TrnQueryNormal(const CTerrain* t, const Vector2& p, Vector3* normal) {
    ED_ASSERT(t != nullptr && normal != nullptr, kSource, 1100);
    ED_ASSERT(t->reserved == 0, kSource, 1101);
    const float u = (p.x - t->rect.left) / TerrainSampleSpacing, v = (t->rect.top - p.y) / TerrainSampleSpacing;
    // Negated so that a NaN coordinate fails too and gets the flat normal, as a point off the
    // terrain does.
    if (!(u >= 0.0f && v >= 0.0f && u <= float(t->width) && v <= float(t->height))) {
        *normal = {0.0f, 0.0f, -1.0f};
        return;
    }
    // The far edges belong to the last cell.
    const uint32_t col = std::min(uint32_t(u), t->width - 1), row = std::min(uint32_t(v), t->height - 1);
    const float fx = (u - float(col)) * TerrainSampleSpacing, fy = (v - float(row)) * TerrainSampleSpacing;
    // The first digit is the column step, the second the row step. Each triangle's normal is
    // (dh/dx, dh/dy, -1) times 96 squared: a rise of 96 over one column gives (9216, 0, -9216),
    // about (0.71, 0, -0.71).
    const float h00 = H(t, col, row), h10 = H(t, col + 1, row), h01 = H(t, col, row + 1), h11 = H(t, col + 1, row + 1);
    // The cell is split along its diagonal from (col + 1, row) to (col, row + 1).
    if (fx + fy > TerrainSampleSpacing)
        UnitOf((h11 - h01) * 96.0f, (h10 - h11) * 96.0f, -9216.0f, normal);
    else
        UnitOf((h10 - h00) * 96.0f, (h00 - h01) * 96.0f, -9216.0f, normal);
}

void TrnQueryNormalAverage(const CTerrain* t, const Vector3& disc, Vector3* normal) {
    ED_ASSERT(t != nullptr && normal != nullptr, kSource, 1200);
    float r = disc.z;
    if (!(r >= 0.0f)) {
        LogPrintfA(LogProblem, "Terrain: negative normal radius %g taken as 0.", double(r));
        r = 0.0f;
    }
    // A disc this small may hold no sample at all, so the triangle under its centre answers
    // instead.
    if (r < TerrainSampleSpacing) {
        TrnQueryNormal(t, {disc.x, disc.y}, normal);
        return;
    }
    const float xlo = std::max(disc.x - r, t->rect.left), xhi = std::min(disc.x + r, t->rect.right);
    const float ylo = std::max(disc.y - r, t->rect.bottom), yhi = std::min(disc.y + r, t->rect.top);
    if (!(xlo <= xhi && ylo <= yhi)) {
        *normal = {0.0f, 0.0f, -1.0f};
        return;
    }
    // Low ends round up and high ends down, to keep samples inside the clipped square. With the
    // left edge at 0 and a spacing of 96, a span of 288 to 700 gives columns 3 to 7. Rows count
    // from the top.
    uint32_t c0 = MathCeilU((xlo - t->rect.left) / TerrainSampleSpacing);
    uint32_t c1 = MathFloorU((xhi - t->rect.left) / TerrainSampleSpacing);
    uint32_t r0 = MathCeilU((t->rect.top - yhi) / TerrainSampleSpacing);
    uint32_t r1 = MathFloorU((t->rect.top - ylo) / TerrainSampleSpacing);
    // Border samples are left out because the loop reads a neighbour on each side. If that empties
    // the range, the sums stay zero and UnitOf returns the flat normal.
    c0 = std::max(c0, 1u);
    r0 = std::max(r0, 1u);
    c1 = std::min(c1, t->width - 1);
    r1 = std::min(r1, t->height - 1);
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    const float inv = 1.0f / (r * r);
    for (uint32_t row = r0; row <= r1; ++row)
        for (uint32_t col = c0; col <= c1; ++col) {
            const float dx = t->rect.left + TerrainSampleSpacing * float(col) - disc.x;
            const float dy = t->rect.top - TerrainSampleSpacing * float(row) - disc.y;
            // The weight is 1 at the centre, 0.75 at half the radius and 0 on the rim; below 0 the
            // sample lies in a corner of the square, outside the disc.
            const float w = 1.0f - (dx * dx + dy * dy) * inv;
            if (w < 0.0f) continue;
            const float h = H(t, col, row);
            const float L = H(t, col - 1, row) - h, R = H(t, col + 1, row) - h;
            const float U = H(t, col, row - 1) - h, D = H(t, col, row + 1) - h;
            Vector3 n;
            UnitOf(96.0f * (2.0f * R - 2.0f * L), 96.0f * (2.0f * U - 2.0f * D), -4.0f * 9216.0f, &n);
            sx += w * n.x;
            sy += w * n.y;
            sz += w * n.z;
        }
    UnitOf(sx, sy, sz, normal);
}

} // namespace ITerrain
