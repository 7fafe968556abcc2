// Vertex shaders and constants on a real Direct3D 8 device: the declaration, the key, the
// choice through the last entry and the tables, release kinds 9 and 10, creation with fewer
// lights, keys no form of which the driver takes, uploads, and pixel programs.
#include "Engine/Dx8/DxLocalTest.h"
#include "Engine/Dx8/DxTest.h"
#include "tests/Dx8/Dx8TestSupport.h"

#include "Engine/Dx8/DxShadAsm.h"
#include "tests/Dx8/Dx8TokenDump.h"
#include "tests/support/HvLogLines.h"

#include <algorithm>
#include <cstring>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx8_dx8_shad_test {

namespace {

using namespace IDx8;

// Runs the shader tables of a real Direct3D 8 device under a recorder that counts driver calls and
// can make them fail. A key is built from vertex format, lights, haze and program id; selecting it
// makes or reuses an entry and binds it, and an upload then sends the constants that the program
// names. The fixture's callbacks serve the programs from globals, so a test fills these before it
// selects a program. The helper here copies from the first element on and needs a non-empty
// declaration.
std::vector<uint32_t> Decl(DxDevice* dev, uint32_t fvf) {
    Array<uint32_t> a;
    DxVertexDeclBuild(dev, fvf, &a);
    return std::vector<uint32_t>(&a[0], &a[0] + a.Count());
}

size_t CountLines(const std::vector<DWORD>& tokens, const std::string& part) {
    size_t n = 0;
    for (const std::string& l : Dx8DumpTokens(reinterpret_cast<const uint32_t*>(tokens.data()), tokens.size()))
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

// The renderer's programs for the tests.
std::vector<uint32_t> g_vertexWords;
std::vector<const char*> g_vertexNames;
std::vector<uint32_t> g_pixelWords;
std::vector<const char*> g_pixelNames;
uint32_t g_programGets = 0;
// The id is ignored: every program gets the words last put in the globals. The pointers lead
// straight into the vectors, so a later assignment to a vector can leave them stale.
void VertexProgramGet(uint32_t, uint32_t* size, const uint32_t** words, uint32_t* count, const char* const** names) {
    ++g_programGets;
    *size = static_cast<uint32_t>(g_vertexWords.size() * 4);
    *words = g_vertexWords.data();
    *count = static_cast<uint32_t>(g_vertexNames.size());
    *names = g_vertexNames.data();
}
void PixelProgramGet(uint32_t, uint32_t* size, const uint32_t** words, uint32_t* count, const char* const** names) {
    *size = static_cast<uint32_t>(g_pixelWords.size() * 4);
    *words = g_pixelWords.data();
    *count = static_cast<uint32_t>(g_pixelNames.size());
    *names = g_pixelNames.data();
}
// The id becomes 96 + 2 = 98, which gives register 98 % 75 = 23 in a vertex program and 98 % 8 = 2
// in a pixel program.
uint32_t ConstantRegister(const char*, uint32_t) { return 2; } // every name is renderer constant 2
// Each row has its own number, so one component tells which constant was sent: 7 means constant 2.
const float kDeviceConstants[3][4] = {{9, 9, 9, 9}, {8, 8, 8, 8}, {7, 7, 7, 7}};
void DeviceConstants(uint32_t, uint32_t* count, const float** values) {
    *count = 3;
    *values = kDeviceConstants[0];
}

class Dx8ShadTest : public Dx8DeviceTest {
protected:
    void SetUp() override {
        // The callbacks go into the table before the device is opened, so it finds them from its
        // first use on.
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiVertexProgramGet = &VertexProgramGet;
        cb->DdiPixelProgramGet = &PixelProgramGet;
        cb->GrMaterialConstantRegister = &ConstantRegister;
        cb->DdiDeviceGetConstants = &DeviceConstants;
        Dx8DeviceTest::SetUp();
        ASSERT_EQ(Open(), GrDdiOk);
    }
    DxShaderKey Key(uint32_t fvf, uint32_t dir = 0, uint32_t point = 0, uint32_t program = 0xFFFFFFFFu) {
        return DxShaderKeyBuild(Dev(), fvf, 0, true, dir, point, nullptr, nullptr, 0, program);
    }
    bool Select(const DxShaderKey& k, uint32_t* flags = nullptr) {
        uint32_t f = 0;
        bool ok = DxVertexShaderSelect(Dev(), k, 1, &f);
        if (flags) *flags = f;
        return ok;
    }
};

TEST_F(Dx8ShadTest, Declarations) {
    DxDevice* dev = Dev();
    // In a Direct3D 8 declaration word the low bits name the input register and bits 16 to 19 the
    // type: 0x40020003 is v3 with type 2, three floats. 0x20000000 chooses stream 0 and 0xFFFFFFFF
    // ends the list.
    EXPECT_EQ(Decl(dev, 0x002), (std::vector<uint32_t>{0x20000000, 0x40020000, 0xFFFFFFFF}));
    EXPECT_EQ(Decl(dev, 0x252),
              (std::vector<uint32_t>{0x20000000, 0x40020000, 0x40020003, 0x40040005, 0x40010007, 0x40010008, 0xFFFFFFFF}));
    uint32_t caps = dev->adapter.caps;
    dev->adapter.caps = caps | DxCapsUbyte4;
    EXPECT_EQ(Decl(dev, 0x016), (std::vector<uint32_t>{0x20000000, 0x40020000, 0x40050002, 0x40020003, 0xFFFFFFFF}));
    // Without packed four-byte blend indices the index comes as a colour, and register 74 holds 768.
    dev->adapter.caps = caps & ~DxCapsUbyte4;
    EXPECT_EQ(Decl(dev, 0x016), (std::vector<uint32_t>{0x20000000, 0x40020000, 0x40040002, 0x40020003, 0xFFFFFFFF}));
    // The reset stages register 74, so it has to run after the caps were changed. The factor suits
    // a colour byte, which the shader reads as n / 255: index 10 gives 10 / 255 * 768 = 30.1,
    // rounded down to 30, three registers for each bone.
    DxShaderReset(dev);
    float v[4];
    ASSERT_TRUE(DxDdiGetStagedConstant(kSlot, 74, v));
    EXPECT_EQ(v[0], 768.0f);
    dev->adapter.caps = caps;
}

TEST_F(Dx8ShadTest, FormatWithoutNormalsIgnoresTheLights) {
    DxShaderKey a = DxShaderKeyBuild(Dev(), 0x102, 0x800, true, 3, 2, nullptr, nullptr, 0, 0xFFFFFFFFu);
    DxShaderKey b = DxShaderKeyBuild(Dev(), 0x102, 0, true, 0, 0, nullptr, nullptr, 0, 0xFFFFFFFFu);
    // The comparison is over raw bytes, so ignored fields and any padding must come out alike too.
    // The flag 0x800 and the light counts of the first key therefore have to be dropped while the
    // key is built, not later.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    ASSERT_TRUE(Select(a));
    ASSERT_TRUE(Select(b));
    EXPECT_EQ(DxShaderEntryCount(Dev()), 1u);
    // With normals the lights count.
    DxShaderKey c = DxShaderKeyBuild(Dev(), 0x112, 0, true, 1, 0, nullptr, nullptr, 0, 0xFFFFFFFFu);
    EXPECT_EQ(c.dirLights, 1u);
    // Haze: off (2) without haze or without a material state.
    EXPECT_EQ(c.hazeMode, 2u);
}

TEST_F(Dx8ShadTest, ProgramEntryIsReusedReleasedAndMadeAgain) {
    // A constant operand is an index into this list, so its order must agree with the numbers 0 to
    // 3 in the words below.
    g_vertexNames = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3"};
    g_vertexWords = {DxTokVs11,
                     DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskX), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 0),
                     DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskY), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 1),
                     DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskZ), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 2),
                     DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskW), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 3)};
    Dx8Rec().ResetCounts();
    uint32_t flags = 0;
    ASSERT_TRUE(Select(Key(0x102, 0, 0, 12), &flags));
    EXPECT_EQ(flags, DxSetWorldViewProj);
    ASSERT_TRUE(Select(Key(0x102, 0, 0, 12)));
    ASSERT_TRUE(Select(Key(0x002)));
    ASSERT_TRUE(Select(Key(0x102, 0, 0, 12)));
    // The two entries are program 12 and the plain 0x002 key. Binds happen at the first select, at
    // 0x002 and on the way back to program 12, which finds its entry and creates nothing.
    EXPECT_EQ(DxShaderEntryCount(Dev()), 2u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreateVertexShader), 2u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetVertexShader), 3u); // the repeat binds nothing
    // Release kind 10 deletes the program's shaders only.
    GrDdiReleaseObjectRecord r{};
    r.h = {sizeof r, GrDdiCmdReleaseObject};
    r.kind = 10;
    r.id = 12;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::DeleteVertexShader), 1u);
    EXPECT_EQ(DxShaderEntryCount(Dev()), 1u);
    // Program 12 was the last one chosen before its release, so the shortcut for a repeated key
    // must not hand back the deleted shader.
    ASSERT_TRUE(Select(Key(0x102, 0, 0, 12)));
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreateVertexShader), 3u);
}

