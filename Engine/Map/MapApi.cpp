/*
 * Keeps one current map in a property slot and takes it from loading to release. MapLoad goes
 * through MapLoadOrDefault to MapOpen, which builds a record without touching the slot;
 * MapSetCurrent then swaps it in and destroys the old one. When an archive file does not load,
 * MapOpen has MapBloatAndStore rebuild the expanded stream from the downloaded one and tries once
 * more. Queries, freezing and the sound and path hooks look the current map up on each call, so
 * they follow a swap without being told.
 */
#include "Engine/Map/MapApi.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/SoundApi.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnMap.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTexSteps.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Snd/SndEnv.h"
#include "Engine/Zones/ZnApi.h"
#include "Engine/Zones/ZnDef.h"
#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"

namespace {

const char kSource[] = "MapApi";

// Options kept by the map module. Terrain quality lives with the terrain preferences once
// the terrain exists; until then it is kept here.
uint32_t s_visDebug = 0;
// Option 1 is read back from this copy; MapSetOption changes it together with the terrain
// preference.
uint32_t s_reflectionQuality = 2;
uint32_t s_noLod = 0;

// Messages are not written while a recorded event file is played back (a thread without an
// event state, such as a tool's, is never playing back).
bool Quiet() { return EvtHostCurrentState() != nullptr && EvtIsPlayback() != 0; }

// MapParamsFromSize accepts whole blocks of 3072, and the default size of 6144 gives two each way.
// The origin is left to the caller, since a map asked for and a fallback need different ones.
MapRecord* CreateDefault(uint32_t form, MsProgress* progress) {
    MapRecord* record = MapCreate(form, MapSize{MapDefaultSize, MapDefaultSize}, progress);
    ED_ASSERT(record != nullptr, kSource, 27);
    return record;
}

// The whole content of a file, or null; release with Done.
struct FileData {
    HFile file = HFile::None;
    void* data = nullptr;
    uint32_t size = 0;
    ~FileData() { Done(); }
    void Done() {
        // The data goes back before its file closes, because the release call takes the handle.
        // The resets below make a second Done, such as the destructor's, do nothing.
        if (data) FileReleaseData(file, data);
        if (file != HFile::None) HandleClose(file);
        file = HFile::None;
        data = nullptr;
        size = 0;
    }
    // Takes over the handle even when it returns false, so a failed or empty read is still cleaned
    // up by Done.
    bool Read(HFile f) {
        file = f;
        if (f == HFile::None) return false;
        data = FileReadAll(f, &size);
        return data != nullptr && size != 0;
    }
};

// The sound layer's occlusion asks the map for walls between a sound and the listener.
uint32_t SoundSegmentHit(const Vector3& from, const Vector3& to, uint32_t flags, float* fraction) {
    if (!MapGetCurrent()) return 0;
    return MapSightTest(from, to, flags, fraction, 0.0f);
}

// The path map's debug model stands on the map's ground.
float PathAltitude(float x, float y, uint32_t plane, float searchHeight) {
    if (!MapGetCurrent()) return 0.0f;
    return MapGetAltitude(PathPos{x, y, plane, 0}, searchHeight);
}

// A context that ends with a map still current releases it.
void DestroySlot(void* object) { MapDestroy(static_cast<MapRecord*>(object)); }

// The constructor runs during static initialisation, so no caller has to register the destroy
// procedure.
struct Registration {
    Registration() { PropSetDestroyProc(PropSlotMap, &DestroySlot); }
} s_registration;

} // namespace

MapRecord* MapGetCurrent() { return static_cast<MapRecord*>(PropGet(PropSlotMap)); }

