// FcArchive: the archive writer (see FcLocal.h). Turns a file that arrived from a server into
// current content of the archive: expands it against the older version kept under its shadow
// id (version id | 0x80000000), checks the CRC-32 over the data continued over the version id,
// lets the downloader expand it, stores it as stream 0 of the version and links the family id
// to it. Data that cannot be worked now is spooled into stream 255 of the version (raw), so
// that it survives a restart.
//
// Jobs wait in two lists, each divided into three queue segments (highest first): list 1 is
// worked by the writer timer, list 0 (files whose expansion must run on the main thread) by
// FcPump. One lock guards the jobs and lists; a job's stages run with it released, and an
// interlocked guard keeps the timer and FcPump from working at the same time.
//
// Nothing here trusts the stored or received bytes: a spool that does not parse, data that
// does not expand or does not match its CRC is dropped and the file asked for again. The CRC
// only detects damage; nothing stored here is run as code without the signature check.
#include "Net/Fc/FcLocal.h"

#include "Base/compress/Cmp.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeTimer.h"
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "Os/OsLock.h"
#include "Net/Fc/FcTest.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace {

const char kSrc[] = "FcArchive";

constexpr uint32_t kShadow = 0x80000000u;
constexpr uint32_t kSpoolStream = 255;
constexpr uint32_t kSpoolTrailer = 12;
constexpr uint32_t kMaxSearch = 64;

enum class Stage { Finished, Waiting, NeedsMain, NoProgress };

struct Job {
    uint32_t fileId = 0;
    uint32_t familyId = 0;
    uint32_t baseId = 0;
    uint32_t queue = 0;
    uint32_t list = 1;
    int baseHeld = 0;  // stream 0 of the base's shadow id is open for reading
    int spoolHeld = 0; // the spool stream is open for reading
    bool spooled = false;
    uint32_t check = 0;
    uint32_t size = 0;
    uint32_t byteCount = 0; // 0 once decompressed
    uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    int kind = -1; // unset until first needed
    bool expanding = false;
    void* expansion = nullptr;
    bool working = false; // its stages run (lock released)
};

struct Writer {
    OsLock lock;
    CArchiveFile* archive = nullptr;
    std::unordered_map<uint32_t, Job*> jobs;
    std::deque<Job*> lists[2][3]; // [list][queue]
    ExeTimer* timer = nullptr;
    bool due = false; // manual timers: a run is wanted
    uint32_t level = 0;
    bool defer = false;
    EvtContext* main = nullptr;
    std::atomic<uint32_t> guard{0};
    std::vector<FcFilePair> refetch; // files to ask for again once the walk has ended
    const FcExpander* expander = nullptr;
};

Writer& W() {
    static OsStatic<Writer> writer;
    return *writer;
}

void Kick(Writer& w) {
    if (w.timer)
        ExeTimerSet(w.timer, 0, EXE_TIMER_ONLY_EARLIER);
    else
        w.due = true;
}

void Unlist(Writer& w, Job* j) {
    auto& seg = w.lists[j->list][j->queue];
    auto it = std::find(seg.begin(), seg.end(), j);
    if (it != seg.end()) seg.erase(it);
}

void Relist(Writer& w, Job* j, uint32_t list, uint32_t queue) {
    Unlist(w, j);
    j->list = list;
    j->queue = queue;
    w.lists[list][queue].push_back(j);
}

void ReleaseBase(Writer& w, Job* j) {
    if (j->baseHeld) ExeArchiveStreamRelease(w.archive, j->baseId | kShadow, 0, &j->baseHeld);
}

void ReleaseSpool(Writer& w, Job* j) {
    if (j->spoolHeld) ExeArchiveStreamRelease(w.archive, j->fileId, kSpoolStream, &j->spoolHeld);
}

void FreeData(Job* j) {
    if (j->data) MemFree(j->data);
    j->data = nullptr;
    j->dataSize = 0;
}

