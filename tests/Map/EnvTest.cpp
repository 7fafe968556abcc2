// The environment: the Environment chunk (written by the map tool's description builder) and
// its refusals, the name pool, blending at the camera's target, fades, the fireworks switch,
// the lights, the sky and clouds and the fireworks show, read from the renderer's state on the
// recording stub.
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevLocal.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/PostProcManager.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/EnvSkyBodies.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/MdlApi.h"
#include "MapGrSupport.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"
#include "tools/map/EnvDesc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The payload of an environment block (lines after "environment bloated").
MapBytes Chunk(const std::string& lines) {
    // Blank lines are skipped and the other lines become word lists for the block in text order,
    // so a record's index in its table is its position among the lines of that kind.
    EnvDescBlock block;
    std::istringstream in(lines);
    std::string line, error;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        // A refused line is reported with the builder's message and the loop goes on. EXPECT is
        // used because ASSERT returns without a value and would not compile in a function that
        // returns bytes.
        EXPECT_TRUE(block.Field(w, &error)) << error << ": " << line;
    }
    MapBytes out;
    EXPECT_TRUE(block.Finish(&out, &error)) << error;
    return out;
}

// Dependency names: n packed file names (ids 0x100 + k), as the loader hands them.
std::wstring Deps(uint32_t n) {
    // With n = 7 the ids run from 0x100 to 0x106, so name index k in a record can be checked as
    // file id 0x100 + k.
    std::wstring s;
    for (uint32_t k = 0; k < n; ++k) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(0x100 + k, name);
        s += name;
        s.push_back(0);
    }
    // The list ends with an empty name, so its last entry is followed by two zeros. With n = 0
    // only the ending zero is left, which is an empty list.
    s.push_back(0);
    return s;
}

// Two records in every table: index 0 as the defaults, index 1 differing in every field.
const char kTables[] =
    "cloud 0 0 1600 0 128 none\n"
    "cloud 64 32 2400 255 64 0\n"
    "post 0 255 0 0xffffff\n"
    "post 100 110 120 0x405060\n"
    "haze 0x608080 5000 15000 -1000 -1000\n"
    "haze 0x102030 1000 3000 -500 -200\n"
    "lighting 0xc8c8ff 179 0xffff80 204\n"
    "lighting 0x102030 51 0x405060 102\n"
    "extra none\n"
    "extra 1\n"
    "sky 255 none none none none 0 32768 32768 0\n"
    "sky 128 2 3 none 4 128 49152 16384 64\n"
    "waterlook 1 7 0 1 1 1 1 1 1 0.5 0 0.5 0xc080b0d0 0x60808080 none none\n"
    "waterlook 2 0xff 12.5 2 2 2 2 2 2 1 1 1 0xff000000 0xff000000 5 6\n"
    "wind 0 0 0 0\n"
    "wind 64 65 128 255\n"
    "wind 0 64 0 0\n";

// Owns one imported or created state and destroys it at scope end, also when an ASSERT leaves the
// test early. It must not be copied, nor its state destroyed by hand, because the state would then
// be destroyed twice. Tests that look at something after the destruction hold a plain pointer
// instead.
struct Env {
    EnvState* env = nullptr;
    ~Env() { EnvDestroy(env); }
};

// The default of 7 names is the least the shared tables need, since their highest name index is 6.
// The dependency string dies when this returns, so texture names read later from the state have to
// be the import's own pooled copies. A refused chunk gives null.
EnvState* Import(const MapBytes& chunk, uint32_t names = 7) {
    const std::wstring deps = Deps(names);
    return EnvImport(uint32_t(chunk.size()), chunk.data(), deps.c_str());
}

// A square of 12288 units a side with the origin, where most updates put the camera, at its
// centre.
const Rect kMapRect{-6144.0f, -6144.0f, 6144.0f, 6144.0f};

// Gives the tests a recording device, a seeded generator in the context's slot and a neutral draw
// distance scale. What the environment sends out is then read back from the device and the other
// modules' state.
class EnvTest : public MapDeviceTest {
protected:
    void SetUp() override {
        MapDeviceTest::SetUp();
        PostProcTestRestart();
        // The scale takes no state argument and so outlives a single environment. It is put back
        // to 1 here because some tests change it and distances are compared with unscaled numbers.
        EnvSetDrawDistanceScale(1.0f);
        // The context's generator (the test context is made without its slot objects).
        rng = RandomCreate();
        // RandomSeed takes no generator argument, so the slot is filled before it is called. The
        // fixed seeds make the runs repeatable.
        PropSet(PropSlotRandom, rng);
        RandomSeed(7, 11);
    }
    void TearDown() override {
        // The slot is emptied before the generator goes, so the context does not point at a
        // destroyed object while the base class tears the rest down.
        PropSet(PropSlotRandom, nullptr);
        RandomDestroy(rng);
        MapDeviceTest::TearDown();
    }
    // Created in SetUp and destroyed in TearDown; the context slot holds the same pointer in
    // between.
    void* rng = nullptr;
    // Writes the same word to property sets 0 to 2, so the answer does not depend on which of the
    // three is asked. Call it before the state is made: the sky test expects its path to follow
    // the word in force at that time.
    void Caps(uint32_t caps) {
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, caps, 0);
    }
    // The reference points into the device's own list. Call this again after an update instead of
    // keeping the result, as the list may change.
    const GrHazeEntry& Haze() { return GrDevFromHandle(device)->haze.Last(); }
    // Passes no water and keeps the target at height 0, which leaves x and y to decide the region
    // weights. Tests that need the water call EnvUpdate themselves.
    static void Update(EnvState* env, float x, float y, float seconds = 0.1f, Vector3 view = {1, 0, 0}) {
        EnvUpdate(env, nullptr, seconds, {x, y, 0.0f}, view);
    }
};

// ---- The chunk ----

TEST_F(EnvTest, RecordsConvertAsStored) {
    // One conversion: the base line to append to the shared tables, the settings field to read
    // through a member pointer, and the exact value expected there.
    struct Case {
        const char* what;
        const char* base;
        float EnvSettings::*field;
        float want;
    };
    // Byte 65 is just past a quarter turn: 65 * 2pi / 256 is about 1.595, and taking off a whole
    // turn gives about -4.688. Byte 64 is exactly pi/2 and is left as it is, so the limit itself
    // does not wrap.
    const float pitch65 = 65.0f * 2.0f * kPi / 256.0f - 2.0f * kPi;
    // The first eight numbers of a base line index the cloud, post, haze, lighting, extra, sky,
    // waterlook and wind tables; the ninth is the light angle byte. Bytes scale by 256, not 255:
    // wind speed 255 gives 255 * 1000 / 256 = 996.09375, and cloud scale 255 gives 1 + 255 * 15 /
    // 256 = 15.94140625.
    const Case cases[] = {
        {"wind pitch 64 stays pi/2", "base 0 0 0 0 0 0 0 2 0", &EnvSettings::windPitch, kPi / 2.0f},
        {"wind pitch 65 turns negative", "base 0 0 0 0 0 0 0 1 0", &EnvSettings::windPitch, pitch65},
        {"wind direction 64", "base 0 0 0 0 0 0 0 1 0", &EnvSettings::windDirection, kPi / 2.0f},
        {"wind speed 255", "base 0 0 0 0 0 0 0 1 0", &EnvSettings::windSpeed, 996.09375f},
        {"cloud scale 0", "base 0 0 0 0 0 0 0 0 0", &EnvSettings::cloudScale, 1.0f},
        {"cloud scale 255", "base 1 0 0 0 0 0 0 0 0", &EnvSettings::cloudScale, 15.94140625f},
        {"cloud altitude", "base 1 0 0 0 0 0 0 0 0", &EnvSettings::cloudAltitude, 2400.0f},
        {"sky haze offset without the extended byte", "base 0 0 0 0 0 1 0 0 0", &EnvSettings::skyHazeOffset, 0.0f},
        {"height haze first", "base 0 0 1 0 0 0 0 0 0", &EnvSettings::heightHazeFirst, -500.0f},
        {"light angle byte 64", "base 0 0 0 0 0 0 0 0 64", &EnvSettings::lightAngle, kPi / 2.0f},
        {"waterlook level word", "base 0 0 0 0 0 0 1 0 0", &EnvSettings::waterLevel, 12.5f},
    };
    for (const Case& c : cases) {
        // A fresh state is built for every case, so a value cannot be left over from the case
        // before.
        Env e{Import(Chunk(std::string(kTables) + c.base + "\n"))};
        ASSERT_NE(e.env, nullptr) << c.what;
        EXPECT_EQ(e.env->base.settings.*c.field, c.want) << c.what;
    }
    Env e{Import(Chunk(std::string(kTables) + "base 1 1 1 1 1 1 1 1 0\n"))};
    ASSERT_NE(e.env, nullptr);
    const EnvSettings& s = e.env->base.settings;
    // The base carries the full mask whatever its indices are; FadesCopyTaggedSettings expects the
    // same from a base that names record 0 throughout. Only regions derive the mask from their
    // indices.
    EXPECT_EQ(s.overrides, 0xFFFFFFFFu);
    // The scroll words are centred on 32768: (49152 - 32768) / 32768 = 0.5 and (16384 - 32768) /
    // 32768 = -0.5. The default record's 32768 therefore means no scrolling.
    EXPECT_EQ(s.skyScroll[0], 0.5f);
    EXPECT_EQ(s.skyScroll[1], -0.5f);
    EXPECT_EQ(s.waterKind, 2u);
    // The record holds 0xff, but only the low three bits are kept.
    EXPECT_EQ(s.waterFlags, 7u);
    EXPECT_EQ(s.cloudDensity, 0.25f);
    // Colours are held lowest byte first, so 0x102030 becomes 0x30, 0x20, 0x10. The water colour
    // below has its alpha in the last byte.
    const uint8_t haze[3] = {0x30, 0x20, 0x10};
    EXPECT_EQ(std::memcmp(s.hazeColour, haze, 3), 0);
    const uint8_t water[4] = {0, 0, 0, 255};
    EXPECT_EQ(std::memcmp(s.waterColour[0], water, 4), 0);
    ASSERT_NE(s.skyTexture[0], nullptr);
    // Sky record 1 starts with name index 2, hence id 0x102. Its third entry is "none", which
    // becomes a null pointer and not an empty string.
    EXPECT_EQ(FileIdFromName(s.skyTexture[0]), FileId(0x102));
    EXPECT_EQ(s.skyTexture[2], nullptr);

    // The extended sky records carry the offset byte.
    std::string extended = std::string("extended\n") + kTables;
    // Both sky records gain a number, as the extended form changes the record length for the whole
    // table. The offset byte 64 becomes 64 / 256 = 0.25. The searched texts must match the shared
    // tables: if one were missing, replace would throw.
    extended.replace(extended.find("16384 64\n"), 9, "16384 64 64\n");
    extended.replace(extended.find("32768 0\n"), 8, "32768 0 0\n");
    Env x{Import(Chunk(extended + "base 0 0 0 0 0 1 0 0 0\n"))};
    ASSERT_NE(x.env, nullptr);
    EXPECT_EQ(x.env->base.settings.skyHazeOffset, 0.25f);
}

