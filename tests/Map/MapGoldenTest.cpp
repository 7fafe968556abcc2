// Two small map files worked out by hand: the tool builds exactly those bytes from their
// descriptions, and the client's readers take the values back out of them, so that the tool
// and the readers cannot share a mistake.
#include "Base/rtl/LeBytes.h"
#include "Engine/Map/LocApi.h"
#include "Engine/Map/MapChunks.h"
#include "MapTestSupport.h"
#include "Os/OsWin.h"
#include "tests/support/HvFiles.h"

#include <sstream>

namespace {

// The bytes of a .hex file ('#' starts a comment).
MapBytes Golden(const wchar_t* name) {
    std::istringstream in(HvReadFile(HvDataPath(name)));
    MapBytes out;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find gives npos and substr keeps the whole line, so lines with and
        // without a comment take the same path.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        while (words >> w) out.push_back(uint8_t(std::stoul(w, nullptr, 16)));
    }
    return out;
}

// The data of the chunk with the id, or empty.
MapBytes ChunkOf(const MapBytes& file, uint32_t id) {
    // Chunks start after the five bytes of the file's own header. Each has its id and its data
    // size as two little-endian words, then the data, so a chunk at 5 with 20 bytes of data puts
    // the next one at 5 + 8 + 20 = 33. The loop condition keeps both words inside the file.
    for (size_t at = 5; at + 8 <= file.size();) {
        const uint32_t n = LeLoad32(&file[at + 4]);
        if (LeLoad32(&file[at]) == id) return MapBytes(file.begin() + at + 8, file.begin() + at + 8 + n);
        at += 8 + n;
    }
    // A chunk that is absent and one without data look the same to the caller.
    return {};
}

TEST(MapGoldenTest, TheToolWritesTheHandWorkedBytes) {
    for (const wchar_t* name : {L"header-only", L"params-locations", L"scene"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        const MapBytes golden = Golden((std::wstring(name) + L".hex").c_str());
        // An empty golden has to stop the test here, as two empty results would compare equal
        // below.
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(MapFromDesc(HvReadFile(HvDataPath((std::wstring(name) + L".txt").c_str()))), golden);
    }
}

TEST(MapGoldenTest, TheReadersTakeTheValuesBack) {
    const MapBytes header = Golden(L"header-only.hex");
    const MapBytes h = ChunkOf(header, MapChunkId(MapChunkHeader, MapEncodingBloated));
    EXPECT_EQ(MapHeaderLoad(2, L"g", 0, 0, uint32_t(h.size()), h.data(), nullptr, nullptr, nullptr), 1u);

    const MapBytes file = Golden(L"params-locations.hex");
    const MapBytes p = ChunkOf(file, MapChunkId(MapChunkParams, MapEncodingBloated));
    MapParams params{};
    ASSERT_EQ(MapParamsRead(L"g", uint32_t(p.size()), p.data(), &params), 1u);
    EXPECT_EQ(params.rect.left, -3072.0f);
    EXPECT_EQ(params.rect.bottom, 3072.0f);
    EXPECT_EQ(params.flags, 0x03000020u);
    // The fourth identity word comes back XORed with a mask made from the map name, so this holds
    // only with the same name here as in the MapParamsRead call.
    EXPECT_EQ(params.identity[3], 0x10u ^ MapIdentityMask(L"g"));

    const MapBytes l = ChunkOf(file, MapChunkId(MapChunkLocations, MapEncodingBloated));
    LocationSet* set = LocLoad(uint32_t(l.size()), l.data());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->lists[0].Count(), 1u);
    EXPECT_EQ(set->lists[1].Count(), 0u);
    EXPECT_EQ(set->lists[0][0].y, 2.0f);
    EXPECT_EQ(set->lists[0][0].size, 65534.0f);
    // Pi / 2 has no exact float, so this one allows for rounding; the values above are whole
    // numbers that a float holds exactly.
    EXPECT_FLOAT_EQ(set->lists[0][0].angle, 1.5707963f);
    LocDestroy(set);

    // The names a chunk refers to lie in a chunk of their own, whose id is derived from the type
    // of the chunk they serve.
    const MapBytes d = ChunkOf(file, MapDepsChunkId(MapChunkLocations, MapEncodingBloated));
    Array<wchar_t> names;
    ASSERT_EQ(MapDepsRead(uint32_t(d.size()), d.data(), &names), 1u);
    ASSERT_EQ(names.Count(), 3u);
    // Makes sure that a zero ends the characters before they are read as a C string.
    names.Add(0);
    EXPECT_EQ(FileIdFromName(names.Data()), 0x10001u);
}

} // namespace

#include "Engine/Map/EnvApi.h"

namespace {

// The Environment golden: the tool writes the hand-worked bytes and the chunk reader takes the
// values back with the names of the file's dependency chunk.
TEST(MapGoldenTest, TheEnvironmentReaderTakesTheValuesBack) {
    const MapBytes file = Golden(L"environment.hex");
    EXPECT_EQ(MapFromDesc(HvReadFile(HvDataPath(L"environment.txt"))), file);
    const MapBytes chunk = ChunkOf(file, MapChunkId(MapChunkEnvironment, MapEncodingBloated));
    // Also stops the test when the chunk was not found, since ChunkOf then returns no bytes.
    ASSERT_EQ(chunk.size(), 245u);
    // A packed name takes three characters with its zero, so the second name starts at 3 and the
    // zeros left at 6 and 7 close the list.
    wchar_t names[8] = {};
    FileIdToName(0x100, names);
    FileIdToName(0x101, names + 3);
    EnvState* env = EnvImport(uint32_t(chunk.size()), chunk.data(), names);
    ASSERT_NE(env, nullptr);
    const EnvSettings& b = env->base.settings;
    EXPECT_EQ(b.cloudDensity, 0.5f);
    EXPECT_EQ(b.cloudFadeBand, 0.25f);
    EXPECT_EQ(b.cloudAltitude, 1600.0f);
    EXPECT_EQ(b.cloudScale, 1.0f);
    // The two textures must resolve to different entries of the list, which shows that the names
    // are looked up by position.
    EXPECT_EQ(FileIdFromName(b.cloudTexture), FileId(0x100));
    EXPECT_EQ(FileIdFromName(b.sunTexture), FileId(0x101));
    // Fractions over 256 such as 10 / 256 = 0.0390625 are exact in a float, so they can be
    // compared for equality.
    EXPECT_EQ(b.sunSize, 10.0f / 256.0f);
    EXPECT_EQ(b.skyScroll[0], 0.0f);
    EXPECT_EQ(b.hazeStart, 5000.0f);
    EXPECT_EQ(b.heightHazeFirst, -1000.0f);
    EXPECT_EQ(b.lightIntensity, 204.0f / 256.0f);
    EXPECT_EQ(b.waterValues[6], 0.5f);
    EXPECT_EQ(b.windSpeed, 996.09375f);
    EXPECT_LT(b.windPitch, 0.0f);
    EXPECT_FLOAT_EQ(b.lightAngle, 3.14159265f / 4.0f);
    ASSERT_EQ(env->regions.Count(), 1u);
    const EnvRegion& r = *env->regions[0];
    EXPECT_EQ(r.polygon.Count(), 3u);
    EXPECT_FLOAT_EQ(r.settings.centreX, 100.0f / 3.0f);
    EXPECT_EQ(r.settings.innerRadiusSq, 100.0f);
    ASSERT_NE(r.tag, nullptr);
    EXPECT_EQ(r.tag->id, 7u);
    EXPECT_EQ(r.tag->disabled, 1u);
    EnvFree(env);
}

} // namespace
