// Expansion of stored model files: geometry, geosets and their vertices, the animation chunk, the
// small chunks, and the failure report.
#include "Base/rtl/File.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFvf.h"
#include "tests/Model/ModelTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// One triangle with one texture set whose U whole parts change: U 0.5, 0.25, 1.5.
MdlGeosetDesc Triangle() {
    MdlGeosetDesc g;
    // Seven tests in all would break if this shape changed carelessly, because the byte offsets
    // and counts they expect are worked out from three indices, three vertices and one group with
    // one bone.
    g.material = 1;
    g.indices = {0, 1, 2};
    g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    g.normals = {MdlPackUnitVector(0, 0, 1), MdlPackUnitVector(0, 0, 1), MdlPackUnitVector(0, 0, 1)};
    g.texSets = 1;
    // The array holds U, V pairs, one per vertex. U and V are split separately into a whole part
    // and a fraction: U gives wholes 0, 0, 1, while V stays 0 throughout, so the two run tables
    // differ in length.
    g.uv = {0.5f, 0, 0.25f, 0, 1.5f, 0};
    g.groupCounts = {3};
    g.groupBones = {1};
    // Bone references are one flat list shared by the groups. Its length is the sum of
    // `groupBones`, so a change to either array needs the matching change in the other.
    g.boneRefs = {0};
    return g;
}

TEST(ModelDecomp, StoredGeosetBytesWorkedByHand) {
    // Values are little endian. A fraction is scaled by 65535 and rounded, so 0.5 gives 32767.5
    // and is stored as 0x8000, and 0.25 gives 16383.75 and is stored as 0x4000. The U and V
    // fractions alternate, vertex by vertex, while the runs and the whole parts list U first and
    // then V.
    const uint8_t expected[] = {
        0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, // head
        0, 0, 1, 0, 2, 0,                                                                                 // indices
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x80, 0x3F, 0, 0, 0, 0,                                     // positions
        0, 0x80, 0, 0x40, 0, 0x80, 0, 0x40, 0, 0x80, 0, 0x40,      // normals (0, 0, 1)
        2, 0, 1, 0,                                                 // p = 2 U runs, q = 1 V run
        2, 0, 1, 0, 3, 0,                                           // U runs {2, 1}, V runs {3}
        0, 0, 1, 0, 0, 0,                                           // U wholes {0, 1}, V wholes {0}
        0, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0,               // fractions 0.5, 0.25, 0.5
        3, 0, 1, 0,                                                 // group of 3, 1 bone, bone 0
    };
    EXPECT_EQ(MdlBuildGeoset(Triangle()), MdlBytes(expected, expected + sizeof expected));
}

TEST(ModelDecomp, EmptyModelExpandsTo84BytesTheSameEveryTime) {
    MdlGeometryDesc g;
    MdlBytes file = ModelTestFile(MdlBuildGeometry(g));
    ModelExpanded a = ModelTestExpand(file), b = ModelTestExpand(file);
    EXPECT_EQ(a.ok, 1u);
    ASSERT_EQ(a.bloated[4000].size(), 84u);
    EXPECT_EQ(ModelTestRead<uint32_t>(a.bloated[4000], 0), 38u);
    // Whole output maps are compared, not just sizes, so a header byte left unset during expansion
    // could show up here as a difference between two runs over the same input.
    EXPECT_EQ(a.bloated, b.bloated);
    EXPECT_EQ(a.collision, b.collision);
    // The collision summary is always written; no bounds, no 4004, no 4011.
    EXPECT_EQ(a.collision[4012], (MdlBytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Chunks 4004 and 4011 are filled from stored chunks 3002 and 3007, and 4007 from the
    // animation's bounds. This file has none of these, and an absent source must leave no entry
    // rather than an empty one.
    EXPECT_EQ(a.collision.count(4004), 0u);
    EXPECT_EQ(a.collision.count(4007), 0u);
    EXPECT_EQ(a.collision.count(4011), 0u);
}

TEST(ModelDecomp, GeosetVerticesAndTextureRuns) {
    MdlGeometryDesc g;
    g.geosets = {Triangle()};
    // Stored flag 0x20 has to come out as `marked` = 1 in the expanded head.
    g.geosets[0].flags = 0x20;
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(g)));
    ASSERT_EQ(r.ok, 1u);
    const MdlBytes& c = r.bloated[4000];
    EXPECT_EQ(ModelTestRead<uint32_t>(c, 68), 1u);
    MdlGeoset head = ModelTestRead<MdlGeoset>(c, 84);
    EXPECT_EQ(head.material, 1);
    EXPECT_EQ(head.marked, 1);
    EXPECT_EQ(head.indexCount, 3u);
    // With both reduction targets left at their defaults, the lower levels report the full count.
    // No index list is added for them, which is why a single list of 6 bytes is counted below.
    EXPECT_EQ(head.level1Count, 3u);
    EXPECT_EQ(head.level2Count, 3u);
    EXPECT_EQ(head.fvf, 0x15u); // position, normal, one texture set; one group: no matrix index
    uint32_t gr = ModelFvfToGrFvf(head.fvf);
    EXPECT_EQ(gr, 0x105u);
    uint32_t stride = GrFvfVertexSize(gr);
    // The vertices follow the 84-byte chunk header, the 36-byte geoset head and three 16-bit
    // indices, so they start at 126. With a stride of 32 (position 12, normal 12, one texture pair
    // 8) they end at 222, and the group data takes the last 8 bytes, 230 in all.
    size_t vertices = 84 + 36 + 6;
    ASSERT_EQ(c.size(), vertices + 3 * stride + 4 + 4);
    const float frac = 1.0f / 65535.0f;
    // Expected values are rebuilt from the stored words because quantising is not exact: 32768 /
    // 65535 is about 0.500008, not 0.5. The third vertex belongs to the second U run and so gets
    // that run's whole part, 1, added to its fraction.
    const float us[3] = {32768 * frac, 16384 * frac, 1 + 32768 * frac};
    for (uint32_t v = 0; v < 3; ++v) {
        size_t at = vertices + v * stride;
        EXPECT_FLOAT_EQ(ModelTestRead<float>(c, at + GrFvfItemOffset(gr, GrFvfTexCoord0)), us[v]);
        // Adding 8 to the normal's offset reaches its z component. The tolerance allows for the
        // packed form, which holds a whole unit vector in four bytes.
        EXPECT_NEAR(ModelTestRead<float>(c, at + GrFvfItemOffset(gr, GrFvfNormal) + 8), 1.0f, 1e-3f);
    }
    EXPECT_FLOAT_EQ(ModelTestRead<float>(c, vertices + stride), 1.0f); // x of vertex 1
    EXPECT_EQ(ModelTestRead<uint32_t>(c, vertices + 3 * stride), 1u);  // group bone count as u32
}

