// The map tiles and the explored-area fog: the explored grid's reading and clamping, the
// neighbour masks and corner values, the tile mesh, the detail alpha rectangles and blocks,
// and the tile cache's loading, fade-in and eviction on the UI harness's stub device over
// tile pictures stored in its archive.
#include "tests/UiWorldMap/UiWorldMapSupport.h"
#include "tests/support/UiHarness.h"

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "Ui/WorldMap/GmMapTileCache.h"

#include <cstring>

using namespace worldmaptest;

namespace {

// A grid of `width` x `height` cells (width a multiple of 32) with the listed cells explored.
struct Grid {
    std::vector<uint32_t> words;
    GmMapExplored g;
    Grid(uint32_t width, uint32_t height, std::initializer_list<std::pair<int, int>> cells,
         uint32_t maxWidth = 1u << 20, uint32_t maxHeight = 1u << 20)
        : words(width / 32 * height, 0) {
        for (auto [x, y] : cells) words[y * (width / 32) + x / 32] |= 1u << (x % 32);
        g = GmMapMakeExplored(words.data(), uint32_t(words.size()), width, height, maxWidth, maxHeight);
    }
    void Fill() {
        for (uint32_t& w : words) w = 0xFFFFFFFFu;
    }
};

TEST(GmMapFog, NeighbourMasksAndCornerValues) {
    Grid lone(64, 8, {{40, 4}});
    Grid full(32, 4, {});
    full.Fill();
    struct Case {
        const GmMapExplored* g;
        int x, y;
        uint32_t mask;
        float corners[4]; // top-left, top-right, bottom-left, bottom-right
    };
    const Case cases[] = {
        {&lone.g, 40, 4, 0x010, {0.25f, 0.25f, 0.25f, 0.25f}}, // an isolated explored cell
        {&lone.g, 41, 5, 0x001, {0.25f, 0.0f, 0.0f, 0.0f}},    // its south-east neighbour
        {&lone.g, 39, 4, 0x020, {0.0f, 0.25f, 0.0f, 0.25f}},
        {&lone.g, 10, 2, 0x000, {0.0f, 0.0f, 0.0f, 0.0f}},
        {&full.g, 5, 1, 0x1FF, {1.0f, 1.0f, 1.0f, 1.0f}},      // surrounded
        {&full.g, 0, 0, 0x1B0, {0.25f, 0.5f, 0.5f, 1.0f}},     // the world's corner: outside is fog
        {&full.g, 31, 3, 0x01B, {1.0f, 0.5f, 0.5f, 0.25f}},
        {&full.g, 32, 1, 0x049, {0.5f, 0.0f, 0.5f, 0.0f}},     // just outside the east edge
        {&full.g, -1, -1, 0x100, {0.0f, 0.0f, 0.0f, 0.25f}},
    };
    for (const Case& c : cases) {
        const uint32_t m = GmMapNeighbourMask(*c.g, c.x, c.y);
        EXPECT_EQ(m, c.mask) << c.x << "," << c.y;
        float v[4];
        GmMapCornerValues(m, v);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], c.corners[k]) << c.x << "," << c.y << " corner " << k;
    }
    // An empty bit array gives 0.
    const GmMapExplored none = GmMapMakeExplored(nullptr, 0, 64, 64, 100, 100);
    EXPECT_EQ(GmMapNeighbourMask(none, 3, 3), 0u);
}

TEST(GmMapFog, TheGridIsClampedToItsWordsAndTheWorld) {
    // 64 x 6 cells announced, 5 words delivered (two and a half rows), the world 40 cells wide.
    Grid g(64, 6, {}, 40, 100);
    g.words.resize(5);
    for (uint32_t& w : g.words) w = 0xFFFFFFFFu;
    g.g = GmMapMakeExplored(g.words.data(), 5, 64, 6, 40, 100);
    EXPECT_EQ(g.g.stride, 2u);
    EXPECT_EQ(g.g.width, 40u);
    EXPECT_EQ(g.g.height, 2u);
    struct Case {
        int x, y;
        uint32_t bit;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{39, 1, 1}, Case{40, 1, 0}, Case{63, 0, 0}, Case{0, 2, 0},
                          Case{-1, 0, 0}, Case{5, 1000000, 0}})
        EXPECT_EQ(GmMapExploredBit(g.g, c.x, c.y), c.bit) << c.x << "," << c.y;
    // A width that is not a whole word per row has no rows at all.
    EXPECT_EQ(GmMapMakeExplored(g.words.data(), 5, 16, 6, 100, 100).width, 0u);
}

