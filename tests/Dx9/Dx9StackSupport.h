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
