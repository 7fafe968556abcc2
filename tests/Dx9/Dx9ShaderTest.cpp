// State blocks and the state cache, fixed-function passes from stage records, the vertex
// shader generator and the shader cache, on a real Direct3D 9 device seen through the
// recording wrapper.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "tests/Dx9/Dx9TestSupport.h"
#include "tests/Dx9/Dx9Wrap.h"

#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9ShaderStage.h"
#include "Engine/Dx9/Dx9ShaderToken.h"
#include "Base/rtl/Hash.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx9_shader_test {

namespace {

using namespace Dx9Tok;

constexpr uint32_t kSlot = 5;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- A small reader of generated token streams ----------------------------------------------

struct Instr {
    uint32_t op;
    std::vector<uint32_t> params;
    uint32_t DstType() const { return (params[0] >> 28 & 7) | (params[0] >> 8 & 0x18); }
    uint32_t DstNum() const { return params[0] & 0x7FF; }
    uint32_t DstMask() const { return params[0] >> 16 & 0xF; }
    uint32_t SrcType(size_t i) const { return (params[i] >> 28 & 7) | (params[i] >> 8 & 0x18); }
    uint32_t SrcNum(size_t i) const { return params[i] & 0x7FF; }
};

uint32_t ParamCount(uint32_t op) {
    switch (op) {
    case kOpMov: case kOpRcp: case kOpRsq: case kOpDcl: return 2;
    case kOpMad: return 4;
    case kOpDef: return 5;
    default: return 3;
    }
}

std::vector<Instr> Read(const uint32_t* t, uint32_t n) {
    std::vector<Instr> out;
    EXPECT_EQ(t[0] & 0xFFFF0000u, 0xFFFE0000u);
    uint32_t i = 1;
    while (i < n && t[i] != kTokenEnd) {
        Instr in{t[i] & 0xFFFF, {}};
        uint32_t p = ParamCount(in.op);
        EXPECT_LE(i + 1 + p, n);
        for (uint32_t k = 0; k < p && i + 1 + k < n; ++k) in.params.push_back(t[i + 1 + k]);
        out.push_back(in);
        i += 1 + p;
    }
    EXPECT_LT(i, n);
    return out;
}

uint32_t CountOp(const std::vector<Instr>& code, uint32_t op) {
    uint32_t n = 0;
    for (const Instr& i : code) n += i.op == op;
    return n;
}

std::map<uint32_t, uint32_t> MapOf(const Dx9ConstantMap& m) {
    std::map<uint32_t, uint32_t> out;
    for (const Dx9ConstantPair& p : m) out[p.id] = p.reg;
    return out;
}

// ---- Stage records behind the callback table ---------------------------------------------------

struct FakePass {
    std::vector<Dx9StageRecord> records;
    uint32_t flags = 0;
};
std::map<uint32_t, std::vector<FakePass>> g_materials;

uint32_t MaterialGetPass(uint32_t id, uint32_t pass, uint32_t* budgets, GrStageRecord* records, uint32_t* flags,
                         uint32_t* last) {
    auto it = g_materials.find(id);
    if (it == g_materials.end() || pass >= it->second.size()) return 0;
    // Like the renderer's splitter, the material is replayed from pass 0, so every earlier pass
    // must come with the record count it was built with.
    for (uint32_t q = 0; q < pass; ++q)
        if (budgets[q] != it->second[q].records.size()) return 0;
    const FakePass& p = it->second[pass];
    if (p.records.size() > budgets[pass]) return 0;
    std::memcpy(records, p.records.data(), p.records.size() * sizeof(Dx9StageRecord));
    budgets[pass] = static_cast<uint32_t>(p.records.size());
    *flags = p.flags;
    *last = pass + 1 == it->second.size();
    return 1;
}

Dx9StageRecord Stage(uint32_t args, uint32_t colorOp, uint32_t alphaOp, uint32_t stageFlags = 0, int32_t texture = 0,
                     int32_t source = 0, int32_t transform = -1) {
    return Dx9StageRecord{args, colorOp, alphaOp, stageFlags, texture, source, transform, {0, 0}};
}
Dx9StageRecord Last(uint32_t blend, uint32_t stageFlags = 0) {
    return Dx9StageRecord{0, blend, 0, stageFlags, -1, -1, -1, {-1, -1}};
}

class Dx9ShaderTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiMaterialGetPass = &MaterialGetPass;
        ASSERT_EQ(Dx9SuiteOpenDevice(kSlot), GrDdiOk);
    }
    static void TearDownTestSuite() {
        Dx9SuiteCloseDevice(kSlot);
        const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks())->DdiMaterialGetPass = nullptr;
        Dx9Rec().Clear();
    }
    void SetUp() override {
        dev = Dx9DdiGetDevice(kSlot);
        ASSERT_TRUE(dev && dev->device);
        Dx9ReleaseShaders(dev);
        Dx9ResetStates(dev);
        Dx9Rec().Clear();
        Dx9Rec().ResetCounts();
        g_materials.clear();
    }
    std::vector<std::pair<uint32_t, uint32_t>> Logged(std::initializer_list<uint32_t> block) {
        std::vector<uint32_t> b(block);
        Dx9Rec().logStates = true;
        Dx9Rec().renderStates.clear();
        Dx9ApplyRenderStates(dev, static_cast<uint32_t>(b.size()), b.data());
        Dx9Rec().logStates = false;
        return Dx9Rec().renderStates;
    }
    using States = std::vector<std::pair<uint32_t, uint32_t>>;
    Dx9Device* dev = nullptr;
};

