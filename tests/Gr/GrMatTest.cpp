// Materials and material programs: interning, state bits and sort orders, the passes the back
// end reads through its callbacks, and the lifetime of the interned objects.
#include "Base/rtl/File.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/GrTex.h"
#include "tests/Gr/GrMatTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace gr_gr_mat_test {

namespace {

// Creates materials in the ways open to callers (operations, staged passes, programs) and reads
// them back as a back end would, through the Ddi callbacks and the command words recorded by the
// device stub. A handle leads to a material object, which leads to an implementation with its
// passes and state and to a texture list; the tests check which of these are shared and when they
// go. Handles are closed before the live counts are compared with the fixture's starting values.
// Calls that must stop the program are child cases, started from a single contract test.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// To the interning these words are plain bytes. The type passed at creation decides the kind of
// program, and the first test gives the pixel words to a program of type 1.
const uint32_t kPixelTokens[] = {0xFFFF0101u, 0x00000001u, 0x800F0000u, 0xA0E40000u};
const uint32_t kVertexTokens[] = {0xFFFE0101u, 0x00000001u, 0xC00F0000u, 0x90E40000u};

uint32_t ProgramId(HGrMaterialProgram p) { return GrMaterialProgramGetId(p); }

} // namespace

// ---- Programs ---------------------------------------------------------------------------------

TEST_F(GrMatTest, ProgramsAreInternedByTypeBytesAndNames) {
    // Both lists hold the same two names in a different order, so the test can tell whether
    // position counts in the comparison.
    const char* names[] = {"WorldViewProj", "Tint"};
    const char* otherNames[] = {"Tint", "WorldViewProj"};
    HGrMaterialProgram a = GrMaterialProgramCreate(0, sizeof kPixelTokens, kPixelTokens, 2, names);
    HGrMaterialProgram b = GrMaterialProgramCreate(0, sizeof kPixelTokens, kPixelTokens, 2, names);
    HGrMaterialProgram renamed = GrMaterialProgramCreate(0, sizeof kPixelTokens, kPixelTokens, 2, otherNames);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(1, sizeof kPixelTokens, kPixelTokens, 2, names);
    HGrMaterialProgram unnamed = GrMaterialProgramCreate(0, sizeof kPixelTokens, kPixelTokens, 0, nullptr);
    EXPECT_NE(a, b); // one handle per call
    EXPECT_EQ(ProgramId(a), ProgramId(b));
    // The names say which constants the operands read: other names are another program.
    EXPECT_NE(ProgramId(a), ProgramId(renamed));
    EXPECT_NE(ProgramId(a), ProgramId(unnamed));

    // Count starts at 9 and got is filled by the first query, so the later answers of 0 and null
    // for the unnamed program must have been written by the call.
    uint32_t size = 0, count = 9;
    const uint32_t* words = nullptr;
    const char* const* got = nullptr;
    DdiPixelProgramGet(ProgramId(renamed), &size, &words, &count, &got);
    ASSERT_EQ(size, sizeof kPixelTokens);
    EXPECT_EQ(std::memcmp(words, kPixelTokens, size), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(got[0], "Tint");
    EXPECT_STREQ(got[1], "WorldViewProj");
    DdiPixelProgramGet(ProgramId(unnamed), &size, &words, &count, &got);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(got, nullptr);
    // Type 1 lives among the vertex programs.
    DdiVertexProgramGet(ProgramId(vertex), &size, &words, &count, &got);
    EXPECT_EQ(size, sizeof kPixelTokens);

    // The last reference gives the id back and tells the devices holding it.
    uint32_t id = ProgramId(vertex);
    // Tells the material layer that this device holds the program; the release command expected
    // below goes to devices marked this way.
    DdiObjectResident(GrDeviceGetId(device), GrKindVertexProgram, id);
    GrMaterialProgramClose(vertex);
    GrDeviceFlush(device);
    EXPECT_EQ(GrTestWords(GrDdiCmdReleaseObject), (std::vector<uint32_t>{GrKindVertexProgram, id}));
    for (HGrMaterialProgram p : {a, b, renamed, unnamed}) GrMaterialProgramClose(p);
}

// The child cases do not use the fixture, so each one creates the device and installs the layers
// it needs. Here the id of a pixel program, type 0, is passed to the query for vertex programs.
HV_CHILD_CASE(GrMatProgramWrongKind) {
    GrChildDevice();
    GrMaterialInstall();
    HGrMaterialProgram p = GrMaterialProgramCreate(0, sizeof kPixelTokens, kPixelTokens, 0, nullptr);
    DdiVertexProgramGet(GrMaterialProgramGetId(p), nullptr, nullptr, nullptr, nullptr);
}
// The last argument is the sort order, and 17 is the first value above the range.
HV_CHILD_CASE(GrMatSortOrderAbove16) {
    GrChildDevice();
    GrTextureInstall();
    GrMaterialInstall();
    HGrTexture t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
    uint32_t op = 0;
    GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 17);
}
// The limit of 15 holds for operations passed by a caller. A material file may name operation 16,
// because its numbers are converted first.
HV_CHILD_CASE(GrMatOperationAbove15) {
    GrChildDevice();
    GrTextureInstall();
    GrMaterialInstall();
    HGrTexture t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
    uint32_t op = 16;
    GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
}
// The state table further down has the accepted counterparts, flags 0x1 | 0x08 and 0x1 | 0x20,
// where an input accompanies the generated kind.
HV_CHILD_CASE(GrMatGeneratedWithoutInput) {
    GrChildDevice();
    GrTextureInstall();
    GrMaterialInstall();
    HGrTexture t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
    uint32_t op = 3, flags = 0x1; // a generated stage needs a colour or alpha input
    GrMaterialCreate(1, &t, &op, &flags, nullptr, nullptr, 0, 0);
}

