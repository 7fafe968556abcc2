// Material files: the header and stage chunks as the back end sees them, the check of a file
// against the material that uses it, files read from disk and the archive, and malformed files
// refused with a log line (a table of damaged files and a fuzz loop).
#include "Base/rtl/File.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTest.h"
#include "tests/Gr/GrMatTestSupport.h"
#include "tests/support/HvFuzz.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Turns short text descriptions into material file bytes, makes materials from them and compares
// the answers of the material layer and the back end's callbacks with values worked out by hand.
// The usual path is Body for the bytes, FromBody or GrMaterialCreateFromFile for a handle, then
// GrMaterialGetImplId and AskPasses for the passes a back end would read. Log captures are opened
// before a material is created, because creation or first use may write the line under test. The
// damage tests start from good bytes and change them at fixed offsets or with a seeded generator.
// The two GrMatTool tests use MatParse, MatBuild and MatDump without a device.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Offsets in a body built from kTwoStages: the header chunk's data from 16, the stage chunk's
// tag at 40, its data from 48 (n at 48, the five offsets from 52, the arrays from 72).
const char kTwoStages[] = "texture\n"
                          "texture\n"
                          "coords 2\n"
                          "transforms 1\n"
                          "sort 4\n"
                          "stage op=0 coord=1 transform=0 texture=1\n"
                          "stage op=4 coord=-5 flags=0x20000 texture=0\n";

// Writes the value in the byte order of the machine and checks no bounds, so the caller must keep
// at + 4 within the vector. The copy goes through memcpy because offsets need not be aligned: one
// damage case writes at 17.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

uint32_t Dx9sTag() { return GrDdiChunkTag("DX9S"); }

} // namespace

// Adds nothing to the shared fixture; the separate name gives the file tests a suite of their own.
class GrMatFileTest : public GrMatTest {};

// Follows one good file from its bytes to the records of its pass. The file's transform numbers
// are positions in the list given to the material, here {7}, while its texture numbers reach the
// records unchanged.
TEST_F(GrMatFileTest, StageChunkBecomesPassesWithTheFilesIndicesAndTransforms) {
    std::vector<uint8_t> body = Body(kTwoStages);
    HGrMaterial m = FromBody(body, 2, {7});
    GrMaterial* o = GrMaterialFromHandle(m);
    ASSERT_EQ(GrMaterialIsValid(o), 1u);
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(o, &info);
    EXPECT_EQ(info.sortOrder, 7u); // code 4
    EXPECT_EQ(GrMaterialGetTexCoordCount(o), 2u);
    // The count is the highest transform index in use plus one, so index 7 gives 8 although the
    // file names a single transform.
    EXPECT_EQ(GrMaterialGetTransformCount(o), 8u);
    EXPECT_EQ(DdiMaterialIsFileBased(info.implId), 1u);
    std::vector<GrMatPass> passes = AskPasses(info.implId);
    ASSERT_EQ(passes.size(), 1u);
    // Two stages give two records, and a closing record follows them, which is why r[2] is read
    // below.
    ASSERT_EQ(passes[0].records.size(), 3u);
    const GrStageRecord* r = passes[0].records.data();
    EXPECT_EQ(r[0].texture, 1u);       // the file's texture index
    EXPECT_EQ(r[0].texCoord, 1u);
    EXPECT_EQ(r[0].transform, 7u);     // the material's transform index 0
    EXPECT_EQ(r[1].texture, 0u);
    EXPECT_EQ(r[1].texCoord, uint32_t(-2)); // -5 is no coordinate source: generated
    EXPECT_EQ(r[1].transform, kNone);
    EXPECT_EQ(r[1].flags, 0x40000u); // file 0x20000 in the renderer's numbering
    EXPECT_EQ(r[2].colorOp, 0u);
    EXPECT_EQ(passes[0].state, info.implState);
    GrMaterialClose(m);
}