TEST_F(Dx9ShaderTest, RenderStateBlocksSendOnlyWhatChanges) {
    constexpr uint32_t kBlend = 1u << 19 | 1u << 20 | 1u << 27;
    EXPECT_EQ(Logged({kBlend, 0, 5, 6, 1}), (States{{19, 5}, {20, 6}, {27, 1}}));
    // The same block again: nothing.
    EXPECT_EQ(Logged({kBlend, 0, 5, 6, 1}), States{});
    // One value changed: only that one.
    EXPECT_EQ(Logged({kBlend, 0, 5, 2, 1}), (States{{20, 2}}));
    // The empty block returns the blend states to their defaults, and only those.
    EXPECT_EQ(Logged({0, 0}), (States{{19, 2}, {20, 1}, {27, 0}}));
    EXPECT_EQ(Logged({0, 0}), States{});
    // A block that sets a default value sends it and marks it; leaving it out later sends the
    // default again. States 32-63 come after 0-31.
    EXPECT_EQ(Logged({1u << 22, 1u << (55 - 32), 3, 4}), (States{{22, 3}, {55, 4}}));
    EXPECT_EQ(Logged({0, 0}), (States{{22, 3}, {55, 1}}));
}

TEST_F(Dx9ShaderTest, SingleRenderStateFollowsTheDefault) {
    Dx9Rec().logStates = true;
    Dx9SetRenderState(dev, D3DRS_CULLMODE, 3);
    EXPECT_TRUE(Dx9Rec().renderStates.empty()) << "the default while uncached";
    Dx9SetRenderState(dev, D3DRS_CULLMODE, 1);
    EXPECT_EQ(dev->states.rsMask[0], 1u << 22);
    Dx9SetRenderState(dev, D3DRS_CULLMODE, 1);
    Dx9SetRenderState(dev, D3DRS_CULLMODE, 3);
    EXPECT_EQ(dev->states.rsMask[0], 0u);
    EXPECT_EQ(Dx9Rec().renderStates, (States{{22, 1}, {22, 3}}));
}

TEST_F(Dx9ShaderTest, StageAndSamplerBlocks) {
    // Stage 1: colour, alpha and coordinate index set, then the empty block returns them.
    const uint32_t set[] = {1u << 1 | 1u << 4 | 1u << 11, D3DTOP_MODULATE, D3DTOP_SELECTARG1, 0};
    Dx9ApplyStageStates(dev, 1, 4, set);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetTextureStageState), 3u);
    const uint32_t empty[] = {0};
    Dx9ApplyStageStates(dev, 1, 1, empty);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetTextureStageState), 6u);
    EXPECT_EQ(dev->states.stageMask[1], 0u);
    Dx9ApplyStageStates(dev, 1, 1, empty);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetTextureStageState), 6u);
    DWORD v = 0;
    dev->device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_DISABLE));
    dev->device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 1u);
    // Samplers by value.
    const uint32_t samp[] = {1u << 5 | 1u << 6, 2, 2};
    Dx9ApplySamplerStates(dev, 2, 3, samp);
    Dx9ApplySamplerStates(dev, 2, 3, samp);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetSamplerState), 2u);
    EXPECT_EQ(Dx9Rec().Redundant(), 0u);
    // The overlay's fixed state.
    Dx9Set2dStates(dev);
    EXPECT_EQ(dev->states.rsMask[0], 1u << 19 | 1u << 20 | 1u << 27);
    EXPECT_EQ(dev->states.stageMask[0], 0x3Eu);
}

TEST(Dx9ShaderNames, BuiltinConstants) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"grBones", 53},         {"grWorldViewProj", 5}, {"grLightPtPos7", 38}, {"grLightDirDir0", 15},
        {"grTexTrans3", 42},     {"grProjection", 0},    {"grTime", 49},        {"grWorld", 3},
        {"grLightPtPos8", 54},   {"gr", 54},             {"world", 54},         {"", 54},
        {"grHazeHeight", 51},    {"grModelColor", 48},
    };
    for (const auto& c : cases) EXPECT_EQ(Dx9FindBuiltinConstant(c.first), c.second) << c.first;
    for (uint32_t id = 0; id < 54; ++id) EXPECT_EQ(Dx9FindBuiltinConstant(Dx9BuiltinConstantName(id)), id);
}

// ---- Fixed-function passes ---------------------------------------------------------------------

// The render states of a built pass of n records, by state.
std::map<uint32_t, uint32_t> RenderBlock(const Array<uint32_t>& d, uint32_t n) {
    uint32_t at = 3 + 3 * n;
    for (uint32_t s = 0; s + 1 < n; ++s) {
        at += 1 + __builtin_popcount(d[at]);
        at += 1 + __builtin_popcount(d[at]);
    }
    EXPECT_EQ(d[at], 0u);
    EXPECT_EQ(d[at + 1], 0u);
    at += 2;
    uint32_t m[2] = {d[at], d[at + 1]};
    at += 2;
    std::map<uint32_t, uint32_t> states;
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t bits = m[w]; bits; bits &= bits - 1) states[w * 32 + __builtin_ctz(bits)] = d[at++];
    EXPECT_EQ(at, d.Count());
    return states;
}

