// Dx9Enum: the adapter list (one DxAdapterInfo per adapter with hardware rasterisation), the
// local video memory (asked of DxDiag, then of DirectDraw 7, once per process), and the
// renderer's capability query (26) and display-mode query (27).
#include "Engine/Dx9/Dx9Local.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsStr.h"


namespace {

// Builds a process-wide list of adapter records from the Direct3D capabilities and answers queries
// from it by index. Dx9EnumAdapters must run first, since an index outside the list is refused.
// For each adapter, AddAdapter reads the raw capabilities, has Dx9CompatLookup identify the card
// and its quirks, and lets those quirks correct the capability flags before storing the record.
// The lookup gets its Direct3D object from Dx9BindGet, so the binding must be live during
// enumeration.
constexpr char kSource[] = "Dx9Enum";

// Adapter records keep a pointer to one of these two tables, so they must live as long as the
// process.
const uint32_t kQualityNvidia[5] = {0, 0, 1, 2, 2};
const uint32_t kQualityOther[5] = {0, 0, 0, 1, 1};

Array<DxAdapterInfo> g_adapters;
// Not cleared when the list is rebuilt or freed, so a later enumeration reuses the first figure.
bool g_videoMemoryKnown;
uint32_t g_videoMemory;

uint32_t Dx9EnumVideoMemory();

void AddAdapter(IDirect3D9* d3d, uint32_t ordinal, D3DDEVTYPE type) {
    D3DCAPS9 caps;
    if (FAILED(d3d->GetDeviceCaps(ordinal, type, &caps))) return;
    bool hwRaster = (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) != 0;
    // A hardware device must rasterise in hardware, and any other type is accepted only if it does
    // not.
    if ((type == D3DDEVTYPE_HAL) != hwRaster) return;

    DxAdapterInfo a{};
    a.ordinal = ordinal;
    a.deviceType = type;
    a.userClipPlanes = caps.MaxUserClipPlanes;
    a.psVersion = caps.PixelShaderVersion;
    // A stage is usable only if it can both blend and hold a texture, so the smaller limit counts.
    a.textureStages = caps.MaxTextureBlendStages < caps.MaxSimultaneousTextures ? caps.MaxTextureBlendStages
                                                                                 : caps.MaxSimultaneousTextures;
    a.vsVersion = caps.VertexShaderVersion;
    a.qualityTable = kQualityOther;
    Dx9CompatLookup(&a);
    // Must follow the lookup, which assigns the quirks from scratch and would wipe out this bit.
    if (caps.MaxUserClipPlanes == 0) a.quirks |= DxQuirkNoClipPlanes;

    if (!g_videoMemoryKnown) {
        g_videoMemoryKnown = true;
        // The first adapter to reach this point settles the figure for the rest. Either quirk
        // replaces the query with a fixed size, 16 or 64 megabytes.
        if (a.quirks & DxQuirkVidMem16) g_videoMemory = 0x1000000;
        else if (a.quirks & DxQuirkVidMem64) g_videoMemory = 0x4000000;
        else g_videoMemory = Dx9EnumVideoMemory();
    }
    a.videoMemory = g_videoMemory;

    uint32_t f = DxCapsAlways;
    if (type == D3DDEVTYPE_HAL) {
        f |= DxCapsHal | DxCapsHwRaster;
        if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) f |= DxCapsHwTnl;
    } else if (type == D3DDEVTYPE_REF) {
        f |= DxCapsReference;
    }
    if (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) f |= DxCapsGamma;
    if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) && !(a.quirks & DxQuirkNoAniso)) {
        // The bits add up: a maximum of 8 sets 0x2 and 0x4.
        if (caps.MaxAnisotropy >= 4) f |= 0x2;
        if (caps.MaxAnisotropy >= 8) f |= 0x4;
        if (caps.MaxAnisotropy >= 16) f |= 0x8;
    }
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) f |= DxCapsTrilinear;
    if (caps.CubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT) f |= DxCapsCubeMip;
    if (a.psVersion >= D3DPS_VERSION(1, 1)) f |= DxCapsPixelShader11;
    if (a.psVersion >= D3DPS_VERSION(1, 4)) f |= 0x10000;
    if (a.psVersion >= D3DPS_VERSION(2, 0)) f |= 0x20000;
    if (a.vsVersion > D3DVS_VERSION(1, 0)) f |= DxCapsVertexShader;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        f |= 0x4000;
    // Comes after the version tests so that it overrides what the driver reported: the adapter is
    // listed with vertex shader 1.1 and hardware transform.
    if (a.quirks & DxQuirkEmulatedVs11) {
        ED_ASSERT(a.quirks & DxQuirkSoftwareVp, kSource, 410);
        a.vsVersion = D3DVS_VERSION(1, 1);
        f |= DxCapsVertexShader | DxCapsHwTnl;
    }
    // Vertex shaders are offered only alongside pixel shader 1.1. The quirk on the next line is
    // applied after this test, so it removes the pixel shader flag without taking vertex shaders
    // with it.
    if ((f & DxCapsVertexShader) && !(f & DxCapsPixelShader11)) f &= ~DxCapsVertexShader;
    if (a.quirks & DxQuirkNoPixelShaders) f &= ~DxCapsPixelShader11;
    if (a.quirks & DxQuirkNoVertexShaders) f &= ~DxCapsVertexShader;
    if (f & DxCapsVertexShader) {
        f |= DxCapsVertexShaderUsable;
        a.vsSizeWord = 128;
        uint32_t c = caps.MaxVertexShaderConst;
        // Kept between 96 and 256: a reported 0, possible with emulated shaders, becomes 96, and
        // 8192 becomes 256.
        a.vsConstants = c < 96 ? 96 : c > 256 ? 256 : c;
    }

    if (!(a.quirks & DxQuirkNoMultisample)) {
        static const D3DMULTISAMPLE_TYPE kTypes[4] = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_3_SAMPLES,
                                                      D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_8_SAMPLES};
        for (uint32_t i = 0; i < 4; ++i) {
            // Tested for full-screen use. The bits run from 0x400 for two samples to 0x2000 for
            // eight.
            if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(ordinal, type, D3DFMT_X8R8G8B8, FALSE, kTypes[i], nullptr)))
                f |= 0x400u << i;
        }
        DWORD levels = 0;
        // 0x1C00 covers two, three and four samples. Only when all of those are missing is the
        // non-maskable type tried, and its quality levels are then reported through the same bits.
        if (!(f & 0x1C00) && SUCCEEDED(d3d->CheckDeviceMultiSampleType(ordinal, type, D3DFMT_X8R8G8B8, FALSE,
                                                                        D3DMULTISAMPLE_NONMASKABLE, &levels))) {
            a.qualityLevels = 1;
            f |= 0x400;
            if (a.vendorId == 0x10DE) {
                a.qualityTable = kQualityNvidia;
                // For this vendor one level gives 0x400 and 0x800, and a second adds 0x1000. Other
                // vendors go straight to 0x1000 with the first level.
                if (levels >= 1) f |= 0x800;
                if (levels >= 2) f |= 0x1000;
            } else if (levels >= 1) {
                f |= 0x1000;
            }
        }
    }
    a.caps = f;
    g_adapters.Add(a);
}

