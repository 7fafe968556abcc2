// Dx9ShaderBinary: validation of precompiled shader containers, the choice of technique and the
// passes of the precompiled material shader.
#include "Engine/Dx9/Dx9ShaderBinary.h"

#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9ShaderStage.h"
#include "Engine/Dx9/Dx9ShaderToken.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

// Checks a precompiled shader container, picks the one technique that the adapter and the quality
// setting allow, and turns its passes into state that draws can apply. Dx9ProgramShaderCreate
// makes the material shader and runs Load, which fetches the chunk, validates it, chooses the
// technique, copies it into ProgramPass records and asks Direct3D for its programs. Validation has
// to come first, because Parse, the record helpers and LoadTechnique follow offsets without bounds
// checks of their own. ApplyPass and GetVertexInputs then work from the copies and from program
// slots in the device's shader cache, not from the container. Wherever Load gives up, the pass
// list stays empty and IsUsable answers false.
constexpr char kSource[] = "Dx9ShaderBinary";
// Marks an absent texture, program slot, coordinate word or transform alike.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Sizes the arrays of ProgramPass, so the validator's limit on samplers in a pass must not rise
// without it.
constexpr uint32_t kMaxStages = 7;
constexpr uint32_t kMaxCount = 0x100000; // no container holds a million of anything

// Offsets count from the field that holds them: a field at byte 12 holding 20 leads to byte 32.
// There is no bounds check, so this is for validated data only.
const uint8_t* Rel(const uint8_t* p) { return p + LeLoadS32(p); }

uint32_t PopCount(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }

// Bounds of one area: a range [lo, hi) of bytes that every read must stay inside.
class Checker {
public:
    Checker(const uint8_t* lo, const uint8_t* hi) : m_lo(lo), m_hi(hi) {}
    // The area a relative offset at field names, of `bytes` bytes, or null.
    const uint8_t* Area(const uint8_t* field, uint64_t bytes) const {
        // The offset field itself must lie in the range before it is loaded, since it may come
        // from a table entry.
        if (field < m_lo || field + 4 > m_hi) return nullptr;
        // The sum is signed and 64 bits wide, so a negative offset or a large size cannot wrap
        // round into the range. With zero bytes asked for, a position exactly at the end is
        // accepted, which lets an empty table sit there.
        int64_t at = (field - m_lo) + static_cast<int64_t>(LeLoadS32(field));
        if (at < 0 || static_cast<uint64_t>(at) + bytes > static_cast<uint64_t>(m_hi - m_lo)) return nullptr;
        return m_lo + at;
    }
    // A zero-terminated text at a relative offset, or null.
    const char* Text(const uint8_t* field) const {
        const uint8_t* p = Area(field, 1);
        if (!p) return nullptr;
        // The search for the terminator stops at the end of the range, so a text that runs on past
        // it is refused.
        const void* nul = std::memchr(p, 0, static_cast<size_t>(m_hi - p));
        return nul ? reinterpret_cast<const char*>(p) : nullptr;
    }
    bool Holds(const uint8_t* p, uint64_t bytes) const {
        // The subtraction is done only once p is known not to lie below the range, and comparing
        // sizes avoids forming a pointer beyond the end.
        return p >= m_lo && static_cast<uint64_t>(m_hi - p) >= bytes;
    }

private:
    const uint8_t* m_lo;
    const uint8_t* m_hi;
};

bool Fail(const char* what) {
    LogPrintfA(2, "Dx9ShaderBinary: %s\n", what);
    return false;
}

// A block of managed states whose length matches its masks.
bool BlockOk(const uint8_t* p, uint32_t length, bool render) {
    // The caller has already checked that length words are readable. Masks with three and one bits
    // set need a length of 3 + 1 + 2 = 6.
    if (render) {
        if (length < 2) return false;
        uint32_t m0 = LeLoad32(p), m1 = LeLoad32(p + 4);
        if (length != PopCount(m0) + PopCount(m1) + 2) return false;
        // Clearing the lowest set bit each round visits just the states present; bit 5 of the
        // second mask is state 37. A state that is not managed has no default to return to, so the
        // whole block is refused.
        for (uint32_t w = 0; w < 2; ++w)
            for (uint32_t m = w ? m1 : m0; m; m &= m - 1)
                if (!Dx9IsManagedRenderState(w * 32 + static_cast<uint32_t>(__builtin_ctz(m)))) return false;
        return true;
    }
    if (length < 1) return false;
    uint32_t m = LeLoad32(p);
    if (length != PopCount(m) + 1) return false;
    for (; m; m &= m - 1)
        if (!Dx9IsManagedSamplerState(static_cast<uint32_t>(__builtin_ctz(m)))) return false;
    return true;
}