void FreeJob(Writer& w, Job* j) {
    Unlist(w, j);
    w.jobs.erase(j->fileId);
    ReleaseBase(w, j);
    ReleaseSpool(w, j);
    FreeData(j);
    delete j;
}

void Put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Writes the job's data into its spool stream (raw) with the trailer; frees the data.
void Spool(Writer& w, Job* j) {
    if (!j->data) return;
    if (!j->spooled) {
        const uint32_t padded = (j->dataSize + 3) & ~3u;
        uint8_t* block = static_cast<uint8_t*>(MemAlloc(padded + kSpoolTrailer, 0, kSrc, __LINE__));
        std::memcpy(block, j->data, j->dataSize);
        std::memset(block + j->dataSize, 0, padded - j->dataSize);
        Put32(block + padded, j->check);
        Put32(block + padded + 4, j->size);
        Put32(block + padded + 8, j->byteCount);
        int held = 0;
        if (ExeArchiveStreamWrite(w.archive, j->fileId, kSpoolStream, block, padded + kSpoolTrailer, 1, &held))
            j->spooled = true;
        else
            LogPrintfA(LogProblem, "FcArchive: file %#x could not be spooled", j->fileId);
        ExeArchiveStreamRelease(w.archive, j->fileId, kSpoolStream, &held);
        MemFree(block);
    }
    if (j->spooled) FreeData(j);
}

// A file whose data is bad: the version and its spool leave the archive and the file is asked
// for again (without lock).
void Refetch(Writer& w, Job* j, const char* why) {
    LogPrintfA(LogProblem, "FcArchive: file %#x:%#x %s; asked again", j->fileId, j->familyId, why);
    FreeData(j);
    ReleaseSpool(w, j);
    if (j->spooled || ExeArchiveExists(w.archive, j->fileId, kSpoolStream)) ExeArchiveDelete(w.archive, j->fileId);
    j->spooled = false;
    j->byteCount = 0;
    OsLockGuard g(w.lock);
    w.refetch.push_back({j->fileId, j->familyId});
}

// Tells the file client about the files to ask for again (lock not held).
void FlushRefetch(Writer& w) {
    std::vector<FcFilePair> list;
    {
        OsLockGuard g(w.lock);
        list.swap(w.refetch);
    }
    for (const FcFilePair& p : list) FcCliCorrupt(p.fileId, p.familyId);
}

// Parses a spool stream into the job; false when it is not a spool this writer made.
bool ParseSpool(Job* j, const uint8_t* bytes, uint32_t total) {
    if (total < kSpoolTrailer + 1) return false;
    const uint32_t check = Get32(bytes + total - 12);
    const uint32_t size = Get32(bytes + total - 8);
    const uint32_t byteCount = Get32(bytes + total - 4);
    const uint32_t n = byteCount ? byteCount : size;
    if (n == 0 || n > total - kSpoolTrailer || size == 0 || size > kFcFileMax) return false;
    j->check = check;
    j->size = size;
    j->byteCount = byteCount;
    j->data = static_cast<uint8_t*>(MemAllocCopy(bytes, n, 0, kSrc, __LINE__));
    j->dataSize = n;
    return true;
}

// Old table -> new table: families the new one lacks leave the archive.
void CompareTables(Writer& w, const uint8_t* oldData, uint32_t oldSize, const uint8_t* newData, uint32_t newSize) {
    std::vector<FcFilePair> oldPairs, newPairs;
    if (FcDepParseToPairs(oldSize, oldData, oldPairs) != kFcDepOk ||
        FcDepParseToPairs(newSize, newData, newPairs) != kFcDepOk) {
        LogPrintfA(LogProblem, "FcArchive: dependency tables not compared (a table does not parse)");
        return;
    }
    std::unordered_map<uint32_t, uint32_t> keep;
    for (const FcFilePair& p : newPairs) keep[p.familyId] = p.fileId;
    for (const FcFilePair& p : oldPairs) {
        if (keep.count(p.familyId)) continue;
        ExeArchiveDelete(w.archive, p.fileId);
        ExeArchiveDelete(w.archive, p.familyId);
        ExeArchiveDelete(w.archive, p.fileId | kShadow);
        ExeArchiveDelete(w.archive, p.familyId | kShadow);
    }
}