TEST_F(Dx9ShaderTest, PassDataOfOneModulatedStage) {
    dev->adapter.textureStages = 4;
    Dx9StageRecord r[2] = {Stage(0x1 | 0x400 | 0x2 | 0x800, 13, 13), Last(0)};
    Array<uint32_t> out;
    ASSERT_TRUE(Dx9StageBuildPass(dev, r, 2, 0, true, &out));
    std::vector<uint32_t> d(out.begin(), out.end());
    // Blend 0, pass flags 0, unlit; words (set 0, none); textures; transforms.
    std::vector<uint32_t> head = {0, 0, 0, 0, kNone, 0, kNone, kNone, kNone};
    ASSERT_GE(d.size(), head.size());
    EXPECT_EQ(std::vector<uint32_t>(d.begin(), d.begin() + 9), head);
    size_t at = 9;
    // Stage 0: colour and alpha modulate texture by diffuse; only the second arguments differ
    // from stage 0's defaults (and the alpha operation).
    EXPECT_EQ(d[at], 1u << 3 | 1u << 4 | 1u << 6);
    EXPECT_EQ(d[at + 1], static_cast<uint32_t>(D3DTA_DIFFUSE));
    EXPECT_EQ(d[at + 2], static_cast<uint32_t>(D3DTOP_MODULATE));
    EXPECT_EQ(d[at + 3], static_cast<uint32_t>(D3DTA_DIFFUSE));
    at += 4;
    // Sampler: linear magnification and minification, point mip filter.
    EXPECT_EQ(d[at], 1u << 5 | 1u << 6 | 1u << 7);
    EXPECT_EQ(std::vector<uint32_t>(d.begin() + at + 1, d.begin() + at + 4), (std::vector<uint32_t>{2, 2, 1}));
    at += 4;
    // The empty pair of the last stage, then the render states: no culling, stencil replace.
    EXPECT_EQ(std::vector<uint32_t>(d.begin() + at, d.end()),
              (std::vector<uint32_t>{0, 0, 1u << 22, 1u << (55 - 32), D3DCULL_NONE, D3DSTENCILOP_REPLACE}));
}

