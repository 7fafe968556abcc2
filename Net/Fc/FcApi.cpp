// FcApi: the file client's requests and files (see Fc.h). Requests are kept in one list,
// highest queue first and first come first within a queue, internal requests (the dependency
// table, the program file, a file asked again) at the very front. Every wanted file has one
// record shared by the requests that want it; the files asked of the server and not yet
// arrived form the active list, in the order asked, with cancel markers (records of id 0).
#include "Net/Fc/FcLocal.h"

#include "Base/rtl/FileLockStep.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"
#include "Exe/ExeTime.h"
#include "Exe/ExeTimer.h"
#include "FileSys/ExeFile.h"
#include "Os/OsLock.h"
#include "Net/Fc/FcTest.h"

#include <algorithm>
#include <deque>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char kSrc[] = "FcApi";

constexpr uint32_t kMaxActive = 32;
constexpr uint32_t kDoneBit = 0x80000000u;
constexpr uint32_t kCorruptBit = 0x40000000u;

// Request flags.
enum : uint32_t {
    kReqNoDeps = 1,
    kReqPostEvent = 2,
    kReqAllFiles = 4,
};

// Module state flags.
enum : uint32_t {
    kEnabled = 1,
    kInfoKnown = 2,
    kRequested = 4,
    kTableTimer = 8,
    kTableReady = 16,
    kTableParsed = 64,
};

struct Record {
    uint32_t refs = 0;
    uint32_t fileId = 0;
    uint32_t familyId = 0;
    uint32_t baseId = 0;
    uint32_t flags = 0;
    bool active = false;
};

struct Request {
    uint32_t queue = 0;
    uint32_t id = 0;
    uint32_t next = 0;
    EvtContext* context = nullptr;
    // Made by a recorded or replayed context after its first frame: its end is seen at its marker.
    bool seenAtMarker = false;
    PropContext* prop = nullptr;
    uint32_t flags = 0;
    bool expanded = false;
    std::vector<uint32_t> raw;     // family ids as asked, until expanded
    std::vector<FcFilePair> pairs; // internal requests: the pairs themselves
    std::vector<Record*> files;
    // Of a request seen at its marker: the files it found missing and fetches itself (their
    // records made by it). Its context does not see them in the archive before the marker.
    std::vector<uint32_t> late;
};

// A finished request whose completion marker its context has not dispatched yet.
struct AwaitedMarker {
    uint32_t id = 0;
    EvtContext* context = nullptr;
    std::vector<uint32_t> late;
};

struct Client {
    OsLock lock;
    bool started = false;
    CArchiveFile* archive = nullptr;
    PropContext* worker = nullptr;
    EvtContext* main = nullptr;
    FcServerInfo info{};
    uint32_t state = 0;
    uint32_t created = 0, done = 0, present = 0, retired = 0;
    std::list<Request*> requests;
    std::unordered_map<uint32_t, Record*> records;
    std::deque<Record*> active; // markers have file id 0
    uint32_t activeCount = 0;
    ExeTimer* tableTimer = nullptr;
    bool tableDue = false; // manual timers
    uint32_t internalIds = 0;
    FcDepWork* work = nullptr;
    // Finished requests of recorded or replayed contexts whose completion marker the context has
    // not dispatched yet: they still answer as running there, so the run sees them end in the
    // frame the recording saw them end in, however fast this run's transfer was.
    std::vector<AwaitedMarker> undelivered;
};

Client& C() {
    static OsStatic<Client> client;
    return *client;
}

const FcTestHooks* s_hooks = nullptr;

// ---- Records ---------------------------------------------------------------------------------

void Release(Client& c, Record* r) {
    ED_ASSERT(r->refs > 0, kSrc, __LINE__);
    if (--r->refs) return;
    if (r->fileId) {
        c.records.erase(r->fileId);
        ++c.retired;
        if (!(r->flags & kDoneBit)) {
            ++c.done;
            ++c.present;
        }
    }
    delete r;
}

