// DxPerfHud: the performance HUD (DxHudShare.h) on a Direct3D 8 device.
#include "Engine/Dx8/DxLocal.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/DxHudShare.h"

#include <new>

namespace IDx8 {

namespace {

constexpr char kSource[] = "DxPerfHud";

class HudSeam : public DxHudDevice {
public:
    explicit HudSeam(DxDevice* dev) : m_dev(dev) {}
    bool BackBufferSize(uint32_t* width, uint32_t* height) override {
        IDirect3DSurface8* bb = nullptr;
        if (FAILED(m_dev->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb)) || !bb) return false;
        D3DSURFACE_DESC d{};
        HRESULT hr = bb->GetDesc(&d);
        bb->Release();
        *width = d.Width;
        *height = d.Height;
        return SUCCEEDED(hr);
    }
    void* CreateTexture(uint32_t width, uint32_t height) override {
        IDirect3DTexture8* t = nullptr;
        if (FAILED(m_dev->device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t))) return nullptr;
        return t;
    }
    bool LockTexture(void* texture, void** bits, uint32_t* pitch) override {
        D3DLOCKED_RECT lr;
        if (FAILED(static_cast<IDirect3DTexture8*>(texture)->LockRect(0, &lr, nullptr, 0))) return false;
        *bits = lr.pBits;
        *pitch = static_cast<uint32_t>(lr.Pitch);
        return true;
    }
    void UnlockTexture(void* texture) override { static_cast<IDirect3DTexture8*>(texture)->UnlockRect(0); }
    void ReleaseTexture(void* texture) override { static_cast<IDirect3DTexture8*>(texture)->Release(); }
    bool BeginScene() override { return SUCCEEDED(m_dev->device->BeginScene()); }
    void EndScene() override {
        m_dev->device->SetTexture(0, nullptr);
        m_dev->device->EndScene();
    }
    void Draw(uint32_t primitive, uint32_t count, const void* vertices, uint32_t stride, uint32_t fvf,
              void* texture) override {
        IDirect3DDevice8* d = m_dev->device;
        if (fvf != m_dev->boundFvf) {
            d->SetVertexShader(fvf);
            m_dev->boundFvf = fvf;
            DxShaderForgetVertex(m_dev);
        }
        d->SetTexture(0, static_cast<IDirect3DTexture8*>(texture));
        d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive), count, vertices, stride);
    }

private:
    DxDevice* m_dev;
};

} // namespace

uint32_t DxPerfHudSetOn(DxDevice* dev, const GrDdiPerfOverlayRecord* r) {
    ED_ASSERT(dev->device, kSource, 100);
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    if (!dev->hudSeam) {
        void* mem = MemAlloc(sizeof(HudSeam), 0, kSource, 110);
        dev->hudSeam = new (mem) HudSeam(dev);
    }
    DxHudSetOn(&dev->perfHud, dev->hudSeam, r->show != 0);
    return GrDdiOk;
}

void DxPerfHudAddSample(DxDevice* dev, const GrDdiPerfGraphDataRecord* r) {
    DxHudAddSample(dev->perfHud, DxCallbacks(), dev->slot, r->graphId, r->samples);
}

void DxPerfHudReleaseGraph(DxDevice* dev, uint32_t graphId) { DxHudReleaseGraph(dev->perfHud, graphId); }

void DxPerfHudDraw(DxDevice* dev) {
    if (!dev->perfHud || !dev->perfHud->visible || dev->lost || !dev->device) return;
    DxSet2dStates(dev);
    DxHudDraw(dev->perfHud);
}

bool DxPerfHudWindowMessage(DxDevice* dev, uint32_t message, uintptr_t wparam) {
    return DxHudWindowMessage(dev->perfHud, DxCallbacks(), message, wparam);
}

void DxPerfHudDestroy(DxDevice* dev) {
    DxHudDestroy(&dev->perfHud);
    if (dev->hudSeam) {
        dev->hudSeam->~DxHudDevice();
        MemFree(dev->hudSeam);
        dev->hudSeam = nullptr;
    }
}

} // namespace IDx8
