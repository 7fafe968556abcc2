// Material passes and state blocks on a real Direct3D 8 device: compilation with ValidateDevice
// and the smaller-budget retry, the blocks' order and cache, the overlay state, coordinate
// indices under vertex shaders, stage records that cannot be drawn, the program check and the
// release of a material's passes.
#include "tests/Dx8/Dx8TestSupport.h"

#include "tests/support/HvLogLines.h"

#include <array>
#include <cstring>
#include <map>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx8_dx8_pass_test {

namespace {

using namespace IDx8;
using States = std::vector<std::pair<uint32_t, uint32_t>>;
using StageStates = std::vector<std::array<uint32_t, 3>>;

GrStageRecord Stage(uint32_t inputs, uint32_t colorOp, uint32_t alphaOp, uint32_t flags = 0, int32_t texture = 0,
                    int32_t source = 0, int32_t transform = -1) {
    return GrStageRecord{inputs, colorOp, alphaOp, flags, static_cast<uint32_t>(texture), static_cast<uint32_t>(source),
                         static_cast<uint32_t>(transform), 0xFFFFFFFFu, 0xFFFFFFFFu};
}
GrStageRecord Last(uint32_t blend, uint32_t flags = 0) {
    return GrStageRecord{0, blend, 24, flags, 0xFFFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
}
// Texture colour times diffuse, texture alpha.
GrStageRecord Tex(int32_t texture = 0, uint32_t flags = 0, int32_t source = 0, int32_t transform = -1) {
    return Stage(0x1 | 0x400 | 0x2, 13, 0, flags, texture, source, transform);
}

// A material: per pass, the forms it takes (largest record count first); the renderer answers
// the largest form within the budget.
struct FakeMaterial {
    std::vector<std::vector<std::vector<GrStageRecord>>> passes;
    uint32_t flags = 0;
};
std::map<uint32_t, FakeMaterial> g_materials;
uint32_t g_gets = 0;

uint32_t GetPass(uint32_t id, uint32_t pass, uint32_t* budgets, GrStageRecord* records, uint32_t* flags,
                 uint32_t* last) {
    ++g_gets;
    auto it = g_materials.find(id);
    if (it == g_materials.end() || pass >= it->second.passes.size()) return 0;
    for (const auto& form : it->second.passes[pass]) {
        if (form.size() > budgets[pass]) continue;
        std::memcpy(records, form.data(), form.size() * sizeof(GrStageRecord));
        budgets[pass] = static_cast<uint32_t>(form.size());
        *flags = it->second.flags;
        *last = pass + 1 == it->second.passes.size();
        return 1;
    }
    return 0;
}

uint32_t ProgramCheck(uint32_t slot, uint32_t id) {
    GrDdiProgramCheckRecord r{{sizeof r, GrDdiCmdProgramCheck}, id};
    return DxDdiExecute(slot, sizeof r, &r);
}
uint32_t Release(uint32_t slot, uint32_t kind, uint32_t id) {
    GrDdiReleaseObjectRecord r{{sizeof r, GrDdiCmdReleaseObject}, kind, id};
    return DxDdiExecute(slot, sizeof r, &r);
}

class Dx8PassTest : public Dx8DeviceTest {
protected:
    void SetUp() override {
        const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks())->DdiMaterialGetPass = &GetPass;
        g_materials.clear();
        g_gets = 0;
        Dx8DeviceTest::SetUp();
        ASSERT_EQ(Open(), GrDdiOk);
        Dev()->adapter.textureStages = 6;
        Dx8Rec().ResetCounts();
    }
    void TearDown() override {
        Dx8DeviceTest::TearDown();
        const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks())->DdiMaterialGetPass = nullptr;
    }
    void Log(bool on) {
        Dx8Rec().logStates = on;
        if (on) {
            Dx8Rec().renderStates.clear();
            Dx8Rec().stageStates.clear();
        }
    }
    uint32_t Setup(uint32_t id, uint32_t pass, bool vs = false, DxPassOutputs* out = nullptr) {
        DxPassOutputs o{};
        uint32_t r = DxPassSetup(Dev(), id, pass, vs, &o);
        if (out) *out = o;
        return r;
    }
    bool Sent(uint32_t state, uint32_t value) {
        for (auto& p : Dx8Rec().renderStates)
            if (p.first == state && p.second == value) return true;
        return false;
    }
};

