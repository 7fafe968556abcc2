// MeshReduce and MeshReduceAdj: simplification of indexed triangle lists (prefix MeshReduce).
//
// The adjacency of a mesh names, for every triangle edge, the triangle across it (once by shared
// positions, once by shared vertex indices) and lists the vertices that share a position
// (coincident groups). The reducers collapse edges ordered by a quadric error: each vertex moves
// onto a neighbour (no new positions), boundaries and attribute seams are held by extra planes,
// folding collapses cost four times as much, locked vertices are never removed and coincident
// copies collapse together. The result is a new index list over the unchanged vertex array.
//
// Arguments are checked by assertions: the callers (model expansion) check outside data before.
// Triangles with two equal corners carry no area and are left out of the reduced list.
// Single-threaded: a module-level visit stamp and working storage are shared by all reductions,
// so one runs at a time (model expansion runs on one thread).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"

#include <cstdint>

struct MeshReduceAdjacency {
    Array<int32_t> attributeNeighbors; // per index slot: triangle across the edge by vertex index, or -1
    Array<int32_t> geometricNeighbors; // per index slot: triangle across the edge by position, or -1
    Array<uint16_t> coincidentGroups;  // {n, n vertex indices} per group of 2+ vertices at one position
};

// Builds the adjacency; returns 1 when some geometric edge occurs twice in the same direction.
// vertexSize >= 12 (the position comes first), vertexCount > 0, indexCount a non-zero multiple of 3,
// every index below vertexCount.
uint32_t MeshReduceBuildAdjacency(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                                  uint32_t indexCount, const uint16_t* indices, float tolerance,
                                  MeshReduceAdjacency* out);

// Collapses while the cheapest collapse costs less than threshold; appends the reduced list to
// out. Returns the number of collapses made.
uint32_t MeshReduceToTarget(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                            const uint16_t* indices, uint32_t lockCount, const uint16_t* locks,
                            const MeshReduceAdjacency& adjacency, float threshold, float boundaryWeight,
                            float seamWeight, Array<uint16_t>* out);
// Makes at most (triangles - targetTriangles) / 2 collapses (targetTriangles <= triangles);
// appends the reduced list to out. Returns the number of collapses made.
uint32_t MeshReduceToTriangleCount(uint32_t grFvf, uint32_t vertexCount, const void* vertices,
                                   uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                                   const uint16_t* locks, const MeshReduceAdjacency& adjacency,
                                   uint32_t targetTriangles, float boundaryWeight, float seamWeight,
                                   Array<uint16_t>* out);

// Half the length of (b - a) x (c - a), with an exact square root.
float MeshTriangleArea(const Vector3& a, const Vector3& b, const Vector3& c);