TEST_F(Dx8ShadTest, RefusedKeysRetryWithFewerLights) {
    // Only the first three attempts fail; the fourth reaches the driver, which is why just the
    // last record must have succeeded.
    Dx8Rec().Inject(Dx8Call::CreateVertexShader, E_FAIL, 3);
    Dx8Data().vertexShaders.clear();
    ASSERT_TRUE(Select(Key(0x112, 2, 2)));
    auto& made = Dx8Data().vertexShaders;
    ASSERT_EQ(made.size(), 4u);
    // Two point lights, one, none; then one directional light fewer.
    const size_t points[4] = {2, 1, 0, 0}, dirs[4] = {2, 2, 2, 1};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CountLines(made[i].function, "slt "), points[i]);
        // An slt line is written for each point light, but max occurs for lights of both kinds, so
        // the point count is taken off: the first form has four max lines, and 4 - 2 = 2
        // directional lights.
        EXPECT_EQ(CountLines(made[i].function, "max r") - points[i], dirs[i]);
    }
    EXPECT_TRUE(SUCCEEDED(made[3].result));
}

TEST_F(Dx8ShadTest, KeyThatNoFormFitsIsSkippedNotFatal) {
    HvLogLines log;
    Dx8Rec().Inject(Dx8Call::CreateVertexShader, E_FAIL, Dx8Recorder::kForever);
    EXPECT_FALSE(Select(Key(0x112, 1, 0)));
    // The message gives the key as it was asked for, with its one directional light, not a reduced
    // form tried after it.
    EXPECT_EQ(HvLogLines::Count(L"Error creating shader: 0x112 fvf, 1 dir lights, 0 point lights, haze mode: 2, "
                                L"dual light: off, skinned: false"),
              1u);
    EXPECT_EQ(HvLogLines::Count(L"[0x0 0x0] [0x1 0x0] [0x2 0x0]"), 1u);
    uint32_t attempts = Dx8Rec().Calls(Dx8Call::CreateVertexShader);
    // Said once: the next draws of the key are skipped without another attempt.
    EXPECT_FALSE(Select(Key(0x112, 1, 0)));
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreateVertexShader), attempts);
    EXPECT_EQ(HvLogLines::Count(L"Error creating shader"), 1u);
    // Takes the endless failure off the recorder, so that creations after this point are not
    // refused as well.
    Dx8Rec().Clear();
}