// Three separate conversions are checked with files of one stage: the operation seen in the
// closing record, the stage flags, and the sort code of the header. The file's numbers differ from
// those callers pass to GrMaterialCreate, so neither set may be used in place of the other.
TEST_F(GrMatFileTest, OperationsFlagsAndSortCodesConvertFromTheFilesNumbering) {
    struct Case {
        uint32_t op;
        uint32_t closing;
    };
    // The closing operation is read with back() because the closing record comes last. File
    // operation 15 arrives there as 6, 6 as 7 and 16 as 0, while 3 keeps its number.
    for (Case c : {Case{15, 6}, Case{6, 7}, Case{16, 0}, Case{3, 3}}) {
        HGrMaterial m = FromBody(Body("texture\nstage op=" + std::to_string(c.op) + "\n"), 1);
        std::vector<GrMatPass> p = AskPasses(GrMaterialGetImplId(GrMaterialFromHandle(m)));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].records.back().colorOp, c.closing) << c.op;
        GrMaterialClose(m);
    }
    // Two generated kinds and an input: both kinds go, and the input with them.
    HGrMaterial m = FromBody(Body("texture\nstage op=0 flags=0x13\n"), 1);
    std::vector<GrMatPass> p = AskPasses(GrMaterialGetImplId(GrMaterialFromHandle(m)));
    EXPECT_EQ(p[0].records[0].flags, 0u);
    GrMaterialClose(m);

    struct Sort {
        uint32_t code;
        uint32_t order;
    };
    // The codes follow no formula: 0 gives order 1, 4 gives 7 and 11 gives 9. Codes 12 and 255
    // both give 2, so a code with no order of its own still yields a usable one.
    for (Sort s : {Sort{0, 1}, Sort{4, 7}, Sort{5, 5}, Sort{11, 9}, Sort{12, 2}, Sort{255, 2}}) {
        HGrMaterial x = FromBody(Body("texture\nstage op=0\nsort " + std::to_string(s.code) + "\n"), 1);
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(GrMaterialFromHandle(x), &info);
        EXPECT_EQ(info.sortOrder, s.order) << s.code;
        GrMaterialClose(x);
    }
}

TEST_F(GrMatFileTest, HeaderFlagsAndMaterialFlagsGiveTheState) {
    HGrMaterial m = FromBody(Body("texture\nstage op=0\nflags 0x181\n"), 1, {}, 0x80 | 0x4000);
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(GrMaterialFromHandle(m), &info);
    // The state joins bits caused by the file's flags 0x181 with bits caused by the material's own
    // flags. The five bits add up to 0x4405010, and the comparison is for equality, so an extra
    // bit fails the test just as a lost one does.
    uint32_t want = 0x10 | 0x1000 | 0x4000 | 0x4000000 | 0x400000;
    EXPECT_EQ(info.implState, want);
    // The reported flags are those the creator passed. Of the file's 0x181, the bits 0x100 and 0x1
    // do not show up here; they act on the state alone.
    EXPECT_EQ(info.flags, 0x80u | 0x4000u);
    GrMaterialClose(m);
}

