// Cloth records: expansion with and without the reduced level, constraints, weights, binding of
// dropped vertices, the validation of the reduced level, and the checks of malformed records.
#include "Engine/Model/MdlDecompCloth.h"
#include "tests/Model/ModelTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

struct ClothDesc {
    uint8_t flags = 0, bending = 0;
    uint32_t locked = 0;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    std::vector<std::pair<uint16_t, uint8_t>> weights;
    uint32_t setCount = 1; // one bone set of one bone
};

MdlBytes StoredCloth(const ClothDesc& c) {
    MdlBytes b;
    uint32_t V = uint32_t(c.positions.size() / 3);
    MdlPutU32(&b, c.setCount);
    MdlPutU32(&b, c.setCount);
    MdlPutU32(&b, 2); // material
    MdlPutU8(&b, c.flags);
    MdlPutU32(&b, 0x11);
    MdlPutU8(&b, 0x22);
    MdlPutU8(&b, c.bending);
    MdlPutU8(&b, 0); // no texture sets
    MdlPutU16(&b, V);
    MdlPutU32(&b, uint32_t(c.indices.size()));
    MdlPutU16(&b, c.locked);
    MdlPutU8(&b, 1); // one pin
    MdlPutU16(&b, uint32_t(c.weights.size()));
    for (uint32_t i = 0; i < c.setCount; ++i) MdlPutU32(&b, 1);
    for (uint32_t i = 0; i < c.setCount; ++i) MdlPutU32(&b, i);
    uint32_t sets = (c.flags & 0x40) ? V : c.locked;
    for (uint32_t i = 0; i < sets; ++i) MdlPutU32(&b, 0);
    for (float p : c.positions) MdlPutF32(&b, p);
    for (uint16_t i : c.indices) MdlPutU16(&b, i);
    b.resize(b.size() + 36, 0);
    for (auto w : c.weights) {
        MdlPutU16(&b, w.first);
        MdlPutU8(&b, w.second);
    }
    return b;
}

// Expands one record; the expanded bytes, or empty on failure.
MdlBytes Expand(const ClothDesc& c) {
    MdlBytes stored = StoredCloth(c);
    MdlCursor cursor = {stored.data(), stored.data() + stored.size()};
    Array<uint8_t> out;
    if (!ModelDecompressCloth(&cursor, 1, &out)) return {};
    return MdlBytes(out.begin(), out.end());
}

// A hanging sheet: an n x n grid whose top row (first n + 1 vertices) is locked.
ClothDesc Sheet(uint32_t n) {
    ClothDesc c;
    ModelTestGrid(n, &c.positions, &c.indices);
    c.locked = n + 1;
    return c;
}

TEST(ModelCloth, AllLockedHasNoReducedLevelAndNoConstraints) {
    ClothDesc c;
    c.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    c.indices = {0, 1, 2};
    c.locked = 3;
    MdlBytes x = Expand(c);
    ASSERT_FALSE(x.empty());
    MdlCloth h = ModelTestRead<MdlCloth>(x, 0);
    EXPECT_EQ(h.flags & 0x2, 0x2);
    EXPECT_EQ(h.constraintCount, 0);
    EXPECT_EQ(h.reducedConstraintCount, 0);
    EXPECT_EQ(h.reducedIndexCount, 0u);
    EXPECT_EQ(h.weightCount, 0);
    EXPECT_EQ(h.copied0, 0x11u);
    EXPECT_EQ(h.copied1, 0x22);
    EXPECT_EQ(x.size(), 46 + 4 + 4 + 12 + 36 + 6 + 36);
}

