// Locations: loading the Bloated form (sections appending to their lists, the end section,
// refusals), expanding the Stripped form (angle and size conversion, refusals) and the
// import filter of combined maps.
#include "Engine/Map/LocApi.h"
#include "MapTestSupport.h"

#include <cmath>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_loc_test {

namespace {

// Drops the first 13 bytes of what the description builds, five of file header and eight of chunk
// header, so that the chunk's own data remains. Everything after that point is kept, so a
// description must hold a single block, and what it builds must be at least 13 bytes long.
MapBytes Payload(const std::string& block) {
    MapBytes b = MapFromDesc(block);
    return MapBytes(b.begin() + 13, b.end());
}

// Section 0 is named twice with section 1 between, so list 0 must end with records 1, 9 and 13 in
// file order, which shows that a later section adds to its list and does not replace it.
TEST(LocTest, SectionsAppendToTheirLists) {
    const MapBytes b = Payload(
        "locations bloated\n  section 0\n  loc 1 2 3 4\n  section 1\n  loc 5 6 7 8\n  section 0\n  loc 9 10 11 12\n"
        "  loc 13 14 15 16\n");
    LocationSet* set = LocLoad(uint32_t(b.size()), b.data());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->lists[0].Count(), 3u);
    ASSERT_EQ(set->lists[1].Count(), 1u);
    EXPECT_EQ(set->lists[0][0].x, 1.0f);
    EXPECT_EQ(set->lists[0][1].x, 9.0f);
    EXPECT_EQ(set->lists[0][2].angle, 16.0f);
    EXPECT_EQ(set->lists[1][0].size, 7.0f);
    LocDestroy(set);
    // A chunk without any section is still valid: the result is a set with two empty lists, not
    // null, and it has to be destroyed like any other.
    const MapBytes empty = Payload("locations bloated\n");
    set = LocLoad(uint32_t(empty.size()), empty.data());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->lists[0].Count() + set->lists[1].Count(), 0u);
    LocDestroy(set);
}

TEST(LocTest, MalformedChunksAreRefused) {
    const MapBytes good = Payload("locations bloated\n  section 1\n  loc 1 2 3 4\n");
    // 8 header, 5 section header, 2 count, 16 record, 5 end section = 36.
    ASSERT_EQ(good.size(), 36u);
    struct Case {
        const char* what;
        MapBytes bytes;
    };
    // Byte 8 is the first section's tag, after the two header words. The count is at 13, the
    // record at 15 to 30 and the end section at 31.
    MapBytes tag2 = good;
    tag2[8] = 2;
    MapBytes second = good;
    second[4] = 1;
    MapBytes manyRecords = good;
    // A count of 3 asks for 48 bytes of records, but only 21 bytes follow the count.
    manyRecords[13] = 3;
    // The cuts fall at different depths: 31 bytes end exactly after the record, 30 bytes lack the
    // record's last byte, and 7 bytes are one short of the header.
    const Case cases[] = {
        {"no end section", MapBytes(good.begin(), good.end() - 5)},
        {"cut record", MapBytes(good.begin(), good.begin() + 30)},
        {"a tag other than 0, 1 and 255", tag2},
        {"a second header word", second},
        {"more records than the chunk holds", manyRecords},
        {"seven bytes", MapBytes(good.begin(), good.begin() + 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LocLoad(uint32_t(c.bytes.size()), c.bytes.data()), nullptr);
    }
}

TEST(LocTest, ExpansionConvertsAnglesAndSizes) {
    const MapBytes raw = Payload("locations stripped\n  section 0\n  loc 1.5 -2 65535 64\n  section 0\n"
                                 "  loc 3 4 0 0\n  section 1\n  loc 5 6 32768 128\n");
    Array<uint8_t> out;
    ASSERT_EQ(LocBloat(uint32_t(raw.size()), raw.data(), &out), 1u);
    LocationSet* set = LocLoad(out.Count(), out.Data());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->lists[0].Count(), 2u);
    ASSERT_EQ(set->lists[1].Count(), 1u);
    const LocationRecord& r = set->lists[0][0];
    EXPECT_EQ(r.x, 1.5f);
    EXPECT_EQ(r.y, -2.0f);
    // The 16-bit size loses up to one unit in expansion: 65535 gives 65534, 32768 gives 32767.5
    // and 0 stays 0.
    EXPECT_EQ(r.size, 65534.0f);
    // A full turn is 256 steps, so 64 becomes a quarter turn and 128 below becomes pi.
    EXPECT_FLOAT_EQ(r.angle, 1.57079637f);
    EXPECT_EQ(set->lists[0][1].size, 0.0f);
    EXPECT_EQ(set->lists[1][0].size, 32767.5f);
    EXPECT_FLOAT_EQ(set->lists[1][0].angle, 3.14159274f);
    LocDestroy(set);
    // Expanded form: the same description in Bloated form builds the same bytes.
    const MapBytes want = Payload("locations bloated\n  section 0\n  loc 1.5 -2 65534 1.57079637\n  section 0\n"
                                  "  loc 3 4 0 0\n  section 1\n  loc 5 6 32767.5 3.14159274\n");
    // Comparing bytes also shows that the two runs of section 0 stay separate in the output, which
    // the loaded lists cannot tell because they are already joined.
    EXPECT_EQ(MapBytes(out.Data(), out.Data() + out.Count()), want);
}

