// The Zones row of the map's chunk table: a downloaded map's zones expand and load into the
// bloat context, an expanded map's zones load into the record with the terrain and the
// environment handed to them, and a damaged Zones chunk fails the load.
#include "Engine/Map/MapVis.h"
#include "Engine/Zones/ZnApi.h"
#include "Engine/Zones/ZnData.h"
#include "tests/Map/MapTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <algorithm>

namespace {

const char kZones[] = "  def 0 Heath\n  layer 0 120 8 0.5 0.25 4\n  model crag.mdl 1 1\n"
                      "  zone 1 3 65535 -2000 -2000 -2000 2000 2000 2000 2000 -2000\n";

// The sample map with a Zones chunk of one definition and one zone.
std::string MapWithZones(const char* encoding) {
    std::string s = MapSampleDesc(encoding);
    const std::string empty = std::string("zones ") + encoding + "\n  rect -3072 -3072 6144 3072\n";
    const size_t at = s.find(empty);
    EXPECT_NE(at, std::string::npos);
    s.insert(at + empty.size(), kZones);
    return s;
}

class MapZonesTest : public testing::Test {
protected:
    void SetUp() override { MapRecorder::Install(); }
    void TearDown() override {
        for (MapRecord* r : records) MapDestroy(r);
        MapRecorder::Remove();
    }
    MapRecord* Load(const MapBytes& b) {
        MsProgress progress(nullptr, nullptr);
        MapRecord* r = MapLoadFromMemory(MapFormClient, L"z.map", 0, uint32_t(b.size()), b.data(), &progress);
        if (r) records.push_back(r);
        return r;
    }
    std::vector<MapRecord*> records;
};

TEST_F(MapZonesTest, ADownloadedMapsZonesExpandAndLoadWithTheirTerrainAndEnvironment) {
    const MapBytes stripped = MapFromDesc(MapWithZones("stripped"));
    Array<uint8_t> bloated;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(MapBloat(L"z.map", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &bloated),
              1u);
    MapRecord* r = Load(MapBytes(bloated.begin(), bloated.end()));
    ASSERT_NE(r, nullptr);
    auto* zones = static_cast<CZoneSystem*>(r->zones);
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->pop.Zones().Count(), 1u);
    EXPECT_EQ(zones->pop.Terrain(), r->terrain);
    EXPECT_NE(zones->pop.Terrain(), nullptr);
    EXPECT_EQ(zones->pop.Environment(), r->environment);
    EXPECT_EQ(zones->map.Sized(), 1u);
    // The zone's objects come in with the first update (recorded, so no model is made here).
    Array<IZones::ExportRecord> out;
    ZonesExportInstances(zones, 4, 0, &out);
    EXPECT_GT(out.Count(), 0u);
    for (const IZones::ExportRecord& e : out) EXPECT_NEAR(e.position.z, -160.0f, 1e-3f); // the flat terrain
}

TEST_F(MapZonesTest, TheZonesGatherWhatTheMapsVisibilityShowsUnlessASourceIsSet) {
    const uint32_t* (*own)(uint32_t, uint32_t) = [](uint32_t, uint32_t) -> const uint32_t* { return nullptr; };
    ZnSetVisMaskSource(own);
    ASSERT_NE(Load(MapFromDesc(MapWithZones("bloated"))), nullptr);
    EXPECT_EQ(ZnGetVisMaskSource(), own) << "a source of the program's own stays";
    ZnSetVisMaskSource(nullptr);
    ASSERT_NE(Load(MapFromDesc(MapWithZones("bloated"))), nullptr);
    const ZnVisMaskProc source = ZnGetVisMaskSource();
    ASSERT_NE(source, nullptr);
    for (uint32_t set : {0u, 1u})
        for (uint32_t level = 0; level <= 4; ++level) EXPECT_EQ(source(set, level), MapGetVisMask(set, level));
    ZnSetVisMaskSource(nullptr);
}

TEST_F(MapZonesTest, AnEmptyZonesChunkLoadsNoZonesButTheTerrain) {
    MapRecord* r = Load(MapFromDesc(MapSampleDesc("bloated")));
    ASSERT_NE(r, nullptr);
    auto* zones = static_cast<CZoneSystem*>(r->zones);
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->pop.Zones().Count(), 0u);
    EXPECT_EQ(zones->pop.Terrain(), r->terrain);
}

TEST_F(MapZonesTest, ADamagedZonesChunkFailsTheLoad) {
    std::string desc = MapWithZones("bloated");
    desc.replace(desc.find("zone 1 3"), 8, "zone 9 3"); // a definition that does not exist
    HvLogLines log;
    MsProgress progress(nullptr, nullptr);
    MapBytes b;
    std::string error;
    bool fileError = false;
    // The description builder refuses it itself; damage the built chunk's definition id instead.
    if (!MapDescBuild(desc, std::string(), &b, &error, &fileError)) {
        b = MapFromDesc(MapWithZones("bloated"));
        const std::vector<uint8_t> magic = {0x20, 0x03, 0x22, 0x59};
        auto it = std::search(b.begin(), b.end(), magic.begin(), magic.end());
        ASSERT_NE(it, b.end());
        it[4] ^= 0xFF; // the version byte
    }
    EXPECT_EQ(Load(b), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"Map 'z.map' corrupt chunk 'Zones Bloated Data'"), 1u);
}

} // namespace
