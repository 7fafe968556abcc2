// MapQuery: forwards of the map's query facade to the objects of the current map (prefix
// Map): the terrain's height span iterator, the cube maps and the water level. A map must be
// current (asserted, source "MapQuery"), except where said.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Terrain/MapIter.h"

#include <cstdint>

// Begins a span iterator over the current terrain's heights (GridSpanIter::Begin).
void MapBeginHeightSpan(ITerrain::GridSpanIter* iterator, const ITerrain::SampleRect& rect);
// The cube texture for a position: the nearest sample's, else a solid grey (128, 128, 128, 255)
// one. The map keeps the reference.
HGrTextureCube MapGetCubeMapAt(const Vector3& position);
// A new reference to the cube texture of the sample with that index (the caller closes it);
// null without a map or past the samples.
HGrTextureCube MapGetCubeMap(uint32_t index);
// A new reference to the map's global cube texture (the first sample, when it is marked
// global; the caller closes it); null without one.
HGrTextureCube MapGetGlobalCubeMap();
// The cube map source of the terrain's shiny ground: a new reference (the terrain closes it) to
// the cube texture nearest the point, as MapGetCubeMapAt; null without a current map, so the
// terrain falls back to its own grey cube. Installed into the terrain whenever a map is made
// current.
HGrTexture MapTerrainCubeMapAt(float x, float y, float z);
// The water's level z (0 without water).
float MapGetWaterLevel();

// ---- Ground, paths and picking ----
// A position must be finite: one that is not (it can come from a server) is logged and the
// query answers 0, a distance of limit + 1 or no points.
struct PathPos;
// 1 with the altitude under the position (the higher of the terrain and the position's prop
// plane); a point outside the map rectangle is logged and moved 1 unit inside it.
uint32_t MapQueryAltitude(const PathPos& position, float* altitude, float searchHeight, Vector3* normal);
float MapGetAltitude(const PathPos& position, float searchHeight);
// The walking distance (straight when the flag is set or both lie on one plane within 1 unit),
// capped at limit + 1; limit + 1 when there is no path.
float MapPathDistance(const PathPos& a, const PathPos& b, float limit, uint32_t straight);
// A straight walk when nothing is in the way, else a searched path.
void MapFindPath(const PathPos& from, const PathPos& to, float limit, uint32_t maxCount, uint32_t* count,
                 PathPos* points);
void MapWalk(const PathPos& start, const Vector2& vector, uint32_t flag, uint32_t maxCount, uint32_t* count,
             PathPos* points);
// 1 with the first visible prop surface or terrain point along the ray and its plane.
uint32_t MapPick(const Vector3& origin, const Vector3& direction, Vector3* hit, uint32_t* plane);
// The surface kind for footsteps and effects.
uint32_t MapGetSurfaceKind(const PathPos& position);
uint32_t MapIsPositionOnMap(const PathPos& position);
uint32_t MapIsPositionClear(const PathPos& position);
uint32_t MapIsPathCurrent();
// 1 when an occluder of the kinds (or, with mask bit 0x10, the terrain) cuts the segment;
// *fraction is where. 0 for equal points.
uint32_t MapSightTest(const Vector3& from, const Vector3& to, uint32_t kinds, float* fraction, float radius);
void MapSetSightState(int32_t key, uint32_t value);
uint32_t MapIntersectTerrain(const Vector3& origin, const Vector3& direction, float* distance);
void MapGetGroundNormal(const PathPos& position, Vector3* normal, float radius);

// ---- One-to-one forwards ----
// Terrain-only altitude; the caller passes a point with terrain under it (asserted).
float MapGetTerrainAltitude(float x, float y, float searchHeight);
// 3072 x 3072 for level 0 (terrain chunks), 96 x 96 for level 1 (cells); other levels assert.
void MapGetGridSpacing(uint32_t level, float* width, float* height);
void MapSetTerrainUpdateEnabled(uint32_t enabled);
void MapSetTerrainUpdateMode(uint32_t mode);
// The prop with the key's walkable plane opened or closed to the paths; unknown keys do nothing.
void MapSetPropPlaneEnabled(uint16_t key, uint32_t plane, uint32_t enable);
// The last prop whose bounds and model the ray meets (distance shortened); 1 when one did.
uint32_t MapPickProp(const Vector3& origin, const Vector3& direction, float* distance, uint32_t* index);
const wchar_t* MapGetPropModelName(uint32_t index);
void MapCyclePropRenderMode();
uint32_t MapGetWaterKind();
// 0: the environment's current light info; 1: its base light info (other values assert).
struct EnvLightInfo;
void MapGetLightInfo(uint32_t which, EnvLightInfo* out);
void MapSelectLightZone(uint32_t zone);
const uint32_t* MapGetMaterialTable(uint32_t* count);

