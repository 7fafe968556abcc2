// ObGameRules: the observer selection's rules that need no frame: the category of a match, its
// title and icon cell, where a category's collapsed state is kept, the card's running time, the
// automatic observation's countdown text and the observe request's pending state.
// Threads: the main (UI) thread only; no lock.
#pragma once

#include <cstdint>
#include <string>

// Ends a pending observe request (the request's answer, its failure or the observing start).
constexpr uint32_t kObObserveEnded = 0x1000010A;

constexpr uint32_t kObCategoryUnknown = 13; // a game type without a category of its own
constexpr uint32_t kObCategoryNone = 14;    // a category row not yet created
constexpr uint32_t kObNoText = 100298;

// Category code of a match (game type 0-9 with its event code; every other type is 13).
uint32_t ObGameCategoryCode(uint32_t gameType, uint32_t eventCode);

// A category's title: a text id, with an argument for the numbered event title (text 2670).
struct ObCategoryTitle {
    uint32_t text;
    uint32_t hasArgument; // 1: argument 1 is `argument`
    uint32_t argument;
};
// Code 0: 2663; codes 10-12: the event's title, else 2670 {1: event code}; codes 1-9: the game
// type's title; any other code (a game type above 9) a neutral title of its own (kObNoText),
// logged once.
ObCategoryTitle ObGameCategoryTitle(uint32_t code, uint32_t gameType, uint32_t eventCode);
// The event title of codes 1-24 and 100-102; kObNoText for every other.
uint32_t ObGameEventText(uint32_t eventCode);

// Where a category keeps its collapsed state: codes 0-8 in flag preference 27 + code; code 9
// for the run in memory (flag 36 belongs to the in-game view); codes 10 and above nowhere
// (always created expanded).
uint32_t ObCategoryIsCollapsed(uint32_t code);
void ObCategorySetCollapsed(uint32_t code, uint32_t collapsed);

// The entry's icon cell (0-30) of the shared image list, or kObNoIcon. mapType and observerIcon
// come from the map's constant record.
constexpr uint32_t kObNoIcon = 0xFFFFFFFFu;
uint32_t ObGameIcon(uint32_t eventCode, uint32_t mapType, uint32_t mapId, uint32_t observerIcon);

// The card's running time: whole minutes added since `lastMs`; `lastMs` moves on only when at
// least one minute passed (so seconds are never lost between counts).
uint32_t ObCardAdvance(uint32_t minutes, uint32_t* lastMs, uint32_t nowMs);

// The countdown's "mm:ss" digits for a countdown of `seconds` (negative while running).
std::wstring ObCountdownDigits(float seconds);

// An observe request's pending state. It ends on kObObserveEnded, on the request's answer or
// failure, on a map change, when the window is made again, and after kObPendingTimeoutMs on the
// clock handed in: the observe button is never disabled for good.
constexpr uint32_t kObPendingTimeoutMs = 30000;
class ObObservePending {
public:
    void Start(uint32_t nowMs) {
        m_pending = true;
        m_since = nowMs;
    }
    void End() { m_pending = false; }
    // True while pending; ends it once the timeout passed.
    bool Check(uint32_t nowMs) {
        if (m_pending && nowMs - m_since >= kObPendingTimeoutMs) m_pending = false;
        return m_pending;
    }
    bool Pending() const { return m_pending; }

private:
    bool m_pending = false;
    uint32_t m_since = 0;
};
// The observe button's state: enabled iff nothing is pending and a match is selected.
inline bool ObObserveEnabled(bool pending, uint32_t selected) { return !pending && selected != 0; }