MapRecord* MapOpen(const wchar_t* name, uint32_t form, uint32_t loadFlag, Array<uint8_t>* cache,
                   MsProgress* progress, uint32_t* why) {
    ED_ASSERT(name != nullptr && progress != nullptr, kSource, 58);
    bool sawData = false;
    MapRecord* record = nullptr;
    // A filled cache that does not load is not followed by a try of the file: control drops to the
    // end and the reason is corrupt data.
    if (cache && cache->Count()) {
        sawData = true;
        record = MapLoadFromMemory(form, name, loadFlag, cache->Count(), cache->Data(), progress);
        if (record) return record;
    } else if (name[0] == 0) {
        record = CreateDefault(form, progress);
        record->origin = MapOriginCreated;
        return record;
    } else {
        // An id of 0 means the name is not an archive file name. It is then opened as a path and
        // gets a single attempt, as there is no second stream to rebuild from.
        const FileId id = FileIdFromName(name);
        // Attempt 0 reads stream 1 as it stands. Attempt 1 is reached when that failed and the
        // code below has stored a new stream 1.
        for (uint32_t attempt = 0; attempt < 2; ++attempt) {
            {
                // This inner scope closes stream 1 before MapBloatAndStore opens the same stream
                // for writing.
                FileData file;
                int error = 0;
                HFile f = id ? FileOpenArchiveFile(HArchive::None, id, 1, kFileAccessRead, &error)
                             : FileOpen(name, kFileAccessRead, &error);
                if (file.Read(f)) {
                    sawData = true;
                    // Filled before the load is tried, so the caller gets the bytes even if they
                    // turn out bad. Emptying it first keeps the second attempt from appending to
                    // the first one's bytes.
                    if (cache) {
                        cache->Truncate(0);
                        MsChunkAppend(cache, file.data, file.size);
                    }
                    record = MapLoadFromMemory(form, name, loadFlag, file.size, file.data, progress);
                }
            }
            if (record) return record;
            if (attempt == 1 || !id) break;
            wchar_t shown[MapNameMax + 16];
            MapMessageName(name, shown, MapNameMax + 16);
            if (!Quiet()) LogPrintfW(LogInfo, L"Map file '%s' failed to load.  Attempting to re-bloat.", shown);
            uint32_t stored = 0;
            {
                FileData downloaded;
                int error = 0;
                if (downloaded.Read(FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessRead, &error))) {
                    sawData = true;
                    // Has no callback, so the re-expansion does not move the caller's progress.
                    MsProgress scratch(nullptr, nullptr);
                    Array<uint8_t> bloated;
                    bloated.SetStep(256);
                    stored = MapBloatAndStore(id, form, downloaded.size, downloaded.data, &bloated, &scratch);
                }
            }
            // With nothing stored, a second attempt would meet the same stream 1 again.
            if (!stored) break;
        }
    }
    if (why) *why = sawData ? MapOriginDefaultCorrupt : MapOriginDefaultMissing;
    if (!Quiet()) {
        wchar_t shown[MapNameMax + 16];
        MapMessageName(name, shown, MapNameMax + 16);
        LogPrintfW(LogProblem, L"Map '%s' failed to load", shown);
    }
    return nullptr;
}

uint32_t MapLoadOrDefault(const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t allowDefault,
                          MsProgress* progress) {
    uint32_t why = MapOriginDefaultCorrupt;
    MapRecord* record = MapOpen(name, form, loadFlag, nullptr, progress, &why);
    if (!record) {
        // Nothing has been swapped yet, so without a default the map that was current before stays
        // current.
        if (!allowDefault) return 0;
        if (!Quiet()) LogPrintfA(LogProblem, "Creating default map");
        progress->Restart();
        progress->Report(0);
        record = CreateDefault(form, progress);
        // Replaces the origin with the failure reason, which makes MapIsDefault nonzero. A map
        // made for an empty name has MapOriginCreated instead and does not count as a default.
        record->origin = why;
    }
    // The old map lives until here, so both maps are in memory while the new one loads.
    MapSetCurrent(record);
    return 1;
}