uint32_t Dx9EnumVideoMemory() { return DxVideoMemory(); }

} // namespace

// Rebuilds the list from nothing, so adapter indices from an earlier enumeration may no longer
// fit. Rejected adapters are left out, so a list index can differ from the Direct3D ordinal stored
// in the record.
void Dx9EnumAdapters(IDirect3D9* d3d) {
    ED_ASSERT(d3d, kSource, 355);
    g_adapters.Truncate(0);
    UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i) AddAdapter(d3d, i, D3DDEVTYPE_HAL);
    // Trims the storage to the number of adapters found.
    g_adapters.Reallocate(g_adapters.Count(), g_adapters.Count());
}

void Dx9EnumFreeAdapters() { g_adapters.Release(); }

uint32_t Dx9EnumAdapterCount() { return g_adapters.Count(); }

// Hands out a copy; the output is left untouched when the index is out of range.
bool Dx9EnumGetAdapter(uint32_t index, DxAdapterInfo* out) {
    if (index >= g_adapters.Count()) return false;
    *out = g_adapters[index];
    return true;
}

// Each output is optional and skipped when its pointer is null.
uint32_t Dx9EnumQueryCaps(const GrDdiQueryCapsRecord* r) {
    IDirect3D9* d3d = Dx9BindGet();
    if (!d3d) return Dx9NoDirect3D;
    if (r->adapter >= g_adapters.Count()) return GrDdiNoDevice;
    const DxAdapterInfo& a = g_adapters[r->adapter];
    D3DADAPTER_IDENTIFIER9 id;
    ED_ASSERT(SUCCEEDED(d3d->GetAdapterIdentifier(a.ordinal, 0, &id)), kSource, 520);
    if (r->name && r->nameSize) {
        // Ensures the description ends within its array before it is converted.
        id.Description[sizeof id.Description - 1] = 0;
        OsStrFromAnsi(r->name, id.Description, r->nameSize);
    }
    if (r->caps) *r->caps = a.caps;
    if (r->videoMemory) *r->videoMemory = a.videoMemory;
    return GrDdiOk;
}