// Stores the expanded bytes as the current version; false when the archive refused the write
// (the family keeps what it had).
bool StoreCurrent(Writer& w, Job* j, const uint8_t* bytes, uint32_t size) {
    int held = 0;
    const int written = ExeArchiveStreamWrite(w.archive, j->fileId, 0, bytes, size, 0, &held);
    ExeArchiveStreamRelease(w.archive, j->fileId, 0, &held);
    if (!written) return false;
    // The family moves to the new version before the old one goes: a commit that lands between
    // the two steps (another thread's flush) finds either the new version linked or the old
    // one still kept under its shadow ids, never neither.
    if (j->familyId != j->fileId && !ExeArchiveLink(w.archive, j->familyId, j->fileId)) {
        LogPrintfA(LogProblem, "FcArchive: family %#x not linked to %#x", j->familyId, j->fileId);
        return false;
    }
    // The family's shadow copies (all above the version id: bit 31) go, largest first.
    for (uint32_t k = 0; k < kMaxSearch; ++k) {
        FileId smallest = 0, largest = 0;
        if (!ExeArchiveGetLinkedIds(w.archive, j->familyId | kShadow, &smallest, &largest) || largest <= j->fileId) break;
        if (!ExeArchiveDelete(w.archive, largest)) break;
    }
    return true;
}

