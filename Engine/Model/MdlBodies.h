// MdlBodies: the compiled-in material bodies of the model code (material files held in memory,
// built from Engine/Model/MdlBodies by scripts/model-bodies.sh): the shaded two-layer bodies
// A-E of texture groups with a shader kind, the impostor picture, and the pixel program of
// two-texture shaded groups on devices that build materials from programs.
#pragma once

#include <cstdint>

enum ModelBody : uint32_t {
    kModelBodyShadedA, // 2 textures
    kModelBodyShadedB, // 2 textures, sort order 2
    kModelBodyShadedC, // 2 textures, doubled lighting
    kModelBodyShadedD, // 3 textures whose third operation is 14, doubled lighting
    kModelBodyShadedE, // 2 textures, sort order 2, doubled lighting
    kModelBodyImpostor,
    kModelBodyCount,
};

// The body's bytes and size.
const uint8_t* ModelBodyData(ModelBody body, uint32_t* size);

// The pixel program (renderer program type 0) of two-texture shaded groups: its token stream and
// the names of the shader constants, one per constant register (c0 first).
struct ModelProgramBytes {
    uint32_t size;
    const uint8_t* data;
    uint32_t nameCount;
    const char* const* names;
};
const ModelProgramBytes& ModelShadedProgram();
