/*
 * Turns map location chunks into the two lists of a LocationSet. LocBloat rewrites a stripped
 * chunk with wider records, and LocLoad parses the result, passing each point through
 * MapImportFilterPoint. Both walk the same layout: an 8-byte header, then tagged runs of a 16-bit
 * count and its records, up to an end tag. The row callbacks tie this to a MapRecord, whose
 * locations pointer owns the set: create and load need it null, and destroy clears it.
 */
#include "Base/rtl/LeBytes.h"
#include "Ed/EdError.h"
#include "Engine/Map/LocApi.h"
#include "Engine/Services/MsChunk.h"

#include <cstring>

namespace {

const char kSource[] = "LocApi";
constexpr uint32_t kStrippedRecord = 11;
constexpr uint32_t kBloatedRecord = 16;
constexpr float kTwoPi = 6.28318530717958647692f;

void StoreF32(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(bits >> (8 * i));
}

bool HeaderOk(uint32_t size, const uint8_t* data) {
    return data && size >= 8 && LeLoad32(data) == LocMagic && LeLoad32(data + 4) == 0;
}

} // namespace

// The point is moved in place first, so the clip and excluded rectangles are in moved coordinates,
// and a rejected point stays moved. Edges count as inside for both: a point on the clip edge is
// kept, one on an excluded edge is dropped.
uint32_t MapImportFilterPoint(const MapImportFilter* filter, float* x, float* y) {
    if (!filter) return 1;
    *x += filter->offset.x;
    *y += filter->offset.y;
    const Rect& c = filter->clip;
    if (*x < c.left || *x > c.right || *y < c.top || *y > c.bottom) return 0;
    for (uint32_t i = 0; i < filter->excludedCount; ++i) {
        const Rect& e = filter->excluded[i];
        if (*x >= e.left && *x <= e.right && *y >= e.top && *y <= e.bottom) return 0;
    }
    return 1;
}

LocationSet* LocCreate() {
    auto* set = new LocationSet();
    for (auto& list : set->lists) list.SetStep(16);
    return set;
}

void LocDestroy(LocationSet* set) {
    ED_ASSERT(set != nullptr, kSource, 57);
    delete set;
}

LocationSet* LocLoad(uint32_t size, const uint8_t* data, const MapImportFilter* filter) {
    if (!HeaderOk(size, data)) return nullptr;
    LocationSet* set = LocCreate();
    const uint8_t* cursor = data + 8;
    const uint8_t* const end = data + size;
    for (;;) {
        uint32_t tag = 0, length = 0;
        if (!MsChunkReadAny(MsEncodingBloated, &cursor, end, &tag, &length)) break;
        // Success needs the end tag; data that merely runs out leaves the loop and the half-filled
        // set is destroyed.
        if (tag == MsTagEndOfRun) return set;
        // The tag indexes set->lists directly, so it must be 0 or 1.
        if (tag > 1 || end - cursor < 2) break;
        const uint32_t n = LeLoad16(cursor);
        cursor += 2;
        Array<LocationRecord>& list = set->lists[tag];
        if (uint64_t(end - cursor) < uint64_t(n) * kBloatedRecord) break; // the records cannot fit
        list.Grow(list.Count() + n, list.Count());
        for (uint32_t k = 0; k < n; ++k, cursor += kBloatedRecord) {
            LocationRecord r = {MapLoadF32(cursor), MapLoadF32(cursor + 4), MapLoadF32(cursor + 8), MapLoadF32(cursor + 12)};
            if (MapImportFilterPoint(filter, &r.x, &r.y)) list.Add(r);
        }
        // Filtered points leave reserved room unused; this cuts the list to what was kept.
        list.Reallocate(list.Count(), list.Count());
    }
    LocDestroy(set);
    return nullptr;
}

uint32_t LocBloat(uint32_t size, const uint8_t* data, Array<uint8_t>* out) {
    ED_ASSERT(out != nullptr, kSource, 89);
    if (!HeaderOk(size, data)) return 0;
    MsChunkAppend(out, data, 8);
    const uint8_t* cursor = data + 8;
    const uint8_t* const end = data + size;
    for (;;) {
        uint32_t tag = 0;
        if (!MsChunkReadAny(MsEncodingStripped, &cursor, end, &tag)) return 0;
        if (tag > 1 && tag != MsTagEndOfRun) return 0;
        uint32_t lengthPos = 0;
        // The length is not known yet: 0 goes in, and MsChunkEnd gets its position after the
        // records. A later failure returns 0 but leaves the bytes appended so far in out.
        MsChunkWrite(MsEncodingBloated, tag, 0, &lengthPos, out);
        if (tag == MsTagEndOfRun) return 1;
        if (end - cursor < 2) return 0;
        const uint32_t n = LeLoad16(cursor);
        MsChunkAppend(out, cursor, 2);
        cursor += 2;
        if (uint64_t(end - cursor) < uint64_t(n) * kStrippedRecord) return 0;
        const uint32_t at = out->Count();
        out->Grow(at + n * kBloatedRecord, at + n * kBloatedRecord);
        // Taken after Grow, which may move the storage.
        uint8_t* w = out->Data() + at;
        for (uint32_t k = 0; k < n; ++k, cursor += kStrippedRecord, w += kBloatedRecord) {
            std::memcpy(w, cursor, 8);
            const uint8_t angle = cursor[8];
            const uint32_t rawSize = LeLoad16(cursor + 9);
            // Scales by just under one: a raw 256 becomes 255.99609375.
            StoreF32(w + 8, float(double(rawSize) * 65535.0 / 65536.0));
            // A full turn is 256 steps, so 64 gives a quarter turn, about 1.5708. Angle and size
            // also swap places: the angle comes first in the stripped record, last in the bloated
            // one.
            StoreF32(w + 12, float(angle) * kTwoPi / 256.0f);
        }
        MsChunkEnd(MsEncodingBloated, lengthPos, out);
    }
}

void LocChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record->locations == nullptr, kSource, 120);
    record->locations = LocCreate();
}

uint32_t LocChunkLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                      const wchar_t*, MsProgress*, MapRecord* record) {
    ED_ASSERT(encoding == MapEncodingBloated, kSource, 126);
    ED_ASSERT(record->locations == nullptr, kSource, 127);
    record->locations = LocLoad(size, data, nullptr);
    return record->locations ? 1 : 0;
}

uint32_t LocChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t*,
                       MapBloatContext*, MsProgress*, Array<uint8_t>* out) {
    // Other targets succeed with nothing appended.
    if (target != MapEncodingBloated) return 1;
    if (form == MapFormServer) EdErrorAssertFailed("Only servers can bloat server maps", kSource, 135);
    if (!data) return 0;
    return LocBloat(size, data, out);
}

void LocChunkDestroy(uint32_t, MapRecord* record) {
    if (record->locations) LocDestroy(record->locations);
    record->locations = nullptr;
}
