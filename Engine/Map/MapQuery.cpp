// MapQuery: facade forwards to the terrain, cube maps and water of the current map.
#include "Engine/Map/MapQuery.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Terrain/TrnMap.h"

namespace {
// Answers questions about the current map and passes commands to its parts: terrain, props, paths,
// sight, water, cube maps and environment. Functions that need the map look up its record afresh,
// cast one of the record's untyped pointers to the real type and forward the call, so little is
// stored here beyond one fallback cube map set. Where a part is absent, most functions return a
// neutral value such as 0, None or null, while a few assert that it exists. MapQueryAltitude,
// MapFindPath and MapWalk hand over to the path engine object when it is active and otherwise use
// the terrain, props and path context. Plane 0 stands for the terrain, and other planes are
// resolved to a prop and one of its planes.
constexpr char kSource[] = "MapQuery";
} // namespace

// Needs a current map that has a terrain; there is no empty span to fall back on.
void MapBeginHeightSpan(ITerrain::GridSpanIter* iterator, const ITerrain::SampleRect& rect) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr && map->terrain != nullptr && iterator != nullptr, kSource, 10);
    iterator->Begin(static_cast<const ITerrain::CTerrain*>(map->terrain), rect);
}

// Hands on the handle from the cube map set without duplicating it here. MapTerrainCubeMapAt makes
// a duplicate for its own callers.
HGrTextureCube MapGetCubeMapAt(const Vector3& position) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, 20);
    // The static is initialised on the first call that gets here and then kept, so later maps
    // without cube maps share the same set instead of creating one each.
    if (!map->cubeMap) {
        // A map of a form without cube maps: one grey texture for the process.
        static CubeMapSet* fallback = CubeMapCreate();
        return CubeMapGetNearest(fallback, position);
    }
    return CubeMapGetNearest(static_cast<CubeMapSet*>(map->cubeMap), position);
}

// Tests for a map first because MapGetCubeMapAt asserts one, so this variant is the one to call
// when no map may be loaded. The result is a duplicate handle that belongs to the caller.
HGrTexture MapTerrainCubeMapAt(float x, float y, float z) {
    if (!MapGetCurrent()) return HGrTexture::None;
    const HGrTextureCube cube = MapGetCubeMapAt(Vector3{x, y, z});
    if (cube == HGrTextureCube::None) return HGrTexture::None;
    HandleRecord* copy = HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(cube)));
    return static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(copy));
}

// An index past the end and an empty sample slot both give None, so None does not mark the end of
// the list. A valid result is a duplicate, separate from the handle the set keeps.
HGrTextureCube MapGetCubeMap(uint32_t index) {
    MapRecord* map = MapGetCurrent();
    if (!map || !map->cubeMap) return HGrTextureCube::None;
    const CubeMapSet* set = static_cast<const CubeMapSet*>(map->cubeMap);
    // The range test must stay first: the short circuit keeps the sample from being read with a
    // bad index.
    if (index >= set->samples.Count() || set->samples[index].texture == HGrTextureCube::None)
        return HGrTextureCube::None;
    HandleRecord* copy =
        HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(set->samples[index].texture)));
    return static_cast<HGrTextureCube>(reinterpret_cast<uintptr_t>(copy));
}

// Unlike the nearest lookup, a map without cube maps gives None here and not the grey fallback.
HGrTextureCube MapGetGlobalCubeMap() {
    MapRecord* map = MapGetCurrent();
    if (!map || !map->cubeMap) return HGrTextureCube::None;
    return CubeMapGetGlobal(static_cast<CubeMapSet*>(map->cubeMap), 1);
}

// A map without water reports 0.0, which a caller cannot tell from water lying at level 0.
float MapGetWaterLevel() {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, 40);
    return map->water ? MapWaterGetLevel(static_cast<const MapWater*>(map->water)) : 0.0f;
}

// ---- Ground, paths and picking ----

#include "Base/rtl/Log.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PeApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/StApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnQuery.h"

#include <cmath>

namespace {

// Size of the stack buffer in MapPathDistance, also passed to PathFind as its capacity; the two
// must stay equal.
constexpr uint32_t kMaxPathPoints = 20;

// The number passed in is an identifier for the assert at each call site, not a real source line,
// so new callers should pick an unused one.
MapRecord* Current(uint32_t line) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, line);
    return map;
}

// Gives the path engine object only when it exists and is active. Null tells the caller to use the
// map's own terrain and path context.
PeObject* ActiveLibrary(const MapRecord* map) {
    auto* pe = static_cast<PeObject*>(map->pathEngine);
    return pe && PeIsActive(pe) ? pe : nullptr;
}

