// Dx9Shader: the state cache and its blocks, material shaders, the vertex-shader set-up of a
// draw and the built-in constant names.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "Engine/Dx9/Dx9Shader.h"

#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9ShaderStage.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

constexpr char kSource[] = "Dx9Shader";
// Serves as "no value" in several roles: an unmanaged state in the default tables, no vertex
// format in currentFvf, no program slot, and no register in builtinRegs.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Defaults; kNone marks a state the blocks do not manage.
constexpr uint32_t kRenderDefaults[64] = {
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 3 /* FILLMODE */, kNone, kNone, kNone, kNone, kNone,
    kNone, 0 /* ALPHATESTENABLE */, kNone, kNone, kNone, 2 /* SRCBLEND */, 1 /* DESTBLEND */, kNone,
    3 /* CULLMODE */, kNone, 0 /* ALPHAREF */, 8 /* ALPHAFUNC */, kNone, 0 /* ALPHABLENDENABLE */, kNone, kNone,
    kNone, kNone, kNone, kNone, 0 /* FOGCOLOR */, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 1 /* STENCILPASS */,
    8 /* STENCILFUNC */, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
};
// Indexed by the D3DSAMP number. ADDRESSW, the border colour and the highest mip level are
// unmanaged, so a block that drops one of them would run into the assertion in
// Dx9GetSamplerDefault.
constexpr uint32_t kSamplerDefaults[32] = {
    kNone, 1 /* ADDRESSU */, 1 /* ADDRESSV */, kNone, kNone, 1 /* MAGFILTER */, 1 /* MINFILTER */,
    0 /* MIPFILTER */, 0 /* MIPMAPLODBIAS */, kNone, 1 /* MAXANISOTROPY */, kNone, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
};
// Stage 0's column; the other stages differ in COLOROP, ALPHAOP (disable) and TEXCOORDINDEX.
constexpr uint32_t kStageDefaults[32] = {
    kNone, 4 /* COLOROP */, 2 /* COLORARG1 */, 1 /* COLORARG2 */, 2 /* ALPHAOP */, 2 /* ALPHAARG1 */,
    1 /* ALPHAARG2 */, 0, 0, 0, 0 /* BUMPENVMAT */, 0 /* TEXCOORDINDEX */, kNone, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, 0 /* TEXTURETRANSFORMFLAGS */, kNone, kNone, kNone, kNone,
    kNone, kNone, kNone,
};

// Ties a shader constant's name to its id. The ids do not follow the name order, so a position in
// the table must not be used as an id.
struct Builtin {
    const char* name;
    uint32_t id;
};
// Sorted by name (byte order) for the binary search.
constexpr Builtin kBuiltins[kDx9NotBuiltin] = {
    {"grBones", 53},
    {"grCameraPosition", 47},
    {"grHazeColor", 50},
    {"grHazeHeight", 51},
    {"grHazeParams", 52},
    {"grLightAmbient", 6},
    {"grLightDirDiffuse0", 7},
    {"grLightDirDiffuse1", 8},
    {"grLightDirDiffuse2", 9},
    {"grLightDirDiffuse3", 10},
    {"grLightDirDiffuse4", 11},
    {"grLightDirDiffuse5", 12},
    {"grLightDirDiffuse6", 13},
    {"grLightDirDiffuse7", 14},
    {"grLightDirDir0", 15},
    {"grLightDirDir1", 16},
    {"grLightDirDir2", 17},
    {"grLightDirDir3", 18},
    {"grLightDirDir4", 19},
    {"grLightDirDir5", 20},
    {"grLightDirDir6", 21},
    {"grLightDirDir7", 22},
    {"grLightPtDiffuse0", 23},
    {"grLightPtDiffuse1", 24},
    {"grLightPtDiffuse2", 25},
    {"grLightPtDiffuse3", 26},
    {"grLightPtDiffuse4", 27},
    {"grLightPtDiffuse5", 28},
    {"grLightPtDiffuse6", 29},
    {"grLightPtDiffuse7", 30},
    {"grLightPtPos0", 31},
    {"grLightPtPos1", 32},
    {"grLightPtPos2", 33},
    {"grLightPtPos3", 34},
    {"grLightPtPos4", 35},
    {"grLightPtPos5", 36},
    {"grLightPtPos6", 37},
    {"grLightPtPos7", 38},
    {"grModelColor", 48},
    {"grProjection", 0},
    {"grTexTrans0", 39},
    {"grTexTrans1", 40},
    {"grTexTrans2", 41},
    {"grTexTrans3", 42},
    {"grTexTrans4", 43},
    {"grTexTrans5", 44},
    {"grTexTrans6", 45},
    {"grTexTrans7", 46},
    {"grTime", 49},
    {"grView", 1},
    {"grViewProj", 2},
    {"grWorld", 3},
    {"grWorldView", 4},
    {"grWorldViewProj", 5},
};