TEST(ModelDecomp, RunTablesWithNegativeWholeParts) {
    // U runs {3, 2} with whole parts {0, -1}: pairs 0-2 get 0, pairs 3-4 get -1.
    MdlGeosetDesc g;
    g.indices = {0, 1, 2, 2, 3, 4};
    g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 2, 0};
    g.normals.assign(5, MdlPackUnitVector(0, 0, 1));
    g.texSets = 1;
    // Whole parts are rounded down, not toward zero, so that fractions stay non-negative: -0.5 is
    // stored as -1 + 0.5 and -0.25 as -1 + 0.75. Both have whole part -1 and share a run.
    g.uv = {0.1f, 0, 0.2f, 0, 0.3f, 0, -0.5f, 0, -0.25f, 0};
    g.groupCounts = {5};
    g.groupBones = {0};
    MdlBytes stored = MdlBuildGeoset(g);
    // The encoder made exactly those runs: p = 2 at the head's end + arrays.
    size_t runs = 32 + 12 + 60 + 20;
    // The arrays before this point are the 32-byte head, 6 indices (12 bytes), 5 positions (60)
    // and 5 normals (20), so the run counts start at 124. The two U run lengths follow at +4 and
    // +6, the single V run length at +8, and the U whole parts at +10 and +12.
    EXPECT_EQ(ModelTestRead<uint16_t>(stored, runs), 2);
    EXPECT_EQ(ModelTestRead<uint16_t>(stored, runs + 4), 3);
    EXPECT_EQ(ModelTestRead<uint16_t>(stored, runs + 6), 2);
    // Whole parts are read as signed 16-bit values. Read unsigned, the second one would be 65535
    // instead of -1.
    EXPECT_EQ(ModelTestRead<int16_t>(stored, runs + 10), 0);
    EXPECT_EQ(ModelTestRead<int16_t>(stored, runs + 12), -1);
    MdlGeometryDesc geo;
    geo.geosets = {g};
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(geo)));
    ASSERT_EQ(r.ok, 1u);
    const MdlBytes& c = r.bloated[4000];
    uint32_t gr = 0x105, stride = GrFvfVertexSize(gr);
    size_t vertices = 84 + 36 + 12;
    // The allowed error of 1e-4 is wider than one quantising step, 1 / 65535 or about 1.5e-5, but
    // far smaller than the error of 1 that a whole part taken from the wrong run would cause.
    for (uint32_t v = 0; v < 5; ++v)
        EXPECT_NEAR(ModelTestRead<float>(c, vertices + v * stride + GrFvfItemOffset(gr, GrFvfTexCoord0)), g.uv[2 * v],
                    1e-4f);
}

TEST(ModelDecomp, MatrixIndicesOnlyWithTwoGroupsOrSkinning) {
    struct Case {
        std::vector<uint16_t> groups;
        uint32_t skinned;
        bool hasIndex;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {{3}, 0, false, {}},
        {{3}, 1, true, {0, 0, 0}},
        {{1, 2}, 0, true, {0, 1, 1}},
        {{2, 5}, 0, true, {0, 0, 1}}, // a run past the last vertex is cut
    };
    for (const Case& k : cases) {
        MdlGeosetDesc g = Triangle();
        g.groupCounts = k.groups;
        g.groupBones.assign(k.groups.size(), 1);
        // Each group has one bone, so the flat reference list needs exactly as many entries as
        // there are groups.
        g.boneRefs.assign(k.groups.size(), 0);
        MdlGeometryDesc geo;
        // Bit 0 of the extra flags makes even a single-group geoset carry an index per vertex.
        // Without it, one group needs no index because each vertex would hold the same number.
        geo.extraFlags = k.skinned;
        geo.geosets = {g};
        ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(geo)));
        ASSERT_EQ(r.ok, 1u);
        MdlGeoset head = ModelTestRead<MdlGeoset>(r.bloated[4000], 84);
        uint32_t gr = ModelFvfToGrFvf(head.fvf);
        EXPECT_EQ((gr & GrFvfMatrixIndex) != 0, k.hasIndex);
        // The index is the number of the group whose run covers the vertex: counts {1, 2} give
        // vertex 0 to group 0 and vertices 1 and 2 to group 1. When no index is expected `numbers`
        // is empty, so the offset of an absent component is never asked for.
        for (uint32_t v = 0; v < k.numbers.size(); ++v)
            EXPECT_EQ(ModelTestRead<uint32_t>(r.bloated[4000], 84 + 36 + 6 + v * GrFvfVertexSize(gr) +
                                                                 GrFvfItemOffset(gr, GrFvfMatrixIndex)),
                      k.numbers[v]);
    }
}

TEST(ModelDecomp, GroupRunsShorterThanTheVerticesFailTheChunk) {
    MdlGeosetDesc g = Triangle();
    // Too many vertices in the runs is tolerated and cut, but too few is refused, because vertex 2
    // would be left without a group and so without a matrix index.
    g.groupCounts = {1, 1}; // two groups covering 2 of 3 vertices
    g.groupBones = {1, 1};
    g.boneRefs = {0, 1};
    MdlGeometryDesc geo;
    geo.geosets = {g};
    HvLogLines log;
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(geo)));
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.bloated.count(4000), 0u);
    // `Count` accepts part of a log line: the report goes on with size and flags after this text.
    // The number reported is that of the stored chunk, 3000, not that of the output chunk, 4000.
    EXPECT_EQ(HvLogLines::Count(L"Model Decomp failed on 'test.mdl' chunk 3000"), 1u);
}

