// ObGameSelect: see ObGameSelect.h.
#include "Ui/Party/ObGameSelect.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Mission/MsCliObserve.h"
#include "Ui/Party/ObContext.h"

#include <algorithm>

namespace {

// Keeps the observer selection in step with the mission service. Sync compares the listed ids with
// the service's records, removes and adds the differences, hands the ids to the pick lists and
// makes sure something is selected. Select, Observe and AutoPick then work on that list, and each
// looks the match up again because only ids are stored. A category exists only while it holds a
// match, and the code relies on this when it takes the first row.
uint32_t MinutesOf(uint32_t id) {
    const MsCliMatch* m = MissionCliFindMatch(id);
    return m ? ObGameRead(*m).minutes : 0;
}

} // namespace

ObGame ObGameRead(const MsCliMatch& m) {
    ObGame g{};
    g.id = m.id;
    g.mapId = m.values16[0];
    g.minutes = m.values16[1];
    g.gameType = m.values8[0];
    g.eventCode = m.values8[1];
    g.teamCount = m.teamCount;
    for (uint32_t t = 0; t < 2; ++t) {
        const MsCliMatchTeam& in = m.teams[t];
        g.teams[t].colour = in.words[0];
        g.teams[t].emblemFlag = in.words[2];
        // Words 3 to 9 of the team record hold the emblem.
        for (uint32_t w = 0; w < 7; ++w) g.teams[t].emblem[w] = in.words[3 + w];
        // The name is borrowed from the service's record, so an ObGame must not be kept longer
        // than that record.
        g.teams[t].name = in.name ? in.name : L"";
    }
    return g;
}

ObGameSelectState::ObGameSelectState() = default;

ObCategory* ObGameSelectState::FindCategory(uint32_t code) {
    for (ObCategory& c : m_categories)
        if (c.code == code) return &c;
    return nullptr;
}

void ObGameSelectState::Add(const ObGame& g) {
    const uint32_t code = ObGameCategoryCode(g.gameType, g.eventCode);
    ObCategory* c = FindCategory(code);
    if (!c) {
        // Title and fold state are read once, when the first match of a category creates it.
        ObCategory made{code, ObGameCategoryTitle(code, g.gameType, g.eventCode), ObCategoryIsCollapsed(code), {}};
        const auto at = std::find_if(m_categories.begin(), m_categories.end(),
                                     [&](const ObCategory& o) { return o.code > code; });
        c = &*m_categories.insert(at, std::move(made));
    }
    // Rows by running time; a new row goes after the rows of equal time.
    const auto at = std::find_if(c->games.begin(), c->games.end(), [&](uint32_t id) { return MinutesOf(id) > g.minutes; });
    c->games.insert(at, g.id);
}

void ObGameSelectState::Remove(uint32_t id) {
    for (auto c = m_categories.begin(); c != m_categories.end();) {
        c->games.erase(std::remove(c->games.begin(), c->games.end(), id), c->games.end());
        // Dropping an emptied category keeps games.front() valid in Sync; erase returns the next
        // iterator, so the loop must not advance as well.
        if (c->games.empty()) c = m_categories.erase(c);
        else ++c;
    }
    if (m_selected == id) m_selected = 0;
}

void ObGameSelectState::UpdatePicks(bool full) {
    std::vector<uint32_t> collapsed, expanded;
    for (const ObCategory& c : m_categories)
        (c.collapsed ? collapsed : expanded).insert((c.collapsed ? collapsed : expanded).end(), c.games.begin(), c.games.end());
    // The expanded ids are handed over only on a full update; a fold or unfold passes null in
    // their place.
    ObPickUpdate(collapsed, full ? &expanded : nullptr);
}

bool ObGameSelectState::Sync() {
    // This sorted copy is taken before any change, so Remove can alter the categories while the
    // loop below walks the ids, and both binary searches have the order they need.
    std::vector<uint32_t> listed;
    for (const ObCategory& c : m_categories) listed.insert(listed.end(), c.games.begin(), c.games.end());
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());

    std::vector<ObGame> service;
    const uint32_t count = MissionCliGetMatchCount();
    for (uint32_t n = 0; n < count; ++n) {
        const MsCliMatch* m = MissionCliGetMatch(n);
        if (!m) {
            LogPrintfA(LogProblem, "ObGameSelect: match %u of %u missing, skipped", n, count);
            continue;
        }
        service.push_back(ObGameRead(*m));
    }
    // A stable sort keeps the service's order among equal ids, so unique keeps the first record:
    // ids 7, 3, 7 become 3 and the first 7.
    std::stable_sort(service.begin(), service.end(), [](const ObGame& a, const ObGame& b) { return a.id < b.id; });
    // A match listed twice by the server is taken once.
    service.erase(std::unique(service.begin(), service.end(), [](const ObGame& a, const ObGame& b) { return a.id == b.id; }),
                  service.end());

    std::vector<uint32_t> ids;
    for (const ObGame& g : service) ids.push_back(g.id);
    for (uint32_t id : listed)
        if (!std::binary_search(ids.begin(), ids.end(), id)) Remove(id);
    for (const ObGame& g : service)
        if (!std::binary_search(listed.begin(), listed.end(), g.id)) Add(g);
    UpdatePicks(true);
    // Runs after removal and adding, so a selection that vanished is replaced here in the same
    // pass.
    if (m_selected == 0 && !m_categories.empty()) m_selected = m_categories.front().games.front();
    return !service.empty();
}

int ObGameSelectState::Select(uint32_t id) {
    if (id == 0) {
        m_selected = 0;
        return 1;
    }
    for (const ObCategory& c : m_categories)
        if (std::find(c.games.begin(), c.games.end(), id) != c.games.end()) {
            m_selected = id;
            return 1;
        }
    LogPrintfA(LogProblem, "ObGameSelect: match %u is not listed, not selected", id);
    return 0;
}

void ObGameSelectState::SetCollapsed(uint32_t code, uint32_t collapsed) {
    ObCategorySetCollapsed(code, collapsed);
    // The category may have gone since the notification; its fold state is stored above even then.
    // For codes 10 and above this member is the only place that holds it.
    if (ObCategory* c = FindCategory(code)) c->collapsed = collapsed ? 1 : 0;
    UpdatePicks(false);
}

// Not a plain query: Check ends a pending request that is too old. One started at 1000 ms blocks
// until 30999 and is over at 31000.
bool ObGameSelectState::ObserveEnabled(uint32_t nowMs) { return ObObserveEnabled(m_pending.Check(nowMs), m_selected); }

int ObGameSelectState::Observe(uint32_t nowMs) {
    if (!ObserveEnabled(nowMs)) return 0;
    if (!MissionCliFindMatch(m_selected)) {
        LogPrintfA(LogProblem, "ObGameSelect: match %u vanished, not observed", m_selected);
        return 0;
    }
    // A request not sent (no connection) leaves the button as it was.
    if (!MissionCliObserveMatch(m_selected)) return 0;
    m_pending.Start(nowMs);
    return 1;
}

uint32_t ObGameSelectState::AutoPick(uint32_t nowMs) {
    const uint32_t id = ObPickNext();
    // Zero must be caught here, because Select(0) would clear the selection and report success.
    if (id == 0) return 0;
    if (!MissionCliFindMatch(id) || !Select(id)) {
        LogPrintfA(LogProblem, "ObGameSelect: picked match %u is gone, skipped", id);
        return 0;
    }
    // A non-zero result means that the observe request was sent.
    return Observe(nowMs) ? id : 0;
}
