/*
 * Expands stored cloth records one after another from a cursor into an output byte array. Each
 * record is first checked against its own counts, then a coarser triangle level is attempted,
 * which renumbers the mesh so that the vertices the level uses come first. Weights and distance
 * constraints are computed only after that renumbering, because they are stored by the new
 * numbers. The output is written last, so a record that fails adds no bytes, though records
 * expanded before it stay in the output.
 */
#include "Engine/Model/MdlDecompCloth.h"

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFile.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// Marks a map entry or a far corner as not yet set. Vertex numbers come from 16-bit indices, so no
// real number can equal it.
constexpr uint32_t kUnnumbered = 0xFFFFFFFFu;

// Relies on the position being the first 12 bytes of a vertex, whatever texture sets follow. The
// copy avoids reading floats through a byte pointer that may be unaligned.
Vector3 Position(const uint8_t* vertices, uint32_t stride, uint32_t v) {
    Vector3 p;
    std::memcpy(&p, vertices + size_t(v) * stride, 12);
    return p;
}

// Half the length of the cross product of two edges, worked in double so that small triangles lose
// less to rounding. The result has no sign, so the corner order does not matter.
double AreaD(const Vector3& a, const Vector3& b, const Vector3& c) {
    double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
}

template <class T>
void PutArray(Array<uint8_t>* out, const Array<T>& a) {
    MdlPut(out, a.Data(), uint64_t(a.Count()) * sizeof(T));
}

} // namespace

// With 2 locked vertices, reduced indices 0 1 4 and full indices 0 1 2 2 1 3 3 1 4, vertex 4
// becomes 2, vertex 2 becomes 3 and vertex 3 becomes 4.
void ClothReorderVertices(Array<uint8_t>* vertices, Array<uint16_t>* indices, Array<uint16_t>* reduced,
                          Array<uint32_t>* map, uint32_t stride, uint32_t lockedCount) {
    uint32_t count = vertices->Count() / stride;
    map->Grow(count, count);
    for (uint32_t i = 0; i < count; ++i) (*map)[i] = i < lockedCount ? i : kUnnumbered;
    // Vertices are copied from the untouched original into this second array. Moving them within
    // one array would overwrite vertices that are still to be read.
    Array<uint8_t> moved(*vertices);
    uint32_t next = lockedCount;
    // The reduced list must go first: this gives its free vertices the lowest numbers after the
    // locked ones, which lets the caller split kept from dropped vertices at a single number.
    for (Array<uint16_t>* list : {reduced, indices}) {
        for (uint32_t i = 0; i < list->Count(); ++i) {
            uint32_t v = (*list)[i];
            if ((*map)[v] == kUnnumbered) {
                (*map)[v] = next;
                std::memcpy(moved.Data() + size_t(next) * stride, vertices->Data() + size_t(v) * stride, stride);
                ++next;
            }
            (*list)[i] = uint16_t((*map)[v]);
        }
    }
    *vertices = std::move(moved);
}