TEST(ModelDecomp, TrailingByteFailsAndIsReportedWithChecksum) {
    MdlGeometryDesc g;
    g.modelFlags = 0x1234;
    MdlBytes geometry = MdlBuildGeometry(g);
    // An empty geometry takes 48 bytes, so this makes 49. Expansion must use up the stored bytes
    // exactly; a leftover byte means that the counts and the data disagree, even when everything
    // before it was readable.
    geometry.push_back(0);
    HvLogLines log;
    ModelExpanded r = ModelTestExpand(ModelTestFile(geometry));
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.bloated.count(4000), 0u);
    wchar_t line[128];
    std::swprintf(line, 128, L"Model Decomp failed on 'test.mdl' chunk 3000 size 49 flags 1234");
    EXPECT_EQ(HvLogLines::Count(line), 1u);
    // The checksum covers the stored chunk as it was given, with the extra byte included, and is
    // printed in hexadecimal like the flags.
    std::swprintf(line, 128, L"checksum %x", ModelDecompChecksum(geometry.data(), uint32_t(geometry.size())));
    EXPECT_EQ(HvLogLines::Count(line), 1u);
    // The other chunks still expand.
    EXPECT_EQ(r.collision.count(4012), 1u);
}

TEST(ModelDecomp, PackedFileNamesShowTheirId) {
    MdlBytes geometry = MdlBuildGeometry(MdlGeometryDesc());
    geometry.resize(20); // cut inside the header
    wchar_t name[8];
    FileIdToName(0x123456, name);
    HvLogLines log;
    ModelExpanded r = ModelTestExpand(ModelTestFile(geometry), name);
    EXPECT_EQ(r.ok, 0u);
    // The name made by `FileIdToName` is turned back into its number for the report, so the log
    // shows 0x123456 instead of the packed characters. The comparison stops at the size, since the
    // 20 bytes end inside the header.
    EXPECT_EQ(HvLogLines::Count(L"Model Decomp failed on '0x123456' chunk 3000 size 20"), 1u);
}

// A closed sphere geoset and the reduction targets.
MdlBytes SphereModel(float target1, float target2, uint32_t geosetFlags = 0) {
    MdlGeosetDesc g;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    ModelTestSphere(8, 12, &positions, &indices);
    g.flags = geosetFlags;
    g.positions = positions;
    g.indices = indices;
    for (size_t v = 0; v < positions.size() / 3; ++v) {
        float x = positions[3 * v], y = positions[3 * v + 1], z = positions[3 * v + 2];
        // The normals point outward from the origin. Each position is divided by its own length
        // because the packing takes a unit vector.
        float l = std::sqrt(x * x + y * y + z * z);
        g.normals.push_back(MdlPackUnitVector(x / l, y / l, z / l));
    }
    // One group covers the whole mesh, which keeps matrix indices out of the vertex format and
    // leaves 4 + 4 bytes of group data at the end of the chunk.
    g.groupCounts = {uint16_t(positions.size() / 3)};
    g.groupBones = {1};
    g.boneRefs = {0};
    MdlGeometryDesc geo;
    geo.target1 = target1;
    geo.target2 = target2;
    geo.geosets = {g};
    return ModelTestFile(MdlBuildGeometry(geo));
}

TEST(ModelDecomp, LowerLevelsAreStoredOnlyWhenTheyRemoveTenPercent) {
    struct Case {
        float t1, t2;
        uint32_t flags;
        bool level1Stored, level2Stored;
    } cases[] = {
        {0, 0, 0, false, false},
        {1e-7f, 0, 0, false, false},     // nearly nothing collapses: the full count for both
        {1e9f, 0, 0, true, false},       // everything cheap collapses
        {1e9f, 1e9f, 0, true, false},    // the second level equals the first: not stored again
        {0, 1e9f, 0, false, true},
        {1e9f, 1e9f, 0x2 | 0x4, false, false}, // the geoset refuses both levels
    };
    for (const Case& k : cases) {
        ModelExpanded r = ModelTestExpand(SphereModel(k.t1, k.t2, k.flags));
        ASSERT_EQ(r.ok, 1u);
        MdlGeoset h = ModelTestRead<MdlGeoset>(r.bloated[4000], 84);
        SCOPED_TRACE(testing::Message() << k.t1 << " " << k.t2);
        // A level counts as stored when its index count differs from that of the level above it.
        // Equal counts mean that it reuses that level's list, so a second level with target 0
        // takes over the first level's count, whether that is reduced or full.
        EXPECT_EQ(h.level1Count != h.indexCount, k.level1Stored);
        EXPECT_EQ(h.level2Count != h.level1Count, k.level2Stored);
        if (h.level1Count != h.indexCount) {
            EXPECT_LT(double(h.level1Count), double(h.indexCount) * 0.9f);
        }
        uint32_t gr = ModelFvfToGrFvf(h.fvf);
        // Only index lists are repeated, at 2 bytes an index and only for stored levels. The
        // vertices appear once and serve all three levels, so a reduced list must index the same
        // vertex array as the full one.
        size_t expected = 84 + 36 + 2 * (size_t(h.indexCount) + (k.level1Stored ? h.level1Count : 0) +
                                         (k.level2Stored ? h.level2Count : 0)) +
                          size_t(h.vertexCount) * GrFvfVertexSize(gr) + 4 + 4;
        EXPECT_EQ(r.bloated[4000].size(), expected);
    }
}

TEST(ModelDecomp, NinetyFivePercentKeepsTheFullCount) {
    // A threshold that lets exactly a few collapses through: find a target whose first level
    // keeps more than 90 % and check that both lower counts equal the full one.
    MdlBytes file = SphereModel(1e-7f, 1e-7f);
    ModelExpanded r = ModelTestExpand(file);
    ASSERT_EQ(r.ok, 1u);
    MdlGeoset h = ModelTestRead<MdlGeoset>(r.bloated[4000], 84);
    // Here both targets are set, so the second level also goes through a reduction of its own and
    // must fall back to the full count in the same way as the first.
    EXPECT_EQ(h.level1Count, h.indexCount);
    EXPECT_EQ(h.level2Count, h.indexCount);
}

