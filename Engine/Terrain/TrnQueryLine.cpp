// TrnQueryLine: the ground profile under a 2-D segment on the drawn meshes.
#include "Ed/EdError.h"
#include "Engine/Services/Partition.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnUpdate.h"

#include <algorithm>
#include <cmath>

namespace ITerrain {
namespace {

const char kSource[] = "TrnQueryLine";

struct ProfilePoint {
    float t;
    Vector3 p;
};

Array<ProfilePoint>& Shared() {
    static Array<ProfilePoint> points;
    points.SetStep(21);
    return points;
}

Array<uint16_t>& Indices() {
    static Array<uint16_t> indices;
    indices.SetStep(6144);
    return indices;
}

float HeightAt(const Vector3* v, float x, float y) {
    const float det = (v[1].y - v[2].y) * (v[0].x - v[2].x) + (v[2].x - v[1].x) * (v[0].y - v[2].y);
    if (det == 0.0f) return v[0].z;
    const float a = ((v[1].y - v[2].y) * (x - v[2].x) + (v[2].x - v[1].x) * (y - v[2].y)) / det;
    const float b = ((v[2].y - v[0].y) * (x - v[2].x) + (v[0].x - v[2].x) * (y - v[2].y)) / det;
    return a * v[0].z + b * v[1].z + (1.0f - a - b) * v[2].z;
}

// Clips the segment from + t d (0 <= t <= 1) to the triangle and appends the ends of what is
// left (with their heights on the triangle's plane).
void ClipTriangle(const Vector3* v, const Vector2& from, const Vector2& d) {
    const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
    if (area == 0.0f) return;
    const float sign = area > 0.0f ? 1.0f : -1.0f;
    float t0 = 0.0f, t1 = 1.0f;
    for (uint32_t k = 0; k < 3; ++k) {
        const Vector3& a = v[k];
        const Vector3& b = v[(k + 1) % 3];
        // Inside: sign * cross(b - a, p - a) >= 0.
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float f = sign * (ex * (from.y - a.y) - ey * (from.x - a.x));
        const float g = sign * (ex * d.y - ey * d.x);
        if (g == 0.0f) {
            if (f < 0.0f) return;
            continue;
        }
        const float t = -f / g;
        if (g > 0.0f)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return;
    }
    Array<ProfilePoint>& out = Shared();
    for (const float t : {t0, t1}) {
        const float x = from.x + t * d.x, y = from.y + t * d.y;
        out.Add({t, {x, y, HeightAt(v, x, y)}});
    }
}

} // namespace

void TrnLineTraceChunk(CTerrain* terrain, TrnChunk* chunk, const Vector2& from, const Vector2& to) {
    ED_ASSERT(terrain != nullptr && chunk != nullptr, kSource, 100);
    TrnWaitChunk(terrain, chunk, 3);
    const Vector2 d{to.x - from.x, to.y - from.y};
    const uint32_t gx = chunk->column * TerrainChunkSize, gy = chunk->row * TerrainChunkSize;
    auto corner = [&](uint32_t col, uint32_t row) {
        return Vector3{terrain->rect.left + TerrainSampleSpacing * float(col), terrain->rect.top - TerrainSampleSpacing * float(row),
                       *terrain->map.heights.At(col, row)};
    };
    const float sx0 = std::min(from.x, to.x), sx1 = std::max(from.x, to.x);
    const float sy0 = std::min(from.y, to.y), sy1 = std::max(from.y, to.y);
    auto test = [&](const Vector3* v) {
        const float x0 = std::min({v[0].x, v[1].x, v[2].x}), x1 = std::max({v[0].x, v[1].x, v[2].x});
        const float y0 = std::min({v[0].y, v[1].y, v[2].y}), y1 = std::max({v[0].y, v[1].y, v[2].y});
        if (x1 < sx0 || x0 > sx1 || y1 < sy0 || y0 > sy1) return;
        ClipTriangle(v, from, d);
    };
    // Only the nodes and cells along the segment are entered.
    TrnReach reach = TrnReachOfWorldBox(terrain, chunk->column, chunk->row, sx0, sy0, sx1, sy1);
    TrnReachAddSegment(&reach, terrain, chunk->column, chunk->row, from, to);
    if (chunk->flags & TrnChunkModelFull) {
        TrnReachCells(reach, [&](uint32_t i, uint32_t j) {
            const uint32_t col = gx + i, row = gy + j;
            const Vector3 ul[3] = {corner(col, row), corner(col + 1, row), corner(col, row + 1)};
            const Vector3 lr[3] = {corner(col + 1, row), corner(col + 1, row + 1), corner(col, row + 1)};
            test(ul);
            test(lr);
        });
        return;
    }
    Array<uint16_t>& idx = Indices();
    idx.Truncate(0);
    TrnBoxTrianglesIn(chunk->current ? chunk->current : &chunk->box[0], reach, &idx);
    const TrnTables& T = TrnTablesGet();
    for (uint32_t i = 0; i + 2 < idx.Count(); i += 3) {
        Vector3 v[3];
        for (uint32_t k = 0; k < 3; ++k) v[k] = corner(gx + T.vertex[idx[i + k]][0], gy + T.vertex[idx[i + k]][1]);
        test(v);
    }
}

uint32_t TrnLineTrace(CTerrain* terrain, const Vector2& from, const Vector2& to) {
    ED_ASSERT(terrain != nullptr, kSource, 200);
    Array<ProfilePoint>& points = Shared();
    points.Truncate(0);
    CGridWalker walker;
    walker.Init({terrain->rect.left, terrain->rect.bottom, terrain->rect.right, terrain->rect.top},
                uint32_t(terrain->chunksAcross), uint32_t(terrain->chunksDown));
    if (!walker.BeginSegment(from, to)) return 0;
    const Vector2 start = walker.Position();
    const float len = std::hypot(to.x - from.x, to.y - from.y);
    const float t0 = len > 0.0f ? std::hypot(start.x - from.x, start.y - from.y) / len : 0.0f;
    do {
        TrnChunk* c = terrain->chunkGrid.At({walker.Column(), walker.Row()});
        if (c && (c->flags & TrnChunkCreated)) TrnLineTraceChunk(terrain, c, from, to);
    } while (walker.Step());
    // In order along the segment; points before the start (a segment entering from outside) go.
    std::stable_sort(points.Data(), points.Data() + points.Count(),
                     [](const ProfilePoint& a, const ProfilePoint& b) { return a.t < b.t; });
    uint32_t n = 0;
    for (uint32_t i = 0; i < points.Count(); ++i)
        if (points[i].t >= t0 - 1e-6f) points[n++] = points[i];
    points.Truncate(n);
    // The start lies on a drawn triangle unless its chunk has no live record: then its altitude.
    if (n == 0 || points[0].t > t0 + 1e-6f) {
        float altitude = 0.0f;
        TerrainQueryAltitudeLod(terrain, {start.x, start.y, 0.0f}, &altitude);
        points.InsertAt(0, {t0, {start.x, start.y, altitude}});
    }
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
    const uint32_t start = out->Count();
    uint32_t ran = 0;
    if (std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y))
        ran = TrnLineTrace(terrain, from, to);
    if (ran) {
        Array<ProfilePoint>& points = Shared();
        Array<Vector3> raw;
        for (uint32_t i = 0; i < points.Count(); ++i) raw.Add(points[i].p);
        TrnPolylineSimplify(raw.Data(), raw.Count(), out);
    }
    if (out->Count() - start < 2) {
        out->Truncate(start);
        out->Add({from.x, from.y, 0.0f});
        out->Add({to.x, to.y, 0.0f});
    }
    return ran;
}

void TrnLineQueryRelease() {
    Shared().Release();
    Indices().Release();
}

} // namespace ITerrain