// 0 vertex, 1 pixel, -1 invalid: a program record and everything it points at lie inside
// the record itself (the cache copies the record alone).
int ProgramKind(const Checker& c, const uint8_t* rec) {
    if (!c.Holds(rec, 28)) return -1;
    // The stored size leaves out the first eight bytes, and 28 bytes is the fixed part of a
    // record. The sum is 64 bits wide, so a huge stored size cannot wrap to a small one.
    uint64_t size = static_cast<uint64_t>(LeLoad32(rec + 4)) + 8;
    if (size < 28 || !c.Holds(rec, size)) return -1;
    Checker r(rec, rec + size);
    uint32_t tokens = LeLoad32(rec + 8), constants = LeLoad32(rec + 16);
    if (tokens == 0 || tokens > kMaxCount || constants > kMaxCount) return -1;
    const uint8_t* t = r.Area(rec + 12, tokens * 4ull);
    if (!t) return -1;
    // The stream is copied into an array of words because its place in the record need not be
    // aligned for 32-bit reads.
    Array<uint32_t> copy;
    copy.Extend(tokens, false);
    std::memcpy(copy.Data(), t, tokens * 4ull);
    if (!Dx9Tok::CheckStream(copy.Data(), tokens)) return -1;
    if (constants) {
        const uint8_t* words = r.Area(rec + 20, constants * 4ull);
        const uint8_t* names = r.Area(rec + 24, constants * 4ull);
        if (!words || !names) return -1;
        for (uint32_t i = 0; i < constants; ++i) {
            // The high half of a register word is the register count, so a constant that covers no
            // register is refused.
            if ((LeLoad32(words + i * 4) >> 16) == 0) return -1;
            if (!r.Text(names + i * 4)) return -1;
        }
    }
    // The first token of a Direct3D 9 shader is its version: 0xFFFF0200 for ps_2_0, 0xFFFE0200 for
    // vs_2_0. The comparison therefore tells pixel programs from vertex programs.
    return copy[0] >= 0xFFFF0000u ? 1 : 0;
}

bool WordOk(uint32_t w) {
    if (w == kNone) return true;
    // Bits outside the mask must be clear; kNone would fail here, which is why it is accepted
    // first.
    if (w & ~0x3A7FFu) return false;
    uint32_t space = w >> 4 & 0xF;
    if (!(w & 0x8)) return true;
    uint32_t vec = w & 0xF;
    // Bit 3 is set at this point, so vec runs from 8 to 15: 14 and 15 are refused, 8 to 12 take a
    // space of 0 to 3, and 13 takes space 0 only. Thus 0x3C passes and 0x1D does not.
    if (vec > 13 || space > 3) return false;
    return vec != 13 || space == 0;
}

struct Container {
    const uint8_t* base;
    uint32_t samplers, shaders, techniques;
    const uint8_t* samplerTable;
    const uint8_t* shaderTable;
    const uint8_t* techniqueTable;
};

// Needs a container that Dx9ValidateContainer has accepted. The result points into the container
// and lasts no longer than it does.
Container Parse(const void* data) {
    const auto* b = static_cast<const uint8_t*>(data);
    Container k{b, LeLoad32(b + 8), LeLoad32(b + 16), LeLoad32(b + 24), nullptr, nullptr, nullptr};
    k.samplerTable = Rel(b + 12);
    k.shaderTable = Rel(b + 20);
    k.techniqueTable = Rel(b + 28);
    return k;
}
const uint8_t* SamplerRecord(const Container& k, uint32_t i) { return Rel(k.samplerTable + i * 4); }
const uint8_t* ShaderRecord(const Container& k, uint32_t i) { return Rel(k.shaderTable + i * 4); }
const uint8_t* Technique(const Container& k, uint32_t i) { return Rel(k.techniqueTable + i * 4); }
// Two hops: the field at +20 leads to the pass table, and the chosen entry, counted from its own
// place, leads to the record.
const uint8_t* Pass(const uint8_t* tech, uint32_t i) { return Rel(Rel(tech + 20) + i * 4); }

} // namespace