TEST(ModelDecomp, SectionsAreCopiedAndCounted) {
    MdlGeometryDesc g;
    MdlBytes lights;
    MdlPutU32(&lights, 2);
    // Two lights of 28 bytes follow the count. The fill value has no meaning to the expansion;
    // distinct fills keep the sections apart in a dump.
    lights.resize(4 + 56, 7);
    g.sections[0x2] = lights;
    MdlBytes secondary; // one record {word, a = 2, b = 1, 12 + 4 bytes}
    for (uint32_t w : {1u, 5u, 2u, 1u}) MdlPutU32(&secondary, w);
    secondary.resize(secondary.size() + 16, 9);
    g.sections[0x400] = secondary;
    MdlBytes streaks;
    for (uint32_t w : {1u, 2u}) MdlPutU32(&streaks, w);
    // One streak takes 16 bytes and its two endpoints 84 bytes each. The 8 bytes of counts in
    // front move to the chunk header, so the section adds 184 bytes to the output and not 192.
    streaks.resize(streaks.size() + 16 + 2 * 84, 3);
    g.sections[0x200] = streaks;
    MdlBytes emitters;
    // The first word is the size in bytes of the data behind these four words, 168. It becomes
    // `emitterBytes`, and the four words themselves are not copied.
    for (uint32_t w : {88u + 80u, 1u, 1u, 0u}) MdlPutU32(&emitters, w);
    emitters.resize(emitters.size() + 168, 5);
    g.sections[0x4] = emitters;
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(g)));
    ASSERT_EQ(r.ok, 1u);
    const MdlBytes& c = r.bloated[4000];
    MdlGeometryHeaderEx h = ModelTestRead<MdlGeometryHeaderEx>(c, 0);
    EXPECT_EQ(h.lightCount, 2);
    EXPECT_EQ(h.secondaryCount, 1);
    EXPECT_EQ(h.streakCount, 1);
    EXPECT_EQ(h.streakEndpointCount, 2);
    EXPECT_EQ(h.emitterBytes, 168u);
    EXPECT_EQ(h.emitterCount, 1u);
    // Lights without their count, the secondary mesh record exactly, streaks and emitters bare.
    EXPECT_EQ(c.size(), 84 + 56 + (12 + 16) + (16 + 168) + 168);
    // The secondary mesh starts behind the 84-byte header and the 56 bytes of lights. Its record
    // of 12 + 16 bytes must match the stored one exactly, with just the leading record count
    // removed because that now lives in the header.
    EXPECT_EQ(MdlBytes(c.begin() + 84 + 56, c.begin() + 84 + 56 + 28), MdlBytes(secondary.begin() + 4, secondary.end()));
}

TEST(ModelDecomp, OverLimitCountsFail) {
    struct Case {
        uint32_t flag;
        std::vector<uint32_t> words;
    } cases[] = {
        {0x2, {5}},                    // more than 4 lights
        {0x200, {0, 1}},               // streaks 0
        {0x200, {33, 1}},              // more than 32 streaks
        {0x200, {1, 256}},             // more than 255 endpoints
        {0x80, {0, 1, 1}},             // lightning without records
        {0x8, {255}},                  // more than 254 geosets
        {0x4, {0, 0, 1, 0}},           // emitters without emitters
        {0x10, {1, 0, 1}},             // hit-test mesh without indices
        {0x400, {1, 0, 0, 1}},         // secondary mesh with a = 0
        {0x20, {0, 0}},                // cloth without records
    };
    for (const Case& k : cases) {
        MdlGeometryDesc g;
        MdlBytes s;
        for (uint32_t w : k.words) MdlPutU32(&s, w);
        // A fresh geometry with a single section is built for each case, so a refusal cannot come
        // from a section left over from the case before.
        g.sections[k.flag] = s;
        ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(g)));
        EXPECT_EQ(r.ok, 0u) << k.flag;
        EXPECT_EQ(r.bloated.count(4000), 0u);
    }
    MdlGeometryDesc g;
    g.texGroups = 255;
    EXPECT_EQ(ModelTestExpand(ModelTestFile(MdlBuildGeometry(g))).ok, 0u);
    // The description is reset first. Otherwise the 255 texture groups would still be set and
    // would fail the chunk by themselves, hiding whether the blit value is checked.
    g = MdlGeometryDesc();
    g.blitFlag = 8;
    EXPECT_EQ(ModelTestExpand(ModelTestFile(MdlBuildGeometry(g))).ok, 0u);
}

TEST(ModelDecomp, MaterialsWithControllerNames) {
    MdlGeometryDesc g;
    g.texGroups = 1;
    g.texGroupRefs = 1;
    g.binMaterials = 1;
    g.binMaterialRefs = 1;
    g.controllers = 2;
    g.values = 1;
    MdlBytes m;
    m.resize(8 + 9);                // one group record, one reference's columns
    m.resize(m.size() + 9 + 3 + 16); // one binary material, one reference, two controllers
    // The length of 10 is given explicitly because the text contains zeros; without it the string
    // would end after the first name. There must be one zero-terminated name for each of the two
    // controllers.
    for (char ch : std::string("glow\0tint\0", 10)) m.push_back(uint8_t(ch));
    m.resize(m.size() + 8, 1);
    g.sections[0] = m;
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(g)));
    ASSERT_EQ(r.ok, 1u);
    EXPECT_EQ(r.bloated[4000].size(), 84 + m.size());
    // A name that does not end inside the chunk fails it.
    m.resize(m.size() - 8 - 1);
    // Dropping nine bytes removes the data behind the names and the final zero. The second name
    // now ends the chunk as "tinx", so a search for its terminator would run past the end unless
    // it is bounded by the chunk size.
    m.back() = 'x';
    g.sections[0] = m;
    EXPECT_EQ(ModelTestExpand(ModelTestFile(MdlBuildGeometry(g))).ok, 0u);
}

// ---- Animation ----------------------------------------------------------------------------

MdlBytes Sequence(uint32_t id, uint32_t start, uint32_t end, uint32_t info = 0, uint32_t loop = 0) {
    // A stored sequence takes 22 bytes, with `info` before `loop`. The expanded record has 23: a
    // source byte is put in front, and the last two words change places so that the loop start
    // comes first.
    MdlBytes b;
    MdlPutU32(&b, id);
    MdlPutU32(&b, start);
    MdlPutU32(&b, end);
    MdlPutU8(&b, 0);
    MdlPutU8(&b, 0);
    MdlPutU32(&b, info);
    MdlPutU32(&b, loop);
    return b;
}

