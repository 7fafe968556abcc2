/*
 * Creates, loads, expands and frees maps by running a table of callbacks, one row per chunk type,
 * over an ordered list of types chosen by the map's form. MapCreate and MapLoadFromMemory fill a
 * MapRecord row by row, and MapDestroy takes it down in reverse order. MapBloat makes no record:
 * it reads the chunks of one encoding and builds a new file in the target encoding, with a
 * MapBloatContext carrying objects from row to row. Dependency names sit in a sub-chunk of their
 * own beside the chunk data. The order of the type lists matters, because later rows rely on what
 * earlier ones left in the record.
 */
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Map/SoundApi.h"

#include "Base/rtl/File.h"
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/LocApi.h"
#include "Engine/Map/MapChunks.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/PeApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/StApi.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Zones/ZnApi.h"

#include <cstring>

namespace {

const char kSource[] = "MapFile";

// The terrain's row. The zone system reads the terrain, so it learns of every terrain the row
// makes or ends (the Zones chunk may come before the Terrain chunk or after it; the zones'
// own row takes the terrain already there).
void LinkZones(void* zones, void* terrain) {
    // A null terrain detaches the zones from the one they had. Without a zone system there is
    // nobody to tell.
    if (zones) ZnSetTerrain(static_cast<CZoneSystem*>(zones), static_cast<ITerrain::CTerrain*>(terrain));
}

void TerrainChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                        MapRecord* record) {
    ITerrain::TrnChunkCreate(size, form, encoding, progress, record);
    LinkZones(record->zones, record->terrain);
}

uint32_t TerrainChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                          const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record) {
    const uint32_t loaded = ITerrain::TrnChunkLoad(encoding, name, form, loadFlag, size, data, deps, progress, record);
    // Done before the result is looked at, so the zones follow whatever terrain pointer the record
    // now holds, even when the chunk was refused and the record is about to be cleaned up.
    LinkZones(record->zones, record->terrain);
    return loaded;
}

uint32_t TerrainChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                           MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out) {
    const uint32_t expanded = ITerrain::TrnChunkBloat(target, form, size, data, deps, context, progress, out);
    // An expansion has no map record, so the zones and the terrain meet in the context instead.
    LinkZones(context->zones, context->terrain);
    return expanded;
}

// Both DestroyUpTo and FreeRecord can come here for the same record, hence the early return when
// there is no terrain. The zones are detached first; otherwise they would keep a pointer to a
// terrain that is gone.
void TerrainChunkDestroy(uint32_t encoding, MapRecord* record) {
    if (!record || !record->terrain) return;
    LinkZones(record->zones, nullptr);
    ITerrain::TrnChunkDestroy(encoding, record);
}

// The context's counterpart of TerrainChunkDestroy. It reads context->zones, so MapBloat calls it
// before it releases the zones.
void TerrainBloatContextRelease(MapBloatContext* context) {
    if (!context || !context->terrain) return;
    LinkZones(context->zones, nullptr);
    ITerrain::TrnBloatContextRelease(context);
}

// The zones' row. The zones gather what the map's visibility shows (main view and reflection),
// unless a source of their own is set.
const uint32_t* ZoneVisMasks(uint32_t set, uint32_t level) {
    return MapGetVisMask(set, level);
}

// Installs the map's masks only when no source is set, so one chosen earlier stays. Both ways of
// making zones for a record, create and load, pass through here first.
void ZonesReadTheMapsVisibility() {
    if (!ZnGetVisMaskSource()) ZnSetVisMaskSource(&ZoneVisMasks);
}

void ZonesChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                      MapRecord* record) {
    ZonesReadTheMapsVisibility();
    ZnChunkCreate(size, form, encoding, progress, record);
}

uint32_t ZonesChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                        const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record) {
    ZonesReadTheMapsVisibility();
    return ZnChunkLoad(encoding, name, form, loadFlag, size, data, deps, progress, record);
}

