// PathData: the path build input gathered when a Path chunk is expanded (prefix PathData):
// seed points made build seeds and the pathing vertex list (collision polygons, then the props'
// ground and plane vertices) made segments, portal definitions and seeds grouped by plane.
// Outside data never ends the process: a seed out of range fails the conversion with a log
// line. No state; any thread.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Map/PathBuild.h"
#include "Engine/Map/PathMap.h"
#include "Engine/Map/PrApi.h"

#include <cstdint>

constexpr float PathDataSeedLimit = 131071.0f;

// Each point becomes a ground seed rounded to the nearest integer and cut towards zero to a
// multiple of 4; 0 (logged, out unchanged past the good ones) when a coordinate is not strictly
// within +-131071.
uint32_t PathDataConvertSeeds(const PropPoint2* points, uint32_t count, Array<PathBuildSeed>* out);
// Segments from each vertex to the next (flag 0x02 ends an outline, 0x01 makes a seed, 0x04 a
// portal with its open side 0x08 / 0x10); zero-length segments are dropped with a log line.
void PathDataConvertVertices(const PropPathVertex* vertices, uint32_t count, Array<PathBuildSegment>* segments,
                             Array<PathBuildPortalDef>* portals, Array<PathBuildSeed>* seeds);

struct CollisionData;
struct MapBloatContext;
struct MapRecord;
class MsProgress;
namespace ITerrain {
class CTerrain;
}

// What the path build gathers from: the mode word (Map Parameters flags), the map rectangle,
// the terrain's height grid, the props' pathing and the collision polygons (null: none).
struct PathDataSource {
    uint32_t mode;
    Rect mapRect;
    const ITerrain::CTerrain* terrain;
    const Props* props;
    const CollisionData* collision;
};

// The lists the build makes (each grouped by plane, ascending) and the prop list.
struct PathDataLists {
    Array<PathBuildSegment> segments;
    Array<PathBuildPortalDef> portals;
    Array<PathBuildSeed> seeds;
    Array<uint16_t> props;
    PathDataLists();
};

// Gathers the pathing vertices and link points (collision, then props), floods the terrain from
// the seeds, converts seeds and vertices and copies the props' plane table. 0 (logged) when the
// terrain or props are missing, the flood breaks an invariant, no ground segment results or a
// seed lies out of range.
uint32_t PathDataBuild(const PathDataSource& source, uint32_t seedCount, const PathSeedPoint* seeds,
                       MsProgress* progress, PathDataLists* out);

// The Path row's bloat callback: a Stripped chunk expanded with the bloat context's terrain,
// props, collision and zones; fails without terrain or props.
uint32_t PathChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                        MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out);
