// MsCliMan: content manifests, their download and the manifest cache in file 5.
#include "Client/Svc/Mission/MsCliMan.h"

#include "Base/rtl/File.h"
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliIdList.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kInstanceExplorable = 0;
constexpr uint32_t kInstanceCompetitive = 1;
constexpr uint32_t kDownloadUrgent = 8;
constexpr uint32_t kVersionsBytes = kMsCliMapNone * 4;
static_assert(kVersionsBytes == 3508, "the versions chunk holds 877 words");
static_assert(kMsCliManifestBitmapBytes * 8 >= kMsCliMapNone, "one bit per map");

// Indexed by the kind word of message 409. Only row 3 carries the urgent bit 8 (0x9), and its
// priority 1 is the lowest, so a manifest of any other kind displaces its download. Row 2
// registers no completion callback.
const MsCliManifestKind kKinds[kMsCliManifestKindCount] = {
    {0x3, 3, 1, 1},
    {0x11, 2, 1, 1},
    {0x1, 3, 0, 1},
    {0x9, 1, 1, 0},
};

// Composite files: at most this many per composite (the composite service's own limit).
constexpr uint32_t kFilesPerComposite = 11;
// Bytes one message 408 carries at most (its field's size).
constexpr uint32_t kPieceMax = 1024;

// Map 10 is bit 2 of byte 1. The index is not checked here; the caller must have ruled out ids of
// 877 and above.
bool Bit(const MsCliManifestCache& c, uint32_t map) { return (c.bitmap[map / 8] >> (map % 8)) & 1; }

// Frees both phase buffers; the manifest being received is forgotten.
void FreeBuffers(MissionCliContext* ctx) {
    // Swapping with an empty vector gives the storage back, where clear() would keep up to a whole
    // manifest's capacity for the rest of the session.
    std::vector<uint8_t>().swap(ctx->manifestBuffers[0]);
    std::vector<uint8_t>().swap(ctx->manifestBuffers[1]);
}

// A manifest the client does not take: logged, its buffers freed, no phase current.
void Drop(MissionCliContext* ctx, const char* operation, uint32_t id, const char* reason) {
    SvcLogDropped(operation, id, reason);
    FreeBuffers(ctx);
    ctx->manifestPhase = kMsCliManifestPhaseNone;
}

void StopDownload(MissionCliContext* ctx) {
    // The callback goes first, so nothing the cancel sets off can reach MsCliManifestDownloaded
    // while a kind and map are still set and mark an incomplete map as current.
    SvcN().DnRemoveCompletionCallback(&MsCliManifestDownloaded);
    SvcN().DnCancelRequests();
    ctx->downloadKind = kMsCliDownloadKindNone;
    ctx->manifestMapId = kMsCliMapNone;
    ctx->manifestVersion = 0;
}

// 154 with the oldest waiting map id, else 153 with the bitmap; a map id leaves the FIFO only
// when its request was sent.
void AskNext(MissionCliContext* ctx) {
    if (!ctx->manifestFifo.empty()) {
        const uint32_t record[2] = {154, ctx->manifestFifo.front()};
        if (SvcSend(sizeof record, record)) ctx->manifestFifo.pop_front();
        return;
    }
    struct {
        uint32_t code;
        uint32_t count;
        uint8_t bitmap[kMsCliManifestBitmapBytes];
    } record{153, kMsCliManifestBitmapBytes, {}};
    std::memcpy(record.bitmap, ctx->manifestCache.bitmap, sizeof record.bitmap);
    SvcSend(sizeof record, &record);
}

// The composite service appends files through a buffer of `cap` ids; it answers how many it
// has, so a larger need is asked again with room for all of them.
template <class Collect>
void AppendCollected(std::vector<uint32_t>* files, uint32_t cap, Collect collect) {
    std::vector<uint32_t> got(cap ? cap : 1);
    uint32_t n = collect(got.data(), uint32_t(got.size()));
    if (n > got.size()) {
        got.resize(n);
        // The second answer is cut to the room there is. With a cap of 256 and a first answer of
        // 300 the buffer grows to 300; if the second call then answers 310, 300 ids are appended
        // and the insert stays inside the buffer.
        n = std::min<uint32_t>(collect(got.data(), uint32_t(got.size())), n);
    }
    files->insert(files->end(), got.begin(), got.begin() + n);
}

} // namespace

