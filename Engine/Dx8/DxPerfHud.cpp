// DxPerfHud: the performance HUD (DxHudShare.h) on a Direct3D 8 device.
#include "Engine/Dx8/DxLocal.h"

#include "Engine/Dx9/DxHudSeam.h"

namespace IDx8 {

namespace {

// Gives the shared HUD template the Direct3D 8 calls it needs and passes the back end's HUD
// operations on to the shared code. Switching on and destroying go through the seam; samples,
// graph release, drawing and window messages go straight to the shared functions with the device's
// HUD list.
struct HudApi {
    using Device = DxDevice;
    using Texture = IDirect3DTexture8;
    using Surface = IDirect3DSurface8;
    static constexpr const char* kSource = "DxPerfHud";
    static HRESULT BackBuffer(DxDevice* dev, IDirect3DSurface8** out) {
        return dev->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, out);
    }
    static HRESULT CreateTexture(DxDevice* dev, uint32_t w, uint32_t h, IDirect3DTexture8** out) {
        return dev->device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, out);
    }
    // Direct3D 8 sets the vertex format as the vertex shader: the draws' caches follow.
    static void SetFormat(DxDevice* dev, uint32_t fvf) {
        // The FVF cache is shared with the draws, so a format they left bound is not sent again.
        if (fvf == dev->boundFvf) return;
        dev->device->SetVertexShader(fvf);
        dev->boundFvf = fvf;
        // Without this, DxVertexShaderSelect would take its last handle as still bound and skip
        // SetVertexShader.
        DxShaderForgetVertex(dev);
    }
    static void AfterScene(DxDevice*) {}
};

using Seam = DxHudSeamOf<HudApi>;

} // namespace

uint32_t DxPerfHudSetOn(DxDevice* dev, const GrDdiPerfOverlayRecord* r) { return Seam::SetOn(dev, r->show != 0); }

void DxPerfHudAddSample(DxDevice* dev, const GrDdiPerfGraphDataRecord* r) {
    DxHudAddSample(dev->perfHud, DxCallbacks(), dev->slot, r->graphId, r->samples);
}

void DxPerfHudReleaseGraph(DxDevice* dev, uint32_t graphId) { DxHudReleaseGraph(dev->perfHud, graphId); }

void DxPerfHudDraw(DxDevice* dev) {
    // The list is null until the HUD is first switched on.
    if (!dev->perfHud || !dev->perfHud->visible || dev->lost || !dev->device) return;
    DxSet2dStates(dev);
    DxHudDraw(dev->perfHud);
}

bool DxPerfHudWindowMessage(DxDevice* dev, uint32_t message, uintptr_t wparam) {
    return DxHudWindowMessage(dev->perfHud, DxCallbacks(), message, wparam);
}

void DxPerfHudDestroy(DxDevice* dev) { Seam::Destroy(dev); }

} // namespace IDx8
