// MsCliObserve: the observer match list of the mission service.
#include "Client/Svc/Mission/MsCliObserve.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/Frames/FrApi.h"

#include <cstring>

namespace {

// The byte fields are already widened to 32 bits here, which is why seven of them take 28 bytes;
// the assert below fails the build when a field is added or resized.
struct In415Team {
    uint32_t bytes[7];
    uint32_t value16;
    uint32_t last;
    wchar_t name[48];
};
static_assert(sizeof(In415Team) == 36 + 96, "message 415 team");
struct In415 {
    uint32_t code;
    uint32_t id;
    uint32_t values16[2];
    uint32_t values8[3];
    uint32_t teamCount;
    In415Team teams[2];
};
static_assert(sizeof(In415) == 32 + 2 * sizeof(In415Team), "message 415 record");

MsCliObserverList& List() { return MsCliCtx()->observers; }

// Counts up to cap units and needs no terminator, so a name that fills all 48 units is never read
// past its end.
size_t Units(const wchar_t* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n]) ++n;
    return n;
}

} // namespace

void MsCliObserverClear(MsCliObserverList* list) {
    // The index holds raw pointers to matches owned by the published list, so it is emptied before
    // they are destroyed.
    list->index.clear();
    list->published.clear();
    list->pending.clear();
}

int MsCliOnMatch(const void* record, void*) {
    const auto* r = static_cast<const In415*>(record);
    MsCliObserverList& l = List();
    if (l.pending.size() >= kMsCliMatchMax) {
        SvcLogDropped("MissionMatch", r->id, "table full");
        return 1;
    }
    auto m = std::make_unique<MsCliObservedMatch>();
    // Zeroing first leaves an absent second team with zero words and a null name.
    std::memset(&m->match, 0, sizeof m->match);
    m->key = r->id;
    MsCliMatch& p = m->match;
    p.id = r->id;
    p.values16[0] = r->values16[0];
    p.values16[1] = r->values16[1];
    std::memcpy(p.values8, r->values8, sizeof p.values8);
    // A count of 5 becomes 2, which keeps the loops below inside the two-element team arrays.
    p.teamCount = r->teamCount > 2 ? 2 : r->teamCount;
    // Offsets are kept instead of pointers because the names buffer can move while it grows. With
    // teams "Red" and "Blue" they are 0 and 4, the first name taking three units and its
    // terminator.
    size_t offsets[2] = {0, 0};
    for (uint32_t t = 0; t < p.teamCount; ++t) {
        const In415Team& in = r->teams[t];
        uint32_t* w = p.teams[t].words;
        w[0] = in.bytes[1];
        // The first byte carries two separate flags: a value of 3 gives 1 in both w[1] and w[2], a
        // value of 2 gives 0 and 1.
        w[1] = in.bytes[0] & 1;
        w[2] = (in.bytes[0] >> 1) & 1;
        for (int b = 2; b < 7; ++b)
            w[b + 1] = in.bytes[b];
        w[8] = in.value16;
        w[9] = in.last;
        offsets[t] = m->names.size();
        const size_t n = Units(in.name, 48);
        m->names.insert(m->names.end(), in.name, in.name + n);
        m->names.push_back(0);
    }
    // The pointers are set once the buffer is complete.
    for (uint32_t t = 0; t < p.teamCount; ++t)
        p.teams[t].name = m->names.data() + offsets[t];
    l.pending.push_back(std::move(m));
    return 1;
}

int MsCliOnMatchPublish(const void*, void*) {
    // Replaces the whole published list with the pending one, in arrival order. Match pointers
    // handed out earlier die here, so readers must fetch them again after the broadcast.
    MsCliObserverList& l = List();
    l.index.clear();
    l.published.clear();
    while (!l.pending.empty()) {
        std::unique_ptr<MsCliObservedMatch> m = std::move(l.pending.front());
        l.pending.pop_front();
        // Of matches with one id the lookup finds the first published.
        l.index.emplace(m->key, m.get());
        // Moving the owner does not move the match itself, so the pointer just put in the index
        // stays valid.
        l.published.push_back(std::move(m));
    }
    FrameBroadcast(kUiMatchListChanged, 0, 0);
    return 1;
}

int MissionCliRequestMatchList() {
    MissionCliContext* ctx = MsCliCtx();
    // Zero means no request was sent yet. The signed difference stays right when the millisecond
    // counter wraps. After a request at 1000, a call at 15999 only broadcasts and a call at 16000
    // sends again.
    if (ctx->observerRequestMs != 0 && int32_t(TimeGetMs() - ctx->observerRequestMs) < int32_t(kMsCliMatchRequestMs)) {
        FrameBroadcast(kUiMatchListChanged, 0, 0);
        return 1;
    }
    const uint32_t record[1] = {150};
    if (!SvcSend(sizeof record, record))
        return 0;
    // Set only after a successful send, so a failed one can be retried at once.
    ctx->observerRequestMs = TimeGetMs();
    return 1;
}

uint32_t MissionCliGetMatchCount() { return uint32_t(List().published.size()); }

const MsCliMatch* MissionCliGetMatch(uint32_t n) {
    const MsCliObserverList& l = List();
    return n < l.published.size() ? &l.published[n]->match : nullptr;
}

const MsCliMatch* MissionCliFindMatch(uint32_t id) {
    const MsCliObserverList& l = List();
    auto it = l.index.find(id);
    return it == l.index.end() ? nullptr : &it->second->match;
}

int MissionCliObserveMatch(uint32_t id) {
    if (!MissionCliFindMatch(id)) {
        SvcLogDropped("MissionObserveMatch", id, "match is not published");
        return 0;
    }
    const uint32_t record[2] = {148, id};
    return SvcSend(sizeof record, record);
}
