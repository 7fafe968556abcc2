// Cube map samples: the chunk (written by the map tool's description builder) with good,
// damaged and truncated images, the nearest and the global sample, the grey default and the
// import filter; the facade's position query.
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/MapQuery.h"
#include "MapGrSupport.h"
#include "tests/support/HvLogLines.h"

namespace {

// The payload of the one chunk a description holds.
MapBytes Payload(const std::string& block) {
    // Skips 13 bytes: the file header of 5 and the chunk's own header of 8, which holds its id and
    // length. A description that produced no chunk data gives an empty payload.
    const MapBytes file = MapFromDesc("riff 3\n" + block);
    return file.size() > 13 ? MapBytes(file.begin() + 13, file.end()) : MapBytes();
}

class CubeMapTest : public MapDeviceTest {};

TEST_F(CubeMapTest, SamplesLoadAndADamagedImageTurnsWhite) {
    // The damaged image sits between two good ones, so the third sample shows that the reader
    // carries on correctly after the failure.
    const MapBytes chunk = Payload("cubemap bloated\n  sample 0 0 0 1\n  solid 4 0xff102030\n"
                                   "  sample 100 0 0 0\n  damaged 40\n  sample 0 100 0 0\n  solid 8 0x80ffffff\n");
    HvLogLines log;
    CubeMapSet* set = CubeMapLoad(uint32_t(chunk.size()), chunk.data(), nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->samples.Count(), 3u);
    EXPECT_EQ(HvLogLines::Count(L"Failed to load cubeMap sample cube texture data."), 1u);
    // The sample with the damaged image also has a texture, so users of the set need no special
    // case for it.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(set->samples[i].texture, HGrTextureCube::None);
    EXPECT_EQ(set->samples[1].x, 100.0f);
    CubeMapDestroy(set);
}

TEST_F(CubeMapTest, MalformedChunksFail) {
    const std::string good = "cubemap bloated\n  sample 0 0 0 1\n  solid 4 0xff102030\n";
    const char* const cases[] = {
        "  truncate 1\n",   // no end section
        "  truncate 50\n",  // the image runs past the end
        "  truncate 523\n", // the sample's record is cut
    };
    for (const char* c : cases) {
        const MapBytes chunk = Payload(good + c);
        EXPECT_EQ(CubeMapLoad(uint32_t(chunk.size()), chunk.data(), nullptr), nullptr) << c;
    }
    MapBytes bad = Payload(good);
    // The payload is complete again here, so the changed version byte alone causes the refusal.
    bad[4] = 3; // version
    EXPECT_EQ(CubeMapLoad(uint32_t(bad.size()), bad.data(), nullptr), nullptr);
    EXPECT_EQ(CubeMapLoad(7, bad.data(), nullptr), nullptr);
}

TEST_F(CubeMapTest, NearestGlobalAndTheGreyDefault) {
    CubeMapSet* empty = CubeMapCreate();
    // Counted after the empty set is made but before the first query. The later count of one more
    // shows that creating the set makes no texture, and that both queries share a single default
    // made on demand.
    const uint32_t before = GrTextureCubeLiveCount();
    const HGrTextureCube grey = CubeMapGetNearest(empty, {1, 2, 3});
    EXPECT_NE(grey, HGrTextureCube::None);
    EXPECT_EQ(CubeMapGetNearest(empty, {-1000, 5, 9}), grey);
    EXPECT_EQ(GrTextureCubeLiveCount(), before + 1);
    // The global query has no grey fallback: without samples it answers None.
    EXPECT_EQ(CubeMapGetGlobal(empty, 1), HGrTextureCube::None);
    CubeMapDestroy(empty);

    // Two samples at the same distance from the origin: the first wins.
    const MapBytes chunk = Payload("cubemap bloated\n  sample 10 0 0 0\n  solid 4 0xff0000ff\n"
                                   "  sample -10 0 0 1\n  solid 4 0xff00ff00\n  sample 500 0 0 0\n  solid 4 0xffff0000\n");
    CubeMapSet* set = CubeMapLoad(uint32_t(chunk.size()), chunk.data(), nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(CubeMapGetNearest(set, {0, 0, 0}), set->samples[0].texture);
    // From x = -6 the samples at 10, -10 and 500 are 16, 4 and 506 away, so the second wins. From
    // x = 400 the distances are 390, 410 and 100, so the third does.
    EXPECT_EQ(CubeMapGetNearest(set, {-6, 0, 0}), set->samples[1].texture);
    EXPECT_EQ(CubeMapGetNearest(set, {400, 0, 0}), set->samples[2].texture);
    // The second sample is marked with 1, yet kind 1 finds nothing, because only the first sample
    // is considered.
    for (uint32_t kind : {0u, 1u, 2u}) EXPECT_EQ(CubeMapGetGlobal(set, kind), HGrTextureCube::None) << kind;
    CubeMapDestroy(set);

    const MapBytes flagged = Payload("cubemap bloated\n  sample 10 0 0 1\n  solid 4 0xff0000ff\n");
    set = CubeMapLoad(uint32_t(flagged.size()), flagged.data(), nullptr);
    ASSERT_NE(set, nullptr);
    // The kind has to match the sample's mark: a first sample marked 1 answers kind 1, but neither
    // 0 nor 2.
    EXPECT_EQ(CubeMapGetGlobal(set, 0), HGrTextureCube::None);
    EXPECT_EQ(CubeMapGetGlobal(set, 2), HGrTextureCube::None);
    const HGrTextureCube global = CubeMapGetGlobal(set, 1);
    ASSERT_NE(global, HGrTextureCube::None);
    EXPECT_NE(global, set->samples[0].texture); // a handle of its own
    // The global handle belongs to the caller and is closed here, while the sample's own texture
    // is left to CubeMapDestroy.
    GrTextureCubeClose(global);
    CubeMapDestroy(set);
}

TEST_F(CubeMapTest, TheImportFilterMovesAndSkipsSamples) {
    const MapBytes chunk = Payload("cubemap bloated\n  sample 10 10 0 0\n  solid 4 0xff0000ff\n"
                                   "  sample 500 500 0 0\n  solid 4 0xff00ff00\n  sample 50 50 0 0\n  solid 4 0xffff0000\n");
    const Rect excluded = {140, 140, 160, 160};
    // The filter holds the clip rectangle, the excluded rectangles with their count, and the
    // offset. It points at the excluded rectangle, which must therefore live until the load is
    // done.
    const MapImportFilter filter{{0, 0, 550, 550}, &excluded, 1, {100, 100}};
    CubeMapSet* set = CubeMapLoad(uint32_t(chunk.size()), chunk.data(), nullptr, &filter);
    ASSERT_NE(set, nullptr);
    // (10, 10) moves to (110, 110) and stays; (500, 500) moves out of the clip rectangle;
    // (50, 50) moves into the excluded one. The skipped images are stepped over.
    ASSERT_EQ(set->samples.Count(), 1u);
    // The set stores the moved position. Unmoved, all three samples would pass, since 500 is below
    // 550 and 50 lies outside 140 to 160, so the offset is applied before both tests.
    EXPECT_EQ(set->samples[0].x, 110.0f);
    EXPECT_EQ(set->samples[0].y, 110.0f);
    CubeMapDestroy(set);
}

TEST_F(CubeMapTest, AMapAnswersPositionsThroughTheFacade) {
    MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
    MapSetCurrent(MapCreate(MapFormClient, {6144, 6144}, &progress));
    // A newly created map has no samples, so each position gets the same grey default, while the
    // query by kind below gets None.
    const HGrTextureCube grey = MapGetCubeMapAt({0, 0, 0});
    EXPECT_NE(grey, HGrTextureCube::None);
    EXPECT_EQ(MapGetCubeMapAt({900, 0, 0}), grey);
    EXPECT_EQ(MapGetCubeMap(0), HGrTextureCube::None);
}

TEST_F(CubeMapTest, OnlyAFirstSampleMarkedGlobalIsTheMapsGlobalCube) {
    // This has to come before the loop, which makes a map current.
    EXPECT_EQ(MapGetGlobalCubeMap(), HGrTextureCube::None) << "no current map";
    const struct {
        const char* samples;
        bool global;
    } cases[] = {{"  sample 0 0 0 1\n  solid 4 0xff102030\n", true},
                 {"  sample 0 0 0 0\n  solid 4 0xff102030\n  sample 9 0 0 1\n  solid 4 0xff102030\n", false}};
    for (const auto& c : cases) {
        MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
        MapSetCurrent(MapCreate(MapFormClient, {6144, 6144}, &progress));
        EXPECT_EQ(MapGetGlobalCubeMap(), HGrTextureCube::None) << "a map without cube samples";
        const MapBytes chunk = Payload(std::string("cubemap bloated\n") + c.samples);
        // The samples are attached straight to the current map, which spares the test a whole map
        // file. The set is left with the map and not destroyed here.
        MapGetCurrent()->cubeMap = CubeMapLoad(uint32_t(chunk.size()), chunk.data(), nullptr);
        ASSERT_NE(MapGetCurrent()->cubeMap, nullptr);
        const HGrTextureCube global = MapGetGlobalCubeMap();
        // In the second case the mark is on the second sample, which does not make it the map's
        // global cube.
        EXPECT_EQ(global != HGrTextureCube::None, c.global) << c.samples;
        if (global != HGrTextureCube::None) GrTextureCubeClose(global);
    }
}

TEST_F(CubeMapTest, TheTerrainGetsItsOwnReferenceToTheCubeAtAPoint) {
    EXPECT_EQ(MapTerrainCubeMapAt(0, 0, 0), HGrTexture::None) << "no current map";
    MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
    MapSetCurrent(MapCreate(MapFormClient, {6144, 6144}, &progress));
    // This handle is only borrowed from the map, so the test does not close it, unlike the one the
    // terrain gets next.
    const HGrTextureCube borrowed = MapGetCubeMapAt({0, 0, 0});
    const HGrTexture own = MapTerrainCubeMapAt(0, 0, 0);
    ASSERT_NE(own, HGrTexture::None);
    // The two handles have different types, so they are compared as plain numbers.
    EXPECT_NE(uintptr_t(own), uintptr_t(borrowed));
    // The terrain closes its reference; the map's stays usable.
    GrTextureClose(own);
    // Looks the borrowed handle up directly, which shows that its texture object is still alive
    // after the other reference was closed.
    EXPECT_NE(HandleGetObject(reinterpret_cast<HandleRecord*>(uintptr_t(borrowed)), HandleTagGrTexture), nullptr);
    EXPECT_EQ(MapGetCubeMapAt({0, 0, 0}), borrowed);
}

} // namespace

namespace {

// The chunks of the hand-worked scene description (data/scene.txt) read back by the readers.
MapBytes ChunkOfGolden(const MapBytes& file, uint32_t id) {
    // The walk begins after the 5-byte file header and goes on while a whole 8-byte chunk header
    // fits. An id that is not found gives an empty result.
    for (size_t at = 5; at + 8 <= file.size();) {
        // The id and the length after it are stored with the lowest byte first, and are put
        // together byte by byte so that alignment does not matter.
        const uint32_t n = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                           uint32_t(file[at + 7]) << 24;
        const uint32_t got = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                             uint32_t(file[at + 3]) << 24;
        if (got == id) return MapBytes(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + n);
        // The length does not include the header: a chunk at 5 with 20 bytes of data is followed
        // by one at 33.
        at += 8 + size_t(n);
    }
    return {};
}

TEST_F(CubeMapTest, TheHandWorkedSceneChunksReadBack) {
    // This description makes three chunks, so the cube samples are looked up by id; Payload works
    // only for a single chunk.
    const MapBytes file = MapFromDesc("visdata bloated\n  margin 2\n  blocks 1 1\n  block 0 0 1 0.5\n  codes 07fe\n"
                                      "shore bloated\n  chain 1 2 1 0 0\n  point 1 0\n"
                                      "cubemap bloated\n  sample 0 0 0 1\n  damaged 2\n");
    const MapBytes cube = ChunkOfGolden(file, 0x20000013);
    HvLogLines log;
    CubeMapSet* set = CubeMapLoad(uint32_t(cube.size()), cube.data(), nullptr);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->samples.Count(), 1u);
    EXPECT_EQ(set->samples[0].flags, 1u);
    EXPECT_EQ(HvLogLines::Count(L"Failed to load cubeMap sample cube texture data."), 1u);
    // The damaged image does not cost the sample its mark: the global query still finds it and
    // hands out a handle that has to be closed.
    const HGrTextureCube global = CubeMapGetGlobal(set, 1);
    EXPECT_NE(global, HGrTextureCube::None);
    GrTextureCubeClose(global);
    CubeMapDestroy(set);
}

} // namespace