// Checks x and y only and logs the caller's name on failure. It runs ahead of the geometry because
// NaN fails every ordered comparison and would slip through the range tests.
bool Finite(const PathPos& p, const char* what) {
    if (std::isfinite(p.x) && std::isfinite(p.y)) return true;
    LogPrintfA(LogProblem, "%s: position is not finite", what);
    return false;
}

// Squared distance in the ground plane, ignoring the plane number: (0,0) to (3,4) gives 25.
// Callers take the root only where they need a length.
float Dist2(const PathPos& a, const PathPos& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

} // namespace

// Altitude runs downwards: the default normal points to negative z, and the smaller of two
// altitudes is the higher surface. Both output pointers may be null. The terrain is queried first,
// and a position on a prop plane then refines that value. A return of 0 can still leave the
// terrain altitude in the output, when the plane could not be resolved.
uint32_t MapQueryAltitude(const PathPos& position, float* altitude, float searchHeight, Vector3* normal) {
    MapRecord* map = Current(100);
    if (!Finite(position, "MapQueryAltitude")) {
        if (altitude) *altitude = 0.0f;
        if (normal) *normal = Vector3{0.0f, 0.0f, -1.0f};
        return 0;
    }
    // This branch answers alone: the plane number and search height are not used, and the normal
    // is straight up.
    if (PeObject* pe = ActiveLibrary(map)) {
        if (normal) *normal = Vector3{0.0f, 0.0f, -1.0f};
        float a = 0.0f;
        const uint32_t ok = PeQueryAltitude(pe, position.x, position.y, &a);
        if (altitude) *altitude = ok ? a : 0.0f;
        return ok ? 1u : 0u;
    }
    const Rect& r = map->params.rect;
    float x = position.x, y = position.y;
    // A point outside is logged and pulled to one unit inside the edge, not rejected. With a
    // rectangle from 0 to 96, x = 120 becomes 95 and x = -5 becomes 1, while x = 96 lies on the
    // edge and stays. The inset shrinks to the rectangle's own size when that is below one unit.
    if (x < r.left || y < r.top || x > r.right || y > r.bottom) {
        LogPrintfA(LogProblem, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", double(x),
                   double(y), position.plane, double(r.left), double(r.top), double(r.right), double(r.bottom));
        const float mx = std::fmin(1.0f, r.right - r.left), my = std::fmin(1.0f, r.bottom - r.top);
        x = std::fmin(std::fmax(x, r.left + mx), r.right - mx);
        y = std::fmin(std::fmax(y, r.top + my), r.bottom - my);
    }
    float ground = 0.0f;
    uint32_t result = 0;
    if (map->terrain) {
        // A negative search height is raised to 0 for the terrain only; the prop query below
        // receives the caller's value unchanged.
        const ITerrain::TrnQueryPoint point{x, y, searchHeight < 0.0f ? 0.0f : searchHeight};
        result = ITerrain::TerrainQueryAltitude(static_cast<const ITerrain::CTerrain*>(map->terrain), point, &ground,
                                                normal);
    }
    // Resets the ground after a miss, since it also serves as the base height for the prop query.
    if (!result) ground = 0.0f;
    if (altitude) *altitude = ground;
    if (position.plane == 0) return result;
    // The normal found above belongs to the terrain beneath, so for a prop plane it is replaced by
    // straight up.
    if (normal) *normal = Vector3{0.0f, 0.0f, -1.0f};
    // Without an altitude output the prop is never looked at, and the result tells only whether
    // the terrain was found.
    if (!altitude) return result;
    uint32_t propIndex = 0, propPlane = 0;
    if (!map->path || !map->props ||
        !PathGetProp(static_cast<const PathContext*>(map->path), position.plane, &propIndex, &propPlane))
        return 0;
    // Starts from the ground so the higher surface can be chosen afterwards: a plane at -120 over
    // ground at -100 gives -120, and a plane at -80 gives -100.
    float plane = ground;
    if (!Props::QueryPlaneAltitude(static_cast<const Props*>(map->props), propIndex, propPlane,
                                   Vector3{x, y, ground}, searchHeight, &plane))
        return 0;
    *altitude = std::fmin(plane, ground);
    // Success here rests on the prop plane alone; the terrain query may have missed, in which case
    // the ground counted as 0.
    return 1;
}

// Drops the success flag. A failed terrain query on plane 0 reads as 0.0, and a prop plane that
// cannot be resolved reads as the terrain altitude.
float MapGetAltitude(const PathPos& position, float searchHeight) {
    float altitude = 0.0f;
    MapQueryAltitude(position, &altitude, searchHeight, nullptr);
    return altitude;
}

