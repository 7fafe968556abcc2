// Precompiled shader containers: what the text tool builds, the checks that refuse damaged
// containers (a table of corruptions and a fuzz loop), the choice of technique, the
// anisotropic upgrade of samplers, applying passes and the fall-back to fixed function.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "tests/Dx9/Dx9TestSupport.h"
#include "tests/Dx9/Dx9Wrap.h"

#include "Engine/Dx9/Dx9ShaderBinary.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9ShaderToken.h"
#include "tests/support/HvFuzz.h"
#include "tools/dx9s/Dx9sBuild.h"

#include <cstring>
#include <map>
#include <random>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dx9_dx9_binary_test {

namespace {

// The suite shares one device in slot 7, so a test that changes device fields must put them back
// or rely on SetUp to reset them. kNone is the all-ones word that the pass outputs and vertex
// inputs use for no entry, and also what "transforms -1" comes to as an unsigned word.
constexpr uint32_t kSlot = 7;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Order matters here: the damage table and the token fuzz address programs by index (ps0 is 0, ps1
// is 1, vs0 is 2) and samplers likewise (base is 0, point is 1). There is no technique in this
// text, so it is refused when built alone; each test appends its own.
const char kShaders[] = R"(
shader ps0
  ps_1_1
  tex t0
  mul r0, t0, c0
  const grModelColor c0
end
shader ps1
  ps_1_1
  tex t0
  tex t1
  mad_sat r0, t0, t1, c1_bx2   # a mix of modifiers
  +mov r0.a, t0.a
  const glow c1 1
end
shader vs0
  vs_1_1
  dcl_position v0
  dcl_texcoord0 v7
  m4x4 oPos, v0, c0
  mov oT0.xy, v7
  const grWorldViewProj c0 4
end
sampler base texture 0 MINFILTER=2 MAGFILTER=2
sampler point texture 1 MIPFILTER=1
)";

// A source that fails to build marks the test failed with the tool's line and message, but the
// function still returns whatever is in out, so the caller carries on with it.
std::vector<uint8_t> Build(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t line = 0;
    std::string error;
    EXPECT_TRUE(Dx9sBuild(text, &out, &line, &error)) << line << ": " << error;
    return out;
}

// Three techniques with 3, 2 and 1 passes, named by quality.
std::string Techniques(std::initializer_list<const char*> names, const char* extra = "") {
    std::string s = kShaders;
    uint32_t passes = 3;
    for (const char* n : names) {
        s += std::string("technique ") + n + " ps 1.1 vs 1.1 " + extra + "\n";
        for (uint32_t p = 0; p < passes; ++p)
            s += "  pass\n    samplers base point\n    pixel ps0\n    vertex vs0\n    coords 0 0x108\n"
                 "    transforms 0 -1\n    flags 1\n  end\n";
        s += "end\n";
        // The count drops with each name and stops at 1, so the pass count of a loaded material
        // tells which of the first three techniques was chosen.
        if (passes > 1) --passes;
    }
    return s;
}

// GetChunk hands out a pointer into these vectors. Assigning a new container to an id invalidates
// the pointer given out before, which is why tests that reuse an id release its material first.
std::map<uint32_t, std::vector<uint8_t>> g_chunks;
uint32_t g_flags = 0;
const uint32_t g_transforms[2] = {5, 6};

// No length is passed back, so the reader has only the size field inside the container to bound
// itself by. The transform count is fixed at 2 to match g_transforms, which makes an index such as
// 7 fall past the table.
const void* GetChunk(uint32_t id, uint32_t tag, uint32_t* flags, uint32_t* count, const uint32_t** transforms) {
    auto it = g_chunks.find(id);
    if (it == g_chunks.end() || tag != kDx9ContainerTag) return nullptr;
    *flags = g_flags;
    *count = 2;
    *transforms = g_transforms;
    return it->second.data();
}
uint32_t IsFileBased(uint32_t id) { return g_chunks.count(id) ? 1 : 0; }

class Dx9BinaryTest : public testing::Test {
protected:
    // The shared fake callback table is patched before the device opens, and the teardown clears
    // both entries after closing it, so that later suites do not call into this file's chunks.
    static void SetUpTestSuite() {
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiMaterialGetChunk = &GetChunk;
        cb->DdiMaterialIsFileBased = &IsFileBased;
        ASSERT_EQ(Dx9SuiteOpenDevice(kSlot), GrDdiOk);
    }
    static void TearDownTestSuite() {
        Dx9SuiteCloseDevice(kSlot);
        auto* cb = const_cast<GrDdiCallbacks*>(Dx9FakeCallbacks());
        cb->DdiMaterialGetChunk = nullptr;
        cb->DdiMaterialIsFileBased = nullptr;
    }
    void SetUp() override {
        dev = Dx9DdiGetDevice(kSlot);
        ASSERT_TRUE(dev && dev->device);
        // Materials of the previous test go first, because ids recur: id 4, for example, names
        // containers in two tests, and a shader kept from the earlier one would hide the new
        // chunk.
        Dx9ReleaseShaders(dev);
        Dx9ResetStates(dev);
        Dx9Rec().Clear();
        Dx9Rec().ResetCounts();
        g_chunks.clear();
        g_flags = 0;
        dev->shaderQuality = 3;
    }
    // The result is used without a null check: an id whose container is refused still has to yield
    // a shader object, the fixed-function one, which reports 0 passes in these tests.
    uint32_t Passes(uint32_t id) { return Dx9GetMaterialShader(dev, id)->GetPassCount(); }
    Dx9Device* dev = nullptr;
};

TEST_F(Dx9BinaryTest, BuiltContainersAreValid) {
    auto c = Build(Techniques({"high", "medium", "low"}));
    ASSERT_GE(c.size(), 32u);
    EXPECT_EQ(std::memcmp(c.data(), "DX9S", 4), 0);
    uint32_t size;
    std::memcpy(&size, c.data() + 4, 4);
    // The size field counts the bytes after the tag and itself, so a container of 100 bytes stores
    // 92.
    EXPECT_EQ(size + 8, c.size());
    EXPECT_TRUE(Dx9ValidateContainer(c.data()));
}

TEST_F(Dx9BinaryTest, QualityChoosesTheTechnique) {
    struct Case {
        std::initializer_list<const char*> names;
        uint32_t quality;
        uint32_t passes; // 3 for the first technique, 2 the second, 1 the third; 0 none
    };
    // Quality 3, 2 and 1 pick high, medium and low, and 0 picks nothing. With no low present,
    // quality 1 settles for medium (2 passes). In the last case the unknown name xyz comes first
    // and is taken, giving 3 passes rather than the 2 of high.
    const Case cases[] = {
        {{"high", "medium", "low"}, 3, 3}, {{"high", "medium", "low"}, 2, 2}, {{"high", "medium", "low"}, 1, 1},
        {{"high", "medium", "low"}, 0, 0}, {{"high", "medium"}, 1, 2},        {{"xyz", "high"}, 1, 3},
    };
    // Every case loads under a fresh id, so no answer can come from a shader chosen at another
    // quality.
    uint32_t id = 10;
    for (const Case& c : cases) {
        g_chunks[id] = Build(Techniques(c.names));
        dev->shaderQuality = c.quality;
        EXPECT_EQ(Passes(id), c.passes) << "quality " << c.quality << ", first " << *c.names.begin();
        ++id;
    }
    // A technique that needs pixel shader 2.0 on a 1.4 device is passed over.
    uint32_t saved = dev->adapter.psVersion;
    // The version word ends in 0x0104, model 1.4, so the 2.0 technique cannot be used. High has
    // one pass and medium two, so the expected 2 shows that medium was taken even at quality 3.
    // The old version is restored below for the tests that follow on the same device.
    dev->adapter.psVersion = 0xFFFF0104u;
    std::string s = kShaders;
    s += "technique high ps 2.0\n  pass\n    pixel ps0\n  end\nend\n";
    s += "technique medium ps 1.1\n  pass\n    pixel ps0\n  end\n  pass\n    pixel ps0\n  end\nend\n";
    g_chunks[id] = Build(s);
    dev->shaderQuality = 3;
    EXPECT_EQ(Passes(id), 2u);
    dev->adapter.psVersion = saved;
}

TEST_F(Dx9BinaryTest, AnisotropicUpgradeOfSamplers) {
    struct Case {
        std::vector<uint32_t> block;
        std::vector<uint32_t> expect;
    };
    // A block is a mask word followed by one value for each set bit, lowest bit first. Bits 6, 7
    // and 10 are the minification filter, the mip filter and the maximum anisotropy of Direct3D 9.
    // So {kMin, 2}, linear minification, becomes anisotropic (3) with linear mips (2) and level 8.
    // A point filter (1) is left alone, and so is an anisotropy of 16, above the requested 8,
    // while one of 4 is raised to 8.
    const uint32_t kMin = 1u << 6, kMip = 1u << 7, kAniso = 1u << 10;
    const Case cases[] = {
        {{kMin, 2}, {kMin | kMip | kAniso, 3, 2, 8}},
        {{kMip, 1}, {kMip, 1}},
        {{kAniso, 16}, {kAniso, 16}},
        {{kMin, 1}, {kMin, 1}},
        {{0}, {kMin | kMip | kAniso, 3, 2, 8}},
        {{}, {kMin | kMip | kAniso, 3, 2, 8}},
        {{1u << 1 | kAniso, 3, 4}, {1u << 1 | kMin | kMip | kAniso, 3, 3, 2, 8}},
    };
    for (const Case& c : cases) {
        Array<uint32_t> out;
        Dx9UpgradeSamplerBlock(c.block.data(), static_cast<uint32_t>(c.block.size()), 8, &out);
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), c.expect);
        out.Truncate(0);
        // Level 0 turns the upgrade off and the block must come out unchanged. The empty block is
        // left out of this check, so its output at level 0 is not pinned down.
        Dx9UpgradeSamplerBlock(c.block.data(), static_cast<uint32_t>(c.block.size()), 0, &out);
        if (!c.block.empty()) {
            EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), c.block);
        }
    }
}