bool Dx9ValidateContainer(const void* data) {
    if (!data) return Fail("no container");
    const auto* b = static_cast<const uint8_t*>(data);
    if (LeLoad32(b) != kDx9ContainerTag) return Fail("not a DX9S container");
    // The tag and the size word are not part of the stored size, hence the 8; the smallest
    // container is its 32-byte header.
    uint64_t size = static_cast<uint64_t>(LeLoad32(b + 4)) + 8;
    if (size < 32) return Fail("container header cut short");
    Checker c(b, b + size);
    uint32_t samplers = LeLoad32(b + 8), shaders = LeLoad32(b + 16), techniques = LeLoad32(b + 24);
    // Capping the counts first keeps the loops below bounded.
    if (samplers > kMaxCount || shaders > kMaxCount || techniques > kMaxCount) return Fail("count out of range");
    const uint8_t* st = c.Area(b + 12, samplers * 4ull);
    const uint8_t* sh = c.Area(b + 20, shaders * 4ull);
    const uint8_t* te = c.Area(b + 28, techniques * 4ull);
    if (!st || !sh || !te) return Fail("table outside the container");
    for (uint32_t i = 0; i < samplers; ++i) {
        const uint8_t* rec = c.Area(st + i * 4, 12);
        if (!rec) return Fail("sampler record outside the container");
        uint32_t len = LeLoad32(rec + 4);
        if (len) {
            // One mask and at most 32 values make 33 words.
            if (len > 33) return Fail("sampler block too long");
            const uint8_t* block = c.Area(rec + 8, len * 4ull);
            if (!block || !BlockOk(block, len, false)) return Fail("bad sampler block");
        }
    }
    // Programs are checked before techniques so that a pass can be tested against the kind of the
    // program it names, by index.
    Array<int32_t> kinds;
    for (uint32_t i = 0; i < shaders; ++i) {
        const uint8_t* rec = c.Area(sh + i * 4, 28);
        int kind = rec ? ProgramKind(c, rec) : -1;
        if (kind < 0) return Fail("bad shader program");
        kinds.Add(kind);
    }
    for (uint32_t t = 0; t < techniques; ++t) {
        const uint8_t* tech = c.Area(te + t * 4, 28);
        if (!tech || LeLoad32(tech) != kDx9TechniqueTag) return Fail("bad technique record");
        if (!c.Text(tech + 8)) return Fail("technique name outside the container");
        uint32_t passes = LeLoad32(tech + 16);
        if (passes > kMaxCount) return Fail("pass count out of range");
        const uint8_t* table = c.Area(tech + 20, passes * 4ull);
        if (!table) return Fail("pass table outside the container");
        for (uint32_t p = 0; p < passes; ++p) {
            const uint8_t* pass = c.Area(table + p * 4, 52);
            if (!pass || LeLoad32(pass) != kDx9PassTag) return Fail("bad pass record");
            uint32_t rsLen = LeLoad32(pass + 8);
            if (rsLen) {
                // Two masks and at most 64 values make 66 words.
                if (rsLen > 66) return Fail("render-state block too long");
                const uint8_t* block = c.Area(pass + 12, rsLen * 4ull);
                if (!block || !BlockOk(block, rsLen, true)) return Fail("bad render-state block");
            }
            uint32_t samplerCount = LeLoad32(pass + 16);
            if (samplerCount > kMaxStages) return Fail("too many samplers in a pass");
            if (samplerCount) {
                const uint8_t* list = c.Area(pass + 20, samplerCount * 4ull);
                if (!list) return Fail("sampler list outside the container");
                for (uint32_t j = 0; j < samplerCount; ++j)
                    if (LeLoad32(list + j * 4) >= samplers) return Fail("sampler index out of range");
            }
            uint32_t ps = LeLoad32(pass + 24), vs = LeLoad32(pass + 28);
            // The range test must come first, as kinds has one entry per shader. A pixel program
            // is compulsory in a pass, while a vertex index past the table is accepted and means a
            // generated shader.
            if (ps >= shaders || kinds[ps] != 1) return Fail("pixel shader index out of range");
            if (vs < shaders && kinds[vs] != 0) return Fail("vertex shader index names a pixel shader");
            uint32_t coords = LeLoad32(pass + 32);
            if (coords > 7) return Fail("too many texture coordinates");
            if (coords) {
                const uint8_t* words = c.Area(pass + 36, coords * 4ull);
                // Only the extent of the references is checked here. Their values index a
                // transform list that comes with the material, so LoadTechnique tests them against
                // its length.
                const uint8_t* refs = c.Area(pass + 40, coords * 4ull);
                if (!words || !refs) return Fail("coordinate lists outside the container");
                for (uint32_t j = 0; j < coords; ++j)
                    if (!WordOk(LeLoad32(words + j * 4))) return Fail("bad texture-coordinate word");
            }
        }
    }
    return true;
}