TEST(ModelCloth, TwoTrianglesWithBending) {
    // Vertices 0-3, triangles (0,1,2) and (2,1,3): five edges, one bending pair (0, 3).
    std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5f};
    std::vector<uint16_t> idx = {0, 1, 2, 2, 1, 3};
    MeshReduceAdjacency adj;
    MeshReduceBuildAdjacency(12, 4, p.data(), 6, idx.data(), 0.1f, &adj);
    for (uint32_t bending : {0u, 1u}) {
        Array<uint16_t> pairs;
        Array<float> rest;
        ASSERT_EQ(ClothBuildConstraints(4, 12, reinterpret_cast<const uint8_t*>(p.data()), 6, idx.data(), 0, adj,
                                        bending, &pairs, &rest),
                  1u);
        EXPECT_EQ(rest.Count(), bending ? 6u : 5u);
        if (bending) {
            // Entered after the first triangle's three edges.
            EXPECT_EQ(pairs[6], 0);
            EXPECT_EQ(pairs[7], 3);
            EXPECT_NEAR(rest[3], 1.5f, 1e-5f);
        }
    }
    // Pairs between two locked vertices are not constraints.
    Array<uint16_t> pairs;
    Array<float> rest;
    ClothBuildConstraints(4, 12, reinterpret_cast<const uint8_t*>(p.data()), 6, idx.data(), 3, adj, 0, &pairs, &rest);
    EXPECT_EQ(rest.Count(), 2u); // (1,3) and (2,3)
}

TEST(ModelCloth, WeightsFromTheirBytes) {
    ClothDesc c = Sheet(2);
    c.flags = 0x2; // no reduced level: vertex numbers stay
    c.weights = {{4, 255}, {5, 0}};
    MdlBytes x = Expand(c);
    ASSERT_FALSE(x.empty());
    MdlCloth h = ModelTestRead<MdlCloth>(x, 0);
    EXPECT_EQ(h.weightCount, 9 - 3);
    size_t at = 46 + 4 + 4 + 4 * 3 + 9 * 12 + 2 * 24 + 36;
    EXPECT_EQ(ModelTestRead<float>(x, at + 4), 1.0f); // vertex 4
    EXPECT_EQ(ModelTestRead<float>(x, at + 8), 0.0f); // vertex 5
    EXPECT_EQ(ModelTestRead<float>(x, at), 0.0f);     // vertex 3: no entry
    c.weights.clear();
    EXPECT_EQ(ModelTestRead<MdlCloth>(Expand(c), 0).weightCount, 0);
}

TEST(ModelCloth, ReducedLevelOrderAndBinding) {
    ClothDesc c = Sheet(6);
    MdlBytes x = Expand(c);
    ASSERT_FALSE(x.empty());
    MdlCloth h = ModelTestRead<MdlCloth>(x, 0);
    ASSERT_EQ(h.flags & 0x2, 0);
    uint32_t V = h.vertexCount, R = h.reducedVertexCount, L = h.lockedCount;
    EXPECT_LT(R, V);
    EXPECT_LT(h.reducedIndexCount, h.indexCount);
    size_t verts = 46 + 4 + 4 + 4 * L;
    size_t idx = verts + 12 * V;
    size_t rest = idx + 2 * h.indexCount + 36;
    size_t reduced = rest + 8 * h.constraintCount + 8 * h.reducedConstraintCount;
    size_t weights = reduced + 2 * h.reducedIndexCount;
    size_t tris = weights + 12 * (V - R);
    ASSERT_EQ(x.size(), tris + 6 * (V - R));
    // The locked vertices keep their places; reduced indices use vertices below R.
    for (uint32_t v = 0; v < L; ++v) EXPECT_EQ(ModelTestRead<float>(x, verts + 12 * v), float(v));
    std::set<uint16_t> seen;
    for (uint32_t i = 0; i < h.reducedIndexCount; ++i) {
        uint16_t r = ModelTestRead<uint16_t>(x, reduced + 2 * i);
        EXPECT_LT(r, R);
        seen.insert(r);
    }
    // Every dropped vertex is rebuilt from its triangle (all of it lies in the plane z = 0).
    for (uint32_t v = R; v < V; ++v) {
        float w[3];
        uint16_t t[3];
        float rebuilt[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            w[k] = ModelTestRead<float>(x, weights + 12 * (v - R) + 4 * k);
            t[k] = ModelTestRead<uint16_t>(x, tris + 6 * (v - R) + 2 * k);
            EXPECT_LT(t[k], R);
            for (int j = 0; j < 3; ++j) rebuilt[j] += w[k] * ModelTestRead<float>(x, verts + 12 * t[k] + 4 * j);
        }
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5f);
        EXPECT_NEAR(rebuilt[2], 0.0f, 1e-5f);
    }
    // The full mesh's constraints all have a free end and positive rest lengths.
    for (uint32_t i = 0; i < h.constraintCount; ++i) {
        uint16_t a = ModelTestRead<uint16_t>(x, rest + 4 * i), b = ModelTestRead<uint16_t>(x, rest + 4 * i + 2);
        EXPECT_TRUE(a >= L || b >= L);
        EXPECT_GT(ModelTestRead<float>(x, rest + 4 * h.constraintCount + 4 * i), 0.001f);
    }
}

