// Window tests of the whole drawing stack: a device opened through the renderer on a Direct3D
// back end (type 3 unless given), with the renderer's parts installed.
#pragma once

#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Base/rtl/Handle.h"

#include <cstdint>

// The default device in a window whose back buffer is width x height; null when the back end
// refuses it or its settings.
inline HGrDevice Dx9StackOpenDevice(uint32_t width, uint32_t height, uint32_t backEnd = GrBackEndDx9) {
    Dx9DdiRegister();
    DxDdiRegister(); // the last resort of the automatic choice
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    GrFontInstall();
    HGrDevice device = GrDeviceCreate(backEnd, 0, HGrDevice::None);
    if (device == HGrDevice::None) return device;
    GrDeviceSetDefault(device);
    GrDeviceSetProperty(device, GrSettingsWindowed, GrPropWidth, width);
    GrDeviceSetProperty(device, GrSettingsWindowed, GrPropHeight, height);
    GrDeviceSelectSettings(device, GrSettingsWindowed);
    return GrDeviceApplySettings(device) ? device : HGrDevice::None;
}

// A window test harness (any class with the UI harness's device and window-size hooks) on the
// default device of a width x height window opened as above.
template <class Harness, uint32_t Width, uint32_t Height>
class Dx9StackWindow : public Harness {
public:
    HGrDevice OpenDevice() override { return Dx9StackOpenDevice(Width, Height); }
    void CloseDevice(HGrDevice d) override {
        if (d != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(d));
    }
    void WindowSize(uint32_t size[2]) const override {
        size[0] = Width;
        size[1] = Height;
    }
};