// Appends three weights and three corner numbers per dropped vertex, in vertex order, so the entry
// for vertex v starts at 3 * (v - firstDropped). On failure the entries already added stay in the
// arrays, and the caller has to discard them.
uint32_t ClothBindDroppedVertices(const uint8_t* vertices, const Array<uint16_t>& reduced, uint32_t stride,
                                  uint32_t vertexCount, uint32_t firstDropped, Array<float>* weights,
                                  Array<uint16_t>* triangles) {
    for (uint32_t v = firstDropped; v < vertexCount; ++v) {
        Vector3 p = Position(vertices, stride, v);
        double best = std::numeric_limits<double>::infinity();
        float w[3] = {0, 0, 0};
        uint16_t tri[3] = {0, 0, 0};
        bool found = false;
        for (uint32_t t = 0; t + 2 < reduced.Count(); t += 3) {
            uint16_t i = reduced[t], j = reduced[t + 1], k = reduced[t + 2];
            Vector3 pi = Position(vertices, stride, i), pj = Position(vertices, stride, j),
                    pk = Position(vertices, stride, k);
            // Each area faces one corner and becomes its weight. For corners (0,0,0), (4,0,0),
            // (0,4,0) and p (1,1,0) the areas are 4, 2 and 2, giving weights 0.5, 0.25 and 0.25,
            // which rebuild p exactly. Two areas are rounded to float and the third is not, so
            // changing the casts can change the low bits of the output.
            double a = float(AreaD(p, pj, pk)), b = float(AreaD(p, pk, pi)), c = AreaD(p, pi, pj);
            double s = a + (b + c);
            // Written as a negated comparison so that a NaN sum is rejected too, before the
            // divisions.
            if (!(s > 0.0) || !std::isfinite(s)) continue; // no area: cannot carry the vertex
            double wa = a / s, wb = b / s, wc = c / s;
            double rx = wa * pi.x + wb * pj.x + wc * pk.x, ry = wa * pi.y + wb * pj.y + wc * pk.y,
                   rz = wa * pi.z + wb * pj.z + wc * pk.z;
            // Areas have no sign, so a p outside the triangle still gets weights from 0 to 1, but
            // they rebuild another point. With the same corners, p (4,4,0) gives three thirds and
            // the point (1.33,1.33,0). The squared distance to p therefore ranks the triangles.
            double d = (rx - p.x) * (rx - p.x) + (ry - p.y) * (ry - p.y) + (rz - p.z) * (rz - p.z);
            // The strict comparison keeps the earliest triangle on a tie, and refuses a distance
            // that is infinite or NaN.
            if (d < best) {
                best = d;
                w[0] = float(wa);
                w[1] = float(wb);
                w[2] = float(wc);
                tri[0] = i;
                tri[1] = j;
                tri[2] = k;
                found = true;
            }
        }
        if (!found) return 0;
        for (float x : w) weights->Add(x);
        for (uint16_t x : tri) triangles->Add(x);
    }
    return 1;
}

uint32_t ClothBuildConstraints(uint32_t vertexCount, uint32_t stride, const uint8_t* vertices, uint32_t indexCount,
                               const uint16_t* indices, uint32_t lockedCount, const MeshReduceAdjacency& adjacency,
                               uint32_t bending, Array<uint16_t>* pairs, Array<float>* restLengths) {
    // The map only detects repeats; this list keeps the order of first appearance. Walking the
    // hash map instead would make the constraint order depend on the library.
    std::vector<uint32_t> order;
    std::unordered_map<uint32_t, uint32_t> seen;
    auto enter = [&](uint32_t a, uint32_t b) {
        if (a > b) std::swap(a, b);
        // The smaller number sits in the high half, so edge 7-3 and edge 3-7 both give 3 * 65536 +
        // 7 = 196615 and an edge shared by two triangles is entered once.
        uint32_t key = a << 16 | b;
        if (seen.emplace(key, 1).second) order.push_back(key);
    };
    for (uint32_t t = 0; t < indexCount / 3; ++t) {
        const uint16_t* tri = indices + 3 * t;
        for (uint32_t k = 0; k < 3; ++k) enter(tri[k], tri[(k + 1) % 3]);
        if (!bending) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            // Neighbours are stored three per triangle, one for each edge in corner order. A
            // missing or negative entry means there is no triangle across that edge.
            int32_t n = adjacency.attributeNeighbors.Count() > 3 * t + k ? adjacency.attributeNeighbors[3 * t + k] : -1;
            if (n < 0 || uint32_t(n) >= indexCount / 3) continue;
            uint32_t a = tri[k], b = tri[(k + 1) % 3], opposite = tri[(k + 2) % 3];
            const uint16_t* other = indices + 3 * n;
            uint32_t far = kUnnumbered;
            bool hasA = false, hasB = false;
            for (uint32_t j = 0; j < 3; ++j) {
                if (other[j] == a)
                    hasA = true;
                else if (other[j] == b)
                    hasB = true;
                else
                    far = other[j];
            }
            // Triangles 0 1 2 and 2 1 3 share edge 1-2, so the pair 0-3 is entered to resist
            // folding there. A neighbour that does not hold both edge numbers, or that has no
            // third corner, adds nothing.
            if (hasA && hasB && far != kUnnumbered && far != opposite) enter(opposite, far);
        }
    }
    for (uint32_t key : order) {
        uint32_t a = key >> 16, b = key & 0xFFFF;
        // Two locked ends leave nothing to constrain. Skipping them before the length test also
        // means that locked vertices at the same place do not fail the cloth.
        if (a < lockedCount && b < lockedCount) continue;
        if (a >= vertexCount || b >= vertexCount) return 0;
        Vector3 pa = Position(vertices, stride, a), pb = Position(vertices, stride, b);
        float dx = pb.x - pa.x, dy = pb.y - pa.y, dz = pb.z - pa.z;
        float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The negated test catches NaN as well. A triangle that repeats a free vertex ends here
        // too, since its edge from that vertex to itself has length 0.
        if (!(length > 0.001f) || !std::isfinite(length)) {
            LogPrintfA(LogProblem, "Cloth constraint (%u, %u) has rest length %g", a, b, double(length));
            return 0;
        }
        pairs->Add(uint16_t(a));
        pairs->Add(uint16_t(b));
        restLengths->Add(length);
    }
    return 1;
}