// Indexed by chunk type, so a row's position is its type number: kRows[12] is Map Parameters. The
// columns are name, create, load, bloat and destroy. A null create makes the chunk mandatory in a
// file, as for the Header; a null bloat means the bytes are copied as they are; a null destroy is
// skipped. Moving a row would break the type lists below.
const MapChunkRow kRows[MapChunkTypeCount] = {
    {L"Header", nullptr, &MapHeaderLoad, nullptr, nullptr},
    {L"Editor (old)", nullptr, nullptr, nullptr, nullptr},
    {L"Terrain", &TerrainChunkCreate, &TerrainChunkLoad, &TerrainChunkBloat, &TerrainChunkDestroy},
    {L"Zones", &ZonesChunkCreate, &ZonesChunkLoad, &ZnChunkBloat, &ZnChunkDestroy},
    {L"Props", &PropsChunkCreate, &PropsChunkLoad, &PropsChunkBloat, &PropsChunkDestroy},
    {L"Obsolete (1)", nullptr, nullptr, nullptr, nullptr},
    {L"Water", &MapWaterChunkCreate, &MapWaterChunkLoad, nullptr, &MapWaterChunkDestroy},
    {L"Mission", &MapMissionCreate, &MapMissionLoad, nullptr, &MapMissionDestroy},
    {L"Path", &PathChunkCreate, &PathChunkLoad, &PathChunkBloat, &PathChunkDestroy},
    {L"Environment", &EnvChunkCreate, &EnvChunkLoad, nullptr, &EnvChunkDestroy},
    {L"Locations", &LocChunkCreate, &LocChunkLoad, &LocChunkBloat, &LocChunkDestroy},
    {L"Obsolete (2)", nullptr, nullptr, nullptr, nullptr},
    {L"Map Parameters", &MapParamsCreate, &MapParamsLoad, &MapParamsBloat, nullptr},
    {L"Editor", nullptr, nullptr, nullptr, nullptr},
    {L"Collision", &CollisionChunkCreate, &CollisionChunkLoad, &CollisionChunkBloat, &CollisionChunkDestroy},
    {L"Light", &MapLightCreate, &MapLightLoad, nullptr, &MapLightDestroy},
    {L"Shore", &ShoreChunkCreate, &ShoreChunkLoad, nullptr, &ShoreChunkDestroy},
    {L"Sight", &SightChunkCreate, &SightChunkLoad, &SightChunkBloat, &SightChunkDestroy},
    {L"Sound", &MapSoundsChunkCreate, &MapSoundsChunkLoad, nullptr, &MapSoundsChunkDestroy},
    {L"CubeMap", &CubeMapChunkCreate, &CubeMapChunkLoad, nullptr, &CubeMapChunkDestroy},
    {L"VisData", &MapVisDataCreate, &MapVisDataLoad, nullptr, &MapVisDataDestroy},
    {L"Occluders", &OccludersChunkCreate, &OccludersChunkLoad, nullptr, &OccludersChunkDestroy},
    {L"PathEngine", &PeChunkCreate, &PeChunkLoad, &PeChunkBloat, &PeChunkDestroy},
};

// The order is the order of loading. Map Parameters (12) comes second so that the rectangle is
// known when a later absent chunk has to be created from the map's size. Zones (3) stand before
// Terrain (2), so taking the map down in reverse ends the terrain while the zones can still be
// told.
const uint8_t kClientTypes[] = {0, 12, 4, 3, 14, 19, 2, 7, 6, 8, 9, 10, 15, 16, 17, 18, 20, 21, 22};
const uint8_t kClientNoDeps[sizeof kClientTypes] = {};
const uint8_t kEditorTypes[] = {0, 12, 1, 4, 3, 14, 19, 2, 7, 6, 8, 9, 10, 15, 16, 17, 18, 20, 21, 22, 13};
const uint8_t kEditorNoDeps[sizeof kEditorTypes] = {};
const uint8_t kServerTypes[] = {0, 12, 4, 2, 7, 8, 10, 17, 22};
// Runs parallel to kServerTypes, so both must be edited together. The two ones fall on types 4
// (Props) and 2 (Terrain): MapBloat neither reads nor writes their dependency names for this form.
// MapLoadFromMemory does not consult these flags.
const uint8_t kServerNoDeps[sizeof kServerTypes] = {0, 0, 1, 1, 0, 0, 0, 0, 0};