// Each entry names a child case and the text expected in its failure report. The wrong program
// kind is caught in a different place from the three bad creations, hence the different text.
TEST(GrMatContract, MisuseByCallersStopsInTheMaterialLayer) {
    HvExpectAsserts({{"GrMatProgramWrongKind", "grint", -1},
                     {"GrMatSortOrderAbove16", "GrMat", -1},
                     {"GrMatOperationAbove15", "GrMat", -1},
                     {"GrMatGeneratedWithoutInput", "GrMat", -1}});
}

// ---- Operations materials --------------------------------------------------------------------

TEST_F(GrMatTest, AReplacingOperationDropsTheTexturesBeforeIt) {
    // The last operation 0 decides where the texture list begins. In {4, 0, 7} it stands at index
    // 1, so textures 1 and 2 remain; in {0, 3, 0} it stands at index 2 and one texture remains.
    struct Case {
        std::vector<uint32_t> ops;
        std::vector<uint32_t> kept; // indices into tex
    };
    for (const Case& c : {Case{{4, 0, 7}, {1, 2}}, Case{{0, 4}, {0, 1}}, Case{{0, 3, 0}, {2}}}) {
        HGrMaterial m = Ops(c.ops);
        GrMaterial* o = GrMaterialFromHandle(m);
        const uint32_t* ids = nullptr;
        uint32_t count = DdiTextureListGetIds(GrMaterialGetTextureListId(o), &ids);
        // Asserted, not merely expected, because the loop below indexes ids by the expected number
        // of entries.
        ASSERT_EQ(count, c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(ids[i], GrTextureGetId(tex[c.kept[i]]));
        // The first stage samples the first kept texture with its own operation's pass.
        std::vector<GrMatPass> passes = AskPasses(GrMaterialGetImplId(o));
        ASSERT_FALSE(passes.empty());
        // A record's texture number counts within the shortened list and not within the array
        // given at creation: for {0, 3, 0} number 0 means tex[2].
        EXPECT_EQ(passes[0].records[0].texture, 0u);
        GrMaterialClose(m);
    }
}

TEST_F(GrMatTest, EqualCreationsShareOneMaterialAndSortOrdersShareTheImplementation) {
    // Each material differs from a in at most one argument. The handles differ even for equal
    // arguments, so sharing has to be judged by object, implementation id and texture list id.
    HGrMaterial a = Ops({0, 4}, 0, 2);
    HGrMaterial b = Ops({0, 4}, 0, 2);
    HGrMaterial c = Ops({0, 4}, 0, 3);
    HGrMaterial d = Ops({0, 4}, 0, 1); // sort order 1 adds a state bit: another implementation
    HGrMaterial e = Ops({0, 4}, 0x8, 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    EXPECT_NE(GrMaterialFromHandle(a), GrMaterialFromHandle(c));
    // The sort order belongs to the material and not to the implementation, unless it changes the
    // state as order 1 does. Orders 2 and 3 therefore give two objects with one implementation.
    EXPECT_EQ(GrMaterialGetImplId(GrMaterialFromHandle(a)), GrMaterialGetImplId(GrMaterialFromHandle(c)));
    EXPECT_NE(GrMaterialGetImplId(GrMaterialFromHandle(a)), GrMaterialGetImplId(GrMaterialFromHandle(d)));
    EXPECT_NE(GrMaterialGetImplId(GrMaterialFromHandle(a)), GrMaterialGetImplId(GrMaterialFromHandle(e)));
    // The list depends on the textures alone, so a different material flag does not produce a
    // second one.
    EXPECT_EQ(GrMaterialGetTextureListId(GrMaterialFromHandle(a)), GrMaterialGetTextureListId(GrMaterialFromHandle(e)));
    for (HGrMaterial m : {a, b, c, d, e}) GrMaterialClose(m);
    // Five handles stood for four materials and three implementations. Both counts must return to
    // their starting values, which fails if a shared object loses track of its references.
    EXPECT_EQ(GrMaterialLiveCount(), liveMaterials);
    EXPECT_EQ(GrMaterialImplLiveCount(), liveImpls);
}

TEST_F(GrMatTest, TranslucencyDecidesStateAndSortOrder) {
    struct Case {
        std::vector<uint32_t> ops;
        std::vector<uint32_t> flags;
        uint32_t materialFlags;
        uint32_t sortOrder;
        uint32_t wantOrder;
        bool translucent;
        bool multiBlend;
        const wchar_t* log;
    };
    // Sort order 0 leaves the choice to the material layer: 11 for a translucent material and 2
    // for an opaque one, with the flags 0x100000 and 0x400000 moving it to 12 and 14. An order
    // that does not fit is replaced by that default and logged, while 13 on an opaque material and
    // 9 on a translucent one are kept. Repeating one operation, as in {3, 3}, is a single way of
    // blending; {3, 13} is more than one, and 7 counts as such by itself.
    const Case cases[] = {
        {{7}, {}, 0, 0, 11, true, true, nullptr},
        {{0}, {}, 0, 0, 2, false, false, nullptr},
        {{3, 3}, {}, 0, 0, 11, true, false, nullptr},
        {{13, 13}, {}, 0, 0, 11, true, false, nullptr},
        {{3, 13}, {}, 0, 0, 11, true, true, nullptr},
        {{4, 1}, {}, 0, 0, 2, false, false, nullptr}, // ends opaque
        {{7}, {0x40000}, 0, 0, 2, false, false, nullptr}, // its alpha does not count
        {{3}, {0x40000}, 0, 0, 11, true, false, nullptr}, // the flag means nothing on an add
        {{7}, {}, 0x100000, 0, 12, true, true, nullptr},
        {{0}, {}, 0x400000, 0, 14, false, false, nullptr},
        {{7}, {}, 0, 2, 11, true, true, L"Sort order 2 not valid for translucent material"},
        {{0}, {}, 0, 5, 2, false, false, L"Sort order 5 not valid for opaque material"},
        {{0}, {}, 0, 13, 13, false, false, nullptr},
        {{7}, {}, 0, 9, 9, true, true, nullptr},
    };
    for (const Case& c : cases) {
        // Opened before the creation, since the complaint about a sort order may be logged there.
        GrLogCapture log;
        HGrMaterial m = Ops(c.ops, c.materialFlags, c.sortOrder, c.flags);
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(GrMaterialFromHandle(m), &info);
        EXPECT_EQ(info.sortOrder, c.wantOrder) << c.ops[0] << " order " << c.sortOrder;
        EXPECT_EQ((info.implState & kGrMatStateTranslucent) != 0, c.translucent) << c.ops[0];
        EXPECT_EQ((info.implState & kGrMatStateMultiBlend) != 0, c.multiBlend) << c.ops[0];
        if (c.log) {
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0], c.log);
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
        GrMaterialClose(m);
    }
}

TEST_F(GrMatTest, MaterialFlagsAndStageDataGiveTheStateBits) {
    // Set and clear name the state bits a case cares about; a bit in neither may have any value.
    // The flags reported afterwards are compared whole, so each flag dropped from the material has
    // to show in flagsAfter.
    struct Case {
        uint32_t materialFlags;
        std::vector<uint32_t> ops;
        std::vector<uint32_t> texFlags;
        std::vector<int32_t> coords;
        uint32_t set;   // bits that must be set
        uint32_t clear; // bits that must be clear
        uint32_t flagsAfter;
    };
    // Bits come from several sources. The material flag 0x80 sets 0x10 and takes 0x04 away, a
    // coordinate of -2 sets 0x100000, and a generated stage sets 0x20000 with input 0x08 but
    // 0x80000 with input 0x20. The creator's own 0x1800000 stays in the flags without reaching the
    // two state bits tested.
    const Case cases[] = {
        {0, {0}, {}, {}, 0x04, 0x18 | 0x8000000, 0},
        {0x80 | 0x1, {0}, {}, {}, 0x10 | 0x2, 0x04, 0x81},
        {0x200000, {0}, {}, {}, 0x08 | 0x1000000, 0x04, 0x200000},
        {0x400, {0}, {}, {}, 0x800 | 0x20000000, 0, 0x400},
        {0x1000000 | 0x800000, {0}, {}, {}, 0, 0x80000 | 0x20000, 0x1800000}, // creator bits outside the mask
        {0, {4}, {}, {}, 0x8000000, 0, 0},
        {0, {0}, {}, {-2}, 0x100000, 0, 0},
        {0, {0, 3}, {0, 0x1 | 0x08}, {}, 0x20000, 0x40000, 0},
        {0, {0, 3}, {0, 0x1 | 0x20}, {}, 0x80000, 0x20000, 0},
        {0, {0, 4}, {0, 0x400000}, {}, 0x40000000, 0, 0},
        // Flags 0x20000-0x80000 stay only on materials that blend more than one way.
        {0xE0000, {0}, {}, {}, 0, 0, 0},
        {0xE0000, {7}, {}, {}, 0x400000, 0, 0xE0000},
    };
    for (const Case& c : cases) {
        HGrMaterial m = Ops(c.ops, c.materialFlags, 0, c.texFlags, c.coords);
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(GrMaterialFromHandle(m), &info);
        EXPECT_EQ(info.implState & c.set, c.set) << std::hex << c.materialFlags << " state " << info.implState;
        EXPECT_EQ(info.implState & c.clear, 0u) << std::hex << c.materialFlags << " state " << info.implState;
        EXPECT_EQ(info.flags, c.flagsAfter) << std::hex << c.materialFlags;
        GrMaterialClose(m);
    }
}

TEST_F(GrMatTest, OperationsMaterialPassesCarryCoordinatesAndTransforms) {
    // The arrays run in parallel, one entry per texture. The first texture has transform slot 5
    // without the flag 0x800 that puts it to use; the second has the flag and slot 3.
    HGrMaterial m = Ops({0, 4}, 0, 0, {0, 0x800}, {1, -1}, {5, 3});
    GrMaterial* o = GrMaterialFromHandle(m);
    // Coordinate set 1 makes the count 2; the -1 of the second texture names no set and adds
    // nothing.
    EXPECT_EQ(GrMaterialGetTexCoordCount(o), 2u);
    // Slot 3 gives a count of 4. Had the unused slot 5 been counted, the answer would be 6.
    EXPECT_EQ(GrMaterialGetTransformCount(o), 4u); // only the texture that uses its slot counts
    // A limit of 3 is an exact fit: two stages and the closing record. One less and the pass would
    // not hold both textures.
    std::vector<GrMatPass> passes = AskPasses(GrMaterialGetImplId(o), 3);
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].records.size(), 3u);
    const GrStageRecord* r = passes[0].records.data();
    EXPECT_EQ(r[0].texCoord, 1u);
    EXPECT_EQ(r[0].transform, kNone); // no 0x800: no transform
    EXPECT_EQ(r[1].texCoord, uint32_t(-1));
    EXPECT_EQ(r[1].flags & 0x1000000, 0x1000000u); // generated coordinates
    EXPECT_EQ(r[1].transform, 3u);
    EXPECT_EQ(r[0].inputs, 1u);
    EXPECT_EQ(r[2].alphaOp, 24u);
    EXPECT_EQ(passes[0].last, 1u);
    GrMaterialClose(m);
    // Arrays not given are zeros: a texture that uses its transform uses slot 0.
    HGrMaterial z = Ops({0}, 0, 0, {0x800});
    EXPECT_EQ(GrMaterialGetTransformCount(GrMaterialFromHandle(z)), 1u);
    EXPECT_EQ(AskPasses(GrMaterialGetImplId(GrMaterialFromHandle(z)))[0].records[0].transform, 0u);
    GrMaterialClose(z);
}

