// ZnData: the zone system of one map (CZoneSystem) and the Zones chunk: ZnImport builds a
// system from the Bloated chunk, ZnBloat turns the Stripped chunk into the Bloated one (computing
// each zone's BSP-derived coverage mask and its placement).
//
// The chunk is six sections: header (magic 0x59220320, version 10), definitions (tag 1),
// ground-cover texture sizes (tag 2), zones (tag 3), coverage masks (tag 4, Bloated only) and the
// end (tag 255). The definitions' model names are not in the chunk: they are the next names of
// the map file's dependency list. Chunks come from the archive: anything malformed fails the
// whole chunk with a log line (null, or 0), never an assertion. Main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Zones/ZnDef.h"
#include "Engine/Zones/ZnMap.h"
#include "Engine/Zones/ZnModel.h"
#include "Engine/Zones/ZnZone.h"

#include <cstdint>

constexpr uint32_t ZnChunkMagic = 0x59220320;
constexpr uint32_t ZnChunkVersion = 10;
// Stripped altitude codes: altitude = code x ZnAltitudeStep + ZnAltitudeBase.
constexpr float ZnAltitudeStep = 0.762939453125f;
constexpr float ZnAltitudeBase = -25000.0f;

enum : uint32_t {
    ZnTagDefs = 1,
    ZnTagTextureSizes = 2,
    ZnTagZones = 3,
    ZnTagMasks = 4,
    ZnTagEnd = 255,
};

struct CZoneSystem {
    CZoneDefs defs;
    CZoneModels models;
    CZoneMap map;
    CZonePop pop;
    Rect mapRect{};
    uint32_t mapFlags = 0;
};

// A new system with its definitions initialised and its population over the map rectangle (with
// the zone partition and a sized streaming grid when partition is set; a bloat's temporary
// system has neither); null (logged) when the partition cannot cover it.
CZoneSystem* ZnNewSystem(const Rect& mapRect, uint32_t mapFlags, uint32_t partition);
// Destroys the population, the grid, the registries and the definitions, and frees the system.
void ZnFreeSystem(CZoneSystem* system);

// Builds a system from a Bloated Zones chunk; names points at the map file's dependency names
// (consecutive zero-terminated strings, the list ended by an empty name) and moves past the
// names consumed; the grid is primed (ground-cover atlas built). Null (logged) when the chunk is
// refused.
CZoneSystem* ZnImport(const Rect& mapRect, uint32_t mapFlags, uint32_t size, const uint8_t* data,
                      const wchar_t** names);
// Appends the Bloated form of a Stripped Zones chunk to out; 1 on success, 0 (logged, out as it
// was) when the chunk is refused.
uint32_t ZnBloat(const Rect& mapRect, uint32_t mapFlags, uint32_t size, const uint8_t* data, Array<uint8_t>* out);
