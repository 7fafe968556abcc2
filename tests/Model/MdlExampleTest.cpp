// The mdl tool's example descriptions: each builds a stored file that expands completely, that
// dumps to a description building the same bytes, and that carries what its text promises.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFvf.h"
#include "tests/Model/ModelTestSupport.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_example_test {

namespace {

// The tests here work in a loop of text, stored bytes and expansion: a description is parsed and
// built, the bytes are dumped back to text, and that text must build identical bytes. Build is the
// entry to that loop and ModelTestExpand the way to look at the expanded chunks. A parse error is
// recorded through EXPECT_TRUE, which does not stop the test, so the build still runs on whatever
// the parse left in the description. Later checks read fields at byte offsets worked out by hand,
// so they depend on the exact description texts used.
MdlBytes Build(const char* text) {
    MdlDescription d;
    std::string error;
    EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
    return MdlBuildDescription(d);
}

// Finds an example by exact name. An unknown name gives an empty text and no failure here, so a
// renamed example shows up only in the checks of the caller.
const char* Example(const char* name) {
    for (unsigned i = 0; i < kModelExampleCount; ++i)
        if (std::string(kModelExamples[i].name) == name) return kModelExamples[i].text;
    return "";
}

TEST(ModelExamples, BuildDumpRebuildAndExpand) {
    for (unsigned i = 0; i < kModelExampleCount; ++i) {
        // Build's own failure message has no example name, so the trace adds it to each failure in
        // this pass.
        SCOPED_TRACE(kModelExamples[i].name);
        MdlBytes file = Build(kModelExamples[i].text);
        std::string text, error;
        ASSERT_TRUE(MdlDump(file.data(), file.size(), &text, &error)) << error;
        // The bytes are compared, not the texts: a dump may word the description differently from
        // the example as long as it builds the same file.
        EXPECT_EQ(Build(text.c_str()), file);
        ModelExpanded r = ModelTestExpand(file);
        EXPECT_EQ(r.ok, 1u);
        EXPECT_EQ(r.bloated.count(4000), 1u);
        EXPECT_EQ(r.bloated.count(4001), 1u);
        std::string listing;
        EXPECT_TRUE(MdlList(file.data(), file.size(), &listing, &error));
    }
}

TEST(ModelExamples, WhatTheyCarry) {
    ModelExpanded box = ModelTestExpand(Build(Example("box")));
    MdlGeometryHeaderEx h = ModelTestRead<MdlGeometryHeaderEx>(box.bloated[4000], 0);
    EXPECT_EQ(h.geosetCount, 3u);
    // The 16 bytes fit seven characters and a terminator at two bytes each, after a leading 4
    // bytes.
    EXPECT_EQ(box.bloated[4005].size(), 4u + 16u); // one name, "box.dds"

    ModelExpanded strip = ModelTestExpand(Build(Example("strip")));
    // Gives byte 92. The offset holds only while this example has a single texture group with no
    // texture references.
    const size_t geoset = 84 + 8; // header, one texture group without textures
    MdlGeoset g = ModelTestRead<MdlGeoset>(strip.bloated[4000], geoset);
    uint32_t gr = ModelFvfToGrFvf(g.fvf);
    // Must stop the test if absent, since the item offset below means nothing for a vertex format
    // without a matrix index.
    ASSERT_TRUE(gr & GrFvfMatrixIndex);
    // The vertices follow the 36-byte geoset head and its 16-bit indices, hence two bytes for each
    // index.
    size_t vertices = geoset + 36 + 2 * g.indexCount;
    // Reads the matrix index of the eighth vertex (index 7), which must be 1 and not 0, so the
    // example really uses more than one matrix.
    EXPECT_EQ(ModelTestRead<uint32_t>(strip.bloated[4000], vertices + 7 * GrFvfVertexSize(gr) +
                                                               GrFvfItemOffset(gr, GrFvfMatrixIndex)),
              1u);
    MdlAnimHeaderEx a = ModelTestRead<MdlAnimHeaderEx>(strip.bloated[4001], 0);
    EXPECT_EQ(a.boneCount, 2u);
    EXPECT_EQ(a.stored.sequenceCount, 2u);

    ModelExpanded prop = ModelTestExpand(Build(Example("prop")));
    h = ModelTestRead<MdlGeometryHeaderEx>(prop.bloated[4000], 0);
    EXPECT_EQ(h.lightCount, 1);
    EXPECT_EQ(h.lightAnimCount, 1);
    EXPECT_EQ(h.emitterCount, 1u);
    EXPECT_EQ(h.emitterLayerCount, 1u);

    ModelExpanded cloth = ModelTestExpand(Build(Example("cloth")));
    const MdlBytes& c = cloth.bloated[4000];
    // Gives byte 109, valid only for this example's material tables; a change to its materials
    // moves the cloth record.
    size_t at = 84 + 17 + 8; // header, material tables, cloth section head
    MdlCloth x = ModelTestRead<MdlCloth>(c, at);
    EXPECT_EQ(x.vertexCount, 20);
    EXPECT_EQ(x.lockedCount, 4u);
    EXPECT_GT(x.constraintCount, 0);
    // Equals the 20 vertices less the 4 locked ones.
    EXPECT_EQ(x.weightCount, 16);
}

} // namespace