const MsCliManifestKind& MsCliManifestKindGet(uint32_t kind) {
    return kKinds[kind < kMsCliManifestKindCount ? kind : 0];
}

// ---- The cache file ------------------------------------------------------------------------------

void MsCliManifestCacheInit(MsCliManifestCache* cache) {
    cache->versions.assign(kMsCliMapNone, 0);
    // Assigning the flags also drops the loaded bit, so the next MsCliManifestLoad reads the file
    // again.
    cache->flags = kMsCliManifestChanged;
    cache->saveTime = 0;
    std::memset(cache->bitmap, 0, sizeof cache->bitmap);
}

bool MsCliManifestCacheRead(const void* data, uint32_t size, MsCliManifestCache* out) {
    if (!data || RiffGetType(size, data) != kMsCliManifestFileType) return false;
    HRiff riff = RiffOpen(RiffUseBuffer, size, data);
    if (riff == HRiff::None) return false;
    const uint32_t want[3] = {12, kMsCliManifestBitmapBytes, kVersionsBytes};
    uint8_t header[12];
    uint8_t bitmap[kMsCliManifestBitmapBytes];
    std::vector<uint8_t> versions;
    bool ok = true;
    for (uint32_t id = 0; id < 3 && ok; ++id) {
        uint32_t n = 0;
        const void* chunk = RiffGetChunk(riff, id, &n);
        if (!chunk) {
            ok = false;
            break;
        }
        // The size is settled before any copy, because the header and bitmap copies go into fixed
        // arrays of 12 and 112 bytes.
        ok = n == want[id];
        if (ok && id == 0) {
            std::memcpy(header, chunk, 12);
            ok = LeLoad32(header + 8) == kMsCliMapNone;
        } else if (ok && id == 1) {
            std::memcpy(bitmap, chunk, sizeof bitmap);
        } else if (ok) {
            versions.assign(static_cast<const uint8_t*>(chunk), static_cast<const uint8_t*>(chunk) + n);
        }
        RiffReleaseChunk(riff, id);
    }
    RiffClose(riff);
    if (!ok) return false;
    out->saveTime = uint64_t(LeLoad32(header)) | uint64_t(LeLoad32(header + 4)) << 32;
    std::memcpy(out->bitmap, bitmap, sizeof bitmap);
    out->versions.resize(kMsCliMapNone);
    for (uint32_t i = 0; i < kMsCliMapNone; ++i) out->versions[i] = LeLoad32(versions.data() + 4 * i);
    return true;
}

void MsCliManifestCacheWrite(const MsCliManifestCache& cache, Array<uint8_t>* out) {
    HRiff riff = RiffCreate(kMsCliManifestFileType);
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    };
    Array<uint8_t>* c = RiffBeginChunk(riff, 0);
    c->Extend(12, true);
    put32(c->Data(), uint32_t(cache.saveTime));
    put32(c->Data() + 4, uint32_t(cache.saveTime >> 32));
    // MsCliManifestCacheRead refuses the file unless this word equals its own map count, so a file
    // written for a different number of maps is discarded.
    put32(c->Data() + 8, kMsCliMapNone);
    RiffEndChunk(riff, 0);
    c = RiffBeginChunk(riff, 1);
    c->Extend(kMsCliManifestBitmapBytes, true);
    std::memcpy(c->Data(), cache.bitmap, kMsCliManifestBitmapBytes);
    RiffEndChunk(riff, 1);
    c = RiffBeginChunk(riff, 2);
    c->Extend(kVersionsBytes, true);
    // A short version list is filled up with zeros, which keeps the chunk at the 3,508 bytes the
    // reader insists on.
    for (uint32_t i = 0; i < kMsCliMapNone; ++i)
        put32(c->Data() + 4 * i, i < cache.versions.size() ? cache.versions[i] : 0);
    RiffEndChunk(riff, 2);
    out->SetStep(256);
    RiffSave(riff, out);
    RiffClose(riff);
}

