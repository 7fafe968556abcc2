// TrnTexPrograms: the terrain's compiled shader programs and stored material bodies, by index,
// generated from Engine/Terrain/TrnBodies by scripts/terrain-bodies.sh (TrnTexBodies.inc; the
// build's tests check that it is current). The full and low plain bodies carry a precompiled
// shader container besides their stages. An entry of size 0 is not available: the material
// chain then takes its next variant. No state.
#pragma once

#include <cstdint>

namespace ITerrain {

struct TrnTexProgramData {
    uint32_t type; // the renderer's program type (GrMaterialProgramCreate); unused for bodies
    uint32_t size; // bytes
    const void* data;
};

enum : uint32_t {
    TrnTexVsFull,      // full detail: three atlas layers under the light texture
    TrnTexVsLow,       // low detail: colour under the light texture
    TrnTexPsShinyHigh, // shiny pass with the shiny texture and the cube map
    TrnTexPsShiny,     // shiny pass with the cube map
    TrnTexProgramCount
};
enum : uint32_t {
    TrnTexBodyFullPlain0,
    TrnTexBodyFullPlain1,
    TrnTexBodyFullShinyHigh,
    TrnTexBodyFullShiny,
    TrnTexBodyLowPlain0,
    TrnTexBodyLowPlain1,
    TrnTexBodyLowShinyHigh,
    TrnTexBodyLowShiny,
    TrnTexBodyCount
};

// The named constants every terrain program is given.
extern const char* const TrnTexConstantNames[15];
constexpr uint32_t TrnTexConstantNameCount = 15;

const TrnTexProgramData& TrnTexProgram(uint32_t index);
const TrnTexProgramData& TrnTexBody(uint32_t index);

} // namespace ITerrain