TEST_F(Dx9ShaderTest, BlendModesAndCoordinateWords) {
    dev->adapter.textureStages = 4;
    struct Case {
        const char* name;
        Dx9StageRecord stage;
        Dx9StageRecord last;
        uint32_t flags;
        uint32_t state;
        uint32_t value;
    };
    const Case cases[] = {
        {"mode 7 with the high reference", Stage(0x1 | 0x2, 0, 0, 0x40000), Last(7), 0, D3DRS_ALPHAREF, 192},
        {"mode 7 function", Stage(0x1 | 0x2, 0, 0, 0x40000), Last(7), 0, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
        {"mode 8 reference", Stage(0x1 | 0x2, 0, 0), Last(8), 0, D3DRS_ALPHAREF, 254},
        {"mode 8 function", Stage(0x1 | 0x2, 0, 0), Last(8), 0, D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL},
        {"mode 2 reference", Stage(0x1 | 0x2, 0, 0), Last(2), 0, D3DRS_ALPHAREF, 127},
        {"mode 5 reference 0 (the default)", Stage(0x1 | 0x2, 0, 0, 0x40000), Last(5), 0, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
        {"mode 13 source", Stage(0x1 | 0x2, 0, 0), Last(13), 0, D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {"clockwise", Stage(0x1 | 0x2, 0, 0), Last(0), 0x8, D3DRS_CULLMODE, D3DCULL_CW},
        {"stencil increment", Stage(0x1 | 0x2, 0, 0), Last(0), 0x800000, D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT},
        {"stencil less", Stage(0x1 | 0x2, 0, 0), Last(0), 0x2000000, D3DRS_STENCILFUNC, D3DCMP_LESS},
        {"wireframe", Stage(0x1 | 0x2, 0, 0), Last(0, 0x400000), 0, D3DRS_FILLMODE, D3DFILL_WIREFRAME},
    };
    for (const Case& c : cases) {
        Dx9StageRecord r[2] = {c.stage, c.last};
        Array<uint32_t> out;
        ASSERT_TRUE(Dx9StageBuildPass(dev, r, 2, c.flags, true, &out)) << c.name;
        std::map<uint32_t, uint32_t> states = RenderBlock(out, 2);
        ASSERT_TRUE(states.count(c.state)) << c.name;
        EXPECT_EQ(states[c.state], c.value) << c.name;
    }
    // Coordinate words.
    struct Word {
        Dx9StageRecord stage;
        uint32_t word;
        uint32_t transformWord;
    };
    const Word words[] = {
        {Stage(0x1 | 0x2, 0, 0, 0, 0, -3, 2), 0x2028 + 0x8000, 2},
        {Stage(0x1 | 0x2, 0, 0, 0x800000 | 0x1000000, 0, -1, 1), 0x2C + 0x10000, 0x101},
        {Stage(0x1 | 0x2, 0, 0, 0, 0, -2), 0x2B + 0x200, kNone},
        {Stage(0x1 | 0x2, 0, 0, 0x1000 | 0x1000000, 0, -1, 0), 0x2C + 0x100 + 0x10000, 0},
        {Stage(0x1 | 0x2, 0, 0, 0, 0, 3), 3, kNone},
        {Stage(0x10 | 0x20, 0, 0, 0, -1, 0), kNone, kNone},
    };
    for (const Word& w : words) {
        Dx9StageRecord r[2] = {w.stage, Last(0)};
        Array<uint32_t> out;
        ASSERT_TRUE(Dx9StageBuildPass(dev, r, 2, 0, true, &out));
        EXPECT_EQ(out[3], w.word) << std::hex << w.word;
        EXPECT_EQ(out[7], w.transformWord);
    }
}

TEST_F(Dx9ShaderTest, PassesThatCannotBeBuilt) {
    dev->adapter.textureStages = 4;
    struct Case {
        const char* name;
        Dx9StageRecord stage;
        Dx9StageRecord last;
    };
    Dx9StageRecord reserved = Last(0);
    reserved.reserved[1] = 0;
    const Case cases[] = {
        {"no Direct3D operation", Stage(0x1 | 0x2, 1, 0), Last(0)},
        {"alpha operation without equivalent", Stage(0x1 | 0x2, 0, 4), Last(0)},
        {"operation out of range", Stage(0x1 | 0x2, 99, 0), Last(0)},
        {"blend mode out of range", Stage(0x1 | 0x2, 0, 0), Last(24)},
        {"reserved words set", Stage(0x1 | 0x2, 0, 0), reserved},
        {"first stage reads the current colour", Stage(0x2, 0, 0), Last(0)},
        {"unknown coordinate source", Stage(0x1 | 0x2, 0, 0, 0, 0, -4), Last(0)},
        {"projected plain set", Stage(0x1 | 0x2, 0, 0, 0x1000 | 0x1000000, 0, 0), Last(0)},
    };
    for (const Case& c : cases) {
        Dx9StageRecord r[2] = {c.stage, c.last};
        Array<uint32_t> out;
        EXPECT_FALSE(Dx9StageBuildPass(dev, r, 2, 0, true, &out)) << c.name;
    }
    // Bump mapping on a card that forbids it.
    dev->adapter.quirks |= 0x400;
    Dx9StageRecord bump[2] = {Stage(0x1 | 0x2, 23, 0), Last(0)};
    Array<uint32_t> out;
    EXPECT_FALSE(Dx9StageBuildPass(dev, bump, 2, 0, true, &out));
    dev->adapter.quirks &= ~0x400u;
    // Alpha passed through: the stage mask holds the colour states and the alpha operation.
    Dx9StageRecord through[3] = {Stage(0x1 | 0x2, 13, 13), Stage(0x10 | 0x100, 13, 16, 0, 1, 1), Last(0)};
    out.Truncate(0);
    ASSERT_TRUE(Dx9StageBuildPass(dev, through, 3, 0, true, &out));
    uint32_t at = 3 + 9;
    at += 1 + __builtin_popcount(out[at]);
    at += 1 + __builtin_popcount(out[at]);
    EXPECT_EQ(out[at], 0x1Eu) << "stage 1: COLOROP, COLORARG1, COLORARG2, ALPHAOP";
}

TEST_F(Dx9ShaderTest, MaterialShadersApplyTheirPassesAndAnswerTheCheck) {
    dev->adapter.textureStages = 4;
    g_materials[3] = {FakePass{{Stage(0x1 | 0x2, 13, 13), Last(14)}, 0x4},
                      FakePass{{Stage(0x1 | 0x2, 0, 0), Last(7)}, 0x4000000}};
    g_materials[4] = {FakePass{{Stage(0x1 | 0x2, 1, 0), Last(0)}, 0}};
    GrDdiProgramCheckRecord pc{};
    pc.h = {sizeof pc, GrDdiCmdProgramCheck};
    pc.implId = 3;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof pc, &pc), GrDdiOk);
    pc.implId = 4;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof pc, &pc), GrDdiFailure);

    Dx9MaterialShader* s = Dx9GetMaterialShader(dev, 3);
    ASSERT_EQ(s->GetPassCount(), 2u);
    dev->hazeOn = 1;
    dev->hazeColorWord = 0xFF102030u;
    Dx9PassOutputs out{};
    uint32_t last = 7;
    ASSERT_EQ(Dx9DrawMaterialPass(dev, 3, 0, &out, &last), 1u);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(out.stageCount, 1u);
    EXPECT_EQ(out.coordWords[0], 0u);
    EXPECT_EQ(out.passFlags, 0u);
    EXPECT_EQ(dev->states.rsValues[D3DRS_FOGCOLOR], 0xFF7F7F7Fu) << "blend mode 14 under haze";
    uint32_t fogCalls = Dx9Rec().Calls(Dx9Call::SetRenderState);
    ASSERT_EQ(Dx9DrawMaterialPass(dev, 3, 0, &out, &last), 1u);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetRenderState), fogCalls) << "the same pass again sends nothing";
    ASSERT_EQ(Dx9DrawMaterialPass(dev, 3, 1, &out, &last), 1u);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(out.passFlags, 0x10u) << "later passes keep depth-equal";
    EXPECT_EQ(dev->states.rsValues[D3DRS_FOGCOLOR], 0xFF102030u);
    dev->hazeOn = 0;
    uint32_t slot = 0, flags = 0, count = 0;
    const uint32_t* words = nullptr;
    s->GetVertexInputs(0, &slot, &flags, &count, &words);
    EXPECT_EQ(slot, kNone);
    EXPECT_EQ(count, 1u);
    // Release command 28 for kind 8.
    GrDdiReleaseObjectRecord rel{};
    rel.h = {sizeof rel, GrDdiCmdReleaseObject};
    rel.kind = 8;
    rel.id = 3;
    EXPECT_EQ(Dx9DdiExecute(kSlot, sizeof rel, &rel), GrDdiOk);
    EXPECT_EQ(dev->materialShaders[3], nullptr);
}

// ---- The generator --------------------------------------------------------------------------------

struct Generated {
    Array<uint32_t> tokens;
    Dx9ConstantMap map;
    bool ok = false;
    std::vector<Instr> code;
};

Generated Generate(uint32_t key, uint32_t fvf, std::vector<uint32_t> words = {}, uint32_t bones = 20) {
    Generated g;
    g.ok = Dx9GenerateVertexShader(&g.tokens, &g.map, key, fvf, static_cast<uint32_t>(words.size()), words.data(),
                                   bones);
    g.code = Read(g.tokens.Data(), g.tokens.Count());
    return g;
}