// Indexed by form; the columns are types, noDeps flags, count, encoding and riff file type. The
// second and fourth rows share the editor list and differ only in encoding. Using sizeof as the
// count works because the lists hold single bytes.
const MapFormInfo kForms[MapFormCount] = {
    {kClientTypes, kClientNoDeps, sizeof kClientTypes, MapEncodingBloated, 3},
    {kEditorTypes, kEditorNoDeps, sizeof kEditorTypes, MapEncodingRaw, 1},
    {kServerTypes, kServerNoDeps, sizeof kServerTypes, MapEncodingBloated, 1},
    {kEditorTypes, kEditorNoDeps, sizeof kEditorTypes, MapEncodingBloated, 1},
};

// The size as loaded so far, valid once Map Parameters has run. A rectangle from -3072 to 3072
// gives 6144.
MapSize SizeOf(const MapRecord* record) {
    return {record->params.rect.right - record->params.rect.left,
            record->params.rect.bottom - record->params.rect.top};
}

// Reads the type's dependency sub-chunk (when present) into deps, ended by an empty name.
// 0 when it is malformed.
uint32_t ReadDeps(HRiff riff, uint32_t type, uint32_t encoding, Array<wchar_t>* deps) {
    uint32_t size = 0;
    const uint32_t id = MapDepsChunkId(type, encoding);
    const void* data = RiffGetChunk(riff, id, &size);
    // An absent sub-chunk is no error: deps stays empty and the callbacks later get a null list.
    if (!data) return 1;
    uint32_t ok = MapDepsRead(size, data, deps);
    RiffReleaseChunk(riff, id);
    // A sub-chunk with a header but no names still ends up with a count of 1 here, so it counts as
    // present and the callback receives an empty list rather than null.
    if (ok) deps->Add(0);
    return ok;
}

// Walks from index last down to 0 inclusive; with last = 2 it visits 2, 1, 0. A row may be reached
// although its load failed or made nothing, so each destroy has to accept a record without its
// object.
void DestroyUpTo(const MapFormInfo& f, uint32_t last, MapRecord* record) {
    for (uint32_t k = last + 1; k-- > 0;) {
        const MapChunkRow& row = kRows[f.types[k]];
        if (row.destroy) row.destroy(f.encoding, record);
    }
}

// Releases objects that the form's rows did not take, then the record itself. It runs after
// DestroyUpTo and goes by the pointers still set, so a row's destroy must clear its field or the
// object would be destroyed twice. The terrain again goes before the zones.
void FreeRecord(MapRecord* record) {
    // Overlays still held elsewhere stay as orphans until their handles close.
    MapOverlaysRelease(record);
    if (record->mission) MapMissionDestroy(record->form, record);
    if (record->light) MapLightDestroy(record->form, record);
    if (record->locations) LocChunkDestroy(record->form, record);
    if (record->terrain) TerrainChunkDestroy(record->form, record);
    if (record->zones) ZnChunkDestroy(record->form, record);
    if (record->path) PathChunkDestroy(record->form, record);
    if (record->cubeMap) CubeMapChunkDestroy(record->form, record);
    if (record->visData) MapVisDataDestroy(record->form, record);
    if (record->shore) ShoreChunkDestroy(record->form, record);
    if (record->water) MapWaterChunkDestroy(record->form, record);
    if (record->environment) EnvChunkDestroy(record->form, record);
    if (record->pathEngine) PeChunkDestroy(record->form, record);
    if (record->occluders) OccludersChunkDestroy(record->form, record);
    if (record->sounds) MapSoundsChunkDestroy(record->form, record);
    if (record->props) PropsChunkDestroy(record->form, record);
    delete record;
}

} // namespace

