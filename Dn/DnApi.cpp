// DnApi: the downloader's requests (see Dn.h). Requests of one frame with equal flags reach the
// file client as one request; kept requests are remembered in two lists (wait and background)
// so that they can be cancelled, held back during a cinematic and resubmitted after it.
#include "Dn/DnLocal.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Const/ConstFilter.h"
#include "Const/ConstText.h"
#include "Ed/EdError.h"
#include "Net/Fc/Fc.h"
#include "Dn/DnTest.h"

#include <algorithm>
#include <list>
#include <memory>
#include <vector>

namespace {

const char kSrc[] = "DnApi.cpp";

constexpr uint32_t kTextAlreadyRunning = 11; // embedded text: another copy runs

constexpr uint32_t kKeepFlags = kDnRequestKeep | kDnRequestKeepBackground;

// A kept request.
struct DnRequest {
    std::vector<uint32_t> ids;
    uint32_t flags = 0;
    int32_t requestId = -1; // -1: made while suspended, not handed over yet
};
using RequestList = std::list<std::unique_ptr<DnRequest>>;
using Callback = void (*)();

struct State {
    bool enabled = true;
    bool suspended = false;
    bool outstanding = false;
    uint32_t mode = 0;
    std::vector<uint32_t> batch;
    uint32_t batchFlags = 0;
    RequestList waitList;
    RequestList backgroundList;
    std::vector<Callback> doneSet; // sorted by pointer value
    std::vector<Callback> idleSet;
};

State s;
void (*s_observer)(const uint32_t*, uint32_t, uint32_t, uint32_t) = nullptr;

uint32_t TranslateFlags(uint32_t flags) {
    uint32_t fc = (flags & kDnRequestUrgent) ? 2u : (flags & kDnRequestBackground) ? 0u : 1u;
    if (flags & kDnRequestNoDeps) fc |= kFcRequestNoDeps;
    if (flags & kDnRequestAllFiles) fc |= kFcRequestAllFiles;
    return fc;
}

// Remembers a request that was made with a keep flag.
void Keep(uint32_t count, const uint32_t* ids, uint32_t flags, int32_t requestId) {
    RequestList* list = (flags & kDnRequestKeepBackground) ? &s.backgroundList
                        : (flags & kDnRequestKeep)         ? &s.waitList
                                                           : nullptr;
    if (!list) return;
    auto r = std::make_unique<DnRequest>();
    r->ids.assign(ids, ids + count);
    r->flags = flags;
    r->requestId = requestId;
    list->push_back(std::move(r));
}

bool Running(const DnRequest& r) {
    return r.requestId != -1 && FcGetRequestStatus(uint32_t(r.requestId)) < kFcStateDone;
}

void CancelAndFree(RequestList& list) {
    for (const auto& r : list)
        if (Running(*r)) FcCancelRequest(uint32_t(r->requestId));
    list.clear();
}

void Insert(std::vector<Callback>& set, Callback fn) {
    auto less = [](Callback a, Callback b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); };
    auto at = std::lower_bound(set.begin(), set.end(), fn, less);
    if (at != set.end() && *at == fn) return;
    set.insert(at, fn);
}

void Drain(std::vector<Callback>& set) {
    while (!set.empty()) {
        Callback fn = set.back();
        set.pop_back();
        fn(); // may add new callbacks
    }
}

// Runs after a progress reading: calls back once the files handed over are in.
void CompletionCheck(uint32_t state, const FcProgress& p) {
    if (p.filesDone != p.filesCreated) return;
    // A recorded or replayed run learns that its files are in at its requests' markers only.
    if (FcLockStepBusy()) return;
    s.outstanding = false;
    Drain(s.doneSet);
    if (state != kFcStateDone) return;
    if (!s.suspended) {
        s.waitList.clear();
        s.backgroundList.clear();
    }
    Drain(s.idleSet);
}

void RequestManifest(uint32_t manifest, uint32_t flags) {
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGet(manifest, &count);
    DnRequestFiles(count, ids, flags);
}

} // namespace