// Each case pairs one file with a number of textures and a list of transform indices. Validity and
// usable passes are recorded separately, since a good file can be paired with too few textures:
// the material is then invalid while its implementation still answers with a proper pass.
TEST_F(GrMatFileTest, TheCheckComparesTheFileWithWhatTheMaterialWasGiven) {
    struct Case {
        const char* what;
        std::string description;
        uint32_t textures;
        std::vector<uint32_t> transforms;
        bool valid;
        const wchar_t* log; // a line that must appear (null: none at all)
        bool passes = true; // the file itself can still give passes
    };
    const std::string one = "texture\nstage op=0\n";
    // Giving more than the file expects is tolerated with a log line; giving less makes the
    // material invalid. With one texture expected and two given the material stays valid, with two
    // expected and one given it does not. The limits are tested from both sides for coordinate
    // sets, where 8 is accepted in silence and 9 is refused.
    const Case cases[] = {
        {"as expected", one, 1, {}, true, nullptr},
        {"a body of 12 bytes", "", 0, {}, false, L"refused: it has no header chunk", false},
        {"eight coordinate sets", one + "coords 8\n", 1, {}, true, nullptr},
        {"nine coordinate sets", one + "coords 9\n", 1, {}, false, L"Material texArrayRange 9 invalid.", false},
        {"nine transform sets", one + "transforms 9\n", 1, {}, false, L"Material texTransformRange 9 invalid.", false},
        {"more textures than expected", one, 2, {}, true, L"Material expected 1 textures but got 2."},
        {"fewer textures than expected", "texture\ntexture\nstage op=0\n", 1, {}, false,
         L"Material expected 2 textures but got 1."},
        {"a cube texture where none is", "texture cube\nstage op=0\n", 1, {}, true,
         L"Embedded material texture types 0x1 don't match collage 0x0!"},
        {"more transform indices than expected", one + "transforms 1\n", 1, {4, 5}, true,
         L"Material (embedded) expected 1 texture transform indices but got 2."},
        {"fewer transform indices than expected", one + "transforms 2\n", 1, {4}, false,
         L"Material (embedded) expected 2 texture transform indices but got 1.", false},
    };
    for (const Case& c : cases) {
        // The capture must exist before the material does, and each round needs its own: the case
        // of eight coordinate sets expects no lines at all right after a case that logged one.
        HvLogLines log;
        // An empty description stands for bytes Body is not used for: signature and version fill 8
        // bytes, and the 4 that remain are too few for the tag and size that open a chunk.
        std::vector<uint8_t> body = c.description.empty() ? std::vector<uint8_t>{'T', 'M', 'A', 'T', 4, 0, 0, 0, 1, 2, 3, 4}
                                                           : Body(c.description);
        HGrMaterial m = FromBody(body, c.textures, c.transforms);
        GrMaterial* o = GrMaterialFromHandle(m);
        EXPECT_EQ(GrMaterialIsValid(o), c.valid ? 1u : 0u) << c.what;
        EXPECT_EQ(GrMaterialIsReady(m), c.valid ? 1u : 0u) << c.what;
        // Exactly one line is expected although validity and readiness have both been asked by
        // now, so the result of the check has to be kept and not worked out and logged again.
        if (c.log)
            EXPECT_EQ(HvLogLines::Count(c.log), 1u) << c.what;
        else
            EXPECT_TRUE(HvLogLines::Lines().empty()) << c.what;
        // A file that cannot serve any material draws the fallback pass; an invalid material
        // over a good file is never drawn (the device's validation refuses it).
        std::vector<GrMatPass> p = AskPasses(GrMaterialGetImplId(o));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].ok, c.passes ? 1u : 0u) << c.what;
        GrMaterialClose(m);
    }
}

// A file may hold a header and shader data but no stages. It counts as valid, yet a back end that
// asks for passes gets the fallback and has to fetch the shader chunk by its tag instead.
TEST_F(GrMatFileTest, HeaderAndShaderChunksWithoutStagesDrawTheFallbackPass) {
    std::vector<uint8_t> body = Body("texture\nchunk DX9S 0100000002000000\n");
    HGrMaterial m = FromBody(body, 1);
    GrMaterial* o = GrMaterialFromHandle(m);
    EXPECT_EQ(GrMaterialIsValid(o), 1u); // the Direct3D 9 back end draws it from its shaders
    uint32_t implId = GrMaterialGetImplId(o);
    std::vector<GrMatPass> p = AskPasses(implId);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].ok, 0u);
    // The fallback has two records, known here by inputs 16 in the first and alpha operation 24 in
    // the second.
    ASSERT_EQ(p[0].records.size(), 2u);
    EXPECT_EQ(p[0].records[0].inputs, 16u);
    EXPECT_EQ(p[0].records[1].alphaOp, 24u);

    // The count starts at 9 so that the 0 expected below proves the call wrote it.
    uint32_t state = 0, count = 9;
    const uint32_t* transforms = nullptr;
    const auto* chunk = static_cast<const uint8_t*>(DdiMaterialGetChunk(implId, Dx9sTag(), &state, &count, &transforms));
    ASSERT_NE(chunk, nullptr);
    // The pointer returned is to the chunk's tag, not to its data: four bytes of tag, four of size
    // (8, low byte first), then the eight data bytes of the description. A reader of the data has
    // to skip 8 bytes.
    EXPECT_EQ(std::memcmp(chunk, "DX9S\x08\0\0\0\x01\0\0\0\x02\0\0\0", 16), 0);
    EXPECT_EQ(count, 0u);
    // An unknown tag gives a null pointer, and the three results may be passed as null by a caller
    // that does not want them.
    EXPECT_EQ(DdiMaterialGetChunk(implId, GrDdiChunkTag("NONE"), nullptr, nullptr, nullptr), nullptr);
    GrMaterialClose(m);
}

