// GrFvf: vertex formats and conversion (prefix GrFvf). A GrFvf is a bit set of the items each
// vertex carries; the items follow one another in bit order with fixed sizes, so the bit set
// alone gives the vertex size and every item's offset. Model files, the renderer and the back
// ends share this one layout. Conversion copies vertex runs from one format into another,
// optionally transforming them by a palette of matrices (software skinning); the common
// format pairs have fast paths specialised at compile time, every other pair takes the generic
// path, which gives the same result.
//
// Matrix indices come from vertex data: every conversion is told the palette size and clamps
// the index to it, never reading past the palette. Pure functions over their arguments and a
// table built at static initialisation: any thread, no lock.
#pragma once

#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

enum : uint32_t {
    GrFvfPosition = 0x0001,    // three floats
    GrFvfMatrixIndex = 0x0002, // u32; conversion uses its low byte
    GrFvfNormal = 0x0004,      // three floats
    GrFvfColor = 0x0008,       // Color32
    GrFvfTangent = 0x0010,     // three floats
    GrFvfBinormal = 0x0020,    // three floats
    GrFvfPackedFrame = 0x0040, // normal, tangent, binormal packed into three u32 (GrFvfPackVector)
    GrFvfUnused = 0x0080,      // carries nothing; never set
    GrFvfTexCoord0 = 0x0100,   // two floats per set; set k is 0x0100 << k
    GrFvfTexCoordMask = 0xFF00,
};

// Bytes per vertex of a format.
uint32_t GrFvfVertexSize(uint32_t fvf);
// Byte offset of an item (a single bit) inside a vertex of the format.
uint32_t GrFvfItemOffset(uint32_t fvf, uint32_t item);
// Position, setCount (0-8) contiguous texture-coordinate sets, a normal when asked and a matrix
// index when more than one matrix is used.
void GrFvfMake(uint32_t hasNormal, uint32_t setCount, uint32_t matrixCount, uint32_t* fvf, uint32_t* size);
// A unit vector into one word: b(x) << 16 | b(y) << 8 | b(z), -1 -> 0, 0 -> 128, 1 -> 255.
uint32_t GrFvfPackVector(float x, float y, float z);

// Writes count vertices of destFvf starting at vertex firstIndex of dest from the source run.
// With the transform flag (or when the source carries a matrix index the destination lacks),
// positions and directions go through palette[index], the index clamped below paletteCount;
// then the destination may not carry a matrix index (assertion). The palette may be null only
// when nothing is transformed. A count of 0 writes nothing.
void ConvertFvf(void* dest, uint32_t firstIndex, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                uint32_t count, const GrMatrix* palette, uint32_t paletteCount, uint32_t transform);
// The generic path alone (tests and benchmarks compare the fast paths with it).
void GrFvfConvertGeneric(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                         const GrMatrix* palette, uint32_t paletteCount, uint32_t transform);

// Transforms texture-coordinate set `set` of count vertices in place by the 2-D part of m.
void GrFvfTransformTexCoords(void* vertices, uint32_t firstIndex, uint32_t fvf, uint32_t set, uint32_t count,
                             const GrMatrix& m);

// Callback slot 14: out[i] = a.x + b.y + c.z + d of vertex i's position, the plane row chosen by
// the vertex's full 32-bit matrix index when the format has one (the back end's rows must cover
// the indices of its vertex data), else row 0.
void DdiFvfPlaneDistances(float* out, const void* vertices, uint32_t fvf, uint32_t count, const float* planes);
// Callback slot 15: ConvertFvf from vertex 0 without the transform flag. The back end passes the
// part's transforms; the palette is taken to hold the 256 entries a low byte can name.
void DdiFvfConvert(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                   const GrMatrix* matrices);