TEST_F(Dx8PassTest, TwoRecordPassNeedsNoValidation) {
    g_materials[1].passes = {{{Tex(), Last(0)}}};
    DxPassOutputs out{};
    ASSERT_EQ(Setup(1, 0, false, &out), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::ValidateDevice), 0u);
    EXPECT_EQ(out.recordCount, 2u);
    EXPECT_EQ(out.textures[0], 0u);
    EXPECT_EQ(out.textures[1], 0xFFFFFFFFu);
    EXPECT_EQ(out.passFlags, 0x800u);
    EXPECT_EQ(out.last, 1u);
    EXPECT_EQ(out.vertexProgram, 0xFFFFFFFFu);
}

TEST_F(Dx8PassTest, RefusedPassIsRebuiltWithOneStageFewer) {
    // Three texture stages, then two, then one.
    Dev()->adapter.textureStages = 3; // a budget of four records
    g_materials[2].passes = {{{Tex(0), Tex(1), Tex(2), Last(0)}, {Tex(0), Tex(1), Last(0)}, {Tex(0), Last(0)}}};
    Dx8Rec().Inject(Dx8Call::ValidateDevice, E_FAIL, 1);
    DxPassOutputs out{};
    ASSERT_EQ(Setup(2, 0, false, &out), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::ValidateDevice), 2u);
    EXPECT_EQ(out.recordCount, 3u);
    // A device lost while validating fails the pass and drops it.
    g_materials[3].passes = g_materials[2].passes;
    Dx8Rec().Inject(Dx8Call::ValidateDevice, D3DERR_DEVICELOST, 1);
    EXPECT_EQ(Setup(3, 0), 0u);
    EXPECT_EQ(Dev()->passes[3].passCount, 0u);
    EXPECT_EQ(Dev()->passes[3].data.Count(), 0u);
}

TEST_F(Dx8PassTest, RejectedMasksAreLoggedAndFailTheBlock) {
    struct Case {
        std::vector<uint32_t> block;
        const wchar_t* line;
    };
    const Case cases[] = {
        {{0x80, 5, 0, 0}, L"Invalid bits 0x00000080 in TSS mask 0x00000080"},
        {{0x1000, 1, 0, 0}, L"Invalid bits 0x00001000 in TSS mask 0x00001000"},
        {{0, 1u << 2, 0, 1}, L"Invalid bits 0x00000004 in RS0 mask 0x00000004"},
        {{0, 1u << 8 | 1u << 3, 0, 1, 2}, L"Invalid bits 0x00000008 in RS0 mask 0x00000108"},
        {{0, 0, 1u << 2, 1}, L"Invalid bits 0x00000004 in RS1 mask 0x00000004"},
    };
    for (const Case& c : cases) {
        HvLogLines log;
        EXPECT_EQ(DxApplyPassStates(Dev(), nullptr, 1, c.block.data(), c.block.data() + c.block.size(), false), 0u)
            << c.block[0];
        EXPECT_EQ(HvLogLines::Count(c.line), 1u) << c.block[0];
    }
    // A block that runs past its end is refused too.
    const uint32_t shortBlock[] = {0x2, 4, 1u << 8 | 1u << 22};
    EXPECT_EQ(DxApplyPassStates(Dev(), nullptr, 1, shortBlock, shortBlock + 3, false), 0u);
}

TEST_F(Dx8PassTest, OverlayBlockIsSentHighestBitFirst) {
    Log(true);
    DxSet2dStates(Dev());
    Log(false);
    EXPECT_EQ(Dx8Rec().stageStates, (StageStates{{0, 5, 2}, {0, 4, 4}, {0, 3, 0}, {0, 2, 2}, {0, 1, 4}}));
    EXPECT_EQ(Dx8Rec().renderStates, (States{{27, 1}, {20, 6}, {19, 5}}));
    // Again: nothing changes, nothing is sent.
    Log(true);
    DxSet2dStates(Dev());
    Log(false);
    EXPECT_TRUE(Dx8Rec().stageStates.empty());
    EXPECT_TRUE(Dx8Rec().renderStates.empty());
}

