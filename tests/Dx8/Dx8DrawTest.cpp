// Draw batches on a real Direct3D 8 device: passes over runs of instances, depth states of later
// passes, colour writes from the material flags, the texture factor and constant 70, the
// fixed-function and the shader path, the world transform, a driver error during the draw and
// the end of the batch.
#include "Engine/Dx8/DxTest.h"
#include "Engine/Dx9/Dx9Test.h"
#include "tests/Dx8/Dx8TestSupport.h"
#include "tests/support/HvChild.h"

#include "Engine/Dx8/DxShadAsm.h"

#include <cstring>
#include <limits>
#include <map>

namespace {

using namespace IDx8;

GrStageRecord Diffuse() { return GrStageRecord{0x10 | 0x20, 0, 0, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0}; }
GrStageRecord Last(uint32_t blend) {
    return GrStageRecord{0, blend, 24, 0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
}

// Material id -> number of passes (each: the diffuse colour, blend mode 0). Material 20 has one
// pass with a texture stage whose coordinates go through texture-transform slot 0.
std::map<uint32_t, uint32_t> g_passes;
constexpr uint32_t kTexturedMaterial = 20;
constexpr uint32_t kBumpMaterial = 21; // the same with stage flag 0x800000 (bump matrix wanted)

const float* BumpMatrices(uint32_t, uint32_t stageCount, const int32_t*) {
    static float m[7 * 4];
    const float values[4] = {0.5f, 2.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    for (uint32_t i = 0; i < stageCount && i < 7; ++i) std::memcpy(m + i * 4, values, sizeof values);
    return m;
}

// The texture matrix of every stage: a scale by 2 and a shift by (0.25, 0.5).
const float kTexMatrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1};
uint32_t g_texMatrixCalls = 0;
const float* TextureMatrices(uint32_t, uint32_t stageCount, const int32_t* selectors, const uint32_t*) {
    static float m[7 * 16];
    ++g_texMatrixCalls;
    for (uint32_t i = 0; i < stageCount && i < 7; ++i) {
        EXPECT_EQ(selectors[i], 0);
        std::memcpy(m + i * 16, kTexMatrix, sizeof kTexMatrix);
    }
    return m;
}

// Material 22 draws through vertex program 12, the words of g_programWords.
constexpr uint32_t kProgramMaterial = 22;
constexpr uint32_t kVertexProgram = 12;
std::vector<uint32_t> g_programWords;
const char* const kProgramNames[] = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                     "grWorldViewProjT3"};
void VertexProgramGet(uint32_t, uint32_t* size, const uint32_t** words, uint32_t* count, const char* const** names) {
    *size = static_cast<uint32_t>(g_programWords.size() * 4);
    *words = g_programWords.data();
    *count = 4;
    *names = kProgramNames;
}

// Material 23 draws through pixel program 6 alone (its vertices take the fixed-function path):
// the program reads one named constant, the renderer's device constant 0 (placed in c0).
constexpr uint32_t kPixelMaterial = 23;
constexpr uint32_t kPixelProgram = 6;
const uint32_t kPixelWords[] = {DxTokPs11, DxOpMov, DxTokDst(DxRegTemp, 0, DxMaskAll), DxTokSrc(DxRegConst, 0)};
const char* const kPixelNames[] = {"tint"};
void PixelProgramGet(uint32_t, uint32_t* size, const uint32_t** words, uint32_t* count, const char* const** names) {
    *size = sizeof kPixelWords;
    *words = kPixelWords;
    *count = 1;
    *names = kPixelNames;
}
uint32_t ConstantRegister(const char*, uint32_t) { return 0; }
const float kTint[4] = {0.25f, 0.5f, 0.75f, 1};
void DeviceConstants(uint32_t, uint32_t* count, const float** values) {
    *count = 1;
    *values = kTint;
}

uint32_t GetPass(uint32_t id, uint32_t pass, uint32_t* budgets, GrStageRecord* records, uint32_t* flags,
                 uint32_t* last) {
    if (id == kPixelMaterial && pass == 0 && budgets[0] >= 2) {
        records[0] = Diffuse();
        records[1] = Last(0);
        records[1].program = kPixelProgram;
        budgets[0] = 2;
        *flags = 0;
        *last = 1;
        return 1;
    }
    if (id == kProgramMaterial && pass == 0 && budgets[0] >= 2) {
        records[0] = Diffuse();
        records[1] = Last(0);
        records[1].flags = GrStageCloseVertexProgram;
        records[1].program = kVertexProgram;
        budgets[0] = 2;
        *flags = 0;
        *last = 1;
        return 1;
    }
    if ((id == kTexturedMaterial || id == kBumpMaterial) && pass == 0 && budgets[0] >= 2) {
        // Texture colour times diffuse; coordinate set 0 through transform slot 0.
        uint32_t stageFlags = id == kBumpMaterial ? 0x800000u : 0u;
        records[0] = GrStageRecord{0x1 | 0x400 | 0x2, 13, 0, stageFlags, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
        records[1] = Last(0);
        budgets[0] = 2;
        *flags = 0;
        *last = 1;
        return 1;
    }
    auto it = g_passes.find(id);
    if (it == g_passes.end() || pass >= it->second || budgets[pass] < 2) return 0;
    records[0] = Diffuse();
    records[1] = Last(0);
    budgets[pass] = 2;
    *flags = 0;
    *last = pass + 1 == it->second;
    return 1;
}

// The renderer's 4 x 4 row-vector form: the translation (the model id along x) in the fourth row.
// The model's transform in the renderer's two forms: 4 x 4 (callback 41, the fixed-function
// world) and three rows (the shader path); the model id is its x translation in the first, plus
// one half in the second, so that a test sees which form a path read.
bool g_noTransform = false; // the models have no transform
const float* FourByFour(uint32_t model, uint32_t, uint32_t* count) {
    static float four[16];
    if (g_noTransform) {
        *count = 0;
        return nullptr;
    }
    const float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(model), 0, 0, 1};
    std::memcpy(four, r, sizeof r);
    *count = 1;
    return four;
}
const float* Matrices(uint32_t model, uint32_t, uint32_t* count) {
    static float rows[12];
    const float r[12] = {1, 0, 0, static_cast<float>(model) + 0.5f, 0, 1, 0, 0, 0, 0, 1, 0};
    std::memcpy(rows, r, sizeof r);
    *count = 1;
    return rows;
}

struct Instance {
    uint32_t material;
    uint32_t implFlags;
    uint32_t drawFlags;
    uint32_t color;
};

class Dx8DrawTest : public Dx8DeviceTest {
protected:
    void SetUp() override {
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiMaterialGetPass = &GetPass;
        DxDrawSetModelRows(&Matrices);
        cb->DdiGetModelMatrices = &FourByFour;
        cb->DdiGetModelTextureMatrices = &TextureMatrices;
        cb->DdiGetModelBumpMatrices = &BumpMatrices;
        cb->DdiVertexProgramGet = &VertexProgramGet;
        cb->DdiPixelProgramGet = &PixelProgramGet;
        cb->GrMaterialConstantRegister = &ConstantRegister;
        cb->DdiDeviceGetConstants = &DeviceConstants;
        g_passes.clear();
        g_texMatrixCalls = 0;
        Dx8DeviceTest::SetUp();
        Dx9Geometry() = Dx9FakeGeometry{};
        ASSERT_EQ(Open(), GrDdiOk);
        // A quad: four positions, two triangles.
        Dx9FakeVertexSet v;
        v.fvf = 0x1;
        v.count = 4;
        v.bytes.resize(48);
        Dx9Geometry().vertexSets.push_back(v);
        Dx9Geometry().geosets.push_back(Dx9FakeGeoset{{0, 1, 2, 0, 2, 3}, 4});
        Dx8Rec().ResetCounts();
    }
    void TearDown() override {
        Dx8DeviceTest::TearDown();
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiMaterialGetPass = nullptr;
        DxDrawSetModelRows(nullptr);
        cb->DdiGetModelMatrices = nullptr;
        cb->DdiGetModelTextureMatrices = nullptr;
        cb->DdiGetModelBumpMatrices = nullptr;
        cb->DdiVertexProgramGet = nullptr;
        cb->DdiPixelProgramGet = nullptr;
        cb->GrMaterialConstantRegister = nullptr;
        cb->DdiDeviceGetConstants = nullptr;
        Dx9Geometry() = Dx9FakeGeometry{};
    }
    // One batch: a program record whenever the material or its flags change, one texture set.
    uint32_t Batch(const std::vector<Instance>& items) {
        std::vector<uint8_t> bytes;
        auto put = [&](const void* p, size_t n) {
            size_t at = bytes.size();
            bytes.resize(at + n);
            std::memcpy(bytes.data() + at, p, n);
        };
        GrDdiDrawBatchRecord b{};
        b.h = {sizeof b, GrDdiCmdDrawBatch};
        put(&b, sizeof b);
        uint32_t material = 0xFFFFFFFFu, flags = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const Instance& it = items[i];
            if (it.material != material || it.implFlags != flags) {
                GrDdiMaterialRecord p{{sizeof p, GrDdiCmdMaterial}, it.material, it.implFlags};
                put(&p, sizeof p);
                GrDdiDepthGroupRecord t{{sizeof t, GrDdiCmdDepthGroup}, 0, 1.0f};
                put(&t, sizeof t);
                material = it.material;
                flags = it.implFlags;
            }
            GrDdiDrawPartRecord d{};
            d.h = {sizeof d, GrDdiCmdDrawStatic};
            d.modelId = static_cast<uint32_t>(i);
            d.materialFlags = it.drawFlags;
            d.color = it.color;
            put(&d, sizeof d);
        }
        uint32_t size = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data() + offsetof(GrDdiDrawBatchRecord, batchSize), &size, 4);
        return DxDdiExecute(kSlot, size, bytes.data());
    }
    uint32_t Rs(D3DRENDERSTATETYPE state) {
        DWORD v = 0;
        EXPECT_EQ(Dev()->device->GetRenderState(state, &v), D3D_OK);
        return v;
    }
};

