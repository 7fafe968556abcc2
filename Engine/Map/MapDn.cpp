// The map's entry in the downloader's expansion step.
#include "Dn/Dn.h"
#include "Engine/Map/MapApi.h"

namespace {

int ExpandMap(uint32_t fileId, uint32_t size, const uint8_t* data, Array<uint8_t>* output, void** resume) {
    if (resume) *resume = nullptr;
    return int(MapBloatDownloaded(fileId, size, data, output, nullptr, nullptr));
}

} // namespace

void MapRegisterBloat() { DnBloatSetHook(kDnBloatMap, &ExpandMap); }
