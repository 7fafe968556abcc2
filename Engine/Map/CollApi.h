// CollApi: the map's hand-placed collision polygons (prefix Collision), chunk type 14. The
// client keeps no polygons at run time: loading a map gives an empty object. A map bloat
// copies the chunk, parses the copy and hands the polygons to the path build input as ground
// pathing vertices and link points. Malformed chunk bytes are refused (null), never followed.
// No state of its own; one object per caller.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/PrApi.h"

#include <cstdint>

constexpr uint32_t CollisionMagic = 0xFA9A8550u;
constexpr uint32_t CollisionHeaderSize = 9;
constexpr uint32_t CollisionVertexSize = 9;

struct CollisionVertex {
    float x, y;
    uint32_t flags; // bit 0 / bit 1: the edge to the next vertex is a portal open on that side
};

struct CollisionPolygon {
    uint32_t index;
    uint32_t count;
    CollisionVertex* first; // into CollisionData::vertices
    uint32_t one;
};

struct CollisionData {
    Array<CollisionPolygon*> polygons;
    Array<CollisionVertex> vertices;
};

CollisionData* CollisionCreate();
// parse 0: an empty object whatever the bytes (the map loader's pass); parse 1: the payload is
// parsed, null when it is malformed.
CollisionData* CollisionLoad(uint32_t size, const uint8_t* data, uint32_t parse);
void CollisionDestroy(CollisionData* data);
// Appends every polygon vertex as a ground pathing vertex (flag 0x02 on each polygon's last
// vertex; portal edges flagged 0x04 with their open side and a link 0x8000, 0x8001, ...) and
// each portal edge's two ends to points. A flagged last vertex closes its edge onto its own
// polygon's first vertex, so the points always come in pairs.
void CollisionToPathInput(const CollisionData* data, Array<PropPathVertex>* vertices, Array<PropPoint2>* points);

// ---- Row callbacks ----
void CollisionChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                          MapRecord* record);
uint32_t CollisionChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                            const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
// Copies the chunk and parses the copy into the bloat context (a malformed copy leaves the
// context without polygons and is logged; the copy itself is kept).
uint32_t CollisionChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                             MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out);
void CollisionChunkDestroy(uint32_t encoding, MapRecord* record);
void CollisionBloatContextRelease(MapBloatContext* context);
