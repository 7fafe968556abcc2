/*
 * Answers queries about a map's planes, props, positions and obstacles, builds a wall model for
 * display and turns plane 0 into a grid. Calls work through a PathContext: its map holds the
 * planes and obstacles, while the plane flags and the debug model belong to the context itself.
 * For the debug model, trapezoids become wall segments, segments are batched into geosets, and
 * these join the obstacle cylinders in one model. Heights come from a procedure shared by all
 * contexts, which must be set before the model is built because they are read only then.
 */
#include "Engine/Map/PathApi.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/PathObstacle.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char kSource[] = "PathApi";
constexpr float kRasterCell = 96.0f;
constexpr float kWallHalfHeight = 100.0f;
// A quad takes 6 indices and 4 vertices, so a full batch has 10000 quads and 40000 vertices, which
// 16-bit indices can still address.
constexpr uint32_t kMaxIndices = 60000;
constexpr uint32_t kCylinderSides = 16;

// Stands in when no procedure is set, so s_altitude is never null and callers need no check.
float NoAltitude(float, float, uint32_t, float) { return 0.0f; }
PathAltitudeProc s_altitude = &NoAltitude;

// The current map's mission id for log texts (0 without a map).
uint32_t MissionId() {
    const MapRecord* map = MapGetCurrent();
    return map ? map->missionId : 0;
}

} // namespace

// Null restores the flat default. A debug model that is already built keeps its old heights.
void PathSetAltitudeProc(PathAltitudeProc proc) { s_altitude = proc ? proc : &NoAltitude; }

// ---- Planes and props ---------------------------------------------------------------------

uint32_t PathGetPlaneCount(const PathContext* context) {
    ED_ASSERT(context != nullptr, kSource, 40);
    return context->map->planes.Count();
}

// Returns 0 with both outputs PathNone for a plane the map does not have. Plane 0 succeeds but
// also gives PathNone, so the return value is what tells the two apart.
uint32_t PathGetProp(const PathContext* context, uint32_t plane, uint32_t* propIndex, uint32_t* propPlane) {
    ED_ASSERT(context != nullptr && propIndex != nullptr && propPlane != nullptr, kSource, 45);
    const PathMap& map = *context->map;
    if (plane >= map.planes.Count()) {
        // The plane can come from the server: report it and fail.
        LogPrintfA(LogInfo, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", int(plane), unsigned(map.identity[0]),
                   unsigned(map.identity[1]), unsigned(map.identity[2]), unsigned(map.identity[3]));
        LogPrintfA(LogInfo, "PathGetProp: mission=%d map=%d", int(MissionId()), int(plane));
        *propIndex = PathNone;
        *propPlane = PathNone;
        return 0;
    }
    *propIndex = map.planes[plane].propIndex;
    *propPlane = map.planes[plane].propPlane;
    if (plane == 0) *propIndex = *propPlane = PathNone;
    return 1;
}

uint32_t PathFindPropPlane(const PathContext* context, uint32_t propIndex, uint32_t propPlane) {
    ED_ASSERT(context != nullptr, kSource, 65);
    // The key holds the prop index in the upper 16 bits and the prop's plane in the lower: prop 3,
    // plane 2 gives 0x00030002. A pair that is not in the table yields plane 0.
    const PathPropPlane* e = context->map->propPlaneTable.Find((propIndex << 16) | (propPlane & 0xFFFF));
    return e ? e->plane : 0;
}

void PathDisablePlane(PathContext* context, uint32_t plane) {
    ED_ASSERT(context != nullptr && plane < context->planeFlags.Count(), kSource, 71);
    // The flag is set in this context, not in the map, and the plane's other flags stay as they
    // are.
    context->planeFlags[plane] |= PathPlaneDisabled;
}

void PathEnablePlane(PathContext* context, uint32_t plane) {
    ED_ASSERT(context != nullptr && plane < context->planeFlags.Count(), kSource, 76);
    context->planeFlags[plane] &= ~PathPlaneDisabled;
}

