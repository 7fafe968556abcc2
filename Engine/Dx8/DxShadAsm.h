// DxShadAsm: the shader programs of the Direct3D 8 back end as token streams (vertex shader 1.1
// and pixel shader 1.1), written without parsing any text: vertex shaders generated from the
// 21-word shader key out of fixed fragments (position, skinning, lights, colour, fog, texture
// coordinates), material vertex programs linked (named constants placed, the four macros
// expanded into the same fragments) and material pixel programs linked. Each build also gives
// the constant map (constant id -> register, sorted by register) and, for vertex shaders, the
// constant-set flags that tell the draw which matrices to stage.
//
// Programs from callers and material files are outside data: a wrong version word, a name
// index beyond the list, a macro in a pixel program, a register beyond its bank or an operand
// past the end of the stream refuses the program with a log line (result false); the
// generator's own limits are assertions.
//
// Threads: the back end's thread (the constant-usage table is process-wide), no lock.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

namespace IDx8 {

// The shader key: 21 words, compared and hashed as 84 bytes.
struct DxShaderKey {
    uint32_t secondColor;    // 0: material flag 0x800
    uint32_t fvf;            // 1: the Direct3D vertex format code
    uint32_t hazeMode;       // 2: 0 haze, 1 haze and height haze, 2 none
    uint32_t dirLights;      // 3
    uint32_t pointLights;    // 4
    uint32_t farPlane;       // 5: material flag 0x8000, depth written equal to w
    uint32_t texSource[7];   // 6-12: set index, or 0x10000 / 0x20000 / 0x30000
    uint32_t texTransform[7]; // 13-19: count in the low bits, 0x100 projected
    uint32_t program;        // 20: vertex program id, 0xFFFFFFFF when generated
};
static_assert(sizeof(DxShaderKey) == 84, "21 words");

// Texture-coordinate sources beyond the vertex's own sets.
enum : uint32_t {
    DxTexCameraNormal = 0x10000,
    DxTexCameraPosition = 0x20000,
    DxTexReflection = 0x30000,
};

// Constant-set flags: the matrices the draw stages for a shader.
enum : uint32_t {
    DxSetCamera = 0x01,
    DxSetView = 0x02,
    DxSetViewProj = 0x04,
    DxSetWorld = 0x08,
    DxSetWorldView = 0x10,
    DxSetWorldViewProj = 0x20,
};

// A material program as the renderer hands it over: its words (byteSize bytes) and the names
// its constant operands index.
struct DxProgramSource {
    uint32_t byteSize;
    const uint32_t* words;
    uint32_t nameCount;
    const char* const* names;
};

// The id of a named constant: 0-95 built in ("gr" names), else 96 + the renderer's constant id
// (registered with one register on first use through `registerName`; 96 when it is null).
using DxConstantRegisterProc = uint32_t (*)(const char* name, uint32_t registers);
uint32_t DxShadAsmFindConstant(const char* name, DxConstantRegisterProc registerName);

// Builds the vertex shader of a key: generated when key.program is 0xFFFFFFFF, else linked from
// `program`. Tokens and the constant map (pairs id, register) are appended to the arrays given
// (emptied first). False when a linked program is refused.
bool DxShadAsmBuildVertex(uint32_t caps, const DxShaderKey& key, uint32_t textureFlag, const DxProgramSource* program,
                          DxConstantRegisterProc registerName, Array<uint32_t>* tokens, Array<uint32_t>* map,
                          uint32_t* setFlags);

// Links a pixel program; false (logged) when refused.
bool DxShadAsmLinkPixel(const DxProgramSource& program, DxConstantRegisterProc registerName, Array<uint32_t>* tokens,
                        Array<uint32_t>* map);

// Token encoding.
enum : uint32_t {
    DxTokVs11 = 0xFFFE0101,
    DxTokPs11 = 0xFFFF0101,
    DxTokEnd = 0x0000FFFF,
    DxOpMov = 1, DxOpAdd = 2, DxOpMad = 4, DxOpMul = 5, DxOpRcp = 6, DxOpRsq = 7,
    DxOpDp3 = 8, DxOpDp4 = 9, DxOpMin = 10, DxOpMax = 11, DxOpSlt = 12,
    DxRegTemp = 0, DxRegInput = 1, DxRegConst = 2, DxRegAddr = 3, DxRegRast = 4, DxRegColor = 5, DxRegTexCoord = 6,
    DxMaskX = 0x10000, DxMaskY = 0x20000, DxMaskZ = 0x40000, DxMaskW = 0x80000, DxMaskAll = 0xF0000,
    DxSwXyzw = 0xE4, DxSwX = 0x00, DxSwY = 0x55, DxSwZ = 0xAA, DxSwW = 0xFF,
    DxRelative = 0x2000,
    DxMacroFog = 0xF000, DxMacroTexCoords = 0xF001, DxMacroWorldPosition = 0xF002, DxMacroWorldNormal = 0xF003,
};
constexpr uint32_t DxTokDst(uint32_t type, uint32_t reg, uint32_t mask) { return 0x80000000u | type << 28 | mask | reg; }
constexpr uint32_t DxTokSrc(uint32_t type, uint32_t reg, uint32_t swizzle = DxSwXyzw, bool negate = false) {
    return 0x80000000u | type << 28 | swizzle << 16 | (negate ? 1u << 24 : 0u) | reg;
}

} // namespace IDx8
