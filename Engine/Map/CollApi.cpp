/*
 * Turns a packed polygon chunk into objects and those into input for the path build. CollisionLoad
 * reads the chunk into one flat vertex array, and each polygon points at its own run inside it.
 * The map loader's callbacks store an empty object in the record, while the bloat callback copies
 * the chunk, parses the copy and leaves the result in the bloat context. CollisionToPathInput then
 * walks the polygons in order and emits vertices, links and portal points. Record and context own
 * what they hold until their release callback runs.
 */
#include "Engine/Map/CollApi.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Services/MsChunk.h"

#include <new>

namespace {

const char kSource[] = "CollApi";

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

} // namespace

CollisionData* CollisionCreate() {
    auto* data = new CollisionData;
    data->polygons.SetStep(64);
    return data;
}

CollisionData* CollisionLoad(uint32_t size, const uint8_t* bytes, uint32_t parse) {
    CollisionData* data = CollisionCreate();
    if (!parse) return data;
    // The size is tested before any byte is read. The nine header bytes are the magic, a zero
    // byte, and two 16-bit counts at offsets 5 and 7.
    if (!bytes || size < CollisionHeaderSize || ReadU32(bytes) != CollisionMagic || bytes[4] != 0) {
        CollisionDestroy(data);
        return nullptr;
    }
    const uint32_t polygonCount = ReadU16(bytes + 5);
    const uint32_t vertexTotal = ReadU16(bytes + 7);
    data->polygons.Grow(polygonCount, 0);
    // The array gets its full size before the first polygon is made: polygons keep raw pointers
    // into it, and growing it later could move the storage under them.
    data->vertices.Extend(vertexTotal, true);
    uint32_t pos = CollisionHeaderSize;
    uint32_t used = 0;
    for (uint32_t i = 0; i < polygonCount; ++i) {
        if (pos >= size) {
            CollisionDestroy(data);
            return nullptr;
        }
        const uint32_t c = bytes[pos++];
        // used never exceeds vertexTotal, so the subtraction cannot wrap. With a total of 10 and 7
        // used, a count of 4 is refused.
        if (c > vertexTotal - used) {
            CollisionDestroy(data);
            return nullptr;
        }
        auto* polygon = new CollisionPolygon{i, c, data->vertices.Data() + used, 1};
        // Added before its vertices are read, so that CollisionDestroy also frees this polygon
        // when the data ends early.
        data->polygons.Add(polygon);
        for (uint32_t k = 0; k < c; ++k) {
            // pos is at most size here, so the difference cannot wrap below zero.
            if (size - pos < CollisionVertexSize) {
                CollisionDestroy(data);
                return nullptr;
            }
            CollisionVertex& v = data->vertices[used++];
            v.x = float(int32_t(ReadU32(bytes + pos)));
            v.y = float(int32_t(ReadU32(bytes + pos + 4)));
            v.flags = bytes[pos + 8];
            pos += CollisionVertexSize;
        }
    }
    return data;
}

void CollisionDestroy(CollisionData* data) {
    if (!data) return;
    // Polygons are separate allocations, but their vertices belong to the array inside data and go
    // with it.
    for (CollisionPolygon* p : data->polygons) delete p;
    delete data;
}

void CollisionToPathInput(const CollisionData* data, Array<PropPathVertex>* vertices, Array<PropPoint2>* points) {
    if (!data) return;
    uint32_t nextLink = 0x8000;
    for (const CollisionPolygon* polygon : data->polygons) {
        for (uint32_t k = 0; k < polygon->count; ++k) {
            const CollisionVertex& v = polygon->first[k];
            PropPathVertex out{v.x, v.y, 0.0f, 0, 0, 0, 0};
            // Adds the far end of the previous vertex's portal edge, before this vertex can start
            // an edge of its own. With A and B flagged in A, B, C, the points come out as A, B, B,
            // C.
            if (k > 0 && (polygon->first[k - 1].flags & 3)) points->Add({v.x, v.y});
            if (v.flags & 3) {
                // Both sides share bit 0x04, so an edge open on both ends up with 0x1C.
                if (v.flags & 1) out.flags |= 0x0C;
                if (v.flags & 2) out.flags |= 0x14;
                out.link = uint16_t(nextLink++);
                points->Add({v.x, v.y});
                // The edge of the last vertex closes onto the polygon's first vertex.
                if (k + 1 == polygon->count) points->Add({polygon->first[0].x, polygon->first[0].y});
            }
            if (k + 1 == polygon->count) out.flags |= 0x02;
            vertices->Add(out);
        }
    }
}

void CollisionChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    record->collision = CollisionCreate();
}

uint32_t CollisionChunkLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                            const wchar_t*, MsProgress*, MapRecord* record) {
    record->collision = CollisionLoad(size, data, 0);
    return 1;
}

uint32_t CollisionChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t*,
                             MapBloatContext* context, MsProgress*, Array<uint8_t>* out) {
    if (target == MapEncodingBloated && form != MapFormClient && form != MapFormEditorBloated)
        EdErrorAssertFailed("Cannot bloat server collision data", kSource, __LINE__);
    // An absent chunk counts as success and leaves both out and the context untouched.
    if (!data) return 1;
    MsChunkAppend(out, data, size);
    // Frees polygons left by an earlier call, which the assignment below would otherwise leak.
    CollisionBloatContextRelease(context);
    // Parsing starts at the first byte of out, so out must be empty when this function is entered.
    CollisionData* parsed = CollisionLoad(out->Count(), out->Data(), 1);
    if (!parsed)
        LogReport(LogProblem, kSource, __LINE__, "Collision chunk is malformed; the map is expanded without its polygons");
    context->collision = parsed;
    return 1;
}

void CollisionChunkDestroy(uint32_t, MapRecord* record) {
    CollisionDestroy(static_cast<CollisionData*>(record->collision));
    // Cleared so that a second call passes null, which CollisionDestroy accepts.
    record->collision = nullptr;
}

void CollisionBloatContextRelease(MapBloatContext* context) {
    CollisionDestroy(static_cast<CollisionData*>(context->collision));
    context->collision = nullptr;
}