namespace {

// Dumping must also work on what decompression produces, not just on stored files. One
// ModelDecompress call fills two streams, and each is saved and dumped on its own.
TEST(ModelExamples, DumpListsAnExpandedStream) {
    MdlBytes file = Build(Example("strip"));
    HRiff stored = RiffOpen(0, uint32_t(file.size()), file.data());
    HRiff bloated = RiffCreate(2), collision = RiffCreate(2);
    ASSERT_EQ(ModelDecompress(L"strip.mdl", stored, bloated, collision), 1u);
    Array<uint8_t> bytes;
    RiffSave(bloated, &bytes);
    std::string text, error;
    ASSERT_TRUE(MdlDump(bytes.Data(), bytes.Count(), &text, &error)) << error;
    EXPECT_NE(text.find("chunk 4000"), std::string::npos);
    EXPECT_NE(text.find("geosets 1"), std::string::npos);
    EXPECT_NE(text.find("bones 2"), std::string::npos);
    EXPECT_NE(text.find("sequences 2"), std::string::npos);
    // The array is used again for the second stream, so it is emptied first to keep the dump below
    // to the collision data alone.
    bytes.Truncate(0);
    RiffSave(collision, &bytes);
    ASSERT_TRUE(MdlDump(bytes.Data(), bytes.Count(), &text, &error)) << error;
    EXPECT_NE(text.find("chunk 4012"), std::string::npos);
    RiffClose(stored);
    RiffClose(bloated);
    RiffClose(collision);
}

} // namespace