TEST_F(Dx8DrawTest, EveryPassOverTheWholeRunWithEqualDepthLater) {
    g_passes[1] = 2;
    Dx8Rec().logStates = true;
    ASSERT_EQ(Batch({{1, 0, 0, 0xFFFFFFFFu}, {1, 0, 0, 0xFFFFFFFFu}, {1, 0, 0, 0xFFFFFFFFu}}), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::DrawIndexedPrimitive), 6u);
    // Pass 1 tests for equal depth, then the next batch's pass 0 goes back to less-or-equal.
    bool equal = false;
    for (auto& s : Dx8Rec().renderStates)
        if (s.first == D3DRS_ZFUNC && s.second == D3DCMP_EQUAL) equal = true;
    EXPECT_TRUE(equal);
    EXPECT_EQ(Rs(D3DRS_ZFUNC), static_cast<uint32_t>(D3DCMP_EQUAL));
    // Material flag 0x40000000 keeps less-or-equal on later passes.
    ASSERT_EQ(Batch({{1, 0x40000000, 0, 0xFFFFFFFFu}}), GrDdiOk);
    EXPECT_EQ(Rs(D3DRS_ZFUNC), static_cast<uint32_t>(D3DCMP_LESSEQUAL));
    // A material without passes skips its instances.
    uint32_t draws = Dx8Rec().Calls(Dx8Call::DrawIndexedPrimitive);
    ASSERT_EQ(Batch({{9, 0, 0, 0xFFFFFFFFu}}), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::DrawIndexedPrimitive), draws);
}

