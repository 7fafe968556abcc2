// MapWaterBodies: the generated program and material tables of the water.
#include "Engine/Map/MapWaterBodies.h"

#include "Ed/EdError.h"

namespace {

#include "Engine/Map/MapWaterBodies.inc"

// The matrix fills four constant registers, so its name appears four times, once for each
// register.
const char* const kVertexNames[] = {"grWorldViewProj", "grWorldViewProj", "grWorldViewProj", "grWorldViewProj"};
const char* const kPixel1Names[] = {"waterPattern", "waterFresnel", "waterAbsorption"};
const char* const kPixel2Names[] = {"waterSpecularColor"};

// The position in this table is the index that MapWaterProgram takes. Each name count is written
// by hand and must equal the length of its name array.
const MapWaterProgramBytes kPrograms[4] = {
    {sizeof kWater_watervs1, kWater_watervs1, 4, kVertexNames},
    {sizeof kWater_waterps1, kWater_waterps1, 3, kPixel1Names},
    {sizeof kWater_watervs2, kWater_watervs2, 4, kVertexNames},
    {sizeof kWater_waterps2, kWater_waterps2, 1, kPixel2Names},
};
// No constant names here: a reader must go by the zero count, because the name pointer is null.
const MapWaterProgramBytes kStored = {kWater_waterBytes, kWater_water, 0, nullptr};

} // namespace

const MapWaterProgramBytes& MapWaterProgram(uint32_t index) {
    ED_ASSERT(index < 4, "MapWater", 10);
    return kPrograms[index];
}

const MapWaterProgramBytes& MapWaterStoredBody() { return kStored; }
