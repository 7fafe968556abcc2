// Mesh reduction: properties that hold whatever order the hashes give (collapse counts, locked
// vertices kept, boundaries held, the output indexing a subset of the input), the welding of the
// adjacency, and the exact results on fixed meshes.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Model/MeshReduce.h"
#include "tests/Model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Mesh {
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    uint32_t Vertices() const { return uint32_t(positions.size() / 3); }
    uint32_t Triangles() const { return uint32_t(indices.size() / 3); }
};

Mesh Sphere(uint32_t rings, uint32_t segments) {
    Mesh m;
    ModelTestSphere(rings, segments, &m.positions, &m.indices);
    return m;
}

MeshReduceAdjacency Adjacency(const Mesh& m) {
    MeshReduceAdjacency a;
    MeshReduceBuildAdjacency(12, m.Vertices(), m.positions.data(), uint32_t(m.indices.size()), m.indices.data(), 0.1f,
                             &a);
    return a;
}

TEST(MeshReduce, ClosedMeshMakesExactlyTheAskedCollapses) {
    Mesh m = Sphere(10, 16);
    MeshReduceAdjacency adj = Adjacency(m);
    for (uint32_t target : {m.Triangles(), m.Triangles() - 1, m.Triangles() - 2, m.Triangles() / 2, 40u}) {
        Array<uint16_t> out;
        uint32_t collapses = MeshReduceToTriangleCount(GrFvfPosition, m.Vertices(), m.positions.data(),
                                                       uint32_t(m.indices.size()), m.indices.data(), 0, nullptr, adj,
                                                       target, 100, 100, &out);
        SCOPED_TRACE(target);
        EXPECT_EQ(collapses, (m.Triangles() - target) / 2);
        EXPECT_EQ(out.Count(), 3 * (m.Triangles() - 2 * collapses)); // two triangles per collapse
        if (collapses == 0) {
            EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), m.indices);
        }
        for (uint16_t i : out) EXPECT_LT(i, m.Vertices());
        for (uint32_t t = 0; t < out.Count(); t += 3) {
            EXPECT_NE(out[t], out[t + 1]);
            EXPECT_NE(out[t + 1], out[t + 2]);
            EXPECT_NE(out[t], out[t + 2]);
        }
    }
}

TEST(MeshReduce, LockedVerticesAreNeverRemoved) {
    Mesh m = Sphere(8, 12);
    MeshReduceAdjacency adj = Adjacency(m);
    std::vector<uint16_t> locks;
    for (uint16_t v = 0; v < m.Vertices(); v += 3) locks.push_back(v);
    Array<uint16_t> out;
    MeshReduceToTriangleCount(GrFvfPosition, m.Vertices(), m.positions.data(), uint32_t(m.indices.size()),
                              m.indices.data(), uint32_t(locks.size()), locks.data(), adj, 10, 100, 100, &out);
    std::set<uint16_t> used(out.begin(), out.end());
    for (uint16_t v : locks) EXPECT_EQ(used.count(v), 1u) << v;
    // With every vertex locked nothing moves: the cheapest edge costs infinity.
    std::vector<uint16_t> all(m.Vertices());
    for (uint16_t v = 0; v < all.size(); ++v) all[v] = v;
    Array<uint16_t> none;
    EXPECT_EQ(MeshReduceToTriangleCount(GrFvfPosition, m.Vertices(), m.positions.data(), uint32_t(m.indices.size()),
                                        m.indices.data(), uint32_t(all.size()), all.data(), adj, 10, 100, 100, &none),
              0u);
    EXPECT_EQ(none.Count(), m.indices.size());
}

TEST(MeshReduce, ThresholdAtTheCheapestCostReturnsTheInput) {
    Mesh m = Sphere(6, 8);
    MeshReduceAdjacency adj = Adjacency(m);
    Array<uint16_t> out;
    EXPECT_EQ(MeshReduceToTarget(GrFvfPosition, m.Vertices(), m.positions.data(), uint32_t(m.indices.size()),
                                 m.indices.data(), 0, nullptr, adj, 0.0f, 100, 100, &out),
              0u);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), m.indices);
    Array<uint16_t> more;
    EXPECT_GT(MeshReduceToTarget(GrFvfPosition, m.Vertices(), m.positions.data(), uint32_t(m.indices.size()),
                                 m.indices.data(), 0, nullptr, adj, 1e9f, 100, 100, &more),
              0u);
    EXPECT_LT(more.Count(), m.indices.size());
}

