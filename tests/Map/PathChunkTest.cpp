// The Path chunk: loading the built form (ids, props, partners, the stale flag), the bloat
// handlers, chunks refused for every inconsistency, and damaged chunks that never end the
// process.
#include "Base/rtl/Crc.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsProgress.h"
#include "MapTestSupport.h"
#include "PathChunkSupport.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_path_chunk_test {

namespace {

using namespace PathChunkTest;

// Destroys the context at the end of the scope, also when a failed ASSERT leaves the test early.
// Null is accepted, so the result of a refused load can be wrapped first and checked afterwards.
struct Owned {
    PathContext* context;
    explicit Owned(PathContext* c) : context(c) {}
    ~Owned() {
        if (context) PathDestroy(context);
    }
    PathContext* operator->() const { return context; }
};

// The props in plane order are 5, 5 and 7. The second number counts planes within one prop, so
// planes 1 and 2 are (5, 0) and (5, 1), while plane 3 starts again at (7, 0). The ground belongs
// to no prop and reports PathNone for both.
TEST(PathChunk, PropPlanesFollowThePropList) {
    Owned c(Load(Chunk(kProps)));
    ASSERT_NE(c.context, nullptr);
    ASSERT_EQ(PathGetPlaneCount(c.context), 4u);
    const struct {
        uint32_t plane, prop, propPlane;
    } kCases[] = {{0, PathNone, PathNone}, {1, 5, 0}, {2, 5, 1}, {3, 7, 0}};
    for (const auto& k : kCases) {
        uint32_t prop = 0, propPlane = 0;
        EXPECT_EQ(PathGetProp(c.context, k.plane, &prop, &propPlane), 1u) << k.plane;
        EXPECT_EQ(prop, k.prop) << k.plane;
        EXPECT_EQ(propPlane, k.propPlane) << k.plane;
        // The way back from prop to plane must give the same plane. The ground is left out because
        // it has no prop to look up.
        if (k.plane) { EXPECT_EQ(PathFindPropPlane(c.context, k.prop, k.propPlane), k.plane); }
    }
    // A prop without pathing, or a plane number the prop does not have, is the ground.
    EXPECT_EQ(PathFindPropPlane(c.context, 6, 0), 0u);
    // Prop 7 has a single plane, numbered 0, so asking for its plane 1 falls back to the ground.
    EXPECT_EQ(PathFindPropPlane(c.context, 7, 1), 0u);
}

// Plane 0 is a valid question even without props: the call succeeds and gives PathNone twice. That
// differs from a plane the map lacks, where the call itself returns 0.
TEST(PathChunk, TheGroundAloneHasNoPropPlanes) {
    Owned c(Load(Chunk(kGround)));
    ASSERT_NE(c.context, nullptr);
    EXPECT_EQ(c->map->propPlanes.Count(), 0u);
    uint32_t prop = 0, propPlane = 0;
    EXPECT_EQ(PathGetProp(c.context, 0, &prop, &propPlane), 1u);
    EXPECT_EQ(prop, PathNone);
    EXPECT_EQ(propPlane, PathNone);
    EXPECT_EQ(PathFindPropPlane(c.context, 0, 0), 0u);
    // A plane from the server that the map does not have: two lines and a failure.
    HvLogLines log;
    EXPECT_EQ(PathGetProp(c.context, 1, &prop, &propPlane), 0u);
    // The guid shows the four identity words that Load passes in, as eight hex digits each.
    EXPECT_EQ(HvLogLines::Count(L"PathGetProp: Map=1 (guid=00000011-00000022-00000033-00000044)"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"PathGetProp: mission=0 map=1"), 1u);
}

// Trapezoid ids are numbered from 0 through the whole map, so the first id of a plane equals the
// sum of the trapezoid counts before it. The context sizes its node table by that total and its
// flags by the number of planes.
TEST(PathChunk, IdsRunOnAcrossPlanesAndPortalsFindTheirPartners) {
    Owned c(Load(Chunk(kProps)));
    ASSERT_NE(c.context, nullptr);
    const PathMap& map = *c->map;
    uint32_t total = 0, nodes = 0;
    for (uint32_t p = 0; p < map.planes.Count(); ++p) {
        const PathPlane& plane = map.planes[p];
        ASSERT_GT(plane.trapezoidCount, 0u);
        EXPECT_EQ(plane.trapezoids[0].id, total) << p;
        total += plane.trapezoidCount;
        // Segment nodes, point nodes and leaves share one numbering, with the leaves last within a
        // plane. The last leaf of the last plane therefore carries the total.
        nodes += plane.segmentNodeCount + plane.pointNodeCount + plane.leafCount;
        ASSERT_NE(plane.root, nullptr);
    }
    EXPECT_EQ(map.trapezoidCount, total);
    EXPECT_EQ(c->nodeTable.Count(), total);
    EXPECT_EQ(c->planeFlags.Count(), 4u);
    // Node ids are 1-based and the last one is the node count.
    EXPECT_EQ(map.planes[0].segmentNodes[0].id, 1u);
    const PathPlane& last = map.planes[3];
    EXPECT_EQ(last.leaves[last.leafCount - 1].id, nodes);
    ASSERT_EQ(map.planes[1].portalCount, 1u);
    ASSERT_EQ(map.planes[3].portalCount, 1u);
    // The portal of plane 1 names plane 3 and that of plane 3 names plane 1, both with pair id 4.
    // Loading links the two, and the pointers must agree in both directions.
    const PathPortal& a = map.planes[1].portals[0];
    const PathPortal& b = map.planes[3].portals[0];
    EXPECT_EQ(a.partner, &b);
    EXPECT_EQ(b.partner, &a);
    EXPECT_EQ(a.plane, 1u);
    EXPECT_EQ(a.otherPlane, 3u);
    EXPECT_EQ(b.otherPlane, 1u);
    ASSERT_GT(a.trapezoidCount, 0u);
    // The portal's run lies on its own plane.
    const PathPlane& one = map.planes[1];
    // The run is a list of pointers, so membership is checked against the bounds of the plane's
    // own trapezoid array.
    for (uint32_t i = 0; i < a.trapezoidCount; ++i) {
        EXPECT_GE(a.trapezoids[i], one.trapezoids);
        EXPECT_LT(a.trapezoids[i], one.trapezoids + one.trapezoidCount);
    }
}

TEST(PathChunk, TheStaleByteLoadsAndMakesThePathMapNotCurrent) {
    const struct {
        const char* checksum;
        uint32_t current;
    } kCases[] = {{"checksum built", 1}, {"checksum 0x12345678", 0}};
    for (const auto& k : kCases) {
        // The ground is spelled out again because kGround already ends with its own checksum line.
        const std::string text = std::string("seed 0 0\nwall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n") +
                                 k.checksum + "\n";
        const Bytes chunk = Chunk(text);
        const Sections s = Map(chunk);
        // The stale byte follows the four bytes of the checksum. It is 0 when the checksum is that
        // of the built data and 1 for the made-up value, and PathIsCurrent gives the opposite.
        EXPECT_EQ(chunk[s.Offset(-1, PathSectionChecksum) + 4], k.current ? 0 : 1) << k.checksum;
        Owned c(Load(chunk));
        ASSERT_NE(c.context, nullptr) << k.checksum;
        EXPECT_EQ(PathIsCurrent(c.context), k.current) << k.checksum;
    }
}

// Loading reports after each of its seven steps: the planes take 0.9 of the range, the prop
// list 0.1.
TEST(PathChunk, LoadingReportsItsShares) {
    // The callback is a lambda without captures, so it can reach the list just because it is
    // static. A static list outlives the test, hence the clear for repeated runs.
    static std::vector<float> reports;
    reports.clear();
    MsProgress progress([](uint32_t, void*, float f) { reports.push_back(f); }, nullptr);
    const Bytes chunk = Chunk(kProps);
    PathContext* c = PathLoad(nullptr, MsEncodingBloated, chunk.data(), uint32_t(chunk.size()), &progress);
    ASSERT_NE(c, nullptr);
    PathDestroy(c);
    ASSERT_EQ(reports.size(), 7u);
    // The jump to 0.9 marks the end of the planes and the step to 1 that of the prop list; the
    // later steps add nothing. The shares are sums of floats, so they are compared with a
    // tolerance.
    const float want[7] = {0, 0, 0.9f, 1, 1, 1, 1};
    for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(reports[i], want[i], 1e-6f) << i;
    // Loading has to close every range it opens on the progress object, or the caller's later
    // reports would be scaled wrongly.
    EXPECT_EQ(progress.Depth(), 1u);
}

// A created map has a seed but no planes, so locating finds nothing and no position is on the map.
// It still counts as current, and a prop lookup gives 0 although there is no ground plane.
TEST(PathChunk, CreateMakesAnEmptyPathMapWithItsSeeds) {
    const PathSeedPoint seed = {0.0f, 0.0f};
    Owned c(PathCreate(nullptr, 1, &seed));
    EXPECT_EQ(PathGetPlaneCount(c.context), 0u);
    ASSERT_EQ(c->map->seeds.Count(), 1u);
    EXPECT_EQ(c->map->seeds[0].x, 0.0f);
    EXPECT_EQ(PathIsCurrent(c.context), 1u);
    PathPos p = {0, 0, 0, 0}, out;
    EXPECT_EQ(PathLocate(c.context, p, &out), nullptr);
    EXPECT_EQ(PathIsPositionOnMap(c.context, p), 0u);
    EXPECT_EQ(PathFindPropPlane(c.context, 1, 0), 0u);
}

// The chunk table: an expanded map's Path chunk becomes its path context; a map without one
// gets the created one.
TEST(PathChunk, TheMapKeepsItsPathContext) {
    MsProgress progress(nullptr, nullptr);
    const MapBytes file = MapFromDesc(MapSampleDesc("bloated"));
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"test.map", 0, uint32_t(file.size()), file.data(), &progress);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->path, nullptr);
    EXPECT_EQ(PathGetPlaneCount(static_cast<PathContext*>(r->path)), 1u);
    // The path context takes its identity from the map's parameters.
    EXPECT_EQ(static_cast<PathContext*>(r->path)->map->identity[0], r->params.identity[0]);
    MapDestroy(r);
    MapRecord* created = MapCreate(MapFormClient, {6144.0f, 6144.0f}, &progress);
    ASSERT_NE(created->path, nullptr);
    EXPECT_EQ(static_cast<PathContext*>(created->path)->map->seeds.Count(), 1u);
    MapDestroy(created);
    // A damaged Path chunk fails the load, reported.
    std::string desc = MapSampleDesc("bloated");
    // Everything from the path block to the end of the description is dropped, and a raw chunk of
    // eight bytes takes its place. That is less than the twelve bytes that come before the first
    // section.
    desc = desc.substr(0, desc.find("path bloated")) + "raw 8 bloated\n  hex 4c70feee0b000000\n";
    HvLogLines log;
    const MapBytes bad = MapFromDesc(desc);
    // A failed load hands back no record, so there is nothing to destroy here.
    EXPECT_EQ(MapLoadFromMemory(MapFormClient, L"test.map", 0, uint32_t(bad.size()), bad.data(), &progress), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"corrupt chunk 'Path Bloated"), 1u);
}

