// MdlFvf: the vertex-format helpers of model files (prefix ModelFvf). A ModelFvf word names the
// items of an expanded geoset's vertices; it maps to the renderer's GrFvf, whose layout gives
// every item's offset. Interleaving builds the expanded vertices from the separate arrays of a
// stored geoset. Pure functions: any thread, no lock.
#pragma once

#include <cstdint>

// The ModelFvf of a geoset: position, normal, texSets texture sets (0-8), tangent and binormal
// when present, and the matrix index when asked.
uint32_t ModelFvfFromGeoset(uint32_t texSets, uint32_t tangents, uint32_t binormals, uint32_t matrixIndex);
// The GrFvf of a ModelFvf (16 bits).
uint32_t ModelFvfToGrFvf(uint32_t modelFvf);
// Copies size bytes per vertex to offset within each stride-sized destination vertex; the source
// advances by size rounded up to 4. Callers keep offset + size <= stride.
void ModelFvfCopyComponent(void* dest, uint32_t offset, uint32_t stride, const void* source, uint32_t size,
                           uint32_t count);
// Interleaves the arrays into count vertices of grFvf (stride bytes each): position, normal,
// tangent, binormal (12 bytes each) and the texture sets (8 bytes each; texSets[k] for set k)
// that the format holds, then, with a matrix index in the format, the index of the group run
// each vertex lies in (runs past the last vertex are cut; vertices after the last run are
// given the last group's number).
void ModelFvfInterleave(void* dest, uint32_t grFvf, uint32_t stride, uint32_t count, const float* positions,
                        const float* normals, const float* tangents, const float* binormals,
                        const float* const* texSets, uint32_t groupCount, const uint32_t* groupRuns);
// 1 when every texture-coordinate float from the first set to the end of the two vertices
// differs by at most 1/256.
uint32_t ModelVertexUvEqual(uint32_t grFvf, uint32_t vertexSize, const void* a, const void* b);