TEST(MeshReduce, FlatGridKeepsItsBoundary) {
    Mesh m;
    ModelTestGrid(8, &m.positions, &m.indices);
    MeshReduceAdjacency adj = Adjacency(m);
    Array<uint16_t> out;
    MeshReduceToTriangleCount(GrFvfPosition, m.Vertices(), m.positions.data(), uint32_t(m.indices.size()),
                              m.indices.data(), 0, nullptr, adj, 60, 100, 100, &out);
    EXPECT_LT(out.Count(), m.indices.size());
    // The four corners stay, and no boundary vertex was pulled inside: every edge of the
    // reduced mesh that lies on the border joins two border vertices of one side.
    std::set<uint16_t> used(out.begin(), out.end());
    for (uint16_t corner : {uint16_t(0), uint16_t(8), uint16_t(72), uint16_t(80)}) EXPECT_EQ(used.count(corner), 1u);
    // The outline is held: the signed areas of the triangles (interior folds cancel) add up to
    // the area the boundary encloses, 64.
    float area = 0;
    const float* p = m.positions.data();
    for (uint32_t t = 0; t < out.Count(); t += 3) {
        float ax = p[3 * out[t]], ay = p[3 * out[t] + 1], bx = p[3 * out[t + 1]], by = p[3 * out[t + 1] + 1],
              cx = p[3 * out[t + 2]], cy = p[3 * out[t + 2] + 1];
        area += 0.5f * ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
    }
    EXPECT_NEAR(area, 64.0f, 0.01f);
}

TEST(MeshReduce, SeamCopiesCollapseTogether) {
    // A grid whose middle column is doubled: the two halves use different copies of the seam
    // vertices (same positions, different texture coordinates).
    const uint32_t n = 6;
    std::vector<float> verts; // position + one texture set
    std::vector<uint16_t> indices;
    auto vertex = [&](float x, float y, float u) {
        verts.insert(verts.end(), {x, y, 0, u, y});
        return uint16_t(verts.size() / 5 - 1);
    };
    std::vector<uint16_t> left((n + 1) * 4), right((n + 1) * 4);
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= 3; ++x) left[y * 4 + x] = vertex(float(x), float(y), float(x));
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= 3; ++x) right[y * 4 + x] = vertex(float(3 + x), float(y), 10.0f + x);
    for (auto* side : {&left, &right})
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < 3; ++x) {
                uint16_t a = (*side)[y * 4 + x], b = (*side)[y * 4 + x + 1], c = (*side)[(y + 1) * 4 + x],
                         d = (*side)[(y + 1) * 4 + x + 1];
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
    uint32_t fvf = GrFvfPosition | GrFvfTexCoord0, count = uint32_t(verts.size() / 5);
    MeshReduceAdjacency adj;
    MeshReduceBuildAdjacency(20, count, verts.data(), uint32_t(indices.size()), indices.data(), 0.1f, &adj);
    EXPECT_EQ(adj.coincidentGroups.Count(), (n + 1) * 3u); // n + 1 pairs {2, a, b}
    Array<uint16_t> out;
    MeshReduceToTriangleCount(fvf, count, verts.data(), uint32_t(indices.size()), indices.data(), 0, nullptr, adj,
                              uint32_t(indices.size() / 6), 100, 100, &out);
    // Whenever a seam copy is gone, its partner is gone too.
    std::set<uint16_t> used(out.begin(), out.end());
    for (uint32_t y = 0; y <= n; ++y) EXPECT_EQ(used.count(left[y * 4 + 3]), used.count(right[y * 4])) << y;
    for (uint16_t i : out) EXPECT_LT(i, count);
}

TEST(MeshReduce, WeldingTolerance) {
    struct Case {
        float dx;
        bool shared;
    } cases[] = {{0.05f, true}, {0.2f, false}, {0.0f, true}};
    for (const Case& c : cases) {
        // Two triangles; vertex 3 near vertex 1, both of one bucket key (sum in one 1.0 cell).
        std::vector<float> p = {0.1f, 0.1f, 0, 0.3f, 0.1f, 0, 0.1f, 0.3f, 0, 0.3f + c.dx, 0.1f, 0, 0.5f, 0.3f, 0, 0.3f, 0.3f, 0};
        std::vector<uint16_t> idx = {0, 1, 2, 3, 4, 5};
        MeshReduceAdjacency a;
        MeshReduceBuildAdjacency(12, 6, p.data(), 6, idx.data(), 0.1f, &a);
        if (c.shared)
            EXPECT_EQ(std::vector<uint16_t>(a.coincidentGroups.begin(), a.coincidentGroups.end()),
                      (std::vector<uint16_t>{2, 3, 1}));
        else
            EXPECT_EQ(a.coincidentGroups.Count(), 0u);
    }
}