TEST_F(EnvTest, RegionOverridesFollowTheNonZeroIndices) {
    // A region line has the eight table indices in the base's order, then centre x and y, inner
    // radius and outer radius. Index 0 means that the region leaves that group to the base, so the
    // two lines here name complementary groups.
    Env e{Import(Chunk(std::string(kTables) + "base 0 0 0 0 0 0 0 0 32\n"
                                              "region 1 0 1 0 1 1 0 1 100 -200 10 20\n"
                                              "region 0 1 0 1 0 0 1 0 0 0 0 0\n"))};
    ASSERT_NE(e.env, nullptr);
    ASSERT_EQ(e.env->regions.Count(), 2u);
    const EnvSettings& a = e.env->regions[0]->settings;
    EXPECT_EQ(a.overrides, uint32_t(EnvOverrideClouds | EnvOverrideHaze | EnvOverrideExtra | EnvOverrideSky | EnvOverrideWind));
    EXPECT_EQ(e.env->regions[1]->settings.overrides, uint32_t(EnvOverridePostProc | EnvOverrideLight | EnvOverrideWater));
    EXPECT_EQ(a.centreX, 100.0f);
    EXPECT_EQ(a.centreY, -200.0f);
    // Radii are held squared, 10 and 20 becoming 100 and 400, so a weight can be worked out from a
    // squared distance without a root.
    EXPECT_EQ(a.innerRadiusSq, 100.0f);
    EXPECT_EQ(a.outerRadiusSq, 400.0f);
    EXPECT_EQ(a.lightAngle, e.env->base.settings.lightAngle); // every region carries the base's angle
    EXPECT_EQ(e.env->regions[0]->polygon.Count(), 0u);         // no polygon section: circles
}

TEST_F(EnvTest, NamesArePooledWithoutRegardToCase) {
    // Equal pointers are the point here: once interned, names can be compared by address. Each
    // intern adds a reference that needs its own release, and either returned pointer may be used
    // for it.
    const wchar_t* a = EnvNameIntern(L"Clouds.Texture");
    const wchar_t* b = EnvNameIntern(L"CLOUDS.TEXTURE");
    EXPECT_EQ(a, b);
    EXPECT_EQ(EnvNameRefCount(a), 2u);
    EnvNameRelease(b);
    EXPECT_EQ(EnvNameRefCount(a), 1u);
    EnvNameRelease(a);
    EXPECT_EQ(EnvNameRefCount(a), 0u);
    EXPECT_EQ(EnvNameIntern(nullptr), nullptr);

    // Two dependency entries of one name: the base and a region share one pooled copy.
    std::wstring deps = Deps(7);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(0x100, name);
    // The ending zero is taken off so that the extra name lands inside the list; left in place, it
    // would end the list before name 7.
    deps.pop_back();
    deps += name;
    deps.push_back(0);
    deps.push_back(0); // name 7 repeats name 0
    std::string text = kTables;
    text += "cloud 10 0 500 0 0 7\n";
    // The base uses cloud record 1 with name index 0 and the region uses the new record 2 with
    // name index 7. Both indices lead to file 0x100, so the pool ends up with one string and two
    // references.
    text += "base 1 0 0 0 0 0 0 0 0\nregion 2 0 0 0 0 0 0 0 0 0 0 10\n";
    const MapBytes chunk = Chunk(text);
    // Held as a plain pointer and destroyed by hand, because the reference count has to be read
    // after the destruction.
    EnvState* env = EnvImport(uint32_t(chunk.size()), chunk.data(), deps.c_str());
    ASSERT_NE(env, nullptr);
    const wchar_t* pooled = env->base.settings.cloudTexture;
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(env->regions[0]->settings.cloudTexture, pooled);
    EXPECT_EQ(EnvNameRefCount(pooled), 2u);
    EnvDestroy(env);
    EXPECT_EQ(EnvNameRefCount(pooled), 0u);
}

TEST_F(EnvTest, APolygonGivesTheRegionItsCentreAndRadius) {
    // The region line gives a centre of 5000, 5000 and radii 10 and 20; the polygon, whose first
    // number is the region's index, replaces the centre and the outer radius.
    Env e{Import(Chunk(std::string(kTables) + "base 0 0 0 0 0 0 0 0 0\n"
                                              "region 0 0 1 0 0 0 0 0 5000 5000 10 20\n"
                                              "polygon 0 0 0 100 0 100 100 0 100\n"))};
    ASSERT_NE(e.env, nullptr);
    const EnvRegion& r = *e.env->regions[0];
    EXPECT_EQ(r.polygon.Count(), 4u);
    EXPECT_EQ(r.settings.centreX, 50.0f);
    EXPECT_EQ(r.settings.centreY, 50.0f);
    // The outer radius reaches the farthest corner from the centre: 50 * 50 + 50 * 50 = 5000. A
    // circle of that size encloses the polygon.
    EXPECT_EQ(r.settings.outerRadiusSq, 5000.0f);
    EXPECT_EQ(r.settings.innerRadiusSq, 100.0f); // the edge fade distance squared
}

