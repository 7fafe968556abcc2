// CubeMapApi: the reflection cube textures sampled at points of a map (prefix CubeMap), the
// map's "CubeMap" chunk (row 19 of the chunk table).
//
// A set holds its samples in chunk order, each with a position, an owned cube texture and a
// flag word (bit 0: the map's global sample), and a solid grey default texture made on first
// need. A damaged sample image degrades to a white texture (logged); truncated chunk data
// fails the chunk. Misuse (a null set) is an assertion failure (source "CubeMap"). Main
// thread; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Services/MsProgress.h"

#include <cstdint>

constexpr uint32_t CubeMapMagic = 0x45425543; // "CUBE"
constexpr uint32_t CubeMapVersion = 2;
constexpr uint32_t CubeMapSampleHeader = 20;
constexpr uint32_t CubeMapFlagGlobal = 1;

struct CubeMapSample {
    float x, y, z;
    HGrTextureCube texture;
    uint32_t flags;
};

struct CubeMapSet {
    Array<CubeMapSample> samples; // growth step 12
    HGrTextureCube defaultTexture;
};

CubeMapSet* CubeMapCreate();
// A set from the chunk bytes, or null when the chunk is malformed. The filter (combined maps)
// may be null; the dependency names are not used.
CubeMapSet* CubeMapLoad(uint32_t size, const uint8_t* data, const wchar_t* deps,
                        const MapImportFilter* filter = nullptr);
void CubeMapDestroy(CubeMapSet* set);
// The texture of the nearest sample (the first of equally near ones), or the grey default when
// the set has none. The set keeps the reference.
HGrTextureCube CubeMapGetNearest(CubeMapSet* set, const Vector3& point);
// Kind 1: a new reference to the first sample's texture when that sample is flagged global;
// null for anything else. The caller closes it.
HGrTextureCube CubeMapGetGlobal(CubeMapSet* set, uint32_t kind);

// Row callbacks.
void CubeMapChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                        MapRecord* record);
uint32_t CubeMapChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                          const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void CubeMapChunkDestroy(uint32_t encoding, MapRecord* record);