// Length of the walkable path, with limit + 1 meaning too far, unreachable or invalid. For a limit
// of 1000 those cases all give 1001, so callers can test for a result above the limit. The
// straight-line result is not capped.
float MapPathDistance(const PathPos& a, const PathPos& b, float limit, uint32_t straight) {
    MapRecord* map = Current(150);
    if (!Finite(a, "MapPathDistance") || !Finite(b, "MapPathDistance")) return limit + 1.0f;
    // Puts the endpoints in a fixed order, higher plane first and then larger y, so that asking
    // from a to b or from b to a runs the same search. If both are equal, the caller's order
    // stands.
    const bool aFirst = a.plane > b.plane || (a.plane == b.plane && a.y >= b.y);
    const PathPos& first = aFirst ? a : b;
    const PathPos& second = aFirst ? b : a;
    const float d2 = Dist2(first, second);
    // Two points on one plane and at most one unit apart count as directly connected, which saves
    // a search.
    if (straight || (first.plane == second.plane && d2 <= 1.0f)) return std::sqrt(d2);
    PathPos points[kMaxPathPoints];
    uint32_t count = 0;
    if (map->path)
        PathFind(static_cast<PathContext*>(map->path), first, second, limit + 500.0f, kMaxPathPoints, &count, points);
    // Also covers a map without path data, as the count then keeps its initial 0.
    if (count == 0) return limit + 1.0f;
    float length = 0.0f;
    PathPos previous = first;
    for (uint32_t i = 0; i < count; ++i) {
        length += std::sqrt(Dist2(previous, points[i]));
        previous = points[i];
    }
    // Closes the gap from the last path point to the end; it adds nothing if the path already
    // stops there.
    length += std::sqrt(Dist2(previous, second));
    return std::fmin(length, limit + 1.0f);
}

// Makes a straight walk end exactly on the goal, plane included, and returns the new count, which
// stays at least 1. Take a goal of (5,10) on plane 2 and a walk ending (5,8), (5,10.5): the last
// point becomes the goal, (5,8) shares its x and moves to plane 2, and its different y ends the
// loop with the count unchanged. Had that point been (5,10), it would have merged and the count
// dropped by one.
uint32_t MapEndWalkOnGoal(PathPos* points, uint32_t count, const PathPos& to) {
    ED_ASSERT(points != nullptr && count != 0, kSource, 175);
    points[count - 1] = to;
    // Going back from the point before the goal: a point on the goal's x line moves onto the
    // goal's plane; one on the goal itself merges into it; the first elsewhere ends the walk.
    while (count >= 2 && points[count - 2].x == to.x) {
        points[count - 2].plane = to.plane;
        if (points[count - 2].y != to.y) break;
        points[count - 2] = to;
        --count;
    }
    return count;
}

// Tries the cheap answer first: a direct walk towards the goal, then a full search if the walk is
// blocked. A count of 0 means no path, and points then holds nothing usable.
void MapFindPath(const PathPos& from, const PathPos& to, float limit, uint32_t maxCount, uint32_t* count,
                 PathPos* points) {
    ED_ASSERT(count != nullptr && points != nullptr && maxCount != 0, kSource, 180);
    MapRecord* map = Current(181);
    *count = 0;
    if (!Finite(from, "MapFindPath") || !Finite(to, "MapFindPath")) return;
    // The limit is on the squared distance, so about 0.00035 units. Returning here also keeps the
    // division by distance below away from zero. The planes are not compared.
    if (Dist2(from, to) <= 1.1920929e-7f) {
        points[0] = to;
        *count = 1;
        return;
    }
    // The caller's distance limit is not passed on in this branch.
    if (PeObject* pe = ActiveLibrary(map)) {
        PeFindPath(pe, from, to, maxCount, count, points);
        return;
    }
    auto* path = static_cast<PathContext*>(map->path);
    if (!path) return;
    const float distance = std::sqrt(Dist2(from, to));
    const Vector2 direction{(to.x - from.x) / distance, (to.y - from.y) / distance};
    // The walk gets its own counter so that a rejected attempt leaves the caller's count at 0 for
    // the search that follows.
    uint32_t walked = 0;
    // Walks half a unit past the goal, so that rounding cannot leave the end just short of the
    // distance tested next. A goal 10 units away is walked for 10.5.
    PathWalk(path, from, direction, distance + 0.5f, 1, maxCount, &walked, points);
    // The walk counts only if it covered the full distance, ended on the goal's plane and the goal
    // itself is on the map. The overshoot is then replaced by the exact goal.
    if (walked && std::sqrt(Dist2(points[walked - 1], from)) >= distance && points[walked - 1].plane == to.plane &&
        PathIsPositionOnMap(path, to)) {
        *count = MapEndWalkOnGoal(points, walked, to);
        return;
    }
    // Writes into the same buffer, over any points left by the rejected walk.
    PathFind(path, from, to, limit, maxCount, count, points);
}

