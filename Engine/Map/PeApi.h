// PeApi: the bridge to the outside path library (prefix Pe).
//
// A map may carry a PathEngine chunk with a navigation mesh for the outside path library, a
// DLL ("PathEngine.dll") that the client uses only when it lies in the executable's folder.
// The bridge loads it by its full path (never by bare name), hands it the chunk's mesh and one
// fixed agent shape, and answers altitude, straight moves with sliding and paths through it.
// A bridge is active exactly while it holds a mesh; in every other case (no chunk, no file, no
// entry point, an empty chunk, a mesh the library refused) the map's own path code answers.
//
// What the library returns is not trusted: counts are clamped to the caller's maximum, a null
// point address gives no points, nothing is written past the caller's array. Every PathPos the
// bridge writes has plane 0 and hint 0. Main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/PathPos.h"

#include <cstdint>

struct PeObject;

// A bridge without a mesh (the chunk's create step).
PeObject* PeCreate();
// A bridge holding the mesh in data (size bytes; none when size is 0). Null, after releasing
// the bridge, only when the library is present and refuses the mesh.
PeObject* PeLoad(const uint8_t* data, uint32_t size);
// Releases the library's objects and the library; null is allowed.
void PeDestroy(PeObject* bridge);
// 1 when the bridge holds a mesh.
uint32_t PeIsActive(const PeObject* bridge);

// 1 with the altitude at (x, y); 0 with altitude 0 when the point is off the mesh (or the
// bridge is inactive).
uint32_t PeQueryAltitude(PeObject* bridge, float x, float y, float* altitude);
// A move from start along the vector that slides along walls (at most two legs); stop set
// ends it at the first wall. Writes at most max points.
void PeTrace(PeObject* bridge, const PathPos& start, const Vector2& move, uint32_t stop, uint32_t max,
             uint32_t* count, PathPos* points);
// A path from start to goal; at most max points (a longer path is cut).
void PeFindPath(PeObject* bridge, const PathPos& start, const PathPos& goal, uint32_t max, uint32_t* count,
                PathPos* points);

// Chunk row 22 (PathEngine): create, load (Bloated only), bloat (a copy), destroy.
void PeChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress, MapRecord* record);
uint32_t PeChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                     const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
uint32_t PeChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                      MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out);
void PeChunkDestroy(uint32_t encoding, MapRecord* record);
