// DxLight: the 32 light slots of a Direct3D 8 device. Each light command is kept as a D3DLIGHT8
// and handed to the device for fixed-function draws; vertex-shader draws read the same table
// into their light constants.
#include "Engine/Dx8/DxLocal.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cstring>

namespace IDx8 {

namespace {

constexpr char kSource[] = "DxLight";
constexpr float kFar = 1e19f;

uint32_t HighestBit(uint32_t v) { return 31u - static_cast<uint32_t>(__builtin_clz(v)); }

} // namespace

void DxLightForget(DxDevice* dev) {
    dev->lightsEnabled = 0;
    dev->lightsLoaded = 0;
    dev->lightsDir = 0;
    dev->lightsPoint = 0;
    dev->lighting = 1; // a new or reset device lights its draws
}

uint32_t DxLightSet(DxDevice* dev, const GrDdiLight* light) {
    // A device whose every creation was refused is lost without a Direct3D device.
    if (dev->lost) return GrDdiDeviceLost;
    ED_ASSERT(dev->device != nullptr, kSource, 100);
    // The renderer hands out 32 slots.
    ED_ASSERT(light->slot < 32, kSource, 110);
    float w[12];
    std::memcpy(w, light->words, sizeof w);
    bool directional = light->words[0] == 0;
    if (directional && w[7] == 0.0f && w[8] == 0.0f && w[9] == 0.0f) {
        // Directions come from model files: a light going nowhere is not sent, the slot keeps
        // what it held.
        LogPrintfA(2, "DxLight: directional light of slot %u has no direction\n", light->slot);
        return GrDdiOk;
    }
    D3DLIGHT8 l{};
    l.Type = directional ? D3DLIGHT_DIRECTIONAL : D3DLIGHT_POINT;
    l.Diffuse = D3DCOLORVALUE{w[3], w[2], w[1], 0.0f}; // colours arrive blue, green, red
    l.Ambient = D3DCOLORVALUE{w[6], w[5], w[4], 0.0f};
    if (directional) l.Direction = D3DVECTOR{w[7], w[8], w[9]};
    else l.Position = D3DVECTOR{w[7], w[8], w[9]};
    if (!directional && w[10] < kFar) {
        l.Range = w[11] > kFar ? kFar : w[11];
        l.Attenuation1 = 32.0f / w[11];
    } else {
        l.Range = kFar;
        l.Attenuation0 = 1.0f;
    }
    DxCheckResult(dev->device->SetLight(light->slot, &l), kSource, 130);
    dev->lights[light->slot] = l;
    dev->lightsLoaded &= ~(1u << light->slot);
    return GrDdiOk;
}

void DxLightEnableFixed(DxDevice* dev, bool lit, uint32_t mask) {
    if (dev->lighting != static_cast<uint32_t>(lit)) {
        DxCheckResult(dev->device->SetRenderState(D3DRS_LIGHTING, lit), kSource, 150);
        dev->lighting = lit;
    }
    if (!lit) return;
    while (uint32_t diff = mask ^ dev->lightsEnabled) {
        uint32_t slot = HighestBit(diff);
        bool on = mask >> slot & 1;
        DxCheckResult(dev->device->LightEnable(slot, on), kSource, 155);
        dev->lightsEnabled ^= 1u << slot;
    }
}

void DxLightLoadConstants(DxDevice* dev, uint32_t mask, uint32_t* dirCount, uint32_t* pointCount) {
    if (mask != dev->lightsLoaded) {
        dev->lightsLoaded = mask;
        uint32_t dir = 0, point = 0;
        float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (uint32_t m = mask; m; m &= ~(1u << HighestBit(m))) {
            const D3DLIGHT8& l = dev->lights[HighestBit(m)];
            if (l.Type == D3DLIGHT_DIRECTIONAL) {
                if (dir < 8) {
                    const float d[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
                    const float c[4] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, 0.0f};
                    DxStageConstant(dev, 18 + dir, 1, d);
                    DxStageConstant(dev, 26 + dir, 1, c);
                    ++dir;
                }
            } else if (l.Type == D3DLIGHT_POINT) {
                if (point < 8) {
                    const float p[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f / l.Attenuation1};
                    const float c[4] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Range};
                    DxStageConstant(dev, 34 + point, 1, p);
                    DxStageConstant(dev, 42 + point, 1, c);
                    ++point;
                }
            }
            ambient[0] += l.Ambient.r;
            ambient[1] += l.Ambient.g;
            ambient[2] += l.Ambient.b;
        }
        DxStageConstant(dev, 17, 1, ambient);
        dev->lightsDir = dir;
        dev->lightsPoint = point;
    }
    *dirCount = dev->lightsDir;
    *pointCount = dev->lightsPoint;
}

} // namespace IDx8
