// Dx9Tex: textures of the Direct3D 9 back end: what Direct3D 9 does its own way, around the
// shared texture code.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "Engine/Dx9/Dx9Tex.h"

#include "Engine/Dx9/Dx9Buffer.h"

namespace {

// Compares against Direct3D format codes, not bit depth, so a 16-bit format missing from this list
// counts as not 16-bit. TargetCandidate relies on it to judge the display format.
bool IsFormat16(uint32_t f) {
    return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 ||
           f == D3DFMT_X4R4G4B4;
}

} // namespace

// The Direct3D 9 description that DxTex is instantiated with below. It holds no state: its members
// are types, constants and static functions, and what a call needs from the device arrives as the
// Dx9Device argument.
struct Dx9TexApi {
    using Device = Dx9Device;
    using BaseTexture = IDirect3DBaseTexture9;
    using Texture = IDirect3DTexture9;
    using CubeTexture = IDirect3DCubeTexture9;
    using Surface = IDirect3DSurface9;
    static constexpr const char* kSource = "Dx9Tex";
    static constexpr bool kHasR32f = true;
    static constexpr uint32_t kQuirkNoRgbFormats = 0x8000;
    static constexpr uint32_t kQuirkNoDxt1 = 0x200000;
    static constexpr bool kHighPriorityFirst = true;

    static const GrDdiCallbacks& Callbacks() { return Dx9Callbacks(); }
    static IDirect3D9* Direct3D() { return Dx9BindGet(); }
    // Reads the current mode of swap chain 0 from Direct3D on each call, whereas TargetCandidate
    // uses the format stored in dev->displayFormat.
    static D3DFORMAT DisplayFormat(Dx9Device* dev) {
        D3DDISPLAYMODE mode;
        Dx9CheckResult(dev->device->GetDisplayMode(0, &mode), kSource, 108);
        return mode.Format;
    }
    // A 16-bit target on a card that needs it waits for a 16-bit back buffer.
    static bool TargetCandidate(Dx9Device* dev, uint32_t, uint32_t, uint32_t bits) {
        // With quirk 0x4 set and bits 16, an X8R8G8B8 display gives false and an R5G6B5 display
        // gives true. With bits 32, or without the quirk, the answer is true whatever the display
        // format.
        return !(bits == 16 && (dev->adapter.quirks & 0x4)) || IsFormat16(dev->displayFormat);
    }
    // A render target without a target format is logged and ends the process.
    static bool LogTargetFormat(Dx9Device*, uint32_t) { return true; }
    static HRESULT CreateTexture(Dx9Device* dev, uint32_t w, uint32_t h, uint32_t levels, DWORD usage, D3DFORMAT f,
                                 D3DPOOL pool, IDirect3DTexture9** out) {
        return dev->device->CreateTexture(w, h, levels, usage, f, pool, out, nullptr);
    }
    static HRESULT CreateCube(Dx9Device* dev, uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                              IDirect3DCubeTexture9** out) {
        return dev->device->CreateCubeTexture(edge, levels, usage, f, pool, out, nullptr);
    }
    static void BeforeTarget(Dx9Device*) {}
    // Makes room in video memory before another attempt. Evicted managed resources keep their
    // system-memory copies, so Direct3D can load them again on use.
    static bool RetryTarget(Dx9Device* dev) {
        dev->device->EvictManagedResources();
        // The buffers go only between batches: DxBuf::DestroyAll asserts that no batch is open,
        // and it deletes every allocation record, which would leave an open batch with dangling
        // pointers. It empties the geometry caches too, so later draws upload their geometry
        // again.
        if (!dev->batchOpen) DxBufferDestroyAll(dev);
        return true;
    }
    // Direct3D 9 copies from a render target to a system-memory surface of the same size and
    // format. A failure goes back to the caller unchecked.
    static HRESULT CopyTarget(Dx9Device* dev, IDirect3DSurface9* from, IDirect3DSurface9* to) {
        return dev->device->GetRenderTargetData(from, to);
    }
    static void RequestRebuild(Dx9Device* dev) { Dx9DevRequestRebuild(dev); }
};

using Tex = DxTex<Dx9TexApi>;

// From here on, each function passes its arguments unchanged to the shared texture code.
uint32_t Dx9TextureD3dFormat(uint32_t f) { return Tex::D3dFormat(f); }
uint32_t DxTextureBytes(const Dx9Texture* t, uint32_t level) { return DxTexBytes(t, level); }
Dx9Texture* Dx9TextureFind(Dx9Device* dev, uint32_t id) { return Tex::Find(dev, id); }
Dx9Texture* Dx9TextureCreate(Dx9Device* dev, uint32_t id) { return Tex::Create(dev, id); }
void Dx9TextureQueryFormats(Dx9Device* dev) { Tex::QueryFormats(dev); }
void Dx9TextureBind(Dx9Device* dev, uint32_t count, const uint32_t* ids, float priority) {
    Tex::Bind(dev, count, ids, priority);
}
void Dx9TextureUnbindAll(Dx9Device* dev) { Tex::UnbindAll(dev); }
void Dx9TexturePrefetch(Dx9Device* dev, const GrDdiWantedTexturesRecord* r) { Tex::Prefetch(dev, r); }
void Dx9TextureUpdate(Dx9Device* dev, const GrDdiCommand* record) { Tex::Update(dev, record); }
void Dx9TextureRelease(Dx9Device* dev, uint32_t id) { Tex::Release(dev, id); }
bool Dx9TextureGetSize(Dx9Device* dev, uint32_t id, uint32_t* width, uint32_t* height) {
    return Tex::GetSize(dev, id, width, height);
}
void Dx9TextureSetLodBias(Dx9Device* dev, uint32_t bias) { Tex::SetLodBias(dev, bias); }
void Dx9TextureBudget(Dx9Device* dev, uint32_t surfaceBytes) { Tex::Budget(dev, surfaceBytes); }
void Dx9TextureReleaseAll(Dx9Device* dev, bool destroy) { Tex::ReleaseAll(dev, destroy); }
void Dx9TextureRecreate(Dx9Device* dev) { Tex::Recreate(dev); }
uint32_t Dx9TextureGetTarget(Dx9Device* dev, uint32_t id, bool readBack, bool mustBeTarget, uint32_t* format,
                             uint32_t* width, uint32_t* height, IDirect3DSurface9** surface) {
    return Tex::GetTarget(dev, id, readBack, mustBeTarget, format, width, height, surface);
}

// Works from the description alone, so it needs neither a device nor a locked surface.
uint32_t Dx9SurfaceBytes(const D3DSURFACE_DESC& d) { return DxSurfaceDescBytes(d); }