// ---- Staged and program materials -------------------------------------------------------------

TEST_F(GrMatTest, StagedMaterialKeepsItsRecordsAndFallsBackWhenAPassDoesNotFit) {
    // Pass 0: two stages (the second without texture), blend 17 (stored as 1); pass 1: one stage
    // with operation 23, blend 3.
    uint32_t blends[2] = {17, 3}, counts[2] = {2, 1};
    uint32_t inputs[3] = {3, 4, 1}, color[3] = {0, 13, 23}, alpha[3] = {16, 16, 16};
    uint32_t flags[3] = {0x80000, 0, 0x1000};
    int32_t coords[3] = {0, 0, 1};
    HGrTexture textures[3] = {tex[0], HGrTexture::None, tex[1]};
    HGrMaterial m =
        GrMaterialCreateStaged(2, blends, counts, 3, inputs, textures, color, alpha, flags, coords, nullptr, 0, 0);
    GrMaterial* o = GrMaterialFromHandle(m);
    const uint32_t* ids = nullptr;
    // The stage without a texture takes no place in the list. The texture of stage 2 therefore
    // becomes entry 1, and this is the number its record carries below.
    ASSERT_EQ(DdiTextureListGetIds(GrMaterialGetTextureListId(o), &ids), 2u);
    EXPECT_EQ(ids[1], GrTextureGetId(tex[1]));
    uint32_t implId = GrMaterialGetImplId(o);
    std::vector<GrMatPass> passes = AskPasses(implId);
    ASSERT_EQ(passes.size(), 2u);
    ASSERT_EQ(passes[0].records.size(), 3u);
    EXPECT_EQ(passes[0].records[1].texture, kNone);
    EXPECT_EQ(passes[0].records[1].flags & 0x80000, 0x80000u); // gathered from the stage before
    EXPECT_EQ(passes[0].records[2].colorOp, 1u);
    EXPECT_EQ(passes[0].records[2].inputs, 0x7FFFFFFFu);
    EXPECT_EQ(passes[0].records[2].flags, 0x80000u);
    EXPECT_EQ(passes[1].records[0].texture, 1u);
    EXPECT_EQ(passes[1].records[0].flags, 0x800000u); // operation 23; 0x1000 cleared
    EXPECT_EQ(passes[1].last, 1u);
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(o, &info);
    EXPECT_EQ(info.implState & kGrMatStateBump, kGrMatStateBump);
    // The highest coordinate set used by any stage is 1, so two sets are needed.
    EXPECT_EQ(GrMaterialGetTexCoordCount(o), 2u);

    // A back end that takes two records a pass cannot run pass 0: the fallback pass, limit 2.
    uint32_t limits[4] = {2, 0, 0, 0};
    GrStageRecord out[8];
    uint32_t state = 0, last = 0;
    EXPECT_EQ(DdiMaterialGetPass(implId, 0, limits, out, &state, &last), 0u);
    EXPECT_EQ(limits[0], 2u);
    // Each row is one record of nine words, beginning with inputs, colour operation and alpha
    // operation. The fallback samples no texture and names no program, so it can be drawn whatever
    // the material refers to.
    const uint32_t fallback[18] = {16, 0, 16, 0, kNone, kNone, kNone, kNone, kNone,
                                   0,  0, 24, 0, kNone, kNone, kNone, kNone, kNone};
    // Compares 72 bytes at once, which relies on a record being nine 32-bit words with no gaps. A
    // new field in the record means a longer table here.
    EXPECT_EQ(std::memcmp(out, fallback, sizeof fallback), 0);
    GrMaterialClose(m);
}