// The steps depend on each other: reduction works with the old numbers, the reorder rewrites both
// index lists, and the binding reads the renumbered vertices. Outputs may be partly filled when it
// returns 0.
uint32_t ClothBuildLod(uint32_t vertexCount, uint32_t stride, uint32_t grFvf, const uint8_t* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount,
                       const MeshReduceAdjacency& adjacency, Array<uint8_t>* outVertices,
                       Array<uint16_t>* outIndices, Array<uint16_t>* reduced, Array<uint32_t>* map,
                       Array<float>* weights, Array<uint16_t>* triangles, uint32_t* reducedVertexCount) {
    *outVertices = Array<uint8_t>(vertices, vertexCount * stride);
    *outIndices = Array<uint16_t>(indices, indexCount);
    std::vector<uint16_t> locks(lockedCount);
    for (uint32_t i = 0; i < lockedCount; ++i) locks[i] = uint16_t(i);
    // The target is a triangle count, half of indexCount / 3: 600 indices are 200 triangles and
    // ask for 100.
    MeshReduceToTriangleCount(grFvf, vertexCount, vertices, indexCount, indices, lockedCount, locks.data(), adjacency,
                              indexCount / 6, 100.0f, 100.0f, reduced);
    if (reduced->Count() == 0) return 0;
    ClothReorderVertices(outVertices, outIndices, reduced, map, stride, lockedCount);
    uint32_t largest = 0;
    // After the reorder the free vertices in use are numbered without gaps from lockedCount, so
    // every number above the largest one used belongs to a vertex the level does not reference.
    for (uint16_t i : *reduced) largest = i > largest ? i : largest;
    *reducedVertexCount = largest + 1;
    return ClothBindDroppedVertices(outVertices->Data(), *reduced, stride, vertexCount, largest + 1, weights,
                                    triangles);
}

