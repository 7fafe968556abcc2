/*
 * Answers altitude, path and movement queries from the library's mesh and ties the bridge to the
 * map record's chunk steps. A query first checks PeIsActive, has Place turn the float position
 * into a mesh position, and then calls the mesh by slot. Path and collision objects that the
 * library returns are destroyed here once their contents are copied. The chunk functions own the
 * bridge kept in the record's pathEngine.
 */
#include "Engine/Map/PeApi.h"

#include "Base/rtl/Log.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Map/PeObject.h"
#include "Engine/Services/MsChunk.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Places a point on the mesh; false when it is off the mesh.
bool Place(PeObject* bridge, float x, float y, PePosition* out) {
    int32_t point[3];
    PeObjectPoint(x, y, point);
    *out = PePosition{0, 0, -1};
    // The cell is preset to -1, so a point that the library leaves unplaced counts as off the
    // mesh.
    PeSlot<void>(bridge->mesh, PeMeshPlace, out, static_cast<const int32_t*>(point));
    return out->cell != -1;
}

PathPos Out(double x, double y) { return PathPos{float(x), float(y), 0, 0}; }

int32_t RoundedD(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(std::llround(v));
}

// Moves a point on the blocked side of the edge by one unit off it.
void MoveOff(const int32_t edge[4], int64_t* px, int64_t* py) {
    const int64_t ex = int64_t(edge[2]) - edge[0];
    const int64_t ey = int64_t(edge[3]) - edge[1];
    // A positive side is the blocked one. For the edge (0, 0) to (0, 10) and the point (1, 5),
    // side is 10 and x drops to 0; a point on the edge has side 0 and stays. The step goes along
    // the axis in which the edge extends less.
    const int64_t side = (*px - edge[0]) * ey - ex * (*py - edge[1]);
    if (side <= 0) return;
    if (std::llabs(ex) < std::llabs(ey)) *px += ey <= 0 ? 1 : -1;
    else *py += ex < 0 ? -1 : 1;
}

} // namespace

PeObject* PeCreate() {
    PeObject* bridge = new (std::nothrow) PeObject();
    if (bridge) PeObjectInit(bridge);
    return bridge;
}

PeObject* PeLoad(const uint8_t* data, uint32_t size) {
    PeObject* bridge = PeCreate();
    if (!bridge) return nullptr;
    if (!PeObjectLoadMesh(bridge, data, size)) {
        PeDestroy(bridge);
        return nullptr;
    }
    return bridge;
}

void PeDestroy(PeObject* bridge) {
    if (!bridge) return;
    PeObjectRelease(bridge);
    delete bridge;
}

uint32_t PeIsActive(const PeObject* bridge) { return bridge && bridge->mesh ? 1 : 0; }

// The mesh's height has the opposite sign to the altitude, hence the negation.
uint32_t PeQueryAltitude(PeObject* bridge, float x, float y, float* altitude) {
    *altitude = 0.0f;
    if (!PeIsActive(bridge)) return 0;
    PePosition at;
    if (!Place(bridge, x, y, &at)) return 0;
    *altitude = -PeSlot<float>(bridge->mesh, PeMeshHeight, static_cast<const PePosition*>(&at));
    return 1;
}

void PeFindPath(PeObject* bridge, const PathPos& start, const PathPos& goal, uint32_t max, uint32_t* count,
                PathPos* points) {
    *count = 0;
    if (!PeIsActive(bridge)) return;
    PePosition from, to;
    if (!Place(bridge, start.x, start.y, &from) || !Place(bridge, goal.x, goal.y, &to)) return;
    void* path = PeSlot<void*>(bridge->mesh, PeMeshFindPath, bridge->shape, static_cast<const void*>(nullptr),
                               static_cast<const PePosition*>(&from), static_cast<const PePosition*>(&to));
    if (!path) return;
    uint32_t n = PeSlot<uint32_t>(path, PePathCount);
    const PePosition* at = PeSlot<const PePosition*>(path, PePathPoints);
    if (!at) n = 0;
    if (n > max) n = max;
    for (uint32_t i = 0; i < n; ++i) points[i] = Out(at[i].x, at[i].y);
    *count = n;
    // The points are read through the path object, so it is destroyed after the copy.
    PeSlot<void>(path, PeObjDestroy, int32_t(1));
}

