// Dx9ShaderBinary: precompiled shader containers (the "DX9S" chunk of a material made from
// programs) and the material shader of the precompiled kind.
//
// Container (offsets from the start of the record they belong to; a relative offset is an s32
// counted from the offset field itself; tags are four characters in file order):
//   +0 "DX9S", +4 u32 size of the rest, +8 u32 sampler record count, +12 rel sampler table
//   (one rel per record), +16 u32 shader count, +20 rel shader table (one rel per program
//   record, layout in Dx9ShaderCache.h), +24 u32 technique count, +28 rel technique table.
// Sampler record: +0 u32 texture index, +4 u32 block length in words, +8 rel sampler block.
// Technique: +0 "TECH", +4 unused, +8 rel name, +12 unused, +16 u32 pass count, +20 rel pass
//   table, +24 u16 lowest pixel-shader version, +26 u16 lowest vertex-shader version.
// Pass: +0 "PASS", +4 unused, +8 u32 render-state block length (0: none), +12 rel block,
//   +16 u32 sampler count, +20 rel sampler list (u32 sampler record indices), +24 u32 pixel
//   shader index, +28 u32 vertex shader index (not below the shader count: generated),
//   +32 u32 texture-coordinate count (at most 7), +36 rel coordinate words, +40 rel
//   texture-transform references, +44 u32 vertex key flags, +48 u32 pass flags.
//
// Containers come from material files: every offset, length, index, tag and token stream is
// checked before anything else reads them, and an invalid container is refused with a log
// line (the material is then drawn with fixed-function stages).
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Engine/Dx9/Dx9Shader.h"

constexpr uint32_t kDx9ContainerTag = 0x53395844u; // "DX9S" in file order
constexpr uint32_t kDx9TechniqueTag = 0x48434554u; // "TECH"
constexpr uint32_t kDx9PassTag = 0x53534150u;      // "PASS"

// True when the container may be read; otherwise the first fault is logged.
bool Dx9ValidateContainer(const void* container);

// The sampler block a pass uses after the anisotropic upgrade (maxAniso 0: none), appended to out.
void Dx9UpgradeSamplerBlock(const uint32_t* block, uint32_t length, uint32_t maxAniso, Array<uint32_t>* out);
