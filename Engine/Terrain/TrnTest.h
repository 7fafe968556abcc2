// TrnTest: test-only hooks of the terrain.
#pragma once

#include "Engine/Terrain/TrnUpdate.h"

#include <cstdint>

namespace ITerrain {

// Puts the level-of-detail factor back to its start-up value, exactly 1 (TrnSetLodScale with
// scale 1 gives the fast reciprocal's approximation of 1), so that a test's detail selection
// does not depend on the scales earlier tests set.
void TrnTestResetLodFactor();

// The level-of-detail factor the detail selection divides by.
float TrnLodFactor();

// The visibility rows function TrnSetVisibilityRows installed (null: none).
TrnVisibilityRowsFn TrnGetVisibilityRows();

// Installs a table of texture steps (copied; null: the chunk texture steps of TrnTexSteps.h).
void TrnSetTextureSteps(const TrnTextureSteps* steps);
// Steps that give every chunk one solid material (TrnStandInColor) without texturing it.
const TrnTextureSteps& TrnStandInTextureSteps();

// Adds the world segment from..to (widened by one sample) to a reach of the same chunk.
void TrnReachAddSegment(TrnReach* reach, const CTerrain* terrain, uint32_t column, uint32_t row, const Vector2& from,
                        const Vector2& to);

// Counts of scratch-grid fills.
uint32_t TrnScratchFills();

// Makes the chunk materials' programs and stored bodies whose bits are set (bit n: index n of
// TrnTexPrograms.h) yield no material, as a device that cannot make them; 0, 0 undoes it.
void TrnTestRefuseMaterials(uint32_t programs, uint32_t bodies);

} // namespace ITerrain

// The parts of the block blender: decode a colour block into 16 R5G6B5 words (four-colour
// mode), and encode 16 R5G6B5 words into a colour block by the key-range encoder.
void DxtDecodeColors(const uint8_t block[8], uint16_t colors[16]);
void DxtEncodeColors(const uint16_t colors[16], uint8_t out[8]);