TEST(ModelCloth, DroppedVertexOnATriangleIsRebuiltExactly) {
    std::vector<float> p = {0, 0, 0, 4, 0, 0, 0, 4, 0, 1, 1, 0};
    Array<uint16_t> reduced;
    for (uint16_t i : {0, 1, 2}) reduced.Add(i);
    Array<float> w;
    Array<uint16_t> t;
    ASSERT_EQ(ClothBindDroppedVertices(reinterpret_cast<const uint8_t*>(p.data()), reduced, 12, 4, 3, &w, &t), 1u);
    EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-6f);
    EXPECT_NEAR(w[0] * 0 + w[1] * 4 + w[2] * 0, 1.0f, 1e-6f);
    EXPECT_NEAR(w[0] * 0 + w[1] * 0 + w[2] * 4, 1.0f, 1e-6f);
}

TEST(ModelCloth, ValidationNamesTheFirstUnreachedEdge) {
    // Locked vertex 0; triangle (0,1,2) reaches it; triangle (3,4,5) hangs free.
    std::vector<uint16_t> idx = {0, 1, 2, 3, 4, 5};
    HvLogLines log;
    EXPECT_EQ(ClothValidateLod(6, 6, idx.data(), 1), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Cloth edge (3, 4) is not connected to a locked vertex."), 1u);
    std::vector<uint16_t> joined = {0, 1, 2, 2, 3, 4};
    EXPECT_EQ(ClothValidateLod(5, 6, joined.data(), 1), 1u);
    EXPECT_EQ(ClothValidateLod(5, 6, joined.data(), 0), 0u);
    EXPECT_EQ(ClothValidateLod(5, 5, joined.data(), 1), 0u);
    std::vector<uint16_t> missing = {1, 2, 3};
    EXPECT_EQ(ClothValidateLod(4, 3, missing.data(), 1), 0u); // the locked vertex is not used
}

TEST(ModelCloth, MalformedRecordsFailTheSection) {
    struct Case {
        const char* what;
        void (*spoil)(ClothDesc*);
    } cases[] = {
        {"index beyond the vertices", [](ClothDesc* c) { c->indices[4] = 200; }},
        {"weight for a locked vertex", [](ClothDesc* c) { c->weights = {{0, 10}}; }},
        {"weight beyond the vertices", [](ClothDesc* c) { c->weights = {{90, 10}}; }},
        {"free vertex in no triangle",
         [](ClothDesc* c) { c->positions.insert(c->positions.end(), {9, 9, 9}); }},
        {"zero-length edge", [](ClothDesc* c) { c->positions[3 * 5] = c->positions[3 * 4]; }},
        {"index count not a multiple of 3", [](ClothDesc* c) { c->indices.pop_back(); }},
        {"more locked than vertices", [](ClothDesc* c) { c->locked = 500; }},
        {"not-a-number position", [](ClothDesc* c) { c->positions[3 * 7] = std::nanf(""); }},
    };
    for (const auto& k : cases) {
        ClothDesc c = Sheet(3);
        k.spoil(&c);
        EXPECT_TRUE(Expand(c).empty()) << k.what;
    }
    // Bone set sizes that do not add up to the bone references, and a vertex naming a bone set
    // beyond the count.
    MdlBytes sizes = StoredCloth(Sheet(3));
    sizes[31] = 2; // the one set claims two of the one reference
    MdlCursor sc = {sizes.data(), sizes.data() + sizes.size()};
    Array<uint8_t> so;
    EXPECT_EQ(ModelDecompressCloth(&sc, 1, &so), 0u);
    MdlBytes sets = StoredCloth(Sheet(3));
    sets[31 + 8] = 1; // the first locked vertex names set 1 of 1
    MdlCursor bc = {sets.data(), sets.data() + sets.size()};
    EXPECT_EQ(ModelDecompressCloth(&bc, 1, &so), 0u);
    // A record cut short, and a section with bytes after its last record.
    MdlBytes stored = StoredCloth(Sheet(3));
    for (size_t cut : {size_t(10), stored.size() - 1}) {
        MdlCursor cursor = {stored.data(), stored.data() + cut};
        Array<uint8_t> out;
        EXPECT_EQ(ModelDecompressCloth(&cursor, 1, &out), 0u);
    }
    stored.push_back(0);
    MdlCursor cursor = {stored.data(), stored.data() + stored.size()};
    Array<uint8_t> out;
    EXPECT_EQ(ModelDecompressCloth(&cursor, 1, &out), 0u);
}

TEST(ModelCloth, ClothSectionInsideAModel) {
    MdlGeometryDesc g;
    MdlBytes records = StoredCloth(Sheet(4));
    MdlBytes section;
    MdlPutU32(&section, uint32_t(records.size()));
    MdlPutU32(&section, 1);
    MdlPutBytes(&section, records);
    g.sections[0x20] = section;
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(g)));
    ASSERT_EQ(r.ok, 1u);
    const MdlBytes& c = r.bloated[4000];
    EXPECT_EQ(ModelTestRead<uint32_t>(c, 84), c.size() - 84 - 8);
    EXPECT_EQ(ModelTestRead<uint32_t>(c, 88), 1u);
}

} // namespace

