// Level of detail: detail selection, crack-free meshes across patches and chunks, vertices,
// node statistics and the budgeted driver.
#include "Base/rtl/Random.h"
#include "Base/rtl/Handle.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTable.h"
#include "Engine/Terrain/TrnTest.h"

#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

using namespace ITerrain;

namespace {

// Owns one terrain for the length of a test. The LOD scale and the window scale are global and
// outlive a terrain, so the destructor sets both back to 1; a test may change them freely without
// affecting the tests after it.
struct TerrainHolder {
    CTerrain* t = nullptr;
    // The rectangle reads left, bottom, right, top. Row 0 therefore lies at world y 3072 *
    // chunksDown, and y falls as rows increase, which is why the tests measure camera rows down
    // from rect.top.
    TerrainHolder(uint32_t chunksAcross, uint32_t chunksDown) {
        TerrainTablesBuild();
        t = TerrainCreate({0.0f, 0.0f, 3072.0f * float(chunksAcross), 3072.0f * float(chunksDown)}, 0);
    }
    ~TerrainHolder() {
        if (t) TerrainDestroy(t);
        TrnSetLodScale(nullptr, 1.0f);
        TrnSetWindowScale(1);
    }
    // Replaces every height with two crossed slow waves and a faint faster one, at most 1.05 *
    // amplitude from zero. The phases and frequencies come from the seed alone, so a failing seed
    // gives the same terrain again.
    void Hills(uint32_t seed, float amplitude) {
        uint32_t s = seed * 2654435761u + 1;
        auto rnd = [&]() {
            s = s * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves a 24-bit number, which a float holds exactly, so the
            // result lies in [0, 1) and never rounds up to 1.
            return float(s >> 8) / float(1u << 24);
        };
        const float a = rnd() * 6.0f, b = rnd() * 6.0f, c = rnd() * 0.05f + 0.01f, d = rnd() * 0.05f + 0.01f;
        const float e = rnd() * 0.3f + 0.1f;
        // The bounds are inclusive because a grid of 64 cells has 65 samples. This also overwrites
        // the right and bottom border samples, which are 0 on a new terrain while the others are
        // -100.
        for (uint32_t y = 0; y <= t->height; ++y)
            for (uint32_t x = 0; x <= t->width; ++x)
                *t->map.heights.At(x, y) = amplitude * (std::sin(a + c * float(x)) * std::cos(b + d * float(y)) +
                                                        0.05f * std::sin(e * float(x + 3 * y)));
    }
};

// A created chunk record of the terrain, placed and with the given roughness everywhere.
TrnChunk* MakeChunk(CTerrain* t, uint32_t x, uint32_t y) {
    // MeshOf and LiveChunks skip records without the created flag, so a chunk made by hand has to
    // carry it to be counted.
    TrnChunk* c = t->chunkGrid.Acquire({x, y});
    c->SetPosition({x, y}, t->rect);
    c->flags |= TrnChunkCreated;
    return c;
}

// worldX and worldY are the chunk's top-left corner and 1536 is half its side. Up is negative z,
// so a camera h units high sits at z -h.
Vector3 AboveCenter(const TrnChunk* c, float h) { return {c->worldX + 1536.0f, c->worldY - 1536.0f, -h}; }

// All live chunks' triangles in global grid points.
struct Mesh {
    std::vector<std::array<std::pair<int, int>, 3>> tris;
    // Distinct points only. Two chunks that meet produce the same global point on their common
    // side, which lets TJunctions see a vertex of one chunk on an edge of the other.
    std::set<std::pair<int, int>> verts;
};

// Turns each created chunk's current patches into triangles and moves their local points by 32 per
// chunk. Local (32, 5) in chunk 0 and local (0, 5) in chunk 1 both become (32, 5).
Mesh MeshOf(CTerrain* t) {
    const TrnTables& T = TrnTablesGet();
    Mesh m;
    for (uint32_t y = 0; y < uint32_t(t->chunksDown); ++y) {
        for (uint32_t x = 0; x < uint32_t(t->chunksAcross); ++x) {
            TrnChunk* c = t->chunkGrid.At({x, y});
            if (!c || !(c->flags & TrnChunkCreated)) continue;
            Array<uint16_t> idx;
            TrnBoxTriangles(c->current, &idx);
            // Written as i + 2 < Count() because the count is unsigned: Count() - 2 would wrap to
            // a huge number on an empty list.
            for (uint32_t i = 0; i + 2 < idx.Count(); i += 3) {
                std::array<std::pair<int, int>, 3> tri;
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t v = idx[i + k];
                    tri[k] = {int(32 * x + T.vertex[v][0]), int(32 * y + T.vertex[v][1])};
                    m.verts.insert(tri[k]);
                }
                m.tris.push_back(tri);
            }
        }
    }
    return m;
}

// Returns the absolute value, so edges running left or up work as well: Gcd(0, -8) is 8. For an
// edge it is the number of equal grid steps between its ends.
int Gcd(int a, int b) { return b == 0 ? (a < 0 ? -a : a) : Gcd(b, a % b); }

// Vertices lying strictly inside a triangle edge (T-junctions), across every live chunk.
uint32_t TJunctions(const Mesh& m) {
    uint32_t bad = 0;
    for (const auto& tri : m.tris) {
        for (uint32_t k = 0; k < 3; ++k) {
            const auto a = tri[k], b = tri[(k + 1) % 3];
            // An edge passes through g - 1 grid points between its ends, reached in steps of (dx /
            // g, dy / g). From (32, 0) to (32, 32) g is 32 and 31 points are looked up; a finer
            // neighbour's vertex at (32, 8) would count. An edge shared by two triangles counts
            // twice, so only zero is meaningful.
            const int dx = b.first - a.first, dy = b.second - a.second, g = Gcd(dx, dy);
            for (int s = 1; s < g; ++s)
                if (m.verts.count({a.first + dx / g * s, a.second + dy / g * s})) ++bad;
        }
    }
    return bad;
}

