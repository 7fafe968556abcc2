// Dx9LocalTest: the test hooks on the Direct3D 9 back end's own records (Dx9Local.h), for the back
// end's tests.
#pragma once

#include "Engine/Dx9/Dx9Local.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9Tex.h"

#include <cstdint>

// The device record in a slot, or null (for the back end's own tests).
Dx9Device* Dx9DdiGetDevice(uint32_t slot);

// The texture object of an id, or null.
Dx9Texture* Dx9TextureFind(Dx9Device* dev, uint32_t id);

// Creates the object of an id on first use (the table entry must be empty).
Dx9Texture* Dx9TextureCreate(Dx9Device* dev, uint32_t id);

// The content hash by which programs are interned.
uint32_t Dx9ProgramContentHash(const void* programData);

// True when the slot holds a program of that kind (1 pixel, 0 vertex).
bool Dx9ProgramIsKind(const Dx9ShaderCache* cache, uint32_t slot, uint32_t kind);

// For tests: vertex shaders held and program slots in use.
uint32_t Dx9ShaderCacheVertexShaderCount(const Dx9ShaderCache* cache);
uint32_t Dx9ShaderCacheProgramCount(const Dx9ShaderCache* cache);

// The name of a built-in constant id.
const char* Dx9BuiltinConstantName(uint32_t id);