TEST_F(EnvTest, MalformedChunksAreRefused) {
    // This text uses the tables, base, region, tags and polygon together. The cases that damage it
    // therefore start from a chunk in which those sections hold data.
    const std::string good = std::string(kTables) + "base 1 1 1 1 1 1 1 1 0\nregion 1 1 1 1 1 1 1 1 0 0 10 100\n"
                                                    "tag 5 0 0\ntag 6 base 1\npolygon 0 0 0 10 0 10 10\n";
    // The undamaged text has to import first. Otherwise the refusals below could come from a
    // mistake in the shared text and prove nothing.
    Env ok{Import(Chunk(good))};
    ASSERT_NE(ok.env, nullptr);
    struct Case {
        const char* what;
        std::string text;
        uint32_t names;
    };
    // The cases differ from an acceptable chunk in one respect. Limits are hit closely where
    // possible: six names when index 6 is used, index 2 in a haze table of two, waterlook kind 4
    // when kind 3 is accepted elsewhere, and a polygon one point short of a triangle.
    const Case cases[] = {
        {"bad magic", "magic 0x92991031\n" + good, 7},
        {"version 17", "version 17\n" + good, 7},
        {"extended flag without the longer records", "version 0x10010\n" + good, 7},
        {"no end section", good + "noend\n", 7},
        {"cut in the polygons", good + "truncate 5\n", 7},
        {"cut in the tables", good + "truncate 200\n", 7},
        {"base index past its table", std::string(kTables) + "base 0 0 2 0 0 0 0 0 0\n", 7},
        {"region index past its table", std::string(kTables) + "base 0 0 0 0 0 0 0 0 0\nregion 0 0 0 0 0 0 0 9 0 0 0 0\n", 7},
        {"waterlook kind 4", std::string(kTables) + "waterlook 4 0 0 0 0 0 0 0 0 0 0 0 0 0 none none\nbase 0 0 0 0 0 0 2 0 0\n", 7},
        {"name index past the names", good, 6},
        {"tag of a missing region", std::string(kTables) + "base 0 0 0 0 0 0 0 0 0\ntag 1 0 0\n", 7},
        {"polygon of a missing region", std::string(kTables) + "base 0 0 0 0 0 0 0 0 0\npolygon 0 0 0 1 0 1 1\n", 7},
        {"polygon of two points", std::string(kTables) + "base 0 0 0 0 0 0 0 0 0\nregion 0 0 0 0 0 0 0 0 0 0 0 9\n"
                                                          "polygon 0 0 0 1 0\n", 7},
    };
    for (const Case& c : cases) {
        HvLogLines log;
        const MapBytes chunk = Chunk(c.text);
        EXPECT_EQ(Import(chunk, c.names), nullptr) << c.what;
    }
    // An empty chunk is refused too and does not stand for the defaults; a map without the chunk
    // gets its state from EnvCreate.
    EXPECT_EQ(Import(MapBytes(), 7), nullptr);

    // Damaged bytes never end the process: every import either fails or gives a whole state.
    const MapBytes chunk = Chunk(good);
    HvFuzz fuzz(0xe27);
    for (uint32_t i = 0; i < fuzz.Iterations(400); ++i) {
        // Adds the mutation to a failure message, so that a failing round can be found again.
        SCOPED_TRACE(fuzz.Describe(i));
        const MapBytes m = fuzz.Mutate(chunk);
        HvLogLines log;
        // Getting a state back is not enough: it also has to go through start, update, render and
        // destruction, since a bad index or count that slipped past the import would show only
        // when it is used.
        if (EnvState* env = Import(m)) {
            MapWater* water = MapWaterCreate();
            EnvStart(env, kMapRect, nullptr, water);
            // In the undamaged chunk these targets are a corner of region 0's triangle, a point on
            // its edge and a point well outside it.
            for (float x : {0.0f, 5.0f, 60.0f})
                EnvUpdate(env, water, 0.1f, {x, 0.0f, 0.0f}, {1, 0, 0});
            Array<HGrModel> list;
            EnvRender(env, {0, 0, -100}, &list);
            EnvDestroy(env);
            MapWaterDestroy(water);
        }
    }
}

TEST_F(EnvTest, TheImportFilterMovesAndSkipsRegions) {
    // Tag 3 and the polygon both belong to region 1, the one that will be left out. Region 1's
    // polygon lies inside the filter rectangle, yet the region is still skipped: the centre from
    // its region line, 900, 900, decides.
    const std::string text = std::string(kTables) + "base 0 0 0 0 0 0 0 0 0\n"
                                                    "region 0 0 1 0 0 0 0 0 100 100 0 50\n"
                                                    "region 0 0 1 0 0 0 0 0 900 900 0 50\n"
                                                    "tag 3 1 0\npolygon 1 0 0 10 0 10 10\n";
    const MapBytes chunk = Chunk(text);
    const std::wstring deps = Deps(7);
    // The filter keeps what lies in 0 to 500 on both axes and moves it by 10, 20. The region at
    // 100, 100 is kept and ends at 110, 120.
    MapImportFilter filter{{0, 0, 500, 500}, nullptr, 0, {10, 20}};
    EnvState* env = EnvImport(uint32_t(chunk.size()), chunk.data(), deps.c_str(), &filter);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(env->regions.Count(), 1u);
    EXPECT_EQ(env->regions[0]->settings.centreX, 110.0f);
    EXPECT_EQ(env->regions[0]->settings.centreY, 120.0f);
    EXPECT_EQ(env->tags.Find(3), nullptr); // its region was skipped
    EnvDestroy(env);
}

TEST_F(EnvTest, TheDescriptionDumpBuildsTheSameBytes) {
    std::string desc = "file 0x1234\nenvironment bloated\n";
    std::istringstream in(std::string(kTables) + "base 1 1 1 1 1 1 1 1 32\nregion 1 0 1 0 1 1 0 1 100 -200 10 20\n"
                                                 "tag 5 0 1\ntag 6 base 0\npolygon 0 0 0 10.5 0 10 10\n");
    // Inside a map description the environment's lines are indented by two spaces under their
    // block line, which is also how the dump writes them.
    for (std::string line; std::getline(in, line);) desc += "  " + line + "\n";
    desc += "deps 9 bloated\n  dep 0x100\n  dep 0x101\n";
    const MapBytes map = MapFromDesc(desc);
    std::string text, error;
    ASSERT_TRUE(MapDescDump(map.data(), map.size(), &text, &error)) << error;
    // The dump is checked for its wording too, so that a builder and a dump that were wrong in the
    // same way could not hide it by agreeing with each other.
    EXPECT_NE(text.find("environment bloated\n  cloud 0 0 1600 0 128 none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  polygon 0 0 0 10.5 0 10 10\n"), std::string::npos) << text;
    MapBytes again;
    bool fileError = false;
    ASSERT_TRUE(MapDescBuild(text, std::string(), &again, &error, &fileError)) << error;
    EXPECT_EQ(again, map);
    HvFuzz fuzz(0xe28);
    for (uint32_t i = 0; i < fuzz.Iterations(200); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        const MapBytes m = fuzz.Mutate(map);
        // A damaged map that the dump turns down is fine and is passed over. One that it accepts
        // must be rebuilt to the same bytes, so the dump has to refuse whatever its text cannot
        // express.
        if (!MapDescDump(m.data(), m.size(), &text, &error)) continue;
        ASSERT_TRUE(MapDescBuild(text, std::string(), &again, &error, &fileError)) << error << "\n" << text;
        ASSERT_EQ(again, m) << text;
    }
}

// ---- Blending ----

TEST_F(EnvTest, WithoutARegionTheCurrentSettingsAreTheBase) {
    // The only region is 3000 units away on both axes with a radius of 100, so it has no part at
    // the origin.
    Env e{Import(Chunk(std::string(kTables) + "base 1 1 1 1 1 1 1 1 40\nregion 0 1 1 1 0 0 0 0 3000 3000 0 100\n"))};
    ASSERT_NE(e.env, nullptr);
    EnvStart(e.env, kMapRect, nullptr, nullptr);
    Update(e.env, 0, 0);
    // The whole structure is compared as bytes, name pointers included. That asks for a plain copy
    // of the base; running it through the blend could leave rounding differences.
    EXPECT_EQ(std::memcmp(&e.env->current, &e.env->base.settings, sizeof(EnvSettings)), 0);
    // A map without the chunk: the defaults.
    Env d{EnvCreate(kMapRect)};
    // EnvCreate is given the map rectangle itself, so this state is updated without an EnvStart
    // call.
    Update(d.env, 0, 0);
    EXPECT_EQ(std::memcmp(&d.env->current, &EnvDefaultSettings(), sizeof(EnvSettings)), 0);
    EXPECT_EQ(Haze().color, 0xFF608080u);
    EXPECT_EQ(Haze().farDist, 15000.0f);
}