// Runs a job's stages with the lock released. mainThread: called by FcPump.
Stage RunStages(Writer& w, Job* j, bool flushing, bool mainThread) {
    // 1. Flushing with no expansion running: keep the data for the next run.
    if (flushing && !j->expanding) {
        Spool(w, j);
        return Stage::Finished;
    }
    // 2. Spooled data comes back from the archive.
    if (j->spooled && !j->data) {
        if (!j->spoolHeld) {
            int held = 0;
            ExeArchiveStreamOpen(w.archive, j->fileId, kSpoolStream, kFileAccessRead, &held);
            j->spoolHeld = held;
            if (!held) {
                j->spooled = false;
                return Stage::NoProgress;
            }
        }
        if (!ExeArchiveStreamIsReady(w.archive, j->fileId, kSpoolStream)) return Stage::Waiting;
        uint32_t total = 0;
        void* bytes = ExeArchiveStreamRead(w.archive, j->fileId, kSpoolStream, &total);
        const bool ok = bytes && ParseSpool(j, static_cast<const uint8_t*>(bytes), total);
        if (bytes) ExeFileReleaseData(bytes);
        ReleaseSpool(w, j);
        if (!ok) {
            Refetch(w, j, "has a spool that does not parse");
            return Stage::NoProgress;
        }
    }
    // 3. Compressed data: expand against the base and check.
    if (j->data && j->byteCount) {
        const uint8_t* ref = nullptr;
        uint32_t refSize = 0;
        void* baseBytes = nullptr;
        if (j->baseHeld) {
            if (!ExeArchiveStreamIsReady(w.archive, j->baseId | kShadow, 0)) return Stage::Waiting;
            baseBytes = ExeArchiveStreamRead(w.archive, j->baseId | kShadow, 0, &refSize);
            ref = static_cast<const uint8_t*>(baseBytes);
            if (!ref) refSize = 0;
        }
        // The declared size is checked against what the bytes can expand to before room for
        // it is taken: a few bytes announced as a large file cost no large allocation.
        const bool plausible = j->byteCount <= CmpMaxExpandedSize(j->byteCount) &&
                               (j->byteCount == j->size || CmpMaxExpandedSize(j->byteCount) >= j->size);
        uint8_t* out = plausible ? static_cast<uint8_t*>(MemAlloc(j->size, 0, kSrc, __LINE__)) : nullptr;
        bool ok = plausible && CmpDecompress(out, j->size, j->data, j->byteCount, ref, refSize) == 1;
        if (ok) {
            uint8_t idBytes[4];
            Put32(idBytes, j->fileId);
            const uint32_t crc = CrcCompute(CrcCompute(0, out, j->size), idBytes, 4);
            ok = crc == j->check;
            if (ok && ref && refSize && (j->familyId == kFcFamilyTable || j->familyId == kFcFamilyTableOld))
                CompareTables(w, ref, refSize, out, j->size);
        }
        if (baseBytes) ExeFileReleaseData(baseBytes);
        ReleaseBase(w, j);
        if (!ok) {
            if (out) MemFree(out);
            Refetch(w, j, "fails its check");
            return Stage::NoProgress;
        }
        FreeData(j);
        j->data = out;
        j->dataSize = j->size;
        j->byteCount = 0;
    }
    // 4. Nothing to work.
    if (!j->data) return Stage::NoProgress;
    // 5. The downloader's kind test.
    if (j->kind < 0) j->kind = w.expander && w.expander->kind ? int(w.expander->kind(j->fileId, j->dataSize, j->data)) : 0;
    if (j->kind & kFcKindExpandOnMain) {
        if (!w.main) {
            Spool(w, j);
            return Stage::Finished;
        }
        if (!mainThread) return Stage::NeedsMain;
    }
    if ((j->kind & kFcKindDeferrable) && w.defer && !flushing) return Stage::NoProgress;
    // 6. Expand and store.
    if (!j->expanding) {
        ReleaseBase(w, j);
        j->baseId = 0;
        if (j->spooled || ExeArchiveExists(w.archive, j->fileId, kSpoolStream)) ExeArchiveDelete(w.archive, j->fileId);
        j->spooled = false;
        j->expanding = true;
    }
    uint8_t* output = nullptr;
    uint32_t outputSize = 0;
    if (w.expander && w.expander->step) {
        const bool toEnd = flushing || (!j->expansion && !w.defer);
        int r = w.expander->step(&j->expansion, j->fileId, j->dataSize, j->data, toEnd, &output, &outputSize);
        while (r == kFcExpandMore && flushing)
            r = w.expander->step(&j->expansion, j->fileId, j->dataSize, j->data, true, &output, &outputSize);
        if (r == kFcExpandMore) return Stage::Waiting;
        if (r != kFcExpandDone) {
            j->expanding = false;
            j->expansion = nullptr;
            Refetch(w, j, "does not expand");
            return Stage::NoProgress;
        }
        j->expansion = nullptr;
    }
    j->expanding = false;
    const uint8_t* bytes = output ? output : j->data;
    const uint32_t size = output ? outputSize : j->dataSize;
    const bool stored = StoreCurrent(w, j, bytes, size);
    if (stored) FcCliStoredAgain(j->familyId);
    if (stored && (j->familyId == kFcFamilyTable || j->familyId == kFcFamilyTableOld)) {
        if (output) LogPrintfA(LogProblem, "FcArchive: dependency table %#x came out of an expansion", j->fileId);
        else FcCliTableStored(j->fileId, j->familyId, bytes, size);
    }
    if (output) MemFree(output);
    if (!stored) {
        // The archive cannot take it now: keep nothing half-done; the file is asked for again
        // on the next request.
        LogPrintfA(LogProblem, "FcArchive: file %#x could not be stored", j->fileId);
    }
    return Stage::Finished;
}

