// The VisData, Water, Shore and CubeMap chunks in whole map files written by the map tool's
// description builder: dumps build the same bytes, the chunks load into the map record, and a
// damaged Shore chunk fails the load while a damaged VisData chunk does not.
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/ShrApi.h"
#include "MapGrSupport.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"

namespace {

// A client-form map whose later chunks include the four, with their dependency names.
std::string SceneMap(const std::string& shoreTexture = "0", const std::string& visHeader = "") {
    std::string s = MapSampleDesc("bloated");
    // visHeader goes in directly after the chunk's opening line, so a caller can add a line ahead
    // of the margin and the blocks.
    s += "visdata bloated\n" + visHeader + "  margin 100\n  blocks 3 2\n  block 1 0 -500 -10\n  codes 0503\n  codes 03fd\n";
    s += "water bloated\n  quality 1\ndeps 6 bloated\n";
    // The ids are written in decimal: 32 names from 1280 (0x500) to 1311 (0x51f).
    for (int i = 0; i < 32; ++i) s += "  dep " + std::to_string(0x500 + i) + "\n";
    // The last number of the chain line is an index into the names of the deps 16 block below.
    // That block has one name, so "0" is the only index that resolves.
    s += "shore bloated\n  chain 1 10 0.5 2 " + shoreTexture + "\n  point 0 0\n  point 100 0\n  point 100 100\n";
    s += "deps 16 bloated\n  dep 0x600\n";
    // The second sample is damaged on purpose: the set is still expected to load with both
    // samples, at the price of one log line.
    s += "cubemap bloated\n  sample 1 2 3 1\n  solid 4 0xff336699\n  sample 4 5 6 0\n  damaged 9\n";
    return s;
}

class MapSceneChunksTest : public MapDeviceTest {};

TEST_F(MapSceneChunksTest, DumpsBuildTheSameBytes) {
    const MapBytes map = MapFromDesc(SceneMap());
    std::string text, error;
    ASSERT_TRUE(MapDescDump(map.data(), map.size(), &text, &error)) << error;
    for (const char* block : {"visdata bloated", "water bloated", "shore bloated", "cubemap bloated", "solid 4 0xff336699"})
        EXPECT_NE(text.find(block), std::string::npos) << block << "\n" << text;
    MapBytes again;
    bool fileError = false;
    ASSERT_TRUE(MapDescBuild(text, std::string(), &again, &error, &fileError)) << error;
    EXPECT_EQ(again, map);
    // A mutated map has two acceptable outcomes: the dump refuses it, or the dump's text builds
    // exactly the mutated bytes again. A dump that accepts a map but drops or normalises something
    // in it fails here.
    HvFuzz fuzz(0x5ce);
    for (uint32_t i = 0; i < fuzz.Iterations(200); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        const MapBytes m = fuzz.Mutate(map);
        if (!MapDescDump(m.data(), m.size(), &text, &error)) continue;
        // ASSERT ends the test at the first bad round, with the round from the trace and the
        // dumped text in the message.
        ASSERT_TRUE(MapDescBuild(text, std::string(), &again, &error, &fileError)) << error << "\n" << text;
        ASSERT_EQ(again, m) << text;
    }
}

TEST_F(MapSceneChunksTest, TheChunksLoadIntoTheRecord) {
    const MapBytes map = MapFromDesc(SceneMap());
    MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
    // The margin is kept outside the map record and outlives a map. After the reset it no longer
    // has a value from an earlier test, so the 100 checked below must come from this chunk.
    MapVisReset();
    HvLogLines log;
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"scene", 0, uint32_t(map.size()), map.data(), &progress);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->visData, nullptr);
    EXPECT_EQ(MapVisGetMargin(), 100.0f);
    const auto* water = static_cast<const MapWater*>(r->water);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->quality, 1u);
    EXPECT_EQ(water->frameNames, 1u);
    const auto* shore = static_cast<const Shore*>(r->shore);
    ASSERT_NE(shore, nullptr);
    ASSERT_EQ(shore->chains.Count(), 1u);
    EXPECT_EQ(shore->chains[0]->closed, 1u);
    const auto* cubes = static_cast<const CubeMapSet*>(r->cubeMap);
    ASSERT_NE(cubes, nullptr);
    // Both samples count, the damaged one included; its trace is the single log line checked at
    // the end.
    EXPECT_EQ(cubes->samples.Count(), 2u);
    MapDestroy(r);
    EXPECT_EQ(HvLogLines::Count(L"Failed to load cubeMap sample cube texture data."), 1u);
}