const MapChunkRow* MapGetChunkRow(uint32_t type) {
    ED_ASSERT(type < MapChunkTypeCount, kSource, 100);
    return &kRows[type];
}

const MapFormInfo* MapGetForm(uint32_t form) {
    ED_ASSERT(form < MapFormCount, kSource, 105);
    return &kForms[form];
}

const wchar_t* MapEncodingName(uint32_t encoding) {
    static const wchar_t* const kNames[] = {L"Raw", L"Stripped", L"Bloated"};
    return encoding < 3 ? kNames[encoding] : L"Unknown";
}

// Makes a name printable for the log: a packed file name becomes its file id in hex, another name
// is copied and cut to fit. With chars = 4, "abcdef" gives "abc". The result is always terminated,
// and a null name gives an empty string.
void MapMessageName(const wchar_t* name, wchar_t* buffer, uint32_t chars) {
    ED_ASSERT(buffer != nullptr && chars > 0, kSource, 115);
    if (!name) {
        buffer[0] = 0;
        return;
    }
    const FileId id = FileIdFromName(name);
    if (id) {
        StrPrintfW(buffer, chars, L"%#08x", unsigned(id));
        return;
    }
    uint32_t n = 0;
    for (; n + 1 < chars && name[n]; ++n) buffer[n] = name[n];
    buffer[n] = 0;
}

// The type must be a valid row, since MapGetChunkRow asserts it. A nonzero deps says that the
// dependency sub-chunk is meant rather than the chunk's data.
void MapChunkReport(const wchar_t* name, const wchar_t* verb, uint32_t type, uint32_t encoding, uint32_t deps) {
    wchar_t shown[MapNameMax + 16];
    MapMessageName(name, shown, MapNameMax + 16);
    LogPrintfW(LogProblem, L"Map '%s' %s chunk '%s %s %s'", shown, verb, MapGetChunkRow(type)->name,
               MapEncodingName(encoding), deps ? L"Dependencies" : L"Data");
}

uint32_t MapCheckRiffType(const wchar_t* name, uint32_t size, const void* data) {
    const uint32_t type = RiffGetType(size, data);
    // These are the two file types that kForms uses. Either passes for any form; the type is not
    // compared with the form's own.
    if (type == 1 || type == 3) return 1;
    wchar_t shown[MapNameMax + 16];
    MapMessageName(name, shown, MapNameMax + 16);
    LogPrintfW(LogProblem, L"Map '%s' is not a valid riff type", shown);
    return 0;
}