namespace {

TEST(ModelCloth, ReducedLevelWithAFreeIslandIsDropped) {
    // A hanging sheet and, apart from it, a triangle of free vertices that no locked vertex
    // reaches: the reduced level keeps the triangle, fails the validation with its first edge
    // named, and the cloth keeps its full mesh only.
    ClothDesc c = Sheet(3);
    uint16_t first = uint16_t(c.positions.size() / 3);
    c.positions.insert(c.positions.end(), {20, 20, 0, 22, 20, 0, 20, 22, 0});
    c.indices.insert(c.indices.end(), {first, uint16_t(first + 1), uint16_t(first + 2)});
    HvLogLines log;
    MdlBytes x = Expand(c);
    ASSERT_FALSE(x.empty());
    MdlCloth h = ModelTestRead<MdlCloth>(x, 0);
    EXPECT_EQ(h.flags & 0x2, 0x2);
    EXPECT_EQ(h.reducedIndexCount, 0u);
    EXPECT_EQ(h.reducedConstraintCount, 0);
    EXPECT_EQ(h.reducedVertexCount, 0);
    EXPECT_GT(h.constraintCount, 0);
    EXPECT_EQ(HvLogLines::Count(L"is not connected to a locked vertex."), 1u);
    // No binding triples follow the indices of the full mesh and its constraints.
    size_t end = 46 + 4 + 4 + 4 * h.lockedCount + 12 * h.vertexCount + 2 * h.indexCount + 36 + 8 * h.constraintCount;
    EXPECT_EQ(x.size(), end);
}

} // namespace
