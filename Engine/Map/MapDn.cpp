// The map's entry in the downloader's expansion step.
#include "Dn/Dn.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Terrain/TrnTexFile.h"

namespace {

int ExpandMap(uint32_t fileId, uint32_t size, const uint8_t* data, Array<uint8_t>* output, void** resume) {
    if (resume) *resume = nullptr;
    return int(MapBloatDownloaded(fileId, size, data, output, nullptr, nullptr));
}

// Terrain texture files go to the terrain texture bloat unchanged.
int ExpandTerrainTexture(uint32_t, uint32_t size, const uint8_t* data, Array<uint8_t>* output, void** resume) {
    if (resume) *resume = nullptr;
    if (!output) return 0;
    return int(ITerrain::TrnTexFileBloat(data, size, output));
}

} // namespace

void MapRegisterBloat() {
    DnBloatSetHook(kDnBloatMap, &ExpandMap);
    DnBloatSetHook(kDnBloatTerrainTexture, &ExpandTerrainTexture);
}
