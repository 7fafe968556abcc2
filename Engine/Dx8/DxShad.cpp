// DxShad: the vertex shaders of the Direct3D 8 back end and their constants: the staging array
// of 96 registers that the built-in constant values are written into, the reset after every
// device creation or reset, and the release of programs' shaders.
#include "Engine/Dx8/DxLocal.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace IDx8 {

namespace {

constexpr char kSource[] = "DxShad";
constexpr uint32_t kStagedRegisters = 96;

} // namespace

void DxStageConstant(DxDevice* dev, uint32_t first, uint32_t count, const float* values) {
    ED_ASSERT(count == 1 || count == 3 || count == 4, kSource, 100);
    if (first + count > dev->staging.Count()) dev->staging.Extend(first + count, true);
    MemCopy(dev->staging[first].v, values, count * 16);
}

void DxShaderReset(DxDevice* dev) {
    MemZero(dev->psConstants, sizeof dev->psConstants);
    if (dev->staging.Count() < kStagedRegisters) dev->staging.Extend(kStagedRegisters, true);
    const float zhot[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float scale = (dev->adapter.caps & DxCapsUbyte4) ? 3.0f : 768.0f;
    const float blend[4] = {scale, scale, scale, scale};
    DxStageConstant(dev, 71, 1, zhot);
    DxStageConstant(dev, 72, 1, half);
    DxStageConstant(dev, 73, 1, one);
    DxStageConstant(dev, 74, 1, blend);
    DxStageConstant(dev, 70, 1, one);
}

void DxReleaseShaders(DxDevice* dev) {
    MemZero(dev->psConstants, sizeof dev->psConstants);
    MemZero(dev->vsConstants, sizeof dev->vsConstants);
}

void DxShaderDestroy(DxDevice* dev) { DxReleaseShaders(dev); }

void DxReleasePixelShader(DxDevice*, uint32_t) {}

void DxReleaseVertexShaders(DxDevice*, uint32_t) {}

} // namespace IDx8