// Works one list. 3 a job finished, 2 waiting for a load or an expansion step, 0 no progress.
uint32_t WorkList(Writer& w, uint32_t list, bool flushing, bool mainThread) {
    OsLockGuard g(w.lock);
    for (;;) {
        Job* next = nullptr;
        for (uint32_t q = 3; q-- > 0 && !next;) {
            for (Job* j : w.lists[list][q]) {
                // A job still waiting for its file from a server has nothing to work.
                if (!flushing && !j->data && !j->spooled && !j->expanding) continue;
                if (!flushing && (j->queue < w.level || (j->kind >= 0 && (j->kind & kFcKindDeferrable) && w.defer))) {
                    return 0;
                }
                next = j;
                break;
            }
        }
        if (!next) return 0;
        next->working = true;
        w.lock.Leave();
        const Stage s = RunStages(w, next, flushing, mainThread);
        w.lock.Enter();
        next->working = false;
        switch (s) {
        case Stage::Finished: FreeJob(w, next); return 3;
        case Stage::Waiting: return 2;
        case Stage::NeedsMain: Relist(w, next, 0, next->queue); continue;
        case Stage::NoProgress:
            if (flushing) {
                FreeJob(w, next);
                return 3;
            }
            return 0;
        }
    }
}

struct GuardHold {
    std::atomic<uint32_t>& g;
    bool held;
    explicit GuardHold(std::atomic<uint32_t>& guard) : g(guard) {
        uint32_t expected = 0;
        held = g.compare_exchange_strong(expected, 1);
    }
    ~GuardHold() {
        if (held) g.store(0);
    }
};

uint32_t TimerProc(uintptr_t) {
    return FcArcTimerRun();
}

} // namespace

void FcRegisterExpander(const FcExpander* expander) {
    Writer& w = W();
    OsLockGuard g(w.lock);
    w.expander = expander;
}

void FcArcStart(CArchiveFile* archive) {
    Writer& w = W();
    {
        OsLockGuard g(w.lock);
        ED_ASSERT(!w.archive, kSrc, __LINE__);
        w.archive = archive;
        w.main = EvtHostCurrentState();
        w.level = 0;
        w.defer = false;
        w.due = true;
    }
    const FcTestHooks* hooks = FcTestGetHooks();
    if (!(hooks && hooks->manualTimers)) ExeTimerCreate(&w.timer, &TimerProc, 0, 0, nullptr);
}

void FcArcMainShutdown() {
    Writer& w = W();
    if (!w.archive) return;
    for (;;) {
        GuardHold hold(w.guard);
        if (!hold.held) {
            ExeSleep(1); // the timer's run ends soon; its stages never wait on this thread
            continue;
        }
        while (WorkList(w, 0, true, true) == 3) {
        }
        break;
    }
    FlushRefetch(w);
    OsLockGuard g(w.lock);
    // Jobs still listed for the main thread go back to the timer, which spools them.
    while (!w.lists[0][0].empty() || !w.lists[0][1].empty() || !w.lists[0][2].empty())
        for (auto& seg : w.lists[0])
            if (!seg.empty()) Relist(w, seg.front(), 1, seg.front()->queue);
    w.main = nullptr;
}

void FcArcStop() {
    Writer& w = W();
    if (w.timer) {
        ExeTimerDestroy(w.timer, EXE_TIMER_WAIT);
        w.timer = nullptr;
    }
    if (!w.archive) return;
    {
        OsLockGuard g(w.lock);
        w.main = nullptr;
    }
    while (w.guard.load()) ExeSleep(1);
    w.guard.store(1);
    for (uint32_t list = 2; list-- > 0;)
        while (WorkList(w, list, true, false) == 3) {
        }
    w.guard.store(0);
    {
        OsLockGuard g(w.lock);
        w.refetch.clear(); // nobody asks any more; the next run's check finds what is missing
    }
    OsLockGuard g(w.lock);
    // Whatever is left (a job that asked for nothing) goes too: stop leaves none behind.
    while (!w.jobs.empty()) FreeJob(w, w.jobs.begin()->second);
    w.archive = nullptr;
    w.due = false;
}