void Dx9UpgradeSamplerBlock(const uint32_t* block, uint32_t length, uint32_t maxAniso, Array<uint32_t>* out) {
    // A missing block is treated as a mask with no bits, so it still yields a block and can still
    // be upgraded.
    static const uint32_t kEmpty[1] = {0};
    if (length == 0) {
        block = kEmpty;
        length = 1;
    }
    uint32_t mask = block[0];
    uint32_t values[32] = {};
    const uint32_t* v = block + 1;
    // Values are spread out by state number, so that the upgrade can add states and the block can
    // be packed again in ascending bit order.
    for (uint32_t m = mask; m; m &= m - 1) values[__builtin_ctz(m)] = *v++;
    // The upgrade is dropped when the block asks for point minification, for point or no mip
    // filtering, or for more anisotropy than maxAniso; the block then passes through unchanged.
    bool upgrade = maxAniso != 0;
    if ((mask >> D3DSAMP_MINFILTER & 1) && values[D3DSAMP_MINFILTER] == D3DTEXF_POINT) upgrade = false;
    if ((mask >> D3DSAMP_MIPFILTER & 1) && values[D3DSAMP_MIPFILTER] <= D3DTEXF_POINT) upgrade = false;
    if ((mask >> D3DSAMP_MAXANISOTROPY & 1) && values[D3DSAMP_MAXANISOTROPY] > maxAniso) upgrade = false;
    if (upgrade) {
        // An empty block with maxAniso 8 becomes mask 0x4C0 (states 6, 7 and 10) followed by 3, 2
        // and 8.
        mask |= 1u << D3DSAMP_MINFILTER | 1u << D3DSAMP_MIPFILTER | 1u << D3DSAMP_MAXANISOTROPY;
        values[D3DSAMP_MINFILTER] = D3DTEXF_ANISOTROPIC;
        values[D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
        values[D3DSAMP_MAXANISOTROPY] = maxAniso;
    }
    out->Add(mask);
    for (uint32_t m = mask; m; m &= m - 1) out->Add(values[__builtin_ctz(m)]);
}

namespace {

// One pass, copied out of the container. It is allocated on its own so that the pointers ApplyPass
// and GetVertexInputs hand out stay valid until the material shader is deleted.
struct ProgramPass {
    uint32_t cull;
    uint32_t pixelSlot;
    uint32_t vertexSlot;
    uint32_t keyFlags;
    uint32_t samplerCount;
    uint32_t textures[kMaxStages + 1];
    uint32_t coordCount;
    const uint32_t* coordWords; // in the container (aligned copy below when it is not)
    uint32_t words[7];
    uint32_t transforms[7];
    uint32_t passFlags;
    Array<uint32_t> samplers; // n, n offsets, blocks
    Array<uint32_t> renderStates;
};

// Each pass holds one reference per program it added to the shader cache, and gives it back either
// in the destructor or when Load drops a refused technique.
class Dx9ProgramShader final : public Dx9MaterialShader {
public:
    Dx9ProgramShader(Dx9Device* dev, uint32_t id) : Dx9MaterialShader(dev, id) {}

    ~Dx9ProgramShader() override {
        for (ProgramPass* p : m_passes) {
            // The cache may already be gone when the material is destroyed; then there are no
            // slots to give back and only the passes are freed.
            if (m_dev->shaderCache) {
                Dx9ReleaseProgram(m_dev->shaderCache, p->pixelSlot);
                if (p->vertexSlot != kNone) Dx9ReleaseProgram(m_dev->shaderCache, p->vertexSlot);
            }
            delete p;
        }
    }

    void Load() {
        const GrDdiCallbacks& cb = Dx9Callbacks();
        if (!cb.DdiMaterialGetChunk) return;
        uint32_t flags = 0, transformCount = 0;
        const uint32_t* transforms = nullptr;
        const void* data = cb.DdiMaterialGetChunk(m_id, kDx9ContainerTag, &flags, &transformCount, &transforms);
        if (!data) return;
        if (!Dx9ValidateContainer(data)) {
            LogPrintfA(2, "Invalid shader data for %u.", m_id);
            return;
        }
        if (!m_dev->shaderCache) return; // no device state yet: drawn with fixed function
        uint32_t quality = m_dev->shaderQuality;
        if (quality == 0) return;
        Container k = Parse(data);
        int32_t candidate = -1;
        for (uint32_t t = 0; t < k.techniques; ++t) {
            const uint8_t* tech = Technique(k, t);
            uint32_t psNeed = LeLoad16(tech + 24), vsNeed = LeLoad16(tech + 26);
            // The low 16 bits hold the shader version, so a technique that needs 0x0300 is skipped
            // on an adapter that reports 0x0200.
            if (psNeed > (m_dev->adapter.psVersion & 0xFFFF) || vsNeed > (m_dev->adapter.vsVersion & 0xFFFF))
                continue;
            // The candidate is recorded before the quality test, so the last technique the adapter
            // can run serves as a fallback. With techniques h, m, l in that order, quality 2
            // passes over h and stops at m; with h alone, quality 1 still gets h.
            candidate = static_cast<int32_t>(t);
            char first = *reinterpret_cast<const char*>(Rel(tech + 8));
            if (first == 'h') {
                if (quality >= 3) break;
            } else if (first == 'm') {
                if (quality >= 2) break;
            } else if (first == 'l') {
                if (quality >= 1) break;
            } else {
                LogPrintfA(2, "Invalid shader technique name for %u.", m_id);
                break;
            }
        }
        if (candidate < 0) return;
        LoadTechnique(k, Technique(k, static_cast<uint32_t>(candidate)), flags, transformCount, transforms);
        // The programs are requested now, so a refusal shows up at load time, while the whole
        // material can still change to fixed function, and not in the middle of a draw.
        if (!Refused()) return;
        // A program the driver will not take: the material falls back to fixed function.
        LogPrintfA(2, "Dx9ShaderBinary: material %u: a precompiled program was refused; drawn with fixed function\n",
                   m_id);
        for (ProgramPass* p : m_passes) {
            Dx9ReleaseProgram(m_dev->shaderCache, p->pixelSlot);
            if (p->vertexSlot != kNone) Dx9ReleaseProgram(m_dev->shaderCache, p->vertexSlot);
            delete p;
        }
        // Emptying the list keeps the destructor from releasing the same slots and deleting the
        // same passes again, and makes IsUsable answer false.
        m_passes.Truncate(0);
    }

    bool ApplyPass(uint32_t pass, Dx9PassOutputs* out) override {
        if (pass >= m_passes.Count()) return false;
        ProgramPass& p = *m_passes[pass];
        // A pass without a render-state block draws with every block state at its default: the
        // empty block drops what the pass before it set (blending, alpha test).
        static const uint32_t kNoRenderStates[2] = {0, 0};
        if (p.renderStates.Empty())
            Dx9ApplyRenderStates(m_dev, 2, kNoRenderStates);
        else
            Dx9ApplyRenderStates(m_dev, p.renderStates.Count(), p.renderStates.Data());
        // Must follow the block, which may set the cull mode or return it to its default; the
        // value chosen at load time has to win.
        Dx9SetRenderState(m_dev, D3DRS_CULLMODE, p.cull);
        for (uint32_t j = 0; j < p.samplerCount; ++j) {
            static const uint32_t kProjected[2] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED};
            static const uint32_t kEmpty[1] = {0};
            // Bit 8 of a coordinate word asks for projected texturing. Other stages get the empty
            // block, which clears a projection left by an earlier pass.
            bool projected = j < p.coordCount && p.words[j] != kNone && (p.words[j] & 0x100);
            Dx9ApplyStageStates(m_dev, j, projected ? 2 : 1, projected ? kProjected : kEmpty);
            // The entry is an index into the same array. The block's length is not stored but
            // counted from its mask: three bits set give four words.
            const uint32_t* block = p.samplers.Data() + p.samplers[1 + j];
            Dx9ApplySamplerStates(m_dev, j, 1 + static_cast<uint32_t>(__builtin_popcount(block[0])), block);
        }
        const Dx9ConstantMap* map = nullptr;
        IDirect3DPixelShader9* ps = Dx9GetPixelShader(m_dev->shaderCache, &map, p.pixelSlot);
        // The device's current shader is remembered, so consecutive passes with the same program
        // cost no Direct3D call.
        if (ps != m_dev->pixelShader) {
            m_dev->pixelShader = ps;
            Dx9CheckResult(m_dev->device->SetPixelShader(ps), kSource, 700);
        }
        if (m_dev->hazeOn) {
            // The first matching flag wins: 0x180 gives 0, and 0x200 alone gives white. Without
            // any of the three, the device's haze colour is used.
            uint32_t fog = (p.passFlags & 0x80) ? 0u : (p.passFlags & 0x100) ? 0xFF7F7F7Fu
                           : (p.passFlags & 0x200) ? 0xFFFFFFFFu : m_dev->hazeColorWord;
            Dx9SetFogColor(m_dev, fog);
        }
        // The pointers handed out refer to this pass's own arrays and to the cache's constant map;
        // the caller must not free them.
        out->pixelConstants = map;
        out->stageCount = p.samplerCount;
        out->textures = p.textures;
        out->coordCount = p.coordCount;
        out->coordWords = p.words;
        out->transformWords = p.transforms;
        out->passFlags = p.passFlags;
        return true;
    }

    uint32_t GetPassCount() override { return m_passes.Count(); }

    void GetVertexInputs(uint32_t pass, uint32_t* slot, uint32_t* keyFlags, uint32_t* wordCount,
                         const uint32_t** words) override {
        // The pass must be in range here, whereas ApplyPass answers false for one that is not.
        ED_ASSERT(pass < m_passes.Count(), kSource, 800);
        const ProgramPass& p = *m_passes[pass];
        *slot = p.vertexSlot;
        *keyFlags = p.keyFlags;
        *wordCount = p.coordCount;
        *words = p.words;
    }

    bool IsUsable() override { return !m_passes.Empty(); }

private:
    void LoadTechnique(const Container& k, const uint8_t* tech, uint32_t f, uint32_t transformCount,
                       const uint32_t* transforms) {
        ED_ASSERT(LeLoad32(tech) == kDx9TechniqueTag, kSource, 600);
        uint32_t maxAniso = 0;
        // Stays 0 when the host has no property callback, which leaves the sampler blocks without
        // the anisotropic upgrade.
        uint32_t filtering = 0;
        const GrDdiCallbacks& cb = Dx9Callbacks();
        if (cb.DdiDeviceGetProperty) cb.DdiDeviceGetProperty(m_dev->slot, 12, &filtering);
        if (filtering == 1) {
            uint32_t caps = m_dev->adapter.caps;
            // The highest capability bit decides: caps of 0x6 give 8. With none of the three bits,
            // no upgrade is made.
            maxAniso = (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : (caps & 0x2) ? 4 : 0;
        }
        uint32_t passes = LeLoad32(tech + 16);
        for (uint32_t i = 0; i < passes; ++i) {
            const uint8_t* rec = Pass(tech, i);
            ED_ASSERT(LeLoad32(rec) == kDx9PassTag, kSource, 610);
            auto* p = new ProgramPass{};
            uint32_t pf = LeLoad32(rec + 48);
            p->passFlags = pf;
            // The material's flags override the pass's own: material flag 0x8 with pass flag 1
            // gives D3DCULL_CW.
            p->cull = (f & 0x4) ? D3DCULL_CCW : (f & 0x8) ? D3DCULL_CW : (f & 0x10) ? D3DCULL_NONE
                      : (pf & 1) ? D3DCULL_CCW : (pf & 2) ? D3DCULL_CW : D3DCULL_NONE;
            p->samplerCount = LeLoad32(rec + 16);
            const uint8_t* list = p->samplerCount ? Rel(rec + 20) : nullptr;
            // The array has one entry more than a pass can have samplers, so the entry after the
            // last sampler is also none; Dx9PassOutputs promises stageCount + 1 indices.
            for (uint32_t j = 0; j <= kMaxStages; ++j) p->textures[j] = kNone;
            // Two samplers whose blocks take one and four words give offsets 3 and 4 and eight
            // words in all. Indices are stored, not pointers, because they stay right as the array
            // grows.
            p->samplers.Extend(1 + p->samplerCount, true);
            p->samplers[0] = p->samplerCount;
            for (uint32_t j = 0; j < p->samplerCount; ++j) {
                const uint8_t* s = SamplerRecord(k, LeLoad32(list + j * 4));
                p->textures[j] = LeLoad32(s);
                uint32_t len = LeLoad32(s + 4);
                Array<uint32_t> block;
                if (len) {
                    block.Extend(len, false);
                    std::memcpy(block.Data(), Rel(s + 8), len * 4ull);
                }
                // Must be taken before the block is appended, when the count is still the position
                // where the block will start.
                p->samplers[1 + j] = p->samplers.Count();
                Dx9UpgradeSamplerBlock(block.Data(), len, maxAniso, &p->samplers);
            }
            p->coordCount = LeLoad32(rec + 32);
            for (uint32_t j = 0; j < p->coordCount; ++j) {
                p->words[j] = LeLoad32(Rel(rec + 36) + j * 4);
                uint32_t r = LeLoad32(Rel(rec + 40) + j * 4);
                uint32_t t = kNone;
                // The low byte picks the transform and bit 8 is carried over: reference 0x102 with
                // transforms[2] equal to 5 gives 0x105. A reference beyond the material's list
                // leaves the stage without a transform.
                if (r != kNone && (r & 0xFF) < transformCount && transforms)
                    t = transforms[r & 0xFF] + ((r & 0x100) ? 0x100 : 0);
                p->transforms[j] = t;
            }
            uint32_t rsLen = LeLoad32(rec + 8);
            if (rsLen) {
                p->renderStates.Extend(rsLen, false);
                std::memcpy(p->renderStates.Data(), Rel(rec + 12), rsLen * 4ull);
            }
            p->pixelSlot = Dx9AddProgram(m_dev->shaderCache, ShaderRecord(k, LeLoad32(rec + 24)));
            uint32_t vs = LeLoad32(rec + 28);
            p->vertexSlot = vs < k.shaders ? Dx9AddProgram(m_dev->shaderCache, ShaderRecord(k, vs)) : kNone;
            // Material flag 0x1000 adds key flag 0x10 to each pass, on top of the flags stored in
            // the pass record.
            p->keyFlags = LeLoad32(rec + 44) | ((f & 0x1000) ? 0x10u : 0u);
            m_passes.Add(p);
        }
    }

    // True when Direct3D refuses a program of the technique.
    bool Refused() {
        for (ProgramPass* p : m_passes) {
            const Dx9ConstantMap* map = nullptr;
            // A null shader counts as a refusal. One refused program condemns the whole technique,
            // so a material is never drawn with only some of its passes.
            if (!Dx9GetPixelShader(m_dev->shaderCache, &map, p->pixelSlot)) return true;
            if (p->vertexSlot != kNone &&
                !Dx9GetVertexShader(m_dev->shaderCache, &map, p->vertexSlot, 0, 0, 0, nullptr, 0))
                return true;
        }
        return false;
    }

    Array<ProgramPass*> m_passes;
};

} // namespace

Dx9MaterialShader* Dx9ProgramShaderCreate(Dx9Device* dev, uint32_t materialId) {
    auto* s = new Dx9ProgramShader(dev, materialId);
    // Load runs after construction and reports nothing back: the object is returned even when it
    // has no passes, and the caller learns that from IsUsable.
    s->Load();
    return s;
}