TEST_F(Dx9BinaryTest, ApplyingAPass) {
    std::string s = kShaders;
    // Two coordinate words pair with two transform words. Transform 0x101 carries index 1 in its
    // low bits and flag bit 8, while 7 is beyond the two entries that GetChunk supplies. The pass
    // asks for a generated vertex program, so it names no vertex shader of the container.
    s += "technique high ps 1.1\n  pass\n    states SRCBLEND=5 DESTBLEND=6 ALPHABLENDENABLE=1\n"
         "    samplers base point\n    pixel ps1\n    vertex generated\n    coords 0x108 1\n"
         "    transforms 0x101 7\n    keyflags 1\n    flags 0x102\n  end\nend\n";
    g_chunks[3] = Build(s);
    g_flags = 0x1000;
    Dx9MaterialShader* m = Dx9GetMaterialShader(dev, 3);
    ASSERT_EQ(m->GetPassCount(), 1u);
    dev->hazeOn = 1;
    Dx9PassOutputs out{};
    uint32_t last = 0;
    ASSERT_EQ(Dx9DrawMaterialPass(dev, 3, 0, &out, &last), 1u);
    dev->hazeOn = 0;
    // Pass 0 is the only pass of this technique, so it is also reported as the last.
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(out.stageCount, 2u);
    EXPECT_EQ(out.textures[0], 0u);
    EXPECT_EQ(out.textures[1], 1u);
    EXPECT_EQ(out.coordCount, 2u);
    EXPECT_EQ(out.transformWords[0], 6u + 0x100) << "entry 1 of the material's table, with bit 8";
    EXPECT_EQ(out.transformWords[1], kNone) << "past the table";
    EXPECT_EQ(out.passFlags, 0x102u);
    ASSERT_TRUE(out.pixelConstants);
    EXPECT_EQ(out.pixelConstants->Count(), 1u);
    // ps1 declares a single constant, glow, which is not one of the built-in names, so its id lies
    // in the range from kDx9NotBuiltin upwards.
    EXPECT_GE((*out.pixelConstants)[0].id, static_cast<uint32_t>(kDx9NotBuiltin));
    EXPECT_NE(dev->pixelShader, nullptr);
    // Cull from the pass flags (bit 1: clockwise), blending from the block, grey haze.
    EXPECT_EQ(dev->states.rsValues[D3DRS_CULLMODE], static_cast<uint32_t>(D3DCULL_CW));
    EXPECT_EQ(dev->states.rsValues[D3DRS_FOGCOLOR], 0xFF7F7F7Fu);
    // Stage 0 projects its coordinates; stage 1 keeps the default.
    EXPECT_EQ(dev->states.stageMask[0], 1u << D3DTSS_TEXTURETRANSFORMFLAGS);
    EXPECT_EQ(dev->states.stageMask[1], 0u);
    uint32_t slot = 0, flags = 0, count = 0;
    const uint32_t* words = nullptr;
    m->GetVertexInputs(0, &slot, &flags, &count, &words);
    EXPECT_EQ(slot, kNone) << "generated";
    // Bit 0 is the keyflags value of the pass; 0x10 is added because the material's flags hold
    // 0x1000.
    EXPECT_EQ(flags, 0x11u) << "halved lighting from the material flags";
    EXPECT_EQ(words[0], 0x108u);
    // A fixed-function pass after it unbinds the pixel shader.
    Dx9Set2dStates(dev);
    EXPECT_EQ(dev->pixelShader, nullptr);
}

