// The minimap's ring texture: the window it holds around the centre, the bands refilled when
// the centre crosses a 32-texel boundary, and where each block comes from (the world's tiles,
// the map's own picture, the pattern beyond the map or outside every world region, the pattern
// for a tile that is missing or of the wrong size).
#include "Ui/Compass/CompassMap.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

// A picture whose every block names where it is: tag in the high word, block column and row.
CompassDxtImage Tagged(uint32_t tag, uint32_t w, uint32_t h) {
    CompassDxtImage img;
    img.w = w;
    img.h = h;
    img.blocks.resize(size_t(w / 4) * (h / 4));
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx)
            img.blocks[by * (w / 4) + bx] = (uint64_t(tag) << 32) | (by << 16) | bx;
    return img;
}
uint32_t TagOf(uint64_t block) { return uint32_t(block >> 32); }

constexpr uint32_t kPatternTag = 0xAAAA;
constexpr uint32_t kOwnTag = 0xBBBB;
uint32_t TileTag(uint32_t column, uint32_t row) { return 0x100 + column * 16 + row; }

// A map of 400 x 300 texels (38,400 x 28,800 inches) whose world region starts at (1000, 600).
struct RingFixture : testing::Test {
    Rect map{-19200.0f, -14400.0f, 19200.0f, 14400.0f};
    CompassRing ring;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> loads;
    CompassMapSource source;
    bool badTile = false;
    bool pending = false; // the loader's pictures are not read yet

    void SetUp() override {
        ring.SetPattern(Tagged(kPatternTag, 64, 64));
        source.region = {0, 0, 400, 300};
        source.worldRegion = true;
        source.regionX = 1000;
        source.regionY = 600;
        Use(source);
    }
    void Use(const CompassMapSource& s) {
        source = s;
        ring.SetSource(s, [this](uint32_t column, uint32_t row) {
            ++loads[{column, row}];
            if (pending) {
                CompassDxtImage later;
                later.pending = true;
                return later;
            }
            if (column == uint32_t(-1)) return Tagged(kOwnTag, 128, 128);
            if (badTile) return Tagged(TileTag(column, row), 256, 512);
            return Tagged(TileTag(column, row), 512, 512);
        });
    }
    // World inches of a map texel's centre.
    Vector2 World(float tx, float ty) const { return {map.left + (tx + 0.5f) * 96.0f, map.bottom - (ty + 0.5f) * 96.0f}; }
};

TEST(CompassMapWindow, WindowAroundTheCentre) {
    const Rect map{0.0f, 0.0f, 96000.0f, 96000.0f};
    struct Case {
        Vector2 centre;
        CompassTexelRect want;
    };
    // 4500 inches is 46.875 texels each way: 94 texels, aligned outwards to 32.
    const Case cases[] = {
        {{48000.0f, 48000.0f}, {448, 448, 576, 576}},
        {{48000.0f + 3072.0f, 48000.0f}, {480, 448, 608, 576}},
        {{100.0f, 95900.0f}, {-64, -64, 64, 64}}, // near the top-left corner: beyond the map
    };
    for (const Case& c : cases) {
        const CompassTexelRect r = CompassMapNeededWindow(map, c.centre);
        EXPECT_EQ(r.x0, c.want.x0);
        EXPECT_EQ(r.y0, c.want.y0);
        EXPECT_EQ(r.x1, c.want.x1);
        EXPECT_EQ(r.y1, c.want.y1);
        EXPECT_LE(r.x1 - r.x0, int32_t(kCompassRingSize)) << "the window fits the ring";
    }
}

TEST(CompassMapWindow, BandsOutsideTheOldWindow) {
    struct Case {
        const char* what;
        CompassTexelRect old, need;
        std::vector<CompassTexelRect> want;
    };
    const Case cases[] = {
        {"first fill", {0, 0, 0, 0}, {0, 0, 96, 96}, {{0, 0, 96, 96}}},
        {"east by one band", {0, 0, 96, 96}, {32, 0, 128, 96}, {{96, 0, 128, 96}}},
        {"north-west", {32, 32, 128, 128}, {0, 0, 96, 96}, {{0, 0, 96, 32}, {0, 32, 32, 96}}},
        {"south-east", {0, 0, 96, 96}, {32, 32, 128, 128}, {{32, 96, 128, 128}, {96, 32, 128, 96}}},
        {"a jump: all of it", {0, 0, 96, 96}, {320, 0, 416, 96}, {{320, 0, 416, 96}}},
    };
    for (const Case& c : cases) {
        CompassTexelRect out[4];
        const uint32_t n = CompassMapBands(c.old, c.need, out);
        ASSERT_EQ(n, c.want.size()) << c.what;
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].x0, c.want[i].x0) << c.what << " " << i;
            EXPECT_EQ(out[i].y0, c.want[i].y0) << c.what << " " << i;
            EXPECT_EQ(out[i].x1, c.want[i].x1) << c.what << " " << i;
            EXPECT_EQ(out[i].y1, c.want[i].y1) << c.what << " " << i;
        }
    }
}