TEST_F(GrMatTest, StagedTranslucencyFollowsThePassBlends) {
    struct Case {
        std::vector<uint32_t> blends;
        std::vector<uint32_t> alpha; // one stage per pass
        std::vector<uint32_t> flags;
        bool translucent;
        bool multiBlend;
    };
    // Equal blends in several passes are one way of blending, different ones are more than one,
    // and a pass with blend 0 makes the material opaque even when it comes second. Blends are
    // compared as stored, after 16 has been taken off the large ones.
    const Case cases[] = {
        {{0}, {16}, {0}, false, false},
        {{3}, {16}, {0}, true, false},
        {{3, 3}, {16, 16}, {0, 0}, true, false},
        {{3, 7}, {16, 16}, {0, 0}, true, true},
        {{7}, {0}, {0x40000}, false, false},  // its alpha stage said the alpha does not matter
        {{18, 13}, {16, 16}, {0, 0}, true, true}, // 18 is stored as 2, and 2 is not 13
        {{3, 0}, {16, 16}, {0, 0}, false, false}, // a replacing pass makes it opaque
    };
    for (const Case& c : cases) {
        // With one stage per pass the same number serves as pass count, as stage count and as the
        // length of every array.
        uint32_t p = uint32_t(c.blends.size());
        std::vector<uint32_t> counts(p, 1), inputs(p, 1), color(p, 0);
        std::vector<HGrTexture> t(p, tex[0]);
        HGrMaterial m = GrMaterialCreateStaged(p, c.blends.data(), counts.data(), p, inputs.data(), t.data(),
                                               color.data(), c.alpha.data(), c.flags.data(), nullptr, nullptr, 0, 0);
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(GrMaterialFromHandle(m), &info);
        EXPECT_EQ((info.implState & kGrMatStateTranslucent) != 0, c.translucent) << c.blends[0];
        EXPECT_EQ((info.implState & kGrMatStateMultiBlend) != 0, c.multiBlend) << c.blends[0];
        GrMaterialClose(m);
    }
}