// Takes the file out of the active list (its reference goes with it).
void Deactivate(Client& c, Record* r) {
    auto it = std::find(c.active.begin(), c.active.end(), r);
    if (it == c.active.end()) return;
    c.active.erase(it);
    r->active = false;
    if (r->fileId && --c.activeCount == 0) FcSrvSetBusy(false);
    Release(c, r);
}

void ReleaseActiveRange(Client& c, size_t from, size_t to) {
    std::vector<Record*> gone(c.active.begin() + long(from), c.active.begin() + long(to));
    for (Record* r : gone) Deactivate(c, r);
}

// ---- Requests --------------------------------------------------------------------------------

void FreeRequest(Client& c, Request* q) {
    c.requests.remove(q);
    for (Record* r : q->files) Release(c, r);
    delete q;
}

void File(Client& c, Request* q, bool internal) {
    if (internal) {
        c.requests.push_front(q);
        return;
    }
    auto it = c.requests.begin();
    while (it != c.requests.end() && (*it)->queue >= q->queue) ++it;
    c.requests.insert(it, q);
}

Request* Find(Client& c, uint32_t id, PropContext* prop) {
    for (Request* q : c.requests)
        if (q->id == id && q->prop == prop) return q;
    return nullptr;
}

void Pump(Client& c, bool purge, bool purgeAll);

// A request for one file by its pair, put at the very front. Without a caller it belongs to
// the worker property set and signals nobody.
Request* InternalRequest(Client& c, const FcFilePair& pair, uint32_t id = 0, PropContext* prop = nullptr,
                         EvtContext* context = nullptr) {
    Request* q = new Request;
    q->queue = 2;
    if (!id) id = ++c.internalIds ? c.internalIds : ++c.internalIds;
    q->id = id;
    q->prop = prop ? prop : c.worker;
    q->context = context;
    q->pairs.push_back(pair);
    File(c, q, true);
    return q;
}

// Expands a request into its files; false while it must wait for the dependency table.
bool Expand(Client& c, Request* q) {
    std::vector<FcFilePair> pairs;
    if (!q->pairs.empty()) {
        pairs.swap(q->pairs);
    } else {
        if (!(c.state & kTableReady)) return false;
        if (q->flags & kReqAllFiles) {
            FcDepListAll(pairs);
        } else {
            for (uint32_t id : q->raw) {
                ED_ASSERT(id != 0, kSrc, __LINE__);
                pairs.push_back({0, id});
            }
        }
        FcDepExpand(pairs, &c.work, (q->flags & kReqNoDeps) != 0);
    }
    q->raw.clear();
    q->raw.shrink_to_fit();
    for (const FcFilePair& p : pairs) {
        uint32_t base = 0;
        bool held = false;
        if (FcArcCheck(q->queue, p, &base, &held)) continue;
        Record*& r = c.records[p.fileId];
        if (!r) {
            r = new Record;
            r->fileId = p.fileId;
            r->familyId = p.familyId;
            ++c.created;
            if (held) {
                r->flags |= kDoneBit;
                ++c.done;
                ++c.present;
            }
            // A file another request already fetches keeps that request's moment. One whose
            // data is already here (spooled) is hidden too: the writer makes it current, in place
            // of the older version or of nothing, when its timer comes, not at a frame. The
            // program opens it by its family id.
            if (q->seenAtMarker) {
                q->late.push_back(p.familyId);
                if (p.fileId != p.familyId) q->late.push_back(p.fileId);
            }
        }
        ++r->refs;
        q->files.push_back(r);
    }
    q->expanded = true;
    return true;
}

// A request without files is finished: its context learns it once.
void Finish(Client& c, Request* q) {
    if (q->seenAtMarker) c.undelivered.push_back(AwaitedMarker{q->id, q->context, std::move(q->late)});
    if (q->context) {
        EvtSignal(q->context, q->id);
        if (q->flags & kReqPostEvent) EvtPost(q->context, 0, 0, &q->id, sizeof q->id);
    }
    FreeRequest(c, q);
}