TEST_F(Dx9ShaderTest, SimplestShaderIsExactAndAccepted) {
    Generated g = Generate(0x80, 0x2 | 1u << 8);
    ASSERT_TRUE(g.ok);
    const uint32_t expect[] = {
        0xFFFE0101u,
        kOpDcl, 0x80000000u | kUsagePosition, Dst::Reg(kRegInput, 0).Token(),
        kOpDcl, 0x80000000u | kUsageTexCoord, Dst::Reg(kRegInput, 7).Token(),
        kOpM4x4, Dst::Reg(kRegRastOut, 0).Token(), Src::Reg(kRegInput, 0).Token(), Src::Reg(kRegConst, 0).Token(),
        kTokenEnd,
    };
    ASSERT_EQ(g.tokens.Count(), sizeof expect / 4);
    EXPECT_EQ(std::memcmp(g.tokens.Data(), expect, sizeof expect), 0);
    EXPECT_EQ(MapOf(g.map), (std::map<uint32_t, uint32_t>{{GrcWorldViewProj, 0 | 4u << 16}}));
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(dev->device->CreateVertexShader(reinterpret_cast<const DWORD*>(g.tokens.Data()), &vs), D3D_OK);
    DxReleaseAndNull(vs);
}

TEST_F(Dx9ShaderTest, HazeSkinningAndLiterals) {
    // Distance haze: the view depth from v0 and grWorldView's third row, then the fog.
    Generated h = Generate(0x00, 0x2 | 1u << 8);
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.code.size(), 5u);
    EXPECT_EQ(h.code[3].op, kOpDp4);
    EXPECT_EQ(h.code[3].DstMask(), kMaskZ);
    EXPECT_EQ(h.code[4].op, kOpMad);
    EXPECT_EQ(h.code[4].DstType(), kRegRastOut);
    EXPECT_EQ(h.code[4].DstNum(), 1u);
    auto hm = MapOf(h.map);
    EXPECT_EQ(hm.count(GrcWorldView), 1u);
    EXPECT_EQ(hm.count(GrcHazeParams), 1u);
    EXPECT_EQ(h.code[3].SrcNum(2), (hm[GrcWorldView] & 0xFFFF) + 2);

    // Skinned: a0.x from v1.z * 768, the bones at c53, the position through grViewProj.
    Generated s = Generate(0x80, 0x8006, {}, 20);
    ASSERT_TRUE(s.ok);
    auto sm = MapOf(s.map);
    EXPECT_EQ(sm[GrcBones], 53u | 60u << 16);
    EXPECT_EQ(sm.count(GrcViewProj), 1u);
    EXPECT_EQ(CountOp(s.code, kOpDef), 1u) << "768 and 1 share one register";
    const Instr* def = nullptr;
    for (const Instr& i : s.code)
        if (i.op == kOpDef) def = &i;
    ASSERT_TRUE(def);
    float lit[4];
    std::memcpy(lit, &def->params[1], 16);
    EXPECT_EQ(lit[0], 768.0f);
    EXPECT_EQ(lit[1], 1.0f);
    EXPECT_EQ(lit[2], 0.0f);
    bool movA0 = false;
    for (const Instr& i : s.code) movA0 |= i.op == kOpMov && i.DstType() == kRegAddr;
    EXPECT_TRUE(movA0);
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(dev->device->CreateVertexShader(reinterpret_cast<const DWORD*>(s.tokens.Data()), &vs), D3D_OK);
    DxReleaseAndNull(vs);
}

TEST_F(Dx9ShaderTest, LightingKeys) {
    const uint32_t normal = 0x2 | 0x10 | 1u << 8;
    // One directional light, diffuse only: ambient, one clamped term, oD0.xyz and oD0.w.
    Generated one = Generate(0x181, normal);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(CountOp(one.code, kOpMax), 1u);
    auto m1 = MapOf(one.map);
    EXPECT_EQ(m1.count(GrcLightAmbient), 1u);
    EXPECT_EQ(m1.count(GrcLightDirDir0), 1u);
    EXPECT_EQ(m1.count(GrcLightDirDir0 + 1), 0u);
    // Specular output only: directional light 0 is left out.
    Generated specular = Generate(0x282, normal);
    auto m2 = MapOf(specular.map);
    EXPECT_EQ(m2.count(GrcLightDirDir0), 0u);
    EXPECT_EQ(m2.count(GrcLightDirDir0 + 1), 1u);
    bool oD1 = false, oD0 = false;
    for (const Instr& i : specular.code) {
        if (i.op == kOpDef || i.op == kOpDcl) continue;
        oD0 |= i.DstType() == kRegAttrOut && i.DstNum() == 0;
        oD1 |= i.DstType() == kRegAttrOut && i.DstNum() == 1;
    }
    EXPECT_TRUE(oD1 && !oD0);
    // Dual: A + min(B, 0) into oD0.
    Generated dual = Generate(0x382, normal);
    EXPECT_EQ(CountOp(dual.code, kOpMin), 1u);
    // A vertex colour wins over the lights.
    Generated coloured = Generate(0x183, normal | 0x40);
    EXPECT_EQ(MapOf(coloured.map).count(GrcLightDirDir0), 0u);
    // Every one of these, and point lights with haze, is accepted by Direct3D.
    for (uint32_t key : {0x181u, 0x282u, 0x382u, 0x183u, 0x19Au, 0x559u, 0x1B9u, 0x1049u}) {
        Generated g = Generate(key, normal);
        ASSERT_TRUE(g.ok) << std::hex << key;
        IDirect3DVertexShader9* vs = nullptr;
        EXPECT_EQ(dev->device->CreateVertexShader(reinterpret_cast<const DWORD*>(g.tokens.Data()), &vs), D3D_OK)
            << std::hex << key;
        DxReleaseAndNull(vs);
    }
}

