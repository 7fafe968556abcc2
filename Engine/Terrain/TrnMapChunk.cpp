/*
 * Connects the terrain to the map's chunk handling: it creates, loads, expands and destroys the
 * terrain held by a map record or a bloat context. Each holder owns its terrain through a plain
 * pointer. Creating and loading require that pointer to be null, and the destroy routines clear
 * it, so repeating them does nothing.
 */
#include "Ed/EdError.h"
#include "Engine/Terrain/TrnApi.h"

namespace ITerrain {

namespace {
const char kSource[] = "TrnMapChunk";
// Stands in for a null deps, so the import gets an empty list instead of a null pointer.
const wchar_t kNoNames[2] = {0, 0};
} // namespace

void TrnChunkCreate(const MapSize&, uint32_t form, uint32_t, MsProgress*, MapRecord* record) {
    if (form != MapFormClient) EdErrorAssertFailed("Client cannot create server maps", kSource, 13);
    ED_ASSERT(record != nullptr && record->terrain == nullptr, kSource, 14);
    record->terrain = TerrainCreate(TrnRectFromMap(record->params.rect), 0);
}

uint32_t TrnChunkLoad(uint32_t encoding, const wchar_t*, uint32_t form, uint32_t loadFlag, uint32_t size,
                      const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record) {
    if (form == MapFormServer) EdErrorAssertFailed("Clients cannot create server maps", kSource, 21);
    ED_ASSERT(encoding == MapEncodingBloated && record != nullptr && record->terrain == nullptr, kSource, 22);
    if (form != MapFormClient) return 0;
    if (!data || size == 0) return 0;
    const TrnImportContext context{TrnRectFromMap(record->params.rect), loadFlag};
    CTerrain* t = TerrainImport(context, data, size, deps ? deps : kNoNames, progress);
    // A failed import stores null, leaving the record empty, and the result is 0.
    record->terrain = t;
    return t != nullptr;
}

uint32_t TrnChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                       MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out) {
    // Other targets need no work here, so this succeeds with out untouched.
    if (target != MapEncodingBloated) return 1;
    if (form != MapFormClient && form != MapFormEditorBloated)
        EdErrorAssertFailed("Clients cannot bloat server maps", kSource, 35);
    if (!data || size == 0) return 0;
    const TrnRect rect = TrnRectFromMap(context->params.rect);
    progress->Push(0.5f);
    const uint32_t expanded = TerrainExpand(rect, data, size, progress, out);
    // Popped before the result is tested, so that a failure also leaves the progress stack
    // balanced.
    progress->Pop();
    if (!expanded) return 0;
    progress->Report(0);
    progress->Push(0.5f);
    CTerrain* t = TerrainImport({rect, 0}, out->Data(), out->Count(), deps ? deps : kNoNames, progress);
    progress->Pop();
    if (!t) return 0;
    // The old terrain goes only after the new one has been imported; a failure before this keeps
    // the context's terrain, though out may already have been written.
    if (context->terrain) TerrainDestroy(static_cast<CTerrain*>(context->terrain));
    context->terrain = t;
    return 1;
}

void TrnChunkDestroy(uint32_t, MapRecord* record) {
    if (!record || !record->terrain) return;
    TerrainDestroy(static_cast<CTerrain*>(record->terrain));
    record->terrain = nullptr;
}

void TrnBloatContextRelease(MapBloatContext* context) {
    if (!context || !context->terrain) return;
    TerrainDestroy(static_cast<CTerrain*>(context->terrain));
    context->terrain = nullptr;
}

} // namespace ITerrain