void Purge(Client& c, bool all) {
    std::vector<Request*> finished;
    for (Request* q : c.requests) {
        if (!q->expanded) continue;
        const uint32_t end = all ? uint32_t(q->files.size()) : std::min<uint32_t>(q->next, uint32_t(q->files.size()));
        std::vector<Record*> kept;
        uint32_t next = 0;
        for (uint32_t k = 0; k < q->files.size(); ++k) {
            Record* r = q->files[k];
            uint32_t base = 0;
            bool held = false;
            if (k < end && !r->active && FcArcCheck(q->queue, {r->fileId, r->familyId}, &base, &held) == 1) {
                Release(c, r);
                continue;
            }
            kept.push_back(r);
            if (k < q->next) ++next;
        }
        q->files.swap(kept);
        q->next = next;
        if (q->files.empty()) finished.push_back(q);
    }
    for (Request* q : finished) Finish(c, q);
}

void Pump(Client& c, bool purge, bool purgeAll) {
    if (!(c.state & kEnabled)) return;
    FcPair batch[kFcBatchMax];
    uint32_t count = 0;
    bool stop = false;
    for (auto it = c.requests.begin(); it != c.requests.end() && !stop; ++it) {
        Request* q = *it;
        if (!q->expanded && !Expand(c, q)) break;
        while (q->next < q->files.size()) {
            Record* r = q->files[q->next];
            if (!r->active) {
                uint32_t base = 0;
                bool held = false;
                if (!FcArcCheck(q->queue, {r->fileId, r->familyId}, &base, &held) && !held) {
                    if (c.activeCount >= kMaxActive || (count == 0 && kMaxActive - c.activeCount < kFcBatchMax)) {
                        stop = true;
                        break;
                    }
                    r->baseId = (r->flags & kCorruptBit) ? 0 : base;
                    r->active = true;
                    ++r->refs;
                    c.active.push_back(r);
                    if (c.activeCount++ == 0) FcSrvSetBusy(true);
                    batch[count++] = {r->fileId, r->baseId};
                    if (count == kFcBatchMax) {
                        FcSrvSendRequest(batch, count);
                        count = 0;
                    }
                }
            }
            ++q->next;
        }
    }
    if (count) FcSrvSendRequest(batch, count);
    if (purge) Purge(c, purgeAll);
}

// ---- Dependency table ------------------------------------------------------------------------

void TableLoaded(Client& c) {
    c.state |= kTableParsed;
    FcArcTableCleanup();
    c.state |= kTableReady | kTableParsed;
}

// A table that does not parse leaves the archive and is asked for again.
void TableRefused(Client& c, uint32_t fileId, uint32_t familyId, int result) {
    LogPrintfA(LogProblem, "File %#x:%#x corrupt (%u)", fileId, familyId, uint32_t(result));
    if (c.archive) {
        ExeArchiveDelete(c.archive, fileId);
        ExeArchiveDelete(c.archive, familyId);
        ExeArchiveSetAutoCommit(c.archive, 1);
    }
}

void RunTableTimer(Client& c) {
    const uint32_t tableId = c.info.tableFileId;
    if (tableId && c.archive) {
        int held = 0;
        bool present = false;
        if (ExeArchiveExists(c.archive, tableId, 0)) {
            ExeArchiveStreamOpen(c.archive, tableId, 0, kFileAccessRead, &held);
            uint32_t size = 0;
            void* data = held ? ExeArchiveStreamRead(c.archive, tableId, 0, &size) : nullptr;
            if (data) {
                present = true;
                const int r = size ? FcDepParse(size, data) : int(kFcDepShort);
                ExeFileReleaseData(data);
                ExeArchiveStreamRelease(c.archive, tableId, 0, &held);
                if (r == kFcDepOk) {
                    TableLoaded(c);
                } else {
                    TableRefused(c, tableId, kFcFamilyTable, r);
                    present = false;
                }
            }
            ExeArchiveStreamRelease(c.archive, tableId, 0, &held);
        }
        if (!present) InternalRequest(c, {tableId, kFcFamilyTable});
    }
    Pump(c, true, false);
}

uint32_t TableTimerProc(uintptr_t) {
    Client& c = C();
    OsLockGuard g(c.lock);
    if (c.started) RunTableTimer(c);
    return EXE_TIMER_NEVER;
}

