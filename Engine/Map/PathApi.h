// PathApi: path finding on the current map's path map (prefix Path).
//
// The map record keeps one PathContext (PathMap.h) per loaded map, made by the Path chunk's
// create or load callback and destroyed with the map. The functions take that context, check
// their pointer arguments (a null context or output is an assertion failure, source
// "PathApi") and report "not found" through their results. Chunk bytes are outside data: a
// Path chunk that is malformed or inconsistent in any way is refused (PathLoad returns null
// and the map loader reports the chunk); the queries never assert on loaded data.
// Main thread only; one query at a time per context; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Map/PathMap.h"
#include "Engine/Map/PathPos.h"

#include <cstdint>

class MsProgress;

constexpr uint32_t PathMagic = 0xEEFE704C;
constexpr uint32_t PathVersion = 12;
constexpr uint32_t PathStampInvalid = 0xFFFFFFFFu;

// Section tags of the chunk (a plane run's own tags are in PathBuild.h).
enum : uint32_t {
    PathSectionSeedPoints = 7,
    PathSectionPlanes = 8,
    PathSectionPropList = 12,
    PathSectionObstacles = 13,
    PathSectionChecksum = 14,
    PathSectionEnd = 255,
};

// ---- Lifetime and the Path chunk ----------------------------------------------------------

// An empty path map (no planes) holding the seed points.
PathContext* PathCreate(const uint32_t identity[4], uint32_t seedCount, const PathSeedPoint* seeds);
// Loads the Bloated form; null when the chunk is refused (logged). Other encodings are refused.
PathContext* PathLoad(const uint32_t identity[4], uint32_t encoding, const uint8_t* data, uint32_t size,
                      MsProgress* progress);
// Releases the debug model, the path map and the working state.
void PathDestroy(PathContext* context);

// The lists the path map builder works from, each grouped by plane in ascending order, and the
// prop list (entry p: the prop that owns plane p; entry 0 stands for the ground).
struct PathBuildInput {
    uint32_t segmentCount;
    const PathBuildSegment* segments;
    uint32_t portalCount;
    const PathBuildPortalDef* portals;
    uint32_t seedCount;
    const PathBuildSeed* seeds;
    uint32_t propCount;
    const uint16_t* props;
};
// Fills the build lists from the Stripped form's seed points (the map's path data gathering);
// 1 on success.
using PathGatherProc = uint32_t (*)(void* user, uint32_t seedCount, const PathSeedPoint* seeds, MsProgress* progress,
                                    PathBuildInput* build);
struct PathBloatInput {
    Rect mapRect;             // min x, min y, max x, max y
    PathGatherProc gather;    // null: build is used as given
    void* gatherUser;
    PathBuildInput build;
    uint32_t obstacleCount;   // circles of the placed objects (radius 0: no obstacle)
    const PathObstacleCircle* obstacles;
    uint32_t checksum;        // out: the checksum of the built data
};
// Reads a Stripped Path chunk and appends its Bloated form, built from the input, to out.
// 1 on success; on failure (logged) out holds a partial chunk for the caller to discard.
uint32_t PathBloat(uint32_t size, const uint8_t* data, PathBloatInput* input, MsProgress* progress,
                   Array<uint8_t>* out);

// Row callbacks of the chunk table (chunk type 8). Create makes an empty path map with the one
// seed (0, 0); load accepts the Bloated encoding.
void PathChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress, MapRecord* record);
uint32_t PathChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                       const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void PathChunkDestroy(uint32_t encoding, MapRecord* record);

// ---- Planes and props ---------------------------------------------------------------------

// The prop that owns a plane and the plane's number among that prop's planes; the ground
// answers PathNone twice. A plane out of range (it can come from the server) is logged and
// fails (0, both outputs PathNone).
uint32_t PathGetProp(const PathContext* context, uint32_t plane, uint32_t* propIndex, uint32_t* propPlane);
// The plane of a prop's walkable plane; 0 (the ground) when the prop has none.
uint32_t PathFindPropPlane(const PathContext* context, uint32_t propIndex, uint32_t propPlane);
// Close or open a plane to searches and walks through portals (plane in range, asserted).
void PathDisablePlane(PathContext* context, uint32_t plane);
void PathEnablePlane(PathContext* context, uint32_t plane);
// 1 unless the built data no longer matches its inputs.
uint32_t PathIsCurrent(const PathContext* context);

// ---- Trapezoid location -------------------------------------------------------------------

// The trapezoid under the point (x, y and plane are read), exactly; null when none.
const PathTrapezoid* FindTrapezoid(PathContext* context, const PathPos& position);
// The trapezoid holding the point, else the nearest within 50 units, else null.
const PathTrapezoid* FindBufferTrapezoid(PathContext* context, const PathPos& position);
// Locates the position (moved onto its trapezoid when only the tolerant walk found it); out
// takes the in plane and the trapezoid. On failure out is the in position with hint 0.
const PathTrapezoid* PathLocate(PathContext* context, const PathPos& in, PathPos* out);
// The nearest point of the trapezoid's boundary, its slanted sides inset by 0.01.
Vector2 PathSnapToTrapezoid(const Vector2& point, const PathTrapezoid& trapezoid);
// Squared distance from the point to the trapezoid: 0 strictly inside, else to the nearest edge.
float PathTrapezoidDistanceSq(const Vector2& point, const PathTrapezoid& trapezoid);

// ---- Positions ----------------------------------------------------------------------------

// 1 when the position lies on the path map, exactly or within 50 units.
uint32_t PathIsPositionOnMap(PathContext* context, const PathPos& position);
// 1 when the position lies on the path map exactly and in no obstacle circle.
uint32_t PathIsPositionClear(PathContext* context, const Rect& mapRect, const PathPos& position);
// The fraction of the vector at which a circle of the radius moving from start first touches
// an obstacle, searching the cells under the walk rectangle; +infinity when none, 0 when it
// overlaps one at the start. The obstacle's centre and radius go out ((+inf, +inf) and 0 when
// none).
float PathSweepCircle(const PathContext* context, const Rect& mapRect, const Vector2& start, const Vector2& vector,
                      float radius, const Rect& walkRect, Vector2* obstacleCentre, float* obstacleRadius);

// ---- Routes and movement (built with the search and the directional walk) -----------------

void PathFind(PathContext* context, const PathPos& start, const PathPos& goal, float limit, uint32_t capacity,
              uint32_t* count, PathPos* waypoints);
void PathWalk(PathContext* context, const PathPos& start, const Vector2& direction, float distance, uint32_t mode,
              uint32_t capacity, uint32_t* count, PathPos* positions);

// ---- Debug displays -----------------------------------------------------------------------

// build 1: makes the wall model of plane 0 and the obstacle cylinders (or only gives an
// existing model the new colour); build 0: releases it.
void PathSetDebugModel(PathContext* context, uint32_t build, Color32 color);
// Appends the debug model to the draw list when there is one.
void PathAddDebugModel(const PathContext* context, Array<HGrModel>* drawList);
// Plane 0 rasterised over the current map's rectangle in 96-unit cells: 0 walkable, 1 blocked.
void PathRasterize(const PathContext* context, uint32_t* width, uint32_t* height, Array<uint8_t>* grid);
// Where the debug model takes its altitudes (the map's altitude query once the facade sets
// it; until then 0). Null restores the default.
using PathAltitudeProc = float (*)(float x, float y, uint32_t plane, float searchHeight);
void PathSetAltitudeProc(PathAltitudeProc proc);
