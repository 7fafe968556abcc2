// UiDistrictCountsContext: see UiDistrictCountsContext.h.
#include "Ui/UiDistrictCountsContext.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcOps.h"
#include "Ui/UiMsg.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps a linked list of player counts by map and territory, filled by asynchronous requests. A
// request creates the entry if needed and sends the question; the answer returns as a posted
// event, which OnPosted unwraps and UiDistrictCountsOnAnswer stores and broadcasts. The pending
// flag prevents a second request in between, and the stamp decides when counts are stale or old
// enough to prune. Create must run before the requests and queries, which work on the shared
// s_state.
const char kSource[] = "UiDistrictCounts";

// The answer of event 27: result, district kind, map, territory, total, one count per language.
struct Answer {
    int32_t result;
    uint32_t kind;
    uint32_t map;
    int32_t territory;
    uint32_t total;
    uint32_t counts[kUiDistrictLanguages];
};
// Five 4-byte fields and eleven counts make 20 + 44 = 64. The record is copied in as raw bytes, so
// a changed field would shift the ones after it.
static_assert(sizeof(Answer) == 64, "the district-count answer is 64 bytes");

// valid and pending are independent: during a refresh both are set, and the old counts stay
// readable.
struct Entry {
    Entry* next;
    uint32_t map;
    int32_t territory;
    uint32_t counts[kUiDistrictLanguages];
    uint32_t valid;
    uint32_t pending;
    uint32_t stamp; // ms; 0xFFFFFFFF before the first answer
};

struct State {
    Entry* first = nullptr;
};
State* s_state = nullptr;

// Dereferences s_state, so callers must have made sure that it exists.
Entry* Find(uint32_t map, int32_t territory) {
    for (Entry* e = s_state->first; e; e = e->next)
        if (e->map == map && e->territory == territory) return e;
    return nullptr;
}

void Announce(uint32_t map, int32_t territory) {
    // The notice lives on this stack frame, so a listener must copy what it wants to keep.
    UiDistrictCountsNotice n{map, territory};
    FrameBroadcast(kUiMsgDistrictCounts, reinterpret_cast<intptr_t>(&n), 0);
}

void OnPosted(const EvtMessage* msg, const void* payload) {
    if (!msg || !payload || msg->size < sizeof(EvtPostHeader)) return;
    EvtPostHeader h;
    memcpy(&h, payload, sizeof h);
    if (h.code != kGcEventDistrictCounts) return;
    // The smaller of the announced and the delivered size counts. The check above ensures that the
    // message holds a header, so the subtraction can't wrap.
    const uint32_t size = std::min<uint32_t>(h.size, msg->size - uint32_t(sizeof h));
    UiDistrictCountsOnAnswer(static_cast<const uint8_t*>(payload) + sizeof h, size);
}

void FreeAll() {
    Entry* e = s_state->first;
    while (e) {
        Entry* next = e->next;
        delete e;
        e = next;
    }
    s_state->first = nullptr;
}

} // namespace

void UiDistrictCountsCreate() {
    ED_ASSERT(!s_state, kSource, 100);
    s_state = new State;
    EvtHandlerRegister(kEvtPosted, &OnPosted, 0);
}

void UiDistrictCountsDestroy() {
    if (!s_state) return;
    // The handler goes first, so that no posted answer reaches it while the entries are being
    // freed.
    EvtHandlerUnregister(kEvtPosted, &OnPosted);
    FreeAll();
    delete s_state;
    s_state = nullptr;
}

bool UiDistrictCountsExist() { return s_state != nullptr; }

void UiDistrictCountsRequest(uint32_t map, int32_t territory) {
    ED_ASSERT(s_state, kSource, 110);
    Entry* e = Find(map, territory);
    if (!e) {
        e = new Entry{};
        e->map = map;
        e->territory = territory;
        e->stamp = 0xFFFFFFFFu;
        e->next = s_state->first;
        s_state->first = e;
    }
    if (e->pending) return;
    // Unsigned subtraction gives the right age even after the millisecond clock wraps. At exactly
    // 30000 ms the counts are still fresh and no request is sent.
    if (e->valid && TimeGetMs() - e->stamp <= kUiDistrictCountsFreshMs) return;
    if (!UiOutsideAccountConnectionUp()) UiOutsideLogin();
    UiOutsideRequestDistrictCounts(UiNb().MissionCliDistrictKind(map, 0), map, uint32_t(territory));
    e->pending = 1;
}

uint32_t UiDistrictCountsState(uint32_t map, int32_t territory) {
    ED_ASSERT(s_state, kSource, 120);
    const Entry* e = Find(map, territory);
    if (!e) return kUiDistrictCountsNone;
    if (e->valid && TimeGetMs() - e->stamp > kUiDistrictCountsFreshMs) return kUiDistrictCountsStale;
    // An entry still waiting for its first answer also ends here; UiDistrictCountsValid tells the
    // two apart.
    return kUiDistrictCountsFresh;
}

uint32_t UiDistrictCountsGet(uint32_t map, int32_t territory, uint32_t language) {
    ED_ASSERT(s_state, kSource, 130);
    ED_ASSERT(language < kUiDistrictLanguages, kSource, 131);
    const Entry* e = Find(map, territory);
    ED_ASSERT(e, kSource, 132);
    // Entries are created zeroed, so this returns 0 until the first successful answer.
    return e->counts[language];
}

bool UiDistrictCountsValid(uint32_t map, int32_t territory) {
    ED_ASSERT(s_state, kSource, 140);
    const Entry* e = Find(map, territory);
    return e && e->valid;
}

void UiDistrictCountsPrune() {
    ED_ASSERT(s_state, kSource, 150);
    const uint32_t now = TimeGetMs();
    // link points at the pointer leading to the current entry, so removing the first entry needs
    // no special case.
    Entry** link = &s_state->first;
    while (Entry* e = *link) {
        // An unanswered entry has stamp 0xFFFFFFFF, so its age wraps to now + 1: at clock 300000
        // that is 300001, and it is removed.
        if (now - e->stamp > kUiDistrictCountsKeepMs) {
            *link = e->next;
            delete e;
        } else {
            link = &e->next;
        }
    }
}

void UiDistrictCountsClear() {
    if (s_state) FreeAll();
}

void UiDistrictCountsOnAnswer(const void* record, uint32_t size) {
    if (!s_state) return;
    if (!record || size < sizeof(Answer)) {
        LogPrintfA(LogProblem, "UiDistrictCounts: a district-count answer of %u bytes is too short; ignored\n",
                   static_cast<unsigned>(size));
        return;
    }
    Answer a;
    memcpy(&a, record, sizeof a);
    Entry* e = Find(a.map, a.territory);
    // On failure the valid flag, counts and stamp keep their values, so counts from an earlier
    // success can still be read.
    if (a.result != 0) {
        // A failed answer frees the entry for a new request; the counts stay invalid.
        if (e) e->pending = 0;
        Announce(a.map, a.territory);
        return;
    }
    // An entry pruned or cleared while its request was under way is not created again; the answer
    // is dropped without a broadcast.
    if (!e) return;
    memcpy(e->counts, a.counts, sizeof e->counts);
    e->valid = 1;
    e->pending = 0;
    e->stamp = TimeGetMs();
    Announce(a.map, a.territory);
}