// Every triangle of every chunk covers its chunk: the areas add up to the live chunks' area.
double Area(const Mesh& m) {
    double sum = 0;
    // Half the absolute cross product of two sides, in cells. Without fabs, triangles of opposite
    // winding would cancel. A fully covered chunk gives 32 * 32 = 1024, and since halves are exact
    // in a double the sum can be compared with ==.
    for (const auto& t : m.tris)
        sum += std::fabs(double((t[1].first - t[0].first) * (t[2].second - t[0].second) -
                                (t[2].first - t[0].first) * (t[1].second - t[0].second))) /
               2.0;
    return sum;
}

// A slot can be empty, or hold a record whose build tasks have not run yet; neither counts as
// live.
uint32_t LiveChunks(CTerrain* t) {
    uint32_t n = 0;
    for (TrnChunk* c : t->chunkGrid.slots) n += c && (c->flags & TrnChunkCreated) ? 1 : 0;
    return n;
}

} // namespace

TEST(TrnLod, WantedSizeByMetric) {
    TerrainHolder h(1, 1);
    TrnChunk* c = MakeChunk(h.t, 0, 0);
    const TrnTables& T = TrnTablesGet();
    // Children rougher than their parents never coarsen; no node is forced (all below 41).
    for (uint32_t n = 0; n < QuadtreeInnerCount; ++n) c->roughness[n] = uint8_t(7 * QuadtreeLevel(n));
    (void)T;
    const Vector3 cam = AboveCenter(c, 20000.0f);
    // The distance from the camera to a corner of the chunk: 1536 across, 1536 down and 20000 up,
    // about 20118 units.
    const float d = std::sqrt(1536.0f * 1536.0f * 2.0f + 20000.0f * 20000.0f);
    // The metric at scale 1, about 7.3 here. Dividing a wanted metric by it gives the scale to
    // set, so the camera can stay put while the cases move across the thresholds.
    const float base = (d + 1e-13f * d * d * d * d) / 5000.0f;
    const struct {
        // The first four cases stand on both sides of 1.5 and 3, the next three just above 6, 12
        // and 24. Each threshold passed doubles the patch side and divides the leaves by four,
        // from 1024 single cells to one patch of 32 cells; beyond that nothing is left to merge.
        float metric;
        uint32_t leaves;
    } cases[] = {{1.45f, 1024}, {1.55f, 256}, {2.9f, 256}, {3.1f, 64}, {6.1f, 16}, {12.1f, 4}, {24.1f, 1}, {200.0f, 1}};
    for (const auto& k : cases) {
        TrnSetLodScale(nullptr, k.metric / base);
        uint32_t sides = 0, changed = 0;
        TrnChunkSelectDetail(c, cam, &sides, &changed);
        EXPECT_EQ(k.leaves, c->box[0].leafCount) << "metric " << k.metric;
    }
}

TEST(TrnLod, FlatChunkIsOnePatchAtAnyDistance) {
    // The middle chunk of nine is used because a new terrain's right and bottom border samples are
    // 0 instead of -100. A chunk in the last column or row would contain that step and would not
    // be flat.
    TerrainHolder h(3, 3);
    TrnChunk* c = MakeChunk(h.t, 1, 1);
    TrnNodeRoughness(h.t, c);
    for (uint32_t n = 0; n < QuadtreeInnerCount; ++n) ASSERT_EQ(0, c->roughness[n]);
    for (float height : {0.0f, 10.0f, 5000.0f, 100000.0f}) {
        uint32_t sides, changed;
        TrnChunkSelectDetail(c, AboveCenter(c, height), &sides, &changed);
        EXPECT_EQ(1u, c->box[0].leafCount) << height;
    }
    // A 2-triangle mesh once built.
    TrnChunkBoxBuildChain(&c->box[0]);
    c->current = &c->box[0];
    std::memset(c->box[0].triangleBits, 0, 512);
    // The two low bits ask for both triangles of the only patch, which gives the 2 * 3 = 6 indices
    // expected below.
    c->box[0].triangleBits[0] = 3;
    Array<uint16_t> idx;
    TrnBoxTriangles(&c->box[0], &idx);
    EXPECT_EQ(6u, idx.Count());
}

// A root roughness of 41 splits the chunk even from a million units away, where distance alone
// asks for one patch; 40 does not. The four quarters have roughness 0 and stay whole, hence 4
// leaves.
TEST(TrnLod, RoughnessForcesSubdivision) {
    TerrainHolder h(1, 1);
    TrnChunk* c = MakeChunk(h.t, 0, 0);
    const struct {
        uint8_t rough;
        uint32_t leaves;
    } cases[] = {{41, 4}, {40, 1}, {0, 1}};
    for (const auto& k : cases) {
        std::memset(c->roughness, 0, QuadtreeInnerCount);
        c->roughness[0] = k.rough;
        uint32_t sides, changed;
        TrnChunkSelectDetail(c, AboveCenter(c, 1.0e6f), &sides, &changed);
        EXPECT_EQ(k.leaves, c->box[0].leafCount) << int(k.rough);
    }
    // Siblings at the parent's roughness minus 6 coarsen, minus 7 do not (camera close by).
    for (uint32_t drop : {6u, 7u}) {
        std::memset(c->roughness, 0, QuadtreeInnerCount);
        // Only the root is rough and every deeper node is 0, so its children lie exactly 6 or 7
        // below it.
        c->roughness[0] = uint8_t(drop);
        // The smallest scale and a camera at height 0 keep the metric far below the first
        // threshold, so distance asks for the finest patches and any merging comes from roughness
        // alone.
        TrnSetLodScale(nullptr, 0.1f);
        uint32_t sides, changed;
        TrnChunkSelectDetail(c, AboveCenter(c, 0.0f), &sides, &changed);
        // With every deeper level equal, coarsening reaches the quarters; the top step decides.
        EXPECT_EQ(drop == 6 ? 1u : 4u, c->box[0].leafCount) << drop;
    }
}

