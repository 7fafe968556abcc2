// MdlBodies: the compiled-in material bodies of the model code (material files held in memory,
// built from Engine/Model/MdlBodies by scripts/model-bodies.sh): the shaded two-layer bodies
// A-E of texture groups with a shader kind, and the impostor picture.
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