int FcArcCheck(uint32_t queue, const FcFilePair& pair, uint32_t* baseId, bool* held) {
    Writer& w = W();
    OsLockGuard g(w.lock);
    *baseId = 0;
    *held = false;
    if (!w.archive) return 0;
    const uint32_t version = pair.fileId, family = pair.familyId;
    // 1. A job exists.
    auto it = w.jobs.find(version);
    if (it != w.jobs.end()) {
        Job* j = it->second;
        if (queue > j->queue) {
            Relist(w, j, j->list, queue);
            std::vector<FcFilePair> deps{pair};
            FcDepWork* work = nullptr;
            FcDepExpand(deps, &work, false);
            FcDepWorkFree(work);
            for (const FcFilePair& d : deps) {
                auto dj = w.jobs.find(d.fileId);
                if (dj != w.jobs.end() && dj->second->queue < queue) Relist(w, dj->second, dj->second->list, queue);
            }
            Kick(w);
        }
        *baseId = j->baseId;
        *held = j->data != nullptr || j->spooled;
        return 0;
    }
    // 2. Already current (unless its stored bytes were found corrupt).
    FileId smallest = 0, largest = 0;
    if (!FcCliIsDamaged(family) && ExeArchiveExists(w.archive, version, 0) && ExeArchiveGetLinkedIds(w.archive, version, &smallest, &largest) &&
        smallest == std::min(family, version) && largest == std::max(family, version))
        return 1;
    // 3. Find a base among the family's stored versions.
    uint32_t base = 0;
    for (uint32_t round = 0; round < kMaxSearch; ++round) {
        bool again = false, end = false;
        for (uint32_t group : {family, family | kShadow}) {
            if (!ExeArchiveGetLinkedIds(w.archive, group, &smallest, &largest)) continue;
            if ((smallest & ~kShadow) < family) {
                again = ExeArchiveDelete(w.archive, smallest) != 0;
            } else if ((largest & ~kShadow) > version) {
                again = ExeArchiveDelete(w.archive, largest) != 0;
            } else if (smallest == version || largest == version) {
                end = true;
            } else if (!(smallest & kShadow) || !(largest & kShadow)) {
                const FileId id = !(smallest & kShadow) ? smallest : largest;
                again = ExeArchiveLink(w.archive, id | kShadow, id) && ExeArchiveDelete(w.archive, id);
            } else if (group & kShadow) {
                if (ExeArchiveExists(w.archive, smallest, 0)) {
                    if ((largest & ~kShadow) < version) base = largest & ~kShadow;
                    else if ((smallest & ~kShadow) < version) base = smallest & ~kShadow;
                }
                end = true;
            }
            if (again || end) break;
        }
        if (!again) break;
        if (round + 1 == kMaxSearch) LogPrintfA(LogProblem, "FcArchive: family %#x: no base found", family);
    }
    // 4. A new job.
    Job* j = new Job;
    j->fileId = version;
    j->familyId = family;
    j->baseId = base;
    j->queue = queue;
    w.jobs[version] = j;
    w.lists[1][queue].push_back(j);
    if (ExeArchiveExists(w.archive, version, kSpoolStream)) {
        j->spooled = true;
        *held = true;
        if (queue >= w.level) Kick(w);
    }
    *baseId = base;
    return 0;
}

