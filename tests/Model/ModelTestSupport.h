// Model tests: stored files from the tool's encoder, expansion into chunk files, and meshes.
#pragma once

#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "tools/mdl/MdlBuild.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

// The result of expanding one stored file.
struct ModelExpanded {
    // What ModelDecompress returned; it stays 0 when the bytes do not open as a chunk file.
    uint32_t ok = 0;
    // Chunks by id, from 4000 to 4014. An id without an entry was either absent from the output or
    // empty.
    std::map<uint32_t, MdlBytes> bloated, collision;
};

inline MdlBytes ModelTestChunk(HRiff riff, uint32_t id) {
    uint32_t size = 0;
    const void* data = RiffGetChunk(riff, id, &size);
    MdlBytes out;
    if (data) {
        // The bytes are copied before the release, so the result does not depend on the chunk file
        // staying open.
        out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        RiffReleaseChunk(riff, id);
    }
    return out;
}

inline ModelExpanded ModelTestExpand(const MdlBytes& file, const wchar_t* name = L"test.mdl") {
    ModelExpanded r;
    HRiff stored = RiffOpen(0, uint32_t(file.size()), file.data());
    if (stored == HRiff::None) return r;
    HRiff bloated = RiffCreate(2), collision = RiffCreate(2);
    r.ok = ModelDecompress(name, stored, bloated, collision);
    for (uint32_t id = 4000; id <= 4014; ++id) {
        MdlBytes b = ModelTestChunk(bloated, id), c = ModelTestChunk(collision, id);
        if (!b.empty()) r.bloated[id] = b;
        if (!c.empty()) r.collision[id] = c;
    }
    RiffClose(stored);
    RiffClose(bloated);
    RiffClose(collision);
    return r;
}

// Geometry becomes chunk 3000 and animation chunk 3001, replacing entries of those ids in `more`;
// an empty one adds no chunk.
inline MdlBytes ModelTestFile(const MdlBytes& geometry, const MdlBytes& animation = {},
                              std::map<uint32_t, MdlBytes> more = {}) {
    if (!geometry.empty()) more[3000] = geometry;
    if (!animation.empty()) more[3001] = animation;
    return MdlBuildFile(2, more);
}

// Copies with memcpy, so the offset needs no alignment. A read that would pass the end gives a
// zero value.
template <class T>
T ModelTestRead(const MdlBytes& b, size_t offset) {
    T v{};
    if (offset + sizeof v <= b.size()) std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// A closed mesh: a latitude-longitude sphere with distinct vertex positions (poles included),
// rings x segments quads, without texture coordinates.
inline void ModelTestSphere(uint32_t rings, uint32_t segments, std::vector<float>* positions,
                            std::vector<uint16_t>* indices) {
    positions->clear();
    indices->clear();
    const double pi = 3.14159265358979323846;
    auto add = [&](double x, double y, double z) {
        positions->push_back(float(x * 10));
        positions->push_back(float(y * 10));
        positions->push_back(float(z * 10));
    };
    add(0, 0, 1); // north pole: vertex 0
    // Makes the rings between the poles only, so rings must be at least 2. With 4 rings and 8
    // segments there are 2 + 3 * 8 = 26 vertices and south is 25; the count must fit 16-bit
    // indices.
    for (uint32_t r = 1; r < rings; ++r) {
        double t = pi * r / rings;
        for (uint32_t s = 0; s < segments; ++s) {
            double p = 2 * pi * s / segments;
            add(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
        }
    }
    uint16_t south = uint16_t(positions->size() / 3);
    add(0, 0, -1);
    // The remainder closes each ring: with 8 segments ring(1, 8) is vertex 1 again, so the seam
    // shares its vertices.
    auto ring = [&](uint32_t r, uint32_t s) { return uint16_t(1 + (r - 1) * segments + s % segments); };
    for (uint32_t s = 0; s < segments; ++s) {
        indices->insert(indices->end(), {0, ring(1, s), ring(1, s + 1)});
        // The ring vertices come in the opposite order to the north cap's, so that both caps wind
        // the same way seen from outside.
        indices->insert(indices->end(), {south, ring(rings - 1, s + 1), ring(rings - 1, s)});
    }
    for (uint32_t r = 1; r + 1 < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            uint16_t a = ring(r, s), b = ring(r, s + 1), c = ring(r + 1, s), d = ring(r + 1, s + 1);
            indices->insert(indices->end(), {a, c, b, b, c, d});
        }
}

// A flat n x n grid of quads in the z = 0 plane, spacing 1 (open, with a boundary).
inline void ModelTestGrid(uint32_t n, std::vector<float>* positions, std::vector<uint16_t>* indices) {
    positions->clear();
    indices->clear();
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) positions->insert(positions->end(), {float(x), float(y), 0.0f});
    // Rows hold n + 1 vertices: for n = 2, at(1, 2) is 2 * 3 + 1 = 7 of 9.
    auto at = [n](uint32_t x, uint32_t y) { return uint16_t(y * (n + 1) + x); };
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
            indices->insert(indices->end(), {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1),
                                             at(x, y + 1)});
}

// The mdl tool's example descriptions (tools/mdl/examples), compiled in.
struct ModelExample {
    const char* name;
    const char* text;
};
extern const ModelExample kModelExamples[];
extern const unsigned kModelExampleCount;