void DnSetEnabled(int enable) {
    s.enabled = enable != 0;
    if (!s.enabled) {
        s.waitList.clear();
        s.backgroundList.clear();
        // A batch left behind could never be sent: handing it over needs the downloader on.
        s.batch.clear();
        s.batchFlags = 0;
    }
}

int DnIsEnabled() {
    return s.enabled ? 1 : 0;
}

int32_t DnSubmit(uint32_t count, const uint32_t* ids, uint32_t flags) {
    ED_ASSERT(count != 0 && s.enabled, kSrc, 66);
    if (flags & kDnRequestBackground) {
        ED_ASSERT((flags & kKeepFlags) != 0, kSrc, 71);
        ED_ASSERT(!DnTrackIsExclusive(), kSrc, 79);
    }
    if (s.suspended && (flags & kKeepFlags)) return -1;
    if (!FcIsRunning()) {
        // Before the file client starts (or after it stopped) nothing can be fetched.
        LogPrintfA(LogProblem, "Downloader: the file client is not running; %u file(s) not requested\n",
                   static_cast<unsigned>(count));
        return -1;
    }
    const uint32_t fcFlags = TranslateFlags(flags);
    const uint32_t id = FcRequestFiles(ids, count, fcFlags);
    DnNotifySubmit(ids, count, fcFlags, id);
    s.outstanding = true;
    return int32_t(id);
}

void DnSendBatch() {
    if (s.batch.empty()) return;
    std::vector<uint32_t> ids;
    ids.swap(s.batch);
    const uint32_t flags = s.batchFlags;
    s.batchFlags = 0;
    const int32_t id = DnSubmit(uint32_t(ids.size()), ids.data(), flags);
    Keep(uint32_t(ids.size()), ids.data(), flags, id);
    if (flags & kDnRequestCloseGroup) DnTrackCloseGroup();
}

void DnRequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags) {
    if (count != 0 && s.enabled) {
        if (!s.batch.empty() && (s.mode == kDnModeStartup || flags != s.batchFlags)) DnSendBatch();
        if (s.mode != kDnModeStartup) {
            s.batch.insert(s.batch.end(), ids, ids + count);
            s.batchFlags = flags;
            return; // the close-group flag takes effect when the batch goes out
        }
        const int32_t id = DnSubmit(count, ids, flags);
        Keep(count, ids, flags, id);
    }
    if (flags & kDnRequestCloseGroup) DnTrackCloseGroup();
}

void DnSetMode(uint32_t mode) {
    static const uint32_t kFcMode[5] = {1, 0x40000002u, 0x40000002u, 0x40000002u, 0xC0000002u};
    ED_ASSERT(mode <= kDnModeLoadMap, kSrc, 386);
    DnSendBatch();
    s.mode = mode;
    FcSetMode(kFcMode[mode]);
}

uint32_t DnGetMode() {
    return s.mode;
}

void DnCancelRequests() {
    DnSendBatch();
    CancelAndFree(s.waitList);
    CancelAndFree(s.backgroundList);
}

void DnRequestManifests() {
    CancelAndFree(s.backgroundList);
    RequestManifest(kConstManifestBackground, kDnRequestKeepBackground);
    RequestManifest(kConstManifestPreGame, kDnRequestKeepBackground | kDnRequestBackground);
}

void DnRequestManifestUnkept() {
    CancelAndFree(s.backgroundList);
    RequestManifest(kConstManifestBackground, 0);
}

void DnSuspend() {
    s.suspended = true;
    for (RequestList* list : {&s.waitList, &s.backgroundList}) {
        for (auto it = list->begin(); it != list->end();) {
            DnRequest& r = **it;
            if (r.requestId == -1) {
                ++it;
            } else if (FcGetRequestStatus(uint32_t(r.requestId)) < kFcStateDone) {
                FcCancelRequest(uint32_t(r.requestId)); // kept: resubmitted on resume
                r.requestId = -1;
                ++it;
            } else {
                it = list->erase(it);
            }
        }
    }
}