uint32_t MapLoad(const wchar_t* name, uint32_t loadFlag, MsProgressProc callback, void* user) {
    if (!name) {
        EdErrorAssertFailed("name", kSource, 131);
    }
    MapVisReset();
    MsProgress progress(callback, user, 0.0f, 1.0f);
    return MapLoadOrDefault(name, MapFormClient, loadFlag, 1, &progress);
}

void MapSetCurrent(MapRecord* record) {
    MapRecord* current = MapGetCurrent();
    if (current) {
        // The slot is emptied before the destruction, so code that runs during it and asks for the
        // current map finds none rather than a half-destroyed one.
        PropSet(PropSlotMap, nullptr);
        MapDestroy(current);
    }
    PropSet(PropSlotMap, record);
    // Shiny ground reflects the current map's cube maps.
    if (record) ITerrain::TrnTexSetCubeMapSource(MapTerrainCubeMapAt);
    // Installed for a null record too; both hooks check for a current map themselves and return 0
    // without one.
    SndEnvironmentSetMap(&MapIsLoaded, &SoundSegmentHit);
    PathSetAltitudeProc(&PathAltitude);
}

void MapUnload() {
    // Visibility and sounds are stopped while the map still exists; MapSetCurrent destroys it
    // last.
    MapVisClear();
    MapSndStopAll(500);
    MapSetCurrent(nullptr);
}

uint32_t MapIsLoaded() { return MapGetCurrent() ? 1u : 0u; }

uint32_t MapGetOrigin() {
    MapRecord* map = MapGetCurrent();
    // With no map this gives the ordinary file origin, so MapIsDefault returns 0 then.
    return map ? map->origin : uint32_t(MapOriginFile);
}

uint32_t MapIsDefault() {
    const uint32_t origin = MapGetOrigin();
    return origin == MapOriginDefaultMissing || origin == MapOriginDefaultCorrupt ? origin : 0;
}

uint32_t MapBloatAndStore(uint32_t fileId, uint32_t form, uint32_t size, const void* data, Array<uint8_t>* out,
                          MsProgress* progress) {
    ED_ASSERT(out != nullptr && progress != nullptr, kSource, 170);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(fileId, name);
    // Emptied before the input is checked, so out holds no old bytes after an early return.
    out->Truncate(0);
    if (!data || size == 0) return 0;
    // Only a whole, successful expansion replaces stream 1.
    if (!MapBloat(name, size, data, form, MapEncodingBloated, progress, out)) return 0;
    int error = 0;
    HFile file = FileOpenArchiveFile(HArchive::None, fileId, 1, kFileAccessWrite, &error);
    if (file == HFile::None) {
        if (!Quiet()) {
            wchar_t shown[32];
            MapMessageName(name, shown, 32);
            LogPrintfW(LogProblem, L"Map '%s' could not be opened for writing", shown);
        }
        return 0;
    }
    const int written = FileWriteAll(file, out->Data(), out->Count());
    // Closed before the result is looked at, so the handle is released after a failed write as
    // well, and MapOpen can reopen the stream for reading.
    HandleClose(file);
    return written ? 1u : 0u;
}

uint32_t MapBloatDownloaded(uint32_t fileId, uint32_t size, const void* data, Array<uint8_t>* out,
                            MsProgressProc callback, void* user) {
    MsProgress progress(callback, user, 0.0f, 1.0f);
    Array<uint8_t> scratch;
    scratch.SetStep(256);
    // The expansion needs somewhere to go even when the caller does not want it; the scratch array
    // is dropped on return.
    return MapBloatAndStore(fileId, MapFormClient, size, data, out ? out : &scratch, &progress);
}