// The three materials share the same bytes and differ at most in the transform index. Were the
// index left out of the comparison that finds an existing implementation, b would draw with index
// 3, taken from a.
TEST_F(GrMatFileTest, TransformIndicesArePartOfAFileMaterialsIdentity) {
    std::vector<uint8_t> body = Body("texture\ntransforms 1\nstage op=0 transform=0\n");
    HGrMaterial a = FromBody(body, 1, {3});
    HGrMaterial b = FromBody(body, 1, {5});
    HGrMaterial c = FromBody(body, 1, {3});
    GrMaterial* oa = GrMaterialFromHandle(a);
    EXPECT_EQ(oa, GrMaterialFromHandle(c));
    EXPECT_NE(GrMaterialGetImplId(oa), GrMaterialGetImplId(GrMaterialFromHandle(b)));
    EXPECT_EQ(AskPasses(GrMaterialGetImplId(oa))[0].records[0].transform, 3u);
    EXPECT_EQ(AskPasses(GrMaterialGetImplId(GrMaterialFromHandle(b)))[0].records[0].transform, 5u);
    for (HGrMaterial m : {a, b, c}) GrMaterialClose(m);
    // Closing the handles must bring the number of implementations back to the fixture's starting
    // count; a reference kept too long by the sharing would show up here.
    EXPECT_EQ(GrMaterialImplLiveCount(), liveImpls);
}

// The header has four masks, one for each shader quality from 0 to 3, with one bit per texture.
// Masks 0 0 3 3 ask for no texture at qualities 0 and 1 and for both at 2 and 3.
TEST_F(GrMatFileTest, TextureMasksOfTheHeaderChooseResidencyPerShaderQuality) {
    HGrMaterial m = FromBody(Body("texture\ntexture\nmasks 0 0 3 3\nstage op=0\n"), 2);
    GrMaterial* o = GrMaterialFromHandle(m);
    ASSERT_EQ(GrMaterialIsValid(o), 1u);
    uint32_t ids[2] = {GrTextureGetId(tex[0]), GrTextureGetId(tex[1])};
    for (uint32_t quality = 0; quality < 4; ++quality) {
        // Cleared in each round so that the words read below belong to this quality and not to an
        // earlier one.
        DxStubLogClear();
        GrMaterialRequestTextures(o, GrDeviceGetId(device), quality, 0.0f);
        GrDeviceFlush(device);
        std::vector<uint32_t> words = GrTestWords(GrDdiCmdWantedTextures);
        for (uint32_t id : ids) {
            // The first word is not part of the bit set, so id 37 is found in words[2], bit 5. The
            // size is tested first because the list can be too short for an id, or empty, when the
            // texture is not wanted; that counts as not wanted.
            bool wanted = words.size() > 1 + id / 32 && (words[1 + id / 32] & (1u << (id % 32)));
            EXPECT_EQ(wanted, quality >= 2) << "quality " << quality << " id " << id;
        }
    }
    GrMaterialClose(m);
}

// ---- Files on disk and in the archive ---------------------------------------------------------