namespace {

TEST(ModelExamples, EmptyAndTypedSectionsRoundTrip) {
    // The checks after the loop pick texts by position (1, 2, 4 and 5), so new cases belong at the
    // end. The cases cover raw sections, lists with no entries such as a bare visobject, and the
    // typed form of many sections.
    const char* texts[] = {
        "geometry\n  section 0x2 00000000\n  section 0x100 00000000\nend\n"
        "animation\n  section 0x8 00000000\n  section 0x100 00000000\nend\n",
        "geometry\n  light 1 1 2 3 0.5 1 2 0102030405060708090a0b0c\n  visobject 0:0 1:0\n  visobject\nend\n"
        "animation\n  link 1 0.25 0 0 0 0\n  event 10 3\n  event 20 4\nend\n",
        "animation\n  sequence 5 0 10 0 0 0 0\n  sound 3 5 0 1 100 -1 2 -3\n  soundpos 0102030405060708090a0b0c\n"
        "  texanims 7\n  texanim 0 0 0 1 2\n    tt 0 0 0 0\n    tt 100000 1 0 0\n    ts 5 1 1 1\n"
        "  vistrack 1 2 0 1 1 0\n  boneset 0 0 0 1 2\n  track color 1 0:ff0000ff 10:00ff00ff\n"
        "  track c 2 0:01\n  track d 3 5:000102030405060708090a0b0c0d0e0f\n  track a 4 0:01020304\n"
        "  track b 5 1:01020304\n  eventpair 9 1 2\nend\n",
        "animation\n  sequence 5 0 10 0 0 0 0\n  sound 3 5 300 1 100 0 0 0\nend\n",
        "geometry\n  blit 1\n  texgroup 3 2 7 1\n    texref 0x8001 -2 4 5 0 2\n    texref 2 0 0 1 1 0\n"
        "  texgroup 0 0 0 0\n  material 1 0 9\n    matref 4 1 3\n    controller 1 2 glow\n"
        "    controller 3 4 tint\n    value 5 0\n  material 0 1 0\nend\n",
        "geometry\n  lightanim 1 0\n    lcolor 0 255 0 0\n    lcolor 1 0 255 0\n    lrange1 0.5 30\n"
        "  hitindices 0 1 2\n  hitpositions 0 0 0 1 0 0 0 1 0\n"
        "  emitter 00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000\n  layer 0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000\n"
        "  obstacle 000102030405060708090a0b0c0d0e0f 7 2\n  obstacle 00000000000000000000000000000000 1 3\n"
        "  lightning 000000000000000000000000000000000000000000000000000000000000000000000000000000000100000001000000\n  lsource 000000000000000000000000000000000000000000000000\n  ltarget 00000000000000000000000000000000\n  streak 00000000000000000000000000000000\n  endpoint 000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000\n"
        "  secondary 4\n    secpositions 1 2 3\n    secindices 0 0\nend\n",
    };
    // Every text goes through the same round trip and must also expand; the checks after the loop
    // then look at where particular values ended up.
    for (const char* t : texts) {
        MdlBytes file = Build(t);
        std::string text, error;
        ASSERT_TRUE(MdlDump(file.data(), file.size(), &text, &error)) << error;
        EXPECT_EQ(Build(text.c_str()), file) << text;
        EXPECT_EQ(ModelTestExpand(file).ok, 1u);
    }
    // Events become a times column and a kinds column.
    MdlBytes file = Build(texts[1]);
    HRiff riff = RiffOpen(0, uint32_t(file.size()), file.data());
    // Takes the animation chunk as stored, before any expansion, because the column layout checked
    // below is that of the stored form.
    MdlBytes anim = ModelTestChunk(riff, 3001);
    RiffClose(riff);
    // Gives byte 72: the 44-byte header, then a 4-byte count and the one 24-byte link, whose six
    // values take four bytes each.
    size_t events = 44 + 4 + 24;
    EXPECT_EQ(ModelTestRead<uint32_t>(anim, events), 2u);
    // The count is at 72 and the times 10 and 20 are at 76 and 80, so this reads the second time.
    // The kinds follow from 84 as single bytes, 3 and then 4.
    EXPECT_EQ(ModelTestRead<uint32_t>(anim, events + 8), 20u);
    EXPECT_EQ(anim[events + 12], 3);
    EXPECT_EQ(anim[events + 13], 4);
    // The texture animation's key times were encoded: the expansion decodes them.
    ModelExpanded typed = ModelTestExpand(Build(texts[2]));
    MdlAnimHeaderEx h = ModelTestRead<MdlAnimHeaderEx>(typed.bloated[4001], 0);
    EXPECT_EQ(h.texAnimCount, 1u);
    // Comes straight from the number on the "texanims 7" line, while the count above comes from
    // the texanim entries.
    EXPECT_EQ(h.texAnimWord, 7u);
    EXPECT_EQ(h.soundCount, 1u);
    EXPECT_EQ(h.keyTablesC, 1);
    EXPECT_EQ(h.colorTrackCount, 1);
    EXPECT_EQ(h.eventPairCount, 1);
    EXPECT_EQ(h.visTrackCount, 1u);
    EXPECT_EQ(h.boneSetCount, 1);
    // The typed material tables make the header's counts and the column layout.
    MdlBytes tables = Build(texts[4]);
    HRiff t4 = RiffOpen(0, uint32_t(tables.size()), tables.data());
    MdlBytes geo = ModelTestChunk(t4, 3000);
    RiffClose(t4);
    MdlGeometryHeader gh = ModelTestRead<MdlGeometryHeader>(geo, 0);
    EXPECT_EQ(gh.texGroupCount, 2);
    EXPECT_EQ(gh.texGroupRefCount, 2);
    EXPECT_EQ(gh.binMaterialCount, 2);
    EXPECT_EQ(gh.binMaterialRefCount, 1);
    EXPECT_EQ(gh.controllerCount, 2);
    EXPECT_EQ(gh.valueCount, 1);
    // Adds up to 140: the header, two groups of 8, two references of 10, two materials of 9, one
    // 4-byte material reference, two controllers of 8, the names "glow" and "tint" with a
    // terminator each, and one value of 8.
    EXPECT_EQ(geo.size(), 48 + 16 + 2 * 10 + 18 + 4 + 16 + 10 + 8);
    // Byte 68: the two references store their flags first, two bytes each, so the first coordinate
    // comes 4 bytes into the columns. The cast is needed because the stored byte is unsigned and
    // would read as 254.
    EXPECT_EQ(int8_t(geo[48 + 16 + 4]), -2); // the coordinate column after the flags column
    ModelExpanded more = ModelTestExpand(Build(texts[5]));
    MdlGeometryHeaderEx mh = ModelTestRead<MdlGeometryHeaderEx>(more.bloated[4000], 0);
    EXPECT_EQ(mh.lightAnimCount, 1);
    // Three indices over three positions make one hit test triangle.
    EXPECT_EQ(mh.hitTestCount, 1);
    EXPECT_EQ(mh.obstacleCount, 2u);
    // The total is 216 bytes; the last term fits the two obstacles at 24 bytes each.
    EXPECT_EQ(mh.emitterBytes, 88u + 80u + 48u);
    EXPECT_EQ(mh.lightningCount, 1);
    EXPECT_EQ(mh.streakCount, 1);
    EXPECT_EQ(mh.streakEndpointCount, 1);
    EXPECT_EQ(mh.secondaryCount, 1);
    // A section given both typed and as bytes is refused.
    MdlDescription d;
    std::string error;
    // The typed light line and the raw section 0x2 describe the same section, so neither could win
    // without silently dropping the other. The message is checked too, so that a refusal for
    // another reason does not pass.
    EXPECT_FALSE(MdlParse("geometry\n  light 0 1 1 1 1 1 1\n  section 0x2 00000000\nend\n", &d, &error));
    EXPECT_NE(error.find("given twice"), std::string::npos);
    // The same rule for the material tables: a materials line cannot be combined with typed
    // texture groups.
    EXPECT_FALSE(MdlParse("geometry\n  materials 1 0 0 1 0 0\n  texgroup 0 1 0 0\nend\n", &d, &error));
    EXPECT_FALSE(MdlParse("geometry\n  texgroup 0 1 0 0\n    texref 1 0 0 0 0 5\nend\n", &d, &error)); // no blit
}

} // namespace

