#include "Engine/Map/StApi.h"

#include "Ed/EdError.h"

#include <cstddef>

namespace {
const char kSource[] = "StApi";
}

SightRecord* SightCreate(const uint32_t identity[4], const Rect& rect) {
    auto* data = new SightData;
    for (int i = 0; i < 4; ++i) data->identity[i] = identity[i];
    data->rect = rect;
    data->keys.Init(static_cast<uint32_t>(offsetof(SightKeyEntry, link)), 8);
    data->refCount = 1;
    auto* sight = new SightRecord;
    sight->data = data;
    sight->counter = 0;
    return sight;
}

void SightDestroy(SightRecord* sight) {
    if (!sight) return;
    SightData* data = sight->data;
    if (data) {
        ED_ASSERT(data->refCount == 1, kSource, 30);
        data->refCount = 0;
        for (uint32_t i = 0; i < data->keyCount; ++i) data->keys.Remove(&data->keyEntries[i]);
        delete data;
    }
    delete sight;
}

void SightSetState(SightRecord* sight, int32_t key, uint32_t state) {
    if (!sight || !sight->data) return;
    const SightKeyEntry* e = sight->data->keys.Find(key);
    if (e && e->index < sight->states.Count()) sight->states[e->index] = state;
}

void SightChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    record->sight = SightCreate(record->params.identity, record->params.rect);
}

uint32_t SightChunkLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                        const wchar_t*, MsProgress*, MapRecord* record) {
    SightRecord* sight = size ? SightLoad(record->params.identity, record->params.rect, data, size) : nullptr;
    record->sight = sight;
    return sight ? 1 : 0;
}

void SightChunkDestroy(uint32_t, MapRecord* record) {
    SightDestroy(static_cast<SightRecord*>(record->sight));
    record->sight = nullptr;
}