void MaybeStartTableTimer(Client& c) {
    if ((c.state & (kInfoKnown | kRequested)) != (kInfoKnown | kRequested) || (c.state & kTableTimer)) return;
    c.state |= kTableTimer;
    if (s_hooks && s_hooks->manualTimers)
        c.tableDue = true;
    else
        ExeTimerCreate(&c.tableTimer, &TableTimerProc, 0, 0, c.worker);
}

// ---- Calls from the file-server module ---------------------------------------------------------

void OnServerReady(const FcServerInfo& info) {
    Client& c = C();
    OsLockGuard g(c.lock);
    if (!c.started) return;
    if (!c.info.exeFileId) c.info = info;
    c.state |= kEnabled | kInfoKnown;
    MaybeStartTableTimer(c);
    Pump(c, true, false);
}

void OnServerLost() {
    Client& c = C();
    OsLockGuard g(c.lock);
    c.state &= ~kEnabled;
    for (Request* q : c.requests) q->next = 0;
    ReleaseActiveRange(c, 0, c.active.size());
}

int OnFileArrived(uint32_t fileId, uint32_t check, uint32_t size, uint32_t byteCount, uint8_t* data) {
    Client& c = C();
    OsLockGuard g(c.lock);
    auto it = c.records.find(fileId);
    if (it == c.records.end() || !it->second->active) {
        MemFree(data);
        return 0;
    }
    Record* r = it->second;
    if (!FcArcStore(fileId, r->baseId, check, size, byteCount, data)) return 0;
    if (!(r->flags & kDoneBit)) {
        r->flags |= kDoneBit;
        ++c.done;
    }
    Deactivate(c, r);
    Pump(c, true, false);
    return 1;
}

void OnQueueCut(uint32_t fileId) {
    Client& c = C();
    OsLockGuard g(c.lock);
    size_t from = 0;
    if (fileId) {
        for (size_t k = 0; k < c.active.size() && c.active[k]->fileId; ++k)
            if (c.active[k]->fileId == fileId) {
                from = k + 1;
                break;
            }
    }
    size_t to = from;
    while (to < c.active.size() && c.active[to]->fileId) ++to;
    if (to < c.active.size()) ++to; // the marker goes too
    ReleaseActiveRange(c, from, to);
    for (Request* q : c.requests) q->next = 0;
    Pump(c, false, false);
}

void SlotDestroy(void*) {
    // The property set being destroyed is current: its requests go with it.
    Client& c = C();
    OsLockGuard g(c.lock);
    PropContext* prop = PropGetCurrent();
    std::vector<Request*> mine;
    for (Request* q : c.requests)
        if (q->prop == prop) mine.push_back(q);
    for (Request* q : mine) FreeRequest(c, q);
}

void OnMainShutdown(const EvtMessage*, const void*) {
    FcArcMainShutdown();
}

uint32_t NextRequestId() {
    const uintptr_t counter = reinterpret_cast<uintptr_t>(PropGet(PropSlotFileClient));
    const uint32_t id = counter == 0 || uint32_t(counter) == 0xFFFFFFFFu ? 1 : uint32_t(counter) + 1;
    PropSet(PropSlotFileClient, reinterpret_cast<void*>(uintptr_t(id)));
    return id;
}

} // namespace

// ---- Clock and test hooks ----------------------------------------------------------------------

uint32_t FcNow() {
    return s_hooks && s_hooks->clock ? s_hooks->clock() : ExeTimeGetMs();
}

void FcTestSetHooks(const FcTestHooks* hooks) {
    s_hooks = hooks;
}

const FcTestHooks* FcTestGetHooks() {
    return s_hooks;
}

void FcTestRunTimers() {
    FcSrvTick();
    Client& c = C();
    {
        OsLockGuard g(c.lock);
        if (c.tableDue && c.started) {
            c.tableDue = false;
            PropContext* previous = PropGetCurrent();
            PropSetCurrent(c.worker);
            RunTableTimer(c);
            PropSetCurrent(previous);
        }
    }
    for (uint32_t k = 0; k < 64 && FcArcTimerDue(); ++k) FcArcTimerRun();
}