TEST_F(Dx8DrawTest, ColourWritesFromTheMaterialFlags) {
    g_passes[1] = 1;
    struct Case {
        uint32_t flags, writes;
    } cases[] = {{0, 15}, {0x40, 8}, {0x20, 0}, {0x800000, 0}, {0x1000000, 0}, {0x40 | 0x20, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(Batch({{1, c.flags, 0, 0xFFFFFFFFu}}), GrDdiOk);
        EXPECT_EQ(Rs(D3DRS_COLORWRITEENABLE), c.writes) << std::hex << c.flags;
    }
}

TEST_F(Dx8DrawTest, TextureFactorAndConstantSeventy) {
    g_passes[1] = 1;
    ASSERT_EQ(Batch({{1, 0x20000, 0, 0x80336699u}}), GrDdiOk);
    EXPECT_EQ(Rs(D3DRS_TEXTUREFACTOR), 0x80336699u);
    float c[4];
    ASSERT_TRUE(DxDdiGetStagedConstant(kSlot, 70, c));
    EXPECT_FLOAT_EQ(c[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c[1], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(c[3], 0x80 / 255.0f);
    ASSERT_EQ(Batch({{1, 0x40000 | 0x20000, 0, 0x80336699u}}), GrDdiOk);
    EXPECT_EQ(Rs(D3DRS_TEXTUREFACTOR), 0u);
    ASSERT_TRUE(DxDdiGetStagedConstant(kSlot, 70, c));
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[3], 0.0f);
}

TEST_F(Dx8DrawTest, FixedFunctionOrVertexShader) {
    g_passes[1] = 1;
    ASSERT_EQ(Batch({{1, 0, 0, 0xFFFFFFFFu}, {1, 0, 0, 0xFFFFFFFFu}}), GrDdiOk);
    DWORD shader = 0;
    ASSERT_EQ(Dev()->device->GetVertexShader(&shader), D3D_OK);
    EXPECT_EQ(shader, static_cast<DWORD>(D3DFVF_XYZ)) << "the FVF code on the fixed-function path";
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetVertexShader), 1u) << "set when the code changes";
    D3DMATRIX world{};
    ASSERT_EQ(Dev()->device->GetTransform(D3DTS_WORLDMATRIX(0), &world), D3D_OK);
    EXPECT_EQ(world._41, 1.0f) << "the second instance's model matrix, moved by its id";
    if (!(View().caps & DxCapsVertexShader)) GTEST_SKIP() << "no vertex shaders on this adapter";
    // Material flag 0x20000000 takes the shader path: a vertex shader is made and bound.
    ASSERT_EQ(Batch({{1, 0x20000000, 0, 0xFFFFFFFFu}}), GrDdiOk);
    EXPECT_GE(Dx8Rec().Calls(Dx8Call::CreateVertexShader), 1u);
    ASSERT_EQ(Dev()->device->GetVertexShader(&shader), D3D_OK);
    EXPECT_NE(shader, static_cast<DWORD>(D3DFVF_XYZ));
    // The bones are the model's rows as the renderer keeps them: the translation in the fourth column.
    float bone[4] = {};
    ASSERT_EQ(Dev()->device->GetVertexShaderConstant(75, bone, 1), D3D_OK);
    EXPECT_EQ(bone[0], 1.0f);
    EXPECT_EQ(bone[3], 0.5f) << "model 0 read as rows, not converted from the 4 x 4 form";
    // Back on the fixed-function path the FVF code is set again.
    ASSERT_EQ(Batch({{1, 0, 0, 0xFFFFFFFFu}}), GrDdiOk);
    ASSERT_EQ(Dev()->device->GetVertexShader(&shader), D3D_OK);
    EXPECT_EQ(shader, static_cast<DWORD>(D3DFVF_XYZ));
}

