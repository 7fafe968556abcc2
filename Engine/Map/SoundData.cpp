// The Sound chunk's reader.
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Map/MapDeps.h"
#include "Engine/Map/SoundApi.h"
#include "Engine/Services/MsChunk.h"

namespace {

// A name index into the dependency names: 0xFFFF none (null); 0 when the index is bad. Only
// packed file names are taken (another name gives no sound).
bool Resolve(const wchar_t* deps, uint32_t index, const wchar_t** out) {
    *out = nullptr;
    if (index == 0xFFFF) return true;
    if (index >= MapDepsCount(deps)) return false;
    wchar_t packed[kFilePackedNameSize];
    if (MapDepsPacked(deps, index, packed)) *out = MapSoundNameIntern(packed);
    else LogPrintfA(LogProblem, "Map sound %u is not a packed file name", index);
    return true;
}

bool Read(MapSounds* s, const uint8_t* cursor, const uint8_t* end, const wchar_t* deps, const MapImportFilter* filter) {
    if (end - cursor < 8 || LeLoad32(cursor) != MapSoundsMagic || LeLoad32(cursor + 4) != MapSoundsVersion)
        return false;
    cursor += 8;
    if (!MsChunkRead(MsEncodingStripped, &cursor, end, 0) || end - cursor < 4) return false;
    if (!Resolve(deps, LeLoad16(cursor), &s->base.ambient) || !Resolve(deps, LeLoad16(cursor + 2), &s->base.zone))
        return false;
    cursor += 4;
    if (!MsChunkRead(MsEncodingStripped, &cursor, end, 1) || end - cursor < 2) return false;
    const uint32_t n = LeLoad16(cursor);
    cursor += 2;
    for (uint32_t i = 0; i < n; ++i) {
        if (end - cursor < 24) return false;
        const uint8_t* r = cursor;
        cursor += 24;
        const uint32_t inner = LeLoad32(r + 12), outer = LeLoad32(r + 16), middle = LeLoad32(r + 20);
        if (inner == 0 || inner > middle || middle > outer) continue;
        MapSoundRegion region;
        region.x = float(int32_t(LeLoad32(r + 4)));
        region.y = float(int32_t(LeLoad32(r + 8)));
        if (filter && !MapImportFilterPoint(filter, &region.x, &region.y)) continue;
        region.inner2 = float(inner) * float(inner);
        region.middle2 = float(middle) * float(middle);
        region.outer2 = float(outer) * float(outer);
        const bool ok = Resolve(deps, LeLoad16(r), &region.ambient) && Resolve(deps, LeLoad16(r + 2), &region.zone);
        if (!ok) {
            MapSoundNameRelease(region.ambient);
            return false;
        }
        s->regions.Add(region);
    }
    return MsChunkRead(MsEncodingStripped, &cursor, end, MsTagEndOfRun) != 0;
}

} // namespace

MapSounds* MapSoundsLoad(uint32_t size, const uint8_t* data, const wchar_t* deps, const MapImportFilter* filter) {
    if (!data && size) return nullptr;
    MapSounds* sounds = MapSoundsCreate();
    if (!Read(sounds, data, data + size, deps, filter)) {
        LogPrintfA(LogProblem, "Sound chunk refused: truncated or malformed");
        MapSoundsDestroy(sounds);
        return nullptr;
    }
    return sounds;
}

void MapSoundsChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->sounds == nullptr, "SoundData", 90);
    record->sounds = MapSoundsCreate();
}

uint32_t MapSoundsChunkLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                            const wchar_t* deps, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->sounds == nullptr, "SoundData", 96);
    record->sounds = MapSoundsLoad(size, data, deps);
    return record->sounds ? 1u : 0u;
}

void MapSoundsChunkDestroy(uint32_t, MapRecord* record) {
    if (!record || !record->sounds) return;
    MapSoundsDestroy(static_cast<MapSounds*>(record->sounds));
    record->sounds = nullptr;
}