// Appends the names to out, each with its terminator but without the closing empty name, which
// ReadDeps adds. The layout is a four-byte signature, a version byte, then 16-bit little-endian
// characters. On failure out is cut back to its former length, so names already there survive.
uint32_t MapDepsRead(uint32_t size, const void* data, Array<wchar_t>* out) {
    ED_ASSERT(out != nullptr && (data != nullptr || size == 0), kSource, 150);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size < 5) {
        LogPrintfA(LogProblem, "MapPath: Invalid size");
        return 0;
    }
    const uint32_t signature = LeLoad32(p);
    if (signature != MapDepsSignature && signature != MapDepsSignatureOld) {
        LogPrintfA(LogProblem, "MapPath: Invalid signature (expected %x, found %x)", unsigned(MapDepsSignature),
                   unsigned(signature));
        return 0;
    }
    if (p[4] != MapDepsVersion) {
        LogPrintfA(LogProblem, "MapPath: Invalid version (found %u, expected %u)", unsigned(p[4]),
                   unsigned(MapDepsVersion));
        return 0;
    }
    const uint32_t start = out->Count();
    // An odd last byte is dropped. With size 16, 11 bytes follow the header and give 5 characters:
    // "abc" and its 0 take four, and a fifth character has no terminator and is ignored.
    const uint32_t chars = (size - 5) / 2;
    const uint8_t* text = p + 5;
    for (uint32_t at = 0; at < chars;) {
        uint32_t end = at;
        while (end < chars && LeLoad16(text + 2 * end) != 0) ++end;
        if (end >= chars) break; // a trailing name without its terminator is ignored
        const uint32_t length = end - at;
        // An empty name is refused rather than taken as the end of the list; the list ends with
        // the chunk's size.
        if (length == 0 || length >= MapNameMax) {
            wchar_t shown[MapNameMax];
            uint32_t n = 0;
            for (; n < length && n + 1 < MapNameMax; ++n) shown[n] = wchar_t(LeLoad16(text + 2 * (at + n)));
            shown[n] = 0;
            LogPrintfW(LogProblem, L"MapPath: Invalid filename '%s'", shown);
            out->Truncate(start);
            return 0;
        }
        for (uint32_t k = at; k <= end; ++k) out->Add(wchar_t(LeLoad16(text + 2 * k)));
        at = end + 1;
    }
    return 1;
}

// The reverse of MapDepsRead, appending to what out already holds. The closing empty name is not
// written, as the reader would refuse it. Names must stay shorter than MapNameMax to be read back.
void MapDepsWrite(const wchar_t* list, Array<uint8_t>* out) {
    ED_ASSERT(list != nullptr && out != nullptr, kSource, 192);
    uint8_t header[5];
    for (int i = 0; i < 4; ++i) header[i] = uint8_t(MapDepsSignature >> (8 * i));
    header[4] = uint8_t(MapDepsVersion);
    uint32_t at = out->Count();
    out->Grow(at + 5, at + 5);
    std::memcpy(out->Data() + at, header, 5);
    for (const wchar_t* name = list; *name;) {
        const uint32_t n = StrLenW(name);
        for (uint32_t k = 0; k <= n; ++k) {
            // Stored as 16 bits, low byte first, whatever the width of wchar_t.
            const uint16_t c = uint16_t(name[k]);
            out->Add(uint8_t(c));
            out->Add(uint8_t(c >> 8));
        }
        name += n + 1;
    }
}

// Makes an empty map of the given size; rows without a create, such as the Header, are skipped.
// The caller owns the record and ends it with MapDestroy.
MapRecord* MapCreate(uint32_t form, const MapSize& size, MsProgress* progress) {
    ED_ASSERT(form < MapFormCount && progress != nullptr, kSource, 212);
    const MapFormInfo& f = kForms[form];
    auto* record = new MapRecord();
    record->form = form;
    for (uint32_t i = 0; i < f.count; ++i) {
        ED_ASSERT(f.types[i] < MapChunkTypeCount, kSource, 217);
        progress->Push(1.0f / float(f.count));
        const MapChunkRow& row = kRows[f.types[i]];
        if (row.create) row.create(size, form, f.encoding, progress, record);
        progress->Pop();
        progress->Report(0);
    }
    return record;
}

