// Footprints on a fake terrain: refused ground kinds and props, the cut along one terrain
// cell's diagonal, cuts across several cells, the exact output of the cut (every vertex and index
// as first made), one print per spot, the cell limit with the least
// recently used cell going first, the ring of a full cell, the material choice by capability and
// the cells drawn around the camera.
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrail.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Gr/GrDev.h"
#include "tests/AgentView/AvGroundTestSupport.h"
#include "tests/Model/ModelGraphicsTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using avground::Fake;

constexpr FootprintStep kStep{{1.0f, 0.0f, 0.0f}, 1.0f, 0};

class AvFootprintTest : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        m_ctx = PropContextCreate(PropInteractive); // the random bit of each print
        PropSetCurrent(m_ctx);
        avground::InstallFakeMap();
        Fake().rect = {-400000.0f, -400000.0f, 400000.0f, 400000.0f};
        SetCaps(0);
        FootprintInit();
    }
    void TearDown() override {
        FootprintShutdown();
        avground::RemoveFakeMap();
        PropSetCurrent(nullptr);
        PropContextDestroy(m_ctx);
        ModelGraphicsTest::TearDown();
    }
    PropContext* m_ctx = nullptr;
    static void SetCaps(uint32_t caps) {
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, caps, 0);
    }
    static void Add(float x, float y, const FootprintStep& step = kStep, uint32_t plane = 0) {
        FootprintAdd(PathPos{x, y, plane, 0}, Vector3{x, y, Fake().altitude(x, y)}, step);
    }
    static FootprintCellInfo Cell(int32_t x, int32_t y, Array<FootprintVertex>* v = nullptr,
                                  Array<uint16_t>* i = nullptr) {
        FootprintCellInfo info{};
        EXPECT_EQ(FootprintGetCell(x, y, &info, v, i), 1u) << x << ", " << y;
        return info;
    }
    static uint32_t Prints(int32_t x, int32_t y) {
        FootprintCellInfo info{};
        return FootprintGetCell(x, y, &info, nullptr, nullptr) ? info.printCount : 0;
    }
};

TEST_F(AvFootprintTest, ExcludedGroundKindsAndPropsMakeNoPrint) {
    struct Case {
        uint32_t kind;
        uint32_t plane;
        bool made;
    };
    const Case cases[] = {{8, 0, false},  {12, 0, false}, {28, 0, false}, {40, 0, false}, {9, 0, false},
                          {0, 0, true},   {4, 0, true},   {16, 0, true},  {44, 0, true},  {60, 0, true},
                          {4, 3, false}};
    float x = 30.0f;
    for (const Case& c : cases) {
        Fake().kinds = {{{-1e6f, -1e6f, 1e6f, 1e6f}, c.kind}};
        const uint32_t before = Prints(0, 0);
        Add(x, 60.0f, kStep, c.plane);
        EXPECT_EQ(Prints(0, 0) - before, c.made ? 1u : 0u) << c.kind << " plane " << c.plane;
        x += 96.0f;
    }
}