TEST(ModelDecomp, AnimationBonesKeysAndSequences) {
    MdlAnimationDesc a;
    a.collisionWord = 0x55;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        MdlPutU32(&a.bounds, slot);
        MdlPutF32(&a.bounds, 10.0f + slot);
        MdlPutF32(&a.bounds, 20);
        MdlPutF32(&a.bounds, 0);
    }
    a.hasBones = true;
    a.palette = 0x80000002u;
    MdlBoneDesc b;
    b.pivot[2] = 5;
    b.flags = 9;
    // The last time does not fit in 16 bits, so it shows that key times are expanded to full
    // 32-bit words.
    b.translationTimes = {0, 100, 100000};
    b.translations = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    b.rotationTimes = {0, 50};
    // Angle words: 32767.5 is zero; 0 is -pi, which gives w < 0 for the identity-like turn.
    b.rotations = {0, 32768, 32768, 32768, 32768, 32768};
    a.bones = {b};
    a.sequences = Sequence(7, 0, 100000, 0xAB, 40);
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(MdlGeometryDesc()), MdlBuildAnimation(a)));
    ASSERT_EQ(r.ok, 1u);
    const MdlBytes& c = r.bloated[4001];
    MdlAnimHeaderEx h = ModelTestRead<MdlAnimHeaderEx>(c, 0);
    EXPECT_EQ(h.boneCount, 1u);
    EXPECT_EQ(h.paletteWord, 0x80000002u);
    EXPECT_EQ(h.stored.sequenceCount, 1u);
    size_t at = 88 + 32;
    EXPECT_EQ(ModelTestRead<float>(c, at + 8), 5.0f);
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 12), 9u);
    at += 16;
    // After the 16 bytes of pivot and flags come three 16-bit key counts: 3 translations, 2
    // rotations and 0 of the third kind. Each key block then holds all its times first and all its
    // values after them.
    EXPECT_EQ(ModelTestRead<uint16_t>(c, at), 3);
    EXPECT_EQ(ModelTestRead<uint16_t>(c, at + 2), 2);
    EXPECT_EQ(ModelTestRead<uint16_t>(c, at + 4), 0);
    at += 6;
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 4), 100u);
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 8), 100000u);
    // The three times take 12 bytes, and 32 more bytes skip eight floats, which leaves the z of
    // the third translation.
    EXPECT_EQ(ModelTestRead<float>(c, at + 12 + 32), 9.0f);
    at += 12 + 36;
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 4), 50u);
    float q0[4], q1[4];
    // The quaternions start at offset 198, which is not a multiple of four. They are copied out
    // instead of being read through a float pointer, which would be misaligned.
    std::memcpy(q0, c.data() + at + 8, 16);
    std::memcpy(q1, c.data() + at + 24, 16);
    EXPECT_GE(q0[3], 0.0f); // the first key is stored with w >= 0
    EXPECT_GE(q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3], 0.0f); // and the next follows it
    at += 8 + 32;
    // The sequence: source 0, id, start, end, events, loop start, info.
    MdlSequence s = ModelTestRead<MdlSequence>(c, at);
    EXPECT_EQ(s.source, 0);
    EXPECT_EQ(s.id, 7u);
    EXPECT_EQ(s.end, 100000u);
    EXPECT_EQ(s.loopStart, 40u);
    EXPECT_EQ(s.info, 0xABu);
    EXPECT_EQ(c.size(), at + 23);
    // Bounds into chunk 4007, the collision word into 4012.
    ASSERT_EQ(r.collision[4007].size(), 8u + 32u);
    EXPECT_EQ(ModelTestRead<uint32_t>(r.collision[4007], 4), 2u);
    EXPECT_EQ(ModelTestRead<uint32_t>(r.collision[4012], 8), 0x55u);
}

TEST(ModelDecomp, FirstRotationKeyWithNegativeWIsNegated) {
    // Angles (pi, 0, 0) and its neighbour: the conversion gives w = 0 or tiny; use the word that
    // gives a quaternion with w < 0 from the conversion and check the stored key is negated.
    for (uint16_t wx = 0; wx < 65535; wx += 4099) {
        MdlAnimationDesc a;
        a.hasBones = true;
        MdlBoneDesc b;
        b.rotationTimes = {0};
        b.rotations = {wx, 20000, 50000};
        a.bones = {b};
        ModelExpanded r = ModelTestExpand(ModelTestFile({}, MdlBuildAnimation(a)));
        ASSERT_EQ(r.ok, 1u);
        float q[4];
        // With one rotation key and no translations, the quaternion sits behind the 88-byte
        // header, 16 bytes of bone, 6 bytes of key counts and one 4-byte time, at offset 114.
        std::memcpy(q, r.bloated[4001].data() + 88 + 16 + 6 + 4, 16);
        float e[4];
        const float scale = float(2.0 * 3.14159265358979323846 / 65535.0), pi = float(3.14159265358979323846);
        // The angles are computed in single precision with this same scale and offset because the
        // components are compared for exact equality below; a double calculation could differ in
        // the last bit.
        EulerToQuaternion(e, wx * scale - pi, 20000 * scale - pi, 50000 * scale - pi);
        float sign = e[3] < 0 ? -1.0f : 1.0f;
        // Negating all four components leaves the rotation unchanged, since q and -q describe the
        // same turn. Changing the sign of w alone would give a different rotation.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(q[k], sign * e[k]);
    }
}