TEST_F(GrMatFileTest, FilesAreReadOnceAndCheckedAtFirstUse) {
    // Shows when a file is read and how long its content is kept. The materials a and b are
    // created alike and must be one object; the later ones reuse the path after its content has
    // changed.
    std::wstring path = dir.Path(L"good.mat");
    WriteBytes(path, Body("texture\nsort 4\nstage op=0\n"));
    HvLogLines log;
    HGrMaterial a = GrMaterialCreateFromFile(path.c_str(), 1, tex, 0, nullptr, kGrMatWaitForTextures);
    HGrMaterial b = GrMaterialCreateFromFile(path.c_str(), 1, tex, 0, nullptr, kGrMatWaitForTextures);
    GrMaterial* o = GrMaterialFromHandle(a);
    EXPECT_EQ(o, GrMaterialFromHandle(b));
    EXPECT_EQ(GrMaterialIsReady(a), 0u); // not checked yet
    // The number of rounds is limited, so a load that gets stuck fails the next expectation
    // instead of hanging the test run.
    for (int frame = 0; frame < 50 && GrMaterialPendingFileCount(); ++frame) GrMaterialPumpLoads();
    EXPECT_EQ(GrMaterialPendingFileCount(), 0u);
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(o, &info); // first use: the check
    EXPECT_EQ(info.sortOrder, 7u);
    EXPECT_EQ(GrMaterialIsReady(a), 1u);
    EXPECT_TRUE(HvLogLines::Lines().empty());
    // The file changes on disk: a material of the same name reuses what was read.
    WriteBytes(path, Body("texture\nsort 0\nstage op=0\n"));
    // Created with other flags than a and b, yet it still has to answer with sort order 7, from
    // the bytes already in memory. No pump runs before the use, so the content must be there by
    // then.
    HGrMaterial c = GrMaterialCreateFromFile(path.c_str(), 1, tex, 0, nullptr, 0);
    GrMaterialGetDrawInfo(GrMaterialFromHandle(c), &info);
    EXPECT_EQ(info.sortOrder, 7u);
    // All three have to be closed before the next creation: one handle left open would keep the
    // old content alive and d would report 7 instead of 1.
    for (HGrMaterial m : {a, b, c}) GrMaterialClose(m);
    // Once the last material over it is gone, the next one reads the file again.
    HGrMaterial d = GrMaterialCreateFromFile(path.c_str(), 1, tex, 0, nullptr, 0);
    GrMaterialGetDrawInfo(GrMaterialFromHandle(d), &info);
    EXPECT_EQ(info.sortOrder, 1u);
    GrMaterialClose(d);
}

TEST_F(GrMatFileTest, MissingFilesAreReportedOnceAndArchiveFilesNotAtAll) {
    std::wstring path = dir.Path(L"missing.mat");
    {
        HvLogLines log;
        HGrMaterial m = GrMaterialCreateFromFile(path.c_str(), 1, tex, 0, nullptr, 0);
        GrMaterialPumpLoads();
        GrMaterial* o = GrMaterialFromHandle(m);
        EXPECT_EQ(GrMaterialIsValid(o), 0u);
        EXPECT_EQ(AskPasses(GrMaterialGetImplId(o))[0].ok, 0u);
        // One line in total, although the load, the validity question and the request for passes
        // each had a chance to report the missing file. The assertion also guards the index on the
        // next statement.
        ASSERT_EQ(HvLogLines::Lines().size(), 1u);
        EXPECT_EQ(HvLogLines::Lines()[0], L"Material '" + path + L"' file not found");
        GrMaterialClose(m);
    }
    {
        // A capture of its own, so that the line about the file on disk cannot be counted against
        // the archive file.
        HvLogLines log;
        wchar_t packed[kFilePackedNameSize];
        FileIdToName(0x4321, packed);
        HGrMaterial m = GrMaterialCreateFromFile(packed, 1, tex, 0, nullptr, 0);
        GrMaterialPumpLoads();
        EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(m)), 0u);
        EXPECT_TRUE(HvLogLines::Lines().empty());
        GrMaterialClose(m);
    }
}