uint32_t PopCount(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }
// The count of trailing zeros is undefined for 0; the loops in ApplyMask call this only while bits
// remain.
uint32_t LowestBit(uint32_t v) { return static_cast<uint32_t>(__builtin_ctz(v)); }

// A failed call ends the process; line is a fixed tag that tells the call sites apart in the
// message.
void SendRender(Dx9Device* dev, uint32_t state, uint32_t value, int line) {
    Dx9CheckResult(dev->device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value), kSource, line);
}

// The states of one mask word a new block drops return to their defaults; then the block's
// values that are new or changed are sent. Shared by the three block kinds.
template <class Default, class Send>
const uint32_t* ApplyMask(uint32_t base, uint32_t cachedMask, uint32_t newMask, uint32_t* values,
                          const uint32_t* in, Default defaultOf, Send send) {
    // With cachedMask 0110 and newMask 1100 (binary), bit 1 is dropped and gets its default. Bits
    // 2 and 3 then take in[0] and in[1]: bit 2 is sent only if its value changed, bit 3 without a
    // comparison because it was not cached. The expression drop &= drop - 1 clears the lowest set
    // bit, so the bits come in ascending order, which is also the order of the packed values.
    for (uint32_t drop = cachedMask & ~newMask; drop; drop &= drop - 1) {
        uint32_t bit = LowestBit(drop);
        send(base + bit, defaultOf(base + bit));
    }
    for (uint32_t set = newMask; set; set &= set - 1) {
        uint32_t bit = LowestBit(set);
        uint32_t value = *in++;
        // The mask has to be tested first: dropping a state clears its bit but leaves the old
        // number in values, which no longer says what the device holds. The index is the bit
        // within this word, without base, so the caller passes the matching part of the value
        // array.
        if (!(cachedMask >> bit & 1) || values[bit] != value) {
            send(base + bit, value);
            values[bit] = value;
        }
    }
    // The advanced pointer lets a second mask word go on reading where the first stopped, and lets
    // the callers assert that the block was consumed exactly.
    return in;
}

} // namespace

// ---- Defaults -------------------------------------------------------------------------------------

bool Dx9IsManagedRenderState(uint32_t state) { return state < 64 && kRenderDefaults[state] != kNone; }
bool Dx9IsManagedSamplerState(uint32_t state) { return state < 32 && kSamplerDefaults[state] != kNone; }
bool Dx9IsManagedStageState(uint32_t state) { return state < 32 && kStageDefaults[state] != kNone; }

uint32_t Dx9GetRenderStateDefault(uint32_t state) {
    // The range test comes first so that the table is not read past its end. The index is logged
    // because the assertion alone would not tell which state was asked for; 0 is the answer if
    // execution goes on.
    if (state >= 64 || kRenderDefaults[state] == kNone) {
        LogPrintfA(2, "index %u", state);
        ED_ASSERT(false, kSource, 100);
        return 0;
    }
    return kRenderDefaults[state];
}

uint32_t Dx9GetSamplerDefault(uint32_t state) {
    ED_ASSERT(state < 32 && kSamplerDefaults[state] != kNone, kSource, 110);
    return state < 32 ? kSamplerDefaults[state] : 0;
}

uint32_t Dx9GetStageDefault(uint32_t stage, uint32_t state) {
    ED_ASSERT(stage < 8 && state < 32 && kStageDefaults[state] != kNone, kSource, 120);
    // States of 32 and above leave here, so the table read at the end stays in range. For stage 3,
    // COLOROP gives D3DTOP_DISABLE instead of the table's 4, TEXCOORDINDEX gives 3, and the other
    // states share stage 0's column.
    if (stage == 0 || state >= 32) return state < 32 ? kStageDefaults[state] : 0;
    if (state == D3DTSS_COLOROP || state == D3DTSS_ALPHAOP) return D3DTOP_DISABLE;
    if (state == D3DTSS_TEXCOORDINDEX) return stage;
    return kStageDefaults[state];
}

// ---- Blocks ---------------------------------------------------------------------------------------