// The vector holds both direction and length. Without the path engine it is split into a unit
// direction and a distance; with it, the vector goes through whole, zero length included.
void MapWalk(const PathPos& start, const Vector2& vector, uint32_t flag, uint32_t maxCount, uint32_t* count,
             PathPos* points) {
    ED_ASSERT(maxCount != 0 && count != nullptr && points != nullptr, kSource, 220);
    MapRecord* map = Current(221);
    *count = 0;
    // The vector is wrapped in a position merely to reuse the same finite check.
    if (!Finite(start, "MapWalk") || !Finite(PathPos{vector.x, vector.y, 0, 0}, "MapWalk")) return;
    if (PeObject* pe = ActiveLibrary(map)) {
        PeTrace(pe, start, vector, flag, maxCount, count, points);
    } else {
        const float length = std::sqrt(vector.x * vector.x + vector.y * vector.y);
        // A zero vector has no direction and would divide by zero, so standing still yields the
        // start as the one point.
        if (length == 0.0f) {
            points[0] = start;
            *count = 1;
        } else if (map->path) {
            // As in MapFindPath, half a unit is added: a vector of (3,4) becomes direction (0.6,
            // 0.8) and distance 5.5. Here the overshoot is not trimmed.
            PathWalk(static_cast<PathContext*>(map->path), start, Vector2{vector.x / length, vector.y / length},
                     length + 0.5f, flag, maxCount, count, points);
        }
    }
    ED_ASSERT(*count <= maxCount, kSource, 235);
}

// Finds where a ray meets the props or the terrain, and the path plane at that spot. On failure
// hit is the origin of the world and plane is 0.
uint32_t MapPick(const Vector3& origin, const Vector3& direction, Vector3* hit, uint32_t* plane) {
    ED_ASSERT(hit != nullptr && plane != nullptr, kSource, 240);
    MapRecord* map = Current(241);
    *hit = Vector3{0.0f, 0.0f, 0.0f};
    *plane = 0;
    const float values[6] = {origin.x, origin.y, origin.z, direction.x, direction.y, direction.z};
    for (float v : values)
        if (!std::isfinite(v)) {
            LogPrintfA(LogProblem, "MapPick: ray is not finite");
            return 0;
        }
    // Reach of the ray, counted in lengths of the direction vector, so it is in world units only
    // for a unit vector. The same variable passes through both tests and finally places the hit.
    float distance = 25000.0f;
    uint32_t found = 0;
    if (map->props) {
        uint32_t index = 0, surface = 0;
        if (Props::IntersectVisible(static_cast<const Props*>(map->props), origin, direction, &distance, &index,
                                    &surface)) {
            // Surface numbers from the prop test start at 1 while prop planes start at 0, so
            // surface 1 asks for plane 0.
            found = 1;
            *plane = map->path ? PathFindPropPlane(static_cast<const PathContext*>(map->path), index, surface - 1) : 0;
        }
    }
    // Runs after the props so that it starts from the distance they left. A hit here overrides the
    // prop and puts the plane back to the terrain's 0.
    if (map->terrain &&
        ITerrain::TerrainIntersectRay(static_cast<const ITerrain::CTerrain*>(map->terrain), origin, direction,
                                      &distance)) {
        found = 1;
        *plane = 0;
    }
    if (!found) return 0;
    *hit = Vector3{origin.x + distance * direction.x, origin.y + distance * direction.y,
                   origin.z + distance * direction.z};
    return 1;
}

// Returns 0 when there is no answer: a bad position, an unresolved plane, a point off the terrain
// or a prop model with none of the tested flags.
uint32_t MapGetSurfaceKind(const PathPos& position) {
    MapRecord* map = Current(270);
    if (!Finite(position, "MapGetSurfaceKind")) return 0;
    if (position.plane != 0) {
        uint32_t propIndex = 0, propPlane = 0;
        if (!map->path || !map->props ||
            !PathGetProp(static_cast<const PathContext*>(map->path), position.plane, &propIndex, &propPlane))
            return 0;
        const HModel model = Props::GetModel(static_cast<const Props*>(map->props), propIndex);
        if (model == HModel::None) return 0;
        const uint32_t flags = ModelGetFileFlags(model);
        // The model handle obtained above is owned here and must be closed once the flags are
        // read.
        HandleClose(reinterpret_cast<HandleRecord*>(model));
        // The order sets the priority: flags 0x110 give 28, not 40, because 0x100 is tested first.
        return (flags & 0x100) ? 28u : (flags & 0x10) ? 40u : (flags & 0x80) ? 12u : 0u;
    }
    if (!map->terrain) return 0;
    const auto* terrain = static_cast<const ITerrain::CTerrain*>(map->terrain);
    int32_t column = 0, row = 0;
    if (!ITerrain::TerrainWorldToSample(terrain, position.x, position.y, &column, &row)) return 0;
    // Keeps bits 2 to 5, giving multiples of 4 up to 60: 0x2B becomes 40. A masked value of 0 is
    // reported as 4, so 0 stays free to mean no answer.
    const uint32_t kind = ITerrain::TerrainGetSampleMaterial(terrain, uint32_t(column), uint32_t(row)) & 0x3Cu;
    return kind ? kind : 4u;
}

