/*
 * Welds vertices that lie within the tolerance into position classes, then matches triangle edges
 * through two hash maps, one keyed by class pairs and one by vertex index pairs. Every directed
 * edge is entered before the first lookup, because a neighbour may come later in the index list.
 * Each slot then looks up its own edge reversed, and the classes finally yield the coincident
 * groups. The area helper shares no state with this.
 */
#include "Engine/Model/MeshReduce.h"

#include "Ed/EdError.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr char kSource[] = "MeshReduceAdj";

struct PositionClass {
    int32_t key;
    Vector3 position;
    std::vector<uint16_t> vertices; // oldest first; written newest first
};

// Points close together have nearly equal coordinate sums, so the sum serves as a one-dimensional
// hash. The clamp keeps the cast to int32_t defined and leaves room for the caller to add up to 2.
// With a zero cell the division gives infinity or NaN, which also ends at one of the limits.
int32_t BucketKey(const Vector3& p, float cell) {
    float sum = p.x + p.y + p.z; // in f32, like every sum of the welding
    double k = std::trunc(double(sum / cell));
    if (!(k > -2147483000.0)) k = -2147483000.0; // NaN lands here too
    if (k > 2147483000.0) k = 2147483000.0;
    return int32_t(k) - 1;
}

// The order of the pair counts: (1, 2) and (2, 1) give different keys, so an edge keeps its
// direction.
uint64_t PairKey(uint32_t a, uint32_t b) { return (uint64_t(a) << 32) | b; }

} // namespace

float MeshTriangleArea(const Vector3& a, const Vector3& b, const Vector3& c) {
    float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return 0.5f * std::sqrt(nx * nx + ny * ny + nz * nz);
}

uint32_t MeshReduceBuildAdjacency(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                                  uint32_t indexCount, const uint16_t* indices, float tolerance,
                                  MeshReduceAdjacency* out) {
    ED_ASSERT(vertexSize >= 12 && vertexCount > 0 && vertices, kSource, 101);
    ED_ASSERT(indexCount > 0 && indexCount % 3 == 0 && indices && out, kSource, 102);
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    auto position = [&](uint32_t v) {
        Vector3 p;
        std::memcpy(&p, bytes + size_t(v) * vertexSize, 12);
        return p;
    };

    // Welding into position classes.
    float tol2 = tolerance * tolerance, cell = 10.0f * tolerance;
    std::vector<PositionClass> classes;
    std::unordered_map<int32_t, std::vector<uint32_t>> byKey;
    std::vector<uint32_t> classOf(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        Vector3 p = position(v);
        int32_t k0 = BucketKey(p, cell);
        uint32_t found = UINT32_MAX;
        for (int32_t d = 0; d < 3 && found == UINT32_MAX; ++d) {
            auto it = byKey.find(k0 + d);
            if (it == byKey.end()) continue;
            for (uint32_t c : it->second) {
                const Vector3& q = classes[c].position;
                float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                // Measured to the first vertex of the class, which stays its position, so a class
                // cannot creep along a chain: with tolerance 1, points at x = 0, 0.9 and 1.8 give
                // the classes {0, 0.9} and {1.8}.
                if (dx * dx + dy * dy + dz * dz <= tol2) {
                    found = c;
                    break;
                }
            }
        }
        if (found == UINT32_MAX) {
            found = uint32_t(classes.size());
            classes.push_back({k0, p, {}});
            byKey[k0].push_back(found);
        }
        classes[found].vertices.push_back(uint16_t(v));
        classOf[v] = found;
    }

    // Edges by class pair and by index pair.
    uint32_t doubled = 0;
    std::unordered_map<uint64_t, int32_t> geometric, attribute;
    geometric.reserve(indexCount * 2);
    attribute.reserve(indexCount * 2);
    for (uint32_t t = 0; t < indexCount / 3; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            ED_ASSERT(a < vertexCount && b < vertexCount, kSource, 103);
            // emplace keeps the first triangle entered for a directed edge; a later one with the
            // same edge only raises the flag here.
            if (!geometric.emplace(PairKey(classOf[a], classOf[b]), int32_t(t)).second) doubled = 1;
            attribute.emplace(PairKey(a, b), int32_t(t));
        }
    }
    out->attributeNeighbors.Grow(indexCount, indexCount);
    out->geometricNeighbors.Grow(indexCount, indexCount);
    for (uint32_t t = 0; t < indexCount / 3; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            // Triangles wound the same way run along a shared edge in opposite directions, hence
            // the swapped pair.
            auto g = geometric.find(PairKey(classOf[b], classOf[a]));
            auto at = attribute.find(PairKey(b, a));
            out->geometricNeighbors[3 * t + k] = g == geometric.end() ? -1 : g->second;
            out->attributeNeighbors[3 * t + k] = at == attribute.end() ? -1 : at->second;
        }
    }

    out->coincidentGroups.Truncate(0);
    for (const PositionClass& c : classes) {
        if (c.vertices.size() < 2) continue;
        out->coincidentGroups.Add(uint16_t(c.vertices.size()));
        // A class holding vertices 2, 5 and 9 is written as 3, 9, 5, 2.
        for (size_t i = c.vertices.size(); i-- > 0;) out->coincidentGroups.Add(c.vertices[i]);
    }
    return doubled;
}
