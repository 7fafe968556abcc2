// DxHudSeam: the HUD's device seam (DxHudShare.h) over a Direct3D device, for both back ends.
// `T` names the device record (fields device, perfHud, hudSeam, lost) and what differs:
//
//   using Device, Texture, Surface;
//   static constexpr const char* kSource;
//   HRESULT BackBuffer(Device*, Surface**);
//   HRESULT CreateTexture(Device*, w, h, Texture**);   A8R8G8B8, managed, one level
//   void SetFormat(Device*, fvf);                        fixed-function vertex format
//   void AfterScene(Device*);                            what the back end forgets after drawing
//
// A translation unit includes its back end's Direct3D header before this one.
#pragma once

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/DxHudShare.h"

#include <new>

template <class T>
class DxHudSeamOf : public DxHudDevice {
public:
    using Device = typename T::Device;
    explicit DxHudSeamOf(Device* dev) : m_dev(dev) {}
    bool BackBufferSize(uint32_t* width, uint32_t* height) override {
        typename T::Surface* bb = nullptr;
        if (FAILED(T::BackBuffer(m_dev, &bb)) || !bb) return false;
        D3DSURFACE_DESC d{};
        HRESULT hr = bb->GetDesc(&d);
        bb->Release();
        *width = d.Width;
        *height = d.Height;
        return SUCCEEDED(hr);
    }
    void* CreateTexture(uint32_t width, uint32_t height) override {
        typename T::Texture* t = nullptr;
        return FAILED(T::CreateTexture(m_dev, width, height, &t)) ? nullptr : t;
    }
    bool LockTexture(void* texture, void** bits, uint32_t* pitch) override {
        D3DLOCKED_RECT lr;
        if (FAILED(static_cast<typename T::Texture*>(texture)->LockRect(0, &lr, nullptr, 0))) return false;
        *bits = lr.pBits;
        *pitch = static_cast<uint32_t>(lr.Pitch);
        return true;
    }
    void UnlockTexture(void* texture) override { static_cast<typename T::Texture*>(texture)->UnlockRect(0); }
    void ReleaseTexture(void* texture) override { static_cast<typename T::Texture*>(texture)->Release(); }
    bool BeginScene() override { return SUCCEEDED(m_dev->device->BeginScene()); }
    void EndScene() override {
        m_dev->device->SetTexture(0, nullptr);
        m_dev->device->EndScene();
        T::AfterScene(m_dev);
    }
    void Draw(uint32_t primitive, uint32_t count, const void* vertices, uint32_t stride, uint32_t fvf,
              void* texture) override {
        T::SetFormat(m_dev, fvf);
        m_dev->device->SetTexture(0, static_cast<typename T::Texture*>(texture));
        m_dev->device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive), count, vertices, stride);
    }

    // Command 14 on a device: 2 while lost; the seam is made with the first command.
    static uint32_t SetOn(Device* dev, bool on) {
        ED_ASSERT(dev->device, T::kSource, 100);
        if (!dev->device) return GrDdiNoDevice;
        if (dev->lost) return GrDdiDeviceLost;
        if (!dev->hudSeam) {
            void* mem = MemAlloc(sizeof(DxHudSeamOf), 0, T::kSource, 110);
            dev->hudSeam = new (mem) DxHudSeamOf(dev);
        }
        DxHudSetOn(&dev->perfHud, dev->hudSeam, on);
        return GrDdiOk;
    }
    // The HUD and its seam go (before the Direct3D device).
    static void Destroy(Device* dev) {
        DxHudDestroy(&dev->perfHud);
        if (dev->hudSeam) {
            dev->hudSeam->~DxHudDevice();
            MemFree(dev->hudSeam);
            dev->hudSeam = nullptr;
        }
    }

private:
    Device* m_dev;
};