TEST_F(GrMatTest, ProgramMaterialsNameTheirProgramsInTheClosingRecords) {
    // Each pass has a program and optionally a fallback program. Pass 0 has no fallback; pass 1
    // uses the vertex program with the pixel program behind it, so the records must be able to
    // name either kind in either place.
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, sizeof kPixelTokens, kPixelTokens, 0, nullptr);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(1, sizeof kVertexTokens, kVertexTokens, 0, nullptr);
    HGrMaterialProgram programs[2] = {pixel, vertex};
    HGrMaterialProgram fallbacks[2] = {HGrMaterialProgram::None, pixel};
    // The counts are textures per pass, 2 and then 1, and the flag and transform arrays run on
    // across the passes in the same way.
    uint32_t counts[2] = {2, 1}, blends[2] = {0, 3}, flags[3] = {0x800, 0, 0x800000};
    int32_t transforms[3] = {4, 4, 4};
    HGrTexture textures[3] = {tex[0], tex[1], tex[2]};
    HGrMaterial m = GrMaterialCreateFromPrograms(2, programs, fallbacks, counts, textures, flags, nullptr, transforms,
                                                 blends, 0, 0);
    HGrMaterial again = GrMaterialCreateFromPrograms(2, programs, fallbacks, counts, textures, flags, nullptr,
                                                     transforms, blends, 0, 0);
    // Equal programs, fallbacks, textures and blends lead to one material, so two handles now hold
    // it and both must be closed at the end.
    EXPECT_EQ(GrMaterialFromHandle(m), GrMaterialFromHandle(again));
    GrMaterial* o = GrMaterialFromHandle(m);
    std::vector<GrMatPass> passes = AskPasses(GrMaterialGetImplId(o));
    ASSERT_EQ(passes.size(), 2u);
    ASSERT_EQ(passes[0].records.size(), 3u);
    EXPECT_EQ(passes[0].records[0].inputs, 3u);
    EXPECT_EQ(passes[0].records[0].transform, 4u);
    EXPECT_EQ(passes[0].records[1].transform, kNone); // no 0x800
    EXPECT_EQ(passes[0].records[1].texture, 1u);
    EXPECT_EQ(passes[0].records[2].program, GrMaterialProgramGetId(pixel));
    // A program that was not given appears as kNone and not as 0, which could be taken for an id.
    EXPECT_EQ(passes[0].records[2].fallback, kNone);
    EXPECT_EQ(passes[1].records[0].texture, 2u);
    EXPECT_EQ(passes[1].records[1].colorOp, 3u);
    EXPECT_EQ(passes[1].records[1].program, GrMaterialProgramGetId(vertex));
    EXPECT_EQ(passes[1].records[1].fallback, GrMaterialProgramGetId(pixel));
    // The closing records' flags say which program words name vertex programs.
    EXPECT_EQ(passes[0].records[2].flags & (GrStageCloseVertexProgram | GrStageCloseVertexFallback), 0u);
    EXPECT_EQ(passes[1].records[1].flags & (GrStageCloseVertexProgram | GrStageCloseVertexFallback),
              GrStageCloseVertexProgram);
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(o, &info);
    // All three bits must be set: the expected value is 0x10000000 and 0x20000000 joined, together
    // with the bump bit.
    EXPECT_EQ(info.implState & (0x10000000 | 0x20000000 | kGrMatStateBump), 0x30000000u | kGrMatStateBump);
    EXPECT_EQ(info.implState & kGrMatStateTranslucent, 0u); // pass 0 replaces
    EXPECT_EQ(GrMaterialGetTransformCount(o), 5u);
    // The material keeps its programs after their handles close.
    GrMaterialProgramClose(pixel);
    GrMaterialProgramClose(vertex);
    uint32_t size = 0;
    // The id copied into the record must still find the program although both handles are closed;
    // the material's own reference keeps it. Reading it after the materials close would not be
    // valid.
    DdiVertexProgramGet(passes[1].records[1].program, &size, nullptr, nullptr, nullptr);
    EXPECT_EQ(size, sizeof kVertexTokens);
    GrMaterialClose(m);
    GrMaterialClose(again);
    EXPECT_EQ(GrMaterialImplLiveCount(), liveImpls);
}