// A pass whose technique gives no render states draws with the block states at their defaults,
// whatever the pass before it (here the overlay's blending) left set.
TEST_F(Dx9BinaryTest, APassWithoutRenderStatesDropsThoseOfThePassBefore) {
    g_chunks[4] = Build(Techniques({"high"}));
    ASSERT_EQ(Passes(4), 3u);
    Dx9Set2dStates(dev);
    // The overlay must really have left blending set, or the check after the draw would pass
    // without proving anything.
    ASSERT_NE(dev->states.rsMask[0] & (1u << D3DRS_ALPHABLENDENABLE), 0u);
    Dx9Rec().Clear();
    Dx9PassOutputs out{};
    uint32_t last = 0;
    ASSERT_EQ(Dx9DrawMaterialPass(dev, 4, 0, &out, &last), 1u);
    constexpr uint32_t kBlend = 1u << D3DRS_SRCBLEND | 1u << D3DRS_DESTBLEND | 1u << D3DRS_ALPHABLENDENABLE;
    EXPECT_EQ(dev->states.rsMask[0] & kBlend, 0u);
    // Each variable starts at a value that differs from the expected one, so a GetRenderState that
    // fails and writes nothing cannot pass. Reading the device as well as rsMask checks that the
    // bookkeeping and Direct3D agree.
    DWORD blend = 1, source = 0, destination = 0;
    dev->device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    dev->device->GetRenderState(D3DRS_SRCBLEND, &source);
    dev->device->GetRenderState(D3DRS_DESTBLEND, &destination);
    EXPECT_EQ(blend, 0u);
    EXPECT_EQ(source, static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(destination, static_cast<DWORD>(D3DBLEND_ZERO));
}

TEST_F(Dx9BinaryTest, IdenticalProgramsShareSlots) {
    auto c = Build(Techniques({"high"}));
    g_chunks[1] = c;
    g_chunks[2] = c;
    ASSERT_EQ(Passes(1), 3u);
    ASSERT_EQ(Passes(2), 3u);
    // All six passes name ps0 and vs0. The container also holds ps1, which no pass uses, so a
    // count of 2 shows both that equal programs are shared across materials and that unused ones
    // are not created.
    EXPECT_EQ(Dx9ShaderCacheProgramCount(dev->shaderCache), 2u) << "one pixel and one vertex program";
    Dx9ReleaseMaterialShader(dev, 1);
    // Material 2 still refers to both programs, so releasing material 1 must not free them; the
    // count reaches 0 only with the last user.
    EXPECT_EQ(Dx9ShaderCacheProgramCount(dev->shaderCache), 2u);
    Dx9PassOutputs out{};
    uint32_t last = 0;
    EXPECT_EQ(Dx9DrawMaterialPass(dev, 2, 0, &out, &last), 1u);
    Dx9ReleaseMaterialShader(dev, 2);
    EXPECT_EQ(Dx9ShaderCacheProgramCount(dev->shaderCache), 0u);
}

TEST_F(Dx9BinaryTest, RefusedProgramsFallBackToFixedFunction) {
    g_chunks[4] = Build(Techniques({"high"}));
    // The refusal stays in force until the recorder is cleared. Each refused load is followed by a
    // release, so that the next Passes(4) builds the material again instead of returning the
    // fallback.
    Dx9Rec().Inject(Dx9Call::CreatePixelShader, D3DERR_INVALIDCALL, Dx9Recorder::kForever);
    EXPECT_EQ(Passes(4), 0u) << "the fixed-function shader, which has no stage records here";
    Dx9ReleaseMaterialShader(dev, 4);
    Dx9Rec().Clear();
    Dx9Rec().Inject(Dx9Call::CreateVertexShader, D3DERR_INVALIDCALL, Dx9Recorder::kForever);
    EXPECT_EQ(Passes(4), 0u);
    Dx9ReleaseMaterialShader(dev, 4);
    Dx9Rec().Clear();
    // In the second round only the vertex program is refused, so a pixel program created for the
    // same pass must be given back as well.
    EXPECT_EQ(Dx9ShaderCacheProgramCount(dev->shaderCache), 0u) << "nothing held by a refused material";
    EXPECT_EQ(Passes(4), 3u);
}

// ---- Damaged containers -------------------------------------------------------------------------

// Field positions in the container the source below builds.
struct Layout {
    std::vector<uint8_t> c;
    // Offsets are signed and relative to the field that holds them: a field at 12 holding 20
    // points to byte 32. This is why a negative value is a meaningful kind of damage.
    uint32_t At(uint32_t field) const {
        int32_t rel;
        std::memcpy(&rel, c.data() + field, 4);
        return static_cast<uint32_t>(static_cast<int32_t>(field) + rel);
    }
    uint32_t U32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, c.data() + at, 4);
        return v;
    }
    // The value is stored raw. Written to an offset field, it is a distance from that field and
    // not a position in the container.
    void Set(uint32_t at, uint32_t v) { std::memcpy(c.data() + at, &v, 4); }
    // The header fields at 12, 20 and 28 lead to tables whose entries are themselves relative
    // offsets, hence the two nested steps: the inner At finds the table, the outer one follows
    // entry i to its record.
    uint32_t Sampler(uint32_t i) const { return At(At(12) + i * 4); }
    uint32_t Shader(uint32_t i) const { return At(At(20) + i * 4); }
    uint32_t Technique(uint32_t i) const { return At(At(28) + i * 4); }
    uint32_t Pass(uint32_t t, uint32_t p) const { return At(At(Technique(t) + 20) + p * 4); }
};

