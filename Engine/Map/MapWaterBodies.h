// MapWaterBodies: the water's shader programs of kinds 3 and 4 and the stored material that
// stands in for them on devices without pixel programs, built from Engine/Map/WaterBodies by
// scripts/water-bodies.sh (checked by the build's tests). No state.
#pragma once

#include <cstdint>

struct MapWaterProgramBytes {
    uint32_t size;            // bytes
    const void* words;
    uint32_t nameCount;       // constant names, one per constant register the program reads
    const char* const* names;
};

// Program 0 first vertex, 1 first pixel, 2 second vertex, 3 second pixel.
const MapWaterProgramBytes& MapWaterProgram(uint32_t index);
// The stored material (a material file image) of kinds 3 and 4 on devices without capability
// 0x200 (Direct3D 9): a technique of its own with a fixed-function stage behind it.
const MapWaterProgramBytes& MapWaterStoredBody();