TEST(ModelDecomp, DecreasingKeyTimesFailTheAnimation) {
    MdlAnimationDesc a;
    a.hasBones = true;
    MdlBoneDesc b;
    b.translationTimes = {0, 10};
    b.translations.assign(6, 0);
    a.bones = {b};
    MdlBytes anim = MdlBuildAnimation(a);
    // Replace the second time's code: 0x0B subtracts 11 from the prediction 20 -> 9 < 10.
    size_t code = 44 + 8 + 22 + 1;
    // A time is stored as a difference from a prediction: bit 0x40 means add, and the low six bits
    // are the amount. Time 10 after time 0 is therefore 0x40 | 10. The check also guards the
    // offset worked out by hand, so a changed layout fails here and not in a confusing way later.
    ASSERT_EQ(anim[code], 0x40 | 10);
    anim[code] = 0x40 | 0x3F; // still fine: +63
    EXPECT_EQ(ModelTestExpand(ModelTestFile({}, anim)).ok, 1u);
    HvLogLines log;
    // Taken as an unsigned word, -63 becomes 4294967233, which a plain comparison would accept as
    // later than time 0. The refusal therefore has to notice the step below zero and not just
    // compare neighbouring times.
    anim[code] = 0x3F; // subtract 63: -63 lies below zero (a huge time once wrapped): refused
    ModelExpanded r = ModelTestExpand(ModelTestFile({}, anim));
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.bloated.count(4001), 0u);
    EXPECT_EQ(HvLogLines::Count(L"chunk 3001"), 1u);
}

TEST(ModelDecomp, SoundEffectsTiedToSequences) {
    MdlAnimationDesc a;
    MdlPutBytes(&a.sequences, Sequence(5, 0, 10));
    MdlPutBytes(&a.sequences, Sequence(7, 0, 10));
    // Sequences are numbered by position, and variants count the entries with the same id from 0.
    // This one is variant 1 of id 7 and has number 2, so an effect asking for 7:1 resolves to 2.
    MdlPutBytes(&a.sequences, Sequence(7, 0, 20));
    MdlBytes s;
    MdlPutU32(&s, 4); // four 20-byte records
    MdlPutU32(&s, 1); // one position
    // A stored effect takes 4 + 4 + 1 + 1 + 4 + 6 = 20 bytes. The expanded one takes 18, because
    // its sequence number goes to a separate table and the variant is used up in finding that
    // number.
    auto effect = [&](uint32_t order, uint32_t seq, uint8_t variant, uint8_t name) {
        MdlPutU32(&s, order);
        MdlPutU32(&s, seq);
        MdlPutU8(&s, variant);
        MdlPutU8(&s, name);
        MdlPutF32(&s, 100);
        for (int i = 0; i < 3; ++i) MdlPutU16(&s, 0);
    };
    effect(30, 7, 1, 1);           // sequence number 2
    effect(10, 7, 2, 2);           // variant 2 of id 7 does not exist: dropped
    effect(99, 0xD3BDF2C9u, 0, 3); // any sequence: 0x10000, order 0
    effect(5, 5, 0, 4);            // sequence number 0
    s.resize(s.size() + 12, 1);
    a.sections[0x200] = s;
    HvLogLines log;
    ModelExpanded r = ModelTestExpand(ModelTestFile({}, MdlBuildAnimation(a)));
    ASSERT_EQ(r.ok, 1u);
    // An effect whose sequence is missing costs only that effect: a message names it as
    // id:variant, the count falls from 4 to 3, and the chunk still succeeds.
    EXPECT_EQ(HvLogLines::Count(L"Model (test.mdl): Sound effect missing sequence 7:2"), 1u);
    const MdlBytes& c = r.bloated[4001];
    MdlAnimHeaderEx h = ModelTestRead<MdlAnimHeaderEx>(c, 0);
    EXPECT_EQ(h.soundCount, 3u);
    EXPECT_EQ(h.soundPositionCount, 1u);
    size_t at = 88 + 3 * 23;
    // The table of sequence numbers comes before the effects and is in ascending order, 0, 2,
    // 0x10000, although the effects were stored as 2, missing, any, 0. The records are sorted
    // along with it, so entry i of both belongs together.
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at), 0u);
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 4), 2u);
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 8), 0x10000u);
    at += 12;
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 4), 4u);       // name of the first kept effect
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 18), 30u);     // order of the second
    // The stored order of this effect was 99; it is replaced by 0 because the effect is not tied
    // to one sequence.
    EXPECT_EQ(ModelTestRead<uint32_t>(c, at + 36), 0u);      // order of the any-sequence effect
    EXPECT_EQ(c.size(), at + 3 * 18 + 12);
}

TEST(ModelDecomp, TablesEventsAndPairsInTheLoadersOrder) {
    MdlAnimationDesc a;
    MdlBytes events;
    MdlPutU32(&events, 2);
    // Events are stored in columns, first all the words and then all the bytes, and stay that way
    // in the output: 2 × 4 + 2 × 1 = 10 bytes, with the count moved to the header.
    for (uint32_t w : {10u, 20u}) MdlPutU32(&events, w);
    MdlPutU8(&events, 1);
    MdlPutU8(&events, 2);
    a.sections[0x100] = events;
    MdlBytes pairs;
    MdlPutU32(&pairs, 1);
    MdlPutU32(&pairs, 0xAA);
    MdlPutU8(&pairs, 3);
    MdlPutU8(&pairs, 4);
    a.sections[0x8000] = pairs;
    MdlBytes keysC;
    MdlPutU32(&keysC, 1);
    MdlPutU32(&keysC, 0x77);
    MdlPutU32(&keysC, 2);
    keysC.resize(keysC.size() + 10, 6);
    a.sections[0x2000] = keysC;
    ModelExpanded r = ModelTestExpand(ModelTestFile({}, MdlBuildAnimation(a)));
    ASSERT_EQ(r.ok, 1u);
    const MdlBytes& c = r.bloated[4001];
    MdlAnimHeaderEx h = ModelTestRead<MdlAnimHeaderEx>(c, 0);
    EXPECT_EQ(h.eventCount, 2);
    EXPECT_EQ(h.eventPairCount, 1);
    EXPECT_EQ(h.keyTablesC, 1);
    EXPECT_EQ(ModelTestRead<uint32_t>(c, 88), 10u);
    EXPECT_EQ(c[88 + 8], 1);
    // The key table, 8 + 10 bytes, lies between the 10 bytes of events and the pairs, although it
    // was added to the description last. The output order is fixed by the format, so the pairs
    // start at 116.
    size_t pairsAt = 88 + 10 + 8 + 10;
    EXPECT_EQ(ModelTestRead<uint32_t>(c, pairsAt), 0xAAu);
    // The two bytes of a pair are widened to full words, so a stored pair of 6 bytes grows to 12.
    EXPECT_EQ(ModelTestRead<uint32_t>(c, pairsAt + 4), 3u);
    EXPECT_EQ(ModelTestRead<uint32_t>(c, pairsAt + 8), 4u);
    EXPECT_EQ(c.size(), pairsAt + 12);
}