// Unlike the capability query, this one requires all four output pointers.
uint32_t Dx9EnumQueryMode(const GrDdiDisplayModeRecord* r) {
    IDirect3D9* d3d = Dx9BindGet();
    if (!d3d) return Dx9NoDirect3D;
    if (r->adapter >= g_adapters.Count()) return GrDdiNoDevice;
    ED_ASSERT(r->width && r->height && r->depth && r->refresh, kSource, 560);
    uint32_t ordinal = g_adapters[r->adapter].ordinal;
    // Modes are numbered within the X8R8G8B8 format alone, so the count and the lookup must use
    // the same format.
    if (r->mode >= d3d->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8)) return Dx9NoSuchMode;
    D3DDISPLAYMODE m;
    ED_ASSERT(SUCCEEDED(d3d->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, r->mode, &m)), kSource, 566);
    *r->width = m.Width;
    *r->height = m.Height;
    *r->depth = DxIsFormat32(m.Format) ? 24 : 16;
    *r->refresh = m.RefreshRate;
    return GrDdiOk;
}

// Fills in the card's identity, quirks and performance grades. The defaults are written first, so
// a device that is not hardware leaves with no quirks and both grades at 2.
void Dx9CompatLookup(DxAdapterInfo* info) {
    info->perfA = info->perfB = 2;
    info->quirks = 0;
    if (info->deviceType != D3DDEVTYPE_HAL) return;
    IDirect3D9* d3d = Dx9BindGet();
    ED_ASSERT(d3d, "Dx9Compat", 120);
    D3DADAPTER_IDENTIFIER9 id;
    Dx9CheckResult(d3d->GetAdapterIdentifier(info->ordinal, 0, &id), "Dx9Compat", 124);
    info->vendorId = id.VendorId;
    info->deviceId = id.DeviceId;
    uint64_t driver = static_cast<uint64_t>(id.DriverVersion.QuadPart);
    // The low word of GetVersion has the major version in its low byte and the minor in its high
    // byte: 6.1 reads as 0x0106.
    Dx9CompatResult c =
        Dx9CompatClassify(id.VendorId, id.DeviceId, Dx9CompatOsId(GetVersion() & 0xFFFF), driver);
    info->quirks = c.quirks;
    info->perfA = c.perfA;
    info->perfB = c.perfB;
    StrCopyW(info->familyName, c.familyName, 32);
}
