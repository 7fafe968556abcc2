// MdlBloat: rebuilds the expanded streams of a model file id from its stored form (stream 0):
// stream 2 (expanded model), stream 11 (collision) and, for a type-5 file, the user-interface
// images in streams 1 and 12. The downloader calls it for every model file it receives, the
// loader when stream 2 is missing or stale. Streams 2 and 11 are written only when every chunk
// expanded, so a damaged file is never taken for a finished expansion.
// Main thread only (the expanders keep module state); no lock.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"

#include <cstdint>

enum MdlBloatResult : uint32_t {
    kMdlBloatFailed = 0,        // a chunk failed to expand: nothing of streams 2 and 11 was written
    kMdlBloatDone = 1,          // every stream was written
    kMdlBloatNothingWritten = 2 // not a model file, or a stream could not be opened for writing
};

struct MdlBloatState;

// Expands one file id. Without state everything is done in one call. With state (the
// downloader's resumable use) a type-5 file takes two calls: the first writes streams 2 and 11
// and leaves the state in *state, the second (same pointer, same bytes) writes the images and
// clears it. A failed first call still keeps the state; the second then reports the failure.
MdlBloatResult MdlBloat(FileId id, uint32_t size, const void* data, MdlBloatState** state);

// Writes chunk 4003 of the stored chunk file to stream 1 and, when present, chunk 4010 to
// stream 12; 0 when the file has no chunk 4003. A stream that cannot be opened is skipped.
uint32_t UnpackUiImages(FileId id, HRiff stored);

// Sets the downloader's expansion of both model types.
void ModelRegisterBloat();