// Returns a record that the caller owns, or null when the file or one of its chunks is refused; by
// then everything made so far has been released. A misused argument is an assertion instead.
MapRecord* MapLoadFromMemory(uint32_t form, const wchar_t* name, uint32_t loadFlag, uint32_t size,
                             const void* data, MsProgress* progress) {
    ED_ASSERT(form < MapFormCount, kSource, 229);
    ED_ASSERT(name != nullptr && data != nullptr && size != 0 && progress != nullptr, kSource, 230);
    if (!MapCheckRiffType(name, size, data)) return nullptr;
    HRiff riff = RiffOpen(RiffUseBuffer, size, data);
    if (riff == HRiff::None) return nullptr;
    const MapFormInfo& f = kForms[form];
    auto* record = new MapRecord();
    record->form = form;
    Array<wchar_t> deps;
    deps.SetStep(4096);
    bool failed = false;
    // Declared outside the loop because the clean-up needs the index of the type that failed.
    uint32_t i = 0;
    for (; i < f.count; ++i) {
        const uint32_t type = f.types[i];
        const MapChunkRow& row = kRows[type];
        // A type must have a load callback to be loaded here. Types 1 and 13 have none, so a form
        // that lists them stops at this assertion.
        ED_ASSERT(type < MapChunkTypeCount && row.load != nullptr, kSource, 244);
        progress->Push(1.0f / float(f.count));
        deps.Truncate(0);
        if (!ReadDeps(riff, type, f.encoding, &deps)) {
            MapChunkReport(name, L"corrupt", type, f.encoding, 1);
            failed = true;
        } else {
            uint32_t chunkSize = 0;
            const uint32_t id = MapChunkId(type, f.encoding);
            const auto* bytes = static_cast<const uint8_t*>(RiffGetChunk(riff, id, &chunkSize));
            // Either part alone is enough to call the loader, so it must cope with null bytes when
            // only dependencies are present, and with null dependencies. With neither, the chunk
            // is created from the map's size, or reported missing if its row has no create.
            if (bytes || deps.Count()) {
                uint32_t ok = row.load(f.encoding, name, form, loadFlag, chunkSize, bytes,
                                       deps.Count() ? deps.Data() : nullptr, progress, record);
                // The bytes are released at once and deps is refilled for the next type, so a
                // loader must copy whatever it keeps.
                if (bytes) RiffReleaseChunk(riff, id);
                if (!ok) {
                    MapChunkReport(name, L"corrupt", type, f.encoding, 0);
                    failed = true;
                }
            } else if (row.create) {
                row.create(SizeOf(record), form, f.encoding, progress, record);
            } else {
                MapChunkReport(name, L"missing", type, f.encoding, 0);
                failed = true;
            }
        }
        // Popped before the failure test, so each Push is matched on the failing path too.
        progress->Pop();
        if (failed) break;
        progress->Report(0);
    }
    RiffClose(riff);
    if (failed) {
        // The failing type's loader may have left an object behind (the Light loader makes
        // its object first): it is released with the ones before it.
        DestroyUpTo(f, i, record);
        FreeRecord(record);
        return nullptr;
    }
    // Reached only when all chunks of the form were accepted; a failed load has returned already.
    MapParamsApply(record->params);
    return record;
}

