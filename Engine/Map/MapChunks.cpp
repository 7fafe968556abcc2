/*
 * Reads, creates and frees the header, parameter, mission and light chunks of a map. The chunk
 * callbacks wrap plain readers that check magic, version and size before they touch the fields,
 * and fill the MapRecord that owns the results. Parameters also act outside the record:
 * MapParamsApply passes the map's kind on to the model code after each create or load. The mission
 * queries read the record in the property slot, so they see a map once it has been made current.
 */
#include "Engine/Map/MapChunks.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Services/MsChunk.h"

#include <cstring>

namespace {

const char kSource[] = "MapChunks";
// Side of one map block; a map measures a whole number of these each way.
constexpr float kBlock = 3072.0f;

MapRecord* Current() { return static_cast<MapRecord*>(PropGet(PropSlotMap)); }

} // namespace

// ---- Header ----------------------------------------------------------------------------

uint32_t MapHeaderLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                       const wchar_t*, MsProgress*, MapRecord*) {
    // The size test comes first because magic and version take 8 bytes. A wrong magic fails
    // quietly, a wrong version is logged.
    if (!data || size < 8 || LeLoad32(data) != MapHeaderMagic) return 0;
    const uint32_t version = LeLoad32(data + 4);
    if (version != MapHeaderVersion) {
        LogPrintfA(LogProblem, "Map incorrect header version (found %u, expected %u)", unsigned(version),
                   unsigned(MapHeaderVersion));
        return 0;
    }
    return 1;
}

// ---- Map Parameters ----------------------------------------------------------------------

void MapParamsFromSize(const MapSize& size, MapParams* out) {
    const int32_t n = int32_t(size.width / kBlock), m = int32_t(size.height / kBlock);
    // The casts drop any fraction, so multiplying back exposes a size that is not whole blocks:
    // 4000 gives 1 block, or 3072, and fails.
    ED_ASSERT(n >= 0 && m >= 0 && float(n) * kBlock == size.width && float(m) * kBlock == size.height, kSource,
              50);
    *out = MapParams{};
    // Integer division puts the odd block on the right and bottom. A width of 9216 is 3 blocks:
    // left is -3072 and right is 6144.
    out->rect.left = -float(n / 2) * kBlock;
    out->rect.right = float(n - n / 2) * kBlock;
    out->rect.top = -float(m / 2) * kBlock;
    out->rect.bottom = float(m - m / 2) * kBlock;
    out->flags = (3u << MapFlagKindShift) | MapFlagLargeKind;
}

// Mixes the hash of the name with that of the name less its first character. An empty name is
// refused because name + 1 would then point past its terminator.
uint32_t MapIdentityMask(const wchar_t* name) {
    ED_ASSERT(name != nullptr && name[0] != 0, kSource, 61);
    return StrHashIW(name) ^ (StrHashIW(name + 1) << 1);
}

void MapParamsApply(const MapParams& params) {
    // Maps of kind 3 and up: the model cache's map flag (a change empties the cache) and the
    // models' doubled lighting.
    const uint32_t large = (params.flags >> MapFlagKindShift) >= 3 ? 1 : 0;
    MapModelSetMapFlag(large);
    MapModelSetDoubleLighting(large);
}

uint32_t MapParamsRead(const wchar_t* name, uint32_t size, const uint8_t* data, MapParams* out) {
    if (!data || size == 16) return 0; // a bare rectangle is not a Map Parameters chunk
    // Five bytes must exist before magic and version are read, and MapParamsSize must cover the
    // fixed offsets below, which reach byte 41.
    if (size < 5 || LeLoad32(data) != MapParamsMagic || data[4] != MapParamsVersion || size < MapParamsSize)
        return 0;
    // Filled locally and copied out at the end, so a failed read leaves the caller's parameters as
    // they were.
    MapParams p{};
    p.rect.left = MapLoadF32(data + 5);
    p.rect.top = MapLoadF32(data + 9);
    p.rect.right = MapLoadF32(data + 13);
    p.rect.bottom = MapLoadF32(data + 17);
    p.flags = LeLoad32(data + 21);
    for (uint32_t i = 0; i < 4; ++i) p.identity[i] = LeLoad32(data + 25 + 4 * i);
    uint32_t kind = p.flags >> MapFlagKindShift;
    // Kind 0 is stored as 1. The field is known to be zero, so OR is enough to set it.
    if (kind == 0) {
        p.flags |= 1u << MapFlagKindShift;
        kind = 1;
    }
    if (kind >= 3) p.flags |= MapFlagLargeKind;
    const uint32_t mask = MapIdentityMask(name);
    // XOR undoes itself, so the mask that hid the identity also restores it. It depends on the
    // name: the same bytes read under another name give other identity words.
    for (uint32_t& w : p.identity) w ^= mask;
    *out = p;
    return 1;
}