TEST_F(EnvTest, RegionWeights) {
    // Built by hand to test the weight function alone; it needs only the settings and the polygon.
    EnvRegion circle;
    circle.settings = EnvDefaultSettings();
    circle.settings.outerRadiusSq = 10000.0f;
    struct Case {
        Vector2 p;
        float inner2;
        float want;
    };
    // The weight is (outer² - distance²) / (outer² - inner²), held at 1 inside the inner radius.
    // For 50, 0 with no inner radius it is (10000 - 2500) / 10000 = 0.75. On the outer circle it
    // is 0, but just beyond it the result is -1, which tells outside apart from a weight of
    // nothing.
    const Case cases[] = {
        {{50, 0}, 0, 0.75f},  {{0, 0}, 0, 1.0f},    {{100, 0}, 0, 0.0f}, {{101, 0}, 0, -1.0f},
        {{30, 40}, 2500, 1.0f}, {{60, 80}, 2500, 0.0f}, {{0, 60}, 2500, (10000.0f - 3600.0f) / 7500.0f},
    };
    for (const Case& c : cases) {
        circle.settings.innerRadiusSq = c.inner2;
        EXPECT_FLOAT_EQ(EnvRegionWeight(circle, c.p), c.want) << c.p.x << "," << c.p.y;
    }
    EnvRegion poly;
    poly.settings = EnvDefaultSettings();
    for (Vector2 v : {Vector2{0, 0}, Vector2{100, 0}, Vector2{100, 100}, Vector2{0, 100}}) poly.polygon.Add(v);
    // For a polygon the inner field means the squared fade distance from the edge. Zero gives a
    // hard edge with full weight inside.
    poly.settings.innerRadiusSq = 0.0f;
    EXPECT_EQ(EnvRegionWeight(poly, {50, 50}), 1.0f);
    EXPECT_LT(EnvRegionWeight(poly, {150, 50}), 0.0f);
    poly.settings.innerRadiusSq = 400.0f; // fade over 20 units
    // The nearest edge is 10 units away, which gives 10² / 20² = 0.25. At the middle the edge is
    // 50 away, 2500 / 400 is more than 1, and the weight is capped.
    EXPECT_FLOAT_EQ(EnvRegionWeight(poly, {10, 50}), 100.0f / 400.0f);
    EXPECT_EQ(EnvRegionWeight(poly, {50, 50}), 1.0f);
}

TEST_F(EnvTest, OverlappingRegionsAverageAndPartialWeightsBlendWithTheBase) {
    // Region 0 and 1 both full weight at (0, 0); region 2 far away with a partial weight.
    const std::string text = std::string(kTables) + "haze 0x000000 3000 5000 -100 -100\n"
                                                    "base 0 0 0 0 0 0 0 0 0\n"
                                                    "region 0 0 1 0 0 0 0 0 0 0 200 300\n"
                                                    "region 0 0 2 0 0 0 0 0 10 0 200 300\n"
                                                    "region 0 0 1 0 0 0 0 0 4000 0 0 100\n";
    Env e{Import(Chunk(text))};
    ASSERT_NE(e.env, nullptr);
    EnvStart(e.env, kMapRect, nullptr, nullptr);
    // The origin is the centre of region 0 and 10 units from that of region 1, well inside the
    // inner radius of 200 in both cases.
    Update(e.env, 0, 0);
    EXPECT_EQ(e.env->current.hazeStart, 2000.0f); // (1000 + 3000) / 2, no base
    EXPECT_EQ(e.env->current.hazeEnd, 4000.0f);
    const uint8_t colour[3] = {0x18, 0x10, 0x08}; // half of 0x102030 and black, rounded
    EXPECT_EQ(std::memcmp(e.env->current.hazeColour, colour, 3), 0);
    EXPECT_EQ(Haze().nearDist, 2000.0f);
    // Groups the regions do not override stay the base's.
    EXPECT_EQ(e.env->current.lightIntensity, e.env->base.settings.lightIntensity);

    // Weight 0.4 at the far region: 40 % of its haze, 60 % of the base's.
    const float d = std::sqrt(6000.0f);
    // Region 2 has no inner radius and an outer one of 100, so a distance of sqrt(6000) gives
    // (10000 - 6000) / 10000 = 0.4.
    Update(e.env, 4000.0f + d, 0);
    // The weight is taken from the function and not written as 0.4, because adding 4000 to the
    // distance rounds it. The blended values below are then compared against the weight really in
    // use.
    const float w = EnvRegionWeight(*e.env->regions[2], {4000.0f + d, 0});
    EXPECT_NEAR(w, 0.4f, 1e-5f);
    // With a weight of 0.4 this is 0.4 * 1000 + 0.6 * 5000 = 3400, and the first colour byte is
    // 0.4 * 0x30 + 0.6 * 0x80 = 96.
    EXPECT_NEAR(e.env->current.hazeStart, w * 1000.0f + (1.0f - w) * 5000.0f, 0.01f);
    EXPECT_EQ(e.env->current.hazeColour[0], uint8_t(std::lround(w * 0x30 + (1.0f - w) * 0x80)));
    EXPECT_NEAR(Haze().nearDist, e.env->current.hazeStart, 0.01f);
    EXPECT_NEAR(Haze().first, 500.0f * w + 1000.0f * (1.0f - w), 0.01f); // the height haze negated
    EXPECT_NEAR(Haze().second, 200.0f * w + 1000.0f * (1.0f - w), 0.01f);
}

TEST_F(EnvTest, HazeGoesToTheDeviceOnlyWhenItChanges) {
    Env e{Import(Chunk(std::string(kTables) + "base 0 0 0 0 0 0 0 0 0\nregion 0 0 1 0 0 0 0 0 0 0 0 100\n"))};
    ASSERT_NE(e.env, nullptr);
    EnvStart(e.env, kMapRect, nullptr, nullptr);
    // A camera position and scale with the number of haze and height haze commands that one update
    // may send. The steps build on each other, so their order matters.
    struct Step {
        float x;
        float scale;
        uint32_t haze, height;
    };
    const Step steps[] = {
        {3000, 1.0f, 0, 0}, // outside the region: what EnvStart sent
        {3000, 1.0f, 0, 0}, // steady
        {50, 1.0f, 1, 1},   // inside: both change
        {50, 1.0f, 0, 0},   // steady inside
        {50, 1.55f, 1, 0},  // the draw distance scale changes
        {50, 1.55f, 0, 0},
    };
    for (const Step& st : steps) {
        // Commands still queued from earlier work are pushed out before the log is cleared, or
        // they would be counted for this step. The second flush brings the update's own commands
        // to the stub before the counting.
        GrDeviceFlush(device);
        DxStubLogClear();
        // Setting the scale sends nothing that is counted on its own; the next update applies it.
        // It alters the haze distances only, so the step to 1.55 expects no height haze command.
        EnvSetDrawDistanceScale(st.scale);
        Update(e.env, st.x, 0);
        GrDeviceFlush(device);
        EXPECT_EQ(DxStubCountCode(GrDdiCmdHaze), st.haze) << st.x << " " << st.scale;
        EXPECT_EQ(DxStubCountCode(GrDdiCmdHazeHeight), st.height) << st.x << " " << st.scale;
    }
    EnvSetDrawDistanceScale(1.0f);
}

TEST_F(EnvTest, BlendedColourChannelsStayInRange) {
    std::string text = std::string(kTables) + "haze 0xffffff 1 2 0 0\npost 255 255 255 0xffffff\n"
                                              "base 0 0 0 0 0 0 0 0 0\n";
    // Six circles of radius 300 are set 7 units apart, so they overlap widely. Odd ones use record
    // 2 for post and haze; even ones have index 0 and override nothing.
    for (int k = 0; k < 6; ++k)
        text += "region 0 " + std::to_string(k % 2 ? 2 : 0) + " " + std::to_string(k % 2 ? 2 : 0) + " 0 0 0 0 0 " +
                std::to_string(k * 7) + " 0 0 300\n";
    Env e{Import(Chunk(text))};
    ASSERT_NE(e.env, nullptr);
    EnvStart(e.env, kMapRect, nullptr, nullptr);
    // The step of 13.7 walks across the group at uneven distances from the centres, so the weights
    // take many different partial values.
    for (float x = -200; x <= 240; x += 13.7f) {
        Update(e.env, x, 5);
        for (uint8_t c : e.env->current.hazeColour) EXPECT_LE(c, 255);
        // A weighted mean cannot leave the range of its inputs, here 1 from record 2 and 5000 from
        // the base. Adding up the overlapping weights without dividing by their sum could go past
        // the upper limit.
        EXPECT_GE(e.env->current.hazeStart, 1.0f);
        EXPECT_LE(e.env->current.hazeStart, 5000.0f);
    }
}

TEST_F(EnvTest, PostProcessingAndWindFollowTheSettings) {
    Env e{Import(Chunk(std::string(kTables) + "base 0 1 0 0 0 0 0 1 0\n"))};
    ASSERT_NE(e.env, nullptr);
    EnvStart(e.env, kMapRect, nullptr, nullptr);
    Update(e.env, 0, 0);
    // The post-processing state is shared and not part of the environment, which is why SetUp
    // restarts it.
    const PostProcState& pp = PostProcGetState();
    EXPECT_FLOAT_EQ(pp.baseBloom, 100.0f / 256.0f);
    EXPECT_FLOAT_EQ(pp.tintAmountsBase.x, 120.0f / 256.0f); // value C, then B
    EXPECT_FLOAT_EQ(pp.tintAmountsBase.y, 110.0f / 256.0f);
    const Vector3 wind = ModelGetWind();
    // The wind is handed to the models as direction times speed, so its length gives back the
    // speed from the record.
    const float speed = std::sqrt(wind.x * wind.x + wind.y * wind.y + wind.z * wind.z);
    EXPECT_NEAR(speed, 996.09375f, 0.01f);
    // The whole turn taken off the pitch does not change its sine, so the vertical part is that of
    // byte 65 itself, nearly 1.
    EXPECT_NEAR(e.env->windDirection.z, std::sin(65.0f * 2.0f * kPi / 256.0f - 2.0f * kPi), 1e-5f);
    EXPECT_FLOAT_EQ(EnvGetWindSpeedScaled(e.env), 996.09375f * 0.00125f);
}

