// A downloaded map expanded whole: its Path chunk is built from the map's own terrain, props,
// collision polygons and seed, then loaded and searched.
#include "Engine/Map/CollApi.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/PathPos.h"

#include "Engine/Services/MsChunk.h"
#include "MapTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class PathExpandTest : public testing::Test {
protected:
    void SetUp() override { MapRecorder::Install(); }
    void TearDown() override { MapRecorder::Remove(); }
};

// The sample map (flat ground over -3072..6144 x -3072..3072) with a Path chunk seeded at the
// origin, a Collision chunk holding one closed wall (a box 100 wide from y -1000 to 1000) and a
// Stripped Sight chunk, all from the map tool's blocks.
std::string WalledMap(bool withProps, const char* checksum) {
    std::string desc = MapSampleDesc("stripped");
    const std::string coll = "raw 14 stripped\n  hex 00\n";
    desc.replace(desc.find(coll), coll.size(),
                 "collision stripped\n  polygon 300 -1000 0 400 -1000 0 400 1000 0 300 1000 0 300 -1000 0\n");
    const std::string sightAt = "raw 17 stripped\n";
    const size_t at = desc.find(sightAt);
    desc.replace(at, desc.find('\n', at + sightAt.size()) + 1 - at, "sight stripped\n");
    // Two seeds in one region: the second traces the same outline again.
    desc += std::string("path stripped\n  seed 0 0\n  seed -1500 200\n  checksum ") + checksum + "\n";
    if (!withProps) {
        const std::string props = "props stripped\n";
        desc.erase(desc.find(props), props.size());
    }
    return desc;
}

TEST_F(PathExpandTest, TheExpansionBuildsTheGroundAroundTheWallAndTheRouteTurnsAtItsEnd) {
    const MapBytes stripped = MapFromDesc(WalledMap(true, "0 0"));
    HvLogLines log;
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(MapBloat(L"m", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &out),
              1u);
    const MapBytes bloated(out.Data(), out.Data() + out.Count());
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"m", 0, uint32_t(bloated.size()), bloated.data(), &progress);
    ASSERT_NE(r, nullptr);
    auto* path = static_cast<PathContext*>(r->path);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(PathGetPlaneCount(path), 1u);
    EXPECT_EQ(PathIsCurrent(path), 0u); // the stored checksum 0 is stale
    // Open ground on both sides of the wall, none inside it.
    EXPECT_EQ(PathIsPositionOnMap(path, PathPos{-500, 0, 0, 0}), 1u);
    EXPECT_EQ(PathIsPositionOnMap(path, PathPos{1500, 2000, 0, 0}), 1u);
    EXPECT_NE(FindTrapezoid(path, PathPos{-500, 0, 0, 0}), nullptr);
    EXPECT_EQ(FindTrapezoid(path, PathPos{350, 0, 0, 0}), nullptr);
    // From the west of the wall to its east: around one of its ends.
    PathPos way[8] = {};
    uint32_t count = 0;
    PathFind(path, PathPos{-500, 0, 0, 0}, PathPos{1000, 0, 0, 0}, 1e6f, 8, &count, way);
    ASSERT_GE(count, 2u);
    EXPECT_NEAR(std::fabs(way[0].y), 1000.0f, 1.0f);
    EXPECT_FLOAT_EQ(way[count - 1].x, 1000.0f);
    EXPECT_FLOAT_EQ(way[count - 1].y, 0.0f);
    MapDestroy(r);
}

TEST_F(PathExpandTest, WithoutPropsTheExpansionFails) {
    const MapBytes stripped = MapFromDesc(WalledMap(false, "0 0"));
    HvLogLines log;
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    EXPECT_EQ(MapBloat(L"m", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &out),
              0u);
    EXPECT_EQ(HvLogLines::Count(L"the map has no props"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"corrupt chunk 'Path"), 1u);
}

TEST_F(PathExpandTest, TheToolFillsTheStrippedChecksumWithTheBuiltOne) {
    struct Case {
        const char* checksum;
        uint32_t current;
    };
    for (const Case& c : {Case{"built", 1}, Case{"0x1234 0", 0}}) {
        SCOPED_TRACE(c.checksum);
        const MapBytes stripped = MapFromDesc(WalledMap(true, c.checksum));
        Array<uint8_t> out;
        MsProgress progress(nullptr, nullptr);
        ASSERT_EQ(MapBloat(L"m", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                           &progress, &out),
                  1u);
        MapRecord* r = MapLoadFromMemory(MapFormClient, L"m", 0, out.Count(), out.Data(), &progress);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(PathIsCurrent(static_cast<PathContext*>(r->path)), c.current);
        MapDestroy(r);
    }
    // A map whose path maps cannot be built has no built checksum to give.
    std::string error;
    bool fileError = false;
    MapBytes none;
    EXPECT_FALSE(MapDescBuild(WalledMap(false, "built"), std::string(), &none, &error, &fileError));
    EXPECT_NE(error.find("path: the map does not expand"), std::string::npos) << error;
}

} // namespace

// The facade on the walled map made current: a wall between the two points gives the searched
// route, open ground the straight walk, and the path distance goes around the wall.
class PathFacadeTest : public MapContextTest {};

TEST_F(PathFacadeTest, FindPathSearchesAroundTheWallAndWalksOverOpenGround) {
    const MapBytes stripped = MapFromDesc(WalledMap(true, "0 0"));
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(MapBloat(L"m", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &out),
              1u);
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"m", 0, out.Count(), out.Data(), &progress);
    ASSERT_NE(r, nullptr);
    MapSetCurrent(r);
    const PathPos west{-500, 0, 0, 0}, east{1000, 0, 0, 0};
    PathPos way[8] = {};
    uint32_t count = 0;
    MapFindPath(west, east, 1e6f, 8, &count, way);
    ASSERT_GE(count, 2u);
    EXPECT_NEAR(std::fabs(way[0].y), 1000.0f, 1.0f); // around an end, not cut at the wall
    EXPECT_FLOAT_EQ(way[count - 1].x, 1000.0f);
    EXPECT_FLOAT_EQ(way[count - 1].y, 0.0f);
    // Open ground: the walk, ending exactly on the goal.
    const PathPos north{-500, 600, 0, 0};
    MapFindPath(west, north, 1e6f, 8, &count, way);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(way[count - 1].x, north.x);
    EXPECT_EQ(way[count - 1].y, north.y);
    // Distances: straight on request, around the wall otherwise, capped at limit + 1.
    EXPECT_FLOAT_EQ(MapPathDistance(west, east, 1e6f, 1), 1500.0f);
    const float around = MapPathDistance(west, east, 1e6f, 0);
    EXPECT_GT(around, 2000.0f);
    EXPECT_LT(around, 3500.0f);
    EXPECT_EQ(MapPathDistance(west, east, 100.0f, 0), 101.0f);
    EXPECT_EQ(MapIsPositionOnMap(west), 1u);
    MapSetCurrent(nullptr);
}
