// PathData: the path build input gathered when a Path chunk is expanded (prefix PathData):
// seed points made build seeds and the pathing vertex list (collision polygons, then the props'
// ground and plane vertices) made segments, portal definitions and seeds grouped by plane.
// Outside data never ends the process: a seed out of range fails the conversion with a log
// line. No state; any thread.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Map/PathBuild.h"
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