// Converts a map file to the target encoding, chunk by chunk, and returns 1, or 0 when the input
// is refused. The translator is optional and may replace each dependency name on the way.
uint32_t MapBloat(const wchar_t* name, uint32_t size, const void* data, uint32_t form, uint32_t target,
                  MsProgress* progress, Array<uint8_t>* out, MapNameTranslator translator, void* translatorUser) {
    ED_ASSERT(name != nullptr && data != nullptr && out != nullptr && progress != nullptr, kSource, 290);
    ED_ASSERT(form < MapFormCount && target <= MapEncodingBloated, kSource, 291);
    ED_ASSERT(form != MapFormEditor || target == MapEncodingRaw, kSource, 292);
    out->SetStep(0x20000);
    if (!MapCheckRiffType(name, size, data)) return 0;
    // The input is expected one encoding below the target: target 2 reads chunks of encoding 1,
    // target 1 reads those of 0. Target 0 reads and writes encoding 0.
    const uint32_t source = target ? target - 1 : 0;
    HRiff in = RiffOpen(RiffUseBuffer, size, data);
    if (in == HRiff::None) return 0;
    const MapFormInfo& f = kForms[form];
    HRiff built = RiffCreate(f.fileType);
    MapBloatContext context{};
    Array<wchar_t> deps;
    deps.SetStep(4096);
    Array<wchar_t> translated;
    translated.SetStep(4096);
    bool failed = false;
    for (uint32_t i = 0; i < f.count && !failed; ++i) {
        const uint32_t type = f.types[i];
        ED_ASSERT(type < MapChunkTypeCount, kSource, 307);
        const MapChunkRow& row = kRows[type];
        progress->Push(1.0f / float(f.count));
        deps.Truncate(0);
        if (!f.noDeps[i] && !ReadDeps(in, type, source, &deps)) {
            MapChunkReport(name, L"corrupt", type, source, 1);
            progress->Pop();
            failed = true;
            break;
        }
        uint32_t chunkSize = 0;
        const uint32_t id = MapChunkId(type, source);
        const auto* bytes = static_cast<const uint8_t*>(RiffGetChunk(in, id, &chunkSize));
        if (bytes || deps.Count()) {
            const uint32_t outId = MapChunkId(type, target);
            Array<uint8_t>* chunk = RiffBeginChunk(built, outId);
            chunk->SetStep(0x20000);
            uint32_t ok = 1;
            if (row.bloat)
                ok = row.bloat(target, form, chunkSize, bytes, deps.Count() ? deps.Data() : nullptr, &context,
                               progress, chunk);
            // An output left empty by a successful callback means "copy the source bytes", the
            // same as having no callback. A callback therefore cannot drop a chunk by writing
            // nothing.
            if (ok && chunk->Count() == 0 && bytes) MsChunkAppend(chunk, bytes, chunkSize);
            RiffEndChunk(built, outId);
            if (bytes) RiffReleaseChunk(in, id);
            if (!ok) {
                MapChunkReport(name, L"corrupt", type, source, 0);
                progress->Pop();
                failed = true;
                break;
            }
            if (deps.Count()) {
                translated.Truncate(0);
                for (const wchar_t* n = deps.Data(); *n; n += StrLenW(n) + 1) {
                    const wchar_t* t = n;
                    wchar_t buffer[MapNameMax];
                    if (translator) {
                        // The translator may fill the buffer or return another string. The result
                        // is copied straight away, because the buffer lasts only for this name. It
                        // must not be empty: MapDepsWrite stops at the first empty name and would
                        // leave out those after it.
                        t = translator(n, MapNameMax, buffer, translatorUser);
                        ED_ASSERT(t != nullptr, kSource, 340);
                    }
                    for (uint32_t k = 0, len = StrLenW(t); k <= len; ++k) translated.Add(t[k]);
                }
                translated.Add(0);
                const uint32_t depsId = MapDepsChunkId(type, target);
                Array<uint8_t>* sub = RiffBeginChunk(built, depsId);
                MapDepsWrite(translated.Data(), sub);
                RiffEndChunk(built, depsId);
            }
        } else if (!row.create) {
            MapChunkReport(name, L"missing", type, source, 0);
            progress->Pop();
            failed = true;
            break;
        }
        progress->Pop();
        progress->Report(0);
    }
    // The objects that the chunk expansions left in the context (only the terrain so far).
    TerrainBloatContextRelease(&context);
    PropsBloatContextRelease(&context);
    ZnBloatContextRelease(&context);
    CollisionBloatContextRelease(&context);
    // Only a complete file is saved, so a failed conversion adds nothing to out.
    if (!failed) RiffSave(built, out);
    RiffClose(built);
    RiffClose(in);
    return failed ? 0 : 1;
}

// Accepts null. The model layer's map settings are reset first, then the rows are taken down from
// the last type to the first, and FreeRecord deletes the record.
void MapDestroy(MapRecord* record) {
    if (!record) return;
    MapModelSetMapFlag(0);
    MapModelSetDoubleLighting(0);
    // A form out of range falls back to form 0, so the table is never read past its end.
    const MapFormInfo& f = kForms[record->form < MapFormCount ? record->form : 0];
    DestroyUpTo(f, f.count - 1, record);
    FreeRecord(record);
}