TEST_F(EnvTest, AccessorsAndTheDrawDistanceScale) {
    Env e{EnvCreate(kMapRect)};
    Update(e.env, 0, 0);
    EXPECT_EQ(EnvGetViewDistance(e.env), 15000.0f);
    EXPECT_EQ(EnvGetHazeColour(e.env), 0xFF608080u);
    EXPECT_EQ(EnvGetWaterKind(e.env), 1u);
    EXPECT_EQ(EnvGetWaterLevel(e.env), 0.0f);
    EnvSetDrawDistanceScale(1.55f);
    Update(e.env, 0, 0);
    // At scale 1 the view distance and the haze end are both 15000. At 1.55 they part: the view
    // reaches 15000 * 2.05 = 30750 while the haze ends at 15000 * 1.55 = 23250, so the two must
    // not be taken for one value.
    EXPECT_FLOAT_EQ(EnvGetViewDistance(e.env), 15000.0f * 2.05f);
    EXPECT_FLOAT_EQ(Haze().farDist, 15000.0f * 1.55f);
    // The scale has a lower limit: 0.01 is raised to 0.1.
    EnvSetDrawDistanceScale(0.01f);
    EXPECT_FLOAT_EQ(EnvGetDrawDistanceScale(), 0.1f);
    // The map's "no level of detail" option sets the scale.
    MapSetOption(3, 1);
    EXPECT_FLOAT_EQ(EnvGetDrawDistanceScale(), 1.55f);
    MapSetOption(3, 0);
    EXPECT_FLOAT_EQ(EnvGetDrawDistanceScale(), 1.0f);
    EnvSetDrawDistanceScale(1.0f);
    EnvLightInfo info;
    EnvGetBaseLightInfo(e.env, &info);
    // The default light angle is an eighth of a turn, pi / 4, the same as an angle byte of 32.
    EXPECT_FLOAT_EQ(info.lightAngle, 0.7853982f);
    EXPECT_EQ(info.ambientColour[1], 200);
}

TEST_F(EnvTest, TheWaterTakesTheBlendedWaterGroup) {
    // Base water record 1 (textures 5 and 6); a region naming record 0 (index 0: no override)
    // and a second region overriding with record 2 (texture 4 only).
    const std::string text = std::string(kTables) +
                             "waterlook 3 1 40 2 2 2 2 2 2 1 1 1 0xff000000 0x80000000 4 none\n"
                             "base 0 0 0 0 0 0 1 0 0\n"
                             "region 0 0 0 0 0 0 0 0 1000 0 0 100\n"
                             "region 0 0 0 0 0 0 2 0 3000 0 0 100\n";
    // The appended waterlook line is record 2 of its table, which the second region names.
    Env e{Import(Chunk(text))};
    ASSERT_NE(e.env, nullptr);
    MapWater* water = MapWaterCreate();
    // The start alone hands the base's textures to the water; the two name checks that follow run
    // before the first update.
    EnvStart(e.env, kMapRect, nullptr, water);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(0x105, name);
    EXPECT_EQ(std::wstring(water->baseName), name);
    FileIdToName(0x106, name);
    EXPECT_EQ(std::wstring(water->bumpName), name);

    EnvUpdate(e.env, water, 0.1f, {0, 0, 0}, {1, 0, 0});
    EXPECT_NE(water->kind, MapWaterNoKind);
    EXPECT_EQ(EnvGetWaterKind(e.env), 2u);
    EXPECT_EQ(EnvGetWaterLevel(e.env), 12.5f);
    EXPECT_EQ(EnvGetWaterState(e.env), water->kind == MapWaterPlain ? 0u : 1u); // what the water reported

    EnvUpdate(e.env, water, 0.1f, {1000, 0, 0}, {1, 0, 0}); // no override: the base's water
    FileIdToName(0x105, name);
    EXPECT_EQ(std::wstring(water->baseName), name);
    EXPECT_EQ(EnvGetWaterKind(e.env), 2u);

    // The target is now at the centre of the second region, which has full weight, so kind 3 and
    // level 40 arrive unmixed with the base's 2 and 12.5.
    EnvUpdate(e.env, water, 0.1f, {3000, 0, 0}, {1, 0, 0});
    FileIdToName(0x104, name);
    EXPECT_EQ(std::wstring(water->baseName), name);
    FileIdToName(0x106, name);
    EXPECT_EQ(std::wstring(water->bumpName), name); // null in the region: the base's
    EXPECT_EQ(EnvGetWaterKind(e.env), 3u);
    EXPECT_EQ(EnvGetWaterLevel(e.env), 40.0f);
    MapWaterDestroy(water);
}

// ---- Tags and fades ----

TEST_F(EnvTest, FadesCopyTaggedSettings) {
    // A tag line has the tag's id, then a region index or "base", then a flag that disables the
    // target when it is 1. Region 1 is thus only a store of settings to fade to, and tag 12 makes
    // the base reachable by number.
    const std::string text = std::string(kTables) + "base 0 0 0 0 0 0 0 0 0\n"
                                                    "region 0 0 1 0 0 0 0 0 0 0 100 200\n"
                                                    "region 1 0 0 0 0 1 0 0 9000 9000 100 200\n"
                                                    "tag 10 0 0\ntag 11 1 1\ntag 12 base 0\n";
    Env e{Import(Chunk(text))};
    ASSERT_NE(e.env, nullptr);
    EnvStart(e.env, kMapRect, nullptr, nullptr);
    Update(e.env, 9000, 9000); // region 1's tag is disabled: it never contributes
    EXPECT_EQ(std::memcmp(&e.env->current, &e.env->base.settings, sizeof(EnvSettings)), 0);

    // Same tags: only the forced rebuilds.
    const EnvSettings before = e.env->regions[0]->settings;
    // The keys get a value that is plainly not the rebuild mark, so that the -2 found afterwards
    // must come from the fade.
    e.env->sky.key = 5;
    e.env->clouds.key = 5;
    EnvFade(e.env, 10, 10, 1.0f);
    EXPECT_EQ(std::memcmp(&before, &e.env->regions[0]->settings, sizeof before), 0);
    EXPECT_EQ(e.env->sky.key, -2);
    EXPECT_EQ(e.env->clouds.key, -2);

    // From region 0 to region 1: the groups, not the header.
    EnvFade(e.env, 10, 11, 1.0f);
    // The reference stays on region 0's settings through the later fades, which change them in
    // place.
    const EnvSettings& r0 = e.env->regions[0]->settings;
    EXPECT_EQ(r0.cloudAltitude, 2400.0f);
    // Region 1 does not override haze, yet its haze values are copied too, replacing region 0's
    // 1000 with 5000. The copy takes the groups whether or not the source's mask names them.
    EXPECT_EQ(r0.hazeStart, 5000.0f);
    EXPECT_EQ(r0.centreX, 0.0f);
    // Centre and mask stay region 0's own, so after the fade it still affects the same place and
    // contributes haze only.
    EXPECT_EQ(r0.overrides, uint32_t(EnvOverrideHaze));
    EXPECT_NE(r0.skyTexture[0], nullptr);
    // The copied texture name is now held by both regions. The copy has to take its own reference,
    // or destroying the two regions would release the name once too often.
    EXPECT_EQ(EnvNameRefCount(r0.skyTexture[0]), 2u);

    // A from tag that does not exist changes the base.
    EnvFade(e.env, 99, 11, 1.0f);
    // The fallback is for the first tag only. An unknown second tag, as with 77 below, leaves
    // nothing to copy from and is logged.
    EXPECT_EQ(e.env->base.settings.cloudAltitude, 2400.0f);
    EXPECT_EQ(e.env->base.settings.overrides, 0xFFFFFFFFu);

    // A to tag naming the base copies from the base.
    EnvFade(e.env, 10, 12, 1.0f);
    EXPECT_EQ(e.env->regions[0]->settings.hazeStart, e.env->base.settings.hazeStart);

    HvLogLines log;
    EnvFade(e.env, 10, 77, 1.0f);
    EXPECT_EQ(HvLogLines::Count(L"EnvFade() could not find tagged environment 77"), 1u);
}

