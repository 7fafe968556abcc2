// The Terrain row of the map's chunk table: created, loaded, expanded into the bloat context
// and destroyed with the map; the map tool's terrain block.
#include "Base/rtl/LeBytes.h"
#include "Engine/Terrain/TrnTest.h"
#include "tests/Map/MapTestSupport.h"
#include "tests/Terrain/TrnTestSupport.h"
#include "tests/support/HvLogLines.h"

using namespace ITerrain;

namespace {

// The tests describe a small map as text, turn it into bytes with MapFromDesc, load or expand
// those bytes and then read the CTerrain held by the resulting MapRecord. This helper supplies the
// chunks around the terrain lines and gives every chunk the same encoding word. A stripped map
// goes through MapBloat first, while a bloated one is handed straight to Load. Two tests instead
// start from MapCreate, and two use the description tool alone. The rectangle passed here must
// agree with the grid in the terrain lines at 96 units a cell, unless the mismatch is what the
// test wants.
std::string MapWithTerrain(const char* encoding, const std::string& terrainLines, const char* rect) {
    std::string s = "file 0x777\n";
    s += std::string("header ") + encoding + "\n";
    s += std::string("params ") + encoding + "\n  rect " + rect + "\n  flags 0x3000020\n";
    s += std::string("terrain ") + encoding + "\n" + terrainLines;
    // No Path chunk: a map without one gets an empty path map, and a byte is not one.
    // (Shore, CubeMap and Sight have readers of their own and are created when absent.)
    s += std::string("props ") + encoding + "\n";
    // An empty Zones chunk over the map's rectangle.
    s += std::string("zones ") + encoding + "\n  rect " + rect + "\n";
    for (int type : {14, 6, 20, 22})
        s += "raw " + std::to_string(type) + " " + encoding + "\n  hex 00\n";
    s += std::string("raw 21 ") + encoding + "\n  hex 42 43 55 46 01 00 00 00 00 00 00 ff\n"; // no occluders
    s += std::string("raw 18 ") + encoding + "\n  hex 64 6e 73 6d 02 00 00 00 00 ff ff ff ff 01 00 00 ff\n"; // no sounds
    return s;
}

// Returns null when any chunk is refused; otherwise the caller owns the record and ends it with
// MapDestroy. The name given here is only a label, because the data comes from memory.
MapRecord* Load(const MapBytes& b) {
    MsProgress progress(nullptr, nullptr);
    return MapLoadFromMemory(MapFormClient, L"t.map", 0, uint32_t(b.size()), b.data(), &progress);
}

// A grid of 128 x 64 cells needs a rectangle of 12288 x 6144 units. The shadow line names block
// (1, 1), then the texels from (20, 20) up to but not including (40, 30).
const char kHills[] = "  grid 128 64\n  hills 99 12\n  material 0 0 10 10 1\n  bytes 3 4\n  flags 0 8\n"
                      "  shadow 1 1 20 20 40 30\n  cell 0 1 5 6\n  sun 200 0xFFE0 128 64\n  radius 3\n";

} // namespace

TEST(TrnMapTest, AStoredMapExpandsAndLoadsItsTerrain) {
    const MapBytes stripped = MapFromDesc(MapWithTerrain("stripped", kHills, "0 0 12288 6144"));
    Array<uint8_t> bloated;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(MapBloat(L"t.map", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &bloated),
              1u);
    MapRecord* r = Load(MapBytes(bloated.Data(), bloated.Data() + bloated.Count()));
    ASSERT_NE(r, nullptr);
    auto* t = static_cast<CTerrain*>(r->terrain);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 128u);
    EXPECT_EQ(t->height, 64u);
    // The description's radius counts chunks of 3072 units: 3 x 3072 = 9216.
    EXPECT_EQ(t->update.activeRadius, 9216.0f);
    EXPECT_EQ(TerrainGetSampleMaterial(t, 9, 9), 8u);
    // Cell masks hold 32 cells a row in 4 bytes, highest bit first. Cell (5, 6) is therefore in
    // byte 6 * 4, at bit 7 - 5 = 2, which is 0x04.
    EXPECT_EQ(t->map.shadows.At(0, 1).cellMask[6 * 4], 0x04u);
    // One bit per texel, 34 bytes a row, gives 272 texels across; 272 rows of 34 bytes make 9248.
    std::vector<uint8_t> mask(9248);
    ASSERT_TRUE(t->map.shadows.Decompress(1, 1, mask.data()));
    EXPECT_EQ(mask[25 * 34 + 2], 0x0Fu); // texels 20 to 23 of row 25
    EXPECT_EQ(mask[25 * 34 + 4], 0xFFu); // 32 to 39
    // Byte 5 starts at texel 40, the first one past the rectangle's exclusive right edge.
    EXPECT_EQ(mask[25 * 34 + 5], 0x00u);
    EXPECT_EQ(mask[30 * 34 + 3], 0x00u); // row 30 is past the rectangle
    // The description built as bloated gives the same expanded chunk.
    MapRecord* direct = Load(MapFromDesc(MapWithTerrain("bloated", kHills, "0 0 12288 6144")));
    ASSERT_NE(direct, nullptr);
    auto* d = static_cast<CTerrain*>(direct->terrain);
    // Both bounds are inclusive because heights sit on cell corners: 128 x 64 cells have 129 x 65
    // samples.
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 128; ++x) {
            ASSERT_EQ(*t->map.heights.At(x, y), *d->map.heights.At(x, y));
            ASSERT_EQ(*t->map.intensity.At(x, y), *d->map.intensity.At(x, y));
        }
    MapDestroy(direct);
    MapDestroy(r);
}

