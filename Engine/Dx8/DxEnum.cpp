// DxEnum: the adapter list of the Direct3D 8 back end (one DxAdapterInfo per adapter with
// hardware rasterisation, capability and quirk words in the Direct3D 8 layouts), the local
// video memory (once per process), and the renderer's capability query (26) and display-mode
// query (27).
#include "Engine/Dx8/DxLocal.h"

#include "Ed/EdError.h"
#include "Os/OsStr.h"

namespace IDx8 {

namespace {

constexpr char kSource[] = "DxEnum";

// Callers name adapters by their place in this list, which is not always the Direct3D ordinal: if
// adapter 0 is left out, entry 0 has ordinal 1. Calls to Direct3D must use the stored ordinal.
Array<DxAdapterInfo> g_adapters;
bool g_videoMemoryKnown;
uint32_t g_videoMemory;

void AddAdapter(IDirect3D8* d3d, uint32_t ordinal, D3DDEVTYPE type) {
    D3DCAPS8 caps;
    if (FAILED(d3d->GetDeviceCaps(ordinal, type, &caps))) return;
    bool hwRaster = (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) != 0;
    // A HAL device must rasterise in hardware and another type must not; a mismatch is left out of
    // the list.
    if ((type == D3DDEVTYPE_HAL) != hwRaster) return;

    DxAdapterInfo a{};
    a.ordinal = ordinal;
    a.deviceType = type;
    a.userClipPlanes = caps.MaxUserClipPlanes;
    a.psVersion = caps.PixelShaderVersion;
    // A stage counts only if it can both blend and have a texture: 8 blend stages with 4 textures
    // give 4.
    a.textureStages = caps.MaxTextureBlendStages < caps.MaxSimultaneousTextures ? caps.MaxTextureBlendStages
                                                                                 : caps.MaxSimultaneousTextures;
    // Must come before the steps below, which read the quirks.
    DxCompatLookup(&a);
    // The lookup forces nothing: planes reach Direct3D unless the card has none.
    if (caps.MaxUserClipPlanes == 0) a.quirks |= DxQuirkNoClipPlanes;

    // The first adapter to get this far settles the figure, and later ones share it. The quirks
    // set it at 16 MB or 64 MB in place of asking.
    if (!g_videoMemoryKnown) {
        g_videoMemoryKnown = true;
        if (a.quirks & DxQuirkVidMem16) g_videoMemory = 0x1000000;
        else if (a.quirks & DxQuirkVidMem64) g_videoMemory = 0x4000000;
        else g_videoMemory = DxVideoMemory();
    }
    a.videoMemory = g_videoMemory;

    uint32_t multisample = 0;
    if (!(a.quirks & DxQuirkNoMultisample)) {
        static const D3DMULTISAMPLE_TYPE kTypes[4] = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_3_SAMPLES,
                                                      D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_8_SAMPLES};
        // Bit i stands for kTypes[i], asked for full screen. A card with 2 and 4 samples gives
        // bits 0 and 2, so 5.
        for (uint32_t i = 0; i < 4; ++i)
            if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(ordinal, type, D3DFMT_X8R8G8B8, FALSE, kTypes[i])))
                multisample |= 1u << i;
    }
    a.caps = DxEnumCapsFlags(caps, a.quirks, multisample, &a.vsSizeWord);
    g_adapters.Add(a);
}

} // namespace