TEST_F(Dx9ShaderTest, TextureCoordinateWords) {
    const uint32_t fvf = 0x2 | 0x10 | 2u << 8;
    // (set 0, reflected view eye): oT0.xy = v7, then a reflection into oT1.
    Generated r = Generate(0x80, fvf, {0x0, 0x2028});
    ASSERT_TRUE(r.ok);
    const Instr* first = nullptr;
    for (const Instr& i : r.code)
        if (i.op == kOpMov && i.DstType() == kRegTexCrdOut) {
            first = &i;
            break;
        }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->DstNum(), 0u);
    EXPECT_EQ(first->DstMask(), kMaskX | kMaskY);
    EXPECT_EQ(first->SrcType(1), kRegInput);
    EXPECT_EQ(first->SrcNum(1), 7u);
    EXPECT_EQ(CountOp(r.code, kOpAdd), 1u) << "R + R of the reflection";
    // (none, set 0 through texture matrix 1).
    Generated t = Generate(0x80, fvf, {kNone, 0x8000});
    auto tm = MapOf(t.map);
    EXPECT_EQ(tm.count(GrcTexTrans0 + 1), 1u);
    EXPECT_EQ(tm.count(GrcTexTrans0), 0u);
    EXPECT_EQ(CountOp(t.code, kOpDp4), 2u);
    // A colour word first: every output register is written once.
    Generated c = Generate(0x80, fvf, {0x20000, kNone, 0x1, 0x2B | 0x200});
    ASSERT_TRUE(c.ok);
    std::multiset<uint32_t> outs;
    for (const Instr& i : c.code)
        if (i.op != kOpDef && i.op != kOpDcl && i.DstType() == kRegTexCrdOut) outs.insert(i.DstNum());
    EXPECT_EQ(outs, (std::multiset<uint32_t>{0, 1, 2}));
    // Generated vectors in each space, all accepted.
    const uint32_t frame = 0x2 | 0x10 | 0x10000 | 0x20000 | 1u << 8;
    for (uint32_t w : {0x18u, 0x28u, 0x38u, 0x19u, 0x29u, 0x39u, 0x0Au, 0x1Au, 0x3Au, 0x0Bu, 0x1Bu, 0x2Bu, 0x3Bu,
                       0x0Cu, 0x2Cu, 0x3Cu, 0x0Du, 0x42Bu, 0x2128u, 0x1002Cu}) {
        Generated g = Generate(0x80, frame, {w});
        ASSERT_TRUE(g.ok) << std::hex << w;
        IDirect3DVertexShader9* vs = nullptr;
        EXPECT_EQ(dev->device->CreateVertexShader(reinterpret_cast<const DWORD*>(g.tokens.Data()), &vs), D3D_OK)
            << std::hex << w;
        DxReleaseAndNull(vs);
    }
    // The output's components: a sphere bias or a texture matrix leaves x and y (w too with
    // bit 8), whatever three-component request came before it.
    struct MaskCase {
        uint32_t word;
        uint32_t mask;
    };
    const MaskCase masks[] = {
        {0x200, kMaskXyz},                 // set 0, three components
        {0x2B, kMaskX | kMaskY},           // view normal: two components unless asked
        {0x29, kMaskXyz},                  // view half vector: three components
        {0x600, kMaskX | kMaskY},          // sphere bias drops bit 9
        {0x429, kMaskX | kMaskY},          // sphere bias drops the half vector's third component
        {0x8200, kMaskX | kMaskY},         // texture matrix on (x, y, 1, 1) drops bit 9
        {0x10200, kMaskX | kMaskY},        // texture matrix on (x, y, z, 1) drops bit 9
        {0x10300, kMaskAll},               // bit 8 keeps four components
        {0x8029, kMaskX | kMaskY},         // texture matrix after the half vector
    };
    for (const MaskCase& m : masks) {
        Generated g = Generate(0x80, frame, {m.word});
        ASSERT_TRUE(g.ok) << std::hex << m.word;
        const Instr* out = nullptr;
        for (const Instr& i : g.code)
            if (i.op == kOpMov && i.DstType() == kRegTexCrdOut) out = &i;
        ASSERT_TRUE(out) << std::hex << m.word;
        EXPECT_EQ(out->DstMask(), m.mask) << std::hex << m.word;
    }
    // A depth word with four components reads the clip position like the plain one: the
    // position goes through a kept temporary into oPos.
    for (uint32_t w : {0x0Du, 0x10Du}) {
        Generated g = Generate(0x80, frame, {w});
        ASSERT_TRUE(g.ok) << std::hex << w;
        uint32_t clipMoves = 0;
        for (const Instr& i : g.code)
            if (i.op == kOpMov && i.DstType() == kRegRastOut && i.DstNum() == 0 && i.SrcType(1) == kRegTemp) ++clipMoves;
        EXPECT_EQ(clipMoves, 1u) << std::hex << w;
    }
    // An unsupported pair gets the literal 0.
    Generated u = Generate(0x80, fvf, {0x08});
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(CountOp(u.code, kOpDef), 1u);
}

TEST_F(Dx9ShaderTest, RequestsThatDoNotFitTheConstantsAreRefused) {
    // Seven reflected, transformed view eye vectors and seven directional lights on a skinned
    // format; the point lights decide: 4 fit (51 built-in registers and one of literals), 5 fill
    // c0-c52 with built-ins so that the literals would reach the bones at c53, 7 need more
    // built-in registers than there are.
    std::vector<uint32_t> words(7, 0x18028);
    const uint32_t fvf = 0x8006 | 0x10 | 1u << 8;
    EXPECT_TRUE(Generate(0x1A7, fvf, words).ok);
    EXPECT_FALSE(Generate(0x1AF, fvf, words).ok);
    EXPECT_FALSE(Generate(0x1BF, fvf, words).ok);
    // Without skinning the world transforms take more built-in registers.
    EXPECT_TRUE(Generate(0x19F, 0x2 | 0x10 | 1u << 8, words).ok);
    EXPECT_FALSE(Generate(0x1A7, 0x2 | 0x10 | 1u << 8, words).ok);
}

// ---- The cache ----------------------------------------------------------------------------------