TEST(TrnMapTest, AMapRectangleOfAnotherSizeFailsTheExpansion) {
    // The grid covers 6144 x 3072 units, so only the height disagrees with the rectangle.
    const MapBytes stripped = MapFromDesc(MapWithTerrain("stripped", "  grid 64 32\n", "0 0 6144 6144"));
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    HvLogLines log;
    EXPECT_EQ(MapBloat(L"t.map", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &out),
              0u);
    // The terrain reports the reason and the map reports which chunk failed; each must appear
    // exactly once.
    EXPECT_EQ(HvLogLines::Count(L"does not match the map rectangle"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Map 't.map' corrupt chunk 'Terrain Stripped Data'"), 1u);
}

TEST(TrnMapTest, ABadTerrainFailsTheMapAndAMissingOneIsCreatedFlat) {
    MapBytes b = MapFromDesc(MapWithTerrain("bloated", "  grid 32 32\n", "0 0 3072 3072"));
    // The terrain chunk's magic is the first payload after the params chunk: flip it.
    const uint8_t magic[4] = {0x34, 0x11, 0x82, 0x87};
    const size_t at = size_t(std::search(b.begin(), b.end(), magic, magic + 4) - b.begin());
    // The search gives the end of the buffer when the magic is absent, so this check has to come
    // before the write through the index.
    ASSERT_LT(at, b.size());
    MapBytes bad = b;
    bad[at] ^= 1;
    HvLogLines log;
    EXPECT_EQ(Load(bad), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"Terrain: Failed to import data."), 1u);
    EXPECT_EQ(HvLogLines::Count(L"corrupt chunk 'Terrain Bloated Data'"), 1u);
    // Without a terrain chunk the map gets a flat terrain of its rectangle.
    std::string desc = MapWithTerrain("bloated", "  grid 32 32\n", "-3072 -3072 3072 3072");
    const size_t from = desc.find("terrain bloated");
    // Erasing stops just before the props chunk, which stays. The grid line goes with the terrain
    // chunk, so the width of 64 checked below can only come from the rectangle: 6144 / 96.
    desc.erase(from, desc.find("props bloated") - from);
    MapRecord* r = Load(MapFromDesc(desc));
    ASSERT_NE(r, nullptr);
    auto* t = static_cast<CTerrain*>(r->terrain);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64u);
    EXPECT_EQ(*t->map.heights.At(3, 3), -100.0f);
    EXPECT_EQ(t->rect.left, -3072.0f);
    // The top edge is the larger y, so sample rows run toward smaller y.
    EXPECT_EQ(t->rect.top, 3072.0f);
    MapDestroy(r);
}

TEST(TrnMapTest, TheToolRefusesHeightsItCannotStore) {
    struct Case {
        const char* lines;
        const char* message;
    } cases[] = {
        {"  grid 64 32\n  plane 0 16 0\n  row 3 " , nullptr}, // completed below
        {"  grid 48 32\n", "grid takes two multiples of 32"},
        {"  bytes 200\n", "bytes takes up to 255 values below 128"},
        {"  grid 32 32\n  material 0 0 33 1 1\n", "material takes a rectangle inside the grid"},
        {"  frobnicate\n", "'frobnicate' has no meaning in a terrain block"},
    };
    // A row with one height that is not a multiple of 16 in the second block.
    std::string row = "  grid 64 32\n  row 3";
    // Column 40 of row 3 lies in block (40 / 32, 3 / 32) = (1, 0), the block the message must
    // name.
    for (int x = 0; x < 64; ++x) row += x == 40 ? " 8" : " 0";
    row += "\n";
    std::string error;
    MapBytes out;
    bool fileError = false;
    EXPECT_FALSE(MapDescBuild("terrain stripped\n" + row, "", &out, &error, &fileError));
    // The error points at the terrain line itself, not at the row line that holds the bad height.
    EXPECT_NE(error.find("line 1: terrain: heights of block (1, 0) cannot be stored exactly"), std::string::npos)
        << error;
    // Starts at 1 because the first entry has no message, and a null pointer must not reach find.
    for (size_t i = 1; i < sizeof cases / sizeof cases[0]; ++i) {
        error.clear();
        EXPECT_FALSE(MapDescBuild(std::string("terrain stripped\n") + cases[i].lines, "", &out, &error, &fileError));
        EXPECT_NE(error.find(cases[i].message), std::string::npos) << error;
    }
}

