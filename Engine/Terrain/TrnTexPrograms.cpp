// The terrain's program and material-body tables (built from Engine/Terrain/TrnBodies by
// scripts/terrain-bodies.sh).
#include "Engine/Terrain/TrnTexPrograms.h"

#include "Ed/EdError.h"

namespace ITerrain {

// Holds the lookup tables of the terrain's shaders: the constant names, four programs and eight
// material bodies. Programs and bodies are read by index through TrnTexProgram and TrnTexBody. The
// rows point at constant arrays from the included TrnTexBodies.inc, so a returned reference stays
// valid for the whole run.
const char* const TrnTexConstantNames[15] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale",
};

namespace {

#include "Engine/Terrain/TrnTexBodies.inc"

// The renderer's program types: 1 vertex, 0 pixel.
const TrnTexProgramData kPrograms[TrnTexProgramCount] = {
    {1, sizeof kTrn_vsfull, kTrn_vsfull},
    {1, sizeof kTrn_vslow, kTrn_vslow},
    {0, sizeof kTrn_psshinyhigh, kTrn_psshinyhigh},
    {0, sizeof kTrn_psshiny, kTrn_psshiny},
};
// Row order has to match the TrnTexBody values in the header, as the index is the only link
// between them. Sizes come from the Bytes constants, not from sizeof.
const TrnTexProgramData kBodies[TrnTexBodyCount] = {
    {0, kTrn_fullplain0Bytes, kTrn_fullplain0},       {0, kTrn_fullplain1Bytes, kTrn_fullplain1},
    {0, kTrn_fullshinyhighBytes, kTrn_fullshinyhigh}, {0, kTrn_fullshinyBytes, kTrn_fullshiny},
    {0, kTrn_lowplain0Bytes, kTrn_lowplain0},         {0, kTrn_lowplain1Bytes, kTrn_lowplain1},
    {0, kTrn_lowshinyhighBytes, kTrn_lowshinyhigh},   {0, kTrn_lowshinyBytes, kTrn_lowshiny},
};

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