void Dx9SetRenderState(Dx9Device* dev, uint32_t state, uint32_t value) {
    // Changes a single state outside the blocks but in the same cache, so the next block that does
    // not carry the state returns it to its default. The state must be a managed one, since its
    // default is looked up even when a value is cached.
    ED_ASSERT(state < 64, kSource, 200);
    Dx9StateCache& c = dev->states;
    // State 27 is bit 27 of word 0; state 56 is bit 24 of word 1. The value array is indexed by
    // the whole state number.
    uint32_t word = state >> 5, bit = state & 31;
    bool cached = (c.rsMask[word] >> bit & 1) != 0;
    uint32_t def = Dx9GetRenderStateDefault(state);
    uint32_t current = cached ? c.rsValues[state] : def;
    if (value == current) return;
    dev->device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
    if (value == def) {
        // A clear bit already means "at its default", so the value need not be stored, and the
        // next block will not send the default a second time.
        c.rsMask[word] &= ~(1u << bit);
    } else {
        c.rsMask[word] |= 1u << bit;
        c.rsValues[state] = value;
    }
}

void Dx9ApplyRenderStates(Dx9Device* dev, uint32_t length, const uint32_t* b) {
    // A block is two mask words, for states 0-31 and 32-63, followed by one value per set bit in
    // ascending state order. Three set bits therefore make a length of 5.
    ED_ASSERT(length >= 2 && length == PopCount(b[0]) + PopCount(b[1]) + 2, kSource, 300);
    Dx9StateCache& c = dev->states;
    auto send = [dev](uint32_t state, uint32_t value) { SendRender(dev, state, value, 310); };
    auto def = [](uint32_t state) { return Dx9GetRenderStateDefault(state); };
    const uint32_t* in = b + 2;
    in = ApplyMask(0, c.rsMask[0], b[0], c.rsValues, in, def, send);
    in = ApplyMask(32, c.rsMask[1], b[1], c.rsValues + 32, in, def, send);
    ED_ASSERT(static_cast<uint32_t>(in - b) == length, kSource, 320);
    // The masks are replaced only after both words are applied, because ApplyMask needs the old
    // ones to find the dropped states. The values were already stored as they were sent.
    c.rsMask[0] = b[0];
    c.rsMask[1] = b[1];
}

void Dx9ApplySamplerStates(Dx9Device* dev, uint32_t stage, uint32_t length, const uint32_t* b) {
    // The cache has rows for stages 0-6 only; a higher stage would index past them.
    ED_ASSERT(stage < kDx9CachedStages, kSource, 330);
    // Sampler states fit in one mask word, so the values start at b[1] and the length is the
    // number of set bits plus one.
    ED_ASSERT(length >= 1 && length == PopCount(b[0]) + 1, kSource, 331);
    Dx9StateCache& c = dev->states;
    auto send = [dev, stage](uint32_t state, uint32_t value) {
        Dx9CheckResult(dev->device->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(state), value), kSource,
                       335);
    };
    const uint32_t* in = ApplyMask(0, c.samplerMask[stage], b[0], c.samplerValues[stage], b + 1,
                                   [](uint32_t state) { return Dx9GetSamplerDefault(state); }, send);
    ED_ASSERT(static_cast<uint32_t>(in - b) == length, kSource, 338);
    c.samplerMask[stage] = b[0];
}

void Dx9ApplyStageStates(Dx9Device* dev, uint32_t stage, uint32_t length, const uint32_t* b) {
    ED_ASSERT(stage < kDx9CachedStages, kSource, 340);
    ED_ASSERT(length >= 1 && length == PopCount(b[0]) + 1, kSource, 341);
    Dx9StateCache& c = dev->states;
    auto send = [dev, stage](uint32_t state, uint32_t value) {
        Dx9CheckResult(
            dev->device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value), kSource,
            345);
    };
    // The default depends on the stage, so the lambda carries it along: dropping COLOROP at stage
    // 0 restores modulation, while at stage 2 it switches the stage off.
    const uint32_t* in = ApplyMask(0, c.stageMask[stage], b[0], c.stageValues[stage], b + 1,
                                   [stage](uint32_t state) { return Dx9GetStageDefault(stage, state); }, send);
    ED_ASSERT(static_cast<uint32_t>(in - b) == length, kSource, 348);
    c.stageMask[stage] = b[0];
}

