// The terrain's program and material-body tables.
#include "Engine/Terrain/TrnTexPrograms.h"

#include "Ed/EdError.h"

namespace ITerrain {

const char* const TrnTexConstantNames[15] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale",
};

namespace {

// Not built yet: every variant falls back to the renderer's stage materials.
const TrnTexProgramData kPrograms[TrnTexProgramCount] = {};
const TrnTexProgramData kBodies[TrnTexBodyCount] = {};

} // namespace

const TrnTexProgramData& TrnTexProgram(uint32_t index) {
    ED_ASSERT(index < TrnTexProgramCount, "TrnTexPrograms", 10);
    return kPrograms[index];
}

const TrnTexProgramData& TrnTexBody(uint32_t index) {
    ED_ASSERT(index < TrnTexBodyCount, "TrnTexPrograms", 20);
    return kBodies[index];
}

} // namespace ITerrain
