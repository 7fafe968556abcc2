// The Occluders chunk's reader and its row in the chunk table.
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Services/MsChunk.h"

#include <cstring>

namespace {

const char kSource[] = "OccludersData";

float ReadFloat(const uint8_t* p) {
    const uint32_t bits = LeLoad32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Reads magic, version, a section tag, a 16-bit count, then per occluder a vertex count byte, a
// 32-bit value and 12 bytes per vertex, and at last the end tag. On failure the set may already
// hold some occluders, so the caller must discard it.
bool ReadOccluders(OccluderSet* set, const uint8_t* cursor, const uint8_t* end,
                   const MapImportFilter* filter) {
    if (end - cursor < 8 || LeLoad32(cursor) != OccludersMagic || LeLoad32(cursor + 4) != OccludersVersion)
        return false;
    cursor += 8;
    // The chunk's sections are always in the one-byte-tag form: the file carries the chunk as
    // the client reads it, whatever its encoding label.
    if (!MsChunkRead(MsEncodingStripped, &cursor, end, 0)) return false;
    if (end - cursor < 2) return false;
    const uint32_t n = LeLoad16(cursor);
    cursor += 2;
    // The vertex count is a single byte, so 255 entries hold the largest possible occluder.
    Vector3 vertices[255];
    for (uint32_t i = 0; i < n; ++i) {
        if (end - cursor < 5) return false;
        const uint32_t c = cursor[0];
        const uint32_t value = LeLoad32(cursor + 1);
        cursor += 5;
        // At most 12 * 255 = 3060 bytes are asked for, so the product cannot overflow, and the
        // vertex loop needs no checks of its own.
        if (uint32_t(end - cursor) < 12u * c) return false;
        Vector3 sum{0.0f, 0.0f, 0.0f};
        bool finite = true;
        for (uint32_t k = 0; k < c; ++k) {
            vertices[k] = Vector3{ReadFloat(cursor), ReadFloat(cursor + 4), ReadFloat(cursor + 8)};
            cursor += 12;
            // A NaN is unequal to itself, so these comparisons find it.
            finite = finite && vertices[k].x == vertices[k].x && vertices[k].y == vertices[k].y &&
                     vertices[k].z == vertices[k].z;
            sum.x += vertices[k].x;
            sum.y += vertices[k].y;
        }
        // The renderer reads the gathered list as quads.
        if (c != 4 || !finite) {
            // All vertices of this entry have been read by now, so the cursor already stands at
            // the next one.
            LogPrintfA(LogProblem, "Occluder %u skipped: %u vertices", i, c);
            continue;
        }
        if (filter) {
            // The filter judges the quad by its centre, so a quad is kept or dropped whole. It
            // works on local copies; the vertices are shifted separately below, in x and y only.
            float x = sum.x / 4.0f, y = sum.y / 4.0f;
            if (!MapImportFilterPoint(filter, &x, &y)) continue;
            for (uint32_t k = 0; k < c; ++k) {
                vertices[k].x += filter->offset.x;
                vertices[k].y += filter->offset.y;
            }
        }
        OccludersAdd(set, value, c, vertices);
    }
    // The end tag is required as well: a chunk whose occluders all read well is still refused
    // without it.
    return MsChunkRead(MsEncodingStripped, &cursor, end, MsTagEndOfRun) != 0;
}

} // namespace

OccluderSet* OccludersLoad(uint32_t size, const uint8_t* data, const wchar_t*,
                           const MapImportFilter* filter) {
    // Null data of size 0 passes here but fails the header length test, so it also ends in null.
    if (!data && size) return nullptr;
    OccluderSet* set = OccludersCreate();
    if (!ReadOccluders(set, data, data + size, filter)) {
        LogPrintfA(LogProblem, "Occluders chunk refused: truncated or malformed");
        // Loading is all or nothing: the occluders read before the fault are freed with the set.
        OccludersDestroy(set);
        return nullptr;
    }
    return set;
}

void OccludersChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    // The record must not hold a set yet, because the assignment would lose the only pointer to
    // it.
    ED_ASSERT(record != nullptr && record->occluders == nullptr, kSource, 80);
    record->occluders = OccludersCreate();
}

uint32_t OccludersChunkLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                            const wchar_t* deps, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->occluders == nullptr, kSource, 86);
    // No filter is passed, so quads keep their positions from the chunk. On failure the record
    // holds null and the result is 0.
    record->occluders = OccludersLoad(size, data, deps);
    return record->occluders ? 1u : 0u;
}

void OccludersChunkDestroy(uint32_t, MapRecord* record) {
    if (!record || !record->occluders) return;
    OccludersDestroy(static_cast<OccluderSet*>(record->occluders));
    // Clearing the pointer makes a second destroy harmless and lets the record be created or
    // loaded again.
    record->occluders = nullptr;
}