TEST_F(Dx9ShaderTest, VertexShadersAreSharedByRequest) {
    Dx9ShaderCache* c = dev->shaderCache;
    ASSERT_TRUE(c);
    const Dx9ConstantMap* map = nullptr;
    uint32_t w1[] = {0}, w2[] = {0x2B};
    IDirect3DVertexShader9* a = Dx9GetVertexShader(c, &map, kDx9NoProgram, 0x80, 0x102, 1, w1, 0);
    IDirect3DVertexShader9* b = Dx9GetVertexShader(c, &map, kDx9NoProgram, 0x80, 0x102, 1, w1, 0);
    IDirect3DVertexShader9* d = Dx9GetVertexShader(c, &map, kDx9NoProgram, 0x80, 0x112, 1, w2, 0);
    ASSERT_TRUE(a && d);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, d);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::CreateVertexShader), 2u);
}

TEST_F(Dx9ShaderTest, RefusedShadersAreSimplified) {
    Dx9ShaderCache* c = dev->shaderCache;
    const Dx9ConstantMap* map = nullptr;
    // Two point lights, one directional light, haze: refused four times, then accepted
    // without lights and without haze.
    Dx9Rec().Inject(Dx9Call::CreateVertexShader, D3DERR_INVALIDCALL, 4);
    IDirect3DVertexShader9* s = Dx9GetVertexShader(c, &map, kDx9NoProgram, 0x111, 0x112, 0, nullptr, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::CreateVertexShader), 5u);
    auto m = MapOf(*map);
    EXPECT_EQ(m.count(GrcLightPtPos0), 0u);
    EXPECT_EQ(m.count(GrcLightDirDir0), 0u);
    EXPECT_EQ(m.count(GrcHazeParams), 0u);
    // The same request later gets the simplified shader at once.
    EXPECT_EQ(Dx9GetVertexShader(c, &map, kDx9NoProgram, 0x111, 0x112, 0, nullptr, 0), s);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::CreateVertexShader), 5u);
    // A driver that refuses everything: no shader, and the draw set-up says so.
    Dx9Rec().Inject(Dx9Call::CreateVertexShader, D3DERR_INVALIDCALL, Dx9Recorder::kForever);
    EXPECT_EQ(Dx9GetVertexShader(c, &map, kDx9NoProgram, 0x09, 0x112, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::CreateVertexShader), 5u + 4u) << "2 lights, 1, 0, then no haze";
    EXPECT_EQ(Dx9GetVertexShader(c, &map, kDx9NoProgram, 0x09, 0x112, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::CreateVertexShader), 9u) << "asked once";
    g_materials[6] = {FakePass{{Stage(0x1 | 0x2, 0, 0), Last(0)}, 0}};
    Dx9GetMaterialShader(dev, 6);
    uint32_t regs[54];
    EXPECT_FALSE(Dx9SetupVertexShader(dev, 6, 0, 0, 0x112, 0, 0, nullptr, 0, regs));
    Dx9Rec().Clear();
    EXPECT_TRUE(Dx9SetupVertexShader(dev, 6, 0x100, 0, 0x102, 0, 0, nullptr, 0, regs));
}

// A program record (the layout the cache reads) around a token stream and named constants.
std::vector<uint8_t> Program(const std::vector<uint32_t>& tokens, const std::vector<std::pair<const char*, uint32_t>>& consts) {
    std::vector<uint8_t> d(28);
    auto put = [&d](size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); };
    put(8, static_cast<uint32_t>(tokens.size()));
    put(12, static_cast<uint32_t>(d.size() - 12));
    d.resize(d.size() + tokens.size() * 4);
    std::memcpy(d.data() + 28, tokens.data(), tokens.size() * 4);
    put(16, static_cast<uint32_t>(consts.size()));
    size_t words = d.size();
    put(20, static_cast<uint32_t>(words - 20));
    d.resize(d.size() + consts.size() * 4);
    for (size_t i = 0; i < consts.size(); ++i) put(words + i * 4, consts[i].second);
    size_t names = d.size();
    put(24, static_cast<uint32_t>(names - 24));
    d.resize(d.size() + consts.size() * 4);
    for (size_t i = 0; i < consts.size(); ++i) {
        size_t at = d.size();
        put(names + i * 4, static_cast<uint32_t>(at - (names + i * 4)));
        d.insert(d.end(), consts[i].first, consts[i].first + std::strlen(consts[i].first) + 1);
    }
    while (d.size() % 4) d.push_back(0);
    put(4, static_cast<uint32_t>(d.size() - 8));
    return d;
}

const std::vector<uint32_t> kPixelTokens = {
    0xFFFF0101u,
    kOpMov, Dst::Reg(kRegTemp, 0).Token(), Src::Reg(kRegConst, 0).Token(),
    kTokenEnd,
};

