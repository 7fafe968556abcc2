// MapApi: the current map of the calling thread's property context (prefix Map): loading with
// one re-expansion and the flat default map as fallback, unloading, expanding downloaded map
// files into their loadable stream, freezing for cinematics, and the map render options.
//
// A load that fails leaves the flat default map current, and MapIsDefault tells callers so
// (and whether the file was missing or corrupt). Map files come from the default archive:
// stream 1 holds the expanded copy, stream 0 the file as downloaded; stream 1 is written only
// with a whole, successful expansion. Messages are not written while a recorded event file
// is played back. A null name is an assertion failure (source "MapApi").
// Main thread only; the map belongs to the property context, nothing here takes a lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Services/MsProgress.h"

#include <cstdint>

constexpr float MapDefaultSize = 6144.0f;

// Loads the named map (a packed file name or a path; empty: a new default-size map) and makes
// it current; on failure the flat default map becomes current. 1 when a map is current.
uint32_t MapLoad(const wchar_t* name, uint32_t loadFlag, MsProgressProc progress, void* user);
uint32_t MapLoadOrDefault(const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t allowDefault,
                          MsProgress* progress);
// A new record of the named map, or null (why, optional: MapOriginDefaultMissing when no
// data could be read, MapOriginDefaultCorrupt when data was read but did not load). A cache
// array with content is loaded instead of the file; an empty one receives the file's bytes.
MapRecord* MapOpen(const wchar_t* name, uint32_t form, uint32_t loadFlag, Array<uint8_t>* cache,
                   MsProgress* progress, uint32_t* why = nullptr);
// Destroys the current map (if any) and installs the record (null: none).
void MapSetCurrent(MapRecord* record);
void MapUnload();
uint32_t MapIsLoaded();
// 0 unless the current map is the flat default that replaced a map that failed; then
// MapOriginDefaultMissing or MapOriginDefaultCorrupt.
uint32_t MapIsDefault();
// How the current map came to be (MapOrigin); MapOriginFile when there is none.
uint32_t MapGetOrigin();

// Expands a map file into out (emptied first) and stores it as stream 1 of the file id in the
// default archive, only when the expansion succeeded. 1 when stored.
uint32_t MapBloatAndStore(uint32_t fileId, uint32_t form, uint32_t size, const void* data, Array<uint8_t>* out,
                          MsProgress* progress);
// The downloader's expansion of a map file (client form); out may be null.
uint32_t MapBloatDownloaded(uint32_t fileId, uint32_t size, const void* data, Array<uint8_t>* out,
                            MsProgressProc progress, void* user);
// Registers MapBloatDownloaded as the downloader's expansion of map files.
void MapRegisterBloat();

void MapFreeze();
void MapResume();

// Options: 0 visibility debug display, 1 reflection quality 0 to 3, 2 terrain quality 0 to 4,
// 3 no level of detail (set only).
uint32_t MapGetOption(uint32_t index);
void MapSetOption(uint32_t index, uint32_t value);
void MapApplyTerrainQuality();
void MapShowOccluderPlanes();

// Early queries of the facade (a map must be current, except for MapIsLoaded).
Rect* MapGetRect(Rect* out);
uint32_t MapGetMissionId();
void MapSetMissionId(uint32_t id);
// The current record (null when none).
MapRecord* MapGetCurrent();