// A plane out of range counts as not enabled, whereas the two setters above assert on it.
uint32_t PathIsPlaneEnabled(const PathContext* context, uint32_t plane) {
    ED_ASSERT(context != nullptr, kSource, 81);
    return plane < context->planeFlags.Count() && !(context->planeFlags[plane] & PathPlaneDisabled);
}

uint32_t PathIsCurrent(const PathContext* context) {
    ED_ASSERT(context != nullptr, kSource, 86);
    return context->map->stale ? 0 : 1;
}

// ---- Positions ----------------------------------------------------------------------------

uint32_t PathIsPositionOnMap(PathContext* context, const PathPos& position) {
    ED_ASSERT(context != nullptr, kSource, 93);
    PathPos located;
    return PathLocate(context, position, &located) ? 1 : 0;
}

uint32_t PathIsPositionClear(PathContext* context, const Rect& mapRect, const PathPos& position) {
    ED_ASSERT(context != nullptr, kSource, 99);
    PathPos located;
    if (!PathLocate(context, position, &located)) return 0;
    // Locating must give back exactly the point asked for; a position that comes back with other
    // coordinates is not clear.
    if (located.x != position.x || located.y != position.y) return 0;
    return PathObstacleContains(context->map->obstacles, mapRect, position.x, position.y) ? 0 : 1;
}

float PathSweepCircle(const PathContext* context, const Rect& mapRect, const Vector2& start, const Vector2& vector,
                      float radius, const Rect& walkRect, Vector2* obstacleCentre, float* obstacleRadius) {
    ED_ASSERT(context != nullptr && obstacleCentre != nullptr && obstacleRadius != nullptr, kSource, 107);
    return PathObstacleSweep(context->map->obstacles, mapRect, start, vector, radius, walkRect, obstacleCentre,
                             obstacleRadius);
}

// ---- Debug model --------------------------------------------------------------------------

namespace {

struct WallSegment {
    Vector2 a, b;
};

// The uncovered parts of a horizontal edge [left, right] at y, the neighbours covering
// [max(left, n.left), min(right, n.right)] of it.
void EdgeWalls(float left, float right, float y, const float (*cover)[2], uint32_t coverCount,
               Array<WallSegment>* out) {
    // Room for two neighbours, so coverCount must not exceed 2; the trapezoid loop below passes at
    // most two.
    float spans[2][2];
    uint32_t n = 0;
    for (uint32_t i = 0; i < coverCount; ++i) {
        const float a = std::fmax(left, cover[i][0]), b = std::fmin(right, cover[i][1]);
        // A neighbour that only touches the edge at a point, or misses it, covers nothing and is
        // dropped.
        if (b > a) {
            spans[n][0] = a;
            spans[n][1] = b;
            ++n;
        }
    }
    // The sweep below goes from left to right and needs the spans in that order.
    if (n == 2 && spans[1][0] < spans[0][0]) {
        const float t0 = spans[0][0], t1 = spans[0][1];
        spans[0][0] = spans[1][0];
        spans[0][1] = spans[1][1];
        spans[1][0] = t0;
        spans[1][1] = t1;
    }
    // Walls fill the gaps between spans. For an edge from 0 to 100 with neighbours at 10 to 40 and
    // 60 to 120, the spans are 10 to 40 and 60 to 100, and the walls run from 0 to 10 and from 40
    // to 60.
    float at = left;
    for (uint32_t i = 0; i < n; ++i) {
        if (spans[i][0] > at) out->Add({{at, y}, {spans[i][0], y}});
        // Moves forward only, so a span lying inside the one before it cannot pull the sweep back
        // and add a wall over covered ground.
        if (spans[i][1] > at) at = spans[i][1];
    }
    if (right > at) out->Add({{at, y}, {right, y}});
}

// Every wall of plane 0: sides without a portal (unless they are a point) and the parts of
// the top and bottom edges that no neighbour covers.
void PathCollectWallSegments(const PathPlane& plane, Array<WallSegment>* out) {
    for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
        const PathTrapezoid& t = plane.trapezoids[i];
        if (t.leftPortal == PathNoPortalIndex && !(t.bottomLeftX == t.topLeftX && t.bottomY == t.topY))
            out->Add({{t.bottomLeftX, t.bottomY}, {t.topLeftX, t.topY}});
        if (t.rightPortal == PathNoPortalIndex && !(t.bottomRightX == t.topRightX && t.bottomY == t.topY))
            out->Add({{t.topRightX, t.topY}, {t.bottomRightX, t.bottomY}});
        float cover[2][2];
        uint32_t n = 0;
        // An upper neighbour meets this trapezoid along its own bottom edge, so its bottom corners
        // give the cover; for the lower ones it is the top corners.
        for (const PathTrapezoid* u : t.upper)
            if (u) {
                cover[n][0] = u->bottomLeftX;
                cover[n][1] = u->bottomRightX;
                ++n;
            }
        EdgeWalls(t.topLeftX, t.topRightX, t.topY, cover, n, out);
        n = 0;
        for (const PathTrapezoid* l : t.lower)
            if (l) {
                cover[n][0] = l->topLeftX;
                cover[n][1] = l->topRightX;
                ++n;
            }
        EdgeWalls(t.bottomLeftX, t.bottomRightX, t.bottomY, cover, n, out);
    }
}

