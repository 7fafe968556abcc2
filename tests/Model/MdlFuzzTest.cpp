// Damaged model files through the expanders: cut, flipped and counts raised. Nothing may crash,
// assert or read past a chunk; a file either expands or fails with its report.
#include "tests/Model/ModelTestSupport.h"
#include "tests/support/HvFuzz.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds the model file that the tests below damage, with geometry, cloth, materials, bones, a
// sequence, visibility and three further chunks, so that a random change can land in many kinds of
// record. The section bytes are written by hand, and the counts beside them have to match.
MdlBytes Sample() {
    MdlGeometryDesc g;
    g.target1 = 1.0f;
    g.target2 = 5.0f;
    MdlGeosetDesc s;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    ModelTestSphere(4, 6, &positions, &indices);
    s.positions = positions;
    s.indices = indices;
    s.normals.assign(positions.size() / 3, MdlPackUnitVector(0, 0, 1));
    s.texSets = 1;
    for (size_t v = 0; v < positions.size() / 3; ++v) {
        s.uv.push_back(float(v) * 0.1f - 1.0f);
        s.uv.push_back(0.5f);
    }
    // The second count is the remainder, not another half, so the two groups add up to the vertex
    // count even when it is odd.
    s.groupCounts = {uint16_t(positions.size() / 6), uint16_t(positions.size() / 3 - positions.size() / 6)};
    s.groupBones = {1, 1};
    // Each of the two groups uses one bone, so there are two references, to the two bones the
    // animation defines below.
    s.boneRefs = {0, 1};
    s.seams = {0, 1, 2};
    g.geosets = {s};
    MdlBytes cloth;
    {
        // A 2 x 2 sheet with its top row locked.
        std::vector<float> p;
        std::vector<uint16_t> idx;
        ModelTestGrid(2, &p, &idx);
        MdlBytes r;
        for (uint32_t w : {1u, 1u, 0u}) MdlPutU32(&r, w);
        MdlPutU8(&r, 0);
        MdlPutU32(&r, 0);
        MdlPutU8(&r, 0);
        MdlPutU8(&r, 1);
        MdlPutU8(&r, 0);
        MdlPutU16(&r, 9);
        // The index count has to equal the number of indices written further down; both come from
        // idx. The 9 before it is the vertex count of a grid of 2 x 2 cells, 3 x 3.
        MdlPutU32(&r, uint32_t(idx.size()));
        MdlPutU16(&r, 3);
        MdlPutU8(&r, 0);
        MdlPutU16(&r, 1);
        MdlPutU32(&r, 1);
        MdlPutU32(&r, 0);
        for (int i = 0; i < 3; ++i) MdlPutU32(&r, 0);
        for (float x : p) MdlPutF32(&r, x);
        for (uint16_t i : idx) MdlPutU16(&r, i);
        MdlPutU16(&r, 5);
        MdlPutU8(&r, 128);
        // The size covers the record alone, not this word or the one after it.
        MdlPutU32(&cloth, uint32_t(r.size()));
        MdlPutU32(&cloth, 1);
        MdlPutBytes(&cloth, r);
    }
    g.sections[0x20] = cloth;
    // One texture group of one texture, one binary material with a controller and a value.
    g.texGroups = 1;
    // These counts describe the raw table bytes below. The group's byte 7 and the material's byte
    // 7 are 1 as well, for one reference and one controller.
    g.texGroupRefs = 1;
    g.binMaterials = 1;
    g.controllers = 1;
    g.values = 1;
    MdlBytes tables = {0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,   // group and its reference
                       2, 0, 5, 0, 0, 0, 0, 1, 1,                          // the material
                       1, 0, 0, 0, 2, 0, 0, 0, 'g', 'l', 'o', 'w', 0,      // its controller
                       3, 0, 0, 0, 4, 0, 0, 0};                            // its value
    g.sections[0] = tables;
    MdlAnimationDesc a;
    a.hasBones = true;
    MdlBoneDesc b;
    b.translationTimes = {0, 10, 30};
    // Three times need nine floats, three to a key; the two rotation times below have three 16-bit
    // values each.
    b.translations.assign(9, 1.0f);
    b.rotationTimes = {0, 20};
    b.rotations = {100, 200, 300, 60000, 5, 32768};
    a.bones = {b, b};
    MdlPutU32(&a.bounds, 0);
    for (int i = 0; i < 3; ++i) MdlPutF32(&a.bounds, 1);
    for (uint32_t w : {7u, 0u, 10u}) MdlPutU32(&a.sequences, w);
    a.sequences.resize(a.sequences.size() + 10, 0);
    MdlBytes vis;
    for (uint32_t w : {1u, 3u, 2u, 0u, 1u, 2u}) MdlPutU32(&vis, w);
    a.sections[0x80] = vis;
    std::map<uint32_t, MdlBytes> more;
    more[3003] = MdlBuildNameList({u"a.dds"});
    more[3002] = {2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    more[3007] = {1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    return ModelTestFile(MdlBuildGeometry(g), MdlBuildAnimation(a), more);
}

TEST(ModelFuzz, DamagedFilesNeverCrashTheExpanders) {
    MdlBytes sample = Sample();
    // The undamaged sample has to expand, or the loop would only exercise files that were refused
    // from the start.
    ASSERT_EQ(ModelTestExpand(sample).ok, 1u);
    HvFuzz fuzz(0x6d646c31);
    for (uint32_t i = 0; i < fuzz.Iterations(400); ++i) {
        MdlBytes bytes = fuzz.Mutate(sample);
        SCOPED_TRACE(fuzz.Describe(i));
        // The result is not checked, since a changed file may still be valid; the test is that the
        // call returns.
        ModelExpanded r = ModelTestExpand(bytes);
        (void)r;
    }
}

TEST(ModelFuzz, EveryCutOfTheGeometryChunkFailsCleanly) {
    MdlBytes sample = Sample();
    // Walk the stored chunks: every shorter 3000 or 3001 fails its chunk, never more.
    HRiff riff = RiffOpen(0, uint32_t(sample.size()), sample.data());
    ASSERT_NE(riff, HRiff::None);
    // Both chunks are taken out as byte vectors before the handle is closed, and the loops below
    // work on those.
    MdlBytes geometry = ModelTestChunk(riff, 3000), animation = ModelTestChunk(riff, 3001);
    RiffClose(riff);
    // Cuts of 5, 12, 19 and so on, staying below the full size because the whole chunk would
    // expand.
    for (size_t cut = 5; cut < geometry.size(); cut += 7) {
        MdlBytes g(geometry.begin(), geometry.begin() + cut);
        EXPECT_EQ(ModelTestExpand(ModelTestFile(g, animation)).ok, 0u) << cut;
    }
    for (size_t cut = 5; cut < animation.size(); cut += 3) {
        MdlBytes a(animation.begin(), animation.begin() + cut);
        ModelExpanded r = ModelTestExpand(ModelTestFile(geometry, a));
        EXPECT_EQ(r.ok, 0u) << cut;
        // A failed animation must not take the geometry with it: chunk 4000 is still delivered
        // although ok is 0.
        EXPECT_EQ(r.bloated.count(4000), 1u);
    }
}

} // namespace

#include "tools/mdl/MdlText.h"

namespace {

// The tool's reader of stored files against damaged files: it never crashes, and whatever it
// dumps builds the very same file again.
TEST(ModelFuzz, DumpOfDamagedFilesBuildsTheSameBytes) {
    MdlBytes sample = Sample();
    HvFuzz fuzz(0x6d646c32);
    uint32_t dumped = 0;
    for (uint32_t i = 0; i < fuzz.Iterations(300); ++i) {
        MdlBytes bytes = fuzz.Mutate(sample);
        SCOPED_TRACE(fuzz.Describe(i));
        std::string text, error;
        // A file the dump refuses is skipped. The count checked after the loop keeps the test from
        // passing when every file is refused.
        if (!MdlDump(bytes.data(), bytes.size(), &text, &error)) continue;
        ++dumped;
        MdlDescription d;
        ASSERT_TRUE(MdlParse(text, &d, &error)) << error;
        // The container is rebuilt in chunk order without empty chunks: compare chunk by chunk.
        HRiff a = RiffOpen(0, uint32_t(bytes.size()), bytes.data());
        MdlBytes rebuilt = MdlBuildDescription(d);
        HRiff b = RiffOpen(0, uint32_t(rebuilt.size()), rebuilt.data());
        // The dump may accept bytes that do not open as a container. There is nothing to compare
        // then, and the rebuilt file's handle still has to be closed.
        if (a == HRiff::None) {
            if (b != HRiff::None) RiffClose(b);
            continue;
        }
        ASSERT_NE(b, HRiff::None);
        for (uint32_t id = 3000; id <= 3009; ++id) EXPECT_EQ(ModelTestChunk(a, id), ModelTestChunk(b, id)) << id;
        RiffClose(a);
        RiffClose(b);
    }
    EXPECT_GT(dumped, 0u);
}

TEST(ModelFuzz, DamagedDescriptionsAreRefusedOrBuilt) {
    std::string text, error;
    // Pointer and length come from two separate calls, which relies on Sample building the same
    // bytes each time. Both temporaries live until the full expression ends, so the pointer holds
    // during the dump.
    ASSERT_TRUE(MdlDump(Sample().data(), Sample().size(), &text, &error));
    // The text becomes a byte vector so that the same Mutate can damage it.
    MdlBytes sample(text.begin(), text.end());
    HvFuzz fuzz(0x6d646c33);
    for (uint32_t i = 0; i < fuzz.Iterations(300); ++i) {
        MdlBytes bytes = fuzz.Mutate(sample);
        SCOPED_TRACE(fuzz.Describe(i));
        MdlDescription d;
        // Building the string from iterators keeps any zero bytes that the damage put in; a C
        // string would end at the first.
        if (MdlParse(std::string(bytes.begin(), bytes.end()), &d, &error)) {
            MdlBytes file = MdlBuildDescription(d);
            // A description that parses may still describe a broken model, so the expansion is run
            // without a check of its result.
            ModelTestExpand(file);
        } else {
            // A refusal has to name the place: the error begins with "line ".
            EXPECT_EQ(error.compare(0, 5, "line "), 0) << error;
        }
    }
}

} // namespace