TEST_F(EnvTest, FireworksSwitchTheBaseToNightOnce) {
    Env e{Import(Chunk(std::string(kTables) + "base 0 0 0 0 0 1 0 0 0\n"))};
    ASSERT_NE(e.env, nullptr);
    EnvStart(e.env, kMapRect, nullptr, nullptr);
    // A plain copy of the structure: it takes no references on the names, so the count of 1 at the
    // end belongs to the base alone.
    const EnvSettings day = e.env->base.settings;
    const wchar_t* rows[4] = {L"C:\\textures\\rocket.dds", nullptr, nullptr, nullptr}; // a path: not used
    EnvFireworksStart(e.env, rows, L"..\\sky.dds", L"show.wav", 0);
    EnvFireworks* first = e.env->fireworks;
    ASSERT_NE(first, nullptr);
    // The cached sky textures are dropped when the show starts, because the base's sky names have
    // just changed.
    EXPECT_EQ(e.env->sky.cache.Count(), 0u);
    EXPECT_EQ(e.env->base.settings.sunSize, 0.0f);
    EXPECT_EQ(e.env->base.settings.skyTexture[1], nullptr);
    EXPECT_EQ(e.env->base.settings.hazeColour[0], 0);
    EXPECT_EQ(e.env->saved.skyTexture[1], day.skyTexture[1]);
    // A second start during a show must leave the saved settings alone. If it saved again, it
    // would store the night values over the day's, and stopping could not bring the day back.
    EnvFireworksStart(e.env, rows, nullptr, nullptr, 1);
    EXPECT_EQ(e.env->fireworks, first);
    EXPECT_EQ(std::memcmp(&e.env->saved, &day, sizeof day), 0);
    EXPECT_EQ(std::count(MapRecorder::Calls().begin(), MapRecorder::Calls().end(), "SndPlay"), 1);
    Update(e.env, 0, 0);
    EnvFireworksStop(e.env);
    EXPECT_EQ(e.env->fireworks, nullptr);
    // Stopping puts the base back byte for byte, name pointers included, and the day's texture is
    // held exactly once again.
    EXPECT_EQ(std::memcmp(&e.env->base.settings, &day, sizeof day), 0);
    EXPECT_EQ(EnvNameRefCount(day.skyTexture[1]), 1u);
}

// ---- Light ----

TEST_F(EnvTest, LightDirectionsAndZones) {
    // The angle turns in the x-z plane: x is its cosine and z its sine. Values at 0 are exact,
    // while the cosine of a float pi/2 is only close to 0, hence the tolerance.
    const Vector3 d0 = EnvSunDirection(0.0f), d1 = EnvSunDirection(kPi / 2.0f);
    EXPECT_EQ(d0.x, 1.0f);
    EXPECT_EQ(d0.z, 0.0f);
    EXPECT_NEAR(d1.x, 0.0f, 1e-6f);
    EXPECT_EQ(d1.z, 1.0f);
    Env e{EnvCreate(kMapRect)};
    // The call both makes the zone current and returns its handle. Number 1 is the fill zone, 2
    // the copy and 0 the renderer's default zone.
    const HGrLightZone fill = EnvSelectLightZoneOf(e.env, 1);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneFromHandle(fill));
    const HGrLightZone copy = EnvSelectLightZoneOf(e.env, 2);
    EXPECT_NE(fill, copy);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneFromHandle(copy));
    // Selecting 0 also leaves the default zone current, so the handles of this environment's zones
    // are not in use when it is destroyed.
    EnvSelectLightZoneOf(e.env, 0);
    EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneGetDefault());
    const Vector3 down = EnvGetLightDirection(e.env);
    EXPECT_NEAR(down.x, std::cos(0.7853982f), 1e-6f);
    EXPECT_NEAR(down.z, std::sin(0.7853982f), 1e-6f);
}

TEST_F(EnvTest, ASteadyLightGroupOnlyTurnsTheFillLight) {
    Env e{EnvCreate(kMapRect)};
    uint32_t sun[12], copy[12];
    // The first update brings the lights to their settled values. Only after it can the sun's
    // words serve as a fixed reference.
    Update(e.env, 0, 0);
    GrLightGetWords(e.env->light.sun, sun);
    GrLightGetWords(e.env->light.sunCopy, copy);
    // The views cover two level directions and a pitched one, all of unit length, so both turning
    // and tilting the camera are tested.
    const Vector3 views[] = {{1, 0, 0}, {0, 1, 0}, {0.6f, 0, -0.8f}};
    for (const Vector3& v : views) {
        Update(e.env, 0, 0, 0.1f, v);
        uint32_t now[12];
        GrLightGetWords(e.env->light.sun, now);
        EXPECT_EQ(std::memcmp(now, sun, sizeof now), 0);
        GrLightGetWords(e.env->light.sunCopy, now);
        EXPECT_EQ(std::memcmp(now, copy, sizeof now), 0);
        const Vector3 want = EnvFillLightDirection(v);
        // The fill light's record holds the vector a light set to the wanted direction holds.
        const Color32 white = 0xFFFFFFFFu;
        // The reference gets the fill light's zone, colour and intensity, 0.35 of the current one.
        // With those equal, the twelve words can differ only through the direction.
        HGrLight reference = GrLightCreateInZone(e.env->light.fillZone, GrLightDirectional, &white,
                                                 e.env->current.lightIntensity * 0.35f);
        GrLightSetDirection(reference, &want, 0);
        uint32_t expected[12];
        GrLightGetWords(reference, expected);
        // Closed inside the loop, so that reference lights do not pile up in the environment's
        // fill zone.
        GrLightClose(reference);
        GrLightGetWords(e.env->light.fill, now);
        EXPECT_EQ(std::memcmp(now, expected, sizeof now), 0) << "the fill light follows the view";
    }
    // The fill light stands pi/3 off the reversed view.
    const Vector3 f = EnvFillLightDirection({1, 0, 0});
    // For a view along x the reversed view is -x; turned by pi/3 its x part is 0.5 and its z part
    // about 0.866 in size. The sign of z is left open.
    EXPECT_NEAR(-f.x, std::cos(kPi / 3.0f), 1e-6f);
    EXPECT_NEAR(std::fabs(f.z), std::sin(kPi / 3.0f), 1e-6f);
}

// ---- Sky and clouds ----

TEST_F(EnvTest, SkyWeightsSunAndCloudLayers) {
    // The added line becomes sky record 2. It shares its first two textures with record 1 but also
    // has a third one, which is what calls for the upper dome.
    const std::string text = std::string(kTables) + "sky 128 2 3 5 none 128 49152 16384 0\n"
                                                    "base 1 0 0 0 0 0 0 0 0\n"
                                                    "region 0 0 0 0 0 1 0 0 0 0 0 1000\n"
                                                    "region 0 0 0 0 0 2 0 0 5000 5000 0 1000\n";
    // The word 0 leads to the fixed-function path and the other two to the shader path. The same
    // scene is built for each, so the expectations differ only where the path matters.
    for (uint32_t caps : {0u, 0x8000u | 0x800000u | 0x200u, 0x8000u | 0x800000u}) {
        SCOPED_TRACE(caps);
        // Set before the import and start, so that the sky chooses its path from this word.
        Caps(caps);
        HvLogLines log;
        Env e{Import(Chunk(text))};
        ASSERT_NE(e.env, nullptr);
        EnvStart(e.env, kMapRect, nullptr, nullptr);
        Update(e.env, 5000, 5000); // one region at full weight: one entry
        ASSERT_EQ(e.env->sky.entries.Count(), 1u);
        EXPECT_EQ(e.env->sky.entries[0].region, 1);
        EXPECT_EQ(e.env->sky.shaderPath, caps ? 1u : 0u);
        // First layers of the base and both regions: one cached name (sky records 1 and 2
        // share it); a file that cannot be read is a handle of the default texture on the
        // fixed-function path.
        ASSERT_EQ(e.env->sky.cache.Count(), 1u);
        if (!caps) {
            EXPECT_NE(e.env->sky.cache[0]->texture, HGrTexture::None);
            EXPECT_NE(e.env->sky.cache[0]->texture, e.env->sky.defaultTexture);
        }
        const Color32 white = 0xFFFFFFFFu;
        // With a single entry at full weight nothing is blended over the lower dome, so its colour
        // is plain white on both paths.
        EXPECT_EQ(GrModelFromHandle(e.env->sky.lower)->parts[0].color, white);
        EXPECT_EQ(e.env->sky.sun, HGrModel::None); // sun size 0
        Array<HGrModel> list;
        EnvRender(e.env, {5000, 5000, -100}, &list);
        uint32_t domes = 0;
        for (uint32_t k = 0; k < list.Count(); ++k) domes += list[k] == e.env->sky.lower || list[k] == e.env->sky.upper;
        EXPECT_EQ(domes, caps ? 2u : 1u); // an upper dome on the shader path: region 1 has a third texture
        Update(e.env, 500, 0); // region 0 at weight 0.75 and the base at 0.25: two entries
        ASSERT_EQ(e.env->sky.entries.Count(), 2u);
        EXPECT_EQ(e.env->sky.entries[0].region, 0);
        EXPECT_NE(e.env->sky.sun, HGrModel::None); // region 0's sun
        if (!caps) {
            // The fixed-function path puts the remaining share in the dome's colour: floor(0.75 *
            // 255) = 191 and 255 - 191 = 64, so the four channels are 0x40.
            const uint32_t c = 255u - uint32_t(std::floor(0.75f * 255.0f));
            EXPECT_EQ(GrModelFromHandle(e.env->sky.lower)->parts[0].color, c << 24 | c << 16 | c << 8 | c);
        } else {
            // The shader path keeps the layer weights in the fourth component of one constant per
            // entry: the region's 0.75 first, then the base's 0.25.
            const GrConstValue& w0 = GrDevFromHandle(device)->constants[e.env->sky.constants[0]];
            const GrConstValue& w1 = GrDevFromHandle(device)->constants[e.env->sky.constants[1]];
            EXPECT_FLOAT_EQ(w0.v[3], 0.75f);
            EXPECT_FLOAT_EQ(w1.v[3], 0.25f);
        }
        // The list is emptied so that the second count sees only what this render call puts in.
        list.Truncate(0);
        EnvRender(e.env, {500, 0, -100}, &list);
        domes = 0;
        for (uint32_t k = 0; k < list.Count(); ++k) domes += list[k] == e.env->sky.lower || list[k] == e.env->sky.upper;
        EXPECT_EQ(domes, 1u); // neither the base nor region 0 has a third texture
        // Every dome material is whole: the compiled-in bodies get the texture transform their
        // headers ask for (a body given fewer is refused, and its dome is never drawn).
        EXPECT_EQ(HvLogLines::Count(L"texture transform indices"), 0u);
        EXPECT_EQ(HvLogLines::Count(L"refused"), 0u);
    }
}