// Turns the Direct3D capabilities into the engine's flag word. The order matters: flags are
// gathered first, then the shader rules and quirks take some away, and only then is the size word
// set.
uint32_t DxEnumCapsFlags(const D3DCAPS8& caps, uint32_t quirks, uint32_t multisample, uint32_t* sizeWord) {
    uint32_t f = DxCapsAlways;
    if (caps.DeviceType == D3DDEVTYPE_HAL) {
        f |= DxCapsHal | DxCapsHwRaster;
        if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) f |= DxCapsHwTnl;
    }
    if ((caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) && !(quirks & DxQuirkNoWindowed)) f |= DxCapsWindowed;
    // The Direct3D bit is a negative one: it is set when the type is missing.
    if (!(caps.VertexProcessingCaps & D3DVTXPCAPS_NO_VSDT_UBYTE4)) f |= DxCapsUbyte4;
    if (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) f |= DxCapsGamma;
    if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) && !(quirks & DxQuirkNoAniso)) {
        // The steps add up: 16 sets all three bits, 8 the first two.
        if (caps.MaxAnisotropy >= 4) f |= 0x2;
        if (caps.MaxAnisotropy >= 8) f |= 0x4;
        if (caps.MaxAnisotropy >= 16) f |= 0x8;
    }
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) f |= DxCapsTrilinear;
    if (caps.CubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT) f |= DxCapsCubeMip;
    if (caps.PixelShaderVersion >= D3DPS_VERSION(1, 1)) f |= DxCapsPixelShader11;
    if (caps.VertexShaderVersion > D3DVS_VERSION(1, 0)) f |= DxCapsVertexShader;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        f |= 0x4000;
    if (quirks & DxQuirkEmulatedVs11) {
        ED_ASSERT(quirks & DxQuirkSoftwareVp, kSource, 410);
        f |= DxCapsVertexShader | DxCapsHwTnl;
    }
    // Vertex shaders are offered only along with pixel shaders 1.1, emulated ones included. The
    // pixel shader quirk comes after this rule, so it does not take the vertex shaders away.
    if ((f & DxCapsVertexShader) && !(f & DxCapsPixelShader11)) f &= ~DxCapsVertexShader;
    if (quirks & DxQuirkNoPixelShaders) f &= ~DxCapsPixelShader11;
    if (quirks & DxQuirkNoVertexShaders) f &= ~DxCapsVertexShader;
    *sizeWord = 0;
    if (f & DxCapsVertexShader) {
        f |= DxCapsVertexShaderUsable;
        *sizeWord = 128;
    }
    // Moves the sample bits up to 0x400 and above: 5 becomes 0x400 + 0x1000.
    for (uint32_t i = 0; i < 4; ++i)
        if (multisample >> i & 1) f |= 0x400u << i;
    return f;
}

// Builds the list anew, so places handed out earlier may name other adapters afterwards. Only HAL
// devices are asked for.
void DxEnumAdapters(IDirect3D8* d3d) {
    ED_ASSERT(d3d, kSource, 355);
    g_adapters.Truncate(0);
    UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i) AddAdapter(d3d, i, D3DDEVTYPE_HAL);
    g_adapters.Reallocate(g_adapters.Count(), g_adapters.Count());
}

void DxEnumFreeAdapters() { g_adapters.Release(); }

uint32_t DxEnumAdapterCount() { return g_adapters.Count(); }

// Past the end of the list, out is left untouched.
bool DxEnumGetAdapter(uint32_t index, DxAdapterInfo* out) {
    if (index >= g_adapters.Count()) return false;
    *out = g_adapters[index];
    return true;
}

// Each output is optional, and a null pointer is passed over. The name needs both a buffer and a
// size.
uint32_t DxEnumQueryCaps(const GrDdiQueryCapsRecord* r) {
    IDirect3D8* d3d = DxBindGet();
    if (!d3d) return DxNoDirect3D;
    if (r->adapter >= g_adapters.Count()) return GrDdiNoDevice;
    const DxAdapterInfo& a = g_adapters[r->adapter];
    D3DADAPTER_IDENTIFIER8 id;
    ED_ASSERT(SUCCEEDED(d3d->GetAdapterIdentifier(a.ordinal, D3DENUM_NO_WHQL_LEVEL, &id)), kSource, 520);
    if (r->name && r->nameSize) {
        // Makes sure the text ends inside its array before it is converted.
        id.Description[sizeof id.Description - 1] = 0;
        OsStrFromAnsi(r->name, id.Description, r->nameSize);
    }
    if (r->caps) *r->caps = a.caps;
    if (r->videoMemory) *r->videoMemory = a.videoMemory;
    return GrDdiOk;
}

// Unlike in the capability query, all four outputs must be given. A caller can count modes up from
// 0 until DxNoSuchMode comes back. The depth is reported as 24 for 32-bit formats and 16 for the
// others.
uint32_t DxEnumQueryMode(const GrDdiDisplayModeRecord* r) {
    IDirect3D8* d3d = DxBindGet();
    if (!d3d) return DxNoDirect3D;
    if (r->adapter >= g_adapters.Count()) return GrDdiNoDevice;
    ED_ASSERT(r->width && r->height && r->depth && r->refresh, kSource, 560);
    uint32_t ordinal = g_adapters[r->adapter].ordinal;
    // Every format's modes, so that 16-bit modes are listed too.
    if (r->mode >= d3d->GetAdapterModeCount(ordinal)) return DxNoSuchMode;
    D3DDISPLAYMODE m;
    ED_ASSERT(SUCCEEDED(d3d->EnumAdapterModes(ordinal, r->mode, &m)), kSource, 566);
    *r->width = m.Width;
    *r->height = m.Height;
    *r->depth = DxIsFormat32(m.Format) ? 24 : 16;
    *r->refresh = m.RefreshRate;
    return GrDdiOk;
}

} // namespace IDx8