TEST(TrnLod, LodScale) {
    TerrainHolder h(1, 1);
    // A 3-4-5 triangle: the points are 5000 units apart.
    const Vector3 a{0, 0, 0}, b{3000, 4000, 0};
    TrnSetLodScale(nullptr, 1.0f);
    const float m1 = TrnLodMetric(a, b);
    TrnSetLodScale(nullptr, 10.0f);
    EXPECT_NEAR(10.0f, TrnLodMetric(a, b) / m1, 0.05f);
    TrnSetLodScale(nullptr, 0.1f);
    const float tenth = TrnLodMetric(a, b);
    TrnSetLodScale(nullptr, 0.05f);
    // 0.05 gives the same metric as 0.1, so 0.1 is the lowest scale that has an effect.
    EXPECT_EQ(tenth, TrnLodMetric(a, b));
    TrnSetLodScale(h.t, 1.0f);
    // Passing the terrain marks it for a new evaluation, since a changed scale can change the
    // patches its chunks want.
    EXPECT_TRUE(h.t->update.flags & TrnUpdateEvaluate);
}

TEST(TrnLod, TextureLevelThresholds) {
    TerrainHolder h(2, 1);
    TrnChunk* c = MakeChunk(h.t, 0, 0);
    h.t->tex.quality = 2;
    const struct {
        float g;
        int32_t level;
        uint32_t fullDetail;
    } cases[] = {{0.0f, 0, 1}, {3071.6f, 0, 1}, {3072.0f, 1, 0}, {7000.0f, 2, 0}, {20000.0f, 3, 0}};
    for (const auto& k : cases) {
        uint32_t result;
        // g is the distance times the LOD factor.
        const float d = k.g / TrnLodFactor();
        // The camera stands d beyond the chunk's right side and 100 units below its top side, so
        // it is level with the chunk and the horizontal distance to it is d. Level 0 ends at 3072,
        // one chunk's width, and the full-detail flag goes with it.
        TrnChunkTextureLevel(c, h.t, {c->worldX + 3072.0f + d, c->worldY - 100.0f, 0.0f}, &result);
        EXPECT_EQ(k.level, c->textureLevel) << k.g;
        EXPECT_EQ(k.fullDetail != 0, (c->flags & TrnChunkFullDetail) != 0) << k.g;
    }
}

TEST(TrnLod, VerticesAndPeaks) {
    TerrainHolder h(2, 2);
    h.Hills(3, 400.0f);
    TrnChunk* c = MakeChunk(h.t, 1, 0);
    // Building the same chunk twice must fill the scratch vertices once; the second call finds
    // them already there.
    const uint32_t before = TrnScratchFills();
    TrnBuildLodVertices(&h.t->update, h.t, {1, 0});
    TrnBuildLodVertices(&h.t->update, h.t, {1, 0});
    EXPECT_EQ(before + 1, TrnScratchFills());
    const TrnTables& T = TrnTablesGet();
    // 5 + 33 * 7 is column 5, row 7 counted row by row over 33 samples; vertexMap turns that into
    // the vertex order of the scratch buffer. In chunk (1, 0) the column is global sample 32 + 5 =
    // 37.
    const TrnLodVertex& v = h.t->update.scratch[T.vertexMap[5 + 33 * 7]];
    EXPECT_EQ(3072.0f + 96.0f * 5, v.position[0]);
    EXPECT_EQ(h.t->rect.top - 96.0f * 7, v.position[1]);
    EXPECT_EQ(*h.t->map.heights.At(37, 7), v.position[2]);
    EXPECT_EQ(TrnTexCoord[5], v.uv[0]);
    EXPECT_FLOAT_EQ(1.0f / 2048.0f, TrnTexCoord[0]);
    EXPECT_FLOAT_EQ(2047.0f / 2048.0f, TrnTexCoord[32]);
    // The outer column uses one-sided differences.
    float n[3];
    // Column 64 is the terrain's last, with no sample to its right, so the slope is taken from 63
    // to 64 over one cell of 96 units. The z part is negative because up is negative z.
    TrnGridNormal(h.t, 64, 3, n);
    EXPECT_FLOAT_EQ((*h.t->map.heights.At(64, 3) - *h.t->map.heights.At(63, 3)) / 96.0f, n[0]);
    EXPECT_EQ(-2.0f, n[2]);
    TrnBuildFullVertices(&h.t->update, h.t, {1, 0});
    ASSERT_NE(nullptr, h.t->update.pendingFull);
    // Full detail keeps four vertices per cell, stored cell by cell. This is the last vertex of
    // the cell in row 2, column 3, its bottom-right corner, so it lies at grid point (4, 3).
    const TrnFullVertex& f = h.t->update.pendingFull[4 * (2 * 32 + 3) + 3];
    EXPECT_EQ(3072.0f + 96.0f * 4, f.position[0]);
    EXPECT_EQ(h.t->rect.top - 96.0f * 3, f.position[1]);
    EXPECT_EQ(4.0f / 32.0f, f.uv[0]);
    // Peaks: the flat terrain's first point; a hilly one's smallest z.
    TrnNodePeaks(h.t, c);
    // The node buffer holds one 16-bit vertex index per node here, and entry 0 belongs to the
    // root, whose peak is the highest point of the whole chunk.
    const uint16_t* peaks = reinterpret_cast<uint16_t*>(c->nodeBuffer);
    const uint32_t p = peaks[0];
    float best = 1e30f;
    // Searches all 33 x 33 samples, shared borders included. The smallest z is the highest point.
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x) best = std::fmin(best, *h.t->map.heights.At(32 + x, y));
    // Compares the heights and not the indices, so the check does not depend on which of several
    // equal peaks is picked.
    EXPECT_EQ(best, *h.t->map.heights.At(32 + T.vertex[p][0], T.vertex[p][1]));
    EXPECT_EQ(best, c->zSmallest);
    TerrainHolder flat(1, 1);
    TrnChunk* fc = MakeChunk(flat.t, 0, 0);
    TrnNodePeaks(flat.t, fc);
    // Every sample off the right and bottom border ties at -100, and the first one, (0, 0), has to
    // win.
    EXPECT_EQ(T.vertexMap[0], reinterpret_cast<uint16_t*>(fc->nodeBuffer)[0]);
}

