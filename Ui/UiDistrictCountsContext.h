// UiDistrictCountsContext: how many players are in each district of an outpost (prefix
// UiDistrictCounts), asked from the account server for the district selector and refreshed at
// most every 30 seconds. Entries are keyed by (map id, territory) and hold one count per
// language 0 to 10. An answer arrives as the connection client's posted event 27; each answer,
// with counts or with an error, is announced by broadcast kUiMsgDistrictCounts (Ui/UiMsg.h) with
// a UiDistrictCountsNotice.
//
// Misuse (asking before the counts exist, a language above 10, getting an entry that does not
// exist) is an assertion failure (source "UiDistrictCounts"). Threads: main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kUiDistrictCountsFreshMs = 30000;
constexpr uint32_t kUiDistrictCountsKeepMs = 300000;
constexpr uint32_t kUiDistrictLanguages = 11;

struct UiDistrictCountsNotice {
    uint32_t map;
    int32_t territory;
};

// States of UiDistrictCountsState.
enum : uint32_t {
    kUiDistrictCountsNone = 0,  // no entry
    kUiDistrictCountsFresh = 1, // present (answered within 30 s, or not answered yet)
    kUiDistrictCountsStale = 2, // answered more than 30 s ago
};

// Creation (registers the answer handler) and destruction (unregisters it, frees all entries);
// done by UiContextCreate and UiContextDestroy.
void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
bool UiDistrictCountsExist();

void UiDistrictCountsRequest(uint32_t map, int32_t territory);
uint32_t UiDistrictCountsState(uint32_t map, int32_t territory);
uint32_t UiDistrictCountsGet(uint32_t map, int32_t territory, uint32_t language);
// Whether the entry holds answered counts.
bool UiDistrictCountsValid(uint32_t map, int32_t territory);
// Removes every entry older than 300 s (entries never answered too, once the clock passed it).
void UiDistrictCountsPrune();
void UiDistrictCountsClear();
// The answer of event 27 (the record after the posted header); records that are too short are
// logged and ignored.
void UiDistrictCountsOnAnswer(const void* record, uint32_t size);