uint32_t MapIsPositionOnMap(const PathPos& position) {
    MapRecord* map = Current(300);
    if (!Finite(position, "MapIsPositionOnMap") || !map->path) return 0;
    return PathIsPositionOnMap(static_cast<PathContext*>(map->path), position);
}

uint32_t MapIsPositionClear(const PathPos& position) {
    MapRecord* map = Current(306);
    if (!Finite(position, "MapIsPositionClear") || !map->path) return 0;
    return PathIsPositionClear(static_cast<PathContext*>(map->path), map->params.rect, position);
}

uint32_t MapIsPathCurrent() {
    MapRecord* map = Current(312);
    return map->path ? PathIsCurrent(static_cast<const PathContext*>(map->path)) : 0u;
}

// Returns 1 when something blocks the segment, with fraction as the position of the nearest block,
// from 0 at the start to 1 at the end. The sight record is asked first, and bit 0x10 of kinds adds
// the terrain.
uint32_t MapSightTest(const Vector3& from, const Vector3& to, uint32_t kinds, float* fraction, float radius) {
    ED_ASSERT(fraction != nullptr, kSource, 320);
    MapRecord* map = Current(321);
    if (from.x == to.x && from.y == to.y && from.z == to.z) return 0;
    uint32_t hit = 0;
    *fraction = 1.0f;
    if (map->sight)
        hit = SightQueryLine(static_cast<SightRecord*>(map->sight), from.x, from.y, from.z, to.x, to.y, to.z, kinds,
                             fraction, radius);
    if ((kinds & 0x10) && map->terrain) {
        float t = 1.0f;
        // Keeps the nearer block: sight at 0.6 and terrain at 0.4 give 0.4. The test of hit lets a
        // terrain contact exactly at the end, where t is 1, still count.
        if (ITerrain::TerrainIntersectSegmentTo(static_cast<const ITerrain::CTerrain*>(map->terrain), from, to, &t) &&
            (!hit || t < *fraction)) {
            hit = 1;
            *fraction = t;
        }
    }
    return hit;
}

void MapSetSightState(int32_t key, uint32_t value) {
    MapRecord* map = Current(340);
    if (map->sight) SightSetState(static_cast<SightRecord*>(map->sight), key, value);
}

// The distance goes to the terrain test as the caller left it, with no range set here; MapPick
// seeds its own with 25000.
uint32_t MapIntersectTerrain(const Vector3& origin, const Vector3& direction, float* distance) {
    MapRecord* map = Current(345);
    if (!map->terrain) return 0;
    return ITerrain::TerrainIntersectRay(static_cast<const ITerrain::CTerrain*>(map->terrain), origin, direction,
                                         distance);
}

// Straight up is written before the checks, so a prop plane, a missing terrain or a bad position
// still leaves a usable normal.
void MapGetGroundNormal(const PathPos& position, Vector3* normal, float radius) {
    ED_ASSERT(normal != nullptr, kSource, 352);
    MapRecord* map = Current(353);
    *normal = Vector3{0.0f, 0.0f, -1.0f};
    if (position.plane != 0 || !map->terrain || !Finite(position, "MapGetGroundNormal")) return;
    // The averaging radius travels in the z component of the vector, which is not a height here.
    ITerrain::TrnQueryNormalAverage(static_cast<const ITerrain::CTerrain*>(map->terrain),
                                    Vector3{position.x, position.y, radius}, normal);
}

// ---- One-to-one forwards ----

#include "Engine/Map/EnvApi.h"
#include "Engine/Terrain/TrnUpdate.h"

// Stricter than MapQueryAltitude: it neither clamps the point nor checks it for finite values,
// passes a negative search height on, and asserts when the query fails.
float MapGetTerrainAltitude(float x, float y, float searchHeight) {
    MapRecord* map = Current(400);
    ED_ASSERT(map->terrain != nullptr, kSource, 401);
    float altitude = 0.0f;
    const uint32_t ok = ITerrain::TerrainQueryAltitude(static_cast<const ITerrain::CTerrain*>(map->terrain),
                                                       ITerrain::TrnQueryPoint{x, y, searchHeight}, &altitude, nullptr);
    ED_ASSERT(ok != 0, kSource, 405);
    return altitude;
}