// A task that fits the budget returns 1 and takes its cost; one that does not returns 0 and leaves
// the budget alone. The cases fit 200 plus the value for class 3 and 100 plus the value for class
// 5, both capped at 1000: 200 + 1024 is charged as 1000.
TEST(TrnLod, TaskCosts) {
    const struct {
        uint32_t cls, value;
        int32_t cost;
    } cases[] = {{2, 0, 45}, {3, 1, 201}, {3, 1024, 1000}, {4, 0, 5}, {5, 20, 120}, {5, 5000, 1000}, {6, 0, 5}, {7, 0, 1000}};
    for (const auto& k : cases) {
        int32_t budget = 100000;
        EXPECT_EQ(1u, TrnTaskCost(k.cls, &budget, k.value));
        EXPECT_EQ(100000 - k.cost, budget) << k.cls;
        // One unit short of the cost, the largest budget that must still be refused.
        int32_t small = k.cost - 1;
        EXPECT_EQ(0u, TrnTaskCost(k.cls, &small, k.value));
        EXPECT_EQ(k.cost - 1, small);
    }
}

// Random hilly terrains along random camera paths: after every finished generation the live
// chunks' meshes cover their squares and no vertex lies inside another triangle's edge.
TEST(TrnLod, CrackFreeAlongCameraPaths) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        for (uint32_t quality : {1u, 2u}) {
            TerrainHolder h(8, 8);
            h.Hills(seed, 300.0f + 200.0f * float(seed));
            h.t->tex.quality = quality;
            TrnSetViewRange(&h.t->update, 3.0f * 3072.0f);
            uint32_t s = seed * 77u, mixed = 0;
            Vector3 cam{12000.0f, 12000.0f, -2000.0f};
            for (uint32_t step = 0; step < 10; ++step) {
                s = s * 1664525u + 1013904223u;
                // The top 12 bits give a jump of up to 4095 * 3 = 12285 units, about four chunks,
                // and fmod wraps the camera back onto the map. Steps this long replace much of the
                // window at once.
                cam.x = std::fmod(cam.x + float(s >> 20) * 3.0f, 8.0f * 3072.0f);
                s = s * 1664525u + 1013904223u;
                cam.y = std::fmod(cam.y + float(s >> 20) * 2.0f, 8.0f * 3072.0f);
                cam.z = -200.0f - float((s >> 8) & 4095);
                TrnUpdateFrame(h.t, cam, cam, 1);
                // Meshes are only checked once the generation is complete; until then neighbouring
                // chunks may not have been matched to each other.
                TrnFlushTasks(h.t);
                const Mesh m = MeshOf(h.t);
                const uint32_t live = LiveChunks(h.t);
                ASSERT_GT(live, 0u);
                EXPECT_EQ(double(live) * 1024.0, Area(m)) << seed << " " << step;
                ASSERT_EQ(0u, TJunctions(m)) << "seed " << seed << " quality " << quality << " step " << step;
                for (TrnChunk* c : h.t->chunkGrid.slots) {
                    if (!c || !(c->flags & TrnChunkCreated)) continue;
                    // Counts chunks that are neither a single patch nor all single cells. Cracks
                    // can only arise where patch sizes differ, so without enough of these the
                    // checks above would pass and prove little.
                    mixed += c->current->leafCount > 1 && c->current->leafCount < 1024 ? 1 : 0;
                    // Every live chunk has its model; a mesh chunk's installed list is its state's.
                    EXPECT_NE(nullptr, c->handle[TrnChunkModel]);
                    // Full-detail chunks draw every cell from their own vertices, so their
                    // triangle count does not follow from the patch list.
                    if (!(c->flags & TrnChunkModelFull)) {
                        Array<uint16_t> idx;
                        TrnBoxTriangles(c->current, &idx);
                        EXPECT_EQ(idx.Count() / 3, c->triangleCount);
                    }
                }
            }
            EXPECT_GT(mixed, 20u) << "the paths must meet patches of mixed sizes";
        }
    }
}

TEST(TrnLod, PatchBesideFinerPatchesSplitsAlongTheSide) {
    TerrainHolder h(2, 1);
    TrnChunk* a = MakeChunk(h.t, 0, 0);
    TrnChunk* b = MakeChunk(h.t, 1, 0);
    TrnLinkNeighbour(h.t, a, 1);
    // a: one 32-cell patch; b: its left column of 8-cell patches (nodes 1 and 3 split, then
    // their left children).
    TrnChunkBoxMark(&b->box[0], 0);
    // Splitting nodes 0, 1 and 3 takes the left half of b from 32 to 16 to 8 cells, so four
    // patches of 8 face a's single side of 32.
    for (uint32_t n : {1u, 3u}) TrnChunkBoxMark(&b->box[0], n);
    for (uint32_t n : {5u, 7u, 13u, 15u}) (void)n;
    Array<TrnCellXY> reselected;
    Array<TrnEdgeRecord> edges;
    for (TrnChunk* c : {a, b}) {
        // Both chunks must be on the list before either is conformed, because TrnChunkConform
        // asserts on a chunk that is not there.
        c->flags |= TrnChunkReselected;
        reselected.Add({c->column, c->row});
    }
    // The steps go one after another over both chunks: all are conformed first, then their edges
    // are queued, then the queued constraints are applied to the neighbours.
    for (TrnChunk* c : {a, b}) TrnChunkConform(h.t, c, &reselected, &edges);
    for (TrnChunk* c : {a, b}) TrnChunkQueueEdges(c, &edges);
    // The count is read again on each pass because TrnChunkApplyConstraints is handed the same
    // list, so records added on the way are processed too.
    for (uint32_t i = 0; i < edges.Count(); ++i) {
        TrnChunk* r = h.t->chunkGrid.At({edges[i].x, edges[i].y});
        TrnChunkApplyConstraints(h.t, r, r->neighbour[edges[i].side], edges[i].side, &edges);
    }
    const Mesh m = MeshOf(h.t);
    EXPECT_EQ(0u, TJunctions(m));
    // a's vertices on its right side fall every 8 cells.
    std::set<int> onSide;
    Array<uint16_t> idx;
    TrnBoxTriangles(&a->box[0], &idx);
    const TrnTables& T = TrnTablesGet();
    for (uint32_t i = 0; i < idx.Count(); ++i)
        if (T.vertex[idx[i]][0] == 32) onSide.insert(int(T.vertex[idx[i]][1]));
    // The coarse patch has taken up the corners of b's four patches: 32 / 8 + 1 = 5 points.
    EXPECT_EQ((std::set<int>{0, 8, 16, 24, 32}), onSide);
    // Terrain-edge sides never record constraints.
    EXPECT_EQ(0u, a->constraints[0].count + a->constraints[2].count + a->constraints[3].count);
    EXPECT_EQ(0u, b->constraints[1].count);
}