// ---- Textures ---------------------------------------------------------------------------------

TEST_F(GrMatTest, TextureListsKnowTheirCubesAndRequestResidency) {
    // A cube and a flat texture share one material here. The image is handed over with
    // kGrTexOwnImage, so the test does not release it.
    ImgMipCube* image = ImgMemCreateCube(ImgFormat::Argb8888, {8, 8}, 1);
    HGrTextureCube cube = GrTextureCubeCreate(image, ImgFormat::Argb8888, {8, 8}, 1, kGrTexOwnImage);
    // The cast goes through an integer because the two handle types do not convert to each other.
    // It is the same handle under another type, so it is closed once, as a cube.
    HGrTexture asTexture = static_cast<HGrTexture>(static_cast<uintptr_t>(cube));
    HGrTexture textures[2] = {tex[0], asTexture};
    uint32_t ops[2] = {0, 4};
    HGrMaterial m = GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0, 0);
    GrMaterial* o = GrMaterialFromHandle(m);
    DxStubLogClear();
    GrMaterialRequestTextures(o, GrDeviceGetId(device), 0, 1.0f);
    GrDeviceFlush(device);
    std::vector<uint32_t> words = GrTestWords(GrDdiCmdWantedTextures);
    ASSERT_GE(words.size(), 2u);
    for (HGrTexture t : textures) {
        uint32_t id = GrTextureGetId(t);
        ASSERT_LT(id / 32 + 1, words.size());
        // The bits begin in the second word: id 70 is bit 6 of words[3]. The assertion before this
        // keeps the index inside the list.
        EXPECT_TRUE(words[1 + id / 32] & (1u << (id % 32))) << id;
    }
    GrMaterialClose(m);
    GrTextureCubeClose(cube);
}

