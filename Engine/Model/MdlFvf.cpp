/*
 * Builds interleaved vertex buffers from a geoset's separate arrays. A model format mask is
 * derived from what the geoset holds, then repacked into the renderer's bit layout, which decides
 * where each component lands in a vertex. A separate test compares two finished vertices by their
 * texture coordinates. The functions keep no state, and buffers belong to the caller.
 */
#include "Engine/Model/MdlFvf.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFile.h"

#include <cmath>
#include <cstring>

uint32_t ModelFvfFromGeoset(uint32_t texSets, uint32_t tangents, uint32_t binormals, uint32_t matrixIndex) {
    if (texSets > 8) texSets = 8;
    // Sets bit 0 plus one bit per texture set from bit 4 up: two sets give 4 * 16 - 15 = 0x31. The
    // clamp to 8 keeps these within bits 4 to 11.
    uint32_t f = (((1u << texSets) * 16u) - 15u) | ModelFvfNormal;
    if (tangents) f |= ModelFvfTangent;
    if (binormals) f |= ModelFvfBinormal;
    if (matrixIndex) f |= ModelFvfMatrixIndex;
    return f;
}

uint32_t ModelFvfToGrFvf(uint32_t f) {
    // Bits 4 to 11 move up to 8 to 15, bits 12 and 13 drop to 4 and 5, and the low four stay, so
    // 0x31 becomes 0x301.
    return ((((f >> 12) << 4) & 0x3Fu) | (f & 0xFu) | ((f >> 4) << 8)) & 0xFFFFu;
}

void ModelFvfCopyComponent(void* dest, uint32_t offset, uint32_t stride, const void* source, uint32_t size,
                           uint32_t count) {
    auto* d = static_cast<uint8_t*>(dest) + offset;
    const auto* s = static_cast<const uint8_t*>(source);
    // Source elements are padded to four bytes, but only size bytes are written, leaving
    // neighbouring components intact.
    uint32_t step = (size + 3u) & ~3u;
    for (uint32_t i = 0; i < count; ++i, d += stride, s += step) std::memcpy(d, s, size);
}

// Positions must be non-null when their bit is set. Other float arrays may be null, and their
// bytes in dest then stay as they were.
void ModelFvfInterleave(void* dest, uint32_t grFvf, uint32_t stride, uint32_t count, const float* positions,
                        const float* normals, const float* tangents, const float* binormals,
                        const float* const* texSets, uint32_t groupCount, const uint32_t* groupRuns) {
    if (grFvf & GrFvfPosition)
        ModelFvfCopyComponent(dest, GrFvfItemOffset(grFvf, GrFvfPosition), stride, positions, 12, count);
    if ((grFvf & GrFvfNormal) && normals)
        ModelFvfCopyComponent(dest, GrFvfItemOffset(grFvf, GrFvfNormal), stride, normals, 12, count);
    for (uint32_t k = 0; k < 8; ++k) {
        uint32_t bit = GrFvfTexCoord0 << k;
        if ((grFvf & bit) && texSets && texSets[k])
            ModelFvfCopyComponent(dest, GrFvfItemOffset(grFvf, bit), stride, texSets[k], 8, count);
    }
    if ((grFvf & GrFvfTangent) && tangents)
        ModelFvfCopyComponent(dest, GrFvfItemOffset(grFvf, GrFvfTangent), stride, tangents, 12, count);
    if ((grFvf & GrFvfBinormal) && binormals)
        ModelFvfCopyComponent(dest, GrFvfItemOffset(grFvf, GrFvfBinormal), stride, binormals, 12, count);
    if (!(grFvf & GrFvfMatrixIndex)) return;
    uint32_t offset = GrFvfItemOffset(grFvf, GrFvfMatrixIndex);
    auto* d = static_cast<uint8_t*>(dest) + offset;
    uint32_t v = 0;
    // Runs of 2 and 3 number vertices 0-1 as group 0 and 2-4 as group 1; count cuts off any
    // excess.
    for (uint32_t j = 0; j < groupCount && v < count; ++j) {
        uint32_t run = groupRuns[j];
        for (uint32_t n = 0; n < run && v < count; ++n, ++v) std::memcpy(d + size_t(v) * stride, &j, 4);
    }
    // Vertices no run covers (the expansion refuses such geosets) still get a defined number.
    uint32_t last = groupCount ? groupCount - 1 : 0;
    for (; v < count; ++v) std::memcpy(d + size_t(v) * stride, &last, 4);
}

uint32_t ModelVertexUvEqual(uint32_t grFvf, uint32_t vertexSize, const void* a, const void* b) {
    uint32_t first = GrFvfTexCoord0;
    for (uint32_t k = 0; k < 8 && !(grFvf & first); ++k) first <<= 1;
    if (!(grFvf & first)) return 1;
    uint32_t offset = GrFvfItemOffset(grFvf, first);
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (uint32_t o = offset; o + 4 <= vertexSize; o += 4) {
        float x, y;
        std::memcpy(&x, pa + o, 4);
        std::memcpy(&y, pb + o, 4);
        // The negated test makes a NaN difference count as unequal; a gap of exactly 1/256 still
        // passes.
        if (!(std::fabs(x - y) <= 1.0f / 256.0f)) return 0;
    }
    return 1;
}