// ---- Further forwards ----
// The fraction of the vector at which a circle of the radius moving from start first meets an
// obstacle of the path map, searching under the rectangle (PathSweepCircle); +infinity, centre
// (+inf, +inf) and radius 0 when none or without a path map.
float MapSweepCircle(const Vector2& start, const Vector2& vector, float radius, const Rect& searchRect,
                     Vector2* obstacleCentre, float* obstacleRadius);
// Builds the path map's debug model of walls and obstacles in the colour when it has none,
// else releases it.
void MapTogglePathDebugModel(Color32 colour);
// The ground profile under a 2-D segment appended to out; the number of points appended.
uint32_t MapQueryGroundLine(const Vector2& from, const Vector2& to, Array<Vector3>* out);
// {0, 0, width + 1, height + 1} in terrain samples ({0, 0, 0, 0} without a terrain).
void MapGetTerrainSampleRect(ITerrain::SampleRect* out);
// The terrain profile under a 2-D segment, the camera's clearance walk: out is emptied, then
// holds the points where the ground changes, at least both ends, with horizontal distances from
// the start that never decrease. Nothing without a terrain or for a segment that is not finite.
void MapQueryTerrainProfile(const Vector2& from, const Vector2& to, Array<Vector3>* out);
// 1 with the column and row counts of the terrain's vertex grid (width + 1, height + 1); 0 and
// both counts 0 without a terrain. The vertex (column, row) lies at x = left + 96 column,
// y = bottom - 96 row of the map rectangle (MapBeginHeightSpan reads its height).
uint32_t MapGetTerrainGridExtent(uint32_t* columns, uint32_t* rows);
// The terrain's view range: 0 normal (3,000), 1 far (5,000, while the free camera runs); other
// kinds are logged and ignored.
void MapSetTerrainRange(uint32_t kind);
// The samples under a world rectangle widened to the alignment; centre and size may be null. A
// null sample rectangle is an assertion failure and gives 0.
uint32_t MapQueryTerrainSamples(const Rect& rect, uint32_t alignment, ITerrain::SampleRect* out, int32_t* centre,
                                int32_t* size);
// Begins a span iterator over the current terrain's material indices.
void MapBeginMaterialSpan(ITerrain::ByteSpanIter* iterator, const ITerrain::SampleRect& rect);
// The average colour (R5G6B5) of each terrain texture file, and their count.
const uint16_t* MapGetTerrainTextureInfo(uint32_t* count);
// A new reference to the light texture of the terrain chunk holding the sample (none outside
// the grid or for a chunk without one); the caller closes it.
HGrTexture MapGetTerrainLightTexture(uint32_t column, uint32_t row);
// Flips the terrain's chunk border display between off and on.
void MapToggleTerrainDebug();
// Prop calls by key: the prop's result (0 or 1; 0 for the two without one), 0xFFFFFFFF for a
// key the map does not know.
uint32_t MapRestorePropTexture(uint16_t key, uint32_t blitSlot);
uint32_t MapPlayPropSequence(uint16_t key, uint32_t sequence, uint32_t flags);
uint32_t MapSetPropColorAdjust(uint16_t key, const float values[5]);
using PropTextureProc = void (*)(HGrTexture texture, uint32_t user, uint32_t flag);
uint32_t MapSetPropTextureCallback(uint16_t key, uint32_t user, PropTextureProc callback);
// Switches the environment of one tag to another (immediately).
void MapFadeEnvironment(uint32_t fromTag, uint32_t toTag);
void MapStartFireworks(const wchar_t* const rowTextures[4], const wchar_t* skyTexture, const wchar_t* sound,
                       uint32_t palette);
void MapStopFireworks();