TEST(LocTest, ExpansionRefusesMalformedInput) {
    const MapBytes good = Payload("locations stripped\n  section 0\n  loc 1 2 3 4\n");
    ASSERT_EQ(good.size(), 8u + 1 + 2 + 11 + 1);
    MapBytes tag7 = good;
    tag7[8] = 7;
    // The cuts lose the end section, leave 4 of the record's 11 bytes, leave 1 of the count's 2
    // bytes, and stop inside the header. All five sizes differ, so the size printed on a failure
    // names the case.
    const MapBytes cases[] = {MapBytes(good.begin(), good.end() - 1), MapBytes(good.begin(), good.begin() + 15),
                              MapBytes(good.begin(), good.begin() + 10), tag7, MapBytes(good.begin(), good.begin() + 6)};
    for (const MapBytes& c : cases) {
        Array<uint8_t> out;
        EXPECT_EQ(LocBloat(uint32_t(c.size()), c.data(), &out), 0u) << c.size();
    }
}

TEST(LocTest, TheImportFilterMovesAndClips) {
    const MapBytes b = Payload("locations bloated\n  section 0\n  loc 0 0 1 0\n  loc 50 50 1 0\n  loc 90 10 1 0\n"
                               "  loc 200 0 1 0\n");
    const Rect excluded[] = {{55, 55, 65, 65}};
    // The offset is added before either test. (50, 50) becomes (60, 60) and falls in the excluded
    // rectangle, though it starts outside it; (200, 0) becomes (210, 10) and is out of bounds;
    // (90, 10) lands on the right edge at 100, which still counts as inside.
    const MapImportFilter filter = {{0, 0, 100, 100}, excluded, 1, {10, 10}};
    LocationSet* set = LocLoad(uint32_t(b.size()), b.data(), &filter);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->lists[0].Count(), 2u); // (10, 10) and (100, 20) stay
    EXPECT_EQ(set->lists[0][0].x, 10.0f);
    EXPECT_EQ(set->lists[0][1].x, 100.0f);
    EXPECT_EQ(set->lists[0][1].y, 20.0f);
    LocDestroy(set);
}

} // namespace

} // namespace map_loc_test

#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapChunks.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"

namespace map_loc_test {

namespace {

// Seeded mutations of every small chunk's payload: each reader refuses or reads within the
// bytes it was given (the copies are exactly as long as the mutated data).
TEST(MapChunkFuzzTest, ReadersStayWithinTheirChunks) {
    const std::string blocks[] = {
        "locations bloated\n  section 0\n  loc 1 2 3 4\n  section 1\n  loc 5 6 7 8\n",
        "locations stripped\n  section 0\n  loc 1 2 3 4\n  section 1\n  loc 5 6 7 8\n",
        "mission bloated\n  eye 1 2 3\n  point 0 1 2 3 4\n  point 1 5 6 7 8\n  point 2 1 2\n",
        "light bloated\n  lamp 1 2 3 4 5 0x102030 7\n  lamp 1 2 3 4 5 0x102030 7\n",
        "params bloated\n  rect 1 2 3 4\n  flags 0x3000000\n",
        "deps 3 bloated\n  dep 0x42\n  dep-text abc\n",
    };
    HvFuzz fuzz(0x10c);
    HvLogLines log;
    // Every reader below gets every block's mutations, so each also meets data laid out for
    // another chunk type.
    for (const std::string& block : blocks) {
        const MapBytes sample = Payload(block);
        for (uint32_t i = 0; i < fuzz.Iterations(400); ++i) {
            SCOPED_TRACE(fuzz.Describe(i));
            const MapBytes m = fuzz.Mutate(sample);
            // A heap copy of exactly the mutated length, so that a read past it is caught.
            std::vector<uint8_t> exact(m);
            const uint8_t* p = exact.empty() ? nullptr : exact.data();
            const uint32_t n = uint32_t(exact.size());
            if (LocationSet* s = LocLoad(n, p)) LocDestroy(s);
            Array<uint8_t> out;
            // The result is ignored because refusing and expanding are both acceptable here.
            LocBloat(n, p, &out);
            MapMission mission;
            MapMissionRead(n, p, &mission);
            MapLight light;
            if (MapLightRead(n, p, &light)) {
                // After a successful read the light handles are closed here, one by one, so they
                // do not pile up over the iterations.
                for (HGrLight h : light.lights) GrLightClose(h);
            }
            MapParams params;
            MapParamsRead(L"fuzz", n, p, &params);
            Array<wchar_t> names;
            if (n) MapDepsRead(n, p, &names);
            HvLogLines::Lines().clear();
        }
    }
}

} // namespace

} // namespace map_loc_test