TEST(TrnUpdate, WindowFollowsTheCamera) {
    TerrainHolder h(12, 12);
    TrnSetViewRange(&h.t->update, 2.0f * 3072.0f); // at least 3
    EXPECT_EQ(3u, TrnWindowRadius(&h.t->update));
    // Row 6 is 6.5 chunks below the top side, so the camera is over the middle of chunk (6, 6).
    Vector3 cam{6.5f * 3072.0f, h.t->rect.top - 6.5f * 3072.0f, -500.0f};
    TrnUpdateFrame(h.t, cam, cam, 1);
    TrnFlushTasks(h.t);
    EXPECT_EQ(49u, LiveChunks(h.t));
    // Left, top, right and bottom in chunks, the last two exclusive. A radius of 3 around chunk 6
    // gives 3 to 10, which is 7 x 7 = 49 chunks.
    const uint32_t w0[4] = {3, 3, 10, 10};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(w0[k], h.t->update.window[k]);
    // One chunk to the right: one column dropped and one added; driven by small budgets, the
    // new column's models appear together, once that generation's last task is done.
    cam.x += 3072.0f;
    // With 0 as the last argument the frame moves the window and queues work but runs no tasks, so
    // the new column has records that are not created yet.
    TrnUpdateFrame(h.t, cam, cam, 0);
    EXPECT_EQ(nullptr, h.t->chunkGrid.At({3, 5}));
    ASSERT_NE(nullptr, h.t->chunkGrid.At({10, 5}));
    EXPECT_EQ(0u, h.t->chunkGrid.At({10, 5})->flags & TrnChunkCreated);
    for (uint32_t x = 4; x < 10; ++x)
        for (uint32_t y = 3; y < 10; ++y) EXPECT_NE(nullptr, h.t->chunkGrid.At({x, y})) << x << "," << y;
    uint32_t turns = 0, shown = 0;
    do {
        TrnUpdateRun(h.t, 1);
        shown = 0;
        for (uint32_t y = 3; y < 10; ++y) shown += h.t->chunkGrid.At({10, y})->handle[TrnChunkModel] ? 1 : 0;
        // All seven rows of the new column or none: a partly shown column would put new models
        // beside neighbours that still have their old edges.
        ASSERT_TRUE(shown == 0 || shown == 7) << shown;
    } while (shown == 0 && ++turns < 1000);
    // More than three runs prove that the small budget really spread the work. The limit of 1000
    // above turns a driver that never finishes into a failure instead of a hang.
    EXPECT_GT(turns, 3u);
    EXPECT_EQ(49u, LiveChunks(h.t));
    for (uint32_t y = 3; y < 10; ++y) EXPECT_NE(nullptr, h.t->chunkGrid.At({10, y})->handle[TrnChunkModel]);
    // A window-scale change grows the window on both sides of each axis.
    TrnSetWindowScale(2);
    cam.y -= 3072.0f;
    TrnUpdateFrame(h.t, cam, cam, 1);
    TrnFlushTasks(h.t);
    // The camera is now over chunk (7, 7) and the radius is 3 * 2 = 6. 7 - 6 gives 1, and 7 + 6 +
    // 1 = 14 is cut to the terrain's 12. That leaves 11 x 11 = 121 chunks.
    const uint32_t w1[4] = {1, 1, 12, 12};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(w1[k], h.t->update.window[k]);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 1 && y >= 1;
            TrnChunk* c = h.t->chunkGrid.At({x, y});
            EXPECT_EQ(inside, c != nullptr && (c->flags & TrnChunkCreated) != 0) << x << "," << y;
        }
    Array<HGrModel> models;
    TrnRender(h.t, 0, &models);
    EXPECT_EQ(121u, models.Count());
}

TEST(TrnUpdate, BudgetsAndModes) {
    TerrainHolder h(6, 6);
    Vector3 cam{3.5f * 3072.0f, h.t->rect.top - 3.5f * 3072.0f, -500.0f};
    // A jump: the next run does everything.
    TrnUpdateFrame(h.t, cam, cam, 0);
    // Budgets are in thousands of units. The first frame counts as a jump and raises the budget to
    // 5000 for one run; afterwards it falls back to the floor of 3.
    EXPECT_EQ(5000u, h.t->update.budgetNow);
    TrnUpdateRun(h.t, 0);
    EXPECT_EQ(0u, h.t->tasks.total);
    EXPECT_EQ(3u, h.t->update.budgetNow);
    // A small budget leaves work for later.
    cam.x += 3072.0f * 0.6f;
    TrnUpdateFrame(h.t, cam, cam, 0);
    TrnUpdateRun(h.t, 1);
    const uint32_t left = h.t->tasks.total;
    EXPECT_GT(left, 0u);
    TrnSetUpdateMode(h.t, 1);
    TrnUpdateRun(h.t, 0);
    EXPECT_EQ(0u, h.t->tasks.total);
    TrnSetUpdateMode(h.t, 0);
    EXPECT_EQ(3u, h.t->update.budgetFloor);
    // Disabled runs do nothing, but waiting on a chunk still runs tasks.
    TrnSetUpdateEnabled(h.t, 0);
    const uint32_t r[4] = {0, 0, 6, 6};
    TrnInvalidateRect(h.t, r, 2);
    const uint32_t queued = h.t->tasks.total;
    EXPECT_GT(queued, 0u);
    // While updates are disabled even a large explicit budget runs nothing.
    TrnUpdateRun(h.t, 5000);
    EXPECT_EQ(queued, h.t->tasks.total);
    TrnChunk* c = h.t->chunkGrid.At({3, 3});
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0u, c->flags & TrnChunkUnevaluated);
    TrnWaitChunk(h.t, c, 3); // evaluated: runs nothing
    EXPECT_EQ(queued, h.t->tasks.total);
    h.t->update.budgetNow = 5000;
    // The wait gives the driver back its flags as it found them, a window still to evaluate
    // included (the run it made evaluated it).
    h.t->update.flags |= TrnUpdateEvaluate;
    // Taken after the evaluate bit is set, so the comparison below covers that bit as well as the
    // disabled one.
    const uint32_t flags = h.t->update.flags;
    // The same call returned at once above. The pending evaluation now makes it run tasks despite
    // the disabled flag, and the budget of 5000 is enough for all of them.
    TrnWaitChunk(h.t, c, 3);
    EXPECT_EQ(0u, h.t->tasks.total);
    EXPECT_TRUE(h.t->update.flags & TrnUpdateDisabled);
    EXPECT_EQ(flags, h.t->update.flags);
}

