// TrnQuery: what stands on or looks at the ground asks the terrain here: the altitude under a
// disk, the first hit of a segment or ray, and conversions between world positions and the
// sample grid. Main thread; the terrain is only read.
//
// Heights are world z (growing downward): the "altitude" of a disk is the smallest z of the
// full-resolution mesh inside it. Each cell (col, row) is split along the diagonal from
// (col + 1, row) to (col, row + 1). Positions reach these queries through the map's facade,
// which refuses non-finite values; a negative radius is taken as 0 and logged. Caller misuse
// (null terrain, inverted rectangle, alignment not a power of two, unknown spacing level) is an
// assertion failure (source "TrnQuery").
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Terrain/TrnMap.h"

#include <cstdint>

namespace ITerrain {

struct TrnQueryPoint {
    float x, y, radius;
};

// 1 when ground lies under the disk (the radius is raised to 1). altitude/normal may be null.
// With load flag 0x01 no ground lies below z = 0: a lower answer, or none, becomes 0 with the
// normal (0, 0, -1) and the query returns 1.
uint32_t TerrainQueryAltitude(const CTerrain* terrain, const TrnQueryPoint& point, float* altitude, Vector3* normal);

// The same question answered on the meshes the live chunks draw (their detail brought up to
// date first); chunks without a live record are read at full resolution. No normal.
uint32_t TerrainQueryAltitudeLod(CTerrain* terrain, const TrnQueryPoint& point, float* altitude);

// The same question for one triangle (vertices relative to the disk's centre): lowers *altitude
// to the highest ground of the triangle inside the disk and adds its unit normal to *normalSum
// (when not null). 1 when the triangle reaches the disk.
uint32_t TriangleAltitudeInDisk(const Vector3& p0, const Vector3& p1, const Vector3& p2, float radius, float* altitude,
                                Vector3* normalSum);

// Spacing of level 0 (chunks, 3072) and level 1 (samples, 96).
Vector2 TerrainGetSpacing(uint32_t level);
// {0, 0, width + 1, height + 1}
SampleRect TerrainGetSampleRect(const CTerrain* terrain);
// 1 and the nearest sample for points from half a sample outside the grid up to half a sample
// beyond its far edges; else 0.
uint32_t TerrainWorldToSample(const CTerrain* terrain, float x, float y, int32_t* column, int32_t* row);
// The samples under a world rectangle (Rect: left = smallest x, top = smallest y, right =
// largest x, bottom = largest y), widened to multiples of alignment (a power of two) and capped
// at the grid. centre and size may be null. 1 when the rectangle is not empty.
uint32_t TerrainWorldRectToSamples(const CTerrain* terrain, const Rect& rect, uint32_t alignment, SampleRect* out,
                                   int32_t* centre, int32_t* size);

} // namespace ITerrain

namespace ITerrain {

// The first point where the segment meets the ground from above: 1 and its fraction (0 to 1)
// of the way; else 0 and fraction 0. Back faces are not hit.
uint32_t TerrainIntersectSegmentTo(const CTerrain* terrain, const Vector3& start, const Vector3& end, float* fraction);
// The same along a unit direction; *distance (capped at 40000) becomes the distance of the hit.
uint32_t TerrainIntersectRay(const CTerrain* terrain, const Vector3& origin, const Vector3& direction, float* distance);
// The fraction t (>= minimum) at which the segment crosses the plane {n, offset} from its front
// side; 1 when it does.
uint32_t SegmentPlaneFraction(const Vector3& n, float offset, const Vector3& start, const Vector3& end,
                              const Vector3& unit, float minimum, float* t);

} // namespace ITerrain

namespace ITerrain {

// The unit normal (pointing up, negative z) of the full-resolution triangle under the point;
// (0, 0, -1) outside the terrain.
void TrnQueryNormal(const CTerrain* terrain, const Vector2& point, Vector3* normal);
// The vertex normals of the grid points inside the disc {x, y, radius}, weighted by
// 1 - d² / r² and normalised; a radius below 96 gives TrnQueryNormal at the centre.
void TrnQueryNormalAverage(const CTerrain* terrain, const Vector3& disc, Vector3* normal);

// The light texture of the chunk holding the sample (a new reference, null when the chunk has
// no record or no light texture) and, when level is not null, the chunk's texture level (0 for
// a missing chunk).
HGrTexture TrnTexGetLightTexture(const CTerrain* terrain, uint32_t column, uint32_t row, uint32_t* level);
// 1 when the point lies in the terrain and its chunk's light texture reads alpha 255 there.
uint32_t TerrainIsFullyDark(const CTerrain* terrain, float x, float y);

} // namespace ITerrain

#include "Base/rtl/Array.h"

namespace ITerrain {

// The ground profile under a 2-D segment on the drawn meshes of the chunks it crosses: the
// start at its altitude, then the points where it crosses triangle edges, then the end, points
// closer than 0.1 merged. Appends to out; 1 when the segment met the terrain. Fewer than two
// points become (from, 0), (to, 0).
uint32_t TrnQueryLine(CTerrain* terrain, const Vector2& from, const Vector2& to, Array<Vector3>* out);
// Appends the profile points into the shared array; 0 when the segment misses the terrain.
uint32_t TrnLineTrace(CTerrain* terrain, const Vector2& from, const Vector2& to);
// Follows the segment from point along remaining over the chunk's drawn triangles, appending the
// edges it crosses and its end when the end lies in the chunk.
void TrnLineTraceChunk(CTerrain* terrain, TrnChunk* chunk, const Vector2& point, const Vector2& remaining);
// One triangle of a chunk's walk: appends where the segment leaves it (or the end when it ends
// there) and moves on; 1 when the walk went on into another triangle of the chunk.
struct TrnLineCursor;
uint32_t TrnLineStep(TrnLineCursor* cursor);
// Appends the points of in to out, dropping each (but the last) within 0.1 of its successor.
void TrnPolylineSimplify(const Vector3* in, uint32_t count, Array<Vector3>* out);
// Frees the shared profile array (at terrain release).
void TrnLineQueryRelease();

} // namespace ITerrain

namespace ITerrain {

// The triangles of the drawn mesh (live chunks of the update window; full-resolution cells where
// a chunk of the window has no live record) that touch a circle {x, y, radius} or a convex quad
// (four corners in order), as a position-only geoset rebuilt only when the set changed. *hash
// holds the last set's hash; *changed tells whether the geoset was replaced or released. At most
// 5,461 triangles are kept (logged).
void TrnQueryGeoCircle(CTerrain* terrain, const Vector3& circle, HGrGeoset* geoset, uint32_t* hash, uint32_t* changed);
void TrnQueryGeoQuad(CTerrain* terrain, const Vector2* quad, HGrGeoset* geoset, uint32_t* hash, uint32_t* changed);
// A new block of u16 indices 0..n - 1 (rounded up to an even count); n in 1..16,383.
uint16_t* TrnSequentialIndices(uint32_t n);
// Frees the shared corner array (at terrain release).
void TrnGeoQueryRelease();

} // namespace ITerrain
