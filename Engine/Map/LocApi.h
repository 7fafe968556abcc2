// LocApi: the map's location lists (prefix Loc): two lists of marked places, each a point with
// a size and a facing angle, from the Locations chunk. The chunk arrives Stripped (11-byte
// records) and is expanded once to the Bloated form (16-byte records) that the map loads.
// Malformed bytes fail silently (null or 0) for the map file code to report; a null set is an
// assertion failure (source "LocApi"). Main thread; no lock.
#pragma once

#include "Engine/Map/MapFile.h"

#include <cstdint>

constexpr uint32_t LocMagic = 0x090923F8;

LocationSet* LocCreate();
// A new set from a Bloated chunk, or null. The filter (optional) moves and clips the records.
LocationSet* LocLoad(uint32_t size, const uint8_t* data, const MapImportFilter* filter = nullptr);
void LocDestroy(LocationSet* set);
// Appends the Bloated form of a Stripped chunk to out; 1 on success.
uint32_t LocBloat(uint32_t size, const uint8_t* data, Array<uint8_t>* out);

// Row callbacks.
void LocChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record);
uint32_t LocChunkLoad(uint32_t encoding, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                      const wchar_t*, MsProgress*, MapRecord* record);
uint32_t LocChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t*,
                       MapBloatContext*, MsProgress*, Array<uint8_t>* out);
void LocChunkDestroy(uint32_t, MapRecord* record);