// The one pass has a render state, two samplers, both programs and two coordinate words, so that
// every part the damage table aims at is present.
Layout Sample() {
    std::string s = kShaders;
    s += "technique high ps 1.1\n  pass\n    states SRCBLEND=5\n    samplers base point\n    pixel ps0\n"
         "    vertex vs0\n    coords 0 0x2028\n  end\nend\n";
    return Layout{Build(s)};
}

TEST_F(Dx9BinaryTest, DamagedContainersAreRefusedWithoutHarm) {
    struct Case {
        const char* name;
        void (*damage)(Layout&);
    };
    // Each entry breaks one rule and leaves the rest intact, so that the intended check does the
    // refusing. The unmanaged sampler mask, for instance, replaces two set bits with two others,
    // so the block length still fits and only bit 3 is wrong. The unmanaged render state likewise
    // swaps one bit for one bit.
    const Case cases[] = {
        {"wrong tag", [](Layout& l) { l.c[0] = 'X'; }},
        {"size cut short", [](Layout& l) { l.Set(4, 40); }},
        {"sampler table outside", [](Layout& l) { l.Set(12, 0x10000000u); }},
        {"sampler count huge", [](Layout& l) { l.Set(8, 0xFFFFFFFFu); }},
        {"negative shader table", [](Layout& l) { l.Set(20, static_cast<uint32_t>(-100)); }},
        {"technique count too high", [](Layout& l) { l.Set(24, 50); }},
        {"sampler block length wrong", [](Layout& l) { l.Set(l.Sampler(0) + 4, 5); }},
        {"sampler block outside", [](Layout& l) { l.Set(l.Sampler(0) + 8, 0x7FFFFFFFu); }},
        {"unmanaged sampler state", [](Layout& l) { l.Set(l.At(l.Sampler(0) + 8), 1u << 3 | 1u << 5); }},
        {"program size past the end", [](Layout& l) { l.Set(l.Shader(0) + 4, 0x10000u); }},
        {"program without tokens", [](Layout& l) { l.Set(l.Shader(0) + 8, 0); }},
        {"token count past the record", [](Layout& l) { l.Set(l.Shader(0) + 8, 1000); }},
        {"no end token", [](Layout& l) { l.Set(l.At(l.Shader(0) + 12) + 4 * (l.U32(l.Shader(0) + 8) - 1), 0); }},
        {"unknown instruction", [](Layout& l) { l.Set(l.At(l.Shader(0) + 12) + 4, 0x7777); }},
        {"bad version", [](Layout& l) { l.Set(l.At(l.Shader(0) + 12), 0x12345678); }},
        {"constant names outside", [](Layout& l) { l.Set(l.Shader(0) + 24, 0x40000000); }},
        {"constant of no registers", [](Layout& l) { l.Set(l.At(l.Shader(0) + 20), 0); }},
        {"unterminated name", [](Layout& l) {
             // Overwrites everything from vs0's first constant name to the end of its record,
             // which is 8 bytes of tag and size plus the stored size. No zero byte is left there,
             // so a reader looking for the terminator would run out of the record.
             uint32_t name = l.At(l.At(l.Shader(2) + 24));
             uint32_t end = l.Shader(2) + 8 + l.U32(l.Shader(2) + 4);
             for (uint32_t i = name; i < end; ++i) l.c[i] = 'x';
         }},
        {"technique tag", [](Layout& l) { l.c[l.Technique(0)] = 'X'; }},
        {"technique name outside", [](Layout& l) { l.Set(l.Technique(0) + 8, 0x7FFFFFFFu); }},
        {"pass tag", [](Layout& l) { l.c[l.Pass(0, 0) + 1] = 'X'; }},
        {"pass count too high", [](Layout& l) { l.Set(l.Technique(0) + 16, 9); }},
        {"render block length wrong", [](Layout& l) { l.Set(l.Pass(0, 0) + 8, 4); }},
        {"unmanaged render state", [](Layout& l) { l.Set(l.At(l.Pass(0, 0) + 12), 1u << 7); }},
        {"sampler index out of range", [](Layout& l) { l.Set(l.At(l.Pass(0, 0) + 20) + 4, 2); }},
        {"too many samplers", [](Layout& l) { l.Set(l.Pass(0, 0) + 16, 8); }},
        {"pixel index out of range", [](Layout& l) { l.Set(l.Pass(0, 0) + 24, 3); }},
        {"pixel index names a vertex shader", [](Layout& l) { l.Set(l.Pass(0, 0) + 24, 2); }},
        {"vertex index names a pixel shader", [](Layout& l) { l.Set(l.Pass(0, 0) + 28, 1); }},
        {"too many coordinates", [](Layout& l) { l.Set(l.Pass(0, 0) + 32, 8); }},
        {"coordinate words outside", [](Layout& l) { l.Set(l.Pass(0, 0) + 36, 0x7FFFFFF0u); }},
        {"bad coordinate word", [](Layout& l) { l.Set(l.At(l.Pass(0, 0) + 36) + 4, 0x1D); }},
        {"coordinate vector past 13", [](Layout& l) { l.Set(l.At(l.Pass(0, 0) + 36), 0x0E); }},
        {"unknown coordinate bits", [](Layout& l) { l.Set(l.At(l.Pass(0, 0) + 36), 0x40000); }},
    };
    {
        // The undamaged sample has to pass and load first; otherwise the refusals below could come
        // from the sample itself.
        Layout good = Sample();
        ASSERT_TRUE(Dx9ValidateContainer(good.c.data()));
        g_chunks[20] = good.c;
        ASSERT_EQ(Passes(20), 1u);
    }
    uint32_t id = 21;
    for (const Case& c : cases) {
        Layout l = Sample();
        c.damage(l);
        EXPECT_FALSE(Dx9ValidateContainer(l.c.data())) << c.name;
        g_chunks[id] = l.c;
        // The damaged container is also loaded, not just validated, because the loader has to cope
        // with it too. At most the single pass of the sample may come back.
        EXPECT_LE(Passes(id), 1u) << c.name;
        Dx9ReleaseMaterialShader(dev, id);
        ++id;
    }
}