TEST_F(GrMatFileTest, FilesThatAreNotMaterialFilesAreRefused) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> version5 = Body("texture\nstage op=0\nversion 5\n");
    // The second entry has 7 bytes, one short of the 8 that signature and version need, and gets
    // the same answer as an empty file. The other two are long enough and fail on the field their
    // description overrides.
    const Case cases[] = {
        {{}, "No or insufficient data"},
        {{'T', 'M', 'A', 'T', 4, 0, 0}, "No or insufficient data"},
        {Body("signature TMAX\ntexture\nstage op=0\n"), "Incorrect signature"},
        {version5, "Incorrect version"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Content is shared by file name while a material uses it, so a new name for each case
        // keeps the cases independent of when the previous one is let go.
        std::wstring path = dir.Path(L"bad" + std::to_wstring(n++) + L".mat");
        WriteBytes(path, c.bytes);
        HvLogLines log;
        HGrMaterial m = GrMaterialCreateFromFile(path.c_str(), 1, tex, 0, nullptr, 0);
        EXPECT_EQ(GrMaterialIsValid(GrMaterialFromHandle(m)), 0u) << c.reason;
        ASSERT_EQ(HvLogLines::Lines().size(), 1u) << c.reason;
        std::string reason = c.reason;
        EXPECT_EQ(HvLogLines::Lines()[0], L"Failed to load material from '" + path + L"': " +
                                            std::wstring(reason.begin(), reason.end()));
        GrMaterialClose(m);
    }
}

// ---- Damaged files --------------------------------------------------------------------------------

TEST_F(GrMatFileTest, DamagedChunksMakeAnInvalidMaterialWithALogLine) {
    struct Case {
        const char* what;
        size_t at;     // where to write
        uint32_t value;
        bool refusedLine; // "refused" is logged (else silence, or one of the check's own lines)
    };
    // The stage arrays have two entries of 4 bytes each. Word 4 after offset 72 is therefore the
    // first entry of the third array, the transforms, and word 8 the first of the fifth, the
    // texture indices. A header size of 0xFFFFFFF8 added to data offset 16 wraps to 8 in 32 bits,
    // which would look like an end inside the file. The last case writes four bytes from 17, so it
    // repeats 1 and 4 for the transform count and sort code that follow the texture count.
    const Case cases[] = {
        {"header size wraps", 12, 0xFFFFFFF8u, false},
        {"header size past the end", 12, 0x1000, false},
        {"header too short", 12, 20, true},
        {"33 stages", 48, 33, true},
        {"no stages", 48, 0, true},
        {"operations past the end", 52, 0x1000, true},
        {"texture indices wrap", 68, 0xFFFFFFF0u, true},
        {"stage chunk too short", 44, 20, true},
        {"stage chunk size past the end", 44, 0x7FFFFFFF, true},
        {"texture index beyond the header's count", 72 + 4 * 8, 2, true},
        {"negative texture index", 72 + 4 * 8, 0xFFFFFFFFu, true},
        {"transform entry beyond those given", 72 + 4 * 4, 1, true},
        {"transform entry low byte beyond those given", 72 + 4 * 4, 0x201, true},
        {"33 expected textures", 17, 33 | (1u << 8) | (4u << 16), true},
    };
    std::vector<uint8_t> good = Body(kTwoStages);
    for (const Case& c : cases) {
        // Every case starts from a new copy, so one damage never hides or helps another.
        std::vector<uint8_t> body = good;
        Put32(body, c.at, c.value);
        HvLogLines log;
        HGrMaterial m = FromBody(body, 2, {7});
        GrMaterial* o = GrMaterialFromHandle(m);
        EXPECT_EQ(GrMaterialIsValid(o), 0u) << c.what;
        std::vector<GrMatPass> p = AskPasses(GrMaterialGetImplId(o));
        EXPECT_EQ(p.back().ok, 0u) << c.what;
        if (c.refusedLine) {
            EXPECT_EQ(HvLogLines::Count(L"refused"), 1u) << c.what;
        }
        GrMaterialClose(m);
    }
}

