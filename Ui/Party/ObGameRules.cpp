// ObGameRules: see ObGameRules.h.
#include "Ui/Party/ObGameRules.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Const/ConstStore.h"
#include "Ui/Party/PtTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns a match's plain numbers into what the observer list shows: category code, title, fold
// state, icon cell, running time and countdown digits. The category code comes first, because the
// title and the fold state are looked up by it. Between calls, state lives in the two variables
// below and, for category codes 0 to 8, in flag preferences.
constexpr uint32_t kTitleEvents = 2663;
constexpr uint32_t kTitleNumberedEvent = 2670;
constexpr uint32_t kFlagFirstCategory = 27; // codes 0-8: flags 27-35
constexpr uint32_t kCategoryInMemory = 9;

// Category 9's collapsed state, kept for the run.
uint32_t s_category9Collapsed = 0;
bool s_loggedUnknownType = false;

} // namespace

uint32_t ObGameCategoryCode(uint32_t gameType, uint32_t eventCode) {
    switch (gameType) {
    // Only game type 0 is split by event: event 0 gives 10, event 24 gives 0 and event 25 gives
    // 12.
    case 0:
        if (eventCode == 0) return 10;
        return eventCode <= 24 ? 0 : 12;
    case 1: return 7;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    case 5: return 8;
    case 6: return 9;
    case 7: return 6;
    case 8: return 2;
    case 9: return 1;
    default: return kObCategoryUnknown;
    }
}

uint32_t ObGameEventText(uint32_t eventCode) { return ConstMatchGetText(eventCode); }

ObCategoryTitle ObGameCategoryTitle(uint32_t code, uint32_t gameType, uint32_t eventCode) {
    if (code == 0) return {kTitleEvents, 0, 0};
    if (code >= 10 && code <= 12) {
        const uint32_t text = ObGameEventText(eventCode);
        if (text != kObNoText) return {text, 0, 0};
        return {kTitleNumberedEvent, 1, eventCode};
    }
    // The text is chosen by game type, not by category code: type 1 has code 7 but asks for text
    // 1.
    if (gameType < kConstObserveTextCount && code != kObCategoryUnknown) return {ConstObserveGetText(gameType), 0, 0};
    // A game type the client has no title for: the group is shown with a neutral title.
    if (!s_loggedUnknownType) {
        s_loggedUnknownType = true;
        LogPrintfA(LogProblem, "ObGameSelect: match of game type %u has no category title", gameType);
    }
    return {kObNoText, 0, 0};
}

uint32_t ObCategoryIsCollapsed(uint32_t code) {
    if (code < kCategoryInMemory) return PrGetFlag(kFlagFirstCategory + code) ? 1 : 0;
    if (code == kCategoryInMemory) return s_category9Collapsed;
    return 0;
}

void ObCategorySetCollapsed(uint32_t code, uint32_t collapsed) {
    if (code < kCategoryInMemory) PrSetFlag(kFlagFirstCategory + code, collapsed ? 1 : 0);
    else if (code == kCategoryInMemory) s_category9Collapsed = collapsed ? 1 : 0;
}

void ObCategoryResetMemory() { s_category9Collapsed = 0; }

uint32_t ObGameIcon(uint32_t eventCode, uint32_t mapType, uint32_t mapId, uint32_t observerIcon) {
    // The event decides before the map does: event 13 on a map of type 3 gives 29, not 0.
    switch (eventCode) {
    case 1: return 22;
    case 2: return 23;
    case 3: return 24;
    case 13: return 29;
    case 14: return 28;
    default:
        if (eventCode >= 4 && eventCode <= 12) return eventCode;
        break;
    }
    if (mapType == 3) return 0;
    if (mapType == 16) return 30;
    if (mapId == 75) return 3;
    if (observerIcon >= 7) return 2;
    if (observerIcon >= 1) return 1;
    return kObNoIcon;
}

uint32_t ObCardAdvance(uint32_t minutes, uint32_t* lastMs, uint32_t nowMs) {
    // Unsigned subtraction stays right when the clock wraps past zero. With lastMs 1000 and nowMs
    // 151000, two minutes are added and lastMs becomes 121000, which leaves 30 seconds for the
    // next call.
    const uint32_t whole = (nowMs - *lastMs) / 60000u;
    if (whole == 0) return minutes;
    *lastMs += whole * 60000u; // the part of a minute already running is kept
    return minutes + whole;
}

std::wstring ObCountdownDigits(float seconds) {
    // Converting NaN or infinity to an integer is undefined, so both count as zero.
    if (!std::isfinite(seconds)) seconds = 0.0f;
    // Flooring comes before the sign is dropped, so a running -14.2 becomes -15 and shows 00:15.
    // The cap of 359999 prints as 5999:59, which fits the buffer.
    const double f = std::floor(static_cast<double>(seconds));
    const uint32_t s = static_cast<uint32_t>(std::min(std::fabs(f), 359999.0));
    wchar_t out[16];
    std::swprintf(out, 16, L"%02u:%02u", s / 60, s % 60);
    return out;
}