// Wine's Direct3D 8 takes the generated programs of a table of keys.
TEST_F(Dx8ShadTest, DriverAcceptsGeneratedShaders) {
    struct Case {
        uint32_t fvf, dir, point, haze, second, farPlane, stage1;
    };
    const Case cases[] = {
        {0x112, 1, 0, 2, 0, 0, 1},          {0x112, 0, 1, 0, 1, 0, 1},  {0x112, 2, 2, 1, 1, 0, DxTexReflection},
        {0x116, 1, 1, 0, 0, 0, 1},          {0x216, 3, 0, 1, 0, 1, 1},  {0x312, 0, 0, 0, 0, 0, DxTexCameraPosition},
        {0x452, 0, 0, 2, 0, 0, DxTexCameraNormal}, {0x142, 0, 0, 1, 0, 0, 1}, {0x412, 8, 0, 2, 1, 0, 1},
    };
    Dx8Data().vertexShaders.clear();
    DxDevice* dev = Dev();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        // The haze column becomes two switches: 2 turns both off, 0 sets only the first, 1 sets
        // both and so asks for height haze.
        dev->hazeOn = c.haze != 2;
        dev->heightHazeOn = c.haze == 1;
        uint32_t sources[2] = {0, c.stage1}, flags[2] = {0, c.stage1 >= 0x10000 ? 3u : 0u};
        DxShaderKey k = DxShaderKeyBuild(dev, c.fvf, (c.second ? 0x800 : 0) | (c.farPlane ? 0x8000 : 0), true, c.dir,
                                         c.point, sources, flags, 3, 0xFFFFFFFFu);
        EXPECT_TRUE(Select(k));
    }
    // A key that was refused and tried again with fewer lights would add a record. Equal counts
    // therefore show that each full form was taken at once and that no two cases share an entry.
    ASSERT_EQ(Dx8Data().vertexShaders.size(), std::size(cases));
    for (auto& s : Dx8Data().vertexShaders) EXPECT_TRUE(SUCCEEDED(s.result)) << std::hex << s.result;
    dev->hazeOn = dev->heightHazeOn = 0;
}