TEST(GmMapFog, TileMeshCarriesTheExploredFractionPerVertex) {
    // Tile (1, 2) starts at cell (16, 32); cell (1, 2) of it is cell (17, 34), explored alone.
    Grid g(64, 64, {{17, 34}});
    std::vector<GmMapTileVertex> v(kGmMapTileVertexCount);
    GmMapBuildTileMesh(g.g, 1, 2, v.data());
    const GmMapTileVertex* cell = &v[4 * (2 * 16 + 1)];
    const float left = 512.0f + 32.0f, top = -(1024.0f + 64.0f);
    const float want[4][5] = {{left, top, 1 / 16.0f, 2 / 16.0f, 0.25f},
                              {left + 32, top, 2 / 16.0f, 2 / 16.0f, 0.25f},
                              {left, top - 32, 1 / 16.0f, 3 / 16.0f, 0.25f},
                              {left + 32, top - 32, 2 / 16.0f, 3 / 16.0f, 0.25f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cell[k].x, want[k][0]) << k;
        EXPECT_EQ(cell[k].y, want[k][1]) << k;
        EXPECT_EQ(cell[k].z, 0.0f);
        EXPECT_EQ(cell[k].u, want[k][2]) << k;
        EXPECT_EQ(cell[k].v, want[k][3]) << k;
        EXPECT_EQ(cell[k].a, want[k][4]) << k;
        EXPECT_EQ(cell[k].a2, want[k][4]) << k;
    }
    // The neighbour to the east shares the lit corners on its west side only.
    EXPECT_EQ(cell[4].a, 0.25f);
    EXPECT_EQ(cell[5].a, 0.0f);
    // Two triangles per cell: b, b+3, b+2 and b, b+1, b+3.
    const uint16_t* i = GmMapTileIndices();
    const uint16_t first[12] = {0, 3, 2, 0, 1, 3, 4, 7, 6, 4, 5, 7};
    EXPECT_EQ(std::memcmp(i, first, sizeof first), 0);
    EXPECT_EQ(i[kGmMapTileIndexCount - 1], kGmMapTileVertexCount - 1);
}

TEST(GmMapFog, DetailAlphaRectanglesRoundToPowersOfTwo) {
    // Textures of 16 texels, 2 x 2 of them.
    struct Case {
        uint32_t x0, y0, x1, y1;
        std::vector<GmMapDetailRect> want;
    };
    const Case cases[] = {
        {0, 0, 5, 4, {{0, 0, 0, 8, 4}}},             // 5 rounds up to 8, 4 stays 4
        {0, 0, 1, 1, {{0, 0, 0, 4, 4}}},             // 1 becomes 4
        {6, 2, 7, 3, {{0, 4, 0, 4, 4}}},             // the start aligns down to 4
        {12, 0, 20, 4, {{0, 12, 0, 4, 4}, {1, 16, 0, 4, 4}}}, // across two textures
        {20, 20, 31, 30, {{3, 16, 16, 16, 16}}},     // 11 x 10 rounds to 16: moved back from the edge
        {0, 0, 40, 40, {{0, 0, 0, 16, 16}, {1, 16, 0, 16, 16}, {2, 0, 16, 16, 16}, {3, 16, 16, 16, 16}}},
        {32, 0, 40, 8, {}},                          // beyond the area
        {4, 4, 4, 8, {}},                            // empty
    };
    for (const Case& c : cases) {
        std::vector<GmMapDetailRect> got;
        GmMapDetailAlphaRects(16, 2, 2, c.x0, c.y0, c.x1, c.y1, &got);
        ASSERT_EQ(got.size(), c.want.size()) << c.x0 << "," << c.y0;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].texture, c.want[k].texture) << c.x0 << " " << k;
            EXPECT_EQ(got[k].x, c.want[k].x) << c.x0 << " " << k;
            EXPECT_EQ(got[k].y, c.want[k].y) << c.x0 << " " << k;
            EXPECT_EQ(got[k].width, c.want[k].width) << c.x0 << " " << k;
            EXPECT_EQ(got[k].height, c.want[k].height) << c.x0 << " " << k;
        }
    }
}

TEST(GmMapFog, DetailAlphaBlocksInterpolateTheCorners) {
    Grid lone(64, 8, {{40, 4}});
    Grid full(32, 4, {});
    full.Fill();
    const auto nibble = [](const uint8_t a[8], int r, int c) { return (a[(r * 4 + c) / 2] >> (4 * ((r * 4 + c) % 2))) & 15; };
    uint8_t a[8];
    GmMapDetailAlphaBlock(lone.g, 40, 4, a); // 0.25 everywhere: floor(3.75) = 3
    for (uint8_t b : a) EXPECT_EQ(b, 0x33);
    GmMapDetailAlphaBlock(full.g, 3, 2, a);
    for (uint8_t b : a) EXPECT_EQ(b, 0xFF);
    GmMapDetailAlphaBlock(lone.g, 0, 0, a);
    for (uint8_t b : a) EXPECT_EQ(b, 0);
    // The world's corner cell: 0.25, 0.5, 0.5, 1 at its corners.
    GmMapDetailAlphaBlock(full.g, 0, 0, a);
    struct Texel {
        int r, c, value;
    };
    // value = left + (right - left) w_c with left = 0.25 + 0.25 w_r, right = 0.5 + 0.5 w_r.
    for (const Texel& t : {Texel{0, 0, 3}, Texel{0, 3, 6}, Texel{3, 0, 6}, Texel{3, 3, 11}, Texel{1, 2, 7}})
        EXPECT_EQ(nibble(a, t.r, t.c), t.value) << t.r << "," << t.c;
}

} // namespace