// Collects quads in one vertex and index batch and turns full batches into geosets. The user must
// call Flush after the last quad, or the rest is lost, and must close the geosets.
struct Builder {
    Array<float> vertices; // x, y, z
    Array<uint16_t> indices;
    Array<HGrGeoset> geosets;

    void Flush() {
        if (indices.Count() == 0) return;
        HGrGeoset g = GrGeosetCreate(vertices.Count() / 3, GrFvfPosition, vertices.Data(), indices.Count(),
                                     indices.Data(), 0);
        // A batch whose geoset cannot be created is dropped, and building goes on with empty
        // arrays.
        if (g != HGrGeoset::None) geosets.Add(g);
        vertices.Truncate(0);
        indices.Truncate(0);
    }
    void Quad(const WallSegment& s) {
        // Must come before base is taken: a flush empties the vertices, and the indices of the new
        // batch start again at 0.
        if (indices.Count() + 6 > kMaxIndices) Flush();
        // The height is read at both ends, so the wall follows a slope. At altitude 50 it reaches
        // from -50 to 150.
        const float za = s_altitude(s.a.x, s.a.y, 0, 10.0f), zb = s_altitude(s.b.x, s.b.y, 0, 10.0f);
        const uint32_t base = vertices.Count() / 3;
        const float v[12] = {s.a.x, s.a.y, za - kWallHalfHeight, s.a.x, s.a.y, za + kWallHalfHeight,
                             s.b.x, s.b.y, zb + kWallHalfHeight, s.b.x, s.b.y, zb - kWallHalfHeight};
        for (float f : v) vertices.Add(f);
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        for (uint16_t i : idx) indices.Add(uint16_t(base + i));
    }
};

HGrMaterial DebugMaterial(Color32 color) {
    HGrTexture texture = GrTextureCreateSolid(&color);
    const uint32_t op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    // The texture handle is closed whether or not the material was created; only the material goes
    // to the caller, who must close it.
    if (texture != HGrTexture::None) GrTextureClose(texture);
    return material;
}

} // namespace

