// EnvSkyBodies: the generated program and material tables of the sky.
#include "Engine/Map/EnvSkyBodies.h"

#include "Ed/EdError.h"

namespace {

#include "Engine/Map/EnvSkyBodies.inc"

// A name stands for one register, so a constant that spans four registers is listed four times.
// With the three single ones that makes the 7 given in kPrograms.
const char* const kLowerNames[] = {"grWorldViewProjT0", "grWorldViewProjT0", "grWorldViewProjT0", "grWorldViewProjT0",
                                   "skyCloudScroll1",   "skyHazeScale",      "grFogColor"};
const char* const kLower2Names[] = {"grWorldViewProjT1", "grWorldViewProjT1", "grWorldViewProjT1", "grWorldViewProjT1",
                                    "skyCloudScroll1",   "skyHazeScale",      "grFogColor"};
// Both upper dome vertex programs share this table, while the two lower ones read different
// transforms (T0 and T1) and need a table each.
const char* const kUpperNames[] = {"grWorldViewProjT2", "grWorldViewProjT2", "grWorldViewProjT2", "grWorldViewProjT2",
                                   "skyCloudScroll2",   "skyHazeScale"};
const char* const kPixel1Names[] = {"grFogColor"};
const char* const kPixel2Names[] = {"skyBlendWeights0", "skyBlendWeights1"};

// The sizes follow the included arrays through sizeof, but the name counts are typed by hand:
// change one together with its table, or a reader of names would run past its end.
const EnvSkyProgramBytes kPrograms[6] = {
    {sizeof kSky_skyvs1, kSky_skyvs1, 7, kLowerNames},  {sizeof kSky_skyvs2, kSky_skyvs2, 7, kLower2Names},
    {sizeof kSky_skyvs3, kSky_skyvs3, 6, kUpperNames},  {sizeof kSky_skyvs4, kSky_skyvs4, 6, kUpperNames},
    {sizeof kSky_skyps1, kSky_skyps1, 1, kPixel1Names}, {sizeof kSky_skyps2, kSky_skyps2, 2, kPixel2Names},
};
const EnvSkyBody kBodies[4] = {
    {kSky_sky_lower1_bytes, kSky_sky_lower1},
    {kSky_sky_lower2_bytes, kSky_sky_lower2},
    {kSky_sky_upper1_bytes, kSky_sky_upper1},
    {kSky_sky_upper2_bytes, kSky_sky_upper2},
};

} // namespace

const EnvSkyProgramBytes& EnvSkyProgram(uint32_t index) {
    ED_ASSERT(index < 6, "EnvApi", 300);
    return kPrograms[index];
}

const EnvSkyBody& EnvSkyMaterialBody(uint32_t index) {
    ED_ASSERT(index < 4, "EnvApi", 301);
    return kBodies[index];
}