TEST_F(GrMatTest, TextureIdsFollowACopyOnWrite) {
    HGrTexture shared = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
    // The second handle is what makes the texture shared. Without it the colour change below would
    // have no reason to make a copy, and the id would not have to change.
    HGrTexture other = GrTextureDuplicate(shared); // a second handle object on the same texture
    uint32_t op = 0;
    HGrMaterial m = GrMaterialCreate(1, &shared, &op, nullptr, nullptr, nullptr, 0, 0);
    uint32_t listId = GrMaterialGetTextureListId(GrMaterialFromHandle(m));
    const uint32_t* ids = nullptr;
    ASSERT_EQ(DdiTextureListGetIds(listId, &ids), 1u);
    // Kept by value, since the list is asked again later and the pointer need not show the old
    // content by then.
    uint32_t before = ids[0];
    EXPECT_EQ(before, GrTextureGetId(shared));
    GrTextureAdjustColor(shared, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f); // the modifying handle gets a copy
    // Makes sure the change did produce a new texture; otherwise the last comparison would hold
    // without proving anything.
    ASSERT_NE(GrTextureGetId(shared), before);
    ASSERT_EQ(DdiTextureListGetIds(listId, &ids), 1u);
    // The list keeps its own id but answers with the texture its handle stands for now. A back end
    // must therefore ask again and not hold on to earlier texture ids.
    EXPECT_EQ(ids[0], GrTextureGetId(shared));
    GrMaterialClose(m);
    GrTextureClose(shared);
    GrTextureClose(other);
}

