// Dx9PerfHud: the performance HUD (DxHudShare.h) on a Direct3D 9 device.
#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/Dx9Shader.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/DxHudShare.h"

#include <new>

namespace {

constexpr char kSource[] = "Dx9PerfHud";

class HudSeam : public DxHudDevice {
public:
    explicit HudSeam(Dx9Device* dev) : m_dev(dev) {}
    bool BackBufferSize(uint32_t* width, uint32_t* height) override {
        IDirect3DSurface9* bb = nullptr;
        if (FAILED(m_dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) || !bb) return false;
        D3DSURFACE_DESC d{};
        HRESULT hr = bb->GetDesc(&d);
        bb->Release();
        *width = d.Width;
        *height = d.Height;
        return SUCCEEDED(hr);
    }
    void* CreateTexture(uint32_t width, uint32_t height) override {
        IDirect3DTexture9* t = nullptr;
        if (FAILED(m_dev->device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr)))
            return nullptr;
        return t;
    }
    bool LockTexture(void* texture, void** bits, uint32_t* pitch) override {
        D3DLOCKED_RECT lr;
        if (FAILED(static_cast<IDirect3DTexture9*>(texture)->LockRect(0, &lr, nullptr, 0))) return false;
        *bits = lr.pBits;
        *pitch = static_cast<uint32_t>(lr.Pitch);
        return true;
    }
    void UnlockTexture(void* texture) override { static_cast<IDirect3DTexture9*>(texture)->UnlockRect(0); }
    void ReleaseTexture(void* texture) override { static_cast<IDirect3DTexture9*>(texture)->Release(); }
    bool BeginScene() override {
        if (FAILED(m_dev->device->BeginScene())) return false;
        // Fixed-function drawing: no shaders; the vertex format is forgotten afterwards.
        m_dev->device->SetVertexShader(nullptr);
        m_dev->vertexShader = nullptr;
        return true;
    }
    void EndScene() override {
        m_dev->device->SetTexture(0, nullptr);
        m_dev->device->EndScene();
        m_dev->currentFvf = 0xFFFFFFFFu;
        m_dev->boundFvf = 0;
    }
    void Draw(uint32_t primitive, uint32_t count, const void* vertices, uint32_t stride, uint32_t fvf,
              void* texture) override {
        IDirect3DDevice9* d = m_dev->device;
        d->SetFVF(fvf);
        d->SetTexture(0, static_cast<IDirect3DTexture9*>(texture));
        d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive), count, vertices, stride);
    }

private:
    Dx9Device* m_dev;
};

} // namespace

uint32_t Dx9PerfHudSetOn(Dx9Device* dev, const GrDdiPerfOverlayRecord* r) {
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

void Dx9PerfHudAddSample(Dx9Device* dev, const GrDdiPerfGraphDataRecord* r) {
    DxHudAddSample(dev->perfHud, Dx9Callbacks(), dev->slot, r->graphId, r->samples);
}

void Dx9PerfHudReleaseGraph(Dx9Device* dev, uint32_t graphId) { DxHudReleaseGraph(dev->perfHud, graphId); }

void Dx9PerfHudDraw(Dx9Device* dev) {
    if (!dev->perfHud || !dev->perfHud->visible || dev->lost || !dev->device) return;
    Dx9Set2dStates(dev);
    DxHudDraw(dev->perfHud);
}

bool Dx9PerfHudWindowMessage(Dx9Device* dev, uint32_t message, uintptr_t wparam) {
    return DxHudWindowMessage(dev->perfHud, Dx9Callbacks(), message, wparam);
}

void Dx9PerfHudDestroy(Dx9Device* dev) {
    DxHudDestroy(&dev->perfHud);
    if (dev->hudSeam) {
        dev->hudSeam->~DxHudDevice();
        MemFree(dev->hudSeam);
        dev->hudSeam = nullptr;
    }
}
