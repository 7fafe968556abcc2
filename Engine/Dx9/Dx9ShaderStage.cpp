// Dx9ShaderStage: fixed-function material passes from the renderer's stage records.
#include "Engine/Dx9/Dx9ShaderStage.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

// Turns a material's stage records into Direct3D 9 fixed-function state, once at creation, and
// replays it at each draw. Compile asks the renderer for one pass at a time and has
// Dx9StageBuildPass append that pass to the single word array m_data. ApplyPass and
// GetVertexInputs later find the pass through m_start and m_count and walk the same layout by
// hand. The writer and these readers therefore have to change together. A material counts as
// usable only once its last pass has been built.
constexpr char kSource[] = "Dx9ShaderStage";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxPasses = 8;
// Six texture stages plus the closing blend record. The local arrays in Dx9StageBuildPass have
// this size, so n must not exceed it.
constexpr uint32_t kMaxRecords = 7;

using StageOp = DxStageOp;
// Indexed by the record's colorOp or alphaOp. A row whose op is 0 makes BuildStage refuse the
// stage, which sends Compile back for a smaller split.
constexpr StageOp kOps[24] = {
    {D3DTOP_SELECTARG1, false, false},
    {0, false, false},
    {0, false, false},
    {D3DTOP_ADD, false, false},
    {0, false, false},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, false, false},
    {D3DTOP_ADDSMOOTH, false, false},
    {D3DTOP_BLENDTEXTUREALPHA, false, false},
    {0, false, false},
    {0, false, false},
    {0, false, false},
    {D3DTOP_BLENDTEXTUREALPHAPM, false, false},
    {0, false, false},
    {D3DTOP_MODULATE, false, false},
    {D3DTOP_MODULATE2X, false, false},
    {D3DTOP_MODULATE, false, true},
    {D3DTOP_SELECTARG2, false, false},
    {0, false, false},
    {0, false, false},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, true, false},
    {0, false, false},
    {D3DTOP_BLENDCURRENTALPHA, false, false},
    {D3DTOP_BLENDCURRENTALPHA, true, false},
    {D3DTOP_BUMPENVMAP, false, false},
};

using Blend = DxStageBlend;
// Indexed by the colorOp of the last record, which there means a blend mode. Row 0 is not read by
// BuildRenderStates, since mode 0 leaves blending and alpha test unset.
constexpr Blend kBlends[24] = {
    {0, 0, false},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true},
    {D3DBLEND_ONE, D3DBLEND_ONE, false},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, true},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, false},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true},
    {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, false},
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCCOLOR, false},
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, false},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, true},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, false},
    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, false},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, false},
    {D3DBLEND_ZERO, D3DBLEND_ONE, false},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true},
    {D3DBLEND_ONE, D3DBLEND_ZERO, true},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, true},
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, true},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, true},
    {D3DBLEND_ZERO, D3DBLEND_ZERO, false},
};

using BlockBuilder = DxBlockBuilder;

uint32_t ColorArgA(uint32_t f) { return DxStageColorArgA(f); }
uint32_t ColorArgB(uint32_t f) { return DxStageColorArgB(f); }
uint32_t AlphaArgA(uint32_t f) { return DxStageAlphaArgA(f); }
uint32_t AlphaArgB(uint32_t f) { return DxStageAlphaArgB(f); }

// Sampler states are passed as 32-bit words, so a float goes in by its bit pattern: -0.5f becomes
// 0xBF000000.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A missing callback and a failed query both give 0, which the filtering test in BuildStage treats
// as no request.
uint32_t Property(const Dx9Device* dev, uint32_t id) {
    uint32_t v = 0;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (!cb.DdiDeviceGetProperty || !cb.DdiDeviceGetProperty(dev->slot, id, &v)) return 0;
    return v;
}