// The compiled-in dome bodies scroll their layers through texture transform slot 0 with
// coordinate set 0: every textured stage the renderer gets names the slot and says it uses it,
// and none asks for projected coordinates (which a back end builds only from generated
// coordinates, and refuses the whole material otherwise).
TEST_F(EnvTest, SkyBodiesScrollThroughTheirTransformSlot) {
    Caps(0x8000u | 0x800000u);
    const uint32_t slot[1] = {0};
    for (uint32_t b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        const EnvSkyBody& body = EnvSkyMaterialBody(b);
        // The numbers of textures the four bodies use, in index order: 2, 4, 1 and 2. The total of
        // textured stages at the end is held against them.
        const uint32_t textureCount = b == 1 ? 4u : b == 3 ? 2u : b == 0 ? 2u : 1u;
        HGrTexture textures[4];
        // Four textures are made whichever body is tested, the largest number needed, and the
        // loop's end closes all four.
        for (HGrTexture& t : textures) t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
        HvLogLines log;
        const HGrMaterial m = GrMaterialCreateFromData(body.size, body.words, textureCount, textures, 1, slot, 192);
        ASSERT_NE(m, HGrMaterial::None);
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(GrMaterialFromHandle(m), &info);
        uint32_t textured = 0, counts[4] = {};
        for (uint32_t pass = 0, last = 0; !last; ++pass) {
            // The count and budget arrays hold four passes, so the loop must stop before a fifth
            // index if the last-pass flag is not raised.
            ASSERT_LT(pass, 4u);
            // The splitter replays the earlier passes with the counts they were built with.
            uint32_t budgets[4] = {};
            for (uint32_t q = 0; q < pass; ++q) budgets[q] = counts[q];
            // The current pass is offered room for the largest number of records, and the call
            // writes the number it used back into the same entry. That number is kept for
            // replaying the pass later.
            budgets[pass] = GrStageMaxRecords;
            GrStageRecord records[GrStageMaxRecords];
            uint32_t implFlags = 0;
            ASSERT_EQ(DdiMaterialGetPass(info.implId, pass, budgets, records, &implFlags, &last), 1u);
            counts[pass] = budgets[pass];
            // The last record of a pass is left out of the check. Writing i + 1 on the left avoids
            // the unsigned wrap that a count of 0 minus 1 would give.
            for (uint32_t i = 0; i + 1 < budgets[pass]; ++i) {
                if (records[i].texture == 0xFFFFFFFFu) continue;
                SCOPED_TRACE(i);
                ++textured;
                EXPECT_EQ(records[i].texCoord, 0u);
                EXPECT_EQ(records[i].flags & 0x1000u, 0u) << "projected coordinates";
                // A textured stage may have no transform at all, marked by all bits set. If it
                // names one, it must be slot 0 and the flag must say that it is used.
                if (records[i].transform != 0xFFFFFFFFu) {
                    EXPECT_EQ(records[i].transform, 0u);
                    EXPECT_NE(records[i].flags & kGrStageUsesTransform, 0u);
                }
            }
        }
        EXPECT_EQ(textured, textureCount);
        EXPECT_EQ(HvLogLines::Count(L"texture transform"), 0u);
        GrMaterialClose(m);
        for (HGrTexture t : textures) GrTextureClose(t);
    }
}

TEST_F(EnvTest, DomeAndCloudPlaneGeometry) {
    Array<uint8_t> v;
    Array<uint16_t> i;
    EnvSkyDome(1000.0f, &v, &i);
    // Eleven rings of 24 vertices, 24 bytes each. Between them are 10 bands of 23 quads, since 24
    // vertices in a row span 23 quads, with two triangles per quad.
    EXPECT_EQ(v.Count(), 11u * 24u * 24u);
    EXPECT_EQ(i.Count(), 10u * 23u * 6u);
    float top[3];
    // Reads the position of the first vertex of the last ring, three floats at the start of the
    // vertex. It is copied out because the array holds plain bytes.
    std::memcpy(top, v.Data() + 24 * (10 * 24), 12);
    EXPECT_NEAR(top[0], 0.0f, 1e-3f);
    // Up is negative z: the top of a dome of radius 1000 is at -1000.
    EXPECT_EQ(top[2], -1000.0f);
    for (uint32_t k = 0; k < i.Count(); ++k) EXPECT_LT(i[k], 264u);
    // The same two arrays are passed again. The exact counts that follow show that the old
    // contents are replaced and not added to.
    EnvCloudPlane(&v, &i);
    // One centre vertex and seven rings of 24 make 169. The indices are a fan of 24 triangles
    // round the centre and six bands of 23 quads.
    EXPECT_EQ(v.Count(), 24u * 169u);
    EXPECT_EQ(i.Count(), 24u * 3u + 6u * 23u * 6u);
    uint32_t colour;
    // Vertex 1 + 6 * 24 = 145 is the first of the outermost ring, and the colour follows the 12
    // bytes of its position. The transparent rim hides where the plane ends.
    std::memcpy(&colour, v.Data() + 24 * (1 + 6 * 24) + 12, 4);
    EXPECT_EQ(colour >> 24, 0u); // the outer ring is clear
}

