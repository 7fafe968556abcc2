// EnvSkyBodies: the sky's shader programs and the four stored dome materials that stand in for
// program-built materials, built from Engine/Map/SkyBodies by scripts/sky-bodies.sh (checked by
// the build's tests). No state.
#pragma once

#include <cstdint>

struct EnvSkyProgramBytes {
    uint32_t size;            // bytes
    const void* words;
    uint32_t nameCount;       // constant names, one per constant register the program reads
    const char* const* names;
};

struct EnvSkyBody {
    uint32_t size; // bytes of the material file image
    const void* words;
};

// Programs 0 to 3 vertex (lower dome one, two entries; upper dome one, two), 4 and 5 pixel
// (one entry, two entries).
const EnvSkyProgramBytes& EnvSkyProgram(uint32_t index);
// Bodies: 0 lower dome one entry, 1 lower two, 2 upper one, 3 upper two.
const EnvSkyBody& EnvSkyMaterialBody(uint32_t index);