// ---- The bloat ----------------------------------------------------------------------------

TEST(PathChunk, TheBloatCopiesHeaderSeedsAndChecksum) {
    const Bytes stripped = Chunk("stamp 77\nseed 1 2\nseed -3 4.5\nchecksum 0xabcdef 9\n", 1);
    // The 16 bytes are the two seeds, at two four-byte floats each.
    ASSERT_EQ(stripped.size(), 9u + 3 + 16 + 6 + 1);
    PathBuildSegment walls[4];
    const float box[4][2] = {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}};
    for (int i = 0; i < 4; ++i) {
        const float* a = box[i];
        const float* b = box[(i + 1) % 4];
        // Build segments need their upper end first: the greater y, or on a level edge the greater
        // x. The first edge, from (-500, -500) to (500, -500), is thus turned round and gets dx =
        // -1000.
        const bool aUp = a[1] > b[1] || (a[1] == b[1] && a[0] > b[0]);
        const float* u = aUp ? a : b;
        const float* l = aUp ? b : a;
        walls[i] = {u[0], u[1], l[0], l[1], double(l[0]) - u[0], double(l[1]) - u[1], 0, PathNoPortal};
    }
    const PathBuildSeed seed = {0, 0, 0};
    const uint16_t props[1] = {0};
    PathBloatInput input{};
    input.mapRect = {-3072, -3072, 3072, 3072};
    input.build = {4, walls, 0, nullptr, 1, &seed, 1, props};
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(PathBloat(uint32_t(stripped.size()), stripped.data(), &input, &progress, &out), 1u);
    EXPECT_EQ(progress.Depth(), 1u);
    const Bytes chunk(out.Data(), out.Data() + out.Count());
    EXPECT_EQ(Get32(chunk, 0), PathMagic);
    EXPECT_EQ(Get32(chunk, 4), 12u);
    EXPECT_EQ(Get32(chunk, 8), 77u);
    const Sections s = Map(chunk);
    EXPECT_EQ(s.Length(-1, PathSectionSeedPoints), 2u + 16);
    EXPECT_EQ(s.Length(-1, PathSectionPropList), 4u);
    // The checksum from the stripped chunk is carried over as written and not replaced by that of
    // the new planes. The byte after it is 1, and the loaded map is accordingly not current.
    EXPECT_EQ(Get32(chunk, s.Offset(-1, PathSectionChecksum)), 0xabcdefu);
    EXPECT_EQ(chunk[s.Offset(-1, PathSectionChecksum) + 4], 1);
    EXPECT_EQ(s.Length(-1, 255), 0u);
    // The checksum is the CRC of the planes' payload xor that of the obstacle grid's.
    const uint32_t crc = CrcCompute(0, chunk.data() + s.Offset(-1, 8), s.Length(-1, 8)) ^
                         CrcCompute(0, chunk.data() + s.Offset(-1, 13), s.Length(-1, 13));
    // PathBloat writes the checksum of what it built back into the input, so a caller can compare
    // it with the stored one.
    EXPECT_EQ(input.checksum, crc);
    Owned c(Load(chunk));
    ASSERT_NE(c.context, nullptr);
    EXPECT_EQ(PathIsCurrent(c.context), 0u);
}