void MsCliManifestLoad(MissionCliContext* ctx) {
    MsCliManifestCache& cache = ctx->manifestCache;
    if (cache.flags & kMsCliManifestLoaded) return;
    int error = 0;
    bool read = false;
    HFile f = FileOpenId(kMsCliManifestFile, kFileAccessRead, &error);
    if (f != HFile::None) {
        uint32_t size = 0;
        const void* data = FileReadAll(f, &size);
        if (data) {
            read = MsCliManifestCacheRead(data, size, &cache);
            FileReleaseData(f, data);
        }
        HandleClose(f);
        if (!read) LogPrintfA(LogProblem, "Manifest cache file %u is damaged; starting empty", kMsCliManifestFile);
    }
    if (read) {
        const uint64_t now = TimeGetFileTime();
        if (cache.saveTime <= now && now - cache.saveTime <= kMsCliManifestMaxAge) {
            cache.flags &= ~kMsCliManifestChanged;
        } else {
            // Only the bitmap is cleared. The versions stay, so when 417 names the same version
            // again MsCliOnManifestVersions marks the map current without downloading anything.
            std::memset(cache.bitmap, 0, sizeof cache.bitmap);
            cache.saveTime = now;
            cache.flags |= kMsCliManifestChanged;
        }
    } else {
        // Init assigns all flags, so the loaded bit below has to be set after it; otherwise each
        // call would read the file anew.
        MsCliManifestCacheInit(&cache);
    }
    cache.flags |= kMsCliManifestLoaded;
}

void MsCliManifestSave(MissionCliContext* ctx) {
    MsCliManifestCache& cache = ctx->manifestCache;
    // An unloaded cache is not written, because its constructed empty state would replace what the
    // file holds.
    if (!(cache.flags & kMsCliManifestLoaded) || !(cache.flags & kMsCliManifestChanged)) return;
    cache.flags &= ~kMsCliManifestChanged;
    Array<uint8_t> bytes;
    MsCliManifestCacheWrite(cache, &bytes);
    int error = 0;
    HFile f = FileOpenId(kMsCliManifestFile, kFileAccessWrite, &error);
    if (f == HFile::None) return;
    if (!FileWriteAll(f, bytes.Data(), bytes.Count()))
        LogPrintfA(LogProblem, "Manifest cache file %u could not be written", kMsCliManifestFile);
    HandleClose(f);
}

void MsCliManifestMarkCurrent(MissionCliContext* ctx, uint32_t mapId, uint32_t version) {
    if (mapId >= kMsCliMapNone) {
        SvcLogDropped("ManifestMarkCurrent", mapId, "unknown map id");
        return;
    }
    // Loading comes before marking, since a later load would overwrite the new bit and version
    // with the file's.
    MsCliManifestLoad(ctx);
    MsCliManifestCache& cache = ctx->manifestCache;
    // An unchanged mark leaves the changed bit alone, so the save that follows does not rewrite
    // the file on its account.
    if (Bit(cache, mapId) && cache.versions[mapId] == version) return;
    cache.bitmap[mapId / 8] |= uint8_t(1u << (mapId % 8));
    cache.versions[mapId] = version;
    cache.flags |= kMsCliManifestChanged;
}

void MsCliManifestLanguageReset(MissionCliContext* ctx) {
    MsCliManifestLoad(ctx);
    MsCliManifestCache& cache = ctx->manifestCache;
    std::memset(cache.bitmap, 0, sizeof cache.bitmap);
    cache.saveTime = TimeGetFileTime();
    cache.flags |= kMsCliManifestChanged;
    MsCliManifestSave(ctx);
}

// ---- The exchange --------------------------------------------------------------------------------

void MissionCliManifestSync() {
    MissionCliContext* ctx = MsCliCtx();
    MsCliManifestLoad(ctx);
    AskNext(ctx);
}

void MissionCliManifestCancel() {
    MissionCliContext* ctx = SvcGet<MissionCliContext>(PropSlotMission);
    if (!ctx) return;
    if (ctx->downloadKind != kMsCliDownloadKindNone) StopDownload(ctx);
    // A manifest cut off by the disconnect must not mix with the next connection's.
    FreeBuffers(ctx);
    ctx->manifestPhase = kMsCliManifestPhaseNone;
    std::vector<uint32_t>().swap(ctx->skillImageFiles);
    // Saving must precede the re-initialisation: Init clears the versions, the bitmap and the
    // loaded bit, after which a save would do nothing and new marks would be lost.
    MsCliManifestSave(ctx);
    MsCliManifestCacheInit(&ctx->manifestCache);
}

