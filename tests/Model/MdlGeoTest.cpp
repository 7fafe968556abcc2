// The expanded geometry chunk: every section read and converted, the rules of a well-formed file
// checked with their load error codes, damaged chunks refused without reading past a record,
// and the rule that keeps flat or tiny models from becoming impostors.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlGeo.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tests/Model/ModelTestSupport.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvFuzz.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_geo_test {

namespace {

// What the geometry parser needs from one expanded file. The name counts are kept apart from the
// bytes, so a test can damage the geometry while the limits for name indices stay those of the
// intact file.
struct Chunks {
    MdlBytes geometry, animation;
    uint32_t textureNames = 0, materialNames = 0;
};

// The first word of a name chunk is its count. A chunk shorter than that word, such as one the
// file does not have, counts as no names.
uint32_t NameCount(const MdlBytes& chunk) { return chunk.size() >= 4 ? ModelTestRead<uint32_t>(chunk, 0) : 0; }

// Takes a description the whole way: text, file bytes, expanded chunks. It uses EXPECT because
// gtest's ASSERT cannot return from a function with a result, so after a failure the caller goes
// on with whatever came out. Chunks that are absent are created empty by the map's operator[] and
// give a name count of 0.
Chunks Expand(const std::string& text) {
    MdlDescription d;
    std::string error;
    EXPECT_TRUE(MdlParse(text, &d, &error)) << error;
    ModelExpanded x = ModelTestExpand(MdlBuildDescription(d));
    EXPECT_EQ(x.ok, 1u);
    return {x.bloated[4000], x.bloated[4001], NameCount(x.bloated[4005]), NameCount(x.bloated[4013])};
}

// Returns the parser's load code, where 0 means loaded and the tests compare the other values
// exactly.
uint32_t Parse(const Chunks& c, ModelGeometryData* g) {
    return ModelGeometryParse(c.geometry.data(), uint32_t(c.geometry.size()), c.textureNames, c.materialNames, g);
}

// An unknown name gives an empty text and not a null pointer, because callers build a std::string
// straight from the result.
const char* ExampleText(const char* name) {
    for (unsigned i = 0; i < kModelExampleCount; ++i)
        if (std::string(kModelExamples[i].name) == name) return kModelExamples[i].text;
    return "";
}

// Reads a copy of the head at the record's offset. The index is not checked, so callers first
// assert how many records there are.
MdlGeoset GeosetHead(const ModelGeometryData& g, size_t i) {
    return ModelTestRead<MdlGeoset>(g.geosets, g.geosetRecords[i].offset);
}

TEST(ModelGeometryParse, TheExamplesLoadWithTheirValuesConverted) {
    ModelGeometryData g;
    // The box: three geosets of one texture group, formats in the renderer's terms.
    ASSERT_EQ(Parse(Expand(ExampleText("box")), &g), 0u);
    ASSERT_EQ(g.geosetRecords.size(), 3u);
    EXPECT_EQ(GeosetHead(g, 0).fvf, uint32_t(GrFvfPosition | GrFvfNormal | 0x100));
    EXPECT_EQ(GeosetHead(g, 0).vertexCount, 8u);
    ASSERT_EQ(g.texGroups.size(), 1u);
    EXPECT_EQ(g.texGroups[0].sortOrder, 1u);
    EXPECT_EQ(g.texGroups[0].refCount, 1u);
    ASSERT_EQ(g.texRefs.size(), 1u);
    EXPECT_EQ(g.texRefs[0].blitId, 6u); // no blit column
    EXPECT_EQ(g.bonesNeeded, 1u);
    EXPECT_EQ(g.flags, 0u);

    // The prop: a light, its animation with times in units, an emitter on bone 0.
    ASSERT_EQ(Parse(Expand(ExampleText("prop")), &g), 0u);
    EXPECT_EQ(g.lightCount, 1u);
    ASSERT_EQ(g.lightAnimRecords.size(), 1u);
    const uint8_t* la = g.lightAnims.data() + g.lightAnimRecords[0].offset;
    const MdlLightAnimHead head = ModelTestRead<MdlLightAnimHead>(g.lightAnims, g.lightAnimRecords[0].offset);
    // Three keys are asserted before the three times are read, since those reads depend on the
    // count.
    ASSERT_EQ(head.keys[0], 3u);
    (void)la;
    // The times follow the head and a block of seven bytes per colour key, so their place moves
    // with colorKeys. Each time is four bytes.
    const size_t times = g.lightAnimRecords[0].offset + sizeof head + 7ull * head.colorKeys;
    EXPECT_EQ(ModelTestRead<uint32_t>(g.lightAnims, times), 0u);
    EXPECT_EQ(ModelTestRead<uint32_t>(g.lightAnims, times + 4), 50000u);
    EXPECT_EQ(ModelTestRead<uint32_t>(g.lightAnims, times + 8), 100000u);
    EXPECT_EQ(g.emitterCount, 1u);
    EXPECT_EQ(g.layerCount, 1u);
    EXPECT_EQ(g.visibilityRecords.size(), 1u);
    EXPECT_EQ(g.flags & kModelGeoFlagParticles, kModelGeoFlagParticles);

    // The cloth flag: one cloth record whose size follows from its head.
    ASSERT_EQ(Parse(Expand(ExampleText("cloth")), &g), 0u);
    ASSERT_EQ(g.clothRecords.size(), 1u);
    // With a single record, the record's size, the section's size and the size worked out from the
    // record's head must all agree.
    EXPECT_EQ(g.clothRecords[0].size, g.cloth.size());
    EXPECT_EQ(ModelClothRecordSize(g.cloth.data()), g.cloth.size());
    EXPECT_EQ(g.flags & kModelGeoFlagParticles, kModelGeoFlagParticles);
}

TEST(ModelGeometryParse, MaterialTablesAreConvertedAndTheirControllersRegistered) {
    // The columns of a texref are flags, coordinate index, transform slot, operation, name index
    // and blit; the last is there because of "blit 1". In the second one, 0x81 is name 1 in the
    // low seven bits plus the bit that makes it a cube texture. Both names used, 0 and 1, are
    // below the two that chunk 3003 lists.
    const std::string text = "geometry\n  blit 1\n"
                             "  texgroup 0x3 0x8 7 0\n    texref 0x9 -1 0 1 0 2\n    texref 0x8 0 0 12 0x81 5\n"
                             "  texgroup 0 0 0 2\n    texref 0x1 1 3 0 0 2\n"
                             "  material 0x1 0 9\n    matref 0x4 0 1\n    controller 1 2 mdlTestGlow\n"
                             "    value 3 0\n"
                             "end\nnames 3003 a.dds b.dds\nnames 3008 m.mat\n";
    ModelGeometryData g;
    ASSERT_EQ(Parse(Expand(text), &g), 0u);
    ASSERT_EQ(g.texGroups.size(), 2u);
    EXPECT_EQ(g.texGroups[0].materialWord, 0x80u | 0x20000u);
    EXPECT_EQ(g.texGroups[0].sortOrder, 11u);
    EXPECT_EQ(g.texGroups[0].value, 7u);
    EXPECT_EQ(g.texGroups[0].firstRef, 0u);
    // The first group owns two references, so the second group's begin at index 2.
    EXPECT_EQ(g.texGroups[1].firstRef, 2u);
    EXPECT_EQ(g.texGroups[1].shaderKind, 2u);
    ASSERT_EQ(g.texRefs.size(), 3u);
    // File flags 0x9 (bits 0 and 3) give 0x1 | 0x20: the group loads with bit 0.
    EXPECT_EQ(g.texRefs[0].flags, 0x21u);
    EXPECT_EQ(g.texGroups[0].loadFlags & 0x1, 0x1u);
    EXPECT_EQ(g.texRefs[0].coordIndex, -1);
    // Operations are translated, not copied: the file's 1 becomes 3 here, and 12 becomes 6 in the
    // next reference.
    EXPECT_EQ(g.texRefs[0].textureOp, 3u);
    // Blit numbers change too: 2 in the file becomes 1, 5 becomes 4, and the matref's 1 becomes 0
    // at the end of this test.
    EXPECT_EQ(g.texRefs[0].blitId, 1u);
    EXPECT_EQ(g.texRefs[1].blitId, 4u);  // cube blit kept for a cube texture
    EXPECT_EQ(g.texRefs[1].textureOp, 6u);
    EXPECT_EQ(g.texRefs[2].transformSlot, 3u);
    // A special coordinate without flag 0x800 marks the geometry.
    EXPECT_EQ(g.flags & kModelGeoFlagSpecialCoord, kModelGeoFlagSpecialCoord);
    ASSERT_EQ(g.binMaterials.size(), 1u);
    EXPECT_EQ(g.binMaterials[0].loadFlags & 0x1, 0x1u);
    EXPECT_EQ(g.binMaterials[0].value, 9u);
    // An end index, one past the material's last controller, so a first material with one
    // controller gives 1.
    EXPECT_EQ(g.binMaterials[0].endController, 1u);
    ASSERT_EQ(g.controllers.size(), 1u);
    // Asking for the same name again must give the id the parser stored, which shows that the
    // controller's name was registered as a material constant.
    EXPECT_EQ(g.controllers[0].constantId, GrMaterialConstantGet("mdlTestGlow"));
    EXPECT_EQ(g.controllers[0].second, 2u);
    ASSERT_EQ(g.binValues.size(), 1u);
    EXPECT_EQ(g.flags & kModelGeoFlagValueZero, kModelGeoFlagValueZero);
    EXPECT_EQ(g.binRefs[0].blitId, 0u);
}

// Files that break a rule of a well-formed file: each fails with its code and leaves nothing.
TEST(ModelGeometryParse, BrokenRulesGiveTheirLoadErrors) {
    // One triangle that uses material 0 without defining it. The case that adds it alone fails
    // with 14; the one that puts a texture group before it loads.
    const std::string geoset = "  geoset material=0\n    positions 0 0 0  1 0 0  0 1 0\n    normalv 0 0 1  0 0 1  0 0 1\n"
                               "    indices 0 1 2\n    groups 3:1\n    bones 0\n  end\n";
    const std::string names5 = "names 3003 a b c d e\n";
    // Several rows with code 0 sit just inside a limit that a neighbour crosses: with five names,
    // index 4 loads and 5 gives 11; coordinate index -3 loads and -4 gives 11. When a limit
    // changes, both rows of the pair have to move.
    const struct {
        const char* what;
        std::string text;
        uint32_t code;
    } cases[] = {
        {"name index below the count", "geometry\n  texgroup 0 0 0 0\n    texref 0 0 0 0 4\nend\n" + names5, 0},
        {"name index at the count", "geometry\n  texgroup 0 0 0 0\n    texref 0 0 0 0 5\nend\n" + names5, 11},
        {"name index past the count with flag bit 4", "geometry\n  texgroup 0 0 0 0\n    texref 0x10 0 0 0 5\nend\n" + names5, 0},
        {"shader kind 8", "geometry\n  texgroup 0 0 0 8\n    texref 0 0 0 0 0\nend\n" + names5, 11},
        {"coordinate index -3", "geometry\n  texgroup 0 0 0 0\n    texref 0 -3 0 0 0\nend\n" + names5, 0},
        {"coordinate index -4", "geometry\n  texgroup 0 0 0 0\n    texref 0 -4 0 0 0\nend\n" + names5, 11},
        {"material name out of range", "geometry\n  material 0 1 0\nend\nnames 3008 only.mat\n", 11},
        {"geoset of a missing material", "geometry\n" + geoset + "end\n", 14},
        {"geoset of a texture group", "geometry\n  texgroup 0 0 0 0\n" + geoset + "end\n", 0},
        {"light animation of a missing light",
         "geometry\n  light 0 1 2 3 1 0 0\n  lightanim 2 0\n    lintensity 0 1\n    lintensity 1 2\nend\n", 20},
        {"light animation track of one key",
         "geometry\n  light 0 1 2 3 1 0 0\n  lightanim 1 0\n    lintensity 0 1\nend\n", 20},
        {"light animation track going back",
         "geometry\n  light 0 1 2 3 1 0 0\n  lightanim 1 0\n    lintensity 1 1\n    lintensity 0.5 2\nend\n", 20},
        {"light animation that is well formed",
         "geometry\n  light 0 1 2 3 1 0 0\n  lightanim 1 0\n    lintensity 0 1\n    lintensity 0.5 2\nend\n", 0},
        {"visibility of an unknown kind", "geometry\n  visobject 6:0\nend\n", 28},
        {"visibility of a missing light", "geometry\n  visobject 1:0\nend\n", 28},
        {"visibility of a link location", "geometry\n  visobject 3:9\nend\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelGeometryData g;
        // Expand also expects the expander to accept the file, so each of these rules is enforced
        // by the geometry parser and not at expansion.
        EXPECT_EQ(Parse(Expand(c.text), &g), c.code);
        // A failed load must not leave parts behind: records read before the broken one are
        // dropped and the flags go back to 0.
        if (c.code) {
            EXPECT_TRUE(g.texGroups.empty() && g.geosetRecords.empty() && g.lightAnims.empty());
            EXPECT_EQ(g.flags, 0u);
        }
    }
}

// Counts that must add up, damaged in an expanded chunk (the group's reference count and the
// material's controller count are byte 7 of their records, which follow the 84-byte header).
TEST(ModelGeometryParse, CountsThatDoNotAddUpAreRefused) {
    // Each refused row has a partner that writes the true count of 2 over itself and loads. That
    // shows byte 91 really is the count and that the refusal comes from the changed value alone.
    const struct {
        const char* what;
        std::string text;
        uint8_t value;
        uint32_t code;
    } cases[] = {
        {"group references", "geometry\n  texgroup 0 0 0 0\n    texref 0 0 0 0 0\n    texref 0 0 0 0 0\nend\n"
                             "names 3003 a\n", 1, 11},
        {"group references as given", "geometry\n  texgroup 0 0 0 0\n    texref 0 0 0 0 0\n    texref 0 0 0 0 0\nend\n"
                                      "names 3003 a\n", 2, 0},
        {"controllers", "geometry\n  material 0 0 0\n    controller 1 2 a\n    controller 1 2 b\nend\nnames 3008 m\n",
         1, 11},
        {"controllers as given", "geometry\n  material 0 0 0\n    controller 1 2 a\n    controller 1 2 b\nend\nnames 3008 m\n",
         2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Chunks x = Expand(c.text);
        // The record starts at 84 and its count is 7 bytes in, so byte 91 has to exist before it
        // is overwritten.
        ASSERT_GT(x.geometry.size(), 91u);
        // Writing 1 leaves two entries in the section with only one claimed, and the parser
        // answers 11.
        x.geometry[91] = c.value;
        ModelGeometryData g;
        EXPECT_EQ(Parse(x, &g), c.code);
    }
}

TEST(ModelGeometryParse, GeometryFlagsFollowTheModelFlagsAndTheParts) {
    // Hex digits in file order, so each word is little-endian: "06000000" is 6, the bone of the
    // streak. The parser then needs bones 0 to 6, which is the 7 expected in the table.
    const std::string streak = "00000000" "00000000" "06000000" "00000000";
    const std::string endpoint = "00000000" "00000000" + std::string(152, '0');
    // The last two words are the numbers of sources and targets, 2 and 1. They have to match the
    // lsource and ltarget lines that follow the record.
    const std::string bolt = "00000000" "00000000" + std::string(64, '0') + "02000000" "01000000";
    // Two sources of 48 digits, 24 bytes each, and one target of 16 bytes. The sources are cut
    // apart with substr where they are used.
    const std::string sources = std::string(96, '0'), target = std::string(32, '0');
    const struct {
        const char* what;
        std::string body;
        uint32_t flags, bones;
    } cases[] = {
        {"model flag 0x1000", "  modelflags 0x1000\n", kModelGeoFlagModel1000, 0},
        {"model flag 0x10000", "  modelflags 0x10000\n", kModelGeoFlagSpecialCoord, 0},
        {"model flag 0x8000", "  modelflags 0x8000\n", kModelGeoFlagValueZero, 0},
        {"a streak on bone 6", "  streak " + streak + "\n  endpoint " + endpoint + "\n", 0, 7},
        {"lightning", "  lightning " + bolt + "\n  lsource " + sources.substr(0, 48) + "\n  lsource " +
                          sources.substr(48) + "\n  ltarget " + target + "\n",
         kModelGeoFlagNoBone | kModelGeoFlagParticles, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelGeometryData g;
        ASSERT_EQ(Parse(Expand("geometry\n  texgroup 0 0 0 0\n" + c.body + "end\n"), &g), 0u);
        // Compared whole and not through a mask, so a flag that should not be set fails the case
        // as well.
        EXPECT_EQ(g.flags, c.flags);
        EXPECT_EQ(g.bonesNeeded, c.bones);
    }
    // A lightning record whose sources do not add up to the section's fails.
    ModelGeometryData g;
    // The record still claims two sources but only one line follows. The expander lets this
    // through and the parser refuses it.
    const std::string wrong = "geometry\n  texgroup 0 0 0 0\n  lightning " + bolt + "\n  lsource " +
                              sources.substr(0, 48) + "\n  ltarget " + target + "\nend\n";
    Chunks c = Expand(wrong);
    EXPECT_EQ(Parse(c, &g), 27u);
}

// The edits below build on each other, so their order matters: each one starts from the chunk the
// previous one left.
TEST(ModelGeometryParse, TheChunkMustEndWithItsLastSection) {
    Chunks c = Expand(ExampleText("box"));
    ModelGeometryData g;
    c.geometry.push_back(0);
    EXPECT_EQ(Parse(c, &g), 4u);
    EXPECT_TRUE(g.geosetRecords.empty());
    // Takes off the byte added above and one real byte, so the chunk now ends inside its last
    // section.
    c.geometry.resize(c.geometry.size() - 2);
    EXPECT_EQ(Parse(c, &g), 14u);
    // One byte short of the 84-byte header.
    c.geometry.resize(83);
    EXPECT_EQ(Parse(c, &g), 3u);
    // The chunk is still too short, yet the code changes from 3 to 6: the first byte is checked
    // before the header's length.
    c.geometry[0] = 37;
    EXPECT_EQ(Parse(c, &g), 6u);
    // No geometry at all is not an error, and a null pointer is accepted with a size of 0.
    EXPECT_EQ(ModelGeometryParse(nullptr, 0, 0, 0, &g), 0u);
}

TEST(ModelGeometryParse, SecondaryMeshesAreSteppedOver) {
    const std::string text = "geometry\n  texgroup 0 0 0 0\n"
                             "  geoset material=0\n    positions 0 0 0  1 0 0  0 1 0\n    normalv 0 0 1  0 0 1  0 0 1\n"
                             "    indices 0 1 2\n    groups 3:1\n    bones 2\n  end\n"
                             "  hitindices 0 1 2\n  hitpositions 0 0 0  10 0 0  0 10 0\n"
                             "  secondary 7\n    secpositions 0 0 0  1 1 1\n    secindices 0 1 1\nend\n";
    ModelGeometryData g;
    // Only the geoset and the hit-test mesh are looked for afterwards. The secondary mesh still
    // has to be passed over by its exact length, because bytes left at the end of a chunk are
    // refused with 4.
    ASSERT_EQ(Parse(Expand(text), &g), 0u);
    EXPECT_EQ(g.geosetRecords.size(), 1u);
    ASSERT_EQ(g.hitMeshes.size(), 1u);
    EXPECT_NE(g.hitMeshes[0], HGrGeoset::None);
    // The geoset's one bone is index 2, so three bones are needed.
    EXPECT_EQ(g.bonesNeeded, 3u);
    // Hit meshes are kept as handles and not as bytes, so it is checked that Clear empties their
    // list too.
    g.Clear();
    EXPECT_TRUE(g.hitMeshes.empty());
}

// Layers are stored sorted by link location across all emitters, while layerEmitter and layerRank
// record where each one came from. The checks follow three layers through that sort.
TEST(ModelGeometryParse, EmitterLayersAreOrderedByLinkLocation) {
    // Two emitters: the first with layers at link locations 9 and 2, the second with one at 5.
    auto emitter = [](uint32_t bone, uint32_t material, uint32_t layers) {
        std::string hex;
        char buf[9];
        // An emitter is 22 little-endian words, 88 bytes. Words 1, 2 and 20 hold the bone, the
        // material and the number of layers; the rest stay 0.
        for (uint32_t w = 0; w < 22; ++w) {
            uint32_t v = w == 1 ? bone : w == 2 ? material : w == 20 ? layers : 0;
            std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
            hex += buf;
        }
        return "  emitter " + hex + "\n";
    };
    auto layer = [](uint32_t link) {
        // A layer is 80 bytes, written as 160 digits. Digits 32 and 33 are byte 16, the link
        // location, so a link has to fit in one byte.
        std::string hex(160, '0');
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", link);
        hex[32] = buf[0];
        hex[33] = buf[1];
        return "  layer " + hex + "\n";
    };
    // Layers carry no owner; they go to the emitters in file order by count. The first emitter
    // claims two and gets 9 and 2, the second claims one and gets 5.
    const std::string text = "geometry\n  texgroup 0 0 0 0\n" + emitter(0xFFFFFFFF, 0, 2) + emitter(4, 0, 1) + layer(9) +
                             layer(2) + layer(5) + "  obstacle 00000000000000000000000000000000 7 2\n"
                             "  obstacle 00000000000000000000000000000000 7 9\nend\n";
    ModelGeometryData g;
    ASSERT_EQ(Parse(Expand(text), &g), 0u);
    ASSERT_EQ(g.layerCount, 3u);
    const uint8_t* layers = g.emitterBlock.data() + g.firstLayer;
    // Sorted, the links read 2, 5, 9 at byte 16 of successive 80-byte layers.
    EXPECT_EQ(layers[16], 2);
    EXPECT_EQ(layers[80 + 16], 5);
    EXPECT_EQ(layers[160 + 16], 9);
    // In sorted order, links 2 and 9 belong to emitter 0 and link 5 to emitter 1.
    EXPECT_EQ(g.layerEmitter, (std::vector<uint32_t>{0, 1, 0}));
    // The rank is the layer's place within its own emitter before sorting: link 2 was the second
    // of emitter 0, hence 1, while 5 and 9 were the first of theirs.
    EXPECT_EQ(g.layerRank, (std::vector<uint32_t>{1, 0, 0}));
    // Obstacle types go through their table (unknown types become 0).
    const size_t types = 88 * 2 + 80 * 3 + 20 * 2;
    EXPECT_EQ(ModelTestRead<uint32_t>(g.emitterBlock, types), 2u);
    EXPECT_EQ(ModelTestRead<uint32_t>(g.emitterBlock, types + 4), 0u);
    // Bone 4 of the second emitter asks for five bones. The first emitter's 0xFFFFFFFF is no bone
    // index: it adds nothing here and sets the no-bone flag checked next.
    EXPECT_EQ(g.bonesNeeded, 5u);
    EXPECT_EQ(g.flags & (kModelGeoFlagNoBone | kModelGeoFlagParticles), kModelGeoFlagNoBone | kModelGeoFlagParticles);
    // The emitters' material is loaded unshared and drawn after the others.
    EXPECT_EQ(g.texGroups[0].loadFlags & 0x8, 0x8u);
    EXPECT_EQ(g.texGroups[0].sortOrder, 15u);

    // An emitter whose layer count does not match the layers, or of a missing material.
    ModelGeometryData bad;
    const std::string wrong = "geometry\n  texgroup 0 0 0 0\n" + emitter(0, 0, 3) + layer(1) + "end\n";
    EXPECT_EQ(Parse(Expand(wrong), &bad), 15u);
    const std::string missing = "geometry\n  texgroup 0 0 0 0\n" + emitter(0, 1, 1) + layer(1) + "end\n";
    EXPECT_EQ(Parse(Expand(missing), &bad), 15u);
}

// A damaged chunk either loads with every number in range of its records or fails cleanly.
TEST(ModelGeometryParse, DamagedChunksNeverIndexOutsideTheirRecords) {
    // Keeps the example up to the line before its animation, and the + 1 retains that line's
    // newline. The names that stood after the cut are lost with it, so one is added again.
    const std::string text = std::string(ExampleText("prop")).substr(0, std::string(ExampleText("prop")).find("\nanimation\n") + 1) +
                             "names 3003 a.dds\n";
    std::string box = ExampleText("box");
    // Binary materials, lightning, streaks, hit-test and secondary meshes.
    const std::string zero16(32, '0'), zero24(48, '0');
    const std::string bolt = "00000000" "00000000" + std::string(64, '0') + "01000000" "01000000";
    const std::string streak = "00000000" "00000000" "ffffffff" "00000000";
    const std::string endpoint = "01000000" "00000000" + std::string(152, '0');
    const std::string parts = "geometry\n  blit 1\n  texgroup 0 0 0 0\n    texref 0x9 -1 0 1 0 2\n"
                              "  material 0x1 0 9\n    matref 0x4 0 1\n    controller 1 2 mdlFuzzGlow\n    value 3 0\n"
                              "  lightning " + bolt + "\n  lsource " + zero24 + "\n  ltarget " + zero16 + "\n"
                              "  streak " + streak + "\n  endpoint " + endpoint + "\n"
                              "  hitindices 0 1 2\n  hitpositions 0 0 0  1 0 0  0 1 0\n"
                              "  secondary 1\n    secpositions 0 0 0\n    secindices 0\n"
                              "  visobject 0:0 5:1 3:2\nend\nnames 3003 a.dds\nnames 3008 m.mat\n";
    // Four samples, because no single one has every kind of record; the last adds the kinds listed
    // above.
    Chunks samples[] = {Expand(text), Expand(ExampleText("cloth")), Expand(box), Expand(parts)};
    HvFuzz fuzz(0x6d646c47);
    for (const Chunks& sample : samples) {
        // One result object serves all the iterations of a sample. A refused chunk therefore also
        // has to clear what an earlier successful load left in it.
        ModelGeometryData g;
        ASSERT_EQ(Parse(sample, &g), 0u);
        for (uint32_t i = 0; i < fuzz.Iterations(400); ++i) {
            Chunks c = sample;
            // Only the geometry is damaged. The name counts stay those of the sample, so an index
            // raised past them has to be caught.
            c.geometry = fuzz.Mutate(sample.geometry);
            SCOPED_TRACE(fuzz.Describe(i));
            if (Parse(c, &g) != 0) {
                EXPECT_TRUE(g.geosetRecords.empty() && g.texGroups.empty() && g.hitMeshes.empty());
                continue;
            }
            for (const ModelRecordRef& r : g.geosetRecords) {
                // The sum is taken in 64 bits so that a huge damaged offset cannot wrap round and
                // look small. ASSERT stops the test before the next line reads at an offset that
                // is out of range.
                ASSERT_LE(uint64_t(r.offset) + r.size, g.geosets.size());
                EXPECT_LT(ModelTestRead<MdlGeoset>(g.geosets, r.offset).material, g.MaterialCount());
            }
            for (const ModelRecordRef& r : g.clothRecords) ASSERT_LE(uint64_t(r.offset) + r.size, g.cloth.size());
            for (const ModelRecordRef& r : g.lightAnimRecords) ASSERT_LE(uint64_t(r.offset) + r.size, g.lightAnims.size());
            // The range of references may end exactly at the table's end, so equality is allowed
            // here and for the controllers below.
            for (const ModelTexGroup& t : g.texGroups) EXPECT_LE(uint64_t(t.firstRef) + t.refCount, g.texRefs.size());
            for (const ModelBinMaterial& m : g.binMaterials) {
                EXPECT_LE(m.endController, g.controllers.size());
                EXPECT_LE(uint64_t(m.firstRef) + m.textureCount, g.binRefs.size());
            }
            // The low seven bits are the name index, which has to be below the count unless the
            // reference carries flag 0x200000.
            for (const ModelTexRef& r : g.texRefs)
                EXPECT_TRUE((r.indexWord & 0x7F) < c.textureNames || (r.flags & 0x200000));
            // There is one owner per layer, and each owner has to be an emitter that exists.
            EXPECT_EQ(g.layerEmitter.size(), g.layerCount);
            for (uint32_t e : g.layerEmitter) EXPECT_LT(e, g.emitterCount);
        }
    }
}

TEST(ModelGeometryParse, FlatOrTinyModelsAreNotDrawnAsImpostors) {
    // Builds a model of the given number of identical geosets, each a flat grid of n x n cells
    // with two triangles per cell: 4 gives 32 triangles and 13 gives 338.
    auto geometryOf = [](uint32_t n, uint32_t parts) {
        MdlGeometryDesc d;
        d.texGroups = 0;
        MdlGeosetDesc s;
        std::vector<float> p;
        std::vector<uint16_t> idx;
        ModelTestGrid(n, &p, &idx);
        s.positions = p;
        s.indices = idx;
        s.normals.assign(p.size() / 3, MdlPackUnitVector(0, 0, 1));
        // One group covers all the vertices; the largest grid here has 14 x 14 = 196, well within
        // 16 bits.
        s.groupCounts = {uint16_t(p.size() / 3)};
        s.groupBones = {1};
        s.boneRefs = {0};
        // Materials: one texture group of no references.
        d.texGroups = 1;
        // Eight zero bytes are one group record, and its byte 7, the reference count, is 0. The
        // parse below can therefore pass 0 for both name counts.
        d.sections[0] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (uint32_t i = 0; i < parts; ++i) d.geosets.push_back(s);
        return MdlBuildGeometry(d);
    };
    // Only the second of the three extents varies, 72 or 1.5, so the cases differ in that height
    // and in the geometry alone.
    auto animationOf = [](float top) {
        MdlAnimationDesc a;
        a.extraFlags = 0x2;
        a.hasBones = true;
        a.bones = {MdlBoneDesc()};
        MdlPutU32(&a.bounds, 0);
        for (float f : {10.0f, top, 0.0f}) MdlPutF32(&a.bounds, f);
        for (uint32_t w : {1u, 0u, 10u}) MdlPutU32(&a.sequences, w);
        a.sequences.resize(a.sequences.size() + 10, 0);
        return MdlBuildAnimation(a);
    };
    // Each reason to drop the flag is tested on its own. A single geoset of 32 triangles loses it,
    // but two of that size keep it. The 338-triangle model keeps it at 72 and loses it at 1.5,
    // however many triangles it has.
    const struct {
        const char* what;
        uint32_t grid, parts;
        float top;
        bool keeps;
    } cases[] = {
        {"one geoset of 32 triangles", 4, 1, 72.0f, false},
        {"one geoset of 338 triangles", 13, 1, 72.0f, true},
        {"two small geosets", 4, 2, 72.0f, true},
        {"a large flat model", 13, 1, 1.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelExpanded x = ModelTestExpand(ModelTestFile(geometryOf(c.grid, c.parts), animationOf(c.top)));
        ASSERT_EQ(x.ok, 1u);
        ModelGeometry g;
        ModelAnimation a;
        ASSERT_EQ(ModelGeometryParse(x.bloated[4000].data(), uint32_t(x.bloated[4000].size()), 0, 0, &g), 0u);
        ASSERT_EQ(ModelAnimationParse(x.bloated[4001].data(), uint32_t(x.bloated[4001].size()), &a.data), 0u);
        // The flag has to be set beforehand, or the cases that expect it gone would pass without
        // the rule doing anything.
        ASSERT_EQ(a.data.flags & kModelAnimFlagBounded, kModelAnimFlagBounded);
        // The rule is called directly on the two parsed records, with no file load around it.
        ModelApplyFlatOrTiny(&g, &a);
        EXPECT_EQ((a.data.flags & kModelAnimFlagBounded) != 0, c.keeps);
    }
}

using MdlGeoLoadTest = ModelArchiveTest;

// A geometry that breaks a rule is logged and cleared; the animation of the file still loads and
// nothing is expanded again for the geometry.
TEST_F(MdlGeoLoadTest, ABrokenGeometryLeavesAnEmptyRecord) {
    // Shader kind 8 is refused by the parser with 11, the number the log line below has to show.
    // The animation in the same text is valid.
    Chunks c = Expand("geometry\n  texgroup 0 0 0 8\n    texref 0 0 0 0 0\nend\n"
                      "animation\n  bone 0 0 0 flags=0x0\n  sequence 1 0 10 0 0 0 0\nend\nnames 3003 a.dds\n");
    // The name chunk is written by hand: a count of 1, then the name as 16-bit characters with a
    // zero at the end.
    MdlBytes names;
    MdlPutU32(&names, 1);
    for (char ch : std::string("a.dds")) MdlPutU16(&names, uint8_t(ch));
    MdlPutU16(&names, 0);
    // Stored as an already expanded file, so the geometry's fault is met while loading and not
    // during expansion.
    Store(0x60, MDL_STREAM_BLOATED_MODEL, MdlBuildFile(2, {{4000, c.geometry}, {4001, c.animation}, {4005, names}}));
    // Has to exist before the load whose lines are counted below.
    HvLogLines log;
    ModelGeometry* g = nullptr;
    ModelAnimation* a = nullptr;
    ModelFileLoad(Packed(0x60).c_str(), &g, &a, nullptr);
    // Both records are handed out even though the geometry failed; callers get an empty geometry
    // and not a null pointer.
    ASSERT_TRUE(g && a);
    EXPECT_EQ(HvLogLines::Count(L"Model: load failed on '0x000060' (11)"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"rebloating"), 0u);
    EXPECT_TRUE(g->texGroups.empty());
    // The file's name chunk is well formed, yet its names are not kept for a geometry that was
    // cleared.
    EXPECT_TRUE(g->textureNames.empty());
    EXPECT_EQ(a->data.sequences.size(), 1u);
}

} // namespace

} // namespace model_mdl_geo_test