TEST_F(EnvTest, CloudFadeAndLayers) {
    EXPECT_EQ(EnvCloudFadeAlpha(0.0f, 1000.0f, 0.25f), 255);
    // Half of 255 is 127.5 and the fraction is cut off, giving 127. Past the full distance the
    // result stays at 0 and does not go negative.
    EXPECT_EQ(EnvCloudFadeAlpha(750.0f, 1000.0f, 0.25f), 127);
    EXPECT_EQ(EnvCloudFadeAlpha(1000.0f, 1000.0f, 0.25f), 0);
    EXPECT_EQ(EnvCloudFadeAlpha(2000.0f, 1000.0f, 0.0f), 0);

    // A whole map: the terrain gives the cloud alpha textures; two regions at the base's
    // altitude share one.
    std::string desc = MapSampleDesc("bloated");
    desc += "environment bloated\n";
    // The two new cloud lines are records 2 and 3, at altitudes 1600 and 3000. The base and the
    // first region both use record 2, so three users need only two alpha textures.
    std::istringstream in(std::string(kTables) + "cloud 128 64 1600 10 128 0\ncloud 128 64 3000 10 128 0\n"
                                                 "base 2 0 0 0 0 0 0 0 0\n"
                                                 "region 2 0 0 0 0 0 0 0 0 0 0 1000\nregion 3 0 0 0 0 0 0 0 500 0 0 100\n");
    for (std::string line; std::getline(in, line);) desc += "  " + line + "\n";
    desc += "deps 9 bloated\n";
    for (int k = 0; k < 7; ++k) desc += "  dep " + std::to_string(0x100 + k) + "\n";
    const MapBytes map = MapFromDesc(desc);
    MsProgress progress(nullptr, nullptr, 0.0f, 1.0f);
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"env", 0, uint32_t(map.size()), map.data(), &progress);
    ASSERT_NE(r, nullptr);
    // The map record keeps its environment as an untyped pointer and owns it, so the test must not
    // destroy it apart from the map.
    EnvState* env = static_cast<EnvState*>(r->environment);
    ASSERT_NE(env, nullptr);
    EXPECT_NE(env->clouds.alpha[0], HGrTexture::None);
    EXPECT_NE(env->clouds.alpha[1], HGrTexture::None);
    EXPECT_EQ(env->clouds.alpha[2], HGrTexture::None);
    EXPECT_EQ(env->clouds.altitude[0], 1600.0f);
    EXPECT_EQ(env->clouds.altitude[1], 3000.0f);

    Update(env, -100, 0);
    ASSERT_GE(env->clouds.entries.Count(), 1u);
    Array<HGrModel> list;
    // Altitudes are positive while up is negative z, so a camera at z = -1600 is level with the
    // 1600 layer.
    EnvRender(env, {-100, 0, -1600.0f}, &list); // exactly at the altitude: no layer
    for (uint32_t k = 0; k < list.Count(); ++k) EXPECT_NE(list[k], env->clouds.layer[0]);
    list.Truncate(0);
    EnvRender(env, {-100, 0, -100.0f}, &list);
    uint32_t layers = 0;
    for (uint32_t k = 0; k < list.Count(); ++k) layers += list[k] == env->clouds.layer[0];
    EXPECT_EQ(layers, 1u);

    // More than five altitudes: the extra ones get no alpha texture, logged once each.
    std::string many = kTables;
    // Seven different altitudes from 1000 to 1600 become cloud records 2 to 8, two more than there
    // are alpha slots.
    for (int k = 0; k < 7; ++k) many += "cloud 128 64 " + std::to_string(1000 + 100 * k) + " 10 128 0\n";
    many += "base 2 0 0 0 0 0 0 0 0\n"; // shares the first region's altitude
    for (int k = 0; k < 7; ++k) many += "region " + std::to_string(2 + k) + " 0 0 0 0 0 0 0 0 0 0 100\n";
    EnvState* crowded = Import(Chunk(many));
    ASSERT_NE(crowded, nullptr);
    {
        HvLogLines log;
        // The second environment borrows the loaded map's terrain, so it is prepared and freed
        // before the map is destroyed.
        EnvCloudsPrepare(crowded, r->terrain);
        EXPECT_EQ(HvLogLines::Count(L"Maps can have a maximum of 5 cloud alpha textures."), 2u);
    }
    for (uint32_t k = 0; k < EnvCloudAlphaSlots; ++k) {
        EXPECT_NE(crowded->clouds.alpha[k], HGrTexture::None);
        // Slots are filled from the lowest of these altitudes up, and the base finds its 1000
        // already there. The layers that get nothing are therefore the ones at 1500 and 1600.
        EXPECT_EQ(crowded->clouds.altitude[k], 1000.0f + 100.0f * float(k));
    }
    EnvFree(crowded);
    MapDestroy(r);

    // A damaged Environment chunk fails the map.
    desc.replace(desc.find("  base 2"), 8, "  base 9");
    // The base now asks for cloud record 9 of a table with four records. The import refuses that,
    // and the load must return null instead of a map without an environment.
    const MapBytes bad = MapFromDesc(desc);
    HvLogLines log;
    EXPECT_EQ(MapLoadFromMemory(MapFormClient, L"env", 0, uint32_t(bad.size()), bad.data(), &progress), nullptr);
}

// ---- Fireworks ----

TEST_F(EnvTest, FireworksLaunchBurstAndShareOneLight) {
    // Both the engine's generator and the C library's are seeded, so the launch order and the
    // particles are the same from run to run.
    RandomSeed(7, 11);
    std::srand(3);
    const wchar_t* rows[4] = {nullptr, nullptr, nullptr, nullptr};
    for (uint32_t palette : {0u, 1u}) {
        SCOPED_TRACE(palette);
        EnvFireworks* show = EnvFireworksCreate(rows, nullptr, palette);
        // A first step of only 0.01 seconds shows the opening state before the rockets have had
        // time to burst.
        EnvFireworksUpdate(show, {0, 0, 0}, 0.01f, {1, 0, 0});
        // One flash (done after its one update, its particle drawn) and two rockets.
        EXPECT_EQ(EnvFireworksLiveObjects(), 2u);
        ASSERT_EQ(show->objects.Count(), 2u);
        EXPECT_EQ(show->objects[0]->kind, uint32_t(EnvShowRingRocket));
        EXPECT_EQ(show->objects[1]->kind, uint32_t(EnvShowStarRocket));
        ASSERT_EQ(show->particles[0].Count(), 1u);
        EXPECT_EQ(show->particles[0][0].age, 0.0f); // drawn once before it ages
        EXPECT_EQ(show->particles[0][0].light, 1u);
        uint32_t maxLive = 0;
        // 200 frames of 0.05 seconds are ten seconds of show, long enough for launches, bursts and
        // particles dying out to overlap.
        for (int frame = 0; frame < 200; ++frame) {
            EnvFireworksUpdate(show, {0, 0, 0}, 0.05f, {0.6f, 0.8f, 0});
            uint32_t holders = 0;
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t k = 0; k < show->particles[r].Count(); ++k) holders += show->particles[r][k].light;
            EXPECT_LE(holders, 1u);
            // The particles of all four rows are searched for holders of the one shared light, and
            // the show's own flag must agree. A particle that died without giving it back would
            // leave the flag set with no holder.
            EXPECT_EQ(holders, show->lightOwned);
            maxLive = std::max(maxLive, EnvFireworksLiveObjects());
            for (uint32_t k = 0; k < show->particles[1].Count(); ++k) {
                // Row 1 colours must match one of the six entries of the chosen palette in all
                // four bytes.
                const uint8_t* c = show->particles[1][k].colour;
                bool found = false;
                for (uint32_t i = 0; i < 6; ++i)
                    found = found || std::memcmp(c, show->PaletteEntry(i), 4) == 0;
                EXPECT_TRUE(found);
                if (palette == 0) {
                    EXPECT_NE(c[0], 90); // never the other palette's first entry
                }
            }
        }
        EXPECT_LT(maxLive, 20u);
        EXPECT_GT(show->particles[1].Count() + show->particles[2].Count(), 0u);
        EnvFireworksDestroy(show);
        // The object count is kept outside the show, so it must be back at 0 before the next
        // palette's show is created and counted.
        EXPECT_EQ(EnvFireworksLiveObjects(), 0u);
    }
    // Halfway through the opening 0.1 the fade is 0.5; by 0.2 it has reached 1.
    EXPECT_EQ(EnvFireworksFade(0.05f, 0.1f, 0.3f), 0.5f);
    EXPECT_EQ(EnvFireworksFade(0.2f, 0.1f, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(EnvFireworksFade(0.7f, 0.1f, 0.3f), 0.5f);
    const Vector3 p = EnvFireworksSkyPoint();
    // The horizontal distance is 14036 whatever the height, so the points lie on a cylinder round
    // the origin and not on a sphere. With up being negative z, the heights run from about 2738 to
    // 13349.
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 14036.0f, 0.5f);
    EXPECT_LE(p.y, 0.01f); // a in [-pi, 0]
    EXPECT_LE(p.z, -14036.0f * std::sin(kPi / 16.0f) + 0.5f);
    EXPECT_GE(p.z, -14036.0f * std::sin(1.2566371f) - 0.5f);
}

TEST_F(EnvTest, TheShowsSoundGoesThroughTheMapsSoundTable) {
    const wchar_t* rows[4] = {nullptr, nullptr, nullptr, nullptr};
    // The recorded calls are shared, so they are cleared to keep those made during setup out of
    // the exact comparison.
    MapRecorder::Calls().clear();
    EnvFireworks* show = EnvFireworksCreate(rows, L"fireworks", 1);
    // The sound is requested while the show is created, before any update.
    EXPECT_EQ(MapRecorder::Calls(), std::vector<std::string>{"SndPlay"});
    Array<HGrModel> list;
    EnvFireworksRender(show, &list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], show->model);
    EnvFireworksDestroy(show);
    EnvFireworks* quiet = EnvFireworksCreate(rows, nullptr, 1);
    // Without a sound name no request is made: the one recorded call is still the first show's.
    EXPECT_EQ(MapRecorder::Calls().size(), 1u);
    EnvFireworksDestroy(quiet);
}

} // namespace