void MsCliManifestDownloaded() {
    MissionCliContext* ctx = SvcGet<MissionCliContext>(PropSlotMission);
    if (!ctx || ctx->downloadKind == kMsCliDownloadKindNone) return;
    const uint32_t kind = ctx->downloadKind;
    // Kind 3 drives a chain: its completion records the map and asks for the next one, whose
    // manifest comes back through 410, 408 and 409. Kind 0 ends with message 142, and kind 1 only
    // has the shared reset at the end.
    if (kind == 3) {
        MsCliManifestMarkCurrent(ctx, ctx->manifestMapId, ctx->manifestVersion);
        MsCliManifestSave(ctx);
        AskNext(ctx);
    } else if (kind == 0) {
        if (ctx->instanceType == kInstanceCompetitive) {
            MsCliManifestMarkCurrent(ctx, ctx->manifestMapId, ctx->manifestVersion);
            MsCliManifestSave(ctx);
            if (!ctx->skillImageFiles.empty()) {
                MsCliSkillImages images{uint32_t(ctx->skillImageFiles.size()), ctx->skillImageFiles.data()};
                // The record points into the context's own list, which is released right after the
                // broadcast, so a subscriber has to copy the ids it wants to keep.
                FrameBroadcast(kUiSkillImagesReady, reinterpret_cast<intptr_t>(&images), 0);
                std::vector<uint32_t>().swap(ctx->skillImageFiles);
            }
        }
        const uint32_t record[1] = {142};
        SvcSend(sizeof record, record);
    }
    ctx->downloadKind = kMsCliDownloadKindNone;
    ctx->manifestMapId = kMsCliMapNone;
    ctx->manifestVersion = 0;
}

// 410: a phase of the manifest begins.
int MsCliOnManifestPhase(const void* record, void*) {
    MissionCliContext* ctx = MsCliCtx();
    const uint32_t phase = static_cast<const uint32_t*>(record)[1];
    if (phase > 1) {
        Drop(ctx, "Invalid manifest phase", phase, "manifest dropped");
        return 1;
    }
    std::vector<uint8_t>().swap(ctx->manifestBuffers[phase]);
    ctx->manifestPhase = phase;
    return 1;
}

// 408: bytes of the current phase.
int MsCliOnManifestData(const void* record, void*) {
    MissionCliContext* ctx = MsCliCtx();
    const auto* r = static_cast<const uint8_t*>(record);
    const uint32_t count = LeLoad32(r + 4);
    // The phase indexes the two buffers below, so a value above 1 has to be turned away before it
    // is used.
    if (ctx->manifestPhase > 1) {
        Drop(ctx, "ManifestData", count, "no manifest phase is current");
        return 1;
    }
    std::vector<uint8_t>& buffer = ctx->manifestBuffers[ctx->manifestPhase];
    // The piece's block holds 1,024 bytes, and a larger count would make the insert read beyond
    // the record.
    if (count > kPieceMax) {
        Drop(ctx, "ManifestData", count, "piece longer than its field");
        return 1;
    }
    // Comparing with the limit minus count avoids a sum that could wrap, and the first test keeps
    // that difference from going below zero.
    if (count > kMsCliManifestBufferMax || buffer.size() > kMsCliManifestBufferMax - count) {
        Drop(ctx, "ManifestData", ctx->manifestPhase, "manifest too large");
        return 1;
    }
    buffer.insert(buffer.end(), r + 8, r + 8 + count);
    return 1;
}