// With build 0 the model is closed. Otherwise an existing model only gets the new colour and keeps
// its geometry, so to rebuild the walls call first with build 0 and then with build set.
void PathSetDebugModel(PathContext* context, uint32_t build, Color32 color) {
    ED_ASSERT(context != nullptr, kSource, 200);
    if (!build) {
        if (context->debugModel != HGrModel::None) GrModelClose(context->debugModel);
        context->debugModel = HGrModel::None;
        return;
    }
    HGrMaterial material = DebugMaterial(color);
    // Without a material nothing changes, and a model that exists keeps its colour.
    if (material == HGrMaterial::None) return;
    if (context->debugModel != HGrModel::None) {
        GrModelSetMaterial(context->debugModel, material);
        GrMaterialClose(material);
        return;
    }
    const PathMap& map = *context->map;
    Builder b;
    b.vertices.SetStep(3 * 1024);
    b.indices.SetStep(1024);
    if (map.planes.Count()) {
        Array<WallSegment> walls;
        walls.SetStep(256);
        PathCollectWallSegments(map.planes[0], &walls);
        for (const WallSegment& s : walls) b.Quad(s);
    }
    // Turns the last, partly filled batch into a geoset; it does nothing if there were no walls.
    b.Flush();
    // A circle stands in every cell it reaches: draw each once.
    std::vector<PathObstacleCircle> circles(map.obstacles.circles.begin(), map.obstacles.circles.end());
    // Sorting by x, y and radius puts equal circles side by side, so comparing with the previous
    // one finds all repeats. It works on a copy, and the map's own order stays.
    std::sort(circles.begin(), circles.end(), [](const PathObstacleCircle& a, const PathObstacleCircle& b) {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.radius < b.radius;
    });
    for (size_t i = 0; i < circles.size(); ++i) {
        const PathObstacleCircle& c = circles[i];
        if (i && c.x == circles[i - 1].x && c.y == circles[i - 1].y && c.radius == circles[i - 1].radius) continue;
        // Written as a negation so that a NaN radius is refused together with zero and negative
        // ones.
        if (!(c.radius > 0.0f) || !std::isfinite(c.radius) || !std::isfinite(c.x) || !std::isfinite(c.y)) continue;
        const float altitude = s_altitude(c.x, c.y, 0, 10.0f);
        // The cylinder ends at the altitude of its centre, while the walls rise 100 above theirs.
        const float centre[2] = {c.x, c.y}, z[2] = {altitude - kWallHalfHeight, altitude};
        HGrGeoset g = GrGeosetCreateCylinder(centre, z, c.radius, kCylinderSides);
        if (g != HGrGeoset::None) b.geosets.Add(g);
    }
    // With no walls and no circles there is nothing to build, and the context stays without a
    // model.
    if (b.geosets.Count()) {
        Array<uintptr_t> geometries;
        Array<HGrMaterial> materials;
        // The two arrays run in parallel, one entry per geoset, all with the same material.
        for (HGrGeoset g : b.geosets) {
            geometries.Add(uintptr_t(g));
            materials.Add(material);
        }
        HGrModel model = GrModelCreate(geometries.Count(), geometries.Data(), materials.Data(), nullptr, nullptr);
        if (model != HGrModel::None) {
            // The model takes its transform while identity is on top of the stack, so it does not
            // depend on what the caller left there. The pop restores that.
            GrTransPush(GrStackObject);
            GrTransLoadIdentity(GrStackObject);
            GrModelSetTransform(model, 0);
            GrTransPop(GrStackObject, 1);
        }
        context->debugModel = model;
        // These handles are closed whether or not the model was created, but only after the
        // creation call has used them.
        for (HGrGeoset g : b.geosets) GrGeosetClose(g);
    }
    GrMaterialClose(material);
}

void PathAddDebugModel(const PathContext* context, Array<HGrModel>* drawList) {
    ED_ASSERT(context != nullptr && drawList != nullptr, kSource, 250);
    if (context->debugModel != HGrModel::None) drawList->Add(context->debugModel);
}

// ---- Raster -------------------------------------------------------------------------------