TEST(MeshReduce, NeighboursAndDoubledEdges) {
    std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    std::vector<uint16_t> idx = {0, 1, 2, 1, 3, 2};
    MeshReduceAdjacency a;
    EXPECT_EQ(MeshReduceBuildAdjacency(12, 4, p.data(), 6, idx.data(), 0.1f, &a), 0u);
    EXPECT_EQ(a.geometricNeighbors[1], 1); // edge 1->2 of triangle 0 meets 2->1 of triangle 1
    EXPECT_EQ(a.attributeNeighbors[5], 0);
    EXPECT_EQ(a.geometricNeighbors[0], -1);
    std::vector<uint16_t> twice = {0, 1, 2, 0, 1, 2};
    EXPECT_EQ(MeshReduceBuildAdjacency(12, 4, p.data(), 6, twice.data(), 0.1f, &a), 1u);
}

TEST(MeshReduce, TriangleArea) {
    EXPECT_FLOAT_EQ(MeshTriangleArea({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 3.0f);
    EXPECT_FLOAT_EQ(MeshTriangleArea({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), 0.0f);
}

} // namespace

#include "tests/support/HvFuzz.h"

namespace {

// Random soups: coincident copies, doubled and degenerate triangles, random locks and texture
// coordinates. The reducers must finish and index only input vertices.
TEST(MeshReduce, RandomMeshesNeverBreakTheReducer) {
    HvFuzz fuzz(0x72656475);
    for (uint32_t i = 0; i < fuzz.Iterations(150); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        uint32_t v = 3 + fuzz.Below(60), t = 1 + fuzz.Below(120);
        std::vector<float> verts; // position + one texture set
        for (uint32_t k = 0; k < v; ++k) {
            if (k && fuzz.Below(4) == 0) { // a copy of an earlier position
                uint32_t from = fuzz.Below(k);
                verts.insert(verts.end(), verts.begin() + 5 * from, verts.begin() + 5 * from + 3);
            } else {
                for (int c = 0; c < 3; ++c) verts.push_back(float(fuzz.Below(8)) * 0.5f);
            }
            verts.push_back(float(fuzz.Below(5)) * 0.25f);
            verts.push_back(float(fuzz.Below(5)) * 0.25f);
        }
        std::vector<uint16_t> idx;
        for (uint32_t k = 0; k < 3 * t; ++k) idx.push_back(uint16_t(fuzz.Below(v)));
        std::vector<uint16_t> locks;
        for (uint32_t k = 0; k < v; ++k)
            if (fuzz.Below(6) == 0) locks.push_back(uint16_t(k));
        MeshReduceAdjacency adj;
        MeshReduceBuildAdjacency(20, v, verts.data(), uint32_t(idx.size()), idx.data(), 0.1f, &adj);
        uint32_t fvf = fuzz.Below(2) ? (GrFvfPosition | GrFvfTexCoord0) : GrFvfPosition;
        uint32_t stride = GrFvfVertexSize(fvf);
        std::vector<float> packed;
        for (uint32_t k = 0; k < v; ++k)
            packed.insert(packed.end(), verts.begin() + 5 * k, verts.begin() + 5 * k + stride / 4);
        Array<uint16_t> a, b;
        MeshReduceToTriangleCount(fvf, v, packed.data(), uint32_t(idx.size()), idx.data(), uint32_t(locks.size()),
                                  locks.data(), adj, fuzz.Below(t + 1), 100, 100, &a);
        MeshReduceToTarget(fvf, v, packed.data(), uint32_t(idx.size()), idx.data(), uint32_t(locks.size()),
                           locks.data(), adj, 1e6f, 100, 100, &b);
        for (const Array<uint16_t>* out : {&a, &b}) {
            EXPECT_EQ(out->Count() % 3, 0u);
            EXPECT_LE(out->Count(), idx.size());
            for (uint16_t x : *out) ASSERT_LT(x, v);
        }
    }
}

} // namespace

namespace {

// The reducers' exact results, pinned: a change to how they find edges, faces or the cheapest
// collapse must give the same collapses in the same order, equal costs included (the bumpy
// torus has many). Each family folds every result (collapse count, index count and indices)
// into one FNV-1a fingerprint. The meshes come from integer arithmetic only (no library
// rounding): a wrapped bumpy grid, an open grid with a texture seam of coincident copies and
// some locks, and random soups with copies, doubled and degenerate triangles.
struct Fingerprint {
    uint64_t h = 1469598103934665603ull;
    void Add(uint32_t x) {
        for (int b = 0; b < 4; ++b) h = (h ^ ((x >> (8 * b)) & 0xFFu)) * 1099511628211ull;
    }
    void Add(uint32_t collapses, const Array<uint16_t>& out) {
        Add(collapses);
        Add(out.Count());
        for (uint16_t i : out) Add(i);
    }
};

struct Lcg {
    uint32_t s;
    uint32_t Below(uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    }
};

// Positions and texture coordinates (5 floats a vertex), indices and locks.
struct SoupMesh {
    std::vector<float> verts;
    std::vector<uint16_t> indices, locks;
    uint32_t Count() const { return uint32_t(verts.size() / 5); }
};

SoupMesh BumpyTorus(uint32_t rings, uint32_t sides) {
    SoupMesh m;
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < sides; ++s)
            m.verts.insert(m.verts.end(), {float(r) * 1.5f + float((r * 7 + s * 3) % 5) * 0.125f,
                                           float(s) + float((r * r + s) % 3) * 0.25f, float((r * 5 + s * s) % 7) * 0.5f,
                                           float(r) / float(rings), float(s) / float(sides)});
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < sides; ++s) {
            auto at = [&](uint32_t a, uint32_t b) { return uint16_t((a % rings) * sides + b % sides); };
            m.indices.insert(m.indices.end(), {at(r, s), at(r + 1, s), at(r, s + 1), at(r + 1, s), at(r + 1, s + 1),
                                               at(r, s + 1)});
        }
    return m;
}

// An open n x n grid cut down its middle column into two copies with other texture
// coordinates; every fifth vertex of the left half is locked.
SoupMesh SeamGrid(uint32_t n) {
    SoupMesh m;
    const uint32_t half = n / 2, w = half + 1;
    std::vector<uint16_t> left((n + 1) * w), right((n + 1) * w);
    auto vertex = [&](uint32_t x, uint32_t y, float u) {
        m.verts.insert(m.verts.end(), {float(x), float(y), float((x * x + 3 * y) % 5) * 0.25f, u, float(y) * 0.1f});
        return uint16_t(m.Count() - 1);
    };
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= half; ++x) left[y * w + x] = vertex(x, y, float(x) * 0.1f);
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= half; ++x) right[y * w + x] = vertex(half + x, y, 5.0f + float(x) * 0.1f);
    for (auto* side : {&left, &right})
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < half; ++x) {
                uint16_t a = (*side)[y * w + x], b = (*side)[y * w + x + 1], c = (*side)[(y + 1) * w + x],
                         d = (*side)[(y + 1) * w + x + 1];
                m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
            }
    for (uint32_t k = 0; k < left.size(); k += 5) m.locks.push_back(left[k]);
    return m;
}