void PeTrace(PeObject* bridge, const PathPos& start, const Vector2& move, uint32_t stop, uint32_t max,
             uint32_t* count, PathPos* points) {
    *count = 0;
    if (!PeIsActive(bridge)) return;
    PePosition at;
    if (!Place(bridge, start.x, start.y, &at)) return;
    double dx = move.x, dy = move.y;
    uint32_t n = 0;
    // The first leg is the move itself, the second its slide along the edge that was hit. A second
    // hit ends the move, so at most two points are written.
    for (int leg = 0; leg < 2; ++leg) {
        const int32_t tx = RoundedD(at.x + dx), ty = RoundedD(at.y + dy);
        int32_t cell = -1;
        void* hit = PeSlot<void*>(bridge->mesh, PeMeshFirstCollision, bridge->shape,
                                  static_cast<const void*>(nullptr), static_cast<const PePosition*>(&at), tx, ty,
                                  &cell);
        if (!hit) {
            if (n < max) points[n++] = Out(tx, ty);
            break;
        }
        int32_t edge[4] = {0, 0, 0, 0};
        PeSlot<void>(hit, PeCollisionEdge, static_cast<int32_t*>(edge));
        PeSlot<void>(hit, PeObjDestroy, int32_t(1));
        const double ex = double(edge[2]) - edge[0], ey = double(edge[3]) - edge[1];
        const double px = at.x, py = at.y;
        const double f = ex * (ty - py) - ey * (tx - px);
        int64_t cx = at.x, cy = at.y;
        // Intersects the move with the edge's line: for a move from (0, 0) to (10, 10) and the
        // edge (5, 0) to (5, 20), f is -200, s is 0.25 and the contact is (5, 5). When f is 0
        // there is no single crossing, and the contact stays at the current position.
        if (f != 0.0) {
            const double s = ((tx - px) * (edge[1] - py) - (edge[0] - px) * (ty - py)) / f;
            cx = RoundedD(std::trunc(edge[0] + ex * s));
            cy = RoundedD(std::trunc(edge[1] + ey * s));
        }
        MoveOff(edge, &cx, &cy);
        if (n < max) points[n++] = Out(double(cx), double(cy));
        if (stop) break;
        // The rest slides along the edge from the contact.
        if (!Place(bridge, float(cx), float(cy), &at)) break;
        const double length2 = ex * ex + ey * ey;
        // Projects the move on the edge: with the move (10, 10) and the edge vector (0, 20), g is
        // 0.5 and the slide (0, 10). A zero-length edge gives no slide.
        const double g = length2 > 0.0 ? (ex * dx + ey * dy) / length2 : 0.0;
        dx = g * ex;
        dy = g * ey;
        int64_t qx = RoundedD(at.x + dx), qy = RoundedD(at.y + dy);
        const int64_t ox = qx, oy = qy;
        // The slide's end is moved off the edge as well, and the correction goes into dx and dy
        // because the next leg computes its target from them.
        MoveOff(edge, &qx, &qy);
        dx += double(qx - ox);
        dy += double(qy - oy);
    }
    *count = n;
}

// ---- Chunk row ------------------------------------------------------------------------------

void PeChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    if (record->pathEngine) PeDestroy(static_cast<PeObject*>(record->pathEngine));
    record->pathEngine = PeCreate();
}

uint32_t PeChunkLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                     const wchar_t*, MsProgress*, MapRecord* record) {
    if (encoding != MapEncodingBloated) {
        LogPrintfA(LogProblem, "PeObject: a PathEngine chunk in encoding %u is refused (only Bloated)", encoding);
        return 0;
    }
    if (record->pathEngine) PeDestroy(static_cast<PeObject*>(record->pathEngine));
    // A refused mesh leaves pathEngine null, which PeIsActive reports as inactive; the step still
    // returns 1.
    record->pathEngine = PeLoad(data, size);
    if (!record->pathEngine)
        LogPrintfA(LogProblem, "PeObject: the path library refused the map's mesh (%u bytes); the own path code answers",
                   size);
    return 1;
}

uint32_t PeChunkBloat(uint32_t, uint32_t, uint32_t size, const uint8_t* data, const wchar_t*, MapBloatContext*,
                      MsProgress*, Array<uint8_t>* out) {
    if (data && size) MsChunkAppend(out, data, size);
    return 1;
}

void PeChunkDestroy(uint32_t, MapRecord* record) {
    PeDestroy(static_cast<PeObject*>(record->pathEngine));
    // Cleared so that a later create or load does not destroy the bridge again.
    record->pathEngine = nullptr;
}
