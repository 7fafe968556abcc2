// ZnApi: the only way the rest of the engine reaches a map's zone system: creation, loading and
// expansion of the Zones chunk, the terrain and environment it reads, the per-frame update and
// draw, the pause of a frozen map, and the list of placed objects for the path and sight
// builders. Also the Zones row of the map's chunk table. Main thread only; no lock.
//
// Null systems, missing outputs and data without a size are caller errors (assertions); a
// malformed chunk makes ZnLoad return null and ZnBloatChunk return 0.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Zones/ZnZone.h"

#include <cstdint>

struct CZoneSystem;

namespace ITerrain {
class CTerrain;
}

// A system without zones: definitions and registries ready, the grid sized, the population's
// partition over the map rectangle. Null (logged) when the partition cannot cover it.
CZoneSystem* ZnCreate(const Rect& mapRect, uint32_t mapFlags);
// A system from a Bloated Zones chunk, its grid primed; names: the dependency names cursor.
CZoneSystem* ZnLoad(const Rect& mapRect, uint32_t mapFlags, uint32_t size, const uint8_t* data,
                    const wchar_t** names);
// Appends the Bloated form of a Stripped chunk; 1 or 0.
uint32_t ZnBloatChunk(const Rect& mapRect, uint32_t mapFlags, uint32_t size, const uint8_t* data,
                      Array<uint8_t>* out);
void ZnDestroy(CZoneSystem* system);
void ZnSetTerrain(CZoneSystem* system, ITerrain::CTerrain* terrain);
void ZnSetEnvironment(CZoneSystem* system, void* environment);
void ZnUpdate(CZoneSystem* system, const Vector3& eye, const Vector3& target);
// view: 0 main, 1 reflection.
void ZnRender(CZoneSystem* system, uint32_t view, float elapsed, float windSpeed, uint32_t frame,
              Array<HGrModel>* list);
void ZnPause(CZoneSystem* system, uint32_t running);
// Appends one record per placed object of levels firstLevel to 4 over the whole map (each
// placement chunk once, no model created); with filter set, objects of size 0 are left out.
// The grid's windows and drawn objects are as before afterwards.
void ZonesExportInstances(CZoneSystem* system, uint32_t firstLevel, uint32_t filter,
                          Array<IZones::ExportRecord>* out);

// Where gathering reads the map's visibility bits: (set 0 main / 1 reflection, visibility level)
// to the first word of the set. The map installs its own masks when its rows bring up a zone
// system and no source is set; with none (null), gathering finds nothing visible.
using ZnVisMaskProc = const uint32_t* (*)(uint32_t set, uint32_t level);
void ZnSetVisMaskSource(ZnVisMaskProc proc);
ZnVisMaskProc ZnGetVisMaskSource();

// The Zones row of the map's chunk table.
void ZnChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress, MapRecord* record);
uint32_t ZnChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                     const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
uint32_t ZnChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                      MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out);
void ZnChunkDestroy(uint32_t encoding, MapRecord* record);
// Releases the zones a bloat left in its context.
void ZnBloatContextRelease(MapBloatContext* context);