// ---- Entry points ------------------------------------------------------------------------------

// ---- Stored files found corrupt as they are read ----------------------------------------------

namespace {

struct Damaged {
    // A lock of its own, taken last (under the file layer's and the writer's): nothing is
    // called while it is held.
    OsLock lock;
    CArchiveFile* archive = nullptr;
    std::unordered_set<uint32_t> families; // not current until stored again
    std::vector<uint32_t> found;           // not yet taken by FcTakeDamaged
};

Damaged& D() {
    static OsStatic<Damaged> damaged;
    return *damaged;
}

// The file layer's note of a corrupt stream (its lock held).
void OnStreamCorrupt(CArchiveFile* archive, FileId id, uint32_t stream) {
    Damaged& d = D();
    OsLockGuard g(d.lock);
    // Server content is stream 0 under its family id; shadow copies and spools are the writer's,
    // which finds them bad itself.
    if (archive != d.archive || stream != 0 || id < kFcFirstContentFamily || (id & 0x80000000u)) return;
    if (d.families.insert(id).second) d.found.push_back(id);
}

void WatchDamage(CArchiveFile* archive) {
    Damaged& d = D();
    {
        OsLockGuard g(d.lock);
        d.archive = archive;
        d.families.clear();
        d.found.clear();
    }
    ExeArchiveSetCorruptProc(archive ? &OnStreamCorrupt : nullptr);
}

} // namespace

uint32_t FcTakeDamaged(uint32_t* ids, uint32_t max) {
    Damaged& d = D();
    OsLockGuard g(d.lock);
    const uint32_t n = std::min<uint32_t>(max, uint32_t(d.found.size()));
    std::copy(d.found.begin(), d.found.begin() + n, ids);
    d.found.erase(d.found.begin(), d.found.begin() + n);
    return n;
}

bool FcCliIsDamaged(uint32_t familyId) {
    Damaged& d = D();
    OsLockGuard g(d.lock);
    return d.families.count(familyId) != 0;
}

void FcCliStoredAgain(uint32_t familyId) {
    Damaged& d = D();
    bool was = false;
    {
        OsLockGuard g(d.lock);
        was = d.families.erase(familyId) != 0;
    }
    if (was) LogPrintfA(LogInfo, "File %#x was corrupt and has been fetched again", familyId);
}

void FcInitialize(CArchiveFile* archive, bool fqdn) {
    Client& c = C();
    {
        OsLockGuard g(c.lock);
        ED_ASSERT(!c.started, kSrc, __LINE__);
        c.started = true;
        c.archive = archive;
        c.state = 0;
        c.info = FcServerInfo{};
        c.created = c.done = c.present = c.retired = 0;
        c.main = EvtHostCurrentState();
        c.worker = PropContextCreate(PropNoCreate);
    }
    PropSetDestroyProc(PropSlotFileClient, &SlotDestroy);
    if (c.main) EvtHandlerRegister(kEvtShutdown, &OnMainShutdown, 0);
    FcArcStart(archive);
    FileSetLockStepHides(&FcLockStepHides);
    WatchDamage(archive);
    FcSrvStart(fqdn, FcSrvClient{&OnServerReady, &OnServerLost, &OnFileArrived, &OnQueueCut});
}

void FcShutdown() {
    Client& c = C();
    if (!c.started) return;
    FcSrvStop();
    FileSetLockStepHides(nullptr);
    WatchDamage(nullptr);
    if (c.tableTimer) {
        ExeTimerDestroy(c.tableTimer, EXE_TIMER_WAIT);
        c.tableTimer = nullptr;
    }
    if (c.main && EvtHostCurrentState() == c.main) EvtHandlerUnregister(kEvtShutdown, &OnMainShutdown);
    FcArcStop();
    {
        OsLockGuard g(c.lock);
        ReleaseActiveRange(c, 0, c.active.size());
        while (!c.requests.empty()) FreeRequest(c, c.requests.front());
        PropContextDestroy(c.worker);
        c.worker = nullptr;
        c.info = FcServerInfo{};
        c.state = 0;
        c.tableDue = false;
        c.archive = nullptr;
        c.main = nullptr;
        c.started = false;
        c.undelivered.clear();
        FcDepWorkFree(c.work);
        c.work = nullptr;
    }
    FcDepClear();
}