// Level 0 cells are 3072 units wide and level 1 cells 96, so one coarse cell spans 32 fine ones
// along each side.
void MapGetGridSpacing(uint32_t level, float* width, float* height) {
    ED_ASSERT(width != nullptr && height != nullptr, kSource, 410);
    const float size = level == 0 ? 3072.0f : level == 1 ? 96.0f : 0.0f;
    *width = size;
    *height = size;
    // Checked after the writes, so an unknown level has already set both outputs to 0.
    ED_ASSERT(level <= 1, kSource, 414);
}

void MapSetTerrainUpdateEnabled(uint32_t enabled) {
    MapRecord* map = Current(418);
    if (map->terrain) ITerrain::TrnSetUpdateEnabled(static_cast<ITerrain::CTerrain*>(map->terrain), enabled);
}

void MapSetTerrainUpdateMode(uint32_t mode) {
    MapRecord* map = Current(423);
    if (map->terrain) ITerrain::TrnSetUpdateMode(static_cast<ITerrain::CTerrain*>(map->terrain), mode);
}

// Goes from key to prop index to path plane, and quietly does nothing if any step fails.
void MapSetPropPlaneEnabled(uint16_t key, uint32_t plane, uint32_t enable) {
    MapRecord* map = Current(428);
    if (!map->props || !map->path) return;
    const int32_t index = Props::FindKey(static_cast<const Props*>(map->props), key);
    if (index < 0) return;
    auto* path = static_cast<PathContext*>(map->path);
    const uint32_t p = PathFindPropPlane(path, uint32_t(index), plane);
    // Plane 0 is the terrain, so going on with it would switch the ground instead of a prop plane.
    if (p == 0) return;
    if (enable)
        PathEnablePlane(path, p);
    else
        PathDisablePlane(path, p);
}

// On entry distance is the reach of the ray; on success it holds the hit distance. The index kept
// is that of the last prop whose model test succeeded, which is the nearest as long as that test
// refuses hits beyond the current distance.
uint32_t MapPickProp(const Vector3& origin, const Vector3& direction, float* distance, uint32_t* index) {
    ED_ASSERT(distance != nullptr && index != nullptr, kSource, 442);
    MapRecord* map = Current(443);
    if (!map->props) return 0;
    const auto* props = static_cast<const Props*>(map->props);
    uint32_t found = 0;
    for (uint32_t i = 0; i < Props::GetCount(props); ++i) {
        // The bounds test works on a copy, since touching the box must not shorten the reach
        // before the model itself is hit.
        float length = *distance;
        if (!Props::IntersectBounds(props, i, origin, direction, &length)) continue;
        if (!Props::IntersectModel(props, i, origin, direction, distance)) continue;
        *index = i;
        found = 1;
    }
    return found;
}

const wchar_t* MapGetPropModelName(uint32_t index) {
    MapRecord* map = Current(458);
    return map->props ? Props::GetModelName(static_cast<const Props*>(map->props), index) : nullptr;
}

void MapCyclePropRenderMode() {
    MapRecord* map = Current(463);
    if (map->props) Props::CycleRenderMode(static_cast<Props*>(map->props));
}

uint32_t MapGetWaterKind() {
    MapRecord* map = Current(468);
    return map->environment ? EnvGetWaterKind(static_cast<const EnvState*>(map->environment)) : 0u;
}

// Selector 0 reads the light info and 1 the base light info. Unlike the neighbouring functions, it
// requires the map to have an environment.
void MapGetLightInfo(uint32_t which, EnvLightInfo* out) {
    ED_ASSERT(out != nullptr && which <= 1, kSource, 480);
    MapRecord* map = Current(481);
    const auto* env = static_cast<const EnvState*>(map->environment);
    ED_ASSERT(env != nullptr, kSource, 483);
    if (which == 0)
        EnvGetLightInfo(env, out);
    else
        EnvGetBaseLightInfo(env, out);
}

void MapSelectLightZone(uint32_t zone) {
    MapRecord* map = Current(490);
    if (map->environment) EnvSelectLightZoneOf(static_cast<EnvState*>(map->environment), zone);
}

// The count is cleared first, so a null table always comes with a count of 0.
const uint32_t* MapGetMaterialTable(uint32_t* count) {
    ED_ASSERT(count != nullptr, kSource, 495);
    MapRecord* map = Current(496);
    *count = 0;
    return map->terrain ? ITerrain::TerrainGetMaterialTable(static_cast<const ITerrain::CTerrain*>(map->terrain), count)
                        : nullptr;
}

