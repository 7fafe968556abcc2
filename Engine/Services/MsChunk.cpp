/*
 * Reads, writes, skips and copies tagged sections in byte chunks. MsChunkReadAny does the parsing
 * for the checked read, the skip and the section copy, so they share its way of moving the cursor.
 * On the writing side a header is appended first and the payload next, and MsChunkEnd then patches
 * a length that was not known in advance. MsRunSections passes one context through a chunk's
 * handlers, and its cursor carries the position from one to the next.
 */
#include "Engine/Services/MsChunk.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Services/MsTest.h"

namespace {

const char kSource[] = "MsChunk";

bool HasLength(uint32_t encoding) { return encoding != MsEncodingStripped; }

// Bytes left between the cursor and the end (0 when the cursor is already past it).
uintptr_t Left(const uint8_t* cursor, const uint8_t* end) {
    // A null cursor or end also counts as nothing left, so the size checks below fail before a
    // byte is read.
    return cursor && end && cursor < end ? uintptr_t(end - cursor) : 0;
}

} // namespace

uint32_t MsChunkReadAny(uint32_t encoding, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                        uint32_t* length) {
    ED_ASSERT(cursor != nullptr && tag != nullptr, kSource, 40);
    if (!HasLength(encoding)) {
        ED_ASSERT(length == nullptr, kSource, 42);
        if (Left(*cursor, end) < 1) return 0;
        *tag = **cursor;
        *cursor += 1;
        return 1;
    }
    if (Left(*cursor, end) < 5) return 0;
    const uint8_t* p = *cursor;
    *cursor += 5;
    *tag = p[0];
    uint32_t n = LeLoad32(p + 1);
    if (length) *length = n;
    // The payload is measured from the moved cursor: a header with length 3 followed by 2 bytes
    // returns 0, with tag and length already filled in.
    return Left(*cursor, end) >= n ? 1 : 0;
}

uint32_t MsChunkRead(uint32_t encoding, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                     uint32_t* length) {
    ED_ASSERT(tag < 256, kSource, 58);
    ED_ASSERT(HasLength(encoding) || length == nullptr, kSource, 59);
    // Without this check a header that does not fit would leave found at 0, which matches tag 0,
    // and *length would be overwritten.
    if (Left(*cursor, end) < (HasLength(encoding) ? 5u : 1u)) return 0;
    uint32_t found = 0, n = 0;
    uint32_t fits = MsChunkReadAny(encoding, cursor, end, &found, HasLength(encoding) ? &n : nullptr);
    if (found != tag) return 0;
    if (length) *length = n;
    return fits;
}

void MsChunkWrite(uint32_t encoding, uint32_t tag, uint32_t length, uint32_t* lengthPos, Array<uint8_t>* out) {
    ED_ASSERT(tag < 256, kSource, 70);
    ED_ASSERT(out != nullptr, kSource, 71);
    uint32_t at = out->Count();
    if (!HasLength(encoding)) {
        out->Grow(at + 1, at + 1);
        out->Data()[at] = uint8_t(tag);
        return;
    }
    out->Grow(at + 5, at + 5);
    uint8_t* p = out->Data() + at;
    p[0] = uint8_t(tag);
    // Low byte first, as LeLoad32 reads it: 0x0102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) p[1 + i] = uint8_t(length >> (8 * i));
    if (lengthPos) *lengthPos = at + 1;
}

void MsChunkEnd(uint32_t encoding, uint32_t lengthPos, Array<uint8_t>* out) {
    ED_ASSERT(HasLength(encoding), kSource, 87);
    ED_ASSERT(out != nullptr && uint64_t(lengthPos) + 4 <= out->Count(), kSource, 88);
    // With the length field at 1 and 12 bytes in all, this gives 12 - 1 - 4 = 7 payload bytes.
    uint32_t n = out->Count() - lengthPos - 4;
    uint8_t* p = out->Data() + lengthPos;
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(n >> (8 * i));
}

uint32_t MsChunkSkip(uint32_t encoding, const uint8_t** cursor, const uint8_t* end) {
    ED_ASSERT(HasLength(encoding), kSource, 96);
    uint32_t tag = 0, n = 0;
    if (!MsChunkReadAny(encoding, cursor, end, &tag, &n)) {
        // A header that did not fit left the cursor alone; one that fit with a payload
        // running past the end fails too.
        return 0;
    }
    *cursor += n;
    return 1;
}

void MsChunkAppend(Array<uint8_t>* out, const void* data, uint32_t n) {
    // Returning early lets data be null when n is 0.
    if (n == 0) return;
    uint32_t at = out->Count();
    ED_ASSERT(uint64_t(at) + n <= 0xFFFFFFFFull, kSource, 110);
    out->Grow(at + n, at + n);
    MemCopy(out->Data() + at, data, n);
}

uint32_t MsRunSections(MsSectionContext* context, const MsSectionHandler* handlers, uint32_t count) {
    ED_ASSERT(context != nullptr && (handlers != nullptr || count == 0), kSource, 116);
    for (uint32_t i = 0; i < count; ++i)
        if (!handlers[i](context, i)) return 0;
    return 1;
}

uint32_t MsCopySection(MsSectionContext* context, uint32_t) {
    uint32_t tag = 0, n = 0;
    if (!HasLength(context->encoding)) return 0; // a Stripped section has no extent to copy
    // Success means the n payload bytes lie before the end, so the append and the cursor move
    // below stay inside the chunk.
    if (!MsChunkReadAny(context->encoding, &context->cursor, context->end, &tag, &n)) return 0;
    uint32_t at = 0;
    MsChunkWrite(context->outEncoding, tag, n, &at, context->out);
    MsChunkAppend(context->out, context->cursor, n);
    context->cursor += n;
    return 1;
}