uint32_t FcIsRunning() {
    Client& c = C();
    OsLockGuard g(c.lock);
    return c.started ? 1 : 0;
}

uint32_t FcRequestFiles(const uint32_t* ids, uint32_t count, uint32_t flags) {
    Client& c = C();
    const uint32_t id = NextRequestId();
    OsLockGuard g(c.lock);
    ED_ASSERT(c.started, kSrc, __LINE__);
    PropContext* prop = PropGetCurrent();
    ED_ASSERT(Find(c, id, prop) == nullptr, kSrc, __LINE__);
    c.state |= kRequested;
    MaybeStartTableTimer(c);
    Request* q = new Request;
    q->queue = flags & kFcRequestQueueMask;
    if (q->queue > 2) q->queue = 2;
    q->id = id;
    q->context = EvtHostCurrentState();
    // The start-up update waits for its requests inside the start handler, before any frame,
    // where no marker can be dispatched: those are seen as they end.
    q->seenAtMarker = EvtContextIsLockStep(q->context) && EvtContextFrameCount(q->context) != 0;
    q->prop = prop;
    q->flags = ((flags & kFcRequestNoDeps) ? uint32_t(kReqNoDeps) : 0u) | ((flags & kFcRequestPostEvent) ? uint32_t(kReqPostEvent) : 0u) |
               ((flags & kFcRequestAllFiles) ? uint32_t(kReqAllFiles) : 0u);
    q->raw.assign(ids, ids + count);
    File(c, q, false);
    Pump(c, true, false);
    // Not expanded yet (it waits for the dependency table, or behind a request that does): what
    // it asked for is hidden from now on, not from the expansion, whose moment the transfer sets;
    // a family held in an older version would otherwise be read until then and missed after.
    if (Request* waiting = Find(c, id, prop); waiting && !waiting->expanded && waiting->seenAtMarker)
        waiting->late = waiting->raw;
    return id;
}

void FcCancelRequest(uint32_t requestId) {
    Client& c = C();
    OsLockGuard g(c.lock);
    Request* q = Find(c, requestId, PropGetCurrent());
    if (!q) return;
    FreeRequest(c, q);
    if (c.requests.empty()) {
        Record* marker = new Record;
        marker->refs = 1;
        marker->active = true;
        c.active.push_back(marker);
        FcSrvSendCancel();
    }
    FcArcLowerQueues();
    Pump(c, true, true);
}

// Forgets the finished requests whose markers were dispatched; 1 when one of the context's
// (requestId 0: any of them) is still waiting for its marker.
bool Undelivered(Client& c, uint32_t requestId, EvtContext* context) {
    bool waiting = false;
    auto& list = c.undelivered;
    for (size_t k = 0; k < list.size();) {
        if (EvtJobDelivered(list[k].context, list[k].id)) {
            list[k] = std::move(list.back());
            list.pop_back();
            continue;
        }
        if (list[k].context == context && (requestId == 0 || list[k].id == requestId)) waiting = true;
        ++k;
    }
    return waiting;
}

uint32_t FcGetRequestStatus(uint32_t requestId) {
    Client& c = C();
    {
        OsLockGuard g(c.lock);
        if ((requestId == 0 ? c.requests.empty() : Find(c, requestId, PropGetCurrent()) == nullptr) &&
            !Undelivered(c, requestId, EvtHostCurrentState()))
            return kFcStateDone;
    }
    return FcGetConnState();
}

int FcLockStepBusy() {
    EvtContext* context = EvtHostCurrentState();
    if (!EvtContextIsLockStep(context)) return 0;
    Client& c = C();
    OsLockGuard g(c.lock);
    for (const Request* q : c.requests)
        if (q->context == context && q->seenAtMarker) return 1;
    return Undelivered(c, 0, context) ? 1 : 0;
}

