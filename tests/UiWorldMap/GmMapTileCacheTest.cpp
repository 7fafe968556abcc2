// The map tiles and the explored-area fog: the explored grid's reading and clamping, the
// neighbour masks and corner values, the tile mesh, the detail alpha rectangles and blocks,
// and the tile cache's loading, fade-in and eviction on the UI harness's stub device over
// tile pictures stored in its archive.
#include "tests/UiWorldMap/UiWorldMapSupport.h"
#include "tests/support/UiHarness.h"

#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "Base/rtl/Mem.h"
#include "Ui/WorldMap/GmMapTileCache.h"
#include "Ui/WorldMap/GmMapTileCacheTest.h"

#include <chrono>
#include <cstring>
#include <thread>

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

TEST(GmMapFog, AGrownExploredAreaRefreshesTheTilesAndTexelsAroundIt) {
    // World 0: 8 map units per detail texel, 1,024 x 2,048 texels.
    struct Case {
        float x0, y0, x1, y1;
        int32_t tiles[4];
        uint32_t texels[4];
    };
    const Case cases[] = {
        {1000.0f, 1000.0f, 1104.0f, 1104.0f, {1, 1, 3, 3}, {109, 109, 154, 154}},
        {0.0f, 10.0f, 50.0f, 60.0f, {-1, -1, 1, 1}, {0, 0, 23, 24}},          // the world's corner
        {8150.0f, 16300.0f, 8250.0f, 16400.0f, {15, 31, 17, 33}, {1002, 2021, 1024, 2048}}, // its far corner
    };
    for (const Case& c : cases) {
        const GmMapExploredRefresh r = GmMapExploredRefreshOf(0, c.x0, c.y0, c.x1, c.y1);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.tiles[k], c.tiles[k]) << c.x0 << " " << k;
            EXPECT_EQ(r.texels[k], c.texels[k]) << c.x0 << " " << k;
        }
    }
}

} // namespace

namespace {

// The tile cache over world 0's tile names in the harness's archive: pictures of one colour
// per tile, written as DDS files.
class GmMapTileCacheTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        if (!CharCliCtx()) {
            PropSet(PropSlotCharacter, CharCliContextCreate());
            m_ownCharacter = true;
        }
    }
    void TearDown() override {
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        UiHarness::TearDown();
    }
    static void Store(const wchar_t* name, const void* data, uint32_t size) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, FileIdFromName(name), 0, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, data, size), 1);
        HandleClose(f);
    }
    // A picture of one colour for a tile of world 0.
    static void StoreTile(uint32_t column, uint32_t row, ImgFormat format, uint32_t side, uint32_t color) {
        ImgMipChain* image = GrImageCreate(format, {side, side}, 1, nullptr);
        uint8_t* blocks = ImgMemLevels(image)[0];
        const uint32_t blockBytes = format == ImgFormat::Dxt1 ? 8 : 16;
        for (uint32_t b = 0; b < (side / 4) * (side / 4); ++b) {
            uint32_t words[2];
            ImgDxtEncodeSolidColor(words, color, false);
            std::memset(blocks + b * blockBytes, 0xFF, blockBytes);
            std::memcpy(blocks + b * blockBytes + blockBytes - 8, words, 8);
        }
        ImgBytes bytes;
        ASSERT_EQ(GrImageSaveMemory(&bytes, L"dds", image, nullptr, format, {side, side}, 1), 1u);
        GrImageFree(image);
        Store(ConstWorldMapGetTile(0, 0, column, row), bytes.Data(), bytes.Count());
    }
    // Waits (bounded) until every loading tile's file has arrived from the archive's reader.
    static bool WaitReady(const GmMapTileCache& cache) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cache.GetReadyCount() < cache.GetLoadingCount()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Updates until the cache has no tile waiting, at most `limit` times; the number of updates.
    static uint32_t Drain(GmMapTileCache& cache, uint32_t limit) {
        if (!WaitReady(cache)) return 0;
        uint32_t n = 0;
        while (cache.GetLoadingCount() && n < limit) {
            cache.Update(0.0f);
            ++n;
        }
        return n;
    }
    // Tiles of world 0 that have a picture name, row by row, and one that has none.
    static std::vector<std::pair<uint32_t, uint32_t>> Named(uint32_t count) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const ConstWorldRow* w = ConstWorldGet(0);
        for (uint32_t r = 0; r < w->height0 && out.size() < count; ++r)
            for (uint32_t c = 0; c < w->width0 && out.size() < count; ++c)
                if (ConstWorldMapGetTile(0, 0, c, r)) out.push_back({c, r});
        return out;
    }
    static std::pair<uint32_t, uint32_t> Unnamed() {
        const ConstWorldRow* w = ConstWorldGet(0);
        for (uint32_t r = 0; r < w->height0; ++r)
            for (uint32_t c = 0; c < w->width0; ++c)
                if (!ConstWorldMapGetTile(0, 0, c, r)) return {c, r};
        return {w->width0, 0}; // beyond the grid: no name either
    }
    bool m_ownCharacter = false;
};