TEST_F(AvFootprintTest, APrintInsideOneTerrainCellIsCutOnlyAlongItsDiagonal) {
    // A slope: altitude grows with x and y.
    Fake().altitude = [](float x, float y) { return 0.25f * x - 0.125f * y; };
    struct Case {
        float x, y;
        uint32_t vertices, indices;
    };
    // (30, 60): the whole quad lies above the diagonal y = x; (60, 60): the diagonal halves it.
    const Case cases[] = {{30.0f, 60.0f, 4, 6}, {60.0f, 60.0f, 6, 12}};
    for (const Case& c : cases) {
        FootprintShutdown();
        FootprintInit();
        Add(c.x, c.y);
        Array<FootprintVertex> v;
        Array<uint16_t> idx;
        const FootprintCellInfo info = Cell(0, 0, &v, &idx);
        ASSERT_EQ(info.vertexCount, c.vertices) << c.x;
        ASSERT_EQ(info.indexCount, c.indices) << c.x;
        for (const FootprintVertex& p : v) {
            EXPECT_NEAR(p.z, Fake().altitude(p.x, p.y) - 1.0f, 1e-3f);
            EXPECT_GE(p.x, 0.0f);
            EXPECT_LE(p.x, 96.0f);
        }
        // Cut vertices lie on the diagonal, with texture coordinates between the corners'.
        for (uint32_t k = 4; k < v.Count(); ++k) {
            EXPECT_NEAR(v[k].x, v[k].y, 1e-3f);
            EXPECT_GE(v[k].v, 0.0f);
            EXPECT_LE(v[k].v, 1.0f);
        }
        // The triangles cover the print (7 x 14 inches) once.
        float area = 0.0f;
        for (uint32_t t = 0; t + 2 < idx.Count(); t += 3) {
            const FootprintVertex &a = v[idx[t]], &b = v[idx[t + 1]], &d = v[idx[t + 2]];
            area += 0.5f * std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y));
        }
        EXPECT_NEAR(area, 98.0f, 1e-2f);
        EXPECT_FLOAT_EQ(info.zMin, Fake().altitude(c.x, c.y) - 7.0f);
        EXPECT_FLOAT_EQ(info.zMax, Fake().altitude(c.x, c.y) + 7.0f);
    }
}

TEST_F(AvFootprintTest, APrintAcrossTerrainCellsIsCutAlongEveryCellEdgeAndDiagonal) {
    Fake().altitude = [](float x, float y) { return 0.5f * x + 0.25f * y; };
    // Turned 30 degrees and twice the size, centred on a corner of four terrain cells.
    const FootprintStep step{{0.8660254f, 0.5f, 0.0f}, 2.0f, 1};
    Add(96.0f, 96.0f, step);
    Array<FootprintVertex> v;
    Array<uint16_t> idx;
    const FootprintCellInfo info = Cell(0, 0, &v, &idx);
    ASSERT_GT(info.indexCount, 12u);
    float area = 0.0f;
    for (uint32_t t = 0; t + 2 < idx.Count(); t += 3) {
        const FootprintVertex* tri[3] = {&v[idx[t]], &v[idx[t + 1]], &v[idx[t + 2]]};
        // Each triangle lies in one terrain cell and on one side of its diagonal.
        const float cx = (tri[0]->x + tri[1]->x + tri[2]->x) / 3.0f, cy = (tri[0]->y + tri[1]->y + tri[2]->y) / 3.0f;
        const float ix = std::floor(cx / 96.0f), iy = std::floor(cy / 96.0f);
        const float side = (cy - iy * 96.0f) - (cx - ix * 96.0f);
        for (const FootprintVertex* p : tri) {
            EXPECT_GE(p->x, ix * 96.0f - 1e-3f);
            EXPECT_LE(p->x, ix * 96.0f + 96.0f + 1e-3f);
            EXPECT_GE(p->y, iy * 96.0f - 1e-3f);
            EXPECT_LE(p->y, iy * 96.0f + 96.0f + 1e-3f);
            const float s = (p->y - iy * 96.0f) - (p->x - ix * 96.0f);
            if (side > 0) {
                EXPECT_GE(s, -1e-3f);
            }
            if (side < 0) {
                EXPECT_LE(s, 1e-3f);
            }
            EXPECT_NEAR(p->z, Fake().altitude(p->x, p->y) - 1.0f, 1e-2f);
        }
        area += 0.5f * std::fabs((tri[1]->x - tri[0]->x) * (tri[2]->y - tri[0]->y) -
                                 (tri[2]->x - tri[0]->x) * (tri[1]->y - tri[0]->y));
    }
    EXPECT_NEAR(area, 14.0f * 28.0f, 0.05f);
}