TEST_F(Dx8PassTest, StatesLeftOutReturnToTheirDefaults) {
    DxSet2dStates(Dev());
    // A pass with no blending: the overlay's blend states go back to their defaults; a state the
    // overlay set to its default value is not sent again.
    g_materials[4].passes = {{{Tex(), Last(0)}}};
    Log(true);
    ASSERT_EQ(Setup(4, 0), 1u);
    Log(false);
    EXPECT_TRUE(Sent(D3DRS_ALPHABLENDENABLE, 0));
    EXPECT_TRUE(Sent(D3DRS_DESTBLEND, D3DBLEND_ZERO));
    EXPECT_TRUE(Sent(D3DRS_SRCBLEND, D3DBLEND_ONE));
    EXPECT_TRUE(Sent(D3DRS_CULLMODE, D3DCULL_NONE));
    EXPECT_EQ(Dx8Rec().Redundant(), 0u);
    // Drawn again: no call at all.
    Dx8Rec().ResetCounts();
    ASSERT_EQ(Setup(4, 0), 1u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetRenderState), 0u);
    EXPECT_EQ(Dx8Rec().Calls(Dx8Call::SetTextureStageState), 0u);
}

TEST_F(Dx8PassTest, WireframeFlagOnPassTwoSetsFillAndBias) {
    g_materials[5].passes = {{{Tex(), Last(0)}}, {{Tex(), Last(3)}}, {{Tex(), Last(3, 0x400000)}}};
    ASSERT_EQ(ProgramCheck(kSlot, 5), GrDdiOk);
    EXPECT_EQ(Dev()->passes[5].passCount, 3u);
    ASSERT_EQ(Setup(5, 0), 1u);
    Log(true);
    ASSERT_EQ(Setup(5, 2), 1u);
    Log(false);
    EXPECT_TRUE(Sent(D3DRS_FILLMODE, D3DFILL_WIREFRAME));
    EXPECT_TRUE(Sent(D3DRS_ZBIAS, 2));
    Log(true);
    ASSERT_EQ(Setup(5, 1), 1u);
    Log(false);
    EXPECT_TRUE(Sent(D3DRS_FILLMODE, D3DFILL_SOLID));
    EXPECT_TRUE(Sent(D3DRS_ZBIAS, 0));
}

TEST_F(Dx8PassTest, VertexShaderDrawsKeepCoordinateIndexAtTheStage) {
    // Stage 1 reads coordinate set 0 and stage 2 the view normal.
    g_materials[6].passes = {{{Tex(0), Tex(1, 0, 0, 3), Tex(2, 0, -2), Last(0)}}};
    Log(true);
    ASSERT_EQ(Setup(6, 0, false), 1u);
    Log(false);
    bool fixedSent = false;
    for (auto& s : Dx8Rec().stageStates)
        if (s[0] == 1 && s[1] == D3DTSS_TEXCOORDINDEX && s[2] == 0) fixedSent = true;
    EXPECT_TRUE(fixedSent);
    const uint32_t *sources, *flags;
    DxPassGetSources(Dev(), 6, 0, 4, &sources, &flags);
    EXPECT_EQ((std::vector<uint32_t>(sources, sources + 4)), (std::vector<uint32_t>{0, 0, 0x10000, 3}));
    EXPECT_EQ((std::vector<uint32_t>(flags, flags + 4)), (std::vector<uint32_t>{0, 2, 0, 0}));
    // The same pass under a vertex shader: every coordinate index goes back to the stage number,
    // and no block value for it is sent.
    Log(true);
    ASSERT_EQ(Setup(6, 0, true), 1u);
    Log(false);
    for (auto& s : Dx8Rec().stageStates) {
        if (s[1] == D3DTSS_TEXCOORDINDEX) { EXPECT_EQ(s[2], s[0]); }
        if (s[1] == D3DTSS_TEXTURETRANSFORMFLAGS) { EXPECT_EQ(s[2] & ~D3DTTFF_PROJECTED, 0u); }
    }
    for (uint32_t st = 0; st < 7; ++st) EXPECT_EQ(Dev()->states.tssValues[st][D3DTSS_TEXCOORDINDEX], st);
}