void PathRasterize(const PathContext* context, uint32_t* width, uint32_t* height, Array<uint8_t>* grid) {
    // In the grid 1 means blocked and 0 means walkable. Only plane 0 is drawn, and a map without
    // planes stays fully blocked.
    ED_ASSERT(context != nullptr && width != nullptr && height != nullptr && grid != nullptr, kSource, 257);
    Rect rect;
    MapGetRect(&rect);
    // Computed in double and rounded to the nearest cell: a map 9600 wide gives 100 columns.
    const double w = std::round((double(rect.right) - rect.left) / kRasterCell);
    const double h = std::round((double(rect.bottom) - rect.top) / kRasterCell);
    // A rectangle no map has (reversed, not finite, or more cells than a terrain has samples)
    // gives no raster.
    if (!(w >= 0 && h >= 0 && w <= 65536 && h <= 65536 && w * h <= double(0x1000000))) {
        LogPrintfA(LogProblem, "PathRasterize: the map rectangle gives no raster");
        *width = *height = 0;
        grid->Truncate(0);
        return;
    }
    const uint32_t cols = uint32_t(w), rows = uint32_t(h);
    *width = cols;
    *height = rows;
    grid->Truncate(0);
    grid->Grow(cols * rows, cols * rows);
    // Every cell starts blocked, and the trapezoids below clear the ones they cover.
    for (uint32_t i = 0; i < cols * rows; ++i) (*grid)[i] = 1;
    const PathMap& map = *context->map;
    if (!map.planes.Count()) return;
    const PathPlane& plane = map.planes[0];
    for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
        const PathTrapezoid& t = plane.trapezoids[i];
        // A flat trapezoid has no area, and its zero height would be a divisor below.
        if (t.topY == t.bottomY) continue;
        const float v[6] = {t.topY, t.bottomY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX};
        bool finite = true;
        for (float f : v) finite = finite && std::isfinite(f);
        if (!finite) continue;
        // Hides the output parameter of the same name, which has already been written.
        const double height = double(t.topY) - t.bottomY;
        // How far the left side moves in x per row. A side going from 100 at the top to 292 at the
        // bottom over a height of 192 moves 96 per row.
        const double leftStep = (double(t.bottomLeftX) - t.topLeftX) / height * kRasterCell;
        const double rightStep = (double(t.bottomRightX) - t.topRightX) / height * kRasterCell;
        // Row k lies at top y - 96 k while that stays above the bottom; rows outside the grid
        // are clipped.
        const double rowCount = std::ceil(height / kRasterCell);
        // Row 0 lies at rect.bottom, the largest y, and rows count downwards in y. With
        // rect.bottom 960, topY 864 and bottomY 600 the first row is 1, and ceil(264 / 96) = 3
        // rows are filled.
        const double firstRow = std::floor((double(rect.bottom) - t.topY) / kRasterCell);
        const double kFrom = std::fmax(0.0, -firstRow), kTo = std::fmin(rowCount, double(rows) - firstRow);
        for (double k = kFrom; k < kTo; k += 1.0) {
            // Clipping was done in double, so the sum is within the grid before it is cast to
            // unsigned.
            const uint32_t row = uint32_t(firstRow + k);
            const double left = t.topLeftX + leftStep * k, right = t.topRightX + rightStep * k;
            const double span = right - left;
            // The sides have crossed on this row, so there is nothing to fill.
            if (span < 0) continue;
            const double firstCol = std::floor((left - rect.left) / kRasterCell);
            // The last column is included. With rect.left 0, left 100 and a span of 200, columns 1
            // to 3 are cleared.
            const double lastCol = firstCol + std::floor(span / kRasterCell);
            // Cuts off columns outside the grid, which would otherwise write into a neighbouring
            // row or past the array.
            const double c0 = std::fmax(firstCol, 0.0), c1 = std::fmin(lastCol, double(cols) - 1);
            for (double c = c0; c <= c1; c += 1.0) (*grid)[row * cols + uint32_t(c)] = 0;
        }
    }
}
