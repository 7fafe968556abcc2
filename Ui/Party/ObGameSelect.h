// ObGameSelect: the observer selection's state behind its window: the mission service's
// observable matches grouped into categories (by code, rows by running time), the selected
// match, the observe request with its pending state and the automatic pick. The window frame
// shows what this holds; the state reads the service again on every list notification and keeps
// only game ids.
//
// Outside data: a match the service lists twice is taken once; a match that vanished between
// the notification and its use (selection, card, automatic pick) is logged (level 2) and
// skipped; a request the service does not send leaves the state as it was.
// Threads: the main (UI) thread only; no lock.
#pragma once

#include "Ui/Party/ObGameRules.h"

#include <cstdint>
#include <vector>

struct MsCliMatch;

// The fields of a service match record the selection reads.
struct ObGame {
    uint32_t id;
    uint32_t mapId;
    uint32_t minutes;
    uint32_t gameType;
    uint32_t eventCode;
    uint32_t teamCount; // 1 or 2 shows teams; other values none
    struct Team {
        uint32_t colour; // 1-7, 0 none
        uint32_t emblemFlag;
        uint32_t emblem[7];
        const wchar_t* name; // terminated (bounded by the service)
    } teams[2];
};
ObGame ObGameRead(const MsCliMatch& m);

struct ObCategory {
    uint32_t code;
    ObCategoryTitle title;
    uint32_t collapsed;
    std::vector<uint32_t> games; // by running time ascending
};

class ObGameSelectState {
public:
    // A new window: nothing selected, no request pending.
    ObGameSelectState();

    // Reads the service's matches again: removes vanished ones, adds new ones, updates the pick
    // lists and selects the first match when none is. True when the service has matches (the
    // list is shown; else the empty notice).
    bool Sync();

    const std::vector<ObCategory>& Categories() const { return m_categories; }
    uint32_t Selected() const { return m_selected; }
    // Selects a listed match (0 clears); an id not listed is refused (0).
    int Select(uint32_t id);
    // Folds (1) or unfolds (0) a category: remembered per its code, pick lists updated.
    void SetCollapsed(uint32_t code, uint32_t collapsed);

    // The observe button's state on the clock handed in (a timed-out request ends here).
    bool ObserveEnabled(uint32_t nowMs);
    // Asks the service to observe the selected match; 1 when the request was sent (then pending).
    int Observe(uint32_t nowMs);
    // The request's answer, its failure, the end notification or a map change.
    void ObserveEnded() { m_pending.End(); }
    bool Pending() const { return m_pending.Pending(); }

    // The automatic pick: selects and observes a match; 0 when none could be picked (the
    // countdown starts again).
    uint32_t AutoPick(uint32_t nowMs);

private:
    ObCategory* FindCategory(uint32_t code);
    void Add(const ObGame& g);
    void Remove(uint32_t id);
    void UpdatePicks(bool full);

    std::vector<ObCategory> m_categories; // by code
    uint32_t m_selected = 0;
    ObObservePending m_pending;
};