TEST_F(Dx8PassTest, StageRecordsThatCannotBeDrawnFailThePass) {
    struct Case {
        const char* what;
        GrStageRecord stage;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"unknown colour operation", Stage(0x3, 30, 0), L"stage operation 30/0 out of range"},
        {"unknown alpha operation", Stage(0x3, 13, 41), L"stage operation 13/41 out of range"},
        {"unknown coordinate source", Tex(0, 0, -4), L"unknown coordinate source -4"},
        {"coordinate set past the last", Tex(0, 0, 9), L"coordinate set 9 out of range"},
        {"projected from a plain set", Tex(0, 0x1000 | 0x1000000, 1), L"projected coordinates"},
        {"projected without three components", Tex(0, 0x1000, -1), L"projected coordinates"},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        g_materials[id].passes = {{{c.stage, Last(0)}}};
        HvLogLines log;
        EXPECT_EQ(Setup(id, 0), 0u) << c.what;
        EXPECT_GE(HvLogLines::Count(c.line), 1u) << c.what;
        EXPECT_EQ(ProgramCheck(kSlot, id), GrDdiFailure) << c.what;
        ++id;
    }
    // A blend mode past the table fails too.
    g_materials[id].passes = {{{Tex(), Last(40)}}};
    EXPECT_EQ(Setup(id, 0), 0u);
    // Projected coordinates from a generated source are taken.
    g_materials[50].passes = {{{Tex(0, 0x1000 | 0x1000000, -3), Last(0)}}};
    ASSERT_EQ(Setup(50, 0), 1u);
    const uint32_t *sources, *flags;
    DxPassGetSources(Dev(), 50, 0, 2, &sources, &flags);
    EXPECT_EQ(sources[0], 0x30000u);
    EXPECT_EQ(flags[0], 0x103u);
}

TEST_F(Dx8PassTest, ClosingRecordsProgramsArePlacedByTheirKind) {
    // Pixel and vertex programs number their ids apart: a vertex program's id handed over as a
    // pixel program names another program or none at all.
    struct Case {
        const char* what;
        uint32_t flags, program, fallback;
        uint32_t pixel, vertex; // expected; 0 for a refused pass
        const wchar_t* line;
    };
    const uint32_t none = 0xFFFFFFFFu;
    const Case cases[] = {
        {"a vertex program alone", GrStageCloseVertexProgram, 5, none, none, 5, nullptr},
        {"a vertex program as the fallback", GrStageCloseVertexFallback, none, 6, none, 6, nullptr},
        {"two vertex programs", GrStageCloseVertexProgram | GrStageCloseVertexFallback, 5, 6, 0, 0,
         L"a pass names two vertex programs"},
        {"two pixel programs", 0, 3, 4, 0, 0, L"a pass names two pixel programs"},
    };
    uint32_t id = 60;
    for (const Case& c : cases) {
        GrStageRecord last = Last(0, c.flags);
        last.program = c.program;
        last.fallback = c.fallback;
        g_materials[id].passes = {{{Tex(), last}}};
        HvLogLines log;
        DxPassOutputs out{};
        if (c.line) {
            EXPECT_EQ(Setup(id, 0, false, &out), 0u) << c.what;
            EXPECT_GE(HvLogLines::Count(c.line), 1u) << c.what;
        } else {
            ASSERT_EQ(Setup(id, 0, false, &out), 1u) << c.what;
            EXPECT_EQ(out.pixelProgram, c.pixel) << c.what;
            EXPECT_EQ(out.vertexProgram, c.vertex) << c.what;
        }
        ++id;
    }
}

TEST_F(Dx8PassTest, VertexProgramPassWhoseStagesSelectTheirTexturesIsRefused) {
    // A material made from programs: each stage selects its own texture (operation 0), the
    // closing record names the programs. With no pixel program to combine them, the fixed
    // stages would leave only the last texture (the terrain's light texture: a black ground);
    // the pass is refused so that the material's owner takes its staged variant.
    const auto program = [](int32_t texture) { return Stage(0x3, 0, 16, 0, texture, texture); };
    struct Case {
        const char* what;
        uint32_t closeFlags, program, fallback;
        std::vector<GrStageRecord> stages;
        int drawn; // 1 drawn, 0 refused by this rule, -1 not by this rule (a pixel program is loaded later)
    };
    const uint32_t none = 0xFFFFFFFFu;
    const Case cases[] = {
        {"vertex program, four selecting stages", GrStageCloseVertexProgram, 5, none,
         {program(0), program(1), program(2), program(3)}, 0},
        {"vertex program, two selecting stages", GrStageCloseVertexProgram, 5, none, {program(0), program(1)}, 0},
        {"vertex program, one selecting stage", GrStageCloseVertexProgram, 5, none, {program(0)}, 1},
        {"vertex program, modulating stages", GrStageCloseVertexProgram, 5, none, {Tex(0), Tex(1)}, 1},
        {"vertex and pixel program", GrStageCloseVertexProgram, 5, 3, {program(0), program(1), program(2)}, -1},
        {"pixel program alone", 0, 3, none, {program(0), program(1)}, -1},
    };
    uint32_t id = 80;
    for (const Case& c : cases) {
        GrStageRecord last = Last(0, c.closeFlags);
        last.program = c.program;
        last.fallback = c.fallback;
        std::vector<GrStageRecord> pass = c.stages;
        pass.push_back(last);
        g_materials[id].passes = {{pass}};
        HvLogLines log;
        const uint32_t result = ProgramCheck(kSlot, id);
        if (c.drawn >= 0) { EXPECT_EQ(result, c.drawn ? GrDdiOk : GrDdiFailure) << c.what; }
        EXPECT_EQ(HvLogLines::Count(L"without a pixel program replaces the stages before it") >= 1, c.drawn == 0)
            << c.what;
        ++id;
    }
}

