// DxShadPass: material passes of the Direct3D 8 back end. The renderer's stage records of a
// pass become one texture-stage block per record (addressing and filtering included: Direct3D 8
// has no sampler states), a render-state block, the texture-coordinate words of the shader key
// and the texture bindings of the draw. Passes are compiled when first drawn, checked with
// ValidateDevice and retried with one stage fewer when the driver refuses them. Applying a
// block sends only the states that change and returns the states it leaves out to their
// defaults.
#include "Engine/Dx8/DxLocal.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cstring>

namespace IDx8 {

namespace {

// Tags the assertions and result checks below. The four-digit numbers passed with it take the
// place of a line number and tell the call sites apart in a report.
constexpr char kSource[] = "DxShad";
// Means "no program" in the pass data and "not a state handled here" from the two default lookups.
// It equals -1 stored as a word, the value that marks an absent texture, transform or program in a
// stage record.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxPasses = 8;
constexpr uint32_t kMaxRecords = 7;
constexpr uint32_t kStages = 7;

// The clear bits are exactly the states DxStageStateDefault has a default for. The next two masks
// pair with DxRenderStateDefault in the same way, for states 0-31 and 32-63. A new state needs its
// default and its mask bit changed together, or its blocks are refused.
constexpr uint32_t kTssInvalid = 0xFED09781u;
constexpr uint32_t kRs0Invalid = 0xF4A77EFFu;
constexpr uint32_t kRs1Invalid = 0xFE7F7FFFu;

using StageRecord = DxStageRecord;

// Offsets into one pass's data (n records).
constexpr uint32_t kBlend = 0, kPixelProgram = 1, kVertexProgram = 2, kPassFlags = 3, kArrays = 4;
// After four header words come five arrays of n words, then the blocks. For n = 3 the sources
// start at 4, the transform flags at 7, textures at 10, stage flags at 13, transforms at 16 and
// the blocks at 19. BuildPass must append in this order.
inline uint32_t SourcesAt(uint32_t) { return kArrays; }
inline uint32_t FlagsAt(uint32_t n) { return kArrays + n; }
inline uint32_t TexturesAt(uint32_t n) { return kArrays + 2 * n; }
inline uint32_t StageFlagsAt(uint32_t n) { return kArrays + 3 * n; }
inline uint32_t TransformsAt(uint32_t n) { return kArrays + 4 * n; }
inline uint32_t BlocksAt(uint32_t n) { return kArrays + 5 * n; }

uint32_t PopCount(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }
// Undefined for 0, because __builtin_clz is; the loops below call it while at least one bit is
// left.
uint32_t HighestBit(uint32_t v) { return 31u - static_cast<uint32_t>(__builtin_clz(v)); }

// SetTextureStageState takes a DWORD even for float states such as the mip bias, so the bits are
// passed on unchanged: -0.5f becomes 0xBF000000.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

using BlockBuilder = DxBlockBuilder;

void Check(HRESULT hr, int line) { DxCheckResult(hr, kSource, line); }

// Device and cache value are written together, so later comparisons can skip a state that already
// holds its value. The mask of states in use is not touched here; the callers keep it.
void SendStage(DxDevice* dev, uint32_t stage, uint32_t state, uint32_t value) {
    Check(dev->device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value), 1400);
    dev->states.tssValues[stage][state] = value;
}

void SendRender(DxDevice* dev, uint32_t state, uint32_t value) {
    Check(dev->device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value), 1401);
    dev->states.rsValues[state] = value;
}

// ---- Building a pass --------------------------------------------------------------------------

// The coordinate source word of a record with a texture; false for a source the stage cannot
// take.
bool SourceWord(const StageRecord& r, uint32_t* word) {
    if (r.source >= 0) {
        if (r.source > 7) {
            LogPrintfA(2, "DxShad: coordinate set %d out of range\n", r.source);
            return false;
        }
        *word = static_cast<uint32_t>(r.source);
        return true;
    }
    // The D3DTSS_TCI values have the same numbers as the DxTexCamera and DxTexReflection sources
    // of the shader key, so one stored word serves the fixed pipeline and the generated vertex
    // shader alike.
    switch (r.source) {
    case -1: *word = D3DTSS_TCI_CAMERASPACEPOSITION; return true;
    case -2: *word = D3DTSS_TCI_CAMERASPACENORMAL; return true;
    case -3: *word = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR; return true;
    default: LogPrintfA(2, "DxShad: unknown coordinate source %d\n", r.source); return false;
    }
}

