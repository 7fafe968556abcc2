// Riff: the chunk container shared by most binary content files: the magic "ffqt", a file
// type byte (1 to 8), then chunks {u32 id, u32 size, bytes} back to back, little-endian.
// A container parses such data into a table of chunks by id, lets callers read, replace
// and add chunks, and serialises the whole back into a byte array. Containers are "HRiff"
// handles (closed with RiffClose or HandleClose); one thread uses a container at a time,
// and the registry's lock is the only one taken. Malformed data is logged and rejected
// (RiffOpen returns HRiff::None); misuse is an assertion failure.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

enum class HRiff : uintptr_t { None = 0 };

// Flags of RiffOpen (a created container is RiffWritable).
enum : uint32_t {
    RiffUseBuffer = 1, // parse the caller's buffer in place: not copied, not freed; it
                       // must outlive the container
    RiffWritable = 2,  // chunks may be written
    RiffAddOnly = 4,   // only new chunks may be written
};

// The file type when size >= 5, the magic matches and the type byte is below 9; else 0.
uint32_t RiffGetType(uint32_t size, const void* data);

// An empty writable container of type 1 to 8.
HRiff RiffCreate(uint32_t type);
// Parses data into a container. Zero-size chunks are dropped (and logged); a later chunk
// with the same id replaces an earlier one; fewer than 8 trailing bytes are ignored. A bad
// header or a chunk that claims more bytes than remain is logged and gives HRiff::None.
HRiff RiffOpen(uint32_t flags, uint32_t size, const void* data);
void RiffClose(HRiff riff);

// Appends the serialised container to the array.
void RiffSave(HRiff riff, Array<uint8_t>* out);

// The chunk's data and size, counted as one more reader until RiffReleaseChunk; null with
// size 0 when the chunk is absent or empty (and then no reader is counted).
const void* RiffGetChunk(HRiff riff, uint32_t id, uint32_t* size);
void RiffReleaseChunk(HRiff riff, uint32_t id);

// The chunk's byte array, emptied, for the caller to fill (the chunk is created when
// absent); RiffEndChunk takes the array's content as the chunk's data.
Array<uint8_t>* RiffBeginChunk(HRiff riff, uint32_t id);
void RiffEndChunk(HRiff riff, uint32_t id);
