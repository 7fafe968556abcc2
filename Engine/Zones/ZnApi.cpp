/*
 * Checks the callers' arguments and passes each request on to the zone system's data functions,
 * its grid (map) or its population (pop). The chunk functions at the end keep the resulting system
 * in the map record or the bloat context, which holds it until the matching destroy or release
 * call. The instance export does the most work here: it borrows the live grid, moves it tile by
 * tile over the map with recording on, and then puts the previous windows back.
 */
#include "Engine/Zones/ZnApi.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Zones/ZnData.h"
#include "Engine/Zones/ZnMap.h"

#include <algorithm>

using namespace IZones;

namespace {
constexpr const char* kSource = "ZnApi";
// A dependency list that ends at once, used when the map passes none: definitions without models
// still load, and one that needs a name is refused.
const wchar_t kNoNames[1] = {0};
} // namespace

CZoneSystem* ZnCreate(const Rect& mapRect, uint32_t mapFlags) { return ZnNewSystem(mapRect, mapFlags, 1); }

CZoneSystem* ZnLoad(const Rect& mapRect, uint32_t mapFlags, uint32_t size, const uint8_t* data,
                    const wchar_t** names) {
    // Null data passes the assertion; ZnImport then logs and returns null.
    ED_ASSERT(data == nullptr || size != 0, kSource, 20);
    return ZnImport(mapRect, mapFlags, size, data, names);
}

uint32_t ZnBloatChunk(const Rect& mapRect, uint32_t mapFlags, uint32_t size, const uint8_t* data,
                      Array<uint8_t>* out) {
    ED_ASSERT((data == nullptr || size != 0) && out != nullptr, kSource, 30);
    return ZnBloat(mapRect, mapFlags, size, data, out);
}

void ZnDestroy(CZoneSystem* system) {
    ED_ASSERT(system != nullptr, kSource, 40);
    ZnFreeSystem(system);
}

void ZnSetTerrain(CZoneSystem* system, ITerrain::CTerrain* terrain) {
    ED_ASSERT(system != nullptr, kSource, 45);
    system->pop.SetTerrain(terrain);
}

void ZnSetEnvironment(CZoneSystem* system, void* environment) {
    ED_ASSERT(system != nullptr, kSource, 50);
    system->pop.SetEnvironment(environment);
}

void ZnUpdate(CZoneSystem* system, const Vector3& eye, const Vector3& target) {
    ED_ASSERT(system != nullptr, kSource, 55);
    system->map.Update(eye, target);
}

void ZnRender(CZoneSystem* system, uint32_t view, float elapsed, float windSpeed, uint32_t frame,
              Array<HGrModel>* list) {
    ED_ASSERT(system != nullptr && list != nullptr, kSource, 60);
    system->map.RenderList(view, elapsed, windSpeed, frame, list);
}

void ZnPause(CZoneSystem* system, uint32_t running) {
    ED_ASSERT(system != nullptr, kSource, 65);
    // The grid takes the opposite sense: running 0 becomes paused 1, and a nonzero running becomes
    // 0.
    system->map.SetPaused(running ? 0 : 1);
}