void Dx9SetFogColor(Dx9Device* dev, uint32_t color) {
    // The fog colour is kept in the value table only: no block carries it, so no block's mask
    // returns it to its default.
    uint32_t& cached = dev->states.rsValues[D3DRS_FOGCOLOR];
    // The comparison holds from the first call on, because Dx9ResetStates zeroes the table and
    // sends the same 0 to the device as the fog colour's default.
    if (cached == color) return;
    cached = color;
    dev->device->SetRenderState(D3DRS_FOGCOLOR, color);
}

void Dx9UnbindPixelShader(Dx9Device* dev) {
    if (!dev->pixelShader) return;
    dev->device->SetPixelShader(nullptr);
    dev->pixelShader = nullptr;
}

void Dx9ResetStates(Dx9Device* dev) {
    Dx9StateCache& c = dev->states;
    // Zeroed masks claim that the managed states are at their defaults. That becomes true only
    // through the loops below, so the clearing and the sending belong together.
    MemZero(&c, sizeof c);
    dev->vertexShader = nullptr;
    dev->pixelShader = nullptr;
    // The next draw's format then differs from the cached one and is sent again.
    dev->currentFvf = kNone;
    // Created on the first reset and kept through later ones, until Dx9ReleaseShaders destroys it
    // and sets the pointer to null.
    if (!dev->shaderCache) dev->shaderCache = Dx9ShaderCacheCreate(dev);
    IDirect3DDevice9* d = dev->device;
    for (uint32_t s = 0; s < 64; ++s)
        if (kRenderDefaults[s] != kNone) d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), kRenderDefaults[s]);
    // Covers eight stages although the cache follows seven: stage 7 is set here, and the block
    // functions refuse it.
    for (uint32_t stage = 0; stage < 8; ++stage) {
        for (uint32_t s = 0; s < 32; ++s)
            if (kSamplerDefaults[s] != kNone)
                d->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(s), kSamplerDefaults[s]);
        for (uint32_t s = 0; s < 32; ++s) {
            if (kStageDefaults[s] == kNone) continue;
            // Texture-coordinate indices of stages 1-7 already are their stage numbers.
            if (s == D3DTSS_TEXCOORDINDEX && stage != 0) continue;
            d->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(s), Dx9GetStageDefault(stage, s));
        }
    }
    // The constant copies are not cleared but sent as they are. Dx9SetupVertexShader skips
    // registers that match its copy, so the device must hold the same numbers.
    d->SetPixelShaderConstantF(0, &dev->psConstants[0][0], 8);
    d->SetVertexShaderConstantF(0, &dev->vsConstants[0][0], 53);
}

void Dx9Set2dStates(Dx9Device* dev) {
    // Bits 19, 20 and 27 are SRCBLEND, DESTBLEND and ALPHABLENDENABLE, and the second mask word is
    // empty: two masks and three values give the length of 5 passed below. Managed render states
    // not named here, such as alpha testing and culling, fall back to their defaults.
    static constexpr uint32_t kRender[] = {1u << 19 | 1u << 20 | 1u << 27, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
                                           1};
    static constexpr uint32_t kSampler[] = {1u << 5 | 1u << 6, D3DTEXF_POINT, D3DTEXF_POINT};
    // 0x3E sets bits 1-5, COLOROP to ALPHAARG1. ALPHAARG2 is left out and so takes its default 1,
    // D3DTA_CURRENT, which at stage 0 means the diffuse colour; alpha is thus texture times
    // diffuse, like the colour.
    static constexpr uint32_t kStage[] = {0x3E, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE,
                                          D3DTA_TEXTURE};
    // Direct3D ignores the texture stage operations while a pixel shader is bound.
    Dx9UnbindPixelShader(dev);
    Dx9ApplyRenderStates(dev, 5, kRender);
    Dx9ApplySamplerStates(dev, 0, 3, kSampler);
    Dx9ApplyStageStates(dev, 0, 6, kStage);
}

// ---- Material shaders -------------------------------------------------------------------------

Dx9MaterialShader::Dx9MaterialShader(Dx9Device* dev, uint32_t materialId) : m_dev(dev), m_id(materialId) {
    // The object enters itself in the device's table, so code that creates one need not store the
    // pointer. Material id 10 needs at least 11 entries. The entry must be empty, or the earlier
    // object would be lost without being deleted.
    if (dev->materialShaders.Count() <= materialId) dev->materialShaders.Extend(materialId + 1, true);
    ED_ASSERT(dev->materialShaders[materialId] == nullptr, kSource, 500);
    dev->materialShaders[materialId] = this;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 8, materialId);
}