void MapParamsCreate(const MapSize& size, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    MapParamsFromSize(size, &record->params);
    MapParamsApply(record->params);
}

uint32_t MapParamsLoad(uint32_t, const wchar_t* name, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                       const wchar_t*, MsProgress*, MapRecord* record) {
    if (!MapParamsRead(name, size, data, &record->params)) return 0;
    MapParamsApply(record->params);
    return 1;
}

uint32_t MapParamsBloat(uint32_t target, uint32_t, uint32_t size, const uint8_t* data, const wchar_t*,
                        MapBloatContext* context, MsProgress*, Array<uint8_t>* out) {
    if (target != MapEncodingBloated || !data) return 1;
    MsChunkAppend(out, data, size);
    // Gives the expansion context the rectangle and flags. The identity words are unmasked with
    // this fixed name, not the map's own.
    MapParamsRead(L"FILT", size, data, &context->params); // the copy stands whatever it holds
    return 1;
}

// ---- Mission ------------------------------------------------------------------------------

void MapMissionReset(MapMission* mission) {
    // Each list gets one zeroed point, so index 0 exists in a new map.
    for (auto& list : mission->lists) {
        list.Truncate(0);
        list.Add(MapMissionPoint{});
    }
    mission->previewEye = {0.0f, 0.0f, -7000.0f};
    mission->previewTarget = {0.0f, 1.0f, 0.0f};
}

uint32_t MapMissionRead(uint32_t size, const uint8_t* data, MapMission* mission) {
    // The fixed part is 29 bytes: magic 4, version 1 and two camera vectors of 12 each.
    if (!data || size < 29 || LeLoad32(data) != MapMissionMagic || data[4] != MapMissionVersion) return 0;
    mission->previewEye = {MapLoadF32(data + 5), MapLoadF32(data + 9), MapLoadF32(data + 13)};
    mission->previewTarget = {MapLoadF32(data + 17), MapLoadF32(data + 21), MapLoadF32(data + 25)};
    uint32_t at = 29;
    for (uint32_t list = 0; list < MapMissionListCount; ++list) {
        // The first two lists hold two integers, a heading byte and a 32-bit value, 13 bytes; the
        // others hold two floats, 8 bytes.
        const uint32_t recordSize = list < 2 ? 13 : 8;
        // The checks in this loop keep at from passing size, so the unsigned subtraction cannot
        // wrap.
        if (size - at < 2) {
            if (size != at)
                LogPrintfA(LogProblem, "Map mission list %u: its count does not fit the chunk; lists from it on are not read",
                           unsigned(list));
            else
                LogPrintfA(LogProblem, "Map mission list %u: the chunk ends before it; lists from it on are not read",
                           unsigned(list));
            break;
        }
        const uint32_t count = LeLoad16(data + at);
        // With 20 bytes left, 18 remain after the count: one 13-byte record fits, two do not.
        if (uint64_t(count) * recordSize > size - at - 2) {
            // The cursor would be misaligned for every later list: stop here.
            LogPrintfA(LogProblem, "Map mission list %u: %u records do not fit the chunk; lists from it on are not read",
                       unsigned(list), unsigned(count));
            break;
        }
        at += 2;
        Array<MapMissionPoint>& out = mission->lists[list];
        out.Grow(out.Count() + count, out.Count());
        for (uint32_t k = 0; k < count; ++k, at += recordSize) {
            const uint8_t* r = data + at;
            // Zeroed first, so heading and value are 0 in the lists that do not store them.
            MapMissionPoint p{};
            if (list < 2) {
                p.x = float(LeLoadS32(r));
                p.y = float(LeLoadS32(r + 4));
                // The byte is signed: 192 reads as -64 steps, a turn the other way.
                p.heading = float(int8_t(r[8])) * MapMissionHeadingStep;
                p.value = LeLoad32(r + 9);
            } else {
                p.x = MapLoadF32(r);
                p.y = MapLoadF32(r + 4);
            }
            out.Add(p);
        }
    }
    // A list that does not fit is logged but does not fail the chunk; the camera and the lists
    // before it are kept.
    return 1;
}

void MapMissionCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record->mission == nullptr, kSource, 160);
    record->mission = new MapMission();
    MapMissionReset(record->mission);
}