int FcArcStore(uint32_t fileId, uint32_t baseId, uint32_t check, uint32_t size, uint32_t byteCount, uint8_t* data) {
    Writer& w = W();
    OsLockGuard g(w.lock);
    auto it = w.jobs.find(fileId);
    if (it == w.jobs.end() || it->second->data || it->second->spooled || it->second->working) {
        LogPrintfA(LogProblem, "FcArchive: file %#x arrived without a job waiting for it", fileId);
        MemFree(data);
        return 0;
    }
    Job* j = it->second;
    if (baseId != j->baseId) {
        ReleaseBase(w, j);
        j->baseId = baseId;
    }
    if (j->baseId && !j->baseHeld) {
        int held = 0;
        ExeArchiveStreamOpen(w.archive, j->baseId | kShadow, 0, kFileAccessRead, &held);
        j->baseHeld = held;
    }
    j->check = check;
    j->size = size;
    j->byteCount = byteCount;
    j->data = data;
    j->dataSize = byteCount;
    j->kind = -1;
    if (j->queue < w.level)
        Spool(w, j);
    else
        Kick(w);
    return 1;
}

void FcArcSetMode(uint32_t level, bool defer) {
    Writer& w = W();
    OsLockGuard g(w.lock);
    w.level = level;
    w.defer = defer;
    if (w.archive) Kick(w);
}

void FcArcLowerQueues() {
    Writer& w = W();
    OsLockGuard g(w.lock);
    for (uint32_t list = 0; list < 2; ++list)
        for (uint32_t q = 1; q < 3; ++q)
            while (!w.lists[list][q].empty()) Relist(w, w.lists[list][q].front(), list, 0);
}

uint32_t FcArcMainStep() {
    Writer& w = W();
    {
        OsLockGuard g(w.lock);
        if (!w.archive) return 0;
        ED_ASSERT(w.main == nullptr || EvtHostCurrentState() == w.main, kSrc, __LINE__);
    }
    uint32_t r = 0;
    {
        GuardHold hold(w.guard);
        if (!hold.held) return 0;
        r = WorkList(w, 0, false, true);
    }
    FlushRefetch(w);
    return r == 3 ? 3 : r == 2 ? 2 : 0; // bit 0 a job completed, bit 1 progress
}

uint32_t FcArcTimerRun() {
    Writer& w = W();
    {
        OsLockGuard g(w.lock);
        w.due = false;
        if (!w.archive) return EXE_TIMER_NEVER;
    }
    uint32_t r = 0;
    {
        GuardHold hold(w.guard);
        if (!hold.held) {
            OsLockGuard g(w.lock);
            w.due = true;
            return 1;
        }
        r = WorkList(w, 1, false, false);
    }
    FlushRefetch(w);
    FcCliPumpFromWriter(r == 3);
    OsLockGuard g(w.lock);
    if (r == 2 || r == 3) {
        w.due = true;
        return w.defer ? 1 : 0;
    }
    return EXE_TIMER_NEVER;
}

bool FcArcTimerDue() {
    Writer& w = W();
    OsLockGuard g(w.lock);
    return w.due && w.archive;
}

void FcArcTableCleanup() {
    Writer& w = W();
    OsLockGuard g(w.lock);
    if (!w.archive) return;
    ExeArchiveSetAutoCommit(w.archive, 0);
    Array<ArchiveListRecord> listing;
    ExeArchiveListFiles(w.archive, listing);
    std::vector<ArchiveListRecord> records(listing.Data(), listing.Data() + listing.Count());
    std::sort(records.begin(), records.end(),
              [](const ArchiveListRecord& a, const ArchiveListRecord& b) { return a.smallest < b.smallest; });
    uint32_t last = 0;
    for (const ArchiveListRecord& r : records) {
        const uint32_t family = r.smallest;
        if (family < kFcFirstContentFamily || (family & kShadow) || family == last) continue;
        last = family;
        const uint32_t current = FcDepCurrent(family);
        if (!current || current == r.largest) continue;
        for (uint32_t id : {family, r.largest}) {
            if (id & kShadow) continue;
            if (ExeArchiveLink(w.archive, id | kShadow, id)) ExeArchiveDelete(w.archive, id);
        }
    }
    ExeArchiveSetAutoCommit(w.archive, 1);
}

uint32_t FcArcJobCount() {
    Writer& w = W();
    OsLockGuard g(w.lock);
    return uint32_t(w.jobs.size());
}