TEST_F(Dx8DrawTest, AProgramWithoutAFogValueIsDrawnWithoutFog) {
    // With haze on, fog reads the vertex shader's fog value: a program that writes none would be
    // drawn all in the haze colour (the terrain's ground vanished into it).
    if (!(View().caps & DxCapsVertexShader)) GTEST_SKIP() << "no vertex shaders on this adapter";
    const std::vector<uint32_t> position = {
        DxTokVs11,
        DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskX), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 0),
        DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskY), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 1),
        DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskZ), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 2),
        DxOpDp4, DxTokDst(DxRegRast, 0, DxMaskW), DxTokSrc(DxRegInput, 0), DxTokSrc(DxRegConst, 3)};
    std::vector<uint32_t> withFog = position;
    withFog.insert(withFog.end(), {DxMacroFog, 0u, DxTokDst(DxRegRast, 1, DxMaskX)});
    struct Case {
        const char* what;
        const std::vector<uint32_t>* words;
        uint32_t haze, fog;
    } cases[] = {
        {"no fog value", &position, 1, FALSE},
        {"the fog macro", &withFog, 1, TRUE},
        {"no haze", &withFog, 0, FALSE},
    };
    g_passes[1] = 1;
    for (const Case& c : cases) {
        // The program's shaders go (release kind 10), so that its new words are linked.
        GrDdiReleaseObjectRecord r{};
        r.h = {sizeof r, GrDdiCmdReleaseObject};
        r.kind = 10;
        r.id = kVertexProgram;
        ASSERT_EQ(DxDdiExecute(kSlot, sizeof r, &r), GrDdiOk);
        g_programWords = *c.words;
        Dev()->hazeOn = c.haze;
        Dev()->heightHazeOn = 0;
        // A generated-shader draw first leaves fog on for the program's draw to find.
        ASSERT_EQ(Batch({{1, 0x20000000, 0, 0xFFFFFFFFu}, {kProgramMaterial, 0x20000000, 0, 0xFFFFFFFFu}}), GrDdiOk)
            << c.what;
        EXPECT_EQ(Rs(D3DRS_FOGENABLE), c.fog) << c.what;
    }
    Dev()->hazeOn = 0;
}