namespace {

TEST(ModelExamples, DumpKeepsCodesTheBuilderWouldWriteOtherwise) {
    // A geoset whose U runs are split ({1, 2} over one whole part) and a bone whose first key
    // time uses two bytes where one would do: both still dump to a description that builds
    // the same bytes (given as bytes), and still expand.
    MdlGeosetDesc g;
    g.indices = {0, 1, 2};
    g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    g.normals.assign(3, MdlPackUnitVector(0, 0, 1));
    g.texSets = 1;
    // All three vertices share U 0.5 and V 0, so the builder needs just one run of three for each,
    // which leaves a run to split by hand.
    g.uv = {0.5, 0, 0.5, 0, 0.5, 0};
    g.groupCounts = {3};
    g.groupBones = {1};
    g.boneRefs = {0};
    MdlBytes stored = MdlBuildGeoset(g);
    // Gives byte 86: the 32-byte geoset head, three 16-bit indices, nine position floats and three
    // 4-byte normals.
    size_t runs = 32 + 6 + 36 + 12;
    // Guards the hand-made offset: if the layout moves, the test stops here and does not patch
    // unrelated bytes.
    ASSERT_EQ(ModelTestRead<uint16_t>(stored, runs), 1); // p = 1, run {3}
    MdlBytes split(stored.begin(), stored.begin() + runs);
    // Eight words replace the builder's six (1, 1, 3, 3, 0, 0). The U runs 1 and 2 still cover
    // three vertices and both have whole part 0, so the decoded coordinates stay the same.
    for (uint16_t w : {uint16_t(2), uint16_t(1), uint16_t(1), uint16_t(2), uint16_t(3), uint16_t(0), uint16_t(0),
                       uint16_t(0)})
        MdlPutU16(&split, w); // p = 2, q = 1, U runs {1, 2}, V runs {3}, U wholes {0, 0}, V wholes {0}
    // Skips the 12 bytes of the six replaced words and keeps the rest of the geoset as built.
    split.insert(split.end(), stored.begin() + runs + 12, stored.end());
    MdlBytes geometry = MdlBuildGeometry(MdlGeometryDesc());
    // Marks section 0x8 as present in the header flags. The description was empty, so the count
    // and the geoset can simply be appended after it.
    geometry[8] |= 0x8;
    MdlPutU32(&geometry, 1);
    MdlPutBytes(&geometry, split);

    MdlAnimationDesc a;
    a.hasBones = true;
    MdlBoneDesc b;
    b.translationTimes = {5};
    b.translations = {0, 0, 0};
    a.bones = {b};
    MdlBytes anim = MdlBuildAnimation(a);
    // Gives byte 74, where the code of the bone's only key time, 5, is stored; the assert below
    // confirms it.
    size_t code = 44 + 8 + 22;
    ASSERT_EQ(anim[code], 0x45);
    // Only the top bit changes from 0x45, and the low bits still hold 5. The longer form needs its
    // second byte directly behind, so the 0x00 is inserted at the next position.
    anim[code] = 0xC5;
    anim.insert(anim.begin() + code + 1, 0x00);

    MdlBytes file = ModelTestFile(geometry, anim);
    ASSERT_EQ(ModelTestExpand(file).ok, 1u);
    std::string text, error;
    ASSERT_TRUE(MdlDump(file.data(), file.size(), &text, &error)) << error;
    // The space at the end of the search text matters: without it, "0x8" would also match 0x80,
    // and "0x10" below would match 0x100.
    EXPECT_NE(text.find("section 0x8 "), std::string::npos);
    EXPECT_NE(text.find("section 0x10 "), std::string::npos);
    // Had the dump used typed lines, the builder would have written its own shorter codes and the
    // bytes would differ.
    EXPECT_EQ(Build(text.c_str()), file);
}

} // namespace

} // namespace model_mdl_example_test
