// MdlConvert: the value tables that turn a model file's values into the renderer's values when a
// model (or the model-effects file) is loaded. A value outside a table takes the table's fallback.
// Pure functions; any thread.
#pragma once

#include <cstdint>

uint32_t ModelConvertLightType(uint32_t value);
uint32_t ModelConvertSortOrder(uint32_t value);
uint32_t ModelConvertTextureOp(uint32_t value);
uint32_t ModelConvertObstacleType(uint32_t value);
// The blit byte (bits 0-4: id, bit 5 kept) of a texture reference; a cube blit (5) is only
// kept for a reference whose index word has bit 7 (a cube texture).
uint32_t ModelConvertBlitId(uint32_t blitByte, uint32_t indexWord);
// Texture flags of the file (16 bits; bit 16 from the model-effects file) mapped bit by bit and
// normalised.
uint32_t ModelConvertStageFlags(uint32_t fileFlags);
// Coordinate index: 0 and up and -1..-3 are kept; false for lower values.
bool ModelConvertTextureIndex(int32_t value, int32_t* out);
// Material flags byte: the material word and the load flags word.
void ModelConvertMaterialFlags(uint32_t flagsByte, uint32_t* materialWord, uint32_t* loadFlags);

// One texture stage of a model-effects entry, converted in place with the tables above (texture
// operation, 32-bit texture flags, coordinate index). False, with nothing changed, for a
// coordinate index below -3. The model-effects reader converts every stage of every entry of its
// table with it (ModelConvertEffectsEntries belongs with that table's type).
bool ModelConvertEffectStage(uint32_t* textureOp, uint32_t* textureFlags, int32_t* coordIndex);
