// ChCliObserver: the observer's focus (an agent or a marker chosen by the server) and, every
// five seconds of the server clock while a focus exists, the ranking of the teams by how much
// of their action happens near it.
#include "Client/Svc/Char/ChCliApi.h"

#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>

namespace {

// Ranks the teams by how much of their action is near the observer's focus and broadcasts their
// codes, best first. Follow and WatchMarker set the focus, an agent or a marker, and call Rank(),
// which collects the teams, scores them, broadcasts and arms a timer. When the timer is due,
// OnTimer calls Rank() again, so the cycle keeps itself going while the focus can be resolved. All
// state, including the due time and the armed bit, is in the context's observerState.
constexpr uint32_t kRankPeriodMs = 5000;
// One of these flags is enough for an agent that is not a player to be counted.
constexpr uint32_t kRankedBaseFlags = kCharBaseNpcFlag10 | kCharBaseNpcFlag20 | kCharBaseListed;
constexpr float kNearSq = 1562500.0f; // 1250 units
constexpr float kMidSq = 4000000.0f;  // 2000 units

// Ignores the score, so a key with score 0 finds its team in a list sorted by team.
bool ByTeam(const CharCliObserverTeam& a, const CharCliObserverTeam& b) { return a.team < b.team; }

void Rank();

void OnTimer(void*) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    CharCliObserver& o = c->observerState;
    if (!(o.armed & 1)) return; // a reset disarmed it: the entry leaves the queue
    const uint32_t now = SvcN().AgentGetServerTime();
    // The signed difference stays right when the clock wraps: now 0xFFFFFFF0 and due 0x10 give
    // -32, so it is not yet time and the entry is queued again.
    if (int32_t(now - o.due) < 0) {
        SvcN().AgentTimerSchedule(o.timer, o.due);
        return;
    }
    // Disarmed before ranking, because Rank() arms again only when it gets through; without a
    // usable focus the cycle ends here.
    o.armed &= ~1u;
    Rank();
}

void Rank() {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    CharCliObserver& o = c->observerState;
    o.teams.clear();
    for (const CharCliPlayer& p : c->players) {
        if (!p.agent || !SvcN().AgentIsValid(p.agent)) continue;
        const uint32_t team = SvcN().AgentGetTeamCode(p.agent);
        if (!team) continue;
        const CharCliObserverTeam key{0.0f, team};
        // Inserting at the lower bound keeps the list sorted and free of duplicates, which the
        // search in the scoring loop needs. Teams enter through players with a valid agent and a
        // non-zero team code.
        auto it = std::lower_bound(o.teams.begin(), o.teams.end(), key, ByTeam);
        if (it == o.teams.end() || it->team != team) o.teams.insert(it, key);
    }
    SvcPathPos focus{};
    // A followed agent that is no longer valid leaves no focus, since following resets the marker
    // to 0. Rank() then returns without broadcasting or arming the timer.
    if (o.focusAgent && SvcN().AgentIsValid(o.focusAgent)) {
        SvcN().AgentGetPosition(&focus, o.focusAgent);
    } else if (o.focusMarker) {
        if (o.focusMarker >= c->markers.size() || c->markers[o.focusMarker].markerId != o.focusMarker) {
            SvcLogDropped("CharCliObserverRank", o.focusMarker, "watched marker does not exist");
            return;
        }
        focus = c->markers[o.focusMarker].position;
    } else {
        return;
    }
    for (CharCliObserverTeam& t : o.teams) t.score = 0.0f;
    const uint32_t selected = SvcN().AgentViewGetSelected();
    for (const CharCliAgentBase* b : c->agentList) {
        const bool player = (b->identity & ~kCharCliIdentityIndexMask) == kCharCliPlayerIdentity;
        if (!player && !(b->flags & kRankedBaseFlags)) continue;
        if (!SvcN().AgentIsValid(b->agent)) continue;
        const CharCliObserverTeam key{0.0f, SvcN().AgentGetTeamCode(b->agent)};
        auto it = std::lower_bound(o.teams.begin(), o.teams.end(), key, ByTeam);
        // Agents whose team has no listed player do not count and add no team.
        if (it == o.teams.end() || it->team != key.team) continue;
        SvcPathPos at{};
        SvcN().AgentGetPosition(&at, b->agent);
        const float dx = at.x - focus.x, dy = at.y - focus.y, d2 = dx * dx + dy * dy;
        // A team with the followed agent, two agents within 1250 units and one at 3000 gets 100 +
        // 1 + 1 + 0.25 = 102.25. The followed or selected agent thus normally outweighs mere
        // numbers. Distances are compared as squares, which avoids the root.
        if (b->agent == o.focusAgent || (selected && b->agent == selected)) it->score += 100.0f;
        else if (d2 <= kNearSq) it->score += 1.0f;
        else if (d2 <= kMidSq) it->score += 0.5f;
        else it->score += 0.25f;
    }
    // Stable, so teams with equal scores stay in ascending team order and do not swap places
    // between rankings.
    std::stable_sort(o.teams.begin(), o.teams.end(),
                     [](const CharCliObserverTeam& a, const CharCliObserverTeam& b) { return a.score > b.score; });
    std::vector<uint32_t> codes;
    codes.reserve(o.teams.size());
    for (const CharCliObserverTeam& t : o.teams) codes.push_back(t.team);
    struct {
        uint32_t count;
        const uint32_t* codes;
    } note{uint32_t(codes.size()), codes.data()};
    FrameBroadcast(kUiCharObserverRanking, reinterpret_cast<intptr_t>(&note), 0);
    // Restores the team order that searches with ByTeam rely on; the scores stay with their teams.
    std::sort(o.teams.begin(), o.teams.end(), ByTeam);
    // The timer is created once and reused. If creation yields 0, nothing is scheduled and the
    // next ranking tries again.
    if (!o.timer) o.timer = SvcN().AgentTimerCreate(&OnTimer, nullptr);
    // The period runs from this ranking: at 12000 the next is due at 17000, so an extra ranking
    // postpones the periodic one.
    o.due = SvcN().AgentGetServerTime() + kRankPeriodMs;
    o.armed |= 1u;
    if (o.timer) SvcN().AgentTimerSchedule(o.timer, o.due);
}

} // namespace

// Clears the marker so that one focus applies at a time. Agent 0 leaves no focus, and a timer
// still armed then fires once more without a ranking.
void CharCliObserverFollow(uint32_t agent) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    c->observerState.focusAgent = agent;
    c->observerState.focusMarker = 0;
    SvcN().AgentViewSetControlled(agent);
    Rank();
}

// Returns 1 once the marker is the focus. The check comes before any change, so a failed call
// returns 0 and leaves the previous focus in place.
int CharCliObserverWatchMarker(uint32_t marker) {
    CharCliContext* c = CharCliCtx();
    if (!c) return 0;
    // The view's marker display requires the marker to exist.
    if (marker == 0 || marker >= c->markers.size() || c->markers[marker].markerId != marker) {
        SvcLogDropped("CharCliObserverWatchMarker", marker, "marker does not exist");
        return 0;
    }
    c->observerState.focusAgent = 0;
    c->observerState.focusMarker = marker;
    SvcN().AgentViewShowMarker(marker);
    Rank();
    return 1;
}

// Ranks at once with the current focus; without one nothing is broadcast.
void CharCliObserverRefresh() { Rank(); }