void DnResume() {
    s.suspended = false;
    for (RequestList* list : {&s.waitList, &s.backgroundList})
        for (const auto& r : *list) r->requestId = DnSubmit(uint32_t(r->ids.size()), r->ids.data(), r->flags);
}

int DnIsSuspended() {
    return s.suspended ? 1 : 0;
}

int DnHasOutstanding() {
    return s.outstanding ? 1 : 0;
}

void DnAddDoneCallback(void (*fn)(), int idle) {
    DnSendBatch();
    if (!s.outstanding) {
        fn();
        return;
    }
    Insert(idle ? s.idleSet : s.doneSet, fn);
}

void DnRemoveDoneCallback(void (*fn)()) {
    for (std::vector<Callback>* set : {&s.doneSet, &s.idleSet}) set->erase(std::remove(set->begin(), set->end(), fn), set->end());
}

namespace {

// Content found corrupt as it was read is fetched again at once, on the first queue: the
// player sees the download (the connection indicator's icon and amount) while it comes.
void RequestDamaged() {
    uint32_t ids[16];
    while (const uint32_t n = FcTakeDamaged(ids, 16)) {
        for (uint32_t k = 0; k < n; ++k) LogPrintfA(LogProblem, "File %#x is corrupt: fetching it again", ids[k]);
        DnRequestFiles(n, ids, kDnRequestUrgent | kDnRequestNoDeps);
    }
}

} // namespace

int DnPump() {
    ED_ASSERT(PropIsInteractive() != 0, kSrc, 404);
    RequestDamaged();
    DnSendBatch();
    return int(FcPump());
}

int DnPumpArchive() {
    return int(FcPump());
}

void DnGetReceivedBytes(uint32_t* bytes) {
    DnSendBatch();
    FcPump();
    FcProgress p{};
    const uint32_t state = FcGetProgress(&p);
    *bytes = DnTrackGetBytes(state, &p);
    CompletionCheck(state, p);
}

void DnGetStatus(uint32_t* stamp, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                 uint32_t* filesLeft) {
    DnSendBatch();
    FcPump();
    FcProgress p{};
    const uint32_t state = FcGetProgress(&p);
    DnTrackGetStatus(state, &p, stamp, percent, nullptr, phase, bytes, rate, filesLeft);
    CompletionCheck(state, p);
}

void DnReleaseRequests() {
    s.waitList.clear();
    s.backgroundList.clear();
}

int DnOpenArchive() {
    PropContext* current = PropGetCurrent();
    ED_ASSERT(current == nullptr || current == PropNoContext(), kSrc, 281);
    const DnHooks& hooks = DnGetHooks();
    // The temporary copy of a new executable has started the real one: nothing more here.
    if (!hooks.patchApply()) {
        DnArchiveOpen(0);
        return 0;
    }
    uint32_t timedOut = 0;
    if (hooks.checkSingleInstance(&timedOut)) {
        // Another client runs; its window was brought to the front, or could not be found.
        if (timedOut) hooks.showError(ConstTxtEmbGet(kTextAlreadyRunning));
        DnArchiveOpen(0);
        return 0;
    }
    return DnArchiveOpen(1);
}

void DnShutdown() {
    PropContext* current = PropGetCurrent();
    ED_ASSERT(current == nullptr || current == PropNoContext(), kSrc, 189);
    DnCloseSplash();
    FcShutdown();
    DnArchiveClose();
    DnReleaseRequests();
}

void DnTestReset() {
    s = State{};
    DnTrackReset(FcProgress{}, 0, 0);
}

void DnNotifySubmit(const uint32_t* ids, uint32_t count, uint32_t fcFlags, uint32_t requestId) {
    if (s_observer) s_observer(ids, count, fcFlags, requestId);
}

void DnTestSetSubmitObserver(void (*observer)(const uint32_t*, uint32_t, uint32_t, uint32_t)) {
    s_observer = observer;
}
