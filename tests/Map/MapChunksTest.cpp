// Map Parameters, Mission and Light: the rectangle of a created map, the refusals of the
// parameter reader, the identity mask, mission lists that do not fit, the preview camera and
// mission points of created maps, and lights made from their records.
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Map/MapChunks.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/PathPos.h"
#include "MapTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <cmath>

namespace {

// Chunk readers are tested here without a whole file: a description is built into bytes, Payload
// strips the framing, and the reader gets the rest directly. Other tests create a map, or its
// parameters, and query the result.
class MapChunksTest : public MapContextTest {
protected:
    // The 13 bytes dropped are the 5-byte container header and the chunk's own 8 bytes of id and
    // size. The description must give a single chunk, because whatever follows the first chunk
    // header is returned as its payload.
    static MapBytes Payload(const std::string& block) {
        MapBytes b = MapFromDesc(block);
        return MapBytes(b.begin() + 13, b.end()); // container header and chunk header
    }
};

// Sizes are whole blocks of 3072. An even count is split equally around zero, and an odd one puts
// the extra block on the positive side: 9216 is three blocks, so it runs from -3072 to 6144, and
// 15360 is five, from -6144 to 9216.
TEST_F(MapChunksTest, CreatedRectanglesCentreTheBlocks) {
    struct Case {
        float w, h;
        Rect expect;
    };
    const Case cases[] = {
        {6144, 6144, {-3072, -3072, 3072, 3072}},
        {9216, 3072, {-3072, 0, 6144, 3072}},
        {3072, 15360, {0, -6144, 3072, 9216}},
    };
    for (const Case& c : cases) {
        MapParams p;
        MapParamsFromSize(MapSize{c.w, c.h}, &p);
        EXPECT_EQ(p.rect.left, c.expect.left);
        EXPECT_EQ(p.rect.top, c.expect.top);
        EXPECT_EQ(p.rect.right, c.expect.right);
        EXPECT_EQ(p.rect.bottom, c.expect.bottom);
        EXPECT_EQ(p.flags, 0x03000020u);
        EXPECT_EQ(p.identity[0] | p.identity[1] | p.identity[2] | p.identity[3], 0u);
    }
}

// The chunk is 4 bytes of magic, a version byte, the 16-byte rectangle at offset 5, then 20 bytes
// for the flags and four identity words: 41 in all. That is a minimum, so a longer chunk reads the
// same, while one byte less is refused.
TEST_F(MapChunksTest, ParameterChunksAreCheckedBeforeUse) {
    const MapBytes good = Payload("params bloated\n  rect 1 2 3 4\n  flags 0x1000000\n  stored 5 6 7 8\n");
    ASSERT_EQ(good.size(), 41u);
    struct Case {
        const char* what;
        MapBytes bytes;
        uint32_t ok;
    };
    MapBytes longer = good;
    longer.push_back(0);
    MapBytes badVersion = good;
    badVersion[4] = 3;
    MapBytes badMagic = good;
    badMagic[0] ^= 1;
    const Case cases[] = {
        {"41 bytes", good, 1},
        {"more than 41 bytes", longer, 1},
        {"16 bytes, a bare rectangle", MapBytes(good.begin() + 5, good.begin() + 21), 0},
        {"40 bytes", MapBytes(good.begin(), good.end() - 1), 0},
        {"4 bytes", MapBytes(good.begin(), good.begin() + 4), 0},
        {"version 3", badVersion, 0},
        {"wrong magic", badMagic, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapParams p{};
        EXPECT_EQ(MapParamsRead(L"name", uint32_t(c.bytes.size()), c.bytes.data(), &p), c.ok);
        if (c.ok) {
            EXPECT_EQ(p.rect.left, 1.0f);
            EXPECT_EQ(p.rect.bottom, 4.0f);
            // The words in the chunk are masked: the reader xors them with a mask made from the
            // map's name, so the stored 7 comes out as 7 ^ mask.
            EXPECT_EQ(p.identity[2], 7u ^ MapIdentityMask(L"name"));
        }
    }
}

// The kind sits in the top byte of the flags. Kind 0 is turned into 1, while kinds 3 and 0xFF gain
// bit 0x20 and switch the model flag on. A lower bit already set is kept, as 0x00000001 becoming
// 0x01000001 shows.
TEST_F(MapChunksTest, KindsAreNormalised) {
    struct Case {
        uint32_t flags, expect, modelFlag;
    };
    const Case cases[] = {{0x00000001, 0x01000001, 0}, {0x02000000, 0x02000000, 0}, {0x03000000, 0x03000020, 1},
                          {0xFF000000, 0xFF000020, 1}};
    for (const Case& c : cases) {
        std::string desc = "params bloated\n  flags " + std::to_string(c.flags) + "\n";
        const MapBytes b = Payload(desc);
        MapRecord r;
        // The recorder's list outlives the iteration, so it is emptied to leave just this load's
        // calls for the exact comparison below.
        MapRecorder::Calls().clear();
        ASSERT_EQ(MapParamsLoad(MapEncodingBloated, L"n", 0, 0, uint32_t(b.size()), b.data(), nullptr, nullptr, &r), 1u);
        EXPECT_EQ(r.params.flags, c.expect);
        const std::string flag = std::to_string(c.modelFlag);
        EXPECT_EQ(MapRecorder::Calls(),
                  (std::vector<std::string>{"ModelSetMapFlag " + flag, "ModelSetDoubleLighting " + flag}));
    }
}

TEST_F(MapChunksTest, TheIdentityMaskDependsOnTheName) {
    // The mask mixes the hash of the whole name with the hash of the name from its second
    // character on, shifted left by one.
    EXPECT_EQ(MapIdentityMask(L"abc"), StrHashIW(L"abc") ^ (StrHashIW(L"bc") << 1));
    EXPECT_EQ(MapIdentityMask(L"ABC"), MapIdentityMask(L"abc")); // case does not matter
    const MapBytes b = Payload("params bloated\n  stored 9 9 9 9\n");
    MapParams one{}, two{};
    ASSERT_EQ(MapParamsRead(L"first", uint32_t(b.size()), b.data(), &one), 1u);
    ASSERT_EQ(MapParamsRead(L"second", uint32_t(b.size()), b.data(), &two), 1u);
    EXPECT_NE(one.identity[0], two.identity[0]);
    // The tool masks with the file's packed name, the way the client unmasks it.
    const MapBytes m = Payload("file 0x777\nparams bloated\n  identity 11 22 33 44\n");
    wchar_t name[kFilePackedNameSize];
    FileIdToName(0x777, name);
    ASSERT_EQ(MapParamsRead(name, uint32_t(m.size()), m.data(), &one), 1u);
    // Masking twice with the same name cancels out, which is why an identity written as 11 is read
    // back as 11.
    EXPECT_EQ(one.identity[0], 11u);
    EXPECT_EQ(one.identity[3], 44u);
}

// The fixed part is 29 bytes: magic, version, eye and target. Three lists follow, each a 2-byte
// count and its records, 13 bytes apiece in lists 0 and 1 and 8 in list 2. A list that runs past
// the end is left empty, logs one line and ends the reading; the lists before it stay and the call
// still returns 1.
TEST_F(MapChunksTest, MissionListsThatDoNotFitStopTheReading) {
    const std::string head = "mission bloated\n  eye 1 2 3\n  target 4 5 6\n";
    const MapBytes full = Payload(head + "  point 0 10 20 64 5\n  point 1 -7 8 -128 9\n  point 2 0.5 -0.25\n");
    // Offsets: 29 count0, 31 record, 44 count1, 46 record, 59 count2, 61 record, 69 end.
    ASSERT_EQ(full.size(), 69u);
    struct Case {
        const char* what;
        MapBytes bytes;
        uint32_t counts[3];
        uint32_t logLines;
    };
    MapBytes bigFirst = full;
    bigFirst[29] = 3; // list 0 claims three records (39 bytes, 38 left)
    MapBytes bigSecond = full;
    bigSecond[44] = 200;
    const Case cases[] = {
        {"every list fits", full, {1, 1, 1}, 0},
        {"list 0 does not fit", bigFirst, {0, 0, 0}, 1},
        {"list 1 does not fit", bigSecond, {1, 0, 0}, 1},
        {"cut inside list 2", MapBytes(full.begin(), full.end() - 1), {1, 1, 0}, 1},
        {"cut inside the last count", MapBytes(full.begin(), full.begin() + 60), {1, 1, 0}, 1},
        {"header only", MapBytes(full.begin(), full.begin() + 29), {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapMission m;
        HvLogLines log;
        ASSERT_EQ(MapMissionRead(uint32_t(c.bytes.size()), c.bytes.data(), &m), 1u);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(m.lists[l].Count(), c.counts[l]) << l;
        EXPECT_EQ(HvLogLines::Lines().size(), c.logLines);
        EXPECT_EQ(m.previewEye.z, 3.0f);
        EXPECT_EQ(m.previewTarget.x, 4.0f);
    }
    MapMission m;
    ASSERT_EQ(MapMissionRead(uint32_t(full.size()), full.data(), &m), 1u);
    EXPECT_EQ(m.lists[0][0].x, 10.0f);
    // The heading is stored as a signed byte and scaled to a float: 64 gives about 1.583, and the
    // lowest value, -128, about -3.166.
    EXPECT_FLOAT_EQ(m.lists[0][0].heading, 64 * 0.02473695f);
    EXPECT_EQ(m.lists[0][0].value, 5u);
    EXPECT_FLOAT_EQ(m.lists[1][0].heading, -128 * 0.02473695f);
    EXPECT_EQ(m.lists[1][0].x, -7.0f);
    EXPECT_EQ(m.lists[2][0].x, 0.5f);
    EXPECT_EQ(m.lists[2][0].y, -0.25f);
    // An 8-byte record has room for x and y alone, so the other two fields must come out as zero.
    EXPECT_EQ(m.lists[2][0].heading, 0.0f);
    EXPECT_EQ(m.lists[2][0].value, 0u);
    // Refused headers.
    for (size_t cut : {0, 5, 28}) EXPECT_EQ(MapMissionRead(uint32_t(cut), full.data(), &m), 0u) << cut;
    MapBytes badVersion = full;
    badVersion[4] = 9;
    EXPECT_EQ(MapMissionRead(uint32_t(badVersion.size()), badVersion.data(), &m), 0u);
}

// A created mission has one zeroed point in a list rather than none, so index 0 is found and index
// 1 is the first to give a null pointer.
TEST_F(MapChunksTest, CreatedMapsHaveResetMissions) {
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
    const MapMissionPoint* p = MapGetMissionPoint(2, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 0.0f);
    EXPECT_EQ(p->y, 0.0f);
    EXPECT_EQ(p->heading, 0.0f);
    EXPECT_EQ(p->value, 0u);
    EXPECT_EQ(MapGetMissionPoint(2, 1), nullptr);
    EXPECT_EQ(MapGetMissionPointCount(0), 1u);
    Vector3 eye, target;
    MapGetPreviewCamera(&eye, &target);
    EXPECT_EQ(eye.z, -7000.0f);
    EXPECT_EQ(target.y, 1.0f);
}

TEST_F(MapChunksTest, ThePointsAndThePreviewCameraOfTheCurrentMap) {
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
    const MapBytes b = Payload("mission bloated\n  eye 1 2 3\n  target 4 5 6\n  point 0 10 20 64 5\n"
                               "  point 1 -7 8 -128 9\n  point 1 30 -40 0 0\n");
    // The created map's reset points go first: the lists hold only the chunk's.
    for (Array<MapMissionPoint>& list : MapGetCurrent()->mission->lists) list.Truncate(0);
    ASSERT_EQ(MapMissionRead(uint32_t(b.size()), b.data(), MapGetCurrent()->mission), 1u);
    struct Case {
        uint32_t kind, index, found;
        float x, y;
    };
    // The kind picks the list of the same number. The misses are an index one past the end, a list
    // left empty, and the largest index, which must not wrap round to a valid point.
    const Case cases[] = {{1, 0, 1, -7.0f, 8.0f}, {1, 1, 1, 30.0f, -40.0f}, {0, 0, 1, 10.0f, 20.0f},
                          {1, 2, 0, 0.0f, 0.0f},  {2, 0, 0, 0.0f, 0.0f},    {0, 0xFFFFFFFFu, 0, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        // Starting from non-zero values shows that a hit overwrites all four fields and that a
        // miss clears them instead of leaving them alone.
        PathPos p{99.0f, 99.0f, 7, 7};
        EXPECT_EQ(MapGetPoint(c.kind, c.index, &p), c.found) << c.kind << " " << c.index;
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.plane, 0u);
        EXPECT_EQ(p.hint, 0u);
    }
    Vector3 eye{}, target{};
    MapGetPreviewCamera(&eye, &target);
    EXPECT_EQ(eye.x, 1.0f);
    EXPECT_EQ(eye.z, 3.0f);
    EXPECT_EQ(target.y, 5.0f);
    MapUnload();
    PathPos p{1.0f, 1.0f, 1, 1};
    EXPECT_EQ(MapGetPoint(1, 0, &p), 0u);
    EXPECT_EQ(p.x, 0.0f);
}

TEST_F(MapChunksTest, LightsAreMadeFromTheirRecords) {
    const MapBytes none = Payload("light bloated\n");
    MapRecord r;
    ASSERT_EQ(MapLightLoad(MapEncodingBloated, L"n", 0, 0, uint32_t(none.size()), none.data(), nullptr, nullptr, &r), 1u);
    EXPECT_EQ(r.light->records.Count(), 0u);
    EXPECT_EQ(r.light->lights.Count(), 0u);
    // The record is used again below, and the next load puts a new object in r.light, so the old
    // one has to go first.
    MapLightDestroy(0, &r);

    const MapBytes two =
        Payload("light bloated\n  lamp 1 -2 3 100 200 0x0000ff 128\n  lamp 4 5 6 7 8 0x102030 0\n");
    ASSERT_EQ(MapLightLoad(MapEncodingBloated, L"n", 0, 0, uint32_t(two.size()), two.data(), nullptr, nullptr, &r), 1u);
    ASSERT_EQ(r.light->records.Count(), 2u);
    ASSERT_EQ(r.light->lights.Count(), 2u);
    const MapLightRecord& a = r.light->records[0];
    EXPECT_EQ(a.y, -2.0f);
    EXPECT_EQ(a.rangeA, 100.0f);
    EXPECT_EQ(a.rangeB, 200.0f);
    EXPECT_EQ(a.color[0], 0xFF); // blue first
    // The last number of a lamp line is mapped to a float intensity: 128 gives 0 and 0 gives -30.
    EXPECT_EQ(a.intensity, 0.0f);
    EXPECT_EQ(r.light->records[1].intensity, -30.0f);
    EXPECT_EQ(r.light->records[1].color[2], 0x10);
    uint32_t words[12];
    GrLightGetWords(r.light->lights[0], words);
    EXPECT_EQ(words[0], GrLightPoint);
    MapLightDestroy(0, &r);
    EXPECT_EQ(r.light, nullptr);

    // Records that do not fit refuse the chunk; the empty object stays for the destroy step.
    const MapBytes cut(two.begin(), two.end() - 1);
    EXPECT_EQ(MapLightLoad(MapEncodingBloated, L"n", 0, 0, uint32_t(cut.size()), cut.data(), nullptr, nullptr, &r), 0u);
    ASSERT_NE(r.light, nullptr);
    MapLightDestroy(0, &r);
}

} // namespace