SoupMesh Soup(Lcg& rng) {
    SoupMesh m;
    const uint32_t v = 3 + rng.Below(60), t = 1 + rng.Below(120);
    for (uint32_t k = 0; k < v; ++k) {
        if (k && rng.Below(4) == 0) { // a copy of an earlier position
            const uint32_t from = rng.Below(k);
            m.verts.insert(m.verts.end(), m.verts.begin() + 5 * from, m.verts.begin() + 5 * from + 3);
        } else {
            for (int c = 0; c < 3; ++c) m.verts.push_back(float(rng.Below(8)) * 0.5f);
        }
        m.verts.push_back(float(rng.Below(5)) * 0.25f);
        m.verts.push_back(float(rng.Below(5)) * 0.25f);
    }
    for (uint32_t k = 0; k < 3 * t; ++k) m.indices.push_back(uint16_t(rng.Below(v)));
    for (uint32_t k = 0; k < v; ++k)
        if (rng.Below(6) == 0) m.locks.push_back(uint16_t(k));
    return m;
}

// Reduces the mesh to each of the triangle counts and by the threshold, with and without its
// texture coordinates; adds every result to the fingerprint.
void ReduceInto(const SoupMesh& m, std::initializer_list<uint32_t> targets, float threshold, Fingerprint* f) {
    MeshReduceAdjacency adj;
    MeshReduceBuildAdjacency(20, m.Count(), m.verts.data(), uint32_t(m.indices.size()), m.indices.data(), 0.1f, &adj);
    for (uint32_t fvf : {uint32_t(GrFvfPosition), uint32_t(GrFvfPosition | GrFvfTexCoord0)}) {
        const uint32_t stride = GrFvfVertexSize(fvf) / 4;
        std::vector<float> packed;
        for (uint32_t k = 0; k < m.Count(); ++k)
            packed.insert(packed.end(), m.verts.begin() + 5 * k, m.verts.begin() + 5 * k + stride);
        const uint32_t triangles = uint32_t(m.indices.size() / 3);
        for (uint32_t target : targets) {
            Array<uint16_t> out;
            const uint32_t n = MeshReduceToTriangleCount(fvf, m.Count(), packed.data(), uint32_t(m.indices.size()),
                                                         m.indices.data(), uint32_t(m.locks.size()), m.locks.data(),
                                                         adj, target < triangles ? target : triangles, 100, 100, &out);
            f->Add(n, out);
        }
        Array<uint16_t> out;
        const uint32_t n = MeshReduceToTarget(fvf, m.Count(), packed.data(), uint32_t(m.indices.size()),
                                              m.indices.data(), uint32_t(m.locks.size()), m.locks.data(), adj,
                                              threshold, 100, 100, &out);
        f->Add(n, out);
    }
}

