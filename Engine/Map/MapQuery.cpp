// MapQuery: facade forwards to the terrain, cube maps and water of the current map.
#include "Engine/Map/MapQuery.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Terrain/TrnMap.h"

namespace {
constexpr char kSource[] = "MapQuery";
} // namespace

void MapBeginHeightSpan(ITerrain::GridSpanIter* iterator, const ITerrain::SampleRect& rect) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr && map->terrain != nullptr && iterator != nullptr, kSource, 10);
    iterator->Begin(static_cast<const ITerrain::CTerrain*>(map->terrain), rect);
}

HGrTextureCube MapGetCubeMapAt(const Vector3& position) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, 20);
    if (!map->cubeMap) {
        // A map of a form without cube maps: one grey texture for the process.
        static CubeMapSet* fallback = CubeMapCreate();
        return CubeMapGetNearest(fallback, position);
    }
    return CubeMapGetNearest(static_cast<CubeMapSet*>(map->cubeMap), position);
}

HGrTexture MapTerrainCubeMapAt(float x, float y, float z) {
    if (!MapGetCurrent()) return HGrTexture::None;
    const HGrTextureCube cube = MapGetCubeMapAt(Vector3{x, y, z});
    if (cube == HGrTextureCube::None) return HGrTexture::None;
    HandleRecord* copy = HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(cube)));
    return static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(copy));
}

HGrTextureCube MapGetCubeMap(uint32_t index) {
    MapRecord* map = MapGetCurrent();
    if (!map || !map->cubeMap) return HGrTextureCube::None;
    const CubeMapSet* set = static_cast<const CubeMapSet*>(map->cubeMap);
    if (index >= set->samples.Count() || set->samples[index].texture == HGrTextureCube::None)
        return HGrTextureCube::None;
    HandleRecord* copy =
        HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(set->samples[index].texture)));
    return static_cast<HGrTextureCube>(reinterpret_cast<uintptr_t>(copy));
}

float MapGetWaterLevel() {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, 40);
    return map->water ? MapWaterGetLevel(static_cast<const MapWater*>(map->water)) : 0.0f;
}