// One texture stage's blocks; false when the stage has no Direct3D equivalent.
bool BuildStage(Dx9Device* dev, const Dx9StageRecord& r, uint32_t s, uint32_t* alphaRef, Array<uint32_t>* out) {
    if (r.colorOp >= 24 || r.alphaOp >= 24) {
        LogPrintfA(2, "Dx9ShaderStage: stage operation %u/%u out of range\n", r.colorOp, r.alphaOp);
        return false;
    }
    // Operation 23 is the bump environment map; adapters with quirk 0x400 refuse it in either
    // channel.
    if ((r.colorOp == 23 || r.alphaOp == 23) && (dev->adapter.quirks & 0x400)) return false;
    const StageOp& c = kOps[r.colorOp];
    if (c.op == 0) return false;
    BlockBuilder tss, samp;
    uint32_t a = ColorArgA(r.argFlags), b = ColorArgB(r.argFlags);
    if (s == 0 && a == D3DTA_CURRENT) {
        // The first stage has no result before it to read.
        LogPrintfA(2, "Dx9ShaderStage: stage 0 reads the current colour\n");
        return false;
    }
    // The flag and the operation's own complement cancel each other: with both set, argument A is
    // used plain; with just one, it is inverted.
    if (((r.argFlags & 0x40) != 0) != c.complementA) a |= D3DTA_COMPLEMENT;
    if (r.argFlags & 0x1000) b |= D3DTA_COMPLEMENT;
    tss.Set(D3DTSS_COLOROP, c.op);
    // A swapped operation exchanges the two arguments, because some Direct3D operations, such as
    // MODULATEALPHA_ADDCOLOR, treat ARG1 and ARG2 differently.
    tss.Set(c.swap ? D3DTSS_COLORARG2 : D3DTSS_COLORARG1, a);
    tss.Set(c.swap ? D3DTSS_COLORARG1 : D3DTSS_COLORARG2, b);
    // Alpha operation 16 passes the previous alpha on: ALPHAARG2 stays at its default, which in
    // Direct3D is the current result. alphaRef is left alone too, so the last stage with another
    // alpha operation decides it.
    if (r.alphaOp == 16) {
        tss.Set(D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    } else {
        const StageOp& o = kOps[r.alphaOp];
        if (o.op == 0) return false;
        uint32_t aa = AlphaArgA(r.argFlags), ab = AlphaArgB(r.argFlags);
        if (((r.argFlags & 0x80) != 0) != o.complementA) aa |= D3DTA_COMPLEMENT;
        if (r.argFlags & 0x2000) ab |= D3DTA_COMPLEMENT;
        tss.Set(D3DTSS_ALPHAOP, o.op);
        tss.Set(o.swap ? D3DTSS_ALPHAARG2 : D3DTSS_ALPHAARG1, aa);
        tss.Set(o.swap ? D3DTSS_ALPHAARG1 : D3DTSS_ALPHAARG2, ab);
        *alphaRef = (r.stageFlags & 0x40000) ? 1 : 0;
    }
    bool textured = r.texture != -1;
    if (textured && (r.stageFlags & 0x1000)) tss.Set(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED);

    uint32_t filtering = Property(dev, 12);
    samp.Set(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Anisotropy needs a request, from the stage or from property 12, and adapter cap 0x2. Stages
    // with the bump operation stay linear.
    bool aniso = ((r.stageFlags & 0x2000) || filtering == 1) && (dev->adapter.caps & 0x2) && r.colorOp != 23 &&
                 r.alphaOp != 23;
    if (aniso) {
        samp.Set(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        // The highest cap wins: 0x8 gives 16, otherwise 0x4 gives 8, otherwise 4.
        samp.Set(D3DSAMP_MAXANISOTROPY, dev->adapter.caps & 0x8 ? 16u : dev->adapter.caps & 0x4 ? 8u : 4u);
    } else {
        samp.Set(D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    // Flag 0x10000 forces point mip selection even when the device is trilinear or the stage also
    // carries 0x20000.
    if (r.stageFlags & 0x10000) samp.Set(D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    else if (dev->trilinear || (r.stageFlags & 0x20000) || filtering == 1) samp.Set(D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    else samp.Set(D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    if (r.stageFlags & 0x8000) samp.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (r.stageFlags & 0x4000) samp.Set(D3DSAMP_MIPMAPLODBIAS, FloatBits(0.5f));
    if (textured && (r.stageFlags & 0x80)) samp.Set(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    if (textured && (r.stageFlags & 0x100)) samp.Set(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);

    // Stage defaults depend on the stage index: in Direct3D, COLOROP starts as MODULATE on stage 0
    // and as DISABLE on the later ones.
    tss.DropDefaults([s](uint32_t st) { return Dx9GetStageDefault(s, st); });
    samp.DropDefaults([](uint32_t st) { return Dx9GetSamplerDefault(st); });
    tss.AppendOne(out, false);
    samp.AppendOne(out, false);
    return true;
}

// Builds the pass's last block from the blend record, the material flags and the alphaRef left by
// the stages.
bool BuildRenderStates(const Dx9StageRecord& last, uint32_t f, uint32_t alphaRef, Array<uint32_t>* out) {
    uint32_t m = last.colorOp;
    if (m >= 24) {
        LogPrintfA(2, "Dx9ShaderStage: blend mode %u out of range\n", m);
        return false;
    }
    BlockBuilder rs;
    if (m != 0) {
        rs.Set(D3DRS_ALPHABLENDENABLE, 1);
        rs.Set(D3DRS_SRCBLEND, kBlends[m].src);
        rs.Set(D3DRS_DESTBLEND, kBlends[m].dst);
        if (kBlends[m].alphaTest) {
            rs.Set(D3DRS_ALPHATESTENABLE, 1);
            // Picks the alpha threshold, the first match winning. Mode 5 gets 0, so GREATEREQUAL
            // lets every pixel through; a set alphaRef gives 192, modes 1 and 2 give 128, the rest
            // 1, which drops only alpha 0.
            uint32_t c = m == 5 ? 0u : alphaRef ? 192u : (m == 1 || m == 2) ? 128u : 1u;
            // Modes 2 and 8 test inverted alpha, so the threshold is mirrored. Mode 2 with c = 128
            // passes alpha up to 127, exactly the pixels that mode 1 rejects.
            if (m == 2 || m == 8) {
                rs.Set(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
                rs.Set(D3DRS_ALPHAREF, 255 - c);
            } else {
                rs.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                rs.Set(D3DRS_ALPHAREF, c);
            }
        }
    }
    rs.Set(D3DRS_CULLMODE, f & 0x4 ? D3DCULL_CCW : f & 0x8 ? D3DCULL_CW : D3DCULL_NONE);
    // The stencil flags exclude each other in this order. The 0x2000000 case changes the
    // comparison and leaves the pass operation at its default.
    if (f & 0x800000) rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
    else if (f & 0x1000000) rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
    else if (f & 0x2000000) rs.Set(D3DRS_STENCILFUNC, D3DCMP_LESS);
    else rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    if (last.stageFlags & 0x400000) rs.Set(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    rs.DropDefaults([](uint32_t s) { return Dx9GetRenderStateDefault(s); });
    // Two empty masks stand for the stage and sampler blocks of the blend record. ApplyPass reads
    // n block pairs but only n - 1 are built, so without these it would take the render-state
    // masks for stage blocks.
    out->Add(0);
    out->Add(0);
    rs.AppendTwo(out, false);
    return true;
}

class Dx9StageShader final : public Dx9MaterialShader {
public:
    Dx9StageShader(Dx9Device* dev, uint32_t id) : Dx9MaterialShader(dev, id) { m_data.SetStep(64); }

    // Tries each pass with the largest record budget first and shrinks it until the pass can be
    // built. Any early return leaves m_passCount at 0, even if earlier passes succeeded, because a
    // partly drawn material would be wrong.
    void Compile() {
        const GrDdiCallbacks& cb = Dx9Callbacks();
        if (!cb.DdiMaterialGetPass) return;
        uint32_t stages = m_dev->adapter.textureStages;
        for (uint32_t p = 0; p < kMaxPasses; ++p) {
            // The extra one is the blend record: an adapter with 2 texture stages starts at a
            // budget of 3. Below 2 there would be no texture stage left.
            uint32_t budget = stages + 1 < kMaxRecords ? stages + 1 : kMaxRecords;
            m_start[p] = m_data.Count();
            bool built = false, last = false;
            while (budget >= 2) {
                // The splitter replays the material from pass 0, so it needs the record
                // counts the earlier passes were built with, then the budget for this one.
                uint32_t budgets[kMaxPasses] = {};
                for (uint32_t q = 0; q < p; ++q) budgets[q] = m_count[q];
                budgets[p] = budget;
                Dx9StageRecord records[kMaxRecords];
                // All-ones bytes make each field the renderer does not write read as -1, which
                // means no texture, no transform and an acceptable reserved field.
                std::memset(records, 0xFF, sizeof records);
                uint32_t flags = 0, lastPass = 0;
                if (!cb.DdiMaterialGetPass(m_id, p, budgets, reinterpret_cast<GrStageRecord*>(records), &flags,
                                           &lastPass))
                    return;
                // The callback may lower the budget to the number of records it really used; a
                // larger answer is capped to what the array was offered.
                uint32_t n = budgets[p] < budget ? budgets[p] : budget;
                if (n >= 2 && Dx9StageBuildPass(m_dev, records, n, flags, p == 0, &m_data) && n - 1 <= stages) {
                    m_count[p] = n;
                    built = true;
                    last = lastPass != 0;
                    break;
                }
                // A failed build may have appended part of a pass. Cutting back to the start keeps
                // m_start[p] valid for the next try.
                m_data.Truncate(m_start[p]);
                --budget;
            }
            if (!built) return; // a failed pass leaves the material with no pass at all
            if (last) {
                m_passCount = p + 1;
                return;
            }
        }
        LogPrintfA(2, "Dx9ShaderStage: material %u has more than %u passes\n", m_id, kMaxPasses);
    }

    bool ApplyPass(uint32_t pass, Dx9PassOutputs* out) override {
        ED_ASSERT(pass < m_passCount, kSource, 700);
        uint32_t n = m_count[pass];
        // Layout of a pass: blend mode, pass flags, lit flag, then n coordinate words, n textures,
        // n transforms, and the state blocks. With n = 3 the textures start at word 6, the
        // transforms at 9 and the blocks at 12.
        const uint32_t* d = m_data.Data() + m_start[pass];
        out->pixelConstants = nullptr;
        out->stageCount = n - 1;
        out->textures = d + 3 + n;
        out->coordCount = n - 1;
        // These pointers lead into m_data, so they hold only while this shader exists and its
        // array is unchanged.
        out->coordWords = d + 3;
        out->transformWords = d + 3 + 2 * n;
        out->passFlags = d[1];
        if (m_dev->hazeOn) Dx9SetFogColor(m_dev, Dx9StageHazeColor(d[0], m_dev->hazeColorWord));
        const uint32_t* b = d + 3 + 3 * n;
        for (uint32_t s = 0; s < n; ++s) {
            // A block is a mask word followed by one value per set bit, so its length follows from
            // the mask: 0 gives 1 word, 0x13 gives 4.
            uint32_t len = 1 + static_cast<uint32_t>(__builtin_popcount(b[0]));
            Dx9ApplyStageStates(m_dev, s, len, b);
            b += len;
            len = 1 + static_cast<uint32_t>(__builtin_popcount(b[0]));
            Dx9ApplySamplerStates(m_dev, s, len, b);
            b += len;
        }
        // Render states need two mask words, hence the 2 and the sum of both bit counts.
        Dx9ApplyRenderStates(m_dev, 2 + static_cast<uint32_t>(__builtin_popcount(b[0]) + __builtin_popcount(b[1])), b);
        // A bound pixel shader would override the texture-stage states set above.
        Dx9UnbindPixelShader(m_dev);
        return true;
    }

    uint32_t GetPassCount() override { return m_passCount; }

    void GetVertexInputs(uint32_t pass, uint32_t* slot, uint32_t* keyFlags, uint32_t* wordCount,
                         const uint32_t** words) override {
        ED_ASSERT(pass < m_passCount, kSource, 720);
        const uint32_t* d = m_data.Data() + m_start[pass];
        *slot = kNone;
        *keyFlags = d[2];
        *wordCount = m_count[pass] - 1;
        *words = d + 3;
    }

    bool IsUsable() override { return m_passCount != 0; }

private:
    uint32_t m_passCount = 0;
    uint32_t m_count[kMaxPasses] = {};
    // Offsets rather than pointers, since m_data may move as later passes are appended.
    uint32_t m_start[kMaxPasses] = {};
    Array<uint32_t> m_data;
};

} // namespace

// Out-of-range operations return false and leave out untouched. An operation without an equivalent
// still returns true, with op 0.
bool DxStageOpLookup(uint32_t op, DxStageOp* out) {
    if (op >= 24) return false;
    *out = kOps[op];
    return true;
}

bool DxStageBlendLookup(uint32_t mode, DxStageBlend* out) {
    if (mode >= 24) return false;
    *out = kBlends[mode];
    return true;
}

// Texture beats diffuse, diffuse beats factor, and no bit means the current result: 0x11 selects
// the texture. The alpha version uses the same order one bit higher; the B arguments have no
// texture choice.
uint32_t DxStageColorArgA(uint32_t f) {
    return f & 0x1 ? D3DTA_TEXTURE : f & 0x10 ? D3DTA_DIFFUSE : f & 0x4 ? D3DTA_TFACTOR : D3DTA_CURRENT;
}
uint32_t DxStageColorArgB(uint32_t f) { return f & 0x400 ? D3DTA_DIFFUSE : f & 0x100 ? D3DTA_TFACTOR : D3DTA_CURRENT; }
uint32_t DxStageAlphaArgA(uint32_t f) {
    return f & 0x2 ? D3DTA_TEXTURE : f & 0x20 ? D3DTA_DIFFUSE : f & 0x8 ? D3DTA_TFACTOR : D3DTA_CURRENT;
}
uint32_t DxStageAlphaArgB(uint32_t f) { return f & 0x800 ? D3DTA_DIFFUSE : f & 0x200 ? D3DTA_TFACTOR : D3DTA_CURRENT; }

uint32_t Dx9StageHazeColor(uint32_t m, uint32_t hazeColor) { return DxStageHazeColor(m, hazeColor); }

// For many modes the fog colour is the one that leaves the frame buffer as it is, so a fully
// fogged layer vanishes. Black adds nothing in mode 3 (ONE, ONE), white multiplies by one in mode
// 13, and mid grey is neutral in mode 14, which doubles the product.
uint32_t DxStageHazeColor(uint32_t m, uint32_t hazeColor) {
    switch (m) {
    case 3: case 4: case 5: case 6: case 9: case 11: case 12: case 15: case 19: case 20: return 0;
    case 10: case 13: return 0xFFFFFFFFu;
    case 14: return 0xFF7F7F7Fu;
    default: return hazeColor;
    }
}

// Checks the records and writes header, coordinate data and state blocks in the order ApplyPass
// reads them. On false, out may hold a partial pass.
bool Dx9StageBuildPass(Dx9Device* dev, const Dx9StageRecord* r, uint32_t n, uint32_t f, bool firstPass,
                       Array<uint32_t>* out) {
    ED_ASSERT(n >= 2, kSource, 600);
    const Dx9StageRecord& last = r[n - 1];
    if (last.reserved[0] != -1 || last.reserved[1] != -1) return false;
    uint32_t passFlags = 0, lit = 0;
    // Pass flag 0x10 is for later passes only, and the loop below withdraws it when a textured
    // record has stage flag 0x80000.
    if (!firstPass && (f & 0x44000000)) passFlags |= 0x10;
    if (f & 0x1800020) passFlags |= 0x4;
    else if (f & 0x40) passFlags |= 0x8;
    // Kept as an index because adding words can reallocate the array; the two placeholders are
    // filled through it at the end.
    uint32_t at = out->Count();
    out->Add(last.colorOp);
    out->Add(0); // pass flags, completed below
    out->Add(0); // lit-colour flag
    uint32_t words[kMaxRecords], textures[kMaxRecords], transforms[kMaxRecords];
    for (uint32_t i = 0; i < n; ++i) {
        const Dx9StageRecord& s = r[i];
        if ((s.stageFlags & 0x60) || (s.argFlags & 0x30)) lit = 1;
        if (s.transform != -1) {
            passFlags |= 0x800;
            if (s.stageFlags & 0x800000) passFlags |= 0x400;
        }
        if (s.texture != -1 && (s.stageFlags & 0x80000)) passFlags &= ~0x10u;
        // Builds the coordinate word: a set number 0 to 7 or a code for a generated source, plus
        // modifiers. Source -1, projected and without a transform, gives 0x2C + 0x100 + 0x200 =
        // 0x32C; set 2 with a transform and no flag 0x1000000 gives 0x8002.
        uint32_t w = kNone;
        if (s.texture != -1) {
            if (s.source >= 0) w = static_cast<uint32_t>(s.source);
            else if (s.source == -1) w = 0x2C;
            else if (s.source == -2) w = 0x2B;
            else if (s.source == -3) w = 0x2028;
            else {
                LogPrintfA(2, "Dx9ShaderStage: unknown coordinate source %d\n", s.source);
                return false;
            }
            if (s.source >= 0 && s.source > 7) {
                LogPrintfA(2, "Dx9ShaderStage: coordinate set %d out of range\n", s.source);
                return false;
            }
            if (s.stageFlags & 0x1000) {
                if (!(s.stageFlags & 0x1000000) || s.source >= 0) {
                    LogPrintfA(2, "Dx9ShaderStage: projected coordinates need a generated three-component source\n");
                    return false;
                }
                w += 0x100;
            }
            if (s.transform != -1) w += (s.stageFlags & 0x1000000) ? 0x10000 : 0x8000;
            else if (s.source < 0) w += 0x200;
        }
        words[i] = w;
        textures[i] = static_cast<uint32_t>(s.texture);
        // Stage flag 0x800000 adds 0x100 to the index, so transform 3 becomes 0x103. kNone marks a
        // record without one.
        transforms[i] = s.transform == -1 ? kNone
                                          : static_cast<uint32_t>(s.transform) + ((s.stageFlags & 0x800000) ? 0x100 : 0);
    }
    // Three separate runs instead of interleaved triples let ApplyPass hand out each one as a
    // plain array.
    for (uint32_t i = 0; i < n; ++i) out->Add(words[i]);
    for (uint32_t i = 0; i < n; ++i) out->Add(textures[i]);
    for (uint32_t i = 0; i < n; ++i) out->Add(transforms[i]);
    uint32_t alphaRef = 0;
    // The blend record is left out here. alphaRef is shared by all the calls, so a later stage can
    // overwrite an earlier one's choice.
    for (uint32_t i = 0; i + 1 < n; ++i)
        if (!BuildStage(dev, r[i], i, &alphaRef, out)) return false;
    if (!BuildRenderStates(last, f, alphaRef, out)) return false;
    (*out)[at + 1] = passFlags;
    (*out)[at + 2] = lit;
    return true;
}

// Returns an object even when compilation fails; the failure shows through IsUsable and a pass
// count of 0.
Dx9MaterialShader* Dx9StageShaderCreate(Dx9Device* dev, uint32_t materialId) {
    auto* s = new Dx9StageShader(dev, materialId);
    s->Compile();
    return s;
}