TEST_F(GmMapTileCacheTest, OneDecodePerUpdateThenAFadeIn) {
    const auto tiles = Named(3);
    ASSERT_EQ(tiles.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) StoreTile(tiles[k].first, tiles[k].second, ImgFormat::Dxt1, 512, 0xFF102030u + k);
    GmMapTileCache cache(0);
    for (auto [c, r] : tiles) cache.Request(c, r, 1.0f);
    ASSERT_EQ(cache.GetTileCount(), 3u);
    ASSERT_EQ(cache.GetLoadingCount(), 3u);
    ASSERT_TRUE(WaitReady(cache));
    ASSERT_EQ(cache.GetReadyCount(), 3u);
    // Three ready: each update finishes one, in request order.
    for (uint32_t done = 1; done <= 3; ++done) {
        cache.Update(0.0f);
        EXPECT_EQ(cache.GetLoadingCount(), 3u - done);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(cache.GetModel(tiles[k].first, tiles[k].second) != HGrModel::None, k < done) << done << " " << k;
    }
    EXPECT_EQ(cache.GetFadingCount(), 3u);
    // The fade-in: 0.25 s from the load.
    Array<HGrModel> list;
    const auto [c0, r0] = tiles[0];
    cache.DrawTile(c0, r0, 1.0f, &list);
    EXPECT_EQ(list.Count(), 1u);
    cache.Update(0.125f);
    EXPECT_EQ(cache.GetFadeLeft(c0, r0), 0.125f);
    cache.Update(0.0625f);
    EXPECT_EQ(cache.GetFadingCount(), 3u);
    cache.Update(0.0625f); // 0.25 s in all: done
    EXPECT_EQ(cache.GetFadingCount(), 0u);
    // A tile not in the cache or without a picture draws nothing.
    list.Truncate(0);
    cache.DrawTile(40, 40, 1.0f, &list);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(GmMapTileCacheTest, TilesLeaveTenSecondsAfterTheirLastRequest) {
    const auto [c0, r0] = Named(1)[0];
    const auto [c1, r1] = Unnamed();
    StoreTile(c0, r0, ImgFormat::Dxt1, 512, 0xFF808080u);
    GmMapTileCache cache(0);
    cache.Request(c0, r0, 2.5f);
    cache.Request(c1, r1, 2.5f); // the world has no picture there: an empty tile, nothing to load
    EXPECT_EQ(cache.GetLoadingCount(), 1u);
    EXPECT_EQ(Drain(cache, 1), 1u);
    EXPECT_NE(cache.GetModel(c0, r0), HGrModel::None);
    cache.Request(c1, r1, 4.0f);
    struct Step {
        float clock;
        bool first, second;
    };
    for (const Step& s : {Step{12.0f, true, true}, Step{12.5f, false, true}, Step{13.75f, false, true},
                          Step{14.0f, false, false}}) {
        cache.Evict(s.clock);
        EXPECT_EQ(cache.HasTile(c0, r0), s.first) << s.clock;
        EXPECT_EQ(cache.HasTile(c1, r1), s.second) << s.clock;
    }
    EXPECT_EQ(cache.GetTileCount(), 0u);
}

TEST_F(GmMapTileCacheTest, AFaultyPictureLeavesItsTileEmptyAndIsLoggedOnce) {
    const auto tiles = Named(3);
    StoreTile(tiles[0].first, tiles[0].second, ImgFormat::Dxt3, 512, 0xFF808080u); // not DXT1
    StoreTile(tiles[1].first, tiles[1].second, ImgFormat::Dxt1, 256, 0xFF808080u); // not 512 x 512
    const uint8_t junk[64] = {1, 2, 3};
    Store(ConstWorldMapGetTile(0, 0, tiles[2].first, tiles[2].second), junk, sizeof junk);
    GmMapTileCache cache(0);
    for (uint32_t round = 0; round < 2; ++round) {
        const float clock = 20.0f * float(round);
        for (auto [c, r] : tiles) cache.Request(c, r, clock);
        EXPECT_EQ(Drain(cache, 10), 3u);
        for (auto [c, r] : tiles) {
            EXPECT_TRUE(cache.HasTile(c, r));
            EXPECT_EQ(cache.GetModel(c, r), HGrModel::None);
        }
        EXPECT_EQ(cache.GetFadingCount(), 0u);
        cache.Evict(clock + 10.0f);
        EXPECT_EQ(cache.GetTileCount(), 0u);
    }
    EXPECT_EQ(LogCount(L"is not 512 x 512 DXT1"), 2u);
    EXPECT_EQ(LogCount(L"cannot be read or decoded"), 1u);
}

TEST_F(GmMapTileCacheTest, RefreshRebuildsTheMeshesOfLoadedTilesInTheRegion) {
    const auto tiles = Named(2);
    const auto [c0, r0] = tiles[0];
    const auto [c1, r1] = tiles[1];
    for (auto [c, r] : tiles) StoreTile(c, r, ImgFormat::Dxt1, 512, 0xFF808080u);
    GmMapTileCache cache(0);
    for (auto [c, r] : tiles) cache.Request(c, r, 0.0f);
    Drain(cache, 4);
    const HGrModel m0 = cache.GetModel(c0, r0), m1 = cache.GetModel(c1, r1);
    ASSERT_NE(m0, HGrModel::None);
    ASSERT_NE(m1, HGrModel::None);
    GrModel* o0 = GrModelFromHandle(m0);
    GrModel* o1 = GrModelFromHandle(m1);
    GrIdObject* g0 = GrModelGetPartGeometry(o0, 0);
    GrIdObject* g1 = GrModelGetPartGeometry(o1, 0);
    // A rectangle holding the second tile only (a negative start counts from 0).
    ASSERT_TRUE(c0 != c1 || r0 != r1);
    if (r0 == r1) cache.RefreshRegion(int32_t(c1), -3, int32_t(c1) + 4, int32_t(r1) + 1);
    else cache.RefreshRegion(-3, int32_t(r1), int32_t(c1) + 1, int32_t(r1) + 1);
    EXPECT_EQ(GrModelGetPartGeometry(o0, 0), g0);
    EXPECT_NE(GrModelGetPartGeometry(o1, 0), g1);
}

// What the tile builder handed the geoset maker.
struct HandedGeoset {
    uint32_t calls = 0, vertexCount = 0, fvf = 0, indexCount = 0, ownership = 0;
    uint32_t vertexBlock = 0, indexBlock = 0;
    std::vector<GmMapTileVertex> vertices;
    std::vector<uint16_t> indices;
};
HandedGeoset s_handed;
HGrGeoset RecordGeoset(uint32_t vertexCount, uint32_t fvf, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t ownership) {
    HandedGeoset& h = s_handed;
    ++h.calls;
    h.vertexCount = vertexCount;
    h.fvf = fvf;
    h.indexCount = indexCount;
    h.ownership = ownership;
    const auto* v = static_cast<const GmMapTileVertex*>(vertices);
    h.vertices.assign(v, v + vertexCount);
    h.indices.assign(indices, indices + indexCount);
    // Blocks the geoset takes over must be heap blocks large enough for their contents.
    if (ownership & GrGeosetOwnVertices) h.vertexBlock = MemSize(vertices);
    if (ownership & GrGeosetOwnIndices) h.indexBlock = MemSize(indices);
    return GrGeosetCreate(vertexCount, fvf, vertices, indexCount, indices, ownership);
}

TEST_F(GmMapTileCacheTest, TileGeosetsTakeOverTheirMeshAndIndexBlocks) {
    Grid g(64, 64, {{17, 34}, {40, 5}});
    s_handed = {};
    GmMapTestSetGeosetCreate(&RecordGeoset);
    struct Unhook {
        ~Unhook() { GmMapTestSetGeosetCreate(nullptr); }
    } unhook;
    const struct {
        uint32_t column, row;
    } cases[] = {{1, 2}, {2, 0}, {3, 3}};
    for (const auto& c : cases) {
        s_handed.vertexBlock = s_handed.indexBlock = 0;
        const HGrGeoset geoset = GmMapBuildTileGeoset(g.g, c.column, c.row);
        EXPECT_NE(geoset, HGrGeoset::None) << c.column << "," << c.row;
        EXPECT_EQ(s_handed.ownership, GrGeosetOwnIndices | GrGeosetOwnVertices);
        EXPECT_GE(s_handed.vertexBlock, kGmMapTileVertexCount * sizeof(GmMapTileVertex));
        EXPECT_GE(s_handed.indexBlock, kGmMapTileIndexCount * sizeof(uint16_t));
        EXPECT_EQ(s_handed.vertexCount, kGmMapTileVertexCount);
        EXPECT_EQ(s_handed.fvf, kGmMapTileVertexFormat);
        ASSERT_EQ(s_handed.indexCount, kGmMapTileIndexCount);
        std::vector<GmMapTileVertex> want(kGmMapTileVertexCount);
        GmMapBuildTileMesh(g.g, c.column, c.row, want.data());
        EXPECT_EQ(std::memcmp(s_handed.vertices.data(), want.data(), want.size() * sizeof want[0]), 0);
        EXPECT_EQ(std::memcmp(s_handed.indices.data(), GmMapTileIndices(), kGmMapTileIndexCount * 2), 0);
        if (geoset != HGrGeoset::None) GrGeosetClose(geoset);
    }
    EXPECT_EQ(s_handed.calls, 3u);
    // The shared index list is still whole after the geosets took and freed their copies.
    EXPECT_EQ(GmMapTileIndices()[kGmMapTileIndexCount - 1], kGmMapTileVertexCount - 1);
}

TEST_F(GmMapTileCacheTest, TheDetailLayerNeedsFourTexelsPerExploredCell) {
    // World 0: two columns of 512-texel detail textures, 1,024 texels across: 256 cells.
    struct Case {
        uint32_t width;
        bool usable;
    };
    for (const Case& c : {Case{256, true}, Case{288, false}, Case{0, false}}) {
        CharCliContext* ch = CharCliCtx();
        ch->exploredMap.width = c.width;
        ch->exploredMap.height = c.width ? 288 : 0;
        ch->exploredMap.bits.assign(c.width / 32 * 288, 0xFFFFFFFFu);
        const size_t logged = LogCount(L"does not fit");
        GmMapDetailLayer layer(0);
        EXPECT_EQ(layer.GetTextureSize(), 512u);
        EXPECT_EQ(layer.GetColumns(), 2u);
        EXPECT_EQ(layer.GetRows(), 4u);
        EXPECT_EQ(layer.IsGridUsable(), c.usable) << c.width;
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t k = 0; k < 2; ++k) {
                EXPECT_NE(layer.GetTexture(k, r), HGrTexture::None);
                EXPECT_NE(layer.GetMaterial(k, r), HGrMaterial::None);
            }
        // A grid that does not fit is reported once per layer, not per rebuild.
        layer.RebuildDetailAlpha(0, 0, 64, 64);
        EXPECT_EQ(LogCount(L"does not fit") - logged, c.usable || c.width == 0 ? 0u : 1u) << c.width;
    }
}

} // namespace