// Random damage to a file with every chunk: nothing may stop the program or read outside the
// bytes, and whatever a material answers stays within the back end's limits.
TEST_F(GrMatFileTest, RandomlyDamagedFilesNeverEndTheProgram) {
    // The shader chunk is added so that damage can also strike the path that looks a chunk up by
    // tag.
    std::vector<uint8_t> good = Body(std::string(kTwoStages) + "chunk DX9S 0000000010000000\n");
    // The seed is fixed, so a round number printed by a failure leads to the same bytes in the
    // next run.
    std::mt19937 random(77);
    uint32_t valid = 0;
    for (uint32_t round = 0; round < HvFuzz::Iterations(1500); ++round) {
        std::vector<uint8_t> body = good;
        int edits = 1 + random() % 4;
        for (int e = 0; e < edits; ++e) {
            // The four kinds of damage are a flipped bit, a replaced byte, a cut at a random
            // length and an overwritten word. The cut takes the remainder by size + 1, so lengths
            // from 0 to the full size occur. The word needs at least 4 bytes, and size - 3 is then
            // the number of places where it fits.
            switch (random() % 4) {
            case 0: body[random() % body.size()] ^= uint8_t(1u << (random() % 8)); break;
            case 1: body[random() % body.size()] = uint8_t(random()); break;
            case 2: body.resize(random() % (body.size() + 1)); break;
            default:
                if (body.size() >= 4) Put32(body, random() % (body.size() - 3), uint32_t(random()));
            }
            // Leaves the edit loop, not the switch: on an empty body the next edit would take a
            // remainder by zero.
            if (body.empty()) break;
        }
        HGrMaterial m = FromBody(body, 2, {7});
        GrMaterial* o = GrMaterialFromHandle(m);
        valid += GrMaterialIsValid(o);
        uint32_t implId = GrMaterialGetImplId(o);
        for (uint32_t limit = 2; limit <= GrStageMaxRecords; limit += 5) {
            std::vector<GrMatPass> passes = AskPasses(implId, limit);
            for (const GrMatPass& p : passes) {
                ASSERT_LE(p.records.size(), limit);
                // The last record is left out because it closes the pass and samples nothing.
                // Writing i + 1 < size instead of i < size - 1 keeps an empty list from wrapping
                // around.
                for (size_t i = 0; i + 1 < p.records.size(); ++i) {
                    if (p.records[i].texture == kNone) continue;
                    ASSERT_LT(p.records[i].texture, 2u) << round;
                }
            }
        }
        const auto* chunk = static_cast<const uint8_t*>(DdiMaterialGetChunk(implId, Dx9sTag(), nullptr, nullptr, nullptr));
        if (chunk) {
            // The size field is copied out because a chunk may start at any byte of a damaged
            // file.
            uint32_t size;
            std::memcpy(&size, chunk + 4, 4);
            // The chunk found lies inside the body the material holds.
            EXPECT_LE(size + 8u, body.size()) << round;
        }
        // Asked of invalid materials too, and the round number takes the request through all four
        // qualities.
        GrMaterialRequestTextures(o, GrDeviceGetId(device), uint32_t(round) % 4, 0.0f);
        GrMaterialClose(m);
    }
    // Without this floor the loop could pass while every damaged file was refused at once and the
    // later code was hardly reached.
    EXPECT_GT(valid, 10u);
    EXPECT_EQ(GrMaterialImplLiveCount(), liveImpls);
}