TEST(MeshReduce, ResultsArePinned) {
    struct Case {
        const char* name;
        uint64_t expected;
    };
    Fingerprint torus, seam, soups;
    ReduceInto(BumpyTorus(30, 24), {1300, 700, 144, 20}, 0.5f, &torus);
    ReduceInto(SeamGrid(16), {400, 200, 60, 8}, 2.0f, &seam);
    Lcg rng{0x5eed1234u};
    for (uint32_t i = 0; i < 80; ++i) {
        const SoupMesh m = Soup(rng);
        ReduceInto(m, {uint32_t(m.indices.size() / 3) / 2, rng.Below(uint32_t(m.indices.size() / 3) + 1)},
                   float(rng.Below(40)) * 0.25f, &soups);
    }
    const Case cases[] = {
        {"bumpy torus", 0xe0049f20c137b5d6ull}, {"seam grid", 0x980116d9d52bb215ull}, {"soups", 0x7f50c150e13693cbull}};
    const uint64_t got[] = {torus.h, seam.h, soups.h};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(got[i], cases[i].expected) << cases[i].name << ": the reducer's results changed";
}

// The queue keeps its places in 16 bits until it holds more than 65,535 edges and then moves
// them to 32 bits: the results are those of a queue with 32-bit places throughout, for meshes
// that stay below (a soup, a small torus) and one that goes past (72,000 edges) while its
// queue is first filled.
TEST(MeshReduce, NarrowQueuePlacesGiveTheResultsOfWideOnes) {
    struct Case {
        const char* name;
        SoupMesh mesh;
        std::initializer_list<uint32_t> targets;
    };
    Lcg rng{0x77a1u};
    const Case cases[] = {
        {"soup", Soup(rng), {8, 2}},
        {"torus of 1,440 triangles", BumpyTorus(30, 24), {700, 20}},
        {"torus of 48,000 triangles", BumpyTorus(240, 100), {4800}},
    };
    for (const Case& c : cases) {
        Fingerprint narrow, wide;
        ReduceInto(c.mesh, c.targets, 0.5f, &narrow);
        MeshReduceTestWidePlaces(true);
        ReduceInto(c.mesh, c.targets, 0.5f, &wide);
        MeshReduceTestWidePlaces(false);
        EXPECT_EQ(narrow.h, wide.h) << c.name;
    }
}

// The traversal stamps are 16 bits and wrap: every edge's stamp is cleared then, so that none is
// taken for visited by a later traversal that reuses its number. Wrapping every few stamps (many
// times in each reduction, on meshes with and without coincident copies) gives the results of
// stamps that never wrap.
TEST(MeshReduce, WrappingTraversalStampsGiveTheSameResults) {
    struct Case {
        const char* name;
        SoupMesh mesh;
        std::initializer_list<uint32_t> targets;
        float threshold;
    };
    Lcg rng{0x5a3du};
    const Case cases[] = {
        {"soup", Soup(rng), {8, 2}, 0.5f},
        {"torus of 1,440 triangles", BumpyTorus(30, 24), {700, 20}, 0.5f},
        {"seam grid", SeamGrid(16), {200, 8}, 2.0f},
    };
    for (const Case& c : cases)
        for (const uint16_t last : {uint16_t(1), uint16_t(3), uint16_t(250)}) {
            Fingerprint plain, wrapping;
            ReduceInto(c.mesh, c.targets, c.threshold, &plain);
            MeshReduceTestLastStamp(last);
            ReduceInto(c.mesh, c.targets, c.threshold, &wrapping);
            MeshReduceTestLastStamp(0xFFFF);
            EXPECT_EQ(plain.h, wrapping.h) << c.name << ", stamps wrapping after " << last;
        }
}

} // namespace