Dx9MaterialShader::~Dx9MaterialShader() {
    // The table must still cover the id when the object dies, which is why Dx9ReleaseShaders
    // truncates it only after the deletions.
    ED_ASSERT(m_id < m_dev->materialShaders.Count() && m_dev->materialShaders[m_id] == this, kSource, 510);
    m_dev->materialShaders[m_id] = nullptr;
}

Dx9MaterialShader* Dx9GetMaterialShader(Dx9Device* dev, uint32_t id) {
    // Sets the growth step once, before the first extension, so that rising ids do not make the
    // table grow one entry at a time.
    if (dev->materialShaders.Step() != 64) dev->materialShaders.SetStep(64);
    if (dev->materialShaders.Count() <= id) dev->materialShaders.Extend(id + 1, true);
    if (Dx9MaterialShader* s = dev->materialShaders[id]) return s;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.DdiMaterialIsFileBased && cb.DdiMaterialIsFileBased(id)) {
        Dx9MaterialShader* s = Dx9ProgramShaderCreate(dev, id);
        // A program shader without passes cannot draw. Deleting it empties its table entry through
        // the destructor, and the test below then falls back to a stage shader, as it does for
        // materials that are not file based.
        if (s && s->GetPassCount() == 0) {
            delete s;
            ED_ASSERT(dev->materialShaders[id] == nullptr, kSource, 530);
        }
    }
    // The returned pointer is not needed, since the constructor has filled the table entry that is
    // read back below.
    if (!dev->materialShaders[id]) Dx9StageShaderCreate(dev, id);
    ED_ASSERT(dev->materialShaders[id] != nullptr, kSource, 535);
    return dev->materialShaders[id];
}

uint32_t Dx9DrawMaterialPass(Dx9Device* dev, uint32_t id, uint32_t pass, Dx9PassOutputs* out, uint32_t* last) {
    Dx9MaterialShader* s = Dx9GetMaterialShader(dev, id);
    uint32_t count = s->GetPassCount();
    // Without passes *last stays unwritten, so the caller must not rely on it after a result of 0.
    // With two passes, pass 0 stores 0 and pass 1 stores 1.
    if (count == 0) return 0;
    *last = pass == count - 1 ? 1 : 0;
    return s->ApplyPass(pass, out) ? 1 : 0;
}

uint32_t Dx9ValidateMaterial(Dx9Device* dev, uint32_t id) {
    // Creates the shader if the material has none yet, so validating also loads it.
    return Dx9GetMaterialShader(dev, id)->IsUsable() ? GrDdiOk : GrDdiFailure;
}

void Dx9ReleaseMaterialShader(Dx9Device* dev, uint32_t id) {
    // An id that was never used, or was released before, is ignored.
    if (id >= dev->materialShaders.Count() || !dev->materialShaders[id]) return;
    delete dev->materialShaders[id];
    ED_ASSERT(dev->materialShaders[id] == nullptr, kSource, 560);
}

void Dx9ReleaseShaders(Dx9Device* dev) {
    // Each destructor writes its own table entry, so the table keeps its length until the loop is
    // done.
    for (uint32_t i = 0; i < dev->materialShaders.Count(); ++i)
        if (dev->materialShaders[i]) delete dev->materialShaders[i];
    dev->materialShaders.Truncate(0);
    if (dev->shaderCache) {
        Dx9ShaderCacheDestroy(dev->shaderCache);
        dev->shaderCache = nullptr;
    }
    // The device record holds no reference to these shaders. A stale pointer could equal the
    // address of a shader created later, which would then be taken as already bound.
    dev->vertexShader = nullptr;
    dev->pixelShader = nullptr;
}

// ---- Vertex shader of a draw --------------------------------------------------------------------