// A cell's vertices (every float's bits, with the U axis of the shader path's when asked) and
// indices, folded into one number (FNV-1a).
uint64_t CellDigest(const Array<FootprintVertex>& v, const Array<uint16_t>& idx, bool axes = false) {
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint32_t word) {
        for (int b = 0; b < 4; ++b) {
            h ^= (word >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    for (const FootprintVertex& p : v) {
        for (float f : {p.x, p.y, p.z, p.u, p.v}) mix(bits(f));
        if (axes)
            for (float f : {p.uAxis.x, p.uAxis.y, p.uAxis.z}) mix(bits(f));
    }
    for (uint16_t i : idx) mix(i);
    return h;
}

std::string CellText(const Array<FootprintVertex>& v, const Array<uint16_t>& idx) {
    std::string s;
    char line[160];
    for (const FootprintVertex& p : v) {
        std::snprintf(line, sizeof line, "  %a %a %a %a %a\n", double(p.x), double(p.y), double(p.z), double(p.u),
                      double(p.v));
        s += line;
    }
    for (uint16_t i : idx) s += std::to_string(i) + " ";
    return s;
}

// A slope with bumps (not a plane: a cut vertex's height is the ground's, not the quad's).
float BumpySlope(float x, float y) {
    const float bx = x - 1000.0f * std::floor(x / 1000.0f), by = y - 1000.0f * std::floor(y / 1000.0f);
    return 0.3f * x - 0.2f * y + 0.0005f * bx * by;
}

// The cut of prints on a bumpy slope, every vertex and index to the bit, as the cut first made
// them: inside one terrain cell, across its diagonal, across one cell edge, over a corner of four
// cells, with corners lying exactly on edges, diagonals and grid points, turned, mirrored, large,
// far from the origin and below it. A faster cut must give the same prints.
TEST_F(AvFootprintTest, PrintsOnASlopeKeepTheirExactCut) {
    Fake().altitude = BumpySlope;
    struct Case {
        const char* what;
        float x, y;
        Vector3 forward;
        float size;
        uint32_t mode;
        Vector3 normal;
        uint32_t vertices, indices;
        uint64_t digest;
    };
    const Vector3 flat{0.0f, 0.0f, -1.0f}, tilted{-0.28f, 0.19f, -0.94f};
    const Vector3 ahead{1.0f, 0.0f, 0.0f}, turned{0.8660254f, 0.5f, 0.0f}, slanted{-0.3f, 0.9f, 0.2f};
    const Case cases[] = {
        {"inside, above the diagonal", 30.0f, 60.0f, ahead, 1.0f, 0, tilted, 4, 6, 0xefcd9706cdfa6bc0ull},
        {"inside, across the diagonal", 60.0f, 60.0f, ahead, 1.0f, 2, tilted, 6, 12, 0xa9a4a7f20d1fa5e1ull},
        {"across an x edge", 96.0f, 30.0f, ahead, 1.0f, 0, tilted, 6, 12, 0xbce9a828a4b3cad4ull},
        {"across a y edge", 20.0f, 96.0f, turned, 1.0f, 1, flat, 6, 12, 0xa2062f68acdbe73ull},
        {"over a corner", 96.0f, 96.0f, ahead, 1.0f, 0, tilted, 12, 30, 0xbe74d28ac17a286eull},
        {"over a corner, turned, larger", 192.0f, 96.0f, turned, 2.0f, 1, tilted, 12, 30, 0x9b46be8663dc308eull},
        {"corners on an x edge", 89.0f, 40.0f, ahead, 1.0f, 0, flat, 4, 6, 0x6df34681575e1a2aull},
        {"a corner on a grid point", 89.0f, 92.5f, ahead, 1.0f, 3, flat, 5, 9, 0xf749587afeb36b45ull},
        {"a corner on the diagonal", 40.0f, 43.5f, ahead, 1.0f, 0, flat, 5, 9, 0x9c81a3770f9bf2dbull},
        {"the centre on a grid point, square", 288.0f, 192.0f, ahead, 1.0f, 2, flat, 12, 30, 0xc741002e581a76dull},
        {"over many cells", 500.0f, 700.0f, slanted, 6.0f, 1, tilted, 10, 24, 0x656b431eff31aaa7ull},
        {"over very many cells", 1000.0f, 1000.0f, turned, 12.0f, 0, tilted, 18, 48, 0xbe74899e01b18acbull},
        {"over a great many cells", 1400.0f, 1100.0f, slanted, 24.0f, 2, flat, 42, 120, 0xba09a0268440d0d0ull},
        {"below the origin", -96.0f, -96.0f, turned, 1.5f, 3, tilted, 12, 30, 0x7bcc9adc6025ace2ull},
        {"below the origin, across edges", -500.3f, -700.7f, slanted, 3.0f, 0, flat, 6, 12, 0x42cb9eccb2c014d5ull},
        {"far away", 100000.5f, -150000.25f, slanted, 2.0f, 1, tilted, 6, 12, 0xa2e1ee6d14fec509ull},
        {"on a wall's normal, on edge across a row of cells", 192.0f, 96.0f, {0.6f, 0.8f, 0.0f}, 2.0f, 0,
         {1.0f, 0.0f, 0.0f}, 6, 12, 0x25d311b9248b0e36ull},
        {"far away on a corner", 196608.0f, 196608.0f, ahead, 1.0f, 0, tilted, 12, 30, 0x22faf631b9ac6d63ull},
    };
    for (const Case& c : cases) {
        FootprintShutdown();
        FootprintInit();
        const Vector3 n = c.normal;
        Fake().normal = [n](float, float) { return n; };
        Add(c.x, c.y, FootprintStep{c.forward, c.size, c.mode});
        Array<FootprintVertex> v;
        Array<uint16_t> idx;
        Cell(int32_t(std::floor(c.x / 3072.0f)), int32_t(std::floor(c.y / 3072.0f)), &v, &idx);
        const uint64_t digest = CellDigest(v, idx);
        EXPECT_EQ(v.Count(), c.vertices) << c.what;
        EXPECT_EQ(idx.Count(), c.indices) << c.what;
        EXPECT_EQ(digest, c.digest) << c.what << std::hex << ": 0x" << digest << "\n" << CellText(v, idx);
    }
}

// The shader path's vertices carry the ground's normal and the print's axes beside the same cut.
TEST_F(AvFootprintTest, OnTheShaderPathPrintsKeepTheirExactCutAndAxes) {
    FootprintShutdown();
    SetCaps(0x808000);
    FootprintInit();
    ASSERT_EQ(FootprintUsesShader(), 1u);
    Fake().altitude = BumpySlope;
    Fake().normal = [](float, float) { return Vector3{-0.28f, 0.19f, -0.94f}; };
    Fake().kinds = {{{-1e6f, -1e6f, 1e6f, 1e6f}, 16}}; // ground factor 4
    // Corners of terrain cells, enough for the cell's ring to wrap.
    for (float x = 96.0f; x < 96.0f * 6.0f; x += 192.0f)
        for (float y = 96.0f; y < 96.0f * 32.0f; y += 96.0f) Add(x, y, FootprintStep{{0.8f, 0.6f, 0.0f}, 1.5f, 1});
    Array<FootprintVertex> v;
    Array<uint16_t> idx;
    const FootprintCellInfo info = Cell(0, 0, &v, &idx);
    const uint64_t digest = CellDigest(v, idx, true);
    EXPECT_EQ(info.vertexCount, 508u);
    EXPECT_EQ(info.indexCount, 1278u);
    EXPECT_EQ(digest, 0x2a8dd72bf07f5abull) << std::hex << "0x" << digest;
}

// Many prints of every direction, size and slope over four cells, whose rings wrap: every cell
// to the bit as the cut first made it.
TEST_F(AvFootprintTest, ManyPrintsOverFourCellsKeepTheirExactCutAndRings) {
    Fake().altitude = BumpySlope;
    uint32_t seed = 0xF007;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto unit = [&next] { return float(next() % 20001) / 10000.0f - 1.0f; };
    Vector3 n{0.0f, 0.0f, -1.0f};
    Fake().normal = [&n](float, float) { return n; };
    for (int i = 0; i < 600; ++i) {
        // Half the prints on grid lines and points, the rest anywhere.
        float x = float(int32_t(next() % 128) - 64) * 48.0f, y = float(int32_t(next() % 128) - 64) * 48.0f;
        if (next() % 2) {
            x += unit() * 48.0f;
            y += unit() * 48.0f;
        }
        n = next() % 4 ? Vector3{0.4f * unit(), 0.4f * unit(), -1.0f} : Vector3{0.0f, 0.0f, -1.0f};
        const FootprintStep step{{unit(), unit(), 0.1f * unit()}, 0.5f + float(next() % 8), next() % 4};
        Add(x, y, step);
    }
    struct Expected {
        int32_t x, y;
        uint32_t vertices, indices, prints;
        uint64_t digest;
    };
    const Expected cells[] = {{-1, -1, 508, 1194, 53, 0xc5d6c7b2ae403fdeull},
                              {0, -1, 502, 1134, 60, 0x2c9642cf19f1219bull},
                              {-1, 0, 506, 1170, 57, 0xf27c2f1dbceffd84ull},
                              {0, 0, 510, 1200, 55, 0xb86633a809051e15ull}};
    for (const Expected& e : cells) {
        Array<FootprintVertex> v;
        Array<uint16_t> idx;
        const FootprintCellInfo info = Cell(e.x, e.y, &v, &idx);
        const uint64_t digest = CellDigest(v, idx);
        EXPECT_EQ(info.vertexCount, e.vertices) << e.x << ", " << e.y;
        EXPECT_EQ(info.indexCount, e.indices) << e.x << ", " << e.y;
        EXPECT_EQ(info.printCount, e.prints) << e.x << ", " << e.y;
        EXPECT_EQ(digest, e.digest) << e.x << ", " << e.y << std::hex << ": 0x" << digest;
    }
}

TEST_F(AvFootprintTest, AStepReportedTwiceAtOneSpotMakesOnePrint) {
    Add(30.0f, 60.0f);
    Add(30.0f, 60.0f);
    Add(31.0f, 61.0f); // under 3 inches
    EXPECT_EQ(Prints(0, 0), 1u);
    Add(33.5f, 60.0f);
    EXPECT_EQ(Prints(0, 0), 2u);
}

TEST_F(AvFootprintTest, PrintsOutsideTheMapOrWithoutAGroundAreNotMade) {
    Fake().rect = {0.0f, 0.0f, 1000.0f, 1000.0f};
    Add(5.0f, 500.0f);   // the print's square reaches past the left edge
    Add(500.0f, 995.0f); // past the bottom
    EXPECT_EQ(FootprintCellCount(), 0u);
    Fake().altitude = [](float, float) { return NAN; };
    Add(500.0f, 500.0f);
    EXPECT_EQ(Prints(0, 0), 0u);
    Fake().altitude = [](float, float) { return 0.0f; };
    Add(500.0f, 500.0f, FootprintStep{{0.0f, 0.0f, -1.0f}, 1.0f, 0}); // no horizontal direction
    Add(600.0f, 500.0f, FootprintStep{{1.0f, 0.0f, 0.0f}, NAN, 0});
    // A model scale that would lay one print over thousands of terrain cells.
    Fake().rect = {-400000.0f, -400000.0f, 400000.0f, 400000.0f};
    Add(700.0f, 500.0f, FootprintStep{{1.0f, 0.0f, 0.0f}, 5000.0f, 0});
    Add(300000.0f, 500.0f); // beyond the world's limits
    EXPECT_EQ(Prints(0, 0), 0u);
    EXPECT_EQ(FootprintCellCount(), 1u); // the cell of the refused large print
}

TEST_F(AvFootprintTest, The257thCellDestroysTheCellUsedLongestAgo) {
    // 256 cells, the first created first.
    for (int32_t i = 0; i < 256; ++i) Add(float(i % 16) * 3072.0f + 30.0f, float(i / 16) * 3072.0f + 60.0f);
    EXPECT_EQ(FootprintCellCount(), 256u);
    // Drawing around cell (0, 0) moves it and its drawn neighbours to the back.
    AvUtilStoreCamera({100.0f, 100.0f, 0.0f}, {1.0f, 0.0f});
    Array<HGrModel> list;
    FootprintRender(&list);
    EXPECT_EQ(list.Count(), 4u); // (0, 0), (1, 0), (0, 1), (1, 1)
    for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
    Add(20.0f * 3072.0f + 30.0f, 60.0f);
    EXPECT_EQ(FootprintCellCount(), 256u);
    FootprintCellInfo info;
    EXPECT_EQ(FootprintGetCell(0, 0, &info, nullptr, nullptr), 1u);
    EXPECT_EQ(FootprintGetCell(2, 0, &info, nullptr, nullptr), 0u); // the oldest undrawn
    EXPECT_EQ(FootprintGetCell(3, 0, &info, nullptr, nullptr), 1u);
    Add(21.0f * 3072.0f + 30.0f, 60.0f);
    EXPECT_EQ(FootprintGetCell(3, 0, &info, nullptr, nullptr), 0u);
    EXPECT_EQ(FootprintGetCell(1, 1, &info, nullptr, nullptr), 1u);
}

TEST_F(AvFootprintTest, AFullCellDropsItsOldestPrintsFirstAndExactlyAsManyAsNeeded) {
    // 128 four-vertex prints fill the 512 vertices.
    for (uint32_t i = 0; i < 128; ++i) Add(30.0f + 96.0f * float(i % 16), 60.0f + 96.0f * float(i / 16));
    FootprintCellInfo c = Cell(0, 0);
    ASSERT_EQ(c.vertexCount, 512u);
    ASSERT_EQ(c.printCount, 128u);
    EXPECT_EQ(c.indexCount, 768u);
    // A six-vertex print needs two prints' vertices.
    Add(60.0f, 60.0f + 96.0f * 9.0f);
    c = Cell(0, 0);
    EXPECT_EQ(c.vertexCount, 512u);
    EXPECT_EQ(c.printCount, 127u);
    EXPECT_EQ(c.indexCount, 768u - 12u + 12u);
    EXPECT_EQ(c.writeCursor, 6u);
    EXPECT_EQ(c.freeVertices, 2u);
    // A four-vertex print: the two free vertices are not enough, one more print goes.
    Add(30.0f, 60.0f + 96.0f * 10.0f);
    Array<FootprintVertex> v;
    Array<uint16_t> idx;
    c = Cell(0, 0, &v, &idx);
    EXPECT_EQ(c.printCount, 127u);
    EXPECT_EQ(c.writeCursor, 10u);
    EXPECT_EQ(c.freeVertices, 2u);
    EXPECT_EQ(c.indexCount, 768u - 6u + 6u);
    // The newest print's vertices sit at 6..9 and its indices come last.
    for (uint32_t k = 6; k < 10; ++k) EXPECT_NEAR(v[k].y, 60.0f + 96.0f * 10.0f, 8.0f);
    for (uint32_t k = idx.Count() - 6; k < idx.Count(); ++k) {
        EXPECT_GE(idx[k], 6u);
        EXPECT_LT(idx[k], 10u);
    }
    // The oldest prints left are those made third and later: their vertices start at 12.
    EXPECT_GE(*std::min_element(idx.begin(), idx.begin() + 6), 12u);
    for (uint16_t i : idx) EXPECT_LT(i, 512u);
}

TEST_F(AvFootprintTest, ACellThatBecameARingStaysOneEvenWhenAPrintWouldStillFitAtItsEnd) {
    // 127 prints fill 508 vertices; a six-vertex print does not fit and turns the cell into a ring.
    for (uint32_t i = 0; i < 127; ++i) Add(30.0f + 96.0f * float(i % 16), 60.0f + 96.0f * float(i / 16));
    Add(60.0f, 60.0f + 96.0f * 9.0f);
    FootprintCellInfo c = Cell(0, 0);
    ASSERT_EQ(c.vertexCount, 508u);
    ASSERT_EQ(c.writeCursor, 6u);
    // Four more vertices would fit after 508, but the live prints wrap there: they go over the
    // oldest instead, keeping every index inside the ring.
    Add(30.0f, 60.0f + 96.0f * 10.0f);
    Array<uint16_t> idx;
    c = Cell(0, 0, nullptr, &idx);
    EXPECT_EQ(c.vertexCount, 508u);
    EXPECT_EQ(c.writeCursor, 10u);
    for (uint16_t i : idx) EXPECT_LT(i, 508u);
}

TEST_F(AvFootprintTest, TheShaderMaterialIsChosenByCapabilityBits) {
    struct Case {
        uint32_t caps;
        uint32_t shader;
    };
    const Case cases[] = {{0, 0}, {0x8000, 0}, {0x800000, 0}, {0x808000, 1}, {0x808200, 0}};
    for (const Case& c : cases) {
        FootprintShutdown();
        SetCaps(c.caps);
        FootprintInit();
        EXPECT_EQ(FootprintUsesShader(), c.shader) << std::hex << c.caps;
        EXPECT_NE(FootprintGetMaterial(), HGrMaterial::None) << std::hex << c.caps;
        Add(30.0f, 60.0f);
        EXPECT_EQ(Prints(0, 0), 1u) << std::hex << c.caps;
    }
    uint32_t size = 0;
    const uint8_t* body = FootprintGetBody(&size);
    ASSERT_GT(size, 8u);
    EXPECT_EQ(std::memcmp(body, "TMAT", 4), 0);
    EXPECT_EQ(body[4], 4);
}

TEST_F(AvFootprintTest, TheGroundKindGivesTheRowAndOnTheShaderPathTheAxesScale) {
    struct Case {
        uint32_t kind;
        uint32_t shader;
        float factor;     // length of the U axis / 3.5 (size 1)
        uint32_t variant; // 1: v from 0.5 to 1
    };
    const Case cases[] = {{4, 0, 1.0f, 1},    {24, 0, 1.0f, 0},  {44, 0, 1.0f, 0},  {48, 0, 1.0f, 0},
                          {0, 0, 1.0f, 1},    {0, 1, 0.0f, 0},   {16, 1, 4.0f, 0},  {24, 1, 0.1f, 0},
                          {44, 1, 0.15f, 0},  {48, 1, 4.0f, 1},  {36, 1, 1.0f, 0},  {56, 1, 1.0f, 0}};
    for (const Case& c : cases) {
        FootprintShutdown();
        SetCaps(c.shader ? 0x808000 : 0);
        FootprintInit();
        ASSERT_EQ(FootprintUsesShader(), c.shader);
        Fake().kinds = {{{-1e6f, -1e6f, 1e6f, 1e6f}, c.kind}};
        Add(30.0f, 60.0f);
        Array<FootprintVertex> v;
        Cell(0, 0, &v, nullptr);
        ASSERT_EQ(v.Count(), 4u) << c.kind;
        for (const FootprintVertex& p : v) {
            EXPECT_TRUE(c.variant ? p.v >= 0.5f : p.v <= 0.5f) << c.kind << " shader " << c.shader;
            if (c.shader) {
                const float len = std::sqrt(p.uAxis.x * p.uAxis.x + p.uAxis.y * p.uAxis.y + p.uAxis.z * p.uAxis.z);
                EXPECT_NEAR(len, 3.5f * c.factor, 1e-4f) << c.kind;
            }
        }
    }
}

// Content of every kind (ground kinds, altitudes, normals, model scales, positions) never ends
// the process and never leaves a cell with indices outside its vertices.
TEST_F(AvFootprintTest, ArbitraryGroundValuesAreRefusedOrUsedButNeverFatal) {
    static uint32_t seed = 0x5EED;
    auto next = [] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8; // the low bits of this generator repeat quickly
    };
    auto anyFloat = [&](float scale) {
        const uint32_t r = next();
        switch (r % 8) {
        case 0: return NAN;
        case 1: return INFINITY;
        case 2: return -1e30f;
        default: return (float(next() % 20001) - 10000.0f) / 10000.0f * scale;
        }
    };
    Fake().altitude = [&](float x, float y) { return (next() % 16 == 0) ? anyFloat(1e7f) : 0.1f * x - 0.05f * y; };
    Fake().normal = [&](float, float) { return Vector3{anyFloat(1.0f), anyFloat(1.0f), anyFloat(1.0f)}; };
    for (int i = 0; i < 3000; ++i) {
        Fake().kinds = {{{-1e6f, -1e6f, 1e6f, 1e6f}, next() % 8 == 0 ? next() : (next() % 16) * 4}};
        const float x = anyFloat(4000.0f), y = anyFloat(4000.0f);
        const FootprintStep step{{anyFloat(1.0f), anyFloat(1.0f), anyFloat(1.0f)}, anyFloat(12.0f), next() % 4};
        FootprintAdd(PathPos{x, y, next() % 8 == 0 ? 1u : 0u, 0}, Vector3{x, y, anyFloat(100.0f)}, step);
    }
    const uint32_t randomCells = FootprintCellCount();
    uint32_t made = 0;
    for (int i = 0; i < 200; ++i) {
        const float x = float(next() % 6000) - 3000.0f, y = float(next() % 6000) - 3000.0f;
        FootprintAdd(PathPos{x, y, 0, 0}, Vector3{x, y, 0.0f}, kStep);
        made = FootprintCellCount();
    }
    EXPECT_GT(made, 0u);
    EXPECT_GT(randomCells, 0u);
    for (int32_t cy = -2; cy <= 1; ++cy)
        for (int32_t cx = -2; cx <= 1; ++cx) {
            FootprintCellInfo info{};
            Array<uint16_t> idx;
            if (!FootprintGetCell(cx, cy, &info, nullptr, &idx)) continue;
            EXPECT_LE(info.vertexCount, 512u);
            EXPECT_EQ(idx.Count() % 3, 0u);
            for (uint16_t k : idx) EXPECT_LT(k, info.vertexCount);
        }
}

TEST_F(AvFootprintTest, RenderAppendsTheNineCellsAroundTheCamera) {
    for (int32_t y = -2; y <= 2; ++y)
        for (int32_t x = -2; x <= 2; ++x) Add(float(x) * 3072.0f + 30.0f, float(y) * 3072.0f + 60.0f);
    AvUtilStoreCamera({10.0f, -10.0f, 0.0f}, {1.0f, 0.0f}); // cell (0, -1)
    Array<HGrModel> list;
    list.Add(HGrModel::None);
    FootprintRender(&list);
    ASSERT_EQ(list.Count(), 10u);
    for (uint32_t i = 1; i < list.Count(); ++i) {
        EXPECT_NE(list[i], HGrModel::None);
        HandleClose(reinterpret_cast<HandleRecord*>(list[i])); // each a new reference
    }
}

TEST_F(AvFootprintTest, InitResetsTheTrailAndShutdownFreesIt) {
    Fake().rect = {0.0f, 0.0f, 2304.0f, 2304.0f};
    FootprintShutdown();
    FootprintInit();
    uint32_t w = 0, h = 0;
    EXPECT_NE(AgentTrailGetGrid(&w, &h), nullptr);
    EXPECT_EQ(w, 3u);
    FootprintShutdown();
    EXPECT_EQ(AgentTrailGetGrid(&w, &h), nullptr);
    FootprintInit();
}

} // namespace