TEST_F(GrMatTest, WaitingMaterialsAreReadyOnlyWithAllTheirTextures) {
    // An archive file that is not there yet: the texture waits for it.
    wchar_t packed[kFilePackedNameSize];
    FileIdToName(0x7654, packed);
    HGrTexture missing = GrTextureCreateFromFile(packed, 0);
    // A precondition for the rest: if the texture were ready, the waiting and the eager material
    // could not be told apart.
    ASSERT_EQ(GrTextureIsReady(missing), 0u);
    HGrTexture textures[2] = {tex[0], missing};
    uint32_t ops[2] = {0, 4};
    // The three materials separate the two conditions. The eager one is ready despite the missing
    // texture because it lacks the wait flag, and the loaded one is ready despite the flag because
    // its texture is there.
    HGrMaterial waiting = GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, kGrMatWaitForTextures, 0);
    HGrMaterial eager = GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0, 0);
    HGrMaterial loaded = GrMaterialCreate(1, tex, ops, nullptr, nullptr, nullptr, kGrMatWaitForTextures, 0);
    EXPECT_EQ(GrMaterialIsReady(eager), 1u);
    EXPECT_EQ(GrMaterialIsReady(waiting), 0u);
    EXPECT_EQ(GrMaterialIsReady(loaded), 1u);
    GrMaterialClose(waiting);
    GrMaterialClose(eager);
    GrMaterialClose(loaded);
    GrTextureClose(missing);
}

TEST_F(GrMatTest, ReleasedImplementationsLeaveTheBackEnds) {
    HGrMaterial m = Ops({0, 4});
    uint32_t implId = GrMaterialGetImplId(GrMaterialFromHandle(m));
    // As with programs, the device must first be known to hold the implementation, or no release
    // command would be due to it.
    DdiObjectResident(GrDeviceGetId(device), GrKindMaterialImpl, implId);
    EXPECT_EQ(DdiMaterialIsFileBased(implId), 0u);
    // Cleared just before the close, so that the release found below can have come from nothing
    // else.
    DxStubLogClear();
    GrMaterialClose(m);
    GrDeviceFlush(device);
    EXPECT_EQ(GrTestWords(GrDdiCmdReleaseObject), (std::vector<uint32_t>{GrKindMaterialImpl, implId}));
    EXPECT_EQ(GrMaterialLiveCount(), liveMaterials);
    EXPECT_EQ(GrMaterialImplLiveCount(), liveImpls);
    // The device asks the material layer to validate through its hook.
    HGrMaterial again = Ops({0});
    DxStubLogClear();
    // The command carries the implementation id and not the material, so materials that share an
    // implementation are validated as one.
    GrDeviceValidateMaterial(device, again);
    EXPECT_EQ(GrTestWords(GrDdiCmdProgramCheck),
              (std::vector<uint32_t>{GrMaterialGetImplId(GrMaterialFromHandle(again))}));
    GrMaterialClose(again);
}

} // namespace gr_gr_mat_test