// Translates one record into a texture-stage block appended to `out`. A false result makes Compile
// try again with fewer records, so it need not be the end of the pass.
bool BuildStage(DxDevice* dev, const StageRecord& r, uint32_t s, uint32_t source, uint32_t ttf, uint32_t* alphaRef,
                Array<uint32_t>* out) {
    DxStageOp c, o;
    // Alpha operation 16 has no table lookup and leaves `o` unset, so `o` may be read only where
    // alphaOp is not 16.
    if (!DxStageOpLookup(r.colorOp, &c) || (r.alphaOp != 16 && !DxStageOpLookup(r.alphaOp, &o))) {
        LogPrintfA(2, "DxShad: stage operation %u/%u out of range\n", r.colorOp, r.alphaOp);
        return false;
    }
    bool bump = r.colorOp == 23 || r.alphaOp == 23;
    if (bump && (dev->adapter.quirks & 0x400)) return false;
    if (c.op == 0) return false;
    BlockBuilder tss;
    uint32_t a = DxStageColorArgA(r.argFlags), b = DxStageColorArgB(r.argFlags);
    // Nothing runs before stage 0, so there is no earlier result for it to read.
    if (s == 0 && a == D3DTA_CURRENT) {
        LogPrintfA(2, "DxShad: stage 0 reads the current colour\n");
        return false;
    }
    // The record's flag and the operation's own complement cancel out: with both set the argument
    // is used as it is, with exactly one set it is inverted. The alpha argument below follows the
    // same rule.
    if (((r.argFlags & 0x40) != 0) != c.complementA) a |= D3DTA_COMPLEMENT;
    if (r.argFlags & 0x1000) b |= D3DTA_COMPLEMENT;
    tss.Set(D3DTSS_COLOROP, c.op);
    // An operation marked `swap` takes its operands in the opposite order, so A goes to argument 2
    // and B to argument 1.
    tss.Set(c.swap ? D3DTSS_COLORARG2 : D3DTSS_COLORARG1, a);
    tss.Set(c.swap ? D3DTSS_COLORARG1 : D3DTSS_COLORARG2, b);
    if (r.alphaOp == 16) {
        // ALPHAARG2 is left at its default, the current value, so the alpha of the stage before
        // passes through. alphaRef is not written here either: it keeps what the last stage with
        // an alpha operation of its own put there.
        tss.Set(D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    } else {
        if (o.op == 0) return false;
        uint32_t aa = DxStageAlphaArgA(r.argFlags), ab = DxStageAlphaArgB(r.argFlags);
        if (((r.argFlags & 0x80) != 0) != o.complementA) aa |= D3DTA_COMPLEMENT;
        if (r.argFlags & 0x2000) ab |= D3DTA_COMPLEMENT;
        tss.Set(D3DTSS_ALPHAOP, o.op);
        tss.Set(o.swap ? D3DTSS_ALPHAARG2 : D3DTSS_ALPHAARG1, aa);
        tss.Set(o.swap ? D3DTSS_ALPHAARG1 : D3DTSS_ALPHAARG2, ab);
        *alphaRef = (r.stageFlags & 0x40000) ? 1 : 0;
    }
    bool textured = r.texture != -1;
    // Without a texture both states stay out of the block, which means the stage's own coordinate
    // set and no transform.
    if (textured) {
        tss.Set(D3DTSS_TEXCOORDINDEX, source);
        tss.Set(D3DTSS_TEXTURETRANSFORMFLAGS, ttf);
    }
    tss.Set(D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    // Anisotropic filtering needs the record's flag and the adapter's capability and is not used
    // on bump stages. The degree falls from 16 to 8 to 4 with the capability bits.
    if ((r.stageFlags & 0x2000) && (dev->adapter.caps & 0x2) && !bump) {
        tss.Set(D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC);
        tss.Set(D3DTSS_MAXANISOTROPY, dev->adapter.caps & 0x8 ? 16u : dev->adapter.caps & 0x4 ? 8u : 4u);
    } else {
        tss.Set(D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    }
    // The record's request for point mips is tested first, so it wins over the device-wide
    // trilinear setting.
    if (r.stageFlags & 0x10000) tss.Set(D3DTSS_MIPFILTER, D3DTEXF_POINT);
    else if (dev->trilinear || (r.stageFlags & 0x20000)) tss.Set(D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    else tss.Set(D3DTSS_MIPFILTER, D3DTEXF_POINT);
    if (r.stageFlags & 0x8000) tss.Set(D3DTSS_MIPMAPLODBIAS, FloatBits(-0.5f));
    else if (r.stageFlags & 0x4000) tss.Set(D3DTSS_MIPMAPLODBIAS, FloatBits(0.5f));
    if (textured && (r.stageFlags & 0x80)) tss.Set(D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    if (textured && (r.stageFlags & 0x100)) tss.Set(D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    // Values equal to the default need no place in the block, since applying a block returns
    // left-out states to their defaults. The stage number is captured because the defaults of
    // COLOROP, ALPHAOP and TEXCOORDINDEX depend on it.
    tss.DropDefaults([s](uint32_t st) { return DxStageStateDefault(s, st); });
    tss.AppendOne(out, true);
    return true;
}

bool BuildRenderStates(const StageRecord& last, uint32_t f, uint32_t alphaRef, uint32_t pass, Array<uint32_t>* out) {
    // In the closing record colorOp holds the blend mode of the pass, not a stage operation.
    uint32_t m = last.colorOp;
    DxStageBlend blend;
    if (!DxStageBlendLookup(m, &blend)) {
        LogPrintfA(2, "DxShad: blend mode %u out of range\n", m);
        return false;
    }
    BlockBuilder rs;
    // Mode 0 draws opaque. The alpha test sits inside this branch, so flag 0x2 has no effect in
    // mode 0.
    if (m != 0) {
        rs.Set(D3DRS_ALPHABLENDENABLE, 1);
        rs.Set(D3DRS_SRCBLEND, blend.src);
        rs.Set(D3DRS_DESTBLEND, blend.dst);
        bool test = m == 12 ? false : blend.alphaTest;
        if (test || (f & 0x2)) {
            rs.Set(D3DRS_ALPHATESTENABLE, 1);
            // The reference comes from the first case that fits: 0 for mode 5, 192 when a stage
            // asked for the high reference, 128 for modes 1 and 2, else 1.
            uint32_t c = m == 5 ? 0u : alphaRef ? 192u : (m == 1 || m == 2) ? 128u : 1u;
            // These modes keep low alpha instead of high, so the comparison and the reference are
            // mirrored. Mode 2 with c = 128 passes alpha up to 127, where mode 1 passes 128 and
            // above.
            if (m == 2 || m == 8 || m == 12) {
                rs.Set(D3DRS_ALPHAFUNC, D3DCMP_LESSEQUAL);
                rs.Set(D3DRS_ALPHAREF, 255 - c);
            } else {
                rs.Set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                rs.Set(D3DRS_ALPHAREF, c);
            }
        }
    }
    // Flag 0x4 wins when both cull flags are set. D3DCULL_CCW is also the default, so DropDefaults
    // leaves it out of the block.
    rs.Set(D3DRS_CULLMODE, f & 0x4 ? D3DCULL_CCW : f & 0x8 ? D3DCULL_CW : D3DCULL_NONE);
    // One stencil state at most is chosen, in this order. A pass with none of the three flags
    // writes the reference value; the LESS case leaves the stencil operation at its default, KEEP.
    if (f & 0x800000) rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT);
    else if (f & 0x1000000) rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT);
    else if (f & 0x2000000) rs.Set(D3DRS_STENCILFUNC, D3DCMP_LESS);
    else rs.Set(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    // In wireframe the pass number becomes the depth bias, so later passes are pulled in front of
    // earlier ones. For pass 0 the bias is 0, the default, and is dropped.
    if (last.stageFlags & 0x400000) {
        rs.Set(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        rs.Set(D3DRS_ZBIAS, pass);
    }
    rs.DropDefaults([](uint32_t s) { return DxRenderStateDefault(s); });
    out->Add(0); // the empty block of the closing record's stage
    rs.AppendTwo(out, true);
    return true;
}

// Appends the pass data of n records; false (logged) when the pass cannot be built.
// The pass's pixel and vertex program from its closing record's two program words, each placed
// by the kind its flag names (the two kinds number their ids apart); false (logged) when both
// words name programs of one kind.
bool PassPrograms(const StageRecord& last, uint32_t* pixel, uint32_t* vertex) {
    const struct {
        int32_t id;
        bool isVertex;
    } words[2] = {{last.reserved[0], (last.stageFlags & GrStageCloseVertexProgram) != 0},
                  {last.reserved[1], (last.stageFlags & GrStageCloseVertexFallback) != 0}};
    for (const auto& w : words) {
        if (w.id == -1) continue;
        uint32_t* slot = w.isVertex ? vertex : pixel;
        if (*slot != kNone) {
            LogPrintfA(2, "DxShad: a pass names two %s programs\n", w.isVertex ? "vertex" : "pixel");
            return false;
        }
        *slot = static_cast<uint32_t>(w.id);
    }
    return true;
}

// A pass with a vertex program and no pixel program is combined by the texture stages alone.
// The stages of a material made from programs carry operation 0 (select the stage's texture),
// which leaves only the last stage's texture on screen: a terrain pass of atlas layers under its
// light texture would show the light texture alone (dark to black). Such a pass is refused, so
// that the material's owner takes its next variant; a stage after the first that replaces the
// result with its own texture is what marks it.
bool VertexProgramStagesCombine(const StageRecord* r, uint32_t n) {
    // The closing record carries blend and program data rather than a stage, so the loop stops
    // before it. With n = 2 there is no stage after the first and the result is true.
    for (uint32_t i = 1; i + 1 < n; ++i) {
        if (r[i].texture == -1 || r[i].colorOp != 0) continue;
        if (DxStageColorArgA(r[i].argFlags) != D3DTA_TEXTURE) continue;
        LogPrintfA(1, "DxShad: stage %u of a vertex program pass without a pixel program replaces the stages "
                      "before it\n", i);
        return false;
    }
    return true;
}

// Writes the header, the five arrays, n - 1 stage blocks, an empty block and the render-state
// block. On failure the words appended so far stay in `out`, and the caller has to cut them off
// again.
bool BuildPass(DxDevice* dev, const StageRecord* r, uint32_t n, uint32_t f, uint32_t pass, Array<uint32_t>* out) {
    ED_ASSERT(n >= 2, kSource, 1410);
    const StageRecord& last = r[n - 1];
    uint32_t sources[kMaxRecords], ttf[kMaxRecords], passFlags = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Records without a texture keep these values: the coordinate set of their own stage and
        // no transform.
        sources[i] = i;
        ttf[i] = 0;
        if (r[i].texture == -1) continue;
        passFlags |= 0x800;
        if (!SourceWord(r[i], &sources[i])) return false;
        if (r[i].stageFlags & 0x1000) {
            // Projection divides by the third component, so the source must be generated and
            // flagged as having three; a vertex set (source 0 or above) is refused.
            if (!(r[i].stageFlags & 0x1000000) || r[i].source >= 0) {
                LogPrintfA(2, "DxShad: projected coordinates need a generated three-component source\n");
                return false;
            }
            ttf[i] = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
        } else if (r[i].transform != -1) {
            ttf[i] = D3DTTFF_COUNT2;
        }
    }
    uint32_t pixel = kNone, vertex = kNone;
    if (!PassPrograms(last, &pixel, &vertex)) return false;
    if (vertex != kNone && pixel == kNone && !VertexProgramStagesCombine(r, n)) return false;
    out->Add(last.colorOp);
    out->Add(pixel);
    out->Add(vertex);
    out->Add(passFlags);
    for (uint32_t i = 0; i < n; ++i) out->Add(sources[i]);
    for (uint32_t i = 0; i < n; ++i) out->Add(ttf[i]);
    for (uint32_t i = 0; i < n; ++i) out->Add(static_cast<uint32_t>(r[i].texture));
    for (uint32_t i = 0; i < n; ++i) out->Add(r[i].stageFlags);
    for (uint32_t i = 0; i < n; ++i) out->Add(static_cast<uint32_t>(r[i].transform));
    // Passed through the stages in order, so the last stage with its own alpha operation decides
    // the reference BuildRenderStates uses.
    uint32_t alphaRef = 0;
    for (uint32_t i = 0; i + 1 < n; ++i)
        if (!BuildStage(dev, r[i], i, sources[i], ttf[i], &alphaRef, out)) return false;
    return BuildRenderStates(last, f, alphaRef, pass, out);
}

// Finds the record of a material and grows the table when the id lies beyond it. The records this
// adds in between are set up too, since their ids may be asked for later.
DxPassRecord* Record(DxDevice* dev, uint32_t id) {
    if (id >= dev->passes.Count()) {
        uint32_t from = dev->passes.Count();
        dev->passes.Grow(id + 1, id + 1);
        for (uint32_t i = from; i <= id; ++i) dev->passes[i].data.SetStep(64);
    }
    return &dev->passes[id];
}

// Returns a material to the uncompiled state: passCount 0 and zero record counts make the next
// DxPassSetup compile again.
void RecordClear(DxPassRecord* p) {
    p->passCount = 0;
    std::memset(p->recordCount, 0, sizeof p->recordCount);
    std::memset(p->start, 0, sizeof p->start);
    p->data.Reallocate(0, 0);
}

// Validation: kOk accepted, kRefused try a smaller budget, kFailed the pass fails.
enum Validation { kOk, kRefused, kFailed };

Validation Validate(DxDevice* dev, const uint32_t* d, uint32_t n) {
    IDirect3DTexture8* dummies[kMaxRecords] = {};
    bool made = false;
    // On adapters with this quirk a bump stage is validated with a bump-format texture bound. The
    // loop reads each stage's operations back from its finished block, falling back to the default
    // where the block leaves one out.
    if (dev->adapter.quirks & 0x800000) {
        const uint32_t* b = d + BlocksAt(n);
        for (uint32_t s = 0; s + 1 < n; ++s) {
            uint32_t mask = *b++;
            // Values lie highest bit first: ALPHAOP (4) then COLOROP (1) are the last two.
            uint32_t count = PopCount(mask);
            uint32_t colorOp = DxStageStateDefault(s, D3DTSS_COLOROP), alphaOp = DxStageStateDefault(s, D3DTSS_ALPHAOP);
            uint32_t k = 0;
            for (uint32_t m = mask; m; m &= ~(1u << HighestBit(m)), ++k) {
                // `k` counts the values already passed, highest bit first. For mask 0x12 the first
                // value is ALPHAOP (bit 4) and the second COLOROP (bit 1).
                if (HighestBit(m) == D3DTSS_COLOROP) colorOp = b[k];
                if (HighestBit(m) == D3DTSS_ALPHAOP) alphaOp = b[k];
            }
            b += count;
            if (colorOp != D3DTOP_BUMPENVMAP && alphaOp != D3DTOP_BUMPENVMAP) continue;
            // A texture that cannot be created is no failure; the stage is then validated without
            // one.
            if (FAILED(dev->device->CreateTexture(4, 4, 3, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &dummies[s]))) {
                dummies[s] = nullptr;
                continue;
            }
            Check(dev->device->SetTexture(s, dummies[s]), 1420);
            made = true;
        }
    }
    DWORD devicePasses = 0;
    HRESULT hr = dev->device->ValidateDevice(&devicePasses);
    if (made) {
        // The stages are unbound before the textures are released. They are left empty, so the
        // draw must bind its own textures after the pass was compiled.
        for (uint32_t s = 0; s < n; ++s) Check(dev->device->SetTexture(s, nullptr), 1421);
        for (IDirect3DTexture8*& t : dummies) DxReleaseAndNull(t);
    }
    // A lost device would refuse any smaller budget too, so the pass fails at once instead of
    // being retried.
    if (hr == D3DERR_DEVICELOST) return kFailed;
    // A driver may accept the states but need several passes for them; that counts as refused,
    // because the draw sends the geometry once per pass record.
    if (SUCCEEDED(hr) && devicePasses < 2) return kOk;
    return kRefused;
}

uint32_t ApplyStored(DxDevice* dev, DxPassRecord* p, uint32_t pass, bool vertexShader) {
    uint32_t n = p->recordCount[pass];
    const uint32_t* d = p->data.Data() + p->start[pass];
    const uint32_t* end = p->data.Data() + p->data.Count();
    // Passes lie one behind the other in `data`, so this one ends where the next begins, or at the
    // end of the data when the next is not compiled. This relies on passes being compiled in
    // ascending order.
    if (pass + 1 < kMaxPasses && p->recordCount[pass + 1] != 0) end = p->data.Data() + p->start[pass + 1];
    bool vs = vertexShader || d[kVertexProgram] != kNone;
    return DxApplyPassStates(dev, d, n, d + BlocksAt(n), end, vs);
}

// Compiles pass `pass`; true when it was built, validated and applied.
bool Compile(DxDevice* dev, uint32_t id, DxPassRecord* p, uint32_t pass, bool vertexShader) {
    ED_ASSERT(pass <= 7, kSource, 1430);
    ED_ASSERT(p->recordCount[pass] <= kMaxRecords && p->start[pass] == 0, kSource, 1431);
    const GrDdiCallbacks& cb = DxCallbacks();
    if (!cb.DdiMaterialGetPass) return false;
    uint32_t stages = dev->adapter.textureStages;
    // One record more than the adapter has stages, as the closing record takes no stage. Four
    // stages give a budget of 5; eight give 7, the limit of the arrays.
    uint32_t budget = stages + 1 < kMaxRecords ? stages + 1 : kMaxRecords;
    uint32_t start = p->data.Count();
    while (budget >= 2) {
        uint32_t budgets[kMaxPasses] = {};
        // The callback gets the record counts the earlier passes ended up with, which may be lower
        // than their first budget, so it can tell how the material has been split so far.
        for (uint32_t q = 0; q < pass; ++q) budgets[q] = p->recordCount[q];
        budgets[pass] = budget;
        StageRecord records[kMaxRecords];
        // Fields the callback does not write read as -1, which means none for textures, transforms
        // and programs.
        std::memset(records, 0xFF, sizeof records);
        uint32_t flags = 0, lastPass = 0;
        if (!cb.DdiMaterialGetPass(id, pass, budgets, reinterpret_cast<GrStageRecord*>(records), &flags, &lastPass))
            return false;
        uint32_t n = budgets[pass] < budget ? budgets[pass] : budget;
        bool accepted = false;
        if (n >= 2 && BuildPass(dev, records, n, flags, pass, &p->data)) {
            const uint32_t* d = p->data.Data() + start;
            bool vs = vertexShader || d[kVertexProgram] != kNone;
            // ValidateDevice judges the states now set on the device, so the pass is applied
            // before it is checked. An accepted pass is therefore ready to draw. Returns from here
            // on may leave words in `data`; the callers clear the whole record on failure.
            if (!DxApplyPassStates(dev, d, n, d + BlocksAt(n), p->data.Data() + p->data.Count(), vs)) return false;
            // Two records mean a single texture stage, which is accepted without asking the
            // driver.
            Validation v = n < 3 ? kOk : Validate(dev, d, n);
            if (v == kFailed) return false;
            accepted = v == kOk;
        }
        if (accepted) {
            p->recordCount[pass] = n;
            p->start[pass] = start;
            // passCount stays 0 until the last pass is compiled, which is how DxPassSetup and
            // DxProgramCheck tell a finished material from a partly compiled one. The spare
            // capacity is given back at that point.
            if (lastPass) {
                p->passCount = pass + 1;
                p->data.Reallocate(p->data.Count(), p->data.Count());
                if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 8, id);
            }
            return true;
        }
        // Drops the refused attempt and tries again with one record fewer. The loop ends below 2,
        // the least that holds one stage and the closing record.
        p->data.Truncate(start);
        --budget;
    }
    return false;
}

// Applies one texture-stage block to stage i; null when the mask is refused.
const uint32_t* ApplyStageBlock(DxDevice* dev, uint32_t i, const uint32_t* in, bool vs) {
    DxStateCache& c = dev->states;
    uint32_t b = *in++;
    if (b & kTssInvalid) {
        LogPrintfA(2, "Invalid bits 0x%08x in TSS mask 0x%08x\n", b & kTssInvalid, b);
        return nullptr;
    }
    uint32_t cached = c.tssMask[i];
    for (uint32_t drop = cached & ~b; drop; drop &= ~(1u << HighestBit(drop))) {
        uint32_t st = HighestBit(drop);
        uint32_t def = DxStageStateDefault(i, st);
        ED_ASSERT(def != kNone, kSource, 1440);
        if (c.tssValues[i][st] != def) SendStage(dev, i, st, def);
    }
    // With a vertex shader the coordinates come from its outputs, so each stage must read the set
    // of its own number.
    if (vs && c.tssValues[i][D3DTSS_TEXCOORDINDEX] != i) SendStage(dev, i, D3DTSS_TEXCOORDINDEX, i);
    for (uint32_t set = b; set; set &= ~(1u << HighestBit(set))) {
        uint32_t st = HighestBit(set);
        // The value is taken before the skip below, or the following values would be read one
        // place off.
        uint32_t value = *in++;
        if (vs && st == D3DTSS_TEXCOORDINDEX) continue;
        // The shader already outputs transformed coordinates, so the count is dropped and only the
        // projection flag remains.
        if (vs && st == D3DTSS_TEXTURETRANSFORMFLAGS) value &= D3DTTFF_PROJECTED;
        if (!(cached >> st & 1) || c.tssValues[i][st] != value) SendStage(dev, i, st, value);
    }
    // The coordinate index now holds its default on the device, so its bit is left out and a later
    // block does not take it for a state to undo.
    c.tssMask[i] = vs ? b & ~(1u << D3DTSS_TEXCOORDINDEX) : b;
    if (vs) ED_ASSERT(c.tssValues[i][D3DTSS_TEXCOORDINDEX] == i, kSource, 1441);
    return in;
}

} // namespace

// ---- Defaults -------------------------------------------------------------------------------------

uint32_t DxStageStateDefault(uint32_t stage, uint32_t state) {
    switch (state) {
    case D3DTSS_COLOROP: return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1: return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2: return D3DTA_CURRENT;
    case D3DTSS_ALPHAOP: return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_ALPHAARG1: return D3DTA_TEXTURE;
    case D3DTSS_ALPHAARG2: return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX: return stage;
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV: return D3DTADDRESS_WRAP;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER: return D3DTEXF_POINT;
    case D3DTSS_MIPFILTER: return D3DTEXF_NONE;
    case D3DTSS_MIPMAPLODBIAS: return 0;
    case D3DTSS_MAXANISOTROPY: return 1;
    case D3DTSS_TEXTURETRANSFORMFLAGS: return D3DTTFF_DISABLE;
    default: return kNone;
    }
}

uint32_t DxRenderStateDefault(uint32_t state) {
    switch (state) {
    case D3DRS_FILLMODE: return D3DFILL_SOLID;
    case D3DRS_ALPHATESTENABLE: return 0;
    case D3DRS_SRCBLEND: return D3DBLEND_ONE;
    case D3DRS_DESTBLEND: return D3DBLEND_ZERO;
    case D3DRS_CULLMODE: return D3DCULL_CCW;
    case D3DRS_ALPHAREF: return 0;
    case D3DRS_ALPHAFUNC: return D3DCMP_ALWAYS;
    case D3DRS_ALPHABLENDENABLE: return 0;
    case D3DRS_ZBIAS: return 0;
    case D3DRS_STENCILPASS: return D3DSTENCILOP_KEEP;
    case D3DRS_STENCILFUNC: return D3DCMP_ALWAYS;
    default: return kNone;
    }
}

// ---- The cache --------------------------------------------------------------------------------------

void DxStateForget(DxDevice* dev) {
    DxStateCache& c = dev->states;
    std::memset(&c, 0, sizeof c);
    for (uint32_t s = 0; s < kStages; ++s)
        for (uint32_t st = 0; st < 32; ++st) c.tssValues[s][st] = DxStageStateDefault(s, st);
    for (uint32_t st = 0; st < 64; ++st) c.rsValues[st] = DxRenderStateDefault(st);
}

// Sends the states named in the masks back to their defaults and then empties the cache. With no
// device, or a lost one, only the cache is reset.
void DxStateToDefaults(DxDevice* dev) {
    DxStateCache& c = dev->states;
    if (dev->device && !dev->lost) {
        for (uint32_t s = 0; s < kStages; ++s) {
            for (uint32_t m = c.tssMask[s]; m; m &= m - 1) {
                uint32_t st = static_cast<uint32_t>(__builtin_ctz(m));
                SendStage(dev, s, st, DxStageStateDefault(s, st));
            }
            if (c.tssValues[s][D3DTSS_TEXCOORDINDEX] != s) SendStage(dev, s, D3DTSS_TEXCOORDINDEX, s);
        }
        for (uint32_t w = 0; w < 2; ++w)
            for (uint32_t m = c.rsMask[w]; m; m &= m - 1) {
                uint32_t st = w * 32 + static_cast<uint32_t>(__builtin_ctz(m));
                SendRender(dev, st, DxRenderStateDefault(st));
            }
    }
    // The fog colour is outside the masks and was not reset on the device, so its cached value
    // must survive DxStateForget.
    uint32_t fog = c.fogColor, fogSent = c.fogSent;
    DxStateForget(dev);
    c.fogColor = fog;
    c.fogSent = fogSent;
}

// ---- Applying blocks ---------------------------------------------------------------------------------

uint32_t DxApplyPassStates(DxDevice* dev, const uint32_t* passData, uint32_t n, const uint32_t* block,
                           const uint32_t* end, bool vs) {
    ED_ASSERT(block < end && n <= kMaxRecords, kSource, 1450);
    DxStateCache& c = dev->states;
    const uint32_t* in = block;
    for (uint32_t i = 0; i < n; ++i) {
        if (in >= end) return 0;
        in = ApplyStageBlock(dev, i, in, vs);
        if (!in) return 0;
    }
    if (vs) {
        // Stages past the pass may still hold a coordinate index or transform count from a
        // fixed-pipeline pass, which must not act on the shader's outputs.
        for (uint32_t i = n; i < kStages; ++i) {
            if (c.tssValues[i][D3DTSS_TEXCOORDINDEX] != i) SendStage(dev, i, D3DTSS_TEXCOORDINDEX, i);
            c.tssMask[i] &= ~(1u << D3DTSS_TEXCOORDINDEX);
            uint32_t& ttf = c.tssValues[i][D3DTSS_TEXTURETRANSFORMFLAGS];
            if ((c.tssMask[i] >> D3DTSS_TEXTURETRANSFORMFLAGS & 1) && ttf != (ttf & D3DTTFF_PROJECTED))
                SendStage(dev, i, D3DTSS_TEXTURETRANSFORMFLAGS, ttf & D3DTTFF_PROJECTED);
        }
    }
    if (in + 2 > end) return 0;
    uint32_t rs0 = in[0], rs1 = in[1];
    in += 2;
    if (rs0 & kRs0Invalid) {
        LogPrintfA(2, "Invalid bits 0x%08x in RS0 mask 0x%08x\n", rs0 & kRs0Invalid, rs0);
        return 0;
    }
    if (rs1 & kRs1Invalid) {
        LogPrintfA(2, "Invalid bits 0x%08x in RS1 mask 0x%08x\n", rs1 & kRs1Invalid, rs1);
        return 0;
    }
    // The number of values follows from the masks, so the length is checked once here, before any
    // render state is sent.
    if (in + PopCount(rs0) + PopCount(rs1) > end) return 0;
    const uint32_t masks[2] = {rs0, rs1};
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t drop = c.rsMask[w] & ~masks[w]; drop; drop &= ~(1u << HighestBit(drop))) {
            // The second mask covers states from 32 up: bit 15 there is state 47, D3DRS_ZBIAS.
            uint32_t st = w * 32 + HighestBit(drop);
            if (c.rsValues[st] != DxRenderStateDefault(st)) SendRender(dev, st, DxRenderStateDefault(st));
        }
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t set = masks[w]; set; set &= ~(1u << HighestBit(set))) {
            uint32_t st = w * 32 + HighestBit(set);
            uint32_t value = *in++;
            if (!(c.rsMask[w] >> (st & 31) & 1) || c.rsValues[st] != value) SendRender(dev, st, value);
        }
    c.rsMask[0] = rs0;
    c.rsMask[1] = rs1;
    if (passData && dev->hazeOn) {
        // The haze colour depends on the pass's blend mode and so may change between passes. It is
        // kept apart from the blocks, and the 2D path, which has no pass data, skips it.
        uint32_t fog = DxStageHazeColor(passData[kBlend], dev->hazeColor);
        if (!c.fogSent || c.fogColor != fog) {
            Check(dev->device->SetRenderState(D3DRS_FOGCOLOR, fog), 1451);
            c.fogColor = fog;
            c.fogSent = 1;
        }
    }
    return DxSetPixelProgram(dev, passData ? passData[kPixelProgram] : kNone);
}

void DxSet2dStates(DxDevice* dev) {
    // A ready-made block in the layout the builders write. Mask 0x3E has bits 5 to 1, so its
    // values are ALPHAARG1, ALPHAOP, COLORARG2, COLORARG1 and COLOROP: texture times diffuse. The
    // render values follow as ALPHABLENDENABLE, DESTBLEND and SRCBLEND.
    static const uint32_t kBlock[] = {
        0x3E, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MODULATE,
        1u << D3DRS_ALPHABLENDENABLE | 1u << D3DRS_DESTBLEND | 1u << D3DRS_SRCBLEND, 0,
        1, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA,
    };
    DxApplyPassStates(dev, nullptr, 1, kBlock, kBlock + sizeof kBlock / 4, false);
}

// ---- Passes ---------------------------------------------------------------------------------------------

uint32_t DxPassSetup(DxDevice* dev, uint32_t id, uint32_t pass, bool vertexShader, DxPassOutputs* out) {
    ED_ASSERT(pass <= 7, kSource, 1460);
    DxPassRecord* p = Record(dev, id);
    bool ok;
    if (p->passCount != 0) ok = pass < p->passCount && ApplyStored(dev, p, pass, vertexShader);
    else if (p->recordCount[pass] != 0) ok = ApplyStored(dev, p, pass, vertexShader); // compiled, not last
    else ok = Compile(dev, id, p, pass, vertexShader);
    if (!ok) {
        RecordClear(p);
        return 0;
    }
    uint32_t n = p->recordCount[pass];
    const uint32_t* d = p->data.Data() + p->start[pass];
    out->recordCount = n;
    // These point into the material's pass data, so they must be used before another of its passes
    // is compiled or the material is released.
    out->textures = d + TexturesAt(n);
    out->stageFlags = d + StageFlagsAt(n);
    out->transforms = d + TransformsAt(n);
    out->passFlags = d[kPassFlags] & 0x800;
    out->pixelProgram = d[kPixelProgram];
    out->vertexProgram = d[kVertexProgram];
    out->last = p->passCount == pass + 1;
    return 1;
}

// Gives the coordinate sources and transform flags for the shader key. The pass must have been set
// up before, and n must be the record count DxPassSetup returned.
void DxPassGetSources(DxDevice* dev, uint32_t id, uint32_t pass, uint32_t n, const uint32_t** sources,
                      const uint32_t** flags) {
    ED_ASSERT(id < dev->passes.Count() && pass < kMaxPasses, kSource, 1470);
    DxPassRecord& p = dev->passes[id];
    ED_ASSERT(p.recordCount[pass] == n, kSource, 1471);
    const uint32_t* d = p.data.Data() + p.start[pass];
    *sources = d + SourcesAt(n);
    *flags = d + FlagsAt(n);
}

// Compiles the passes still open, without drawing. Compiling applies each pass, so the device is
// left with the states of the last one compiled.
uint32_t DxProgramCheck(DxDevice* dev, uint32_t id) {
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    DxPassRecord* p = Record(dev, id);
    // Compile sets passCount with the last pass, which ends the loop; a material that never
    // reports a last pass is stopped after eight.
    for (uint32_t pass = 0; p->passCount == 0; ++pass) {
        if (pass >= kMaxPasses) {
            LogPrintfA(2, "DxShad: material %u has more than %u passes\n", id, kMaxPasses);
            RecordClear(p);
            return GrDdiFailure;
        }
        if (p->recordCount[pass] != 0) continue; // compiled by an earlier draw
        if (!Compile(dev, id, p, pass, false)) {
            RecordClear(p);
            return GrDdiFailure;
        }
    }
    return GrDdiOk;
}

// Ids past the table were never compiled and are ignored.
void DxReleasePasses(DxDevice* dev, uint32_t id) {
    if (id < dev->passes.Count()) RecordClear(&dev->passes[id]);
}

// The records stay in the table, emptied, so their materials compile again when next drawn.
void DxReleaseAllPasses(DxDevice* dev) {
    for (uint32_t i = 0; i < dev->passes.Count(); ++i) RecordClear(&dev->passes[i]);
}

} // namespace IDx8