TEST(TrnUpdate, BorderDisplay) {
    TerrainHolder h(4, 4);
    h.t->showBorders = 1;
    Vector3 cam{6144.0f, 6144.0f, -500.0f};
    TrnUpdateFrame(h.t, cam, cam, 1);
    TrnFlushTasks(h.t);
    Array<HGrModel> models;
    TrnRender(h.t, 0, &models);
    // Each of the 16 chunks gives its own model and a border model.
    EXPECT_EQ(32u, models.Count());
    const struct {
        // In these cases chunks on the terrain's outer ring have two parts, corner or not, and
        // inner chunks have four.
        uint32_t x, y, parts;
    } cases[] = {{0, 0, 2}, {1, 0, 2}, {3, 3, 2}, {1, 1, 4}, {2, 1, 4}, {2, 2, 4}, {0, 1, 2}};
    for (const auto& k : cases) {
        HandleRecord* b = h.t->chunkGrid.At({k.x, k.y})->handle[TrnChunkBorderModel];
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(k.parts, GrModelFromHandle(HGrModel(uintptr_t(b)))->parts.Count()) << k.x << "," << k.y;
    }
    h.t->showBorders = 0;
    models.Truncate(0);
    TrnRender(h.t, 0, &models);
    EXPECT_EQ(16u, models.Count());
    // Turning the display off also releases the border models at the next render, not just leaves
    // them out of the list.
    EXPECT_EQ(nullptr, h.t->chunkGrid.At({1, 1})->handle[TrnChunkBorderModel]);
}

namespace {
// One word per chunk row and one bit per column, with the camera's chunk in the middle at row 12,
// bit 12. The callback ignores its argument and returns this same table each time.
uint32_t s_rows[25];
const uint32_t* Rows(uint32_t) { return s_rows; }
} // namespace

TEST(TrnUpdate, RenderFollowsTheVisibilityRows) {
    TerrainHolder h(4, 4);
    Vector3 cam{1000.0f, h.t->rect.top - 1000.0f, -500.0f}; // camera chunk (0, 0)
    TrnUpdateFrame(h.t, cam, cam, 1);
    TrnFlushTasks(h.t);
    std::memset(s_rows, 0, sizeof(s_rows));
    // A bit stands for the camera's chunk plus (bit - 12, row - 12): bit 14 in row 12 is (2, 0),
    // and bit 13 in row 13 is (1, 1).
    s_rows[12] = 1u << 12 | 1u << 14; // (0, 0) and (2, 0)
    s_rows[13] = 1u << 13;            // (1, 1)
    TrnSetVisibilityRows(Rows);
    Array<HGrModel> models;
    TrnRender(h.t, 0, &models);
    // Removed before the assertions, because a failing ASSERT leaves the test at once and the
    // callback would stay in place for later tests.
    TrnSetVisibilityRows(nullptr);
    ASSERT_EQ(3u, models.Count());
    // Models come out row by row, and from left to right within a row.
    EXPECT_EQ(HGrModel(uintptr_t(h.t->chunkGrid.At({0, 0})->handle[TrnChunkModel])), models[0]);
    EXPECT_EQ(HGrModel(uintptr_t(h.t->chunkGrid.At({2, 0})->handle[TrnChunkModel])), models[1]);
    EXPECT_EQ(HGrModel(uintptr_t(h.t->chunkGrid.At({1, 1})->handle[TrnChunkModel])), models[2]);
}

TEST(TrnUpdate, InstalledGeometryOfBothForms) {
    TerrainHolder h(6, 6);
    h.Hills(5, 400.0f);
    h.t->tex.quality = 2;
    TrnSetViewRange(&h.t->update, 5.0f * 3072.0f);
    Vector3 cam{1.5f * 3072.0f, h.t->rect.top - 1.5f * 3072.0f, -800.0f}; // above chunk (1, 1)
    TrnUpdateFrame(h.t, cam, cam, 1);
    TrnFlushTasks(h.t);
    // With an identity object transform the collected corners are world positions and can be
    // compared with the grid directly.
    GrTransLoadIdentity(GrStackObject);
    auto collect = [&](TrnChunk* c) {
        Array<Vector3> out;
        // Starts a million units above the chunk's centre and points down. The reach of 100000 is
        // far beyond the 2172 units from centre to corner, so every triangle of the chunk is
        // collected.
        GrGeosetCollectTriangles(HGrGeoset(uintptr_t(c->handle[TrnChunkGeoset])),
                                 {c->worldX + 1536.0f, c->worldY - 1536.0f, -1.0e6f}, {0, 0, 1}, 1.0e5f, &out);
        return out;
    };
    // Near: full detail, four vertices a cell and two triangles a cell.
    TrnChunk* nearChunk = h.t->chunkGrid.At({1, 1});
    ASSERT_TRUE(nearChunk->flags & TrnChunkModelFull);
    // 32 * 32 cells with two triangles each make 2048 triangles of three corners.
    EXPECT_EQ(3u * 2048u, collect(nearChunk).Count());
    // Far: the shared grid with the chunk's own index list, every corner a grid point.
    TrnChunk* farChunk = h.t->chunkGrid.At({5, 5});
    ASSERT_EQ(0u, farChunk->flags & TrnChunkModelFull);
    const Array<Vector3> tris = collect(farChunk);
    EXPECT_EQ(3u * farChunk->triangleCount, tris.Count());
    EXPECT_LT(farChunk->triangleCount, 2048u);
    for (const Vector3& p : tris) {
        // Turns world positions back into samples. Multiples of 96 of this size are exact in a
        // float, so a corner off the grid shows up as a fraction.
        const float gx = (p.x - h.t->rect.left) / 96.0f, gy = (h.t->rect.top - p.y) / 96.0f;
        ASSERT_EQ(std::floor(gx), gx);
        ASSERT_EQ(std::floor(gy), gy);
        EXPECT_EQ(*h.t->map.heights.At(uint32_t(gx), uint32_t(gy)), p.z);
    }
}