// ---- Further forwards ----

#include <limits>

// Infinity means nothing was hit, so a caller can compare the result with a distance directly. The
// outputs are preset to an infinite centre and zero radius before any early return.
float MapSweepCircle(const Vector2& start, const Vector2& vector, float radius, const Rect& searchRect,
                     Vector2* obstacleCentre, float* obstacleRadius) {
    ED_ASSERT(obstacleCentre != nullptr && obstacleRadius != nullptr, kSource, 520);
    MapRecord* map = Current(521);
    const float none = std::numeric_limits<float>::infinity();
    *obstacleCentre = Vector2{none, none};
    *obstacleRadius = 0.0f;
    const float values[5] = {start.x, start.y, vector.x, vector.y, radius};
    for (float v : values)
        if (!std::isfinite(v)) {
            LogPrintfA(LogProblem, "MapSweepCircle: position is not finite");
            return none;
        }
    if (!map->path) return none;
    return PathSweepCircle(static_cast<const PathContext*>(map->path), map->params.rect, start, vector, radius,
                           searchRect, obstacleCentre, obstacleRadius);
}

// The state is read from the path context itself: no debug model means switch on, otherwise off.
void MapTogglePathDebugModel(Color32 colour) {
    MapRecord* map = Current(540);
    auto* path = static_cast<PathContext*>(map->path);
    if (!path) return;
    PathSetDebugModel(path, path->debugModel == HGrModel::None ? 1u : 0u, colour);
}

// Appends to the array and returns only the number added: 3 entries before and 8 after give 5.
uint32_t MapQueryGroundLine(const Vector2& from, const Vector2& to, Array<Vector3>* out) {
    ED_ASSERT(out != nullptr, kSource, 550);
    MapRecord* map = Current(551);
    if (!map->terrain || !std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) ||
        !std::isfinite(to.y))
        return 0;
    const uint32_t before = out->Count();
    ITerrain::TrnQueryLine(static_cast<ITerrain::CTerrain*>(map->terrain), from, to, out);
    return out->Count() - before;
}

void MapGetTerrainSampleRect(ITerrain::SampleRect* out) {
    ED_ASSERT(out != nullptr, kSource, 560);
    MapRecord* map = Current(561);
    *out = map->terrain ? ITerrain::TerrainGetSampleRect(static_cast<const ITerrain::CTerrain*>(map->terrain))
                        : ITerrain::SampleRect{0, 0, 0, 0};
}

// Empties the array first, so it holds this line alone, or nothing if the query fails.
void MapQueryTerrainProfile(const Vector2& from, const Vector2& to, Array<Vector3>* out) {
    ED_ASSERT(out != nullptr, kSource, 565);
    out->Truncate(0);
    MapQueryGroundLine(from, to, out);
}

// Reports the far corner of the sample rectangle, which equals the number of columns and rows when
// the rectangle starts at 0.
uint32_t MapGetTerrainGridExtent(uint32_t* columns, uint32_t* rows) {
    ED_ASSERT(columns != nullptr && rows != nullptr, kSource, 566);
    MapRecord* map = Current(567);
    *columns = 0;
    *rows = 0;
    if (!map->terrain) return 0;
    const ITerrain::SampleRect r = ITerrain::TerrainGetSampleRect(static_cast<const ITerrain::CTerrain*>(map->terrain));
    *columns = uint32_t(r.x1);
    *rows = uint32_t(r.y1);
    return 1;
}

void MapSetTerrainRange(uint32_t kind) {
    MapRecord* map = Current(568);
    // An unknown kind is logged and leaves the present range as it was.
    if (kind > 1) {
        LogPrintfA(2, "MapSetTerrainRange: unknown range kind %u", kind);
        return;
    }
    if (!map->terrain) return;
    auto* terrain = static_cast<ITerrain::CTerrain*>(map->terrain);
    const float range = kind ? 5000.0f : 3000.0f;
    // The active radius and the view range take the same value, 3000 or 5000; change them
    // together.
    terrain->update.activeRadius = range;
    ITerrain::TrnSetViewRange(&terrain->update, range);
}

uint32_t MapQueryTerrainSamples(const Rect& rect, uint32_t alignment, ITerrain::SampleRect* out, int32_t* centre,
                                int32_t* size) {
    ED_ASSERT(out != nullptr, kSource, 570);
    // Covers the case where execution carries on past the assert.
    if (!out) return 0;
    MapRecord* map = Current(572);
    if (!map->terrain) return 0;
    return ITerrain::TerrainWorldRectToSamples(static_cast<const ITerrain::CTerrain*>(map->terrain), rect, alignment,
                                               out, centre, size);
}

