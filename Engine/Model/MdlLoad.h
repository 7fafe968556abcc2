// MdlLoad: opening the expanded stream of a model file (expanding the stored form first when the
// expanded stream is missing), the load-failure message, the user-interface images of a stored
// file, and the default impostor distance of a model.
// Main thread only (the model cache and the loader belong to it); no lock.
#pragma once

#include "Base/rtl/File.h"

#include <cstdint>

// Open flag of ModelFileOpenBloated (beside the file access flags): never rebuild the expanded
// stream, return null when it is missing.
constexpr uint32_t kModelOpenNoRebuild = 0x80000000u;

// Stream 2 of a packed name (expanded from stream 0 when missing) or the file of a path; null
// (logged) when nothing opened.
HFile ModelFileOpenBloated(const wchar_t* name, uint32_t flags);

// Logs "Model: load failed on '<name>' (<code>)".
void ModelLogLoadFailure(const wchar_t* name, uint32_t code);

// Writes the user-interface images of a file id's stored stream (streams 1 and 12); 1 when it
// has its main image.
uint32_t IMdlDecompUnpackUiImpostor(FileId id);

// The impostor distance (inches) that bounds record 0 implies: twice the radius or the top,
// whichever is larger, scaled, and held between 3000 and 16000.
float ModelImpostorDistance(float radius, float top);