// The chunk models as the recording back end sees them: one static draw per live chunk, each
// with its model's own index set and vertex data; models on layer 5.
TEST(TrnUpdate, RecordedDrawsOfTheChunkModels) {
    DxStubRegister();
    DxStubRecordBegin();
    HGrDevice device = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
    ASSERT_NE(device, HGrDevice::None);
    GrDeviceSetDefault(device);
    GrDeviceApplySettings(device);
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    {
        // Lives in an inner block so that the terrain and its models are gone before the
        // transforms are shut down and the device is closed.
        TerrainHolder h(4, 4);
        // At most 0.315 from zero; with the 0.5 added below every height lies between 0.185 and
        // 0.815.
        h.Hills(7, 0.3f);
        for (uint32_t y = 0; y <= h.t->height; ++y)
            for (uint32_t x = 0; x <= h.t->width; ++x) *h.t->map.heights.At(x, y) += 0.5f;
        Vector3 cam{6144.0f, 6144.0f, -3000.0f};
        TrnUpdateFrame(h.t, cam, cam, 1);
        TrnFlushTasks(h.t);
        Array<HGrModel> models;
        TrnRender(h.t, 0, &models);
        ASSERT_EQ(16u, models.Count());
        for (uint32_t s = 0; s <= GrStackBump; ++s) GrTransLoadIdentity(s);
        // Looking straight down on the whole terrain.
        GrTransOrtho(GrStackProjection, Rect{-4096.0f, -1536.0f, 16384.0f, 13824.0f}, 1.0f);
        GrModelCaptureTransformsList(models.Count(), models.Data());
        // Cleared after all the setup, so that the records read below come from this one draw
        // call.
        DxStubLogClear();
        GrDeviceDrawModels(device, models.Count(), models.Data(), 0);
        GrDeviceEndScene(device);
        std::set<uint32_t> drawn;
        for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
            DxStubRecord r = DxStubGetRecord(i);
            if (r.code != GrDdiCmdDrawStatic) continue;
            // Word 0 is the model's id, and words 2 and 3 are checked against its index set and
            // vertex data. The set keeps distinct ids, so 16 means that each chunk's model was
            // drawn.
            drawn.insert(r.words[0]);
            bool found = false;
            for (HGrModel m : models) {
                const GrModel* gm = GrModelFromHandle(m);
                if (gm->Id() != r.words[0]) continue;
                found = true;
                EXPECT_EQ(gm->parts[0].indexSetId, r.words[2]);
                EXPECT_EQ(gm->parts[0].vertexDataId, r.words[3]);
            }
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(16u, drawn.size());
        for (HGrModel m : models) EXPECT_EQ(5u, GrModelFromHandle(m)->layer);
    }
    GrTransShutdown();
    HandleClose(reinterpret_cast<HandleRecord*>(device));
    DxStubRecordEnd();
}

TEST(TrnUpdate, InvalidationRequeuesTheRectangleAndTheBandBeyondIt) {
    TerrainHolder h(8, 8);
    h.Hills(2, 200.0f);
    h.t->tex.quality = 1;
    TrnSetViewRange(&h.t->update, 3.0f * 3072.0f);
    Vector3 cam{3.5f * 3072.0f, h.t->rect.top - 3.5f * 3072.0f, -900.0f};
    TrnUpdateFrame(h.t, cam, cam, 1);
    TrnFlushTasks(h.t);
    ASSERT_EQ(0u, h.t->tasks.total);
    const uint32_t generation = h.t->update.generation;
    const uint32_t rect[4] = {2, 2, 4, 4};
    // The rectangle is exclusive at its right and bottom, so {2, 2, 4, 4} is four chunks. The band
    // beside it adds columns 4 and 5 in rows 2 and 3, another four textures but no light or build
    // work.
    TrnInvalidateRectWide(h.t, rect, 2);
    EXPECT_EQ(generation + 1, h.t->update.generation);
    EXPECT_EQ(4u, h.t->tasks.kinds[TrnTaskLight].count);
    EXPECT_EQ(4u, h.t->tasks.kinds[TrnTaskBuild].count);
    // The band from x 4 to 6 over the rectangle's rows gets its textures again.
    EXPECT_EQ(4u + 4u, h.t->tasks.kinds[TrnTaskTexture].count);
    TrnFlushTasks(h.t);
    EXPECT_EQ(0u, h.t->tasks.total);
    const Mesh m = MeshOf(h.t);
    EXPECT_EQ(0u, TJunctions(m));
    // A plain invalidation with light asks only for light and texture work.
    const uint32_t all[4] = {0, 0, 8, 8};
    TrnInvalidateRect(h.t, all, 2);
    // 49 and not 64: the window around chunk (3, 3) runs from 0 to 7, and the terrain's last
    // column and row lie outside it.
    EXPECT_EQ(49u, h.t->tasks.kinds[TrnTaskLight].count);
    EXPECT_EQ(49u, h.t->tasks.kinds[TrnTaskTexture].count);
    EXPECT_EQ(0u, h.t->tasks.kinds[TrnTaskBuild].count);
    TrnFlushTasks(h.t);
    EXPECT_EQ(0u, h.t->tasks.total);
}

// ---- Misuse ----------------------------------------------------------------------------

