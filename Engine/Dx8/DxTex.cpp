// DxTex: textures of the Direct3D 8 back end: what Direct3D 8 does its own way, around the
// shared texture code.
#include "Engine/Dx8/DxLocal.h"
#include "Engine/Dx8/DxLocalTest.h"

namespace IDx8 {

struct DxTexApi {
    using Device = DxDevice;
    using BaseTexture = IDirect3DBaseTexture8;
    using Texture = IDirect3DTexture8;
    using CubeTexture = IDirect3DCubeTexture8;
    using Surface = IDirect3DSurface8;
    static constexpr const char* kSource = "DxTex";
    static constexpr bool kHasR32f = false;
    static constexpr uint32_t kQuirkNoRgbFormats = 0x4000;
    static constexpr uint32_t kQuirkNoDxt1 = 0x100000;
    static constexpr bool kHighPriorityFirst = false;

    static const GrDdiCallbacks& Callbacks() { return DxCallbacks(); }
    static IDirect3D8* Direct3D() { return DxBindGet(); }
    static D3DFORMAT DisplayFormat(DxDevice* dev) {
        D3DDISPLAYMODE mode;
        DxCheckResult(dev->device->GetDisplayMode(&mode), kSource, 108);
        return mode.Format;
    }
    // A target whose own format has no alpha is made only in the back buffer's format.
    static bool TargetCandidate(DxDevice* dev, uint32_t own, uint32_t format, uint32_t) {
        return DxTexFormatHasAlpha(own) || DxTex<DxTexApi>::D3dFormat(format) == dev->displayFormat;
    }
    // A render target without a format is logged and ends the process where an alpha target format
    // exists or its own format has no alpha; otherwise it becomes the placeholder.
    static bool LogTargetFormat(DxDevice* dev, uint32_t own) {
        return (dev->adapter.caps & DxCapsAlphaTargetFormat) || !DxTexFormatHasAlpha(own);
    }
    static HRESULT CreateTexture(DxDevice* dev, uint32_t w, uint32_t h, uint32_t levels, DWORD usage, D3DFORMAT f,
                                 D3DPOOL pool, IDirect3DTexture8** out) {
        return dev->device->CreateTexture(w, h, levels, usage, f, pool, out);
    }
    static HRESULT CreateCube(DxDevice* dev, uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                              IDirect3DCubeTexture8** out) {
        return dev->device->CreateCubeTexture(edge, levels, usage, f, pool, out);
    }
    // Room for the target first: managed copies, buffers and shaders go (outside a draw batch).
    static void BeforeTarget(DxDevice* dev) {
        dev->device->ResourceManagerDiscardBytes(0);
        if (!dev->batchOpen) {
            DxBufferDestroyAll(dev);
            DxReleaseShaders(dev);
        }
    }
    static bool RetryTarget(DxDevice*) { return false; }
    static HRESULT CopyTarget(DxDevice* dev, IDirect3DSurface8* from, IDirect3DSurface8* to) {
        return dev->device->CopyRects(from, nullptr, 0, to, nullptr);
    }
    static void RequestRebuild(DxDevice* dev) { DxDevRequestRebuild(dev); }
};

using Tex = DxTex<DxTexApi>;

uint32_t DxTextureD3dFormat(uint32_t f) { return Tex::D3dFormat(f); }
uint32_t DxTextureBytes(const DxTexture* t, uint32_t level) { return DxTexBytes(t, level); }
DxTexture* DxTextureFind(DxDevice* dev, uint32_t id) { return Tex::Find(dev, id); }
DxTexture* DxTextureCreate(DxDevice* dev, uint32_t id) { return Tex::Create(dev, id); }
void DxTextureQueryFormats(DxDevice* dev) { Tex::QueryFormats(dev); }
void DxTextureBind(DxDevice* dev, uint32_t count, const uint32_t* ids, float priority) {
    Tex::Bind(dev, count, ids, priority);
}
void DxTextureUnbindAll(DxDevice* dev) { Tex::UnbindAll(dev); }
void DxTexturePrefetch(DxDevice* dev, const GrDdiWantedTexturesRecord* r) { Tex::Prefetch(dev, r); }
void DxTextureUpdate(DxDevice* dev, const GrDdiCommand* record) { Tex::Update(dev, record); }
void DxTextureRelease(DxDevice* dev, uint32_t id) { Tex::Release(dev, id); }
bool DxTextureGetSize(DxDevice* dev, uint32_t id, uint32_t* width, uint32_t* height) {
    return Tex::GetSize(dev, id, width, height);
}
void DxTextureSetLodBias(DxDevice* dev, uint32_t bias) { Tex::SetLodBias(dev, bias); }
void DxTextureBudget(DxDevice* dev, uint32_t surfaceBytes) { Tex::Budget(dev, surfaceBytes); }
void DxTextureReleaseAll(DxDevice* dev, bool destroy) { Tex::ReleaseAll(dev, destroy); }
void DxTextureRecreate(DxDevice* dev) { Tex::Recreate(dev); }
uint32_t DxTextureGetTarget(DxDevice* dev, uint32_t id, bool readBack, bool mustBeTarget, uint32_t* format,
                            uint32_t* width, uint32_t* height, IDirect3DSurface8** surface) {
    return Tex::GetTarget(dev, id, readBack, mustBeTarget, format, width, height, surface);
}

} // namespace IDx8
