// Dx9ShaderCache: every Direct3D 9 shader object of a device, each created once: vertex shaders
// by the draw's request (shader key, vertex format, texture-coordinate words) or by precompiled
// vertex program, and precompiled programs interned by content, reference-counted and reached
// through small slot numbers. Generated shaders that Direct3D refuses are retried with fewer
// lights, then without haze.
//
// Program data (one shader of a precompiled container; offsets from the record's start, a
// relative offset counting from the offset field itself):
//   +0 u32 unused, +4 u32 size after these 8 bytes, +8 u32 token count (not 0),
//   +12 s32 relative offset of the tokens, +16 u32 constant count,
//   +20 s32 relative offset of the constant words (register | count << 16),
//   +24 s32 relative offset of the name table (one s32 relative offset per name).
// The caller has checked every offset and length (Dx9ShaderBinary); the cache trusts the data.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Engine/Dx9/Dx9Shader.h"

constexpr uint32_t kDx9NoProgram = 0xFFFFFFFFu;

Dx9ShaderCache* Dx9ShaderCacheCreate(Dx9Device* dev);
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);

// The vertex shader of a request (null when even the simplest form was refused) and its map;
// `writesFog` (optional) tells whether the shader writes the fog output (a precompiled program
// may not: its draws then have no fog value of their own).
IDirect3DVertexShader9* Dx9GetVertexShader(Dx9ShaderCache* cache, const Dx9ConstantMap** map, uint32_t programSlot,
                                           uint32_t key, uint32_t fvf, uint32_t wordCount, const uint32_t* words,
                                           uint32_t boneCount, bool* writesFog = nullptr);
// Whether shader tokens (version token first, end token last) write the fog output oFog.
bool Dx9TokensWriteFog(const uint32_t* tokens, uint32_t count);
// Interns a program and adds a reference: its slot.
uint32_t Dx9AddProgram(Dx9ShaderCache* cache, const void* programData);
// Drops a reference: the references left.
uint32_t Dx9ReleaseProgram(Dx9ShaderCache* cache, uint32_t slot);
// The pixel shader of a pixel program (made on first use; null when Direct3D refused it).
IDirect3DPixelShader9* Dx9GetPixelShader(Dx9ShaderCache* cache, const Dx9ConstantMap** map, uint32_t slot);

// The generator (Dx9ShaderGen.cpp): one complete vs_1_1 token stream and its constant map;
// false when the request cannot be written (its built-ins need more than c0-c52, or the
// literals of a skinned shader would reach the bone registers), which the cache treats like a
// refused shader.
bool Dx9GenerateVertexShader(Array<uint32_t>* tokens, Dx9ConstantMap* map, uint32_t key, uint32_t fvf,
                             uint32_t wordCount, const uint32_t* words, uint32_t boneCount);