void MapBeginMaterialSpan(ITerrain::ByteSpanIter* iterator, const ITerrain::SampleRect& rect) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr && map->terrain != nullptr && iterator != nullptr, kSource, 580);
    iterator->Begin(static_cast<const ITerrain::CTerrain*>(map->terrain), rect);
}

const uint16_t* MapGetTerrainTextureInfo(uint32_t* count) {
    ED_ASSERT(count != nullptr, kSource, 590);
    MapRecord* map = Current(591);
    *count = 0;
    return map->terrain ? ITerrain::TrnTexGetColors(static_cast<const ITerrain::CTerrain*>(map->terrain), count)
                        : nullptr;
}

HGrTexture MapGetTerrainLightTexture(uint32_t column, uint32_t row) {
    MapRecord* map = Current(600);
    if (!map->terrain) return HGrTexture::None;
    const auto* terrain = static_cast<const ITerrain::CTerrain*>(map->terrain);
    const ITerrain::SampleRect grid = ITerrain::TerrainGetSampleRect(terrain);
    // Uses the far corner as an exclusive limit, matching the extents from
    // MapGetTerrainGridExtent.
    if (column >= uint32_t(grid.x1) || row >= uint32_t(grid.y1)) return HGrTexture::None;
    return ITerrain::TrnTexGetLightTexture(terrain, column, row, nullptr);
}

void MapToggleTerrainDebug() {
    MapRecord* map = Current(610);
    if (map->terrain) {
        auto* terrain = static_cast<ITerrain::CTerrain*>(map->terrain);
        terrain->showBorders = terrain->showBorders ? 0u : 1u;
    }
}

namespace {

// The prop index of a key, or -1 (no props, unknown key).
int32_t PropOfKey(MapRecord* map, uint16_t key) {
    // Signed so that -1 can mark a miss; callers must test for it before casting to an unsigned
    // index.
    return map->props ? Props::FindKey(static_cast<const Props*>(map->props), key) : -1;
}

} // namespace

// 0xFFFFFFFF reports a missing prop; otherwise the value comes from the props code.
uint32_t MapRestorePropTexture(uint16_t key, uint32_t blitSlot) {
    MapRecord* map = Current(620);
    const int32_t index = PropOfKey(map, key);
    if (index < 0) return 0xFFFFFFFFu;
    return Props::RestoreTexture(static_cast<Props*>(map->props), uint32_t(index), blitSlot);
}

uint32_t MapPlayPropSequence(uint16_t key, uint32_t sequence, uint32_t flags) {
    MapRecord* map = Current(627);
    const int32_t index = PropOfKey(map, key);
    if (index < 0) return 0xFFFFFFFFu;
    return Props::PlaySequence(static_cast<Props*>(map->props), uint32_t(index), sequence, flags);
}

// Returns 0 on success, the reverse of the query functions above. The size in the parameter is not
// enforced by the language, so the caller must supply five values.
uint32_t MapSetPropColorAdjust(uint16_t key, const float values[5]) {
    ED_ASSERT(values != nullptr, kSource, 634);
    MapRecord* map = Current(635);
    const int32_t index = PropOfKey(map, key);
    if (index < 0) return 0xFFFFFFFFu;
    Props::SetColorAdjust(static_cast<Props*>(map->props), uint32_t(index), values);
    return 0;
}

// Follows the same result convention as MapSetPropColorAdjust.
uint32_t MapSetPropTextureCallback(uint16_t key, uint32_t user, PropTextureProc callback) {
    MapRecord* map = Current(642);
    const int32_t index = PropOfKey(map, key);
    if (index < 0) return 0xFFFFFFFFu;
    Props::SetTextureCallback(static_cast<Props*>(map->props), uint32_t(index), user, callback);
    return 0;
}

void MapFadeEnvironment(uint32_t fromTag, uint32_t toTag) {
    MapRecord* map = Current(650);
    if (map->environment) EnvFade(static_cast<EnvState*>(map->environment), fromTag, toTag, 0.0f);
}

// The four row textures are passed as a plain pointer, so a shorter array would not be caught at
// compile time.
void MapStartFireworks(const wchar_t* const rowTextures[4], const wchar_t* skyTexture, const wchar_t* sound,
                       uint32_t palette) {
    MapRecord* map = Current(655);
    if (map->environment)
        EnvFireworksStart(static_cast<EnvState*>(map->environment), rowTextures, skyTexture, sound, palette);
}

void MapStopFireworks() {
    MapRecord* map = Current(661);
    if (map->environment) EnvFireworksStop(static_cast<EnvState*>(map->environment));
}