// The mat tool's reader and description parser take damaged input without reading outside it;
// a dump that succeeds always builds a file that dumps the same way.
TEST(GrMatTool, DamagedFilesAndDescriptionsAreRefusedOrRoundTrip) {
    // The good bytes come from the tool itself, by way of parse and build, so no fixture is
    // needed. A refusal by MatDump is an accepted outcome; once it succeeds, parse, build and a
    // second dump all have to succeed as well.
    MatDescription d;
    std::string error;
    ASSERT_TRUE(MatParse(std::string(kTwoStages) + "chunk DX9S 00010203\nflags 0x81\n", "", &d, &error)) << error;
    const std::vector<uint8_t> good = MatBuild(d);
    std::mt19937 random(5);
    uint32_t dumped = 0;
    for (uint32_t round = 0; round < HvFuzz::Iterations(2000); ++round) {
        std::vector<uint8_t> bytes = good;
        for (int e = 0, edits = 1 + random() % 3; e < edits && !bytes.empty(); ++e) {
            // One edit in five cuts the file, always to a shorter length and possibly to nothing,
            // which is why the loop condition tests for empty bytes.
            if (random() % 5 == 0)
                bytes.resize(random() % bytes.size());
            else
                bytes[random() % bytes.size()] = uint8_t(random());
        }
        std::string text;
        if (!MatDump(bytes.data(), bytes.size(), &text, &error)) continue;
        ++dumped;
        MatDescription again;
        ASSERT_TRUE(MatParse(text, "", &again, &error)) << error << "\n" << text;
        std::vector<uint8_t> rebuilt = MatBuild(again);
        std::string text2;
        ASSERT_TRUE(MatDump(rebuilt.data(), rebuilt.size(), &text2, &error)) << error;
        // The texts are compared, not the bytes: a few stray bytes after the last chunk are
        // dropped by the dump, so the rebuilt file can be shorter than the damaged one.
        EXPECT_EQ(text2, text);
    }
    EXPECT_GT(dumped, 100u);
    // A tag with '#' cannot be written into a description (it would start a comment).
    std::vector<uint8_t> hashTag = good;
    // Walks the chunks from offset 8, after signature and version. Each step is the 8 bytes of tag
    // and size plus the data, so the shader chunk with 4 data bytes takes 12. Just the two low
    // bytes of the size are read, which suffices for the small chunks built here.
    for (size_t at = 8; at + 8 <= hashTag.size(); at += 8 + size_t(hashTag[at + 4] | hashTag[at + 5] << 8)) {
        if (std::memcmp(hashTag.data() + at, "DX9S", 4) == 0) hashTag[at] = '#';
    }
    std::string text;
    EXPECT_FALSE(MatDump(hashTag.data(), hashTag.size(), &text, &error));
    EXPECT_NE(error.find("has a tag a description cannot hold"), std::string::npos) << error;
    const char* bad[] = {"stage op=", "stage op=1 coord=x", "coords -1", "masks 1 2 3", "chunk AB 00",
                         "chunk ABCD 0", "texture qualities=4", "signature TOOLONG", "frobnicate", "flags 0x10000"};
    for (const char* line : bad) {
        MatDescription x;
        EXPECT_FALSE(MatParse(line, "", &x, &error)) << line;
        // Each text is a single line, so the message must begin with that line's number; rfind
        // from position 0 is a test for a prefix.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << line << ": " << error;
    }
}

// Fewer than 8 bytes after the last chunk hold no chunk: the reader's chunk walk stops there,
// so the dump describes the file without them and says they were ignored. From 8 bytes on the
// tail is a chunk, and one that runs past the end is refused.
TEST(GrMatTool, TrailingBytesAfterTheLastChunkAreIgnoredAndSaid) {
    MatDescription d;
    std::string error, expected;
    ASSERT_TRUE(MatParse(std::string(kTwoStages) + "chunk DX9S 00010203\n", "", &d, &error)) << error;
    const std::vector<uint8_t> good = MatBuild(d);
    ASSERT_TRUE(MatDump(good.data(), good.size(), &expected, &error)) << error;
    // Tails of 4 and 5 bytes hold a whole tag but not a whole size, so they must not be taken for
    // a chunk either.
    for (size_t n : {1u, 3u, 4u, 5u, 7u}) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), n, 0x41);
        std::string text, ignored;
        ASSERT_TRUE(MatDump(bytes.data(), bytes.size(), &text, &error, &ignored)) << n << ": " << error;
        EXPECT_EQ(text, expected) << n;
        EXPECT_EQ(ignored, std::to_string(n) + " trailing bytes after the last chunk at offset " +
                               std::to_string(good.size()) + " ignored");
    }
    // The text starts as "stale" to show that a file without a tail clears it and does not leave
    // an earlier message standing.
    std::string text, ignored = "stale";
    ASSERT_TRUE(MatDump(good.data(), good.size(), &text, &error, &ignored));
    EXPECT_EQ(ignored, "");
    std::vector<uint8_t> eight = good;
    // Tag and size make up the 8 bytes and the size claims 1 more, which the file does not have.
    eight.insert(eight.end(), {'A', 'B', 'C', 'D', 1, 0, 0, 0});
    EXPECT_FALSE(MatDump(eight.data(), eight.size(), &text, &error));
    EXPECT_NE(error.find("claims 1 bytes, more than the file holds"), std::string::npos) << error;
}