namespace {

// One record: checked, expanded and written; false when it breaks the rules of a cloth.
bool ExpandRecord(MdlCursor* c, Array<uint8_t>* out) {
    const uint8_t* hb;
    if (!c->Take(sizeof(MdlStoredCloth), &hb)) return false;
    MdlStoredCloth h;
    std::memcpy(&h, hb, sizeof h);
    const uint32_t V = h.vertexCount, L = h.lockedCount, u = h.texSetCount;
    // A cloth's index list is bounded like a geoset's that is reduced (the reducer's working set).
    if (u > 8 || !V || L > V || !h.indexCount || h.indexCount % 3 || h.indexCount > (1u << 20)) return false;
    const uint32_t stride = 12 + 8 * u;
    // Without the flag only the locked vertices, which come first, carry a bone set number; with
    // it every vertex does.
    const uint32_t setEntries = (h.flags & MdlClothAllBoneSets) ? V : L;
    const uint8_t *setSizes, *boneRefs, *boneSets, *vertexBytes, *indexBytes, *pins, *weightEntries;
    // The arrays are taken in the order they are stored, so these calls cannot be rearranged.
    // Sizes are computed in 64 bits so that a large count cannot wrap to a small one and pass the
    // check.
    if (!c->Take(4ull * h.boneSetCount, &setSizes) || !c->Take(4ull * h.boneRefCount, &boneRefs) ||
        !c->Take(4ull * setEntries, &boneSets) || !c->Take(uint64_t(V) * stride, &vertexBytes) ||
        !c->Take(2ull * h.indexCount, &indexBytes) || !c->Take(uint64_t(MdlClothPinBytes) * h.pinCount, &pins) ||
        !c->Take(3ull * h.weightCount, &weightEntries))
        return false;

    // Counts against their arrays.
    uint64_t setTotal = 0;
    for (uint32_t i = 0; i < h.boneSetCount; ++i) {
        uint32_t s;
        std::memcpy(&s, setSizes + 4 * i, 4);
        setTotal += s;
    }
    // The total is 64-bit for the same reason: set sizes that overflow 32 bits cannot appear to
    // match the reference count.
    if (setTotal != h.boneRefCount) return false;
    for (uint32_t i = 0; i < setEntries; ++i) {
        uint32_t s;
        std::memcpy(&s, boneSets + 4 * i, 4);
        if (s >= h.boneSetCount) return false;
    }
    Array<uint16_t> indices(h.indexCount);
    std::memcpy(indices.Data(), indexBytes, 2ull * h.indexCount);
    std::vector<uint8_t> used(V, 0);
    for (uint16_t i : indices) {
        if (i >= V) return false;
        used[i] = 1;
    }
    for (uint32_t v = L; v < V; ++v)
        if (!used[v]) return false; // a free vertex no triangle moves
    for (uint32_t i = 0; i < h.weightCount; ++i) {
        // An entry is a 16-bit vertex number, low byte first, then a weight byte. Bytes 44, 1, 128
        // mean vertex 300 with weight 128 / 255, about 0.502. The range test keeps v - L inside
        // the weight array filled later.
        uint32_t v = uint32_t(weightEntries[3 * i]) | uint32_t(weightEntries[3 * i + 1]) << 8;
        if (v < L || v >= V) return false;
    }

    uint8_t flags = h.flags;
    // With every vertex locked nothing is free to simulate, so no reduced level is tried.
    if (L == V) flags |= MdlClothNoReduced;
    uint32_t grFvf = GrFvfPosition;
    for (uint32_t k = 0; k < u; ++k) grFvf |= GrFvfTexCoord0 << k;

    MeshReduceAdjacency adjacency;
    MeshReduceBuildAdjacency(stride, V, vertexBytes, h.indexCount, indices.Data(), 0.1f, &adjacency);

    Array<uint8_t> vertices(vertexBytes, V * stride);
    Array<uint32_t> sets(setEntries);
    if (setEntries) std::memcpy(sets.Data(), boneSets, 4ull * setEntries);
    Array<float> weights;
    // Stored weights are sparse but the expanded array has one per free vertex, starting at 0 for
    // those not listed. With no entries at all the array stays empty.
    if (h.weightCount) {
        weights.Grow(V - L, V - L);
        for (float& w : weights) w = 0.0f;
    }
    Array<uint16_t> reduced, triangles;
    Array<float> binding;
    Array<uint32_t> map;
    uint32_t R = 0;
    bool lod = !(flags & MdlClothNoReduced);
    if (lod) {
        Array<uint8_t> newVertices;
        Array<uint16_t> newIndices;
        // Works on separate arrays, so a failure leaves the original vertices and indices in use
        // and only costs the reduced level.
        if (ClothBuildLod(V, stride, grFvf, vertexBytes, h.indexCount, indices.Data(), L, adjacency, &newVertices,
                          &newIndices, &reduced, &map, &binding, &triangles, &R)) {
            vertices = std::move(newVertices);
            indices = std::move(newIndices);
            Array<uint32_t> moved(sets);
            // Bone set numbers must follow their vertices. Each map entry is set by now, because
            // locked vertices map to themselves and every free vertex was found in the index list.
            for (uint32_t i = 0; i < setEntries; ++i) moved[map[i]] = sets[i];
            sets = std::move(moved);
        } else {
            lod = false;
            reduced.Truncate(0);
            map.Truncate(0);
        }
    }
    for (uint32_t i = 0; i < h.weightCount; ++i) {
        uint32_t v = uint32_t(weightEntries[3 * i]) | uint32_t(weightEntries[3 * i + 1]) << 8;
        // Entries name vertices by their stored numbers, so they need the map once the mesh has
        // been renumbered. If a vertex is listed twice, the later weight wins.
        if (lod) v = map[v];
        weights[v - L] = float(weightEntries[3 * i + 2]) * (1.0f / 255.0f);
    }

    // Constraints of the full mesh, then of the reduced level.
    MeshReduceAdjacency full;
    // Built again from the current arrays, since the reorder may have changed both vertices and
    // indices.
    MeshReduceBuildAdjacency(stride, V, vertices.Data(), indices.Count(), indices.Data(), 0.1f, &full);
    Array<uint16_t> pairs, reducedPairs;
    Array<float> rest, reducedRest;
    if (!ClothBuildConstraints(V, stride, vertices.Data(), indices.Count(), indices.Data(), L, full, h.bending, &pairs,
                               &rest))
        return false;
    if (lod) {
        MeshReduceAdjacency small;
        MeshReduceBuildAdjacency(stride, R, vertices.Data(), reduced.Count(), reduced.Data(), 0.1f, &small);
        // The reduced level has no vertices of its own: its indices point into the first R of the
        // shared array. A bad rest length here fails the whole record rather than just dropping
        // the level.
        if (!ClothBuildConstraints(V, stride, vertices.Data(), reduced.Count(), reduced.Data(), L, small, h.bending,
                                   &reducedPairs, &reducedRest))
            return false;
        if (!ClothValidateLod(R, reduced.Count(), reduced.Data(), L)) lod = false;
    }
    // Only the level's own data is cleared. The renumbering stays, which is consistent because
    // vertices, indices, bone sets, weights and full constraints all use the new numbers already.
    if (!lod) {
        flags |= MdlClothNoReduced;
        reducedPairs.Truncate(0);
        reducedRest.Truncate(0);
        reduced.Truncate(0);
        binding.Truncate(0);
        triangles.Truncate(0);
        R = 0;
    }
    // Both counts are stored in 16 bits, so a larger one would be cut off and no longer match its
    // arrays.
    if (rest.Count() > 0xFFFF || reducedRest.Count() > 0xFFFF) return false;

    MdlCloth x = {};
    x.boneSetCount = h.boneSetCount;
    x.boneRefCount = h.boneRefCount;
    x.material = h.material;
    x.flags = flags;
    x.copied0 = h.copied0;
    x.copied1 = h.copied1;
    x.bending = h.bending;
    x.texSetCount = h.texSetCount;
    x.vertexCount = h.vertexCount;
    x.indexCount = h.indexCount;
    x.lockedCount = L;
    x.pinCount = h.pinCount;
    // Counts the expanded weights, not the stored entries: 100 vertices with 10 locked and 5
    // entries give 90.
    x.weightCount = uint16_t(h.weightCount ? V - L : 0);
    x.constraintCount = uint16_t(rest.Count());
    x.reducedConstraintCount = uint16_t(reducedRest.Count());
    x.reducedVertexCount = uint16_t(R);
    x.reducedIndexCount = reduced.Count();
    // The arrays follow the header without gaps or offsets, so a reader finds each one from the
    // counts before it, and this order is part of the format. Bindings have no count of their own:
    // there are three weights and three corners for each of the vertexCount - reducedVertexCount
    // dropped vertices.
    MdlPut(out, &x, sizeof x);
    MdlPut(out, setSizes, 4ull * h.boneSetCount);
    MdlPut(out, boneRefs, 4ull * h.boneRefCount);
    PutArray(out, sets);
    PutArray(out, vertices);
    PutArray(out, indices);
    MdlPut(out, pins, uint64_t(MdlClothPinBytes) * h.pinCount);
    PutArray(out, weights);
    PutArray(out, pairs);
    PutArray(out, rest);
    PutArray(out, reducedPairs);
    PutArray(out, reducedRest);
    PutArray(out, reduced);
    PutArray(out, binding);
    PutArray(out, triangles);
    return true;
}

} // namespace

uint32_t ModelDecompressCloth(MdlCursor* records, uint32_t count, Array<uint8_t>* out) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!ExpandRecord(records, out)) {
            LogPrintfA(LogProblem, "Model cloth record %u is malformed", i);
            return 0;
        }
    }
    // Bytes left after the last record mean that the count and the section disagree, so the result
    // is 0 even though every record expanded.
    return records->Left() == 0;
}
