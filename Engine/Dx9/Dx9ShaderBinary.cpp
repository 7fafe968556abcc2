// Dx9ShaderBinary: precompiled shader containers.
#include "Engine/Dx9/Dx9ShaderStage.h"

Dx9MaterialShader* Dx9ProgramShaderCreate(Dx9Device*, uint32_t) { return nullptr; }