uint32_t MapMissionLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                        const wchar_t*, MsProgress*, MapRecord* record) {
    ED_ASSERT(encoding == MapEncodingBloated, kSource, 167);
    ED_ASSERT(record->mission == nullptr, kSource, 168);
    auto* mission = new MapMission();
    // Read into a separate object, so a failure leaves record->mission null.
    if (!MapMissionRead(size, data, mission)) {
        delete mission;
        return 0;
    }
    record->mission = mission;
    return 1;
}

void MapMissionDestroy(uint32_t, MapRecord* record) {
    delete record->mission;
    record->mission = nullptr;
}

void MapGetPreviewCamera(Vector3* eye, Vector3* target) {
    MapRecord* map = Current();
    // The camera needs a map with a mission, while the point queries below answer null or 0
    // without one.
    ED_ASSERT(map != nullptr && map->mission != nullptr, kSource, 184);
    if (eye) *eye = map->mission->previewEye;
    if (target) *target = map->mission->previewTarget;
}

const MapMissionPoint* MapGetMissionPoint(uint32_t list, uint32_t index) {
    ED_ASSERT(list < MapMissionListCount, kSource, 190);
    MapRecord* map = Current();
    if (!map || !map->mission || index >= map->mission->lists[list].Count()) return nullptr;
    return &map->mission->lists[list][index];
}

uint32_t MapGetPoint(uint32_t kind, uint32_t index, PathPos* out) {
    ED_ASSERT(out != nullptr, kSource, 200);
    // The output is written either way: a point that does not exist gives the origin on plane 0
    // and a return of 0.
    const MapMissionPoint* point = MapGetMissionPoint(kind, index);
    *out = PathPos{point ? point->x : 0.0f, point ? point->y : 0.0f, 0, 0};
    return point ? 1 : 0;
}

uint32_t MapGetMissionPointCount(uint32_t list) {
    ED_ASSERT(list < MapMissionListCount, kSource, 197);
    MapRecord* map = Current();
    return map && map->mission ? map->mission->lists[list].Count() : 0;
}

// ---- Light --------------------------------------------------------------------------------

uint32_t MapLightRead(uint32_t size, const uint8_t* data, MapLight* light) {
    if (!data || size < 7 || LeLoad32(data) != MapLightMagic || data[4] != MapLightVersion) return 0;
    const uint32_t count = LeLoad16(data + 5);
    // Checked before anything is reserved or created: 2 lights need 48 bytes after the 7-byte
    // head, 55 in all.
    if (uint64_t(count) * 24 > size - 7) return 0;
    light->records.Grow(count, 0);
    light->lights.Grow(count, 0);
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* r = data + 7 + 24 * k;
        MapLightRecord rec{};
        rec.x = float(LeLoadS32(r));
        rec.y = float(LeLoadS32(r + 4));
        rec.z = float(LeLoadS32(r + 8));
        rec.rangeA = float(LeLoad32(r + 12));
        rec.rangeB = float(LeLoad32(r + 16));
        std::memcpy(rec.color, r + 20, 3);
        // Maps the byte to -30 up to about 29.77, with 128 as exactly 0.
        rec.intensity = float(r[23]) * 0.234375f - 30.0f;
        light->records.Add(rec);
        // The first colour byte goes lowest, and the top byte is set to full.
        const Color32 color = Color32(rec.color[0]) | Color32(rec.color[1]) << 8 | Color32(rec.color[2]) << 16 |
                              0xFF000000u;
        HGrLight h = GrLightCreate(GrLightPoint, &color, rec.intensity);
        GrLightSetDiffuse(h, &color, rec.intensity);
        const Vector3 position = {rec.x, rec.y, rec.z};
        GrLightSetPosition(h, &position, 0);
        GrLightSetRange(h, rec.rangeA, rec.rangeB);
        // Added in step with records, so one index serves both lists. The handle now belongs to
        // the list, and MapLightFree closes it.
        light->lights.Add(h);
    }
    return 1;
}

void MapLightFree(MapLight* light) {
    if (!light) return;
    for (HGrLight h : light->lights)
        if (h != HGrLight::None) GrLightClose(h);
    delete light;
}

void MapLightCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record->light == nullptr, kSource, 240);
    record->light = new MapLight();
    record->light->records.SetStep(9);
    record->light->lights.SetStep(64);
}

uint32_t MapLightLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                      const wchar_t*, MsProgress* progress, MapRecord* record) {
    // Unlike the mission, the light is attached before it is read. After a failed read the record
    // still holds an empty MapLight, which MapLightDestroy frees.
    MapLightCreate(MapSize{}, 0, 0, progress, record);
    return MapLightRead(size, data, record->light);
}

void MapLightDestroy(uint32_t, MapRecord* record) {
    MapLightFree(record->light);
    // Cleared because MapLightCreate asserts that the pointer is null.
    record->light = nullptr;
}
