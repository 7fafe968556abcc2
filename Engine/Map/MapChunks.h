// MapChunks: the small chunks that fill the map record directly (prefix Map): the Header,
// Map Parameters (rectangle, flags, identity words), Mission (preview camera and three point
// lists) and Light (static point lights made renderer lights). The row callbacks are called
// by the chunk table (MapFile); the queries act on the current map. Bad chunk bytes are
// refused (0) for the map loader to report; misuse is an assertion failure (source
// "MapChunks"). Main thread; no lock.
#pragma once

#include "Engine/Map/MapFile.h"

#include <cstdint>

struct PathPos;

constexpr uint32_t MapParamsMagic = 0x5943EEEF;
constexpr uint32_t MapParamsVersion = 2;
constexpr uint32_t MapParamsSize = 41;
constexpr uint32_t MapMissionMagic = 0x40010020;
constexpr uint32_t MapMissionVersion = 10;
constexpr uint32_t MapLightMagic = 0x4554494C; // "LITE"
constexpr uint32_t MapLightVersion = 2;
constexpr float MapMissionHeadingStep = 0.02473695f;

// ---- Map Parameters ----
// The block of a map of the size (multiples of 3072, asserted): the rectangle centred on 0
// with an odd block on the max side, kind 3 with bit 0x20, identity 0.
void MapParamsFromSize(const MapSize& size, MapParams* out);
// Reads a Map Parameters chunk into out (identity words unmasked with the name); 0 when the
// chunk is refused. Applies a kind of 0 turned 1.
uint32_t MapParamsRead(const wchar_t* name, uint32_t size, const uint8_t* data, MapParams* out);
// The identity mask of a file name: StrHashIW(name) ^ (StrHashIW(name + 1) << 1).
uint32_t MapIdentityMask(const wchar_t* name);
// Hands the map kind to the model layer (flag 1 for kinds 3 and up).
void MapParamsApply(const MapParams& params);

// ---- Mission ----
void MapMissionReset(MapMission* mission);
// Reads a Mission chunk; 0 when the header is refused. Lists that do not fit stop the reading.
uint32_t MapMissionRead(uint32_t size, const uint8_t* data, MapMission* mission);
void MapGetPreviewCamera(Vector3* eye, Vector3* target);
const MapMissionPoint* MapGetMissionPoint(uint32_t list, uint32_t index);
uint32_t MapGetMissionPointCount(uint32_t list);
// Point index of list (kind) 0 to 2 as a ground position on plane 0: 1, or 0 with out zeroed
// when the map has no such point (no map, or an index beyond the list).
uint32_t MapGetPoint(uint32_t kind, uint32_t index, PathPos* out);

// ---- Light ----
// Reads a Light chunk into the (empty) light object, creating a renderer light per record.
uint32_t MapLightRead(uint32_t size, const uint8_t* data, MapLight* light);
void MapLightFree(MapLight* light);

// ---- Row callbacks ----
uint32_t MapHeaderLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                       const wchar_t*, MsProgress*, MapRecord*);
void MapParamsCreate(const MapSize& size, uint32_t, uint32_t, MsProgress*, MapRecord* record);
uint32_t MapParamsLoad(uint32_t, const wchar_t* name, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                       const wchar_t*, MsProgress*, MapRecord* record);
uint32_t MapParamsBloat(uint32_t target, uint32_t, uint32_t size, const uint8_t* data, const wchar_t*,
                        MapBloatContext* context, MsProgress*, Array<uint8_t>* out);
void MapMissionCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record);
uint32_t MapMissionLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                        const wchar_t*, MsProgress*, MapRecord* record);
void MapMissionDestroy(uint32_t, MapRecord* record);
void MapLightCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record);
uint32_t MapLightLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                      const wchar_t*, MsProgress*, MapRecord* record);
void MapLightDestroy(uint32_t, MapRecord* record);
