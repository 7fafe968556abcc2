// GrGeo: geometry sets (prefix GrGeoset), the renderer's static meshes: a block of vertices in
// one GrFvf format (the vertex data, object kind 5, shareable between index sets) and a list of
// 16-bit triangle indices (the index set, object kind 4, the object behind HGrGeoset). Vertices
// may be split into groups, stored group by group, each vertex carrying its group number after
// its position; each group names blend-count consecutive transform slots in the transform table.
// Sets answer ray, cone and cylinder queries for picking and collision.
//
// Geometry comes from model files, so creation checks what it is given: indices beyond the
// vertex count, group numbers beyond the group count, zero blend counts, a format without a
// position or several groups without group numbers are logged (level 2) and refused (a null
// handle or object), never asserted. Misuse by the renderer's own callers (a wrong handle, a
// taken-over block too small) is an assertion failure (source "GrGeo").
// Main thread only, no lock (the queries share scratch arrays).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/grint.h"

#include <cstdint>

class GrGeoset;

// Ownership flags: the geometry set takes over (and frees with MemFree) the caller's block.
enum : uint32_t {
    GrGeosetOwnIndices = 0x1,
    GrGeosetOwnVertices = 0x2,
};

// ---- Public calls ---------------------------------------------------------------------------
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t fvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t ownership);
HGrGeoset GrGeosetCreateEx(uint32_t vertexCount, uint32_t fvf, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t groupCount, const uint32_t* blendCounts,
                           uint32_t tableCount, const uint32_t* table, uint32_t ownership);
HGrGeoset GrGeosetCreateShared(HGrGeoset source, uint32_t indexCount, const uint16_t* indices, uint32_t ownership);
// Replaces the indices; refused (0, logged, the set unchanged) when an index is not below the
// used vertex count or that count exceeds the vertices.
uint32_t GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices, uint32_t usedVertices,
                            uint32_t ownership);
void GrGeosetClose(HGrGeoset geoset);

// Queries against the set placed by the object stack's top. Direction is a unit vector.
void GrGeosetCollectTriangles(HGrGeoset geoset, const Vector3& origin, const Vector3& direction, float radius,
                              Array<Vector3>* out);
uint32_t GrGeosetIntersectCone(HGrGeoset geoset, const Vector3& origin, const Vector3& direction, float slope,
                               float* distance);
uint32_t GrGeosetIntersectCylinder(HGrGeoset geoset, const Vector3& origin, const Vector3& direction, float radius,
                                   float* distance);
// A sphere swept along the direction: the distance its centre travels to the first contact.
uint32_t GrGeosetIntersectSphere(HGrGeoset geoset, const Vector3& origin, const Vector3& direction, float radius,
                                 float* distance);

// ---- Renderer-internal ----------------------------------------------------------------------
GrGeoset* GrGeosetFromHandle(HGrGeoset geoset);
// The object behind GrGeosetCreateEx with one reference for the caller (null when refused).
GrGeoset* GrGeosetNew(uint32_t vertexCount, uint32_t fvf, const void* vertices, uint32_t indexCount,
                      const uint16_t* indices, uint32_t groupCount, const uint32_t* blendCounts, uint32_t tableCount,
                      const uint32_t* table, uint32_t ownership);
// A one-group set with a normal and setCount texture-coordinate sets, buffers left for the caller.
GrGeoset* GrGeosetNewForFill(uint32_t vertexCount, uint32_t setCount, uint32_t indexCount, void** vertices,
                             uint32_t* fvf, uint16_t** indices);
void GrGeosetAddRef(GrGeoset* geoset);
// The set as an id object, and back (asserting the kind).
GrIdObject* GrGeosetAsObject(GrGeoset* geoset);
GrGeoset* GrGeosetFromObject(GrIdObject* object);
void GrGeosetRelease(GrGeoset* geoset);

// Appends the vertices (converted, placed by the optional matrix, texture set 0 by the texture
// transform) and the indices (offset by the vertex cursor) to combined buffers. Returns the
// index cursor from before the call, or -1 (logged, nothing written) when the combined vertex
// count would pass 65,535 and the 16-bit indices would wrap. The palette size of the placement
// is 1.
uint32_t GrGeosetAppendTo(GrGeoset* geoset, void* destVertices, uint32_t* vertexCursor, uint32_t destFvf,
                          uint16_t* destIndices, uint32_t* indexCursor, const GrMatrix* placement,
                          const GrMatrix& textureTransform);
void GrGeosetFillTexCoords(GrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t destStride, float u,
                           float v, uint32_t set);
void GrGeosetClearTexCoords(GrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t destStride,
                            uint32_t set);
// One bound per group over its vertex run; a bound with a non-finite component is empty.
// Returns the group count (bounds must hold that many).
uint32_t GrGeosetComputeGroupBounds(GrGeoset* geoset, GrBound* bounds);
// The cone query with each group's positions placed by its own matrix (groupCount matrices).
uint32_t GrGeosetIntersectTransformed(GrGeoset* geoset, const GrMatrix* groupMatrices, const Vector3& origin,
                                      const Vector3& direction, float slope, float* distance);

uint32_t GrGeosetGetId(GrGeoset* geoset);
uint32_t GrGeosetGetVertexDataId(GrGeoset* geoset);
uint32_t GrGeosetGetIndexCount(GrGeoset* geoset);
uint32_t GrGeosetGetVertexCount(GrGeoset* geoset);
uint32_t GrGeosetGetGroupCount(GrGeoset* geoset);
uint32_t GrGeosetGetFvf(GrGeoset* geoset);
const uint32_t* GrGeosetGetBlendCounts(GrGeoset* geoset);
const uint32_t* GrGeosetGetTransformTable(GrGeoset* geoset, uint32_t* count);
uint32_t GrGeosetGetSlotCount(GrGeoset* geoset);

// Callback slots 16 and 17.
const uint16_t* DdiGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, uint32_t* vertexCount);
const void* DdiVertexDataGet(uint32_t vertexDataId, uint32_t* vertexCount, uint32_t* fvf);
