// Dx9ShaderStage: the fixed-function material shader. The renderer compiles each pass of a
// material into stage records (nine u32 per texture stage, the last record describing the
// frame-buffer blend); this module turns them into one texture-stage block and one sampler
// block per stage, a render-state block, the texture-coordinate words of the generated vertex
// shader and the texture bindings of the draw.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Engine/Dx9/Dx9Shader.h"

// A stage record as the renderer writes it.
using Dx9StageRecord = DxStageRecord;


// Creates the fixed-function shader of a material (it enters itself in the device's table).
Dx9MaterialShader* Dx9StageShaderCreate(Dx9Device* dev, uint32_t materialId);

// The pass data of n records (n >= 2) appended to out: false when the pass cannot be built
// (the caller drops what was appended).
bool Dx9StageBuildPass(Dx9Device* dev, const Dx9StageRecord* records, uint32_t n, uint32_t materialFlags,
                       bool firstPass, Array<uint32_t>* out);
// The fog colour a blend mode wants while haze is on (hazeColor for the modes that keep it).
uint32_t Dx9StageHazeColor(uint32_t blendMode, uint32_t hazeColor);

// The precompiled kind (Dx9ShaderBinary.cpp): null when the material has no usable container.
Dx9MaterialShader* Dx9ProgramShaderCreate(Dx9Device* dev, uint32_t materialId);