TEST_F(Dx8DrawTest, APixelProgramGetsItsConstantsOnEitherPath) {
    // A program material whose pass names a pixel program and no vertex program (the water's)
    // draws its vertices by the fixed-function path; its pixel shader still reads its named
    // constants. Without them it drew black and fully transparent: the sea showed the haze.
    if (!(View().caps & DxCapsPixelShader11)) GTEST_SKIP() << "no pixel shaders on this adapter";
    struct Case {
        const char* what;
        uint32_t implFlags;
        DWORD vertexShader; // 0: a vertex shader handle, not the FVF code
    } cases[] = {
        {"fixed-function path", 0x10000000, D3DFVF_XYZ},
        {"shader path", 0x10000000 | 0x20000000, 0},
    };
    for (const Case& c : cases) {
        if (c.vertexShader == 0 && !(View().caps & DxCapsVertexShader)) continue;
        std::memset(Dev()->psConstants, 0, sizeof Dev()->psConstants);
        const float stale[4] = {9, 9, 9, 9};
        Dev()->device->SetPixelShaderConstant(0, stale, 1);
        ASSERT_EQ(Batch({{kPixelMaterial, c.implFlags, 0, 0xFFFFFFFFu}}), GrDdiOk) << c.what;
        EXPECT_EQ(Dx8Rec().Calls(Dx8Call::DrawIndexedPrimitive) > 0, true) << c.what;
        DWORD shader = 0;
        ASSERT_EQ(Dev()->device->GetVertexShader(&shader), D3D_OK);
        if (c.vertexShader) EXPECT_EQ(shader, c.vertexShader) << c.what;
        else EXPECT_NE(shader, static_cast<DWORD>(D3DFVF_XYZ)) << c.what;
        float got[4] = {};
        ASSERT_EQ(Dev()->device->GetPixelShaderConstant(0, got, 1), D3D_OK);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], kTint[k]) << c.what << ", component " << k;
        Dx8Rec().ResetCounts();
    }
}