TEST_F(Dx9ShaderTest, ProgramsAreInternedByContent) {
    Dx9ShaderCache* c = dev->shaderCache;
    Generated g = Generate(0x80, 0x102);
    std::vector<uint32_t> vsTokens(g.tokens.begin(), g.tokens.end());
    auto vs = Program(vsTokens, {{"grWorldViewProj", 0 | 4u << 16}});
    auto vsCopy = vs;
    auto ps = Program(kPixelTokens, {{"grModelColor", 0 | 1u << 16}});
    uint32_t a = Dx9AddProgram(c, vs.data());
    uint32_t b = Dx9AddProgram(c, vsCopy.data());
    uint32_t p = Dx9AddProgram(c, ps.data());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, p);
    EXPECT_TRUE(Dx9ProgramIsKind(c, a, 0));
    EXPECT_TRUE(Dx9ProgramIsKind(c, p, 1));
    EXPECT_EQ(Dx9ShaderCacheProgramCount(c), 2u);
    // The content hash is the library's byte hash over the tokens, the constant words and the
    // names with their terminators, as one run.
    auto twoNames = Program(kPixelTokens, {{"grModelColor", 0 | 1u << 16}, {"grTime", 1 | 1u << 16}});
    std::vector<uint8_t> run(reinterpret_cast<const uint8_t*>(kPixelTokens.data()),
                             reinterpret_cast<const uint8_t*>(kPixelTokens.data() + kPixelTokens.size()));
    for (uint32_t word : {0 | 1u << 16, 1 | 1u << 16})
        run.insert(run.end(), reinterpret_cast<const uint8_t*>(&word), reinterpret_cast<const uint8_t*>(&word + 1));
    for (const char* name : {"grModelColor", "grTime"}) run.insert(run.end(), name, name + std::strlen(name) + 1);
    EXPECT_EQ(Dx9ProgramContentHash(twoNames.data()), HashBytes(run.data(), static_cast<uint32_t>(run.size())));
    const Dx9ConstantMap* map = nullptr;
    IDirect3DVertexShader9* v = Dx9GetVertexShader(c, &map, a, 0x1FF, 0x112, 0, nullptr, 0);
    ASSERT_TRUE(v);
    EXPECT_EQ(Dx9GetVertexShader(c, &map, a, 0x80, 0x102, 0, nullptr, 0), v) << "one shader per program";
    EXPECT_EQ(MapOf(*map), (std::map<uint32_t, uint32_t>{{GrcWorldViewProj, 4u << 16}}));
    // Releasing one user keeps the program for the other.
    EXPECT_EQ(Dx9ReleaseProgram(c, a), 1u);
    EXPECT_EQ(Dx9GetVertexShader(c, &map, a, 0, 0, 0, nullptr, 0), v);
    EXPECT_EQ(Dx9ShaderCacheVertexShaderCount(c), 1u);
    // The last release destroys its shaders and frees the slot, which is handed out next.
    EXPECT_EQ(Dx9ReleaseProgram(c, a), 0u);
    EXPECT_EQ(Dx9ShaderCacheVertexShaderCount(c), 0u);
    auto other = Program(kPixelTokens, {{"grTime", 1u << 16}});
    EXPECT_EQ(Dx9AddProgram(c, other.data()), a);
    // A refused pixel program gives no shader and is tried again next time.
    Dx9Rec().Inject(Dx9Call::CreatePixelShader, D3DERR_INVALIDCALL, 1);
    EXPECT_EQ(Dx9GetPixelShader(c, &map, p), nullptr);
    EXPECT_NE(Dx9GetPixelShader(c, &map, p), nullptr);
    EXPECT_EQ(MapOf(*map), (std::map<uint32_t, uint32_t>{{GrcModelColor, 1u << 16}}));
    EXPECT_EQ(Dx9ReleaseProgram(c, p), 0u);
    EXPECT_EQ(Dx9ReleaseProgram(c, a), 0u);
}

TEST_F(Dx9ShaderTest, VertexSetupFiltersRepeatedCalls) {
    g_materials[2] = {FakePass{{Stage(0x1 | 0x2 | 0x10, 13, 13), Last(0)}, 0}};
    Dx9GetMaterialShader(dev, 2);
    uint32_t regs[54];
    ASSERT_TRUE(Dx9SetupVertexShader(dev, 2, 0x100, 0, 0x112, 1, 0, nullptr, 0, regs));
    EXPECT_NE(regs[GrcWorldViewProj], kNone);
    EXPECT_NE(regs[GrcLightDirDir0], kNone);
    EXPECT_EQ(regs[GrcHazeParams], kNone);
    uint32_t setVs = Dx9Rec().Calls(Dx9Call::SetVertexShader);
    uint32_t setFvf = Dx9Rec().Calls(Dx9Call::SetFVF);
    ASSERT_TRUE(Dx9SetupVertexShader(dev, 2, 0x100, 0, 0x112, 1, 0, nullptr, 0, regs));
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetVertexShader), setVs);
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetFVF), setFvf);
    // Wrapped lighting from the draw flags is a different shader.
    ASSERT_TRUE(Dx9SetupVertexShader(dev, 2, 0x900, 0, 0x112, 1, 0, nullptr, 0, regs));
    EXPECT_EQ(Dx9Rec().Calls(Dx9Call::SetVertexShader), setVs + 1);
}

} // namespace

// A precompiled vertex program that writes no oFog leaves the fog value of its draws undefined
// (in practice the previous shader's): the cache tells the draw whether the program writes it.
TEST(Dx9TokensWriteFog, FindsTheFogOutputAmongTheProgramsParameters) {
    constexpr uint32_t kVs11 = 0xFFFE0101u, kEnd = 0x0000FFFFu, kMov = 0x00000001u, kDp4 = 0x00000009u;
    constexpr uint32_t oPos = 0xC00F0000u, oFog = 0xC0010001u, oT0 = 0xE0030000u, c0 = 0xA0E40000u,
                       v0 = 0x90E40000u;
    struct Case {
        const char* what;
        std::vector<uint32_t> tokens;
        bool fog;
    };
    const Case cases[] = {
        {"position and texture only", {kVs11, kDp4, oPos, v0, c0, kMov, oT0, v0, kEnd}, false},
        {"fog written", {kVs11, kDp4, oPos, v0, c0, kMov, oFog, c0, kEnd}, true},
        // A comment holding a word that looks like the fog parameter is stepped over.
        {"fog only inside a comment", {kVs11, 0x0001FFFEu, oFog, kMov, oPos, v0, kEnd}, false},
        {"fog after the end token", {kVs11, kMov, oPos, v0, kEnd, kMov, oFog, c0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9TokensWriteFog(c.tokens.data(), uint32_t(c.tokens.size())), c.fog) << c.what;
}

} // namespace dx9_dx9_shader_test