TEST_F(RingFixture, WalkingRefillsOneBandPerBoundary) {
    Vector2 c = World(200.0f, 150.0f);
    ASSERT_EQ(ring.Update(map, c), 1u);
    const CompassTexelRect w = ring.Window();
    const uint32_t height = uint32_t(w.y1 - w.y0);
    const uint32_t first = ring.BlocksWritten();
    EXPECT_EQ(first, uint32_t((w.x1 - w.x0) / 4) * (height / 4));
    // Walking east 10 texels at a time for 3 x 32 texels: each band once, nothing in between.
    uint32_t refills = 0;
    for (int step = 1; step <= 96 / 8; ++step) {
        const uint32_t before = ring.BlocksWritten();
        const uint32_t changed = ring.Update(map, World(200.0f + 8.0f * float(step), 150.0f));
        const uint32_t written = ring.BlocksWritten() - before;
        if (changed) {
            ++refills;
            EXPECT_EQ(written, 8u * (height / 4)) << "one band of 32 texels, step " << step;
        } else {
            EXPECT_EQ(written, 0u) << step;
        }
    }
    EXPECT_EQ(refills, 3u);
}

TEST_F(RingFixture, BlocksComeFromTheirTiles) {
    // Texel (20, 40) of the map is world-map unit (1020, 640): tile (1, 1), block (127, 32).
    ring.Update(map, World(20.0f, 40.0f));
    const uint64_t b = ring.Block(20, 40);
    EXPECT_EQ(TagOf(b), TileTag(1, 1));
    EXPECT_EQ(uint32_t(b & 0xFFFF), ((1020u % 512) / 4));
    EXPECT_EQ(uint32_t((b >> 16) & 0xFFFF), ((640u % 512) / 4));
    // Beyond the map's top-left edge: the pattern, wrapped at its 64 texels.
    const uint64_t p = ring.Block(-8, -8);
    EXPECT_EQ(TagOf(p), kPatternTag);
    EXPECT_EQ(uint32_t(p & 0xFFFF), uint32_t((64 - 8) / 4));
    // Each tile read once however many blocks it gives (four slots cover the corner).
    for (const auto& [tile, count] : loads) EXPECT_EQ(count, 1u) << tile.first << "," << tile.second;
}

TEST_F(RingFixture, PatternWhereThereIsNoPicture) {
    struct Case {
        const char* what;
        bool worldRegion, ownImage, badTile;
        uint32_t tag;
    };
    const Case cases[] = {
        {"outside every world region", false, false, false, kPatternTag},
        {"a tile that is not 512 x 512", true, false, true, kPatternTag},
        {"its own picture", true, true, false, kOwnTag},
    };
    for (const Case& c : cases) {
        CompassMapSource s = source;
        s.worldRegion = c.worldRegion;
        s.ownImage = c.ownImage;
        badTile = c.badTile;
        Use(s);
        ring.Update(map, World(200.0f, 150.0f));
        for (int32_t y : {120, 150, 180})
            for (int32_t x : {170, 200, 230}) EXPECT_EQ(TagOf(ring.Block(x, y)), c.tag) << c.what;
    }
}

TEST_F(RingFixture, APictureNotReadYetIsAskedForAgainAfterReload) {
    struct Case {
        const char* what;
        bool ownImage;
        uint32_t tag;
    };
    // Texel (8, 8) is world-map unit (1008, 608): tile (1, 1).
    const Case cases[] = {{"world tiles", false, TileTag(1, 1)}, {"its own picture", true, kOwnTag}};
    for (const Case& c : cases) {
        CompassMapSource s = source;
        s.ownImage = c.ownImage;
        pending = true;
        loads.clear();
        Use(s);
        ASSERT_EQ(ring.Update(map, World(8.0f, 8.0f)), 1u) << c.what;
        EXPECT_TRUE(ring.Waiting()) << c.what;
        EXPECT_EQ(TagOf(ring.Block(8, 8)), kPatternTag) << c.what << ": the pattern stands in meanwhile";
        // Each picture asked for once, and not again by updates that need no new band.
        const size_t asked = loads.size();
        for (const auto& [tile, count] : loads) EXPECT_EQ(count, 1u) << c.what;
        EXPECT_EQ(ring.Update(map, World(9.0f, 9.0f)), 0u) << c.what;
        EXPECT_EQ(loads.size(), asked) << c.what;
        // The pictures arrive: the whole window is filled again from them.
        pending = false;
        ring.Reload();
        EXPECT_FALSE(ring.Waiting()) << c.what;
        const uint32_t before = ring.BlocksWritten();
        ASSERT_EQ(ring.Update(map, World(9.0f, 9.0f)), 1u) << c.what;
        const CompassTexelRect w = ring.Window();
        EXPECT_EQ(ring.BlocksWritten() - before, uint32_t((w.x1 - w.x0) / 4) * uint32_t((w.y1 - w.y0) / 4)) << c.what;
        EXPECT_EQ(TagOf(ring.Block(8, 8)), c.tag) << c.what;
        EXPECT_FALSE(ring.Waiting()) << c.what;
        for (const auto& [tile, count] : loads) EXPECT_EQ(count, 2u) << c.what << " " << tile.first << "," << tile.second;
    }
}

TEST(CompassMapPattern, MalformedPatternIsThePlaceholder) {
    CompassRing ring;
    CompassDxtImage odd = Tagged(1, 12, 8); // not powers of two
    ring.SetPattern(odd);
    CompassMapSource s;
    s.region = {0, 0, 0, 0};
    ring.SetSource(s, nullptr);
    ring.Update(Rect{0.0f, 0.0f, 9600.0f, 9600.0f}, Vector2{4800.0f, 4800.0f});
    EXPECT_EQ(ring.Block(0, 0), ~uint64_t(0));
    EXPECT_EQ(ring.Block(40, 12), ~uint64_t(0));
}

} // namespace