TEST_F(MapSceneChunksTest, ADamagedShoreFailsTheLoadAndADamagedVisDataDoesNot) {
    MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
    {
        // Index 1 is one past the single name 0x600, so the chain's texture cannot be resolved.
        // The whole load then returns null and the log names the chunk.
        const MapBytes map = MapFromDesc(SceneMap("1")); // one name only
        HvLogLines log;
        EXPECT_EQ(MapLoadFromMemory(MapFormClient, L"scene", 0, uint32_t(map.size()), map.data(), &progress), nullptr);
        EXPECT_EQ(HvLogLines::Count(L"Map 'scene' corrupt chunk 'Shore Bloated Data'"), 1u);
    }
    {
        // The added start line changes how the VisData chunk begins. The reader refuses the chunk,
        // but the map loads without it.
        const MapBytes map = MapFromDesc(SceneMap("0", "  start 0x44534956 1\n"));
        // Needed for the margin check below: the reset gives 240, and a refused chunk must leave
        // it there instead of applying its own 100.
        MapVisReset();
        MapRecord* r = MapLoadFromMemory(MapFormClient, L"scene", 0, uint32_t(map.size()), map.data(), &progress);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->visData, nullptr);
        EXPECT_EQ(MapVisGetMargin(), 240.0f);
        MapDestroy(r);
    }
}

} // namespace

namespace {

// The chunk payloads of a map description (riff header and chunk headers stripped).
MapBytes PayloadOf(const std::string& block) {
    const MapBytes file = MapFromDesc("riff 3\n" + block);
    // 13 is the five bytes of the file header plus the eight of one chunk header. Only the first
    // chunk header is cut, so the block should describe a single chunk. A file with nothing after
    // the headers gives an empty payload.
    return file.size() > 13 ? MapBytes(file.begin() + 13, file.end()) : MapBytes();
}

// The readers are called directly, without the map loader around them. No result is compared: a
// reader may refuse or accept a mutated payload, and what it accepts is used once and then freed.
TEST_F(MapSceneChunksTest, DamagedPayloadsAreReadSafely) {
    // Two packed names, each of two characters and a zero, then the zero that closes the list. The
    // two chains below use index 1 and index 0, so both names are referred to.
    const wchar_t deps[] = {0x101, 0x100, 0, 0x102, 0x100, 0, 0};
    const Rect rect = {-6144, -6144, 6144, 6144};
    const MapBytes shore = PayloadOf("shore bloated\n  chain 0 10 0.5 2 1\n  point 0 0\n  point 100 0\n"
                                     "  point 200 50\n  chain 1 5 1 0 0\n  point 10 10\n  point 20 10\n  point 20 20\n");
    const MapBytes cube = PayloadOf("cubemap bloated\n  sample 1 2 3 1\n  solid 4 0xff336699\n  sample 4 5 6 0\n"
                                    "  solid 8 0x80102030\n");
    const MapBytes vis = PayloadOf("visdata bloated\n  blocks 4 4\n  block 1 0 -500 -10\n  codes 050303fd\n"
                                   "  block 2 3 0 1\n  codes 0000fe\n");
    HvFuzz fuzz(0x5d);
    HvLogLines log;
    for (uint32_t i = 0; i < fuzz.Iterations(300); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        // Each round mutates the intact payload again, so damage does not add up and a round can
        // be looked at on its own.
        const MapBytes s = fuzz.Mutate(shore);
        if (Shore* loaded = ShoreLoad(rect, s.data(), uint32_t(s.size()), deps)) {
            // A bad value that the loader lets through may show only in use, so the loaded shore
            // is also updated once.
            ShoreUpdate(loaded, {0, 0, -100}, 0.1f, 0.0f);
            ShoreDestroy(loaded);
        }
        const MapBytes c = fuzz.Mutate(cube);
        if (CubeMapSet* set = CubeMapLoad(uint32_t(c.size()), c.data(), nullptr)) {
            CubeMapGetNearest(set, {0, 0, 0});
            CubeMapDestroy(set);
        }
        const MapBytes v = fuzz.Mutate(vis);
        if (MapVisData* data = MapVisDataRead(rect, uint32_t(v.size()), v.data())) {
            float cells[512] = {};
            // The description has 4 x 4 blocks, so running to 4 inclusive also asks for a row and
            // a column just past the grid.
            for (uint32_t by = 0; by < 5; ++by)
                for (uint32_t bx = 0; bx < 5; ++bx) MapVisDataApply(data, bx, by, cells);
            MapVisDataFree(data);
        }
        const MapBytes wbytes = fuzz.Mutate(MapBytes{1, 0, 0, 0, 1});
        MapWaterDestroy(MapWaterLoad(uint32_t(wbytes.size()), wbytes.data(), deps));
    }
}

} // namespace
