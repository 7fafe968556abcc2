// MsCliMan: content manifests and the manifest cache. The server lists, per map, the archive
// files and composites the map uses (a manifest, received in two phases of encoded id lists
// by messages 410, 408 and 409); the files go to the downloader with a priority that depends
// on the manifest's kind. The cache remembers, per map, the manifest version whose files are
// present (file 5 of the default archive), so that an unchanged map is not asked for again:
// 153 sends the bitmap of current maps, 417 answers with versions, 154 asks for one map.
// Threads: the main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

struct MissionCliContext;
struct MsCliManifestCache;

constexpr uint32_t kMsCliManifestFile = 5;                  // the cache's file id
constexpr uint32_t kMsCliManifestFileType = 4;              // its chunk container type
constexpr uint64_t kMsCliManifestMaxAge = 864000000000ull;  // one day in 100-ns units
constexpr uint32_t kMsCliManifestKindCount = 4;
constexpr uint32_t kMsCliSkillImageMax = 8192; // ids collected for the skill-image notification

// One row per manifest kind.
struct MsCliManifestKind {
    uint32_t requestFlags; // DnRequestFiles flags (8 urgent)
    uint32_t priority;     // a larger number wins
    uint32_t callback;     // 1 when the completion step is registered
    uint32_t list;         // the downloader's callback list
};
const MsCliManifestKind& MsCliManifestKindGet(uint32_t kind); // kind below 4

// Record of notification 0x10000110.
struct MsCliSkillImages {
    uint32_t count;
    const uint32_t* ids;
};

// The cache file's codec. Read fills the save time, bitmap and versions of `out` (877 of them)
// and gives true only for a container of type 4 whose chunks 0, 1 and 2 hold 12 bytes (third
// word 877), 112 and 3,508 bytes; otherwise `out` is left as it was. Write appends the file.
bool MsCliManifestCacheRead(const void* data, uint32_t size, MsCliManifestCache* out);
void MsCliManifestCacheWrite(const MsCliManifestCache& cache, Array<uint8_t>* out);
// The constructed state: 877 zero versions, empty bitmap, save time 0, changed, not loaded.
void MsCliManifestCacheInit(MsCliManifestCache* cache);

// Loads file 5 once per context (a missing or damaged file gives an empty cache); the age rule
// clears the bitmap of a cache saved more than a day ago (or in the future).
void MsCliManifestLoad(MissionCliContext* ctx);
// Writes file 5 when the cache is loaded and changed.
void MsCliManifestSave(MissionCliContext* ctx);
// Marks the map's version current (map ids above 876 are logged and ignored).
void MsCliManifestMarkCurrent(MissionCliContext* ctx, uint32_t mapId, uint32_t version);

// Start of the synchronisation (message 400 in an explorable instance): loads the cache,
// then asks for the next manifest.
void MissionCliManifestSync();
// The disconnect reset's step: stops the download in progress, saves the cache and returns it
// to its constructed state.
void MissionCliManifestCancel();
// A language change: every map is checked again (bitmap cleared, save time now, saved).
void MsCliManifestLanguageReset(MissionCliContext* ctx);
// The downloader's completion callback of a manifest's files.
void MsCliManifestDownloaded();

int MsCliOnManifestData(const void* record, void*);     // 408
int MsCliOnManifestComplete(const void* record, void*); // 409
int MsCliOnManifestPhase(const void* record, void*);    // 410
int MsCliOnManifestVersions(const void* record, void*); // 417