bool Dx9SetupVertexShader(Dx9Device* dev, uint32_t materialId, uint32_t drawFlags, uint32_t pass, uint32_t fvf,
                          uint32_t directionalLights, uint32_t pointLights, const Dx9MaterialConstant* constants,
                          uint32_t constantCount, uint32_t* builtinRegs) {
    // Unlike Dx9GetMaterialShader this does not create the object; the material must have been
    // fetched beforehand. The function picks the shader variant for the draw, binds it with its
    // vertex format, sends the material's constants and reports in builtinRegs where the built-in
    // ones go.
    ED_ASSERT(materialId < dev->materialShaders.Count() && dev->materialShaders[materialId], kSource, 600);
    Dx9MaterialShader* s = dev->materialShaders[materialId];
    uint32_t slot = kNone, flags = 0, wordCount = 0;
    const uint32_t* words = nullptr;
    s->GetVertexInputs(pass, &slot, &flags, &wordCount, &words);
    if (drawFlags & 0x800) flags |= 0x8;
    // 2 stands for no haze, whether switched off on the device or by the draw, 1 for haze with
    // height and 0 for plain haze.
    uint32_t haze = (!dev->hazeOn || (drawFlags & 0x100)) ? 2u : dev->heightHazeOn ? 1u : 0u;
    // Three bits per light count, two for haze, the flags from bit 8. Two directional lights, one
    // point light, plain haze and flags 0x8 give 2 + 8 + 0 + 0x800 = 0x80A; height haze adds 0x40,
    // making 0x84A.
    uint32_t key = (directionalLights & 7) | (pointLights & 7) << 3 | haze << 6 | flags << 8;
    const Dx9ConstantMap* map = nullptr;
    bool writesFog = true;
    IDirect3DVertexShader9* shader = Dx9GetVertexShader(dev->shaderCache, &map, slot, key, fvf, wordCount, words,
                                                        dev->boneMatrixCount, &writesFog);
    dev->vertexFog = writesFog ? 1 : 0;
    if (!shader) {
        // Only a driver that refuses even the simplest shader gets here: the key's draws are
        // skipped (the cache has logged the refusal).
        return false;
    }
    if (shader != dev->vertexShader) {
        dev->vertexShader = shader;
        Dx9CheckResult(dev->device->SetVertexShader(shader), kSource, 620);
    }
    if (fvf != dev->currentFvf) {
        DxFvfSetVertexFormat(dev, fvf);
        dev->currentFvf = fvf;
    }
    uint32_t tableCount = 0;
    const float* table = nullptr;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.DdiDeviceGetConstants) cb.DdiDeviceGetConstants(dev->slot, &tableCount, &table);
    // Cleared in full first, so that a built-in the shader does not use reads as kNone and not as
    // a register left from an earlier draw.
    for (uint32_t i = 0; i < kDx9NotBuiltin; ++i) builtinRegs[i] = kNone;
    for (const Dx9ConstantPair& p : *map) {
        if (p.id < kDx9NotBuiltin) {
            // Only the register is reported; the value of a built-in is not sent here. Ids from
            // kDx9NotBuiltin up are material constants, numbered from 0 after the subtraction.
            builtinRegs[p.id] = p.reg;
            continue;
        }
        uint32_t c = p.id - kDx9NotBuiltin;
        uint32_t r = p.reg & 0xFFFF;
        const float* v = nullptr;
        uint32_t lo = 0, hi = constantCount;
        // Finds the first entry whose id is not below c, so constants must be sorted by ascending
        // id. For ids 2, 5, 9 and c = 5 the probes are entries 1 and 0, and lo ends at 1.
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (constants[mid].id < c) lo = mid + 1;
            else hi = mid;
        }
        // The material's own value wins over the shared table, which holds four floats per
        // constant.
        if (lo < constantCount && constants[lo].id == c) v = constants[lo].v;
        else if (table && c < tableCount) v = table + c * 4;
        // Without a value the register keeps its contents; registers from 53 up have no cached
        // copy to compare with.
        if (!v || r >= 53) continue;
        float* cached = dev->vsConstants[r];
        // An unordered comparison (a NaN) counts as equal.
        bool differs = false;
        for (int k = 0; k < 4; ++k) differs |= v[k] < cached[k] || v[k] > cached[k];
        if (!differs) continue;
        MemCopy(cached, v, 16);
        dev->device->SetVertexShaderConstantF(r, v, 1);
    }
    return true;
}

// ---- Built-in names -----------------------------------------------------------------------------

uint32_t Dx9FindBuiltinConstant(const char* name) {
    if (name[0] != 'g' || name[1] != 'r') return kDx9NotBuiltin;
    // The search relies on strcmp agreeing with the table's byte order, so a new name must go in
    // its sorted place. "grTime" is found by probing entries 27, 41 and 48, giving id 49.
    uint32_t lo = 0, hi = kDx9NotBuiltin;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        int c = std::strcmp(kBuiltins[mid].name, name);
        if (c == 0) return kBuiltins[mid].id;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return kDx9NotBuiltin;
}

const char* Dx9BuiltinConstantName(uint32_t id) {
    // A linear scan, because the table is sorted by name and not by id. An unknown id gives null.
    for (const Builtin& b : kBuiltins)
        if (b.id == id) return b.name;
    return nullptr;
}