TEST_F(Dx9BinaryTest, FuzzedContainersNeverHarm) {
    Layout good = Sample();
    // The fixed seed gives the same sequence of edits on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(1234);
    uint32_t refused = 0;
    for (uint32_t round = 0; round < HvFuzz::Iterations(3000); ++round) {
        std::vector<uint8_t> c = good.c;
        uint32_t edits = 1 + rng() % 4;
        for (uint32_t e = 0; e < edits; ++e) {
            size_t at = rng() % c.size();
            switch (rng() % 4) {
            case 0: c[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 1: c[at] = static_cast<uint8_t>(rng()); break;
            case 2: { // a whole word, often a small or boundary value
                uint32_t v = rng() % 3 == 0 ? 0xFFFFFFFFu : rng() % 64;
                // Rounds down to a word boundary, byte 10 to 8 for example, because counts,
                // offsets and masks are aligned words; the test below skips a word that would
                // cross the end.
                size_t w = at & ~size_t{3};
                if (w + 4 <= c.size()) std::memcpy(c.data() + w, &v, 4);
                break;
            }
            default: { // cut the container short and say so in its size
                if (c.size() <= 33) break;
                // Keeps between 32 bytes and one less than the current size, so the header is
                // never cut and the later edits always have bytes to work on.
                size_t keep = 32 + rng() % (c.size() - 32);
                c.resize(keep);
                uint32_t size = static_cast<uint32_t>(keep - 8);
                std::memcpy(c.data() + 4, &size, 4);
                break;
            }
            }
        }
        // Keep the size truthful: the chunk's own length bounds the reader.
        uint32_t size;
        std::memcpy(&size, c.data() + 4, 4);
        // The sum is made in 64 bits on purpose: a size of 0xFFFFFFFF plus 8 would wrap to 7 in 32
        // bits and look as if it fitted. Only sizes that are too large are corrected; ones that
        // are too small stay as part of the test.
        if (size + 8ull > c.size()) {
            size = static_cast<uint32_t>(c.size() - 8);
            std::memcpy(c.data() + 4, &size, 4);
        }
        if (!Dx9ValidateContainer(c.data())) {
            ++refused;
            continue;
        }
        // A container that passes is used: loading and applying it must be harmless too.
        g_chunks[100] = c;
        Dx9MaterialShader* m = Dx9GetMaterialShader(dev, 100);
        for (uint32_t p = 0; p < m->GetPassCount(); ++p) {
            Dx9PassOutputs out{};
            uint32_t last = 0;
            Dx9DrawMaterialPass(dev, 100, p, &out, &last);
        }
        // Id 100 serves every round, so its material is released before the next round replaces
        // the chunk.
        Dx9ReleaseMaterialShader(dev, 100);
    }
    // Guards the test itself: if few containers were refused, the edits would hardly be reaching
    // the checks.
    EXPECT_GT(refused, 1000u);
}

// Token streams of shader models 2 and 3 are checked for their shape only (instruction lengths
// and the end token); whatever opcodes and registers they hold reach Direct3D, which must refuse
// or take them without harm, the material then drawn with fixed function or its programs.
TEST_F(Dx9BinaryTest, RandomShaderModel2And3TokenStreamsNeverHarm) {
    const Layout good = Sample();
    HvFuzz fuzz(0x5A2D3);
    uint32_t taken = 0;
    for (uint32_t round = 0; round < fuzz.Iterations(300); ++round) {
        SCOPED_TRACE(fuzz.Describe(round));
        Layout l = good;
        for (uint32_t s = 0; s < 3; ++s) {
            // The new stream is written over the old tokens with the same count, so record sizes
            // and offsets around it stay valid and only the instructions change.
            uint32_t count = l.U32(l.Shader(s) + 8), at = l.At(l.Shader(s) + 12);
            bool pixel = l.U32(at) >= 0xFFFF0000u;
            uint32_t major = 2 + fuzz.Below(2);
            // Keeps the program kind in the upper half and puts in model 2 or 3 with minor 0 or 1;
            // a pixel program may get 0xFFFF0300, for example.
            l.Set(at, (pixel ? 0xFFFF0000u : 0xFFFE0000u) | major << 8 | fuzz.Below(2));
            uint32_t i = 1;
            while (i + 1 < count) {
                // At most four operands, and always fewer than the words left before the end
                // token. With count 10 and i at 7, words 7 and 8 are free, so the length is 0 or 1
                // and word 9 is never reached.
                uint32_t len = fuzz.Below(count - i - 1 < 5 ? count - i - 1 : 5);
                uint32_t op = fuzz.Below(8) ? fuzz.Below(0x60) : fuzz.Next() & 0xFFFF;
                // These two values are the comment and end tokens, which do not follow the length
                // field in bits 24 to 27, so they would break the shape that the container check
                // requires. Opcode 1 is mov.
                if (op == 0xFFFE || op == 0xFFFF) op = 1;
                l.Set(at + 4 * i, op | len << 24 | (fuzz.Below(4) ? 0 : fuzz.Next() & 0x00FF0000u));
                for (uint32_t k = 1; k <= len; ++k) {
                    // Mostly register tokens (bit 31 set) of small indices, sometimes anything.
                    uint32_t reg = 0x80000000u | (fuzz.Next() & 0x70001800u) | fuzz.Below(40) | 0x00E40000u;
                    // Five words in six are register tokens; the sixth is any value at all.
                    l.Set(at + 4 * (i + k), fuzz.Below(6) ? reg : fuzz.Next());
                }
                i += 1 + len;
            }
            l.Set(at + 4 * (count - 1), 0x0000FFFFu);
        }
        ASSERT_TRUE(Dx9ValidateContainer(l.c.data()));
        g_chunks[200] = l.c;
        Dx9MaterialShader* m = Dx9GetMaterialShader(dev, 200);
        // Counts the materials whose programs Direct3D accepted; the fixed-function fallback has
        // no passes here.
        taken += m->GetPassCount() != 0;
        for (uint32_t p = 0; p < m->GetPassCount(); ++p) {
            Dx9PassOutputs out{};
            uint32_t last = 0;
            Dx9DrawMaterialPass(dev, 200, p, &out, &last);
        }
        Dx9ReleaseMaterialShader(dev, 200);
    }
    // Direct3D refuses nearly all of them: the materials fall back to fixed function.
    EXPECT_LT(taken, fuzz.Iterations(300));
}

TEST(Dx9sBuild, SourcesThatAreRefused) {
    struct Case {
        const char* name;
        std::string source;
        // The line the tool must report, counted from 1; 0 leaves it unchecked, and only a
        // non-empty message is asked for.
        uint32_t line;
    };
    std::string base = kShaders;
    const Case cases[] = {
        {"no technique", base, 0},
        {"unknown statement", "colour red\n", 1},
        {"bad register", "shader a\n  vs_1_1\n  mov r0, q1\nend\n", 3},
        {"no version", "shader a\n  mov r0, v0\nend\n", 2},
        {"wrong operand count", "shader a\n  ps_1_1\n  mul r0, t0\nend\n", 3},
        {"vertex instruction in a pixel shader", "shader a\n  ps_1_1\n  m4x4 r0, t0, c0\nend\n", 3},
        {"declaration in a pixel shader", "shader a\n  ps_1_1\n  dcl_position v0\nend\n", 3},
        {"unterminated shader", "shader a\n  vs_1_1\n", 1},
        {"unknown pixel shader", base + "technique t\n  pass\n    pixel nope\n  end\nend\n", 0},
        {"vertex shader used as pixel", base + "technique t\n  pass\n    pixel vs0\n  end\nend\n", 0},
        {"unmanaged render state", base + "technique t\n  pass\n    states ZWRITEENABLE=1\n  end\nend\n", 0},
        {"transforms not matching coords",
         base + "technique t\n  pass\n    pixel ps0\n    coords 0 1\n    transforms 0\n  end\nend\n", 0},
        {"shader twice", base + "shader ps0\n  ps_1_1\nend\n", 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        uint32_t line = 0;
        std::string error;
        EXPECT_FALSE(Dx9sBuild(c.source, &out, &line, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        if (c.line) {
            EXPECT_EQ(line, c.line) << c.name << ": " << error;
        }
    }
}

TEST(Dx9sBuild, AssemblerTokens) {
    std::vector<uint32_t> t;
    size_t bad = 0;
    std::string error;
    // The four lines cover a declaration with a usage index, a write mask with a negated and
    // swizzled source, relative constant addressing, and a write to the address register.
    ASSERT_TRUE(Dx9sAssemble({"vs_1_1", "dcl_texcoord1 v8", "mad r1.xy, -v8.yx, c[a0.x + 53], r0.w", "mov a0.x, r1.x"},
                             &t, &bad, &error))
        << error;
    using namespace Dx9Tok;
    // Version 1.1 instruction words are bare opcodes without a length. A short swizzle repeats its
    // last letter, so .yx becomes .yxxx, which packs to 0x01, while 0xE4 is the plain .xyzw order.
    // Relative addressing is just bit 13 of the constant's token, with no extra token for a0.x.
    const std::vector<uint32_t> expect = {
        kVersionVs11,
        kOpDcl, 0x80000000u | kUsageTexCoord | 1u << 16, Dst::Reg(kRegInput, 8).Token(),
        kOpMad, Dst::Reg(kRegTemp, 1, kMaskX | kMaskY).Token(),
        RegBits(kRegInput, 8) | 0x01u << 16 | 1u << 24,  // -v8.yxxx
        RegBits(kRegConst, 53) | 0xE4u << 16 | 1u << 13, // c[a0.x + 53]
        Src::Reg(kRegTemp, 0).W().Token(),
        kOpMov, Dst::Reg(kRegAddr, 0, kMaskX).Token(), Src::Reg(kRegTemp, 1).X().Token(),
        kTokenEnd,
    };
    EXPECT_EQ(t, expect);
}

} // namespace

} // namespace dx9_dx9_binary_test