HV_CHILD_CASE(LodUnknownEdgeType) {
    TerrainHolder h(2, 1);
    TrnChunk* c = MakeChunk(h.t, 0, 0);
    // 0x13 is not one of the edge types, so the call must stop in an assert.
    TrnEdgeNeighbourFiner(h.t, c, 5, 0x13);
}
HV_CHILD_CASE(LodUnknownCostClass) {
    int32_t budget = 100;
    TrnTaskCost(8, &budget, 0);
}
HV_CHILD_CASE(LodUpdateModePastTwo) {
    TerrainHolder h(1, 1);
    TrnSetUpdateMode(h.t, 3);
}
HV_CHILD_CASE(LodFrameOnABusyTerrain) {
    TerrainHolder h(1, 1);
    h.t->reserved = 1;
    TrnUpdateFrame(h.t, {0, 0, 0}, {0, 0, 0}, 1);
}
HV_CHILD_CASE(LodInstallInAnUnknownTextureMode) {
    TerrainHolder h(1, 1);
    TrnChunk* c = MakeChunk(h.t, 0, 0);
    h.t->tex.mode = 2;
    TrnChunkInstall(c, h.t);
}
HV_CHILD_CASE(LodConformOutsideTheList) {
    TerrainHolder h(1, 1);
    TrnChunk* c = MakeChunk(h.t, 0, 0);
    // An empty list: the chunk to be conformed is not on it.
    Array<TrnCellXY> list;
    Array<TrnEdgeRecord> edges;
    TrnChunkConform(h.t, c, &list, &edges);
}

TEST(TrnLod, MisuseStopsTheProgram) {
    // Each row refers to a child case above by its name as a string, so renaming a case means
    // changing it here too.
    HvExpectAsserts({{"LodUnknownEdgeType", "TrnChunkLod", 1340},
                     {"LodUnknownCostClass", "TrnUpdate", 900},
                     {"LodUpdateModePastTwo", "TrnUpdate", 552},
                     {"LodFrameOnABusyTerrain", "TrnUpdate", 100},
                     {"LodInstallInAnUnknownTextureMode", "TrnChunkLod", 1750},
                     {"LodConformOutsideTheList", "TrnChunkLod", 1771}});
}

// With one texture over the whole map, a chunk that reaches the finish step before it has a
// model (its texture still to come) installs what it has and keeps no transform to set.
TEST(TrnUpdate, AChunkWithoutAModelInstallsInWholeMapMode) {
    TerrainHolder h(1, 1);
    TrnChunk* c = MakeChunk(h.t, 0, 0);
    c->flags |= TrnChunkFinishing | TrnChunkRebuildPending;
    h.t->tex.mode = 1;
    // The chunk has no model handle, yet both pending flags must be cleared, or the chunk would
    // stay in its finishing state.
    TrnChunkInstall(c, h.t);
    EXPECT_EQ(nullptr, c->handle[TrnChunkModel]);
    EXPECT_EQ(0u, c->flags & (TrnChunkFinishing | TrnChunkRebuildPending));
    h.t->tex.mode = 0;
}

TEST(TrnLod, EdgeNeighbourFinerLooksInThisChunkAndAcross) {
    TerrainHolder h(2, 1);
    TrnChunk* a = MakeChunk(h.t, 0, 0);
    TrnChunk* b = MakeChunk(h.t, 1, 0);
    // The query across a's right side follows this link to reach b.
    TrnLinkNeighbour(h.t, a, 1);
    TrnChunkBoxMark(&a->box[0], 0);
    TrnChunkBoxMark(&a->box[0], 1); // top-left quarter split
    TrnChunkBoxMark(&b->box[0], 0);
    TrnChunkBoxMark(&b->box[0], 1); // b's top-left quarter, across a's right side from node 2
    // Nodes 1 to 4 are the quarters top-left, top-right, bottom-left and bottom-right. Node 2
    // meets a's split quarter on its left and b's on its right; node 4 meets only unsplit
    // quarters; node 1's left side is the terrain's edge, where there is no neighbour to be finer.
    const struct {
        uint32_t node, edge, finer;
    } cases[] = {{2, TrnEdgeLeft, 1}, {2, TrnEdgeRight, 1}, {2, TrnEdgeBottom, 0}, {3, TrnEdgeTop, 1},
                 {4, TrnEdgeRight, 0}, {1, TrnEdgeLeft, 0}};
    for (const auto& k : cases) EXPECT_EQ(k.finer, TrnEdgeNeighbourFiner(h.t, a, k.node, k.edge)) << k.node;
}

// Light tasks cost 1,000 units each, so the lights served tell the units a run received.
TEST(TrnUpdate, QuietFramesGetThreeThousandUnits) {
    TerrainHolder h(6, 6);
    const Vector3 cam{3.5f * 3072.0f, h.t->rect.top - 3.5f * 3072.0f, -500.0f};
    // The first frame is a jump with a large budget. It is flushed here so that the frames below,
    // with the camera at rest, start from an empty queue.
    TrnUpdateFrame(h.t, cam, cam, 1);
    TrnFlushTasks(h.t);
    const uint32_t all[4] = {0, 0, 6, 6};
    const uint32_t lights = 36;
    TrnInvalidateRect(h.t, all, 2);
    ASSERT_EQ(lights, h.t->tasks.kinds[TrnTaskLight].count);
    TrnUpdateFrame(h.t, cam, cam, 1);
    // Three lights at 1000 units use up the whole 3000. The count depends on lights being served
    // before the texture tasks queued with them.
    EXPECT_EQ(lights - 3, h.t->tasks.kinds[TrnTaskLight].count);
    TrnUpdateFrame(h.t, cam, cam, 1);
    EXPECT_EQ(lights - 6, h.t->tasks.kinds[TrnTaskLight].count);
    // Mode 1: every run receives at least 5,000,000 units.
    TrnSetUpdateMode(h.t, 1);
    TrnUpdateFrame(h.t, cam, cam, 1);
    EXPECT_EQ(0u, h.t->tasks.total);
    // Back to mode 0: quiet frames get 3,000 units again.
    TrnSetUpdateMode(h.t, 0);
    TrnInvalidateRect(h.t, all, 2);
    TrnUpdateFrame(h.t, cam, cam, 1);
    EXPECT_EQ(lights - 3, h.t->tasks.kinds[TrnTaskLight].count);
    // An explicit budget overrides: 5 thousand units are five lights.
    TrnUpdateRun(h.t, 5);
    // The quiet frame served 3 and the explicit run 5, which leaves 28 of 36.
    EXPECT_EQ(lights - 8, h.t->tasks.kinds[TrnTaskLight].count);
}
