// DxLocalTest: the test hooks on the Direct3D 8 back end's own records (DxLocal.h), for the back
// end's tests.
#pragma once

#include "Engine/Dx8/DxCompat.h"
#include "Engine/Dx8/DxLocal.h"

#include <cstdint>

namespace IDx8 {

// The vertex shader entries the device holds.
uint32_t DxShaderEntryCount(const DxDevice* dev);
// The texture record of an id, or null.
DxTexture* DxTextureFind(DxDevice* dev, uint32_t id);

// The derived rule table's row count.
uint32_t DxCompatRuleCount();

} // namespace IDx8