TEST_F(Dx8PassTest, ProgramCheckAndRelease) {
    g_materials[7].passes = {{{Tex(), Last(7)}}, {{Tex(), Last(3)}}};
    EXPECT_EQ(ProgramCheck(kSlot, 7), GrDdiOk);
    EXPECT_EQ(Dev()->passes[7].passCount, 2u);
    uint32_t gets = g_gets;
    EXPECT_EQ(ProgramCheck(kSlot, 7), GrDdiOk); // already compiled: nothing asked
    EXPECT_EQ(g_gets, gets);
    EXPECT_EQ(Release(kSlot, 8, 7), GrDdiOk);
    EXPECT_EQ(Dev()->passes[7].passCount, 0u);
    EXPECT_EQ(Release(kSlot, 8, 900), GrDdiOk); // beyond the table: nothing
    ASSERT_EQ(Setup(7, 0), 1u); // compiled again
    EXPECT_GT(g_gets, gets);
    Dev()->lost = 1;
    EXPECT_EQ(DxProgramCheck(Dev(), 8), GrDdiDeviceLost);
    Dev()->lost = 0;
    EXPECT_EQ(ProgramCheck(kSlot, 99), GrDdiFailure); // the renderer has no such material
}

TEST_F(Dx8PassTest, HazeColourFollowsTheBlendMode) {
    Dev()->hazeOn = 1;
    Dev()->hazeColor = 0xFF204060;
    g_materials[8].passes = {{{Tex(), Last(3)}}};  // additive: black fog
    g_materials[9].passes = {{{Tex(), Last(13)}}}; // multiplying: white fog
    g_materials[20].passes = {{{Tex(), Last(7)}}}; // blended: the haze colour
    struct Case {
        uint32_t id, fog;
    };
    for (Case c : {Case{8, 0}, Case{9, 0xFFFFFFFFu}, Case{20, 0xFF204060}}) {
        Log(true);
        ASSERT_EQ(Setup(c.id, 0), 1u);
        Log(false);
        EXPECT_TRUE(Sent(D3DRS_FOGCOLOR, c.fog)) << c.id;
    }
    Log(true);
    ASSERT_EQ(Setup(20, 0), 1u); // the same colour again: not sent
    Log(false);
    for (auto& p : Dx8Rec().renderStates) EXPECT_NE(p.first, static_cast<uint32_t>(D3DRS_FOGCOLOR));
    Dev()->hazeOn = 0;
}

} // namespace

namespace {

class Dx8PassResetTest : public Dx8PassTest {};

TEST_F(Dx8PassResetTest, FilterChangeReturnsStatesAndDropsPasses) {
    g_materials[1].passes = {{{Tex(), Last(7)}}};
    ASSERT_EQ(Setup(1, 0), 1u);
    ASSERT_NE(Dev()->states.rsMask[0], 0u);
    // A settings change of the filtering: the device keeps its states, so the cache sends the
    // defaults before it forgets them, and the passes are compiled again.
    Log(true);
    ASSERT_EQ(Dx9Apply(kSlot, 0x4000), GrDdiOk);
    Log(false);
    EXPECT_TRUE(Sent(D3DRS_ALPHABLENDENABLE, 0));
    EXPECT_EQ(Dev()->states.rsMask[0], 0u);
    EXPECT_EQ(Dev()->passes[1].passCount, 0u);
    DWORD value = 0;
    ASSERT_EQ(Dev()->device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value), D3D_OK);
    EXPECT_EQ(value, 0u);
    uint32_t gets = g_gets;
    ASSERT_EQ(Setup(1, 0), 1u);
    EXPECT_GT(g_gets, gets);
    EXPECT_TRUE(Dev()->states.rsMask[0] >> D3DRS_ALPHABLENDENABLE & 1);
}

} // namespace

} // namespace dx8_dx8_pass_test
