// MdlPreload: game code asks whether a model file is ready before it creates instances of it.
// The first request starts reading the file's expanded stream from the archive in the
// background; once the data is there a hidden instance of the model is created at the origin,
// which keeps the file's shared records in the model cache. Each frame the entries are trimmed
// to 32, least recently requested first; entries still loading are never trimmed.
// Main thread only (the model cache belongs to it); no lock.
#pragma once

#include "Base/rtl/File.h"

#include <cstdint>

// 1 when the model can be created without waiting (also for a plain path, a model already in
// the cache and a file missing from the archive), 0 while its file is loading.
uint32_t ModelPreload(const wchar_t* name);
// Per frame (from ModelAdvanceTime): finishes loads and trims the entries to 32.
void ModelPreloadUpdate();
// From ModelShutdown: destroys every entry, loading ones included.
void ModelPreloadShutdown();
