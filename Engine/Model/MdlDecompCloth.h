// MdlDecompCloth and MdlClothValidate: expansion of a model's cloth records (prefix Cloth /
// ModelDecompressCloth). A stored record carries the mesh, its bones and pins; the expansion adds
// the distance constraints with their rest lengths (and bending constraints when asked), the
// weights of the free vertices, a reduced level with half the triangles and its own constraints,
// and, for every vertex the reduced level drops, the reduced triangle and barycentric weights
// that carry it. A reduced level in which some edge is not connected to a locked vertex is
// dropped (logged). Every record is checked against the section's end and the rules of a
// well-formed cloth (counts against arrays, indices below the vertex count, weights for free
// vertices only, every free vertex used by a triangle, rest lengths finite and above 0.001); a
// record that breaks them fails the section. Main thread only (mesh reduction); no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MeshReduce.h"

#include <cstdint>

// Expands count stored records (the cursor spans the section's records) into out.
uint32_t ModelDecompressCloth(MdlCursor* records, uint32_t count, Array<uint8_t>* out);

// The reduced level of a cloth mesh: renumbered vertices and indices (locked first, then the
// reduced level's vertices by first use, then the rest), the reduced indices, the map from old
// to new numbers, the binding of the dropped vertices and the reduced vertex count. 0 when the
// reduced level cannot carry the dropped vertices (no triangle, or only ones without area).
uint32_t ClothBuildLod(uint32_t vertexCount, uint32_t stride, uint32_t grFvf, const uint8_t* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount,
                       const MeshReduceAdjacency& adjacency, Array<uint8_t>* outVertices,
                       Array<uint16_t>* outIndices, Array<uint16_t>* reduced, Array<uint32_t>* map,
                       Array<float>* weights, Array<uint16_t>* triangles, uint32_t* reducedVertexCount);
// Renumbers the vertices in place: locked keep their numbers, then first use by the reduced
// indices, then by the full indices; both index lists are rewritten. Vertices no index uses keep
// the mark 0xFFFFFFFF in the map.
void ClothReorderVertices(Array<uint8_t>* vertices, Array<uint16_t>* indices, Array<uint16_t>* reduced,
                          Array<uint32_t>* map, uint32_t stride, uint32_t lockedCount);
// Binds vertices firstDropped .. vertexCount - 1 to their nearest reduced triangle; 0 when some
// vertex finds no triangle with area.
uint32_t ClothBindDroppedVertices(const uint8_t* vertices, const Array<uint16_t>& reduced, uint32_t stride,
                                  uint32_t vertexCount, uint32_t firstDropped, Array<float>* weights,
                                  Array<uint16_t>* triangles);
// The distinct edges (and bending pairs) with a free end as constraints: u16 pairs and rest
// lengths. 0 when a rest length is not finite or not above 0.001.
uint32_t ClothBuildConstraints(uint32_t vertexCount, uint32_t stride, const uint8_t* vertices, uint32_t indexCount,
                               const uint16_t* indices, uint32_t lockedCount, const MeshReduceAdjacency& adjacency,
                               uint32_t bending, Array<uint16_t>* pairs, Array<float>* restLengths);
// 1 when every edge of the mesh is connected to a locked vertex (logs the first that is not).
uint32_t ClothValidateLod(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount);