// The flag and the four subsystems change together, and MapResume must undo each one. A subsystem
// the map lacks is skipped.
void MapFreeze() {
    MapRecord* map = MapGetCurrent();
    if (!map) return;
    map->frozen = 1;
    if (map->terrain) ITerrain::TrnSetUpdateMode(static_cast<ITerrain::CTerrain*>(map->terrain), 1);
    if (map->props) Props::EnableFade(static_cast<Props*>(map->props), 0);
    // The second argument runs the same way as the enable flags around it: 0 here, 1 in MapResume.
    if (map->zones) ZnPause(static_cast<CZoneSystem*>(map->zones), 0);
    if (map->sounds) MapSoundsSetEnabled(static_cast<MapSounds*>(map->sounds), 0, 1);
}

void MapResume() {
    MapRecord* map = MapGetCurrent();
    if (!map) return;
    map->frozen = 0;
    // Two terrain calls answer the single one in MapFreeze: the mode goes back to 0 and updating
    // is switched on explicitly.
    if (auto* terrain = static_cast<ITerrain::CTerrain*>(map->terrain)) {
        ITerrain::TrnSetUpdateMode(terrain, 0);
        ITerrain::TrnSetUpdateEnabled(terrain, 1);
    }
    if (map->props) Props::EnableFade(static_cast<Props*>(map->props), 1);
    if (map->zones) ZnPause(static_cast<CZoneSystem*>(map->zones), 1);
    if (map->sounds) MapSoundsSetEnabled(static_cast<MapSounds*>(map->sounds), 1, 1);
}

uint32_t MapIsFrozen() {
    MapRecord* map = MapGetCurrent();
    return map ? map->frozen : 0;
}

uint32_t MapGetOption(uint32_t index) {
    switch (index) {
    case 0: return s_visDebug;
    case 1: return s_reflectionQuality;
    case 2: return ITerrain::TrnPrefsGet(ITerrain::TrnPrefTerrainQuality);
    default: EdErrorAssertFailed("", kSource, 225);
    }
}

// An unknown index is ignored here, while MapGetOption treats it as an assertion failure.
void MapSetOption(uint32_t index, uint32_t value) {
    switch (index) {
    case 0:
        s_visDebug = value;
        break;
    case 1:
        s_reflectionQuality = value;
        ITerrain::TrnPrefsSet(ITerrain::TrnPrefReflectionQuality, value);
        break;
    case 2:
        ITerrain::TrnPrefsSet(ITerrain::TrnPrefTerrainQuality, value);
        break;
    case 3: {
        // Any nonzero value counts as 1, so setting 1 and then 5 changes nothing the second time
        // and the calls below are not repeated.
        const uint32_t on = value ? 1u : 0u;
        if (on == s_noLod) break;
        s_noLod = on;
        EnvSetDrawDistanceScale(on ? 1.55f : 1.0f);
        ZnSetLodScale(on ? 2u : 1u);
        PropsSetRangeLevel(on ? 2u : 1u);
        ITerrain::TrnSetWindowScale(on ? 2u : 1u);
        {
            MapRecord* map = MapGetCurrent();
            // The other scales need no map, but this call takes a terrain; without a map it is
            // still made, with null.
            ITerrain::TrnSetLodScale(map ? static_cast<ITerrain::CTerrain*>(map->terrain) : nullptr, on ? 10.0f : 1.0f);
        }
        MapModelForceFullDetail(on);
        MapModelDisableImpostors(on);
        break;
    }
    default:
        break;
    }
}

void MapApplyTerrainQuality() {
    MapRecord* map = MapGetCurrent();
    // A map may have no terrain, and then there is nothing to apply.
    if (!map || !map->terrain) return;
    ITerrain::TrnApplyQuality(static_cast<ITerrain::CTerrain*>(map->terrain));
}

void MapShowOccluderPlanes() {
    LogPrintfA(LogDetail, "Occlusion plane rendering is only enabled for Dev. build versions.");
}

Rect* MapGetRect(Rect* out) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr && out != nullptr, kSource, 268);
    *out = map->params.rect;
    return out;
}

uint32_t MapGetMissionId() {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, 275);
    return map->missionId;
}

void MapSetMissionId(uint32_t id) {
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, 281);
    map->missionId = id;
}