// 409: the manifest is complete; its files are asked for.
int MsCliOnManifestComplete(const void* record, void*) {
    MissionCliContext* ctx = MsCliCtx();
    const auto* r = static_cast<const uint32_t*>(record);
    const uint32_t kind = r[1], mapId = r[2], version = r[3];
    if (kind >= kMsCliManifestKindCount) {
        Drop(ctx, "ManifestComplete", kind, "unknown manifest kind");
        return 1;
    }
    if (ctx->instanceType == kMsCliInstanceNone) {
        Drop(ctx, "ManifestComplete", mapId, "manifest outside an instance");
        return 1;
    }
    if (mapId >= kMsCliMapNone) {
        Drop(ctx, "ManifestComplete", mapId, "unknown map id");
        return 1;
    }
    const MsCliManifestKind& row = kKinds[kind];
    // Of the four kinds this concerns only kind 3. Its manifest is let go without a log entry, and
    // no download is started.
    if ((row.requestFlags & kDownloadUrgent) && SvcN().DnIsUrgentBlocked()) {
        FreeBuffers(ctx);
        ctx->manifestPhase = kMsCliManifestPhaseNone;
        return 1;
    }
    std::vector<uint32_t> files, composites;
    // Phase 1 carries file ids and phase 0 composite ids. A phase that received no bytes is an
    // empty buffer, which decodes to an empty list, so a manifest may use just one of them.
    if (!MsCliIdListDecode(ctx->manifestBuffers[1].data(), uint32_t(ctx->manifestBuffers[1].size()), &files) ||
        !MsCliIdListDecode(ctx->manifestBuffers[0].data(), uint32_t(ctx->manifestBuffers[0].size()), &composites)) {
        Drop(ctx, "ManifestComplete", mapId, "malformed id list");
        return 1;
    }
    if (ctx->downloadKind != kMsCliDownloadKindNone && ctx->downloadKind != kind) {
        const uint32_t current = kKinds[ctx->downloadKind].priority;
        // Kind 0 (priority 3) arriving during a kind 3 download (priority 1) stops it. The other
        // way round, the new manifest is discarded and the running download goes on. Kinds 0 and 2
        // share priority 3, so neither stops the other, and the newer one takes over the context's
        // download fields below.
        if (row.priority > current) {
            StopDownload(ctx);
        } else if (row.priority < current) {
            FreeBuffers(ctx);
            ctx->manifestPhase = kMsCliManifestPhaseNone;
            return 1;
        }
    }
    if (kind == 0 && ctx->instanceType == kInstanceExplorable)
        AppendCollected(&files, 256, [](uint32_t* out, uint32_t cap) {
            return SvcN().CompositeCollectDefaultFiles(out, cap);
        });
    if (!composites.empty()) {
        const uint32_t count = uint32_t(composites.size());
        const uint32_t* ids = composites.data();
        AppendCollected(&files, count * kFilesPerComposite, [count, ids](uint32_t* out, uint32_t cap) {
            return SvcN().CompositeCollectFiles(count, ids, out, cap);
        });
    }
    if (kind != 2 && ctx->instanceType == kInstanceCompetitive && ctx->skillFilesBuilt) {
        for (uint32_t id : files) {
            if (!id || !IdCacheContains(&ctx->skillFiles, id)) continue;
            // The list grows across manifests until the broadcast or the disconnect empties it, so
            // the limit is checked for each id; ids beyond it are still downloaded and only
            // missing from the notification.
            if (ctx->skillImageFiles.size() >= kMsCliSkillImageMax) {
                SvcLogDropped("ManifestComplete", mapId, "skill-image list full");
                break;
            }
            ctx->skillImageFiles.push_back(id);
        }
    }
    // The completion step reads the map, version and kind from the context, so they are stored
    // before the files are requested.
    ctx->manifestMapId = mapId;
    ctx->manifestVersion = version;
    ctx->manifestPhase = kMsCliManifestPhaseNone;
    ctx->downloadKind = kind;
    SvcN().DnRequestFiles(uint32_t(files.size()), files.data(), row.requestFlags);
    if (row.callback) SvcN().DnAddCompletionCallback(&MsCliManifestDownloaded, row.list);
    FreeBuffers(ctx);
    return 1;
}

// 417: the versions of up to 16 maps.
int MsCliOnManifestVersions(const void* record, void*) {
    MissionCliContext* ctx = MsCliCtx();
    const auto* r = static_cast<const uint32_t*>(record);
    // The format of 417 repeats its pair at most 16 times, so the clamp keeps the loop inside the
    // record; pair 15 sits in words 32 and 33.
    const uint32_t pairs = std::min<uint32_t>(r[1], 16);
    MsCliManifestLoad(ctx);
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t mapId = r[2 + 2 * i], version = r[3 + 2 * i];
        if (mapId >= kMsCliMapNone) {
            SvcLogDropped("ManifestVersions", mapId, "unknown map id");
            continue;
        }
        // An equal version means the cache already credits the map with these files, so it only
        // gets its bit back. A different one queues the map for 154, once while it waits.
        if (ctx->manifestCache.versions[mapId] == version) {
            MsCliManifestMarkCurrent(ctx, mapId, version);
        } else if (std::find(ctx->manifestFifo.begin(), ctx->manifestFifo.end(), mapId) ==
                   ctx->manifestFifo.end()) {
            ctx->manifestFifo.push_back(mapId);
        }
    }
    // One write covers the whole batch of marks, and it happens before AskNext goes on to 154 or,
    // with nothing waiting, to 153 with the updated bitmap.
    MsCliManifestSave(ctx);
    AskNext(ctx);
    return 1;
}