// A failure returns 0 and logs its own message once. In the first three cases the chunk is at
// fault; in the last one the chunk is good, but three props are listed while the triangle yields a
// single path map.
TEST(PathChunk, TheBloatFailsWithItsMessages) {
    const Bytes good = Chunk("seed 0 0\nchecksum 0\n", 1);
    const struct {
        const char* name;
        Bytes stripped;
        uint32_t props;
        const wchar_t* message;
    } kCases[] = {
        {"wrong magic", Bytes{1, 2, 3, 4, 12, 0, 0, 0, 0, 7, 0, 0, 14, 0, 0, 0, 0, 0, 255}, 1, L"wrong magic"},
        {"stamp of all ones", Chunk("stamp 0xffffffff\nchecksum 0\n", 1), 1, L"0xFFFFFFFF"},
        {"seeds past the end", Bytes(good.begin(), good.begin() + 13), 1, L"seed points do not fit"},
        {"more props than planes", good, 3,
         L"This map has 3 pathable props but only 1 pathing maps were built."},
    };
    PathBuildSegment wall[3];
    const float tri[3][2] = {{0, 100}, {100, -100}, {-100, -100}};
    for (int i = 0; i < 3; ++i) {
        const float* a = tri[i];
        const float* b = tri[(i + 1) % 3];
        const bool aUp = a[1] > b[1] || (a[1] == b[1] && a[0] > b[0]);
        const float* u = aUp ? a : b;
        const float* l = aUp ? b : a;
        wall[i] = {u[0], u[1], l[0], l[1], double(l[0]) - u[0], double(l[1]) - u[1], 0, PathNoPortal};
    }
    const PathBuildSeed seed = {0, 0, 0};
    const uint16_t props[3] = {0, 1, 2};
    for (const auto& k : kCases) {
        HvLogLines log;
        PathBloatInput input{};
        input.mapRect = {-3072, -3072, 3072, 3072};
        input.build = {3, wall, 0, nullptr, 1, &seed, k.props, props};
        Array<uint8_t> out;
        EXPECT_EQ(PathBloat(uint32_t(k.stripped.size()), k.stripped.data(), &input, nullptr, &out), 0u) << k.name;
        EXPECT_EQ(HvLogLines::Count(k.message), 1u) << k.name;
    }
    // A plane that fails names its index.
    HvLogLines log;
    PathBloatInput input{};
    input.mapRect = {-3072, -3072, 3072, 3072};
    // There are no walls at all here. The stripped chunk is good, so the failure comes from
    // building plane 0.
    input.build = {0, nullptr, 0, nullptr, 1, &seed, 1, props};
    Array<uint8_t> out;
    EXPECT_EQ(PathBloat(uint32_t(good.size()), good.data(), &input, nullptr, &out), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Failed to build path map for map index 0"), 1u);
}

// ---- Refused chunks -----------------------------------------------------------------------

TEST(PathChunk, EveryInconsistencyIsRefused) {
    const Bytes good = Chunk(kProps);
    const Sections s = Map(good);
    // Section 0 of a plane holds its counts. Indexes start at 0, so the count itself is the
    // smallest index out of range, and using it tests the exact limit.
    const uint32_t trapezoids0 = Get32(good, s.Offset(0, 0) + 8);
    const uint32_t vertices0 = Get32(good, s.Offset(0, 0) + 4);
    const uint32_t segments0 = Get32(good, s.Offset(0, 0) + 12);
    const uint32_t trapezoids1 = Get32(good, s.Offset(1, 0) + 8);
    const uint32_t planes = 4;
    struct Case {
        const char* name;
        Bytes chunk;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good chunk, so a refusal can be put down to the
    // one changed field.
    auto patch32 = [&](const char* name, size_t at, uint32_t v) {
        Bytes b = good;
        Set32(&b, at, v);
        cases.push_back({name, b});
    };
    patch32("version 11", 4, 11);
    patch32("stamp of all ones", 8, 0xFFFFFFFFu);
    patch32("neighbour index at the trapezoid count", s.Offset(0, 2), trapezoids0);
    // -1 is the valid mark for no neighbour, which makes -2 the first negative value to refuse.
    patch32("neighbour index below -1", s.Offset(0, 2) + 8, uint32_t(-2));
    patch32("segment vertex index at the vertex count", s.Offset(0, 4), vertices0);
    patch32("segment child beyond the segment nodes", s.Offset(0, 4) + 8, segments0);
    // A child reference carries its kind in the top bits: 0x80000000 for a leaf, 0x40000000 for a
    // point node and neither for a segment node. The rest is the index, here 1000 and beyond the
    // leaves.
    patch32("segment child beyond the leaves", s.Offset(0, 4) + 12, 0x80000000u + 1000);
    patch32("point child beyond the point nodes", s.Offset(0, 5) + 4, 0x40000000u + 1000);
    patch32("leaf trapezoid index out of range", s.Offset(0, 6), trapezoids0);
    patch32("portal list entry out of range", s.Offset(1, 10), trapezoids1);
    patch32("a count larger than the chunk", s.Offset(0, 0) + 8, 0x10000000u);
    {
        Bytes b = good;
        b[s.Offset(0, 3)] = 3;
        cases.push_back({"root kind 3", b});
    }
    {
        Bytes b = good;
        Set16(&b, s.Offset(1, 9) + 4, 9);
        cases.push_back({"portal toward a plane that does not exist", b});
        b = good;
        Set16(&b, s.Offset(1, 9) + 2, 60000);
        cases.push_back({"portal run out of range", b});
        b = good;
        // The ground plane has no portals, so an index of 7 cannot fit.
        Set16(&b, s.Offset(0, 2) + 16, 7);
        cases.push_back({"trapezoid portal index out of range", b});
        b = good;
        SetF(&b, s.Offset(0, 2) + 28, 1e9f);
        cases.push_back({"top edge reversed", b});
        b = good;
        // Comparisons with a NaN are false, so a test that merely looks for values that are too
        // large or too small would let it through.
        SetF(&b, s.Offset(0, 2) + 20, std::nanf(""));
        cases.push_back({"top y not a number", b});
    }
    {
        Bytes props;
        // The list is a 16-bit count followed by that many entries: 5, then 0, 5, 5, 7 and 9. It
        // is consistent in itself and is refused because the map has four planes.
        for (uint32_t v : {planes + 1, 0u, 5u, 5u, 7u, 9u}) {
            props.push_back(uint8_t(v));
            props.push_back(uint8_t(v >> 8));
        }
        cases.push_back({"more prop entries than planes",
                         Replace(good, s.Offset(-1, 12), s.Length(-1, 12), props)});
        cases.push_back({"a chunk without planes", Replace(good, s.Offset(-1, 8), s.Length(-1, 8), Bytes{0, 0, 0, 0})});
        cases.push_back({"obstacle cell beyond the circles",
                         Replace(good, s.Offset(-1, 13), s.Length(-1, 13),
                                 Bytes{1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
    }
    {
        Bytes b = good;
        // A section starts with a tag byte and a four-byte length, so the tag sits five bytes
        // before the payload.
        b[s.Offset(-1, 14) - 5] = 15;
        cases.push_back({"checksum section with another tag", b});
        // The end section has an empty payload and is therefore just those five bytes.
        cases.push_back({"the end section cut off", Bytes(good.begin(), good.end() - 5)});
    }
    // Two prop planes toward plane 1 with the same pair id: the second finds it partnered.
    cases.push_back({"a portal pair partnered already",
                     Chunk("seed -500 0\nwall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n"
                           "plane 5\nportal 0 -200 0 200 2 4 0\nline 0 200 400 200 400 -200 0 -200\nseed 300 0\n"
                           "plane 6\nportal 0 -200 0 200 1 4 0\nline 0 200 -400 200 -400 -200 0 -200\nseed -300 0\n"
                           "plane 7\nportal 0 -200 0 200 1 4 0\nline 0 200 -400 200 -400 -200 0 -200\nseed -300 0\n"
                           "checksum built\n")});
    for (const Case& k : cases) {
        // A new log for each case starts the count afresh, so exactly one refusal line can be
        // demanded every time.
        HvLogLines log;
        PathContext* c = Load(k.chunk);
        EXPECT_EQ(c, nullptr) << k.name;
        if (c) PathDestroy(c);
        EXPECT_EQ(HvLogLines::Count(L"Path chunk refused"), 1u) << k.name;
    }
    // The good chunk itself loads, and nothing but the Bloated encoding does.
    Owned ok(Load(good));
    // The unpatched chunk must load, or the refusals above would say nothing about the patched
    // fields.
    EXPECT_NE(ok.context, nullptr);
    EXPECT_EQ(PathLoad(nullptr, MsEncodingStripped, good.data(), uint32_t(good.size()), nullptr), nullptr);
}

TEST(PathChunk, EveryShortenedChunkIsRefused) {
    const Bytes good = Chunk(kProps);
    HvLogLines log;
    for (size_t n = 0; n < good.size(); ++n) {
        // The lengths run from 0 to one byte short of the whole, and the empty one is passed as a
        // null pointer. Even the last of them is refused, because the end section is then
        // incomplete.
        PathContext* c = PathLoad(nullptr, MsEncodingBloated, n ? good.data() : nullptr, uint32_t(n), nullptr);
        EXPECT_EQ(c, nullptr) << n;
        if (c) PathDestroy(c);
    }
}

// Damaged chunks load or are refused; loaded ones answer queries without an assertion and
// without reading outside their records.
TEST(PathChunk, DamagedChunksNeverEndTheProcess) {
    // The obstacles put circles into the grid section, so the damage can hit filled records there
    // too.
    const Bytes sample = Chunk(std::string(kProps) + "obstacle 100 100 20\nobstacle -2000 300 50\n");
    const Rect rect = {-3072, -3072, 3072, 3072};
    // The seed is fixed, and the trace below names the iteration, so a failure can be run again.
    HvFuzz fuzz(0x9a7c);
    HvLogLines log;
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < fuzz.Iterations(1500); ++i) {
        const Bytes bytes = fuzz.Mutate(sample);
        SCOPED_TRACE(fuzz.Describe(i));
        PathContext* c = Load(bytes);
        if (!c) continue;
        ++loaded;
        // The loop goes one past the last plane on purpose: a plane number that doesn't exist has
        // to be answered as well.
        for (uint32_t plane = 0; plane <= PathGetPlaneCount(c); ++plane) {
            // The points run from x = -1200 to 1500 on a slanted line, which goes past the
            // ground's walls at -1000 and 1000 on both sides.
            for (float x = -1200; x <= 1500; x += 150) {
                const PathPos p = {x, x * 0.37f - 100, plane, 0xDEADBEEF};
                PathPos out;
                PathLocate(c, p, &out);
                PathIsPositionClear(c, rect, p);
            }
            uint32_t prop, propPlane;
            PathGetProp(c, plane, &prop, &propPlane);
        }
        Vector2 centre;
        float radius;
        PathSweepCircle(c, rect, {0, 0}, {400, 300}, 10, rect, &centre, &radius);
        PathDestroy(c);
    }
    // If no damaged chunk got through the loader, the queries above would not have run at all.
    EXPECT_GT(loaded, 0u);
}

} // namespace

} // namespace map_path_chunk_test