// ---- Small chunks -------------------------------------------------------------------------

TEST(ModelDecomp, SmallChunks) {
    std::map<uint32_t, MdlBytes> more;
    more[3003] = MdlBuildNameList({u"wall.dds", u"roof.dds"});
    more[3006] = {1, 0, 0, 0, 9, 9};
    MdlBytes collision = {2, 0, 0, 0, 1, 0, 0, 0};
    collision.resize(collision.size() + 16, 4);
    more[3002] = collision;
    MdlBytes keyed = {1, 0, 0, 0, 1, 0, 0, 0, 0x33, 0, 0, 0, 1, 0, 0, 0};
    keyed.resize(keyed.size() + 16, 8);
    more[3007] = keyed;
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(MdlGeometryDesc()), {}, more));
    ASSERT_EQ(r.ok, 1u);
    // The name list loses its 4-byte version word, while the other three chunks are checked to
    // come through whole.
    EXPECT_EQ(r.bloated[4005], MdlBytes(more[3003].begin() + 4, more[3003].end()));
    EXPECT_EQ(r.bloated[4009], more[3006]);
    EXPECT_EQ(r.collision[4004], collision);
    EXPECT_EQ(r.collision[4011], keyed);

    struct Bad {
        uint32_t chunk;
        MdlBytes bytes;
        uint32_t ok;
        uint32_t output;
    } cases[] = {
        {3003, {2, 0, 0, 0, 0, 0, 0, 0}, 0, 4005},           // wrong version
        {3006, {2, 0, 0, 0}, 0, 4009},
        {3002, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 4004},           // version 2 required
        {3002, {2, 0, 0, 0, 2, 0, 0, 0, 1}, 0, 4004},        // records do not fit
        {3007, {1, 0, 0, 0}, 1, 4011},                       // fewer than 5 bytes: nothing
        {3007, {1, 0, 0, 0, 0, 0, 0, 0}, 0, 4011},           // n = 0
        {3007, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5}, 0, 4011},
    };
    for (const Bad& b : cases) {
        std::map<uint32_t, MdlBytes> m;
        m[b.chunk] = b.bytes;
        ModelExpanded x = ModelTestExpand(ModelTestFile({}, {}, m));
        EXPECT_EQ(x.ok, b.ok) << b.chunk;
        // Some outputs belong to the `bloated` map and others to `collision`, so both are
        // searched. The short 3007 chunk is the one case that succeeds, yet it must leave no
        // output either.
        EXPECT_EQ(x.bloated.count(b.output) + x.collision.count(b.output), 0u) << b.chunk;
    }
}

TEST(ModelFvf, FormatWordsAndComparison) {
    EXPECT_EQ(ModelFvfFromGeoset(0, 0, 0, 0), 0x5u);
    EXPECT_EQ(ModelFvfFromGeoset(2, 1, 1, 1), 0x3037u);
    // The texture bits move from 0x30 to 0x300 and the bits 0x3000 move to 0x30, while the low
    // digit stays. The two words use the same bits for different things and must not be
    // interchanged.
    EXPECT_EQ(ModelFvfToGrFvf(0x3037u), 0x0337u);
    // Sizes from the components always match the renderer's layout.
    for (uint32_t u = 0; u <= 8; ++u)
        for (uint32_t bits = 0; bits < 8; ++bits) {
            uint32_t f = ModelFvfFromGeoset(u, bits & 1, bits & 2, bits & 4);
            // Position and normal always take 24 bytes. With two texture sets and all three
            // optional parts the size is 24 + 16 + 12 + 12 + 4 = 68.
            uint32_t size = 24 + 8 * u + ((bits & 1) ? 12 : 0) + ((bits & 2) ? 12 : 0) + ((bits & 4) ? 4 : 0);
            EXPECT_EQ(GrFvfVertexSize(ModelFvfToGrFvf(f)), size);
        }
    float a[10] = {0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 1, 1}, b[10];
    std::memcpy(b, a, sizeof a);
    b[9] += 1.0f / 512;
    EXPECT_EQ(ModelVertexUvEqual(0x0305, 40, a, b), 1u);
    // The second step adds to the first, so the difference is now 5 / 512, about 0.0098. The
    // tolerance lies somewhere between that and 1 / 512, and `b[9]` is the V of the second set, so
    // the later sets are compared too.
    b[9] += 1.0f / 128;
    EXPECT_EQ(ModelVertexUvEqual(0x0305, 40, a, b), 0u);
}

} // namespace

namespace {

TEST(ModelDecomp, ReducedLevelBeyondSixteenBitsFailsTheGeoset) {
    // 110 x 100 quads: more than 65,534 indices, which no reduction under a tiny threshold shrinks.
    MdlGeosetDesc g;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    ModelTestSphere(101, 110, &positions, &indices);
    ASSERT_GT(indices.size(), 65534u);
    g.positions = positions;
    g.indices = indices;
    g.normals.assign(positions.size() / 3, MdlPackUnitVector(0, 0, 1));
    g.groupCounts = {uint16_t(positions.size() / 3)};
    g.groupBones = {1};
    g.boneRefs = {0};
    MdlGeometryDesc geo;
    geo.geosets = {g};
    // The full list may hold more than 65,534 indices; the limit applies to a level made by
    // reduction. Target 0 asks for no such level, whereas the negative target below does ask for
    // one and then allows no collapse.
    EXPECT_EQ(ModelTestExpand(ModelTestFile(MdlBuildGeometry(geo))).ok, 1u); // no reduction asked
    geo.target1 = -1.0f; // no collapse is cheaper: the level keeps every index
    HvLogLines log;
    ModelExpanded r = ModelTestExpand(ModelTestFile(MdlBuildGeometry(geo)));
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.bloated.count(4000), 0u);
    EXPECT_EQ(HvLogLines::Count(L"more than 65534 indices"), 1u);
}

} // namespace

