// The chunk texture steps of the terrain's texture task (the driver runs them in order, each
// charging its own cost against the task budget and declining, with nothing changed, when the
// budget is too small):
//   0 begin (corner codes)            1 shadow: expand the chunk's shadow mask (TrnTexShadowStep)
//   2 light slices, then the DXT5 light image (TrnTexLightStep)
//   3 low-detail blend slices into the DXT1 image (TrnTexBlendLoStep)
//   4 the remaining mip levels of the DXT1 image (TrnTexMipsStep)
//   5 finish: the chunk's textures and material (TrnTexFinishFull / TrnTexFinishLow)
// Full-detail chunks go from step 2 to step 5. The task's extra word is the progress word of
// the running step. Main thread only.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

namespace ITerrain {

class CTerrain;
class TrnChunk;
struct TrnTex;
struct TextureTask;

// ---- Light cell kernels ----------------------------------------------------------------------
// One cell of a light texture: base values interpolated across the cell's texels, the shadow
// value blended in by the shadowed samples that weigh on each texel.
struct TrnLightCell {
    uint32_t shadow;
    uint32_t corner[4];  // (x0 y0), (x1 y0), (x0 y1), (x1 y1)
    const uint8_t* rows; // the cell's 8 sample rows (MSB first), 34 bytes apart, with neighbours
    uint8_t* out;        // the cell's first texel
    uint32_t pitch;
};
using TrnLightKernel = void (*)(const TrnLightCell* cell);
// By texture level: 8 x 8, 4 x 4, 2 x 2 and 1 x 1 texels a cell.
extern const TrnLightKernel TrnLightKernels[4];
// Set bits of each byte value.
extern const uint8_t TrnBitCount[256];

// ---- Light and shadow ------------------------------------------------------------------------
uint32_t TrnTexShadowStep(TrnTex* tex, CTerrain* terrain, TextureTask* task, int32_t* budget);
uint32_t TrnTexLightStep(TrnTex* tex, CTerrain* terrain, TextureTask* task, int32_t* budget);
// A DXT5 block of 16 light values (alpha = 255 - light) whose colour half is the light colour word.
void TrnTexEncodeLightBlock(const uint8_t values[16], uint32_t colorWord, uint8_t out[16]);

// ---- Low-detail texture ----------------------------------------------------------------------
uint32_t TrnTexBlendLoStep(TrnTex* tex, CTerrain* terrain, TextureTask* task, int32_t* budget);
uint32_t TrnTexMipsStep(TrnTex* tex, CTerrain* terrain, TextureTask* task, int32_t* budget);
// Composes one cell at source level d (< 4) into dest: w x w blocks, chunkRow blocks a row.
void TrnTexLoCell(TrnTex* tex, const CTerrain* terrain, uint32_t d, const uint8_t materials[4], uint32_t code,
                  uint32_t w, uint32_t chunkRow, uint32_t rotation, uint8_t* dest);

// ---- Finish, materials and constants ---------------------------------------------------------
uint32_t TrnTexFinishFull(TrnTex* tex, CTerrain* terrain, TextureTask* task, int32_t* budget);
uint32_t TrnTexFinishLow(TrnTex* tex, CTerrain* terrain, TextureTask* task, int32_t* budget);
void TrnTexSendShinyConstants(const TrnTex* tex);
// Colours as bytes (blue, green, red) in their low three bytes; intensities as floats.
void TrnTexSetFrameLight(uint32_t lightColor, float lightIntensity, uint32_t ambientColor, float ambientIntensity,
                         const float direction[3]);
// The environment cube map of a shiny chunk at a point (null: a grey solid cube stands in).
using TrnCubeMapFn = HGrTexture (*)(float x, float y, float z);
void TrnTexSetCubeMapSource(TrnCubeMapFn fn);

} // namespace ITerrain