TEST(TrnMapTest, DumpsOfTerrainChunksBuildTheSameBytes) {
    const std::string lines = "  grid 64 32\n  hills 5 3\n  material 0 0 9 9 1\n  bytes 1 2\n  flags 3 4\n"
                              "  shadow 1 0 0 0 5 5\n  cell 0 0 1 2\n  specular 7 1.5 0 0 2\n";
    for (const char* enc : {"stripped", "bloated"}) {
        const MapBytes good = MapFromDesc(std::string("terrain ") + enc + "\n" + lines);
        uint32_t seed = 77;
        // Round 0 checks the intact chunk; each later round flips one bit of a fresh copy, so
        // damage never accumulates. The fixed seed makes a failing round repeatable.
        for (int round = 0; round < 40; ++round) {
            MapBytes b = good;
            if (round) {
                seed = seed * 1103515245u + 12345u;
                // The first 13 bytes are left alone, and the remainder keeps the index below the
                // size.
                const size_t at = 13 + (seed >> 8) % (b.size() - 13);
                b[at] ^= uint8_t(1u << ((seed >> 4) % 8));
            }
            std::string text, error;
            ASSERT_TRUE(MapDescDump(b.data(), b.size(), &text, &error)) << error;
            // Only the intact chunk must be dumped as a terrain block; a damaged one may take
            // another form as long as it rebuilds to the same bytes.
            if (!round) {
                EXPECT_NE(text.find(std::string("terrain ") + enc), std::string::npos) << text;
            }
            MapBytes again;
            bool fileError = false;
            ASSERT_TRUE(MapDescBuild(text, "", &again, &error, &fileError)) << error;
            EXPECT_EQ(again, b) << enc << " round " << round;
        }
    }
}

TEST(TrnMapTest, ACreatedMapHasAFlatTerrainOfItsSize) {
    MsProgress progress(nullptr, nullptr);
    MapRecord* r = MapCreate(MapFormClient, {6144.0f, 6144.0f}, &progress);
    ASSERT_NE(r, nullptr);
    auto* t = static_cast<CTerrain*>(r->terrain);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64u);
    EXPECT_EQ(t->height, 64u);
    EXPECT_EQ(*t->map.heights.At(10, 20), -100.0f);
    EXPECT_EQ(t->map.shadows.At(1, 1).length, 544u);
    MapDestroy(r);
}

TEST(TrnMapTest, FreezeResumeAndNoLodReachTheTerrain) {
    MsProgress progress(nullptr, nullptr);
    MapRecord* r = MapCreate(MapFormClient, {6144.0f, 6144.0f}, &progress);
    ASSERT_NE(r, nullptr);
    // MapFreeze, MapResume and MapSetOption take no map argument, so the record must be current
    // before they are called.
    MapSetCurrent(r);
    auto* t = static_cast<CTerrain*>(r->terrain);
    // Updates are switched off first, so the cleared flag checked after MapResume is a real
    // change.
    TrnSetUpdateEnabled(t, 0);
    MapFreeze();
    EXPECT_EQ(5000u, t->update.budgetFloor);
    MapResume();
    EXPECT_EQ(3u, t->update.budgetFloor);
    EXPECT_EQ(0u, t->update.flags & TrnUpdateDisabled);
    TrnSetViewRange(&t->update, 5.0f * 3072.0f);
    // Clearing the flags ensures that TrnUpdateEvaluate, checked below, was set after this point.
    t->update.flags = 0;
    MapSetOption(3, 1);
    // The option doubles the window radius from 5 chunks to 10.
    EXPECT_EQ(10u, TrnWindowRadius(&t->update));
    EXPECT_NEAR(0.1f, TrnLodFactor(), 0.001f);
    EXPECT_TRUE(t->update.flags & TrnUpdateEvaluate);
    // TrnLodFactor takes no terrain, so its value outlives this one; switching the option off also
    // restores the factor for later tests.
    MapSetOption(3, 0);
    EXPECT_EQ(5u, TrnWindowRadius(&t->update));
    EXPECT_NEAR(1.0f, TrnLodFactor(), 0.01f);
    MapUnload();
}
