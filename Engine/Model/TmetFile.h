// TmetFile: reading a model-effects file (Engine/Model/Tmet.h) into an effect table, and the
// translation of its stages from the stored form to the run-time form. Main thread.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>
#include <vector>

// One effect table: the whole file, used in place, and the textures it names.
struct ModelEffectTable {
    std::vector<uint8_t> bytes;
    uint8_t* header = nullptr; // the first byte of `bytes` while a file is loaded
    std::vector<HGrTexture> textures;
    std::vector<HGrTexture> colours;
};

// Reads the file `name` into the empty `table` and checks it whole (Engine/Model/Tmet.h). 1 with
// *header at the table's first byte, or 0 with *header null and the table's bytes emptied.
// The stages are not translated yet (ModelConvertEffectsEntries).
int TmetRead(const wchar_t* name, ModelEffectTable* table, uint8_t** header);

// Translates the operation, texture flags and coordinate index of every stage of every effect
// entry in place. Once per loaded file.
void ModelConvertEffectsEntries(uint8_t* header);