TEST_F(Dx8DrawTest, TextureMatricesAsTransformsOrConstants) {
    ASSERT_EQ(Batch({{kTexturedMaterial, 0, 0, 0xFFFFFFFFu}}), GrDdiOk);
    EXPECT_EQ(g_texMatrixCalls, 1u);
    D3DMATRIX m{};
    ASSERT_EQ(Dev()->device->GetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    EXPECT_EQ(m._11, 2.0f);
    EXPECT_EQ(m._41, 0.25f);
    EXPECT_EQ(m._42, 0.5f);
    if (!(View().caps & DxCapsVertexShader)) GTEST_SKIP() << "no vertex shaders on this adapter";
    // On the shader path the transposed matrix is staged at constants 50-53.
    ASSERT_EQ(Batch({{kTexturedMaterial, 0x20000000, 0, 0xFFFFFFFFu}}), GrDdiOk);
    float row[4];
    ASSERT_TRUE(DxDdiGetStagedConstant(kSlot, 50, row));
    EXPECT_EQ(row[0], 2.0f);
    EXPECT_EQ(row[3], 0.25f);
    ASSERT_TRUE(DxDdiGetStagedConstant(kSlot, 51, row));
    EXPECT_EQ(row[3], 0.5f);
}

TEST_F(Dx8DrawTest, BumpMatricesKeptWithinPlusMinusOne) {
    // Material flag 0x4000 asks for the bump matrices of the stages whose flags have 0x800000.
    ASSERT_EQ(Batch({{kBumpMaterial, 0x4000, 0, 0xFFFFFFFFu}}), GrDdiOk);
    const float want[4] = {0.5f, 1.0f, -1.0f, 0.0f};
    for (uint32_t k = 0; k < 4; ++k) {
        DWORD bits = 0;
        ASSERT_EQ(Dev()->device->GetTextureStageState(
                      0, static_cast<D3DTEXTURESTAGESTATETYPE>(D3DTSS_BUMPENVMAT00 + k), &bits),
                  D3D_OK);
        float v;
        std::memcpy(&v, &bits, 4);
        EXPECT_EQ(v, want[k]) << k;
    }
}

TEST_F(Dx8DrawTest, ADriverErrorAsksForAResetAndTheBatchEndsClean) {
    g_passes[1] = 1;
    Dx8Rec().Inject(Dx8Call::DrawIndexedPrimitive, D3DERR_DRIVERINTERNALERROR, 1);
    ASSERT_EQ(Batch({{1, 0, 0, 0xFFFFFFFFu}, {1, 0, 0, 0xFFFFFFFFu}}), GrDdiOk) << "3, reported as 0";
    EXPECT_EQ(View().rebuildRequested, 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::DrawIndexedPrimitive), 1u) << "the rest of the batch is skipped";
    IDirect3DVertexBuffer8* vb = nullptr;
    UINT stride = 0;
    ASSERT_EQ(Dev()->device->GetStreamSource(0, &vb, &stride), D3D_OK);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(Dev()->batchOpen, 0u);
    // While the rebuild is pending, batches are skipped outright.
    ASSERT_EQ(Batch({{1, 0, 0, 0xFFFFFFFFu}}), GrDdiOk);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::DrawIndexedPrimitive), 1u);
}

// A model without a transform on the fixed-function path: the renderer gives every model one.
HV_CHILD_CASE(Dx8DrawModelWithoutTransform) {
    struct Child : Dx8DrawTest {
        void TestBody() override {}
        void Run() {
            Dx9TestUseEntry(&DxDdiExecute);
            SetUp();
            g_passes[1] = 1;
            g_noTransform = true;
            Batch({{1, 0, 0, 0xFFFFFFFFu}});
        }
    } child;
    child.Run();
}

TEST(Dx8DrawContract, AModelWithoutATransformEndsTheProcess) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild("Dx8DrawModelWithoutTransform"), "DxDraw", 725));
}

} // namespace