int FcLockStepHides(uint32_t fileId) {
    EvtContext* context = EvtHostCurrentState();
    if (!fileId || !EvtContextIsLockStep(context)) return 0;
    Client& c = C();
    OsLockGuard g(c.lock);
    auto has = [fileId](const std::vector<uint32_t>& late) {
        return std::find(late.begin(), late.end(), fileId) != late.end();
    };
    for (const Request* q : c.requests)
        if (q->context == context && q->seenAtMarker && has(q->late)) return 1;
    Undelivered(c, 0, context); // forgets the requests whose markers were dispatched
    for (const AwaitedMarker& u : c.undelivered)
        if (u.context == context && has(u.late)) return 1;
    return 0;
}

uint32_t FcGetExeFileId(uint32_t* fileId) {
    Client& c = C();
    {
        OsLockGuard g(c.lock);
        *fileId = c.info.exeFileId;
        if (*fileId) return kFcStateDone;
    }
    return FcGetConnState();
}

uint32_t FcRequestExeFile() {
    Client& c = C();
    const uint32_t id = NextRequestId();
    OsLockGuard g(c.lock);
    ED_ASSERT(c.info.exeFileId != 0, kSrc, __LINE__);
    c.state |= kRequested;
    InternalRequest(c, {c.info.exeFileId, kFcFamilyExe}, id, PropGetCurrent(), EvtHostCurrentState());
    Pump(c, true, false);
    return id;
}

uint32_t FcPump() {
    const uint32_t r = FcArcMainStep();
    Client& c = C();
    OsLockGuard g(c.lock);
    Pump(c, (r & 1) != 0, false);
    return r & 1;
}

void FcSetMode(uint32_t mode) {
    FcArcSetMode(mode & 3, (mode & 0x40000000u) != 0);
    FcSrvSetMode(mode >> 31);
}

uint32_t FcGetProgress(FcProgress* p) {
    Client& c = C();
    bool idle = false;
    {
        OsLockGuard g(c.lock);
        FcSrvGetProgress(&p->fileBytesReceived, &p->fileByteCount, &p->bytesReceived);
        p->filesDone = c.done;
        p->filesPresent = c.present;
        p->filesRetired = c.retired;
        p->filesCreated = c.created;
        bool waiting = !c.info.exeFileId;
        for (Request* q : c.requests) waiting |= !q->expanded;
        p->busy = waiting ? 1 : 0;
        idle = c.info.exeFileId && c.requests.empty() && c.activeCount == 0;
    }
    return idle ? kFcStateDone : FcGetConnState();
}

// ---- Calls from the archive writer -------------------------------------------------------------

void FcCliCorrupt(uint32_t fileId, uint32_t familyId) {
    Client& c = C();
    bool drop = false;
    {
        OsLockGuard g(c.lock);
        if (!c.started) return;
        auto it = c.records.find(fileId);
        if (it != c.records.end()) {
            Record* r = it->second;
            if (r->flags & kCorruptBit) drop = true;
            r->flags |= kCorruptBit;
        }
        InternalRequest(c, {fileId, familyId});
    }
    if (drop) {
        LogPrintfA(LogProblem, "File %#x arrived corrupt twice: server dropped", fileId);
        FcSrvDropCurrent();
    }
    OsLockGuard g(c.lock);
    Pump(c, true, false);
}

void FcCliPumpFromWriter(bool stored) {
    Client& c = C();
    OsLockGuard g(c.lock);
    if (c.started) Pump(c, stored, false);
}

void FcCliTableStored(uint32_t fileId, uint32_t familyId, const uint8_t* data, uint32_t size) {
    Client& c = C();
    int r = kFcDepOk;
    {
        OsLockGuard g(c.lock);
        if (!c.started || (c.state & kTableReady) || familyId != kFcFamilyTable) return;
        r = FcDepParse(size, data);
        if (r == kFcDepOk) {
            TableLoaded(c);
            Pump(c, true, false);
            return;
        }
        TableRefused(c, fileId, familyId, r);
    }
    // Asked for again; a server that sends it bad twice is dropped.
    FcCliCorrupt(fileId, familyId);
}
