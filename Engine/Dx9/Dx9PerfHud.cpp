// Dx9PerfHud: the performance HUD (DxHudShare.h) on a Direct3D 9 device.
#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/Dx9Shader.h"

#include "Engine/Dx9/DxHudSeam.h"

namespace {

// The Direct3D 9 half of the shared HUD code: DxHudSeamOf takes these types and static calls as
// its template argument, so the entry points below mostly just forward to it.
struct HudApi {
    using Device = Dx9Device;
    using Texture = IDirect3DTexture9;
    using Surface = IDirect3DSurface9;
    static constexpr const char* kSource = "Dx9PerfHud";
    static HRESULT BackBuffer(Dx9Device* dev, IDirect3DSurface9** out) {
        return dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, out);
    }
    static HRESULT CreateTexture(Dx9Device* dev, uint32_t w, uint32_t h, IDirect3DTexture9** out) {
        // One level in the managed pool: Direct3D keeps a system-memory copy, so the texture
        // survives a device reset.
        return dev->device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, out, nullptr);
    }
    // Fixed-function drawing: no vertex shader.
    static void SetFormat(Dx9Device* dev, uint32_t fvf) {
        dev->device->SetVertexShader(nullptr);
        // The cached pointer must follow the device, or Dx9SetupVertexShader would take its shader
        // as still bound and skip the call.
        dev->vertexShader = nullptr;
        dev->device->SetFVF(fvf);
    }
    // The draws set their vertex format anew.
    static void AfterScene(Dx9Device* dev) {
        // No draw uses this value as its format, so the comparison in Dx9SetupVertexShader fails
        // and the format is sent again.
        dev->currentFvf = 0xFFFFFFFFu;
        dev->boundFvf = 0;
    }
};

using Seam = DxHudSeamOf<HudApi>;

} // namespace

uint32_t Dx9PerfHudSetOn(Dx9Device* dev, const GrDdiPerfOverlayRecord* r) { return Seam::SetOn(dev, r->show != 0); }

void Dx9PerfHudAddSample(Dx9Device* dev, const GrDdiPerfGraphDataRecord* r) {
    DxHudAddSample(dev->perfHud, Dx9Callbacks(), dev->slot, r->graphId, r->samples);
}

void Dx9PerfHudReleaseGraph(Dx9Device* dev, uint32_t graphId) { DxHudReleaseGraph(dev->perfHud, graphId); }

void Dx9PerfHudDraw(Dx9Device* dev) {
    if (!dev->perfHud || !dev->perfHud->visible || dev->lost || !dev->device) return;
    // Goes through the state cache, so the next material's blocks undo these states by themselves.
    Dx9Set2dStates(dev);
    DxHudDraw(dev->perfHud);
}

bool Dx9PerfHudWindowMessage(Dx9Device* dev, uint32_t message, uintptr_t wparam) {
    return DxHudWindowMessage(dev->perfHud, Dx9Callbacks(), message, wparam);
}

void Dx9PerfHudDestroy(Dx9Device* dev) { Seam::Destroy(dev); }