namespace {

TEST(ModelDecomp, LaterRotationKeysFollowTheirPredecessor) {
    // Find two angle triples whose quaternions point opposite ways, and check that the second
    // key is stored negated so that both lie on one side.
    const float scale = float(2.0 * 3.14159265358979323846 / 65535.0), pi = float(3.14159265358979323846);
    auto quat = [&](const uint16_t w[3], float q[4]) {
        EulerToQuaternion(q, w[0] * scale - pi, w[1] * scale - pi, w[2] * scale - pi);
    };
    uint16_t first[3] = {32768, 32768, 32768}, second[3] = {0, 0, 0};
    float q0[4], q1[4];
    quat(first, q0);
    bool found = false;
    // The counter has 32 bits so that the step after 61485 gives 65584 and ends the loop instead
    // of wrapping to a small value.
    for (uint32_t a = 0; a < 65536 && !found; a += 4099) {
        second[0] = uint16_t(a);
        second[1] = uint16_t(65535 - a);
        quat(second, q1);
        // The margin of -0.1 keeps the pair clearly on opposite sides, so the sign test in the
        // expansion cannot be decided by rounding.
        found = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3] < -0.1f;
    }
    // Without such a pair the checks below would still pass, but no key would have been negated
    // and the rule would go untested.
    ASSERT_TRUE(found);
    MdlAnimationDesc an;
    an.hasBones = true;
    MdlBoneDesc b;
    b.rotationTimes = {0, 10};
    b.rotations = {first[0], first[1], first[2], second[0], second[1], second[2]};
    an.bones = {b};
    ModelExpanded r = ModelTestExpand(ModelTestFile({}, MdlBuildAnimation(an)));
    ASSERT_EQ(r.ok, 1u);
    float s0[4], s1[4];
    std::memcpy(s0, r.bloated[4001].data() + 88 + 16 + 6 + 8, 16);
    std::memcpy(s1, r.bloated[4001].data() + 88 + 16 + 6 + 8 + 16, 16);
    float sign0 = q0[3] < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s0[k], sign0 * q0[k]);
    // The second key is compared with the first as stored, after its own possible change of sign,
    // and not with the raw `q0`. Using the raw value would predict the wrong sign whenever the
    // first key had been negated.
    float dot = s0[0] * q1[0] + s0[1] * q1[1] + s0[2] * q1[2] + s0[3] * q1[3];
    float sign1 = dot < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s1[k], sign1 * q1[k]);
    EXPECT_GE(s0[0] * s1[0] + s0[1] * s1[1] + s0[2] * s1[2] + s0[3] * s1[3], 0.0f);
}

} // namespace

#include "Engine/Model/MeshReduce.h"

namespace {

TEST(ModelDecomp, TheNinetyPercentRuleAtBothSides) {
    // A sphere with its radius varied from vertex to vertex, so that collapse costs differ.
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    ModelTestSphere(8, 12, &positions, &indices);
    uint32_t seed = 7;
    for (size_t v = 0; v < positions.size() / 3; ++v) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed divided by 2^24 give a value from 0 up to 1, so the radius
        // grows by a factor between 1 and 1.3. The fixed start value makes the shape the same on
        // each run.
        float f = 1.0f + float(seed >> 8) / 16777216.0f * 0.3f;
        for (int k = 0; k < 3; ++k) positions[3 * v + k] *= f;
    }
    auto model = [&](float target) {
        MdlGeosetDesc g;
        g.positions = positions;
        g.indices = indices;
        g.normals.assign(positions.size() / 3, MdlPackUnitVector(0, 0, 1));
        g.groupCounts = {uint16_t(positions.size() / 3)};
        g.groupBones = {1};
        g.boneRefs = {0};
        MdlGeometryDesc geo;
        geo.target1 = target;
        geo.geosets = {g};
        return ModelTestFile(MdlBuildGeometry(geo));
    };
    MeshReduceAdjacency adj;
    // The reducer is run here directly, on positions alone with a stride of 12, to learn which
    // thresholds fall on either side of the limit. Its counts are later compared exactly with
    // those of the expansion, so both have to work on the same mesh.
    MeshReduceBuildAdjacency(12, uint32_t(positions.size() / 3), positions.data(), uint32_t(indices.size()),
                             indices.data(), 0.1f, &adj);
    // Thresholds whose reduction keeps more than 90 % (but not all) and less than 90 %.
    float keepsMost = 0, keepsLess = 0;
    uint32_t mostCount = 0, lessCount = 0;
    for (float t = 1e-6f; t < 1e6f && (!keepsMost || !keepsLess); t *= 1.05f) {
        Array<uint16_t> out;
        MeshReduceToTarget(GrFvfPosition, uint32_t(positions.size() / 3), positions.data(), uint32_t(indices.size()),
                           indices.data(), 0, nullptr, adj, t, 100, 100, &out);
        double ratio = double(out.Count()) / double(indices.size());
        // A threshold that collapses nothing also has a ratio above 0.9, so the count must have
        // dropped as well. Otherwise the test could pass without a reduced list ever having been
        // rejected.
        if (!keepsMost && out.Count() < indices.size() && ratio >= 0.9) {
            keepsMost = t;
            mostCount = out.Count();
        }
        if (!keepsLess && ratio < 0.9) {
            keepsLess = t;
            lessCount = out.Count();
        }
    }
    ASSERT_NE(keepsMost, 0.0f);
    ASSERT_NE(keepsLess, 0.0f);
    for (auto [target, count, stored] : {std::tuple{keepsMost, mostCount, false}, std::tuple{keepsLess, lessCount, true}}) {
        ModelExpanded r = ModelTestExpand(model(target));
        ASSERT_EQ(r.ok, 1u);
        MdlGeoset h = ModelTestRead<MdlGeoset>(r.bloated[4000], 84);
        // For the first threshold the reducer does shorten the list, but by too little, so the
        // result is thrown away and the full count is reported. For the second, the count must
        // equal the one found by the direct call.
        EXPECT_EQ(h.level1Count, stored ? count : h.indexCount) << target;
        EXPECT_EQ(h.level2Count, h.level1Count);
    }
}

} // namespace