TEST_F(Dx8ShadTest, UploadsRunThroughTheCache) {
    g_vertexNames = {"grWorldViewProjT0", "grWorldViewProjT1", "tint", "grOne"};
    g_vertexWords = {DxTokVs11,
                     DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskAll), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 0),
                     DxOpMul, DxTokDst(DxRegColor, 0, DxMaskAll), DxTokSrc(DxRegConst, 2), DxTokSrc(DxRegConst, 3),
                     DxOpMov, DxTokDst(DxRegColor, 1, DxMaskAll), DxTokSrc(DxRegConst, 1)};
    ASSERT_TRUE(Select(Key(0x102, 0, 0, 30)));
    const float row0[4] = {1, 2, 3, 4}, row1[4] = {5, 6, 7, 8};
    DxStageConstant(Dev(), 0, 1, row0);
    DxStageConstant(Dev(), 1, 1, row1);
    // "tint" is renderer constant 2 -> id 98 -> register 23: from the instance's record when
    // it has one, else the device constant.
    struct Record {
        uint32_t id;
        float v[4];
    };
    // With both records, constant 2 must be found by its id behind the record of constant 1. With
    // a count of 1 only the record that does not fit is left, so the upload turns to the device's
    // row of sevens.
    const Record records[2] = {{1, {0, 0, 0, 0}}, {2, {0.25f, 0.5f, 0.75f, 1}}};
    Dx8Rec().ResetCounts();
    DxUploadVertexConstants(Dev(), DxConstantRecords{records, 2});
    // Runs: registers 0-1, 23, 73.
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetVertexShaderConstant), 3u);
    EXPECT_EQ(std::memcmp(Dev()->vsConstants[0], row0, 16), 0);
    EXPECT_EQ(std::memcmp(Dev()->vsConstants[1], row1, 16), 0);
    EXPECT_EQ(Dev()->vsConstants[23][1], 0.5f);
    EXPECT_EQ(Dev()->vsConstants[73][0], 1.0f);
    // Nothing changed: nothing is sent.
    DxUploadVertexConstants(Dev(), DxConstantRecords{records, 2});
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetVertexShaderConstant), 3u);
    // Without the record the device constant 2 is taken.
    DxUploadVertexConstants(Dev(), DxConstantRecords{records, 1});
    EXPECT_EQ(Dev()->vsConstants[23][0], 7.0f);
}

TEST_F(Dx8ShadTest, PixelProgramsAndTheirConstants) {
    g_pixelNames = {"grConstColor", "glow"};
    g_pixelWords = {DxTokPs11, DxOpMul, DxTokDst(DxRegTemp, 0, DxMaskAll), DxTokSrc(DxRegConst, 0),
                    DxTokSrc(DxRegConst, 1)};
    Dx8Rec().ResetCounts();
    // The result is 1 when the pass can go on and 0 when it cannot. The second call finds the
    // program already bound and neither makes nor binds anything.
    ASSERT_EQ(DxSetPixelProgram(Dev(), 4), 1u);
    ASSERT_EQ(DxSetPixelProgram(Dev(), 4), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreatePixelShader), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetPixelShader), 1u);
    // Constants only with the material flag: grConstColor (70 -> c6) and glow (98 -> c2).
    DxUploadPixelConstants(Dev(), 0, 4, DxConstantRecords{nullptr, 0});
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetPixelShaderConstant), 0u);
    DxUploadPixelConstants(Dev(), 0x10000000, 4, DxConstantRecords{nullptr, 0});
    // Registers 2 and 6 are not neighbours, so each takes a call of its own.
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetPixelShaderConstant), 2u);
    EXPECT_EQ(Dev()->psConstants[6][0], 1.0f); // grConstColor after a reset
    EXPECT_EQ(Dev()->psConstants[2][0], 7.0f);
    // No program: the shader is unbound.
    ASSERT_EQ(DxSetPixelProgram(Dev(), 0xFFFFFFFFu), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetPixelShader), 2u);
    // Release kind 9 deletes it; the next use makes it again.
    GrDdiReleaseObjectRecord r{};
    r.h = {sizeof r, GrDdiCmdReleaseObject};
    r.kind = 9;
    r.id = 4;
    ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::DeletePixelShader), 1u);
    ASSERT_EQ(DxSetPixelProgram(Dev(), 4), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::CreatePixelShader), 2u);
    // A refused program or a driver refusal fails the pass, without an assertion.
    g_pixelWords[0] = DxTokVs11;
    HvLogLines log;
    // This needs an id not used before: program 4 already has its shader, so the changed version
    // word would not be read for it.
    EXPECT_EQ(DxSetPixelProgram(Dev(), 5), 0u);
    EXPECT_EQ(HvLogLines::Count(L"program refused"), 1u);
    // With the pixel version back, program 6 passes the linker and its failure comes from the
    // driver's creation call.
    g_pixelWords[0] = DxTokPs11;
    Dx8Rec().Inject(Dx8Call::CreatePixelShader, E_FAIL);
    EXPECT_EQ(DxSetPixelProgram(Dev(), 6), 0u);
    // Without pixel shaders no pass with a program runs.
    Dev()->adapter.caps &= ~DxCapsPixelShader11;
    // Program 4 has a shader ready from above and is still refused, so the capability is tested
    // even for programs already made.
    EXPECT_EQ(DxSetPixelProgram(Dev(), 4), 0u);
}

} // namespace

} // namespace dx8_dx8_shad_test
