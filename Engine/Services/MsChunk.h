// MsChunk: tagged sections, the building blocks of the structured map chunks (prefix MsChunk).
//
// A section is a tag byte followed, in the Raw (0) and Bloated (2) encodings, by a u32 length
// of the payload that follows; in the Stripped (1) encoding the tag stands alone and only the
// chunk's own reader knows where the payload ends. Readers work in place on the chunk's bytes
// with a cursor and the end of the chunk; every read checks the cursor against the end before
// it touches a byte, and read failures are silent (0): the chunk's reader reports the chunk.
// Writers append to the chunk's growable byte array. Misuse (a tag of 256 or more, an out
// length or a patch or skip in the Stripped encoding) is an assertion failure (source
// "MsChunk"). No state; any thread, one chunk per call.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

enum : uint32_t {
    MsEncodingRaw = 0,
    MsEncodingStripped = 1,
    MsEncodingBloated = 2,
    MsTagEndOfRun = 255, // ends an open-ended run of sections
};

// Reads a section header that must carry the tag. The cursor moves past the header whenever
// the header fits, even when the tag or (Raw, Bloated) the payload extent is wrong; a header
// that does not fit leaves it unchanged. Raw and Bloated succeed only when the whole payload
// lies before the end; length (optional, not allowed in Stripped) receives the payload size.
uint32_t MsChunkRead(uint32_t encoding, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                     uint32_t* length = nullptr);
// The same without an expected tag: the tag found goes to *tag.
uint32_t MsChunkReadAny(uint32_t encoding, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                        uint32_t* length = nullptr);
// Appends a section header. Raw and Bloated: tag and length (pass 0 and patch it with
// MsChunkEnd); *lengthPos (optional) receives the position of the length field. Stripped: the
// tag byte alone, *lengthPos untouched.
void MsChunkWrite(uint32_t encoding, uint32_t tag, uint32_t length, uint32_t* lengthPos, Array<uint8_t>* out);
// Stores at lengthPos the number of bytes appended after the length field.
void MsChunkEnd(uint32_t encoding, uint32_t lengthPos, Array<uint8_t>* out);
// Skips one section, header and payload; 1 when the header fit and the payload ends within
// the end (the cursor is then after it).
uint32_t MsChunkSkip(uint32_t encoding, const uint8_t** cursor, const uint8_t* end);

// Appends n bytes to a chunk being written.
void MsChunkAppend(Array<uint8_t>* out, const void* data, uint32_t n);

// ---- Section handler tables ------------------------------------------------------------
// A chunk reader or bloater keeps a fixed table of handlers, one per section in file order.
// Each reads its own section (as a rule the tag is its index) from the cursor; the run stops
// at the first handler that returns 0 and the whole chunk fails.
struct MsSectionContext {
    void* state;            // what the chunk's reader fills, or a bloater's working record
    const uint8_t* cursor;  // moves through the chunk
    const uint8_t* end;     // first byte after the chunk
    uint32_t encoding;      // of the data being read
    uint32_t outEncoding;   // of the data being written (bloaters)
    Array<uint8_t>* out;    // bloaters: the output chunk
};
using MsSectionHandler = uint32_t (*)(MsSectionContext* context, uint32_t index);

// Runs the handlers in order; 1 when every one succeeded.
uint32_t MsRunSections(MsSectionContext* context, const MsSectionHandler* handlers, uint32_t count);
