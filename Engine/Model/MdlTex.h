// MdlTex: the model-effects tables (the archive's table 1 and the disk table 2) and the textures
// and colours they name, the art root, the effect set of an instance and the module's white
// texture. Main thread only; module state without a lock, as the rest of the model code.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/TmetFile.h"

#include <cstdint>
#include <string>

// The file id of the archive's model-effects file.
constexpr uint32_t kModelEffectsFileId = 206255;

// Empties both tables, then loads table 1 from the archive file `fileId` (0: none) and table 2
// from the disk file `path` (null: none).
void ModelEffectsLoad(uint32_t fileId, const wchar_t* path);
// Loads one table from a file; false (logged, the table left empty) when the file is missing or
// not a well-formed model-effects file.
bool ModelEffectsInitialize(ModelEffectTable* table, const wchar_t* name);
// Closes the table's textures and forgets the file.
void ModelEffectsRelease(ModelEffectTable* table);
// Table 1 (index 0, models of the archive) or table 2 (index 1, models loaded from a path).
ModelEffectTable* ModelEffectTableOf(uint32_t index);
// The art root of the last successful load ("ArtRoot" from the environment, else "C:\art\"),
// empty while none has loaded.
const std::wstring& ModelArtRoot();

// The effect set of an instance: four effect ids in descending order, 0 marking the unused
// entries, read as a little-endian word. Adding an id that is present, or that is smaller than
// the four of a full set, changes nothing; a larger one pushes the smallest out.
uint32_t ModelEffectSetAdd(uint32_t word, uint32_t effectId);
uint32_t ModelEffectSetRemove(uint32_t word, uint32_t effectId);

// A 4 x 4 opaque white DXT1 texture of three levels with the given texture flags.
HGrTexture ModelCreateWhiteTexture(uint32_t textureFlags);
// Releases the module's textures and empties both effect tables.
void ModelTexShutdown();