void ZonesExportInstances(CZoneSystem* system, uint32_t firstLevel, uint32_t filter, Array<ExportRecord>* out) {
    ED_ASSERT(system != nullptr && out != nullptr && firstLevel <= 4, kSource, 70);
    CZoneMap& map = system->map;
    if (!map.Sized()) return;
    system->pop.SetRecording(out, filter);
    Window saved[kLevels];
    // l + 1 > firstLevel means l >= firstLevel: with firstLevel 2 this visits 4, 3 and 2. Levels
    // finer than firstLevel keep their windows throughout, so they are neither saved nor restored.
    for (uint32_t l = 4; l + 1 > firstLevel; --l) {
        saved[l] = map.Level(l).window;
        if (!saved[l].Empty()) map.UnloadRect(l, saved[l]);
        map.SetWindow(l, {0, 0, 0, 0});
        if (l == 0) break;
    }
    const GridLevel& first = map.Level(firstLevel);
    const Window e = first.extent;
    const int32_t tw = int32_t(first.width), th = int32_t(first.height);
    for (int32_t ty = e.y0; ty < e.y1; ty += th) {
        for (int32_t tx = e.x0; tx < e.x1; tx += tw) {
            Window w[kLevels];
            // Tiles are one ring wide, the last cut at the extent: cells 0 to 70 with width 32
            // give 0-32, 32-64 and 64-70, ends exclusive.
            w[firstLevel] = {tx, ty, tx + tw < e.x1 ? tx + tw : e.x1, ty + th < e.y1 ? ty + th : e.y1};
            for (uint32_t l = firstLevel + 1; l < kLevels; ++l) {
                const Window& f = w[l - 1];
                // The halved window with a margin of one cell. The population looks up the
                // coarser cells by halving toward zero, which for negative cells is one above
                // the halving rounded down: the far ends reach that cell too.
                const int32_t ex = (f.x1 - 1) / 2 + 1, ey = (f.y1 - 1) / 2 + 1;
                // For fine cells -8 to -4 (end exclusive), x0 is -4 - 1 = -5. The last cell, -5,
                // halves toward zero to -2, so ex is -1; (-4 + 1) >> 1 alone would give -2 and
                // leave cell -2 out.
                Window c = {(f.x0 >> 1) - 1, (f.y0 >> 1) - 1, std::max((f.x1 + 1) >> 1, ex),
                            std::max((f.y1 + 1) >> 1, ey)};
                const Window& x = map.Level(l).extent;
                c.x0 = c.x0 > x.x0 ? c.x0 : x.x0;
                c.y0 = c.y0 > x.y0 ? c.y0 : x.y0;
                c.x1 = c.x1 < x.x1 ? c.x1 : x.x1;
                c.y1 = c.y1 < x.y1 ? c.y1 : x.y1;
                // The halved window is never wider than the ring (the ring is at least as wide).
                const int32_t rw = int32_t(map.Level(l).width), rh = int32_t(map.Level(l).height);
                if (c.x1 - c.x0 > rw) c.x1 = c.x0 + rw;
                if (c.y1 - c.y0 > rh) c.y1 = c.y0 + rh;
                w[l] = c;
            }
            // Coarse levels load first, so that the coarser cells a finer level looks up are
            // already there. The ring is reset to the window's corner before the window is set and
            // loaded.
            for (uint32_t l = 4; l + 1 > firstLevel; --l) {
                if (!w[l].Empty()) {
                    map.ResetRing(l, w[l].x0, w[l].y0);
                    map.SetWindow(l, w[l]);
                    map.LoadRect(l, w[l]);
                }
                if (l == 0) break;
            }
            for (uint32_t l = 4; l + 1 > firstLevel; --l) {
                if (!w[l].Empty()) map.UnloadRect(l, w[l]);
                map.SetWindow(l, {0, 0, 0, 0});
                if (l == 0) break;
            }
        }
    }
    // Recording ends before the saved windows load again, so the restored cells are not added to
    // out.
    system->pop.SetRecording(nullptr, 0);
    for (uint32_t l = 4; l + 1 > firstLevel; --l) {
        if (!saved[l].Empty()) {
            map.ResetRing(l, saved[l].x0, saved[l].y0);
            map.SetWindow(l, saved[l]);
            map.LoadRect(l, saved[l]);
        }
        if (l == 0) break;
    }
    map.MarkForGathering();
}

// ---- The Zones row of the map's chunk table ---------------------------------------------------
void ZnChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->zones == nullptr, kSource, 100);
    record->zones = ZnCreate(record->params.rect, record->params.flags);
}

uint32_t ZnChunkLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                     const wchar_t* deps, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->zones == nullptr, kSource, 105);
    // Returning here keeps data without a size from reaching the assertion in ZnLoad.
    if (!data || !size) return 0;
    const wchar_t* cursor = deps ? deps : kNoNames;
    CZoneSystem* s = ZnLoad(record->params.rect, record->params.flags, size, data, &cursor);
    record->zones = s;
    return s != nullptr;
}

uint32_t ZnChunkBloat(uint32_t target, uint32_t, uint32_t size, const uint8_t* data, const wchar_t* deps,
                      MapBloatContext* context, MsProgress*, Array<uint8_t>* out) {
    if (target != MapEncodingBloated) return 1;
    if (!data || !size) return 0;
    // out may already hold other bytes: if it grows from 100 to 900, the load below gets the 800
    // bytes at offset 100. Data() is read after the expansion because appending may move the
    // array.
    const uint32_t start = out->Count();
    if (!ZnBloatChunk(context->params.rect, context->params.flags, size, data, out)) return 0;
    const wchar_t* cursor = deps ? deps : kNoNames;
    CZoneSystem* s =
        ZnLoad(context->params.rect, context->params.flags, out->Count() - start, out->Data() + start, &cursor);
    if (!s) {
        // The expanded chunk did not load back (it is our own output): refuse the chunk.
        LogPrintfA(LogProblem, "Zones: the expanded Zones chunk does not load");
        return 0;
    }
    // The earlier zones go only once the new system has loaded, so a failure leaves the context's
    // zones as they were.
    if (context->zones) ZnDestroy(static_cast<CZoneSystem*>(context->zones));
    context->zones = s;
    if (context->terrain) ZnSetTerrain(s, static_cast<ITerrain::CTerrain*>(context->terrain));
    return 1;
}

void ZnChunkDestroy(uint32_t, MapRecord* record) {
    if (!record || !record->zones) return;
    ZnDestroy(static_cast<CZoneSystem*>(record->zones));
    // Cleared so that a second call finds nothing to free and a later create or load passes its
    // assertion.
    record->zones = nullptr;
}

void ZnBloatContextRelease(MapBloatContext* context) {
    if (!context || !context->zones) return;
    ZnDestroy(static_cast<CZoneSystem*>(context->zones));
    context->zones = nullptr;
}
