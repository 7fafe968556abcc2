// PrApi: the preference values, their storing and clamping, change notifications, save
// scheduling and the local profile.
#include "Core/PrLocal.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Core/LangApi.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"
#include "Os/OsKey.h"
#include "Core/PrTest.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Holds the preference values in s_pr and carries each kind of change to storage and listeners.
// PrLoad must run first: it puts in the defaults of each storage class and lays the local profile
// over them. A setter compares with the held value, stores the new one and calls ScheduleSave,
// which sets one timer per storage class. When that timer fires, PrSaveTimerFired writes the local
// profile or builds the blob of another class. Clock, timers, display and key installation are
// reached through s_svc, so another set of services can stand in for them.
const char kSource[] = "PrApi";
const wchar_t kSection[] = L"Prefs";

constexpr uint32_t kDelayValueMs = 3000;
constexpr uint32_t kDelayPlacementMs = 30000;
// Larger than both real delays, so the first change of a class wins the comparison in
// ScheduleSave.
constexpr uint32_t kNoDelay = 0xFFFFFFFFu;
constexpr uint32_t kLocalFileId = 3;
// The most display modes the size check looks at.
constexpr uint32_t kMostDisplayModes = 512;

// Numbers without a clamp whose readers take only a range: a stored value outside it is logged
// and the default kept.
struct LoadRange {
    uint32_t number, min, max;
};
constexpr LoadRange kLoadRanges[] = {
    {38, 0, 2},   // ScreenBorderless: windowed, borderless, borderless full screen
    {39, 0, 100}, // VolMaster: per cent
};

struct SaveState {
    uint32_t firstChange; // when the first unsaved change was made
    uint32_t delay;       // the earliest deadline, in ms after the first change
};

// PrUnload assigns a fresh PrState, so these initial values are also the state that a later PrLoad
// starts from.
struct PrState {
    bool loaded = false;
    uint32_t flags[kPrFlagCount] = {};
    // Positions in the choices list of the value, not the values themselves; the local profile and
    // the notices carry positions too.
    uint32_t choice[kPrValueCount] = {};
    uint32_t numbers[kPrNumberCount] = {};
    // The code kept for a number with a value map when it differs from the value.
    uint32_t codes[kPrNumberCount] = {};
    uint8_t hasCode[kPrNumberCount] = {};
    wchar_t strings[kPrStringCount][kPrStringBufferChars] = {};
    PrPlacement placements[kPrPlacementCount] = {};
    uint32_t keys[kPrKeyBindingCount] = {};
    SaveState save[kPrStorageCount] = {};
    // One bit per storage class, set while the class has a change not yet saved; firstChange has a
    // meaning only while the bit is set.
    uint32_t changedMask = 0;
    // One bit per storage class. It is set even when DefaultTimerAdd found no event loop, which is
    // how PrSave still learns of a local change made that early.
    uint32_t scheduledMask = 0;
    // The load found the local preferences damaged; not yet told.
    bool resetNotice = false;
};

PrState s_pr;
PrServices s_svc;

// ---- Default services ------------------------------------------------------------------

bool HaveContext() {
    return EvtHostPropGetCurrent() != nullptr && EvtHostCurrentState() != nullptr;
}

// The timer's argument is the storage class, so one handler serves all classes.
void OnSaveTimer(const EvtMessage*, const void* payload) {
    PrSaveTimerFired(static_cast<const EvtTimerPayload*>(payload)->arg);
}

int DefaultIsPlayback() {
    return HaveContext() ? EvtIsPlayback() : 0;
}

void DefaultTimerAdd(uint32_t storage, float seconds) {
    // Before the event loop runs there is no clock to schedule on; the shutdown save and the
    // next change after the loop starts pick the change up.
    if (HaveContext()) EvtTimerAdd(OnSaveTimer, storage, seconds);
}

void DefaultTimerRemove(uint32_t storage) {
    if (HaveContext()) EvtTimerRemove(OnSaveTimer, storage);
}

// The toolkit's members, looked up at each call: the toolkit may install them after the
// services took their defaults.
PrToolkit s_toolkit{};

void DefaultKeyInstall(uint32_t count, const uint32_t* table) {
    if (s_toolkit.keyInstall) s_toolkit.keyInstall(count, table);
}

void DefaultBroadcast(uint32_t code, intptr_t wparam, intptr_t lparam) {
    if (s_toolkit.broadcast) s_toolkit.broadcast(code, wparam, lparam);
}

// A result of 0 means that no adapter answered; PrComputeDeviceDefaults then works with no
// capabilities and no memory.
int DefaultQueryAdapter(uint32_t* caps, uint32_t* videoMemory) {
    return s_toolkit.queryAdapter ? s_toolkit.queryAdapter(caps, videoMemory) : 0;
}

uint32_t DefaultDeviceProperty(uint32_t property) {
    return s_toolkit.deviceProperty ? s_toolkit.deviceProperty(property) : 0;
}

// Fills only empty members. valueMap, displayModes, localFile, loginTerritory and districtLanguage
// get no default and may stay null, so the code that uses them tests them first.
void FillDefaults(PrServices* s) {
    if (!s->nowMs) s->nowMs = TimeGetMs;
    if (!s->isPlayback) s->isPlayback = DefaultIsPlayback;
    if (!s->timerAdd) s->timerAdd = DefaultTimerAdd;
    if (!s->timerRemove) s->timerRemove = DefaultTimerRemove;
    if (!s->keyDefaults) s->keyDefaults = ConstKeyGetDefaults;
    if (!s->keyInstall) s->keyInstall = DefaultKeyInstall;
    if (!s->broadcast) s->broadcast = DefaultBroadcast;
    if (!s->queryAdapter) s->queryAdapter = DefaultQueryAdapter;
    if (!s->deviceProperty) s->deviceProperty = DefaultDeviceProperty;
    if (!s->userLanguage) s->userLanguage = OsGetUserLanguage;
}

// Runs during static initialisation, after s_svc in this file, so PrLoad works without an earlier
// PrSetServices.
const bool s_servicesReady = (FillDefaults(&s_svc), true);

// ---- Checks ----------------------------------------------------------------------------

void CheckLoaded(int line) {
    ED_ASSERT(s_pr.loaded, kSource, line);
}

// Checks the load first, since the values mean nothing before it, and then the index against the
// table of its kind.
void CheckIndex(uint32_t n, uint32_t count, int line) {
    ED_ASSERT(s_pr.loaded, kSource, line);
    ED_ASSERT(n < count, kSource, line);
}

// ---- Save scheduling -------------------------------------------------------------------

void ClearSaveState(uint32_t c) {
    s_pr.save[c].delay = kNoDelay;
    s_pr.save[c].firstChange = s_svc.nowMs();
    s_pr.changedMask &= ~(1u << c);
    s_pr.scheduledMask &= ~(1u << c);
}

// For a class saved or reset ahead of its time: the pending timer is taken back as well.
// PrSaveTimerFired uses ClearSaveState alone, because it runs from that timer.
void CancelSave(uint32_t c) {
    if (s_pr.scheduledMask & (1u << c)) s_svc.timerRemove(c);
    ClearSaveState(c);
}

// Schedules the save of class c for a change of kind 0 (value) or 1 (placement): the class is
// saved at the earliest deadline of its changes, each counted from its first unsaved change.
void ScheduleSave(uint32_t c, uint32_t kind) {
    // During a playback a change is marked nowhere and sets no timer, so it stays in memory.
    if (s_svc.isPlayback()) return;
    uint32_t now = s_svc.nowMs();
    uint32_t elapsed = 0;
    SaveState& st = s_pr.save[c];
    if (!(s_pr.changedMask & (1u << c))) {
        st.firstChange = now;
        st.delay = kNoDelay;
        s_pr.changedMask |= 1u << c;
    } else {
        // Unsigned subtraction gives the right span even when the millisecond clock has wrapped
        // round to 0 in between.
        elapsed = now - st.firstChange;
    }
    uint32_t delay = kind ? kDelayPlacementMs : kDelayValueMs;
    if (delay < st.delay) st.delay = delay;
    // A placement change at 0 ms sets a delay of 30000. A value change at 5000 ms lowers it to
    // 3000, which has already passed, so remaining is 0. A value change at 0 followed by another
    // at 1000 leaves 2000, so a run of changes cannot push the save back.
    uint32_t remaining = elapsed >= st.delay ? 0 : st.delay - elapsed;
    // Removed before it is added again, so a class has one timer, set to its newest deadline.
    s_svc.timerRemove(c);
    s_svc.timerAdd(c, static_cast<float>(remaining) * 0.001f);
    s_pr.scheduledMask |= 1u << c;
}

// ---- Numbers ---------------------------------------------------------------------------

uint32_t UserLanguage() {
    return s_svc.userLanguage();
}

// Gives the value the number may hold; with any clamp kind not named here it comes back unchanged.
uint32_t Clamp(uint32_t n, uint32_t v) {
    const PrNumberDesc& d = kPrNumbers[n];
    switch (d.clamp) {
    case kPrClampRange:
        // Unsigned, so a negative value counts as above the maximum.
        if (v < d.min) return d.min;
        if (v > d.max) return d.max;
        return v;
    case kPrClampLanguage:
        // 0 to 10 and 17 are the language numbers in the LangApi table; other numbers are replaced
        // by the user's language.
        if (v != 17 && v > 10) v = UserLanguage();
        // Language 7 has speech but no text, so it becomes 0.
        if (!LangIsTextLanguage(v)) v = 0;
        return v;
    case kPrClampAudio:
        // A language without speech falls to the user's: 8 gives 2 for a user of language 2, and 0
        // for a user of language 9.
        if (LangIsAudioLanguage(v)) return v;
        v = UserLanguage();
        return LangIsAudioLanguage(v) ? v : 0;
    default:
        return v;
    }
}

// True only with a list that has at least one pair, so callers may read pairs[0] without a further
// test. Otherwise the outputs are null and 0.
bool ValueMap(uint32_t n, const PrValuePair** pairs, uint32_t* count) {
    *pairs = nullptr;
    *count = 0;
    if (!kPrNumbers[n].map || !s_svc.valueMap) return false;
    if (!s_svc.valueMap(n, pairs, count) || *pairs == nullptr || *count == 0) {
        *pairs = nullptr;
        *count = 0;
        return false;
    }
    return true;
}

uint32_t FirstMapValue(uint32_t n) {
    const PrValuePair* pairs;
    uint32_t count;
    return ValueMap(n, &pairs, &count) ? pairs[0].value : 0;
}

// Clamps and stores a value and keeps its code in step. It sends no notice: PrSetNumber does that
// itself, and defaults and loading change numbers silently.
void StoreNumber(uint32_t n, uint32_t value, bool save) {
    value = Clamp(n, value);
    // Compared after clamping, so an out-of-range request that lands on the held value schedules
    // no save.
    if (value == s_pr.numbers[n]) return;
    s_pr.numbers[n] = value;
    const PrValuePair* pairs;
    uint32_t count;
    if (ValueMap(n, &pairs, &count)) {
        uint32_t code = value;
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i)
            if (pairs[i].value == value) {
                code = pairs[i].code;
                found = true;
            }
        if (!found) {
            // A value the owning list does not offer: keep the list's first entry instead.
            LogPrintfA(LogProblem, "Pref: Value not in the list (pref: %u, value: %u)", n, value);
            s_pr.numbers[n] = pairs[0].value;
            code = pairs[0].code;
        }
        // hasCode tells PrGetNumberCode which array to read: for a pair with value 2 and code 7 it
        // becomes 1 and the code 7 is given back; for value 2 and code 2 it is 0.
        s_pr.hasCode[n] = code != s_pr.numbers[n];
        s_pr.codes[n] = code;
    }
    if (save) ScheduleSave(kPrNumbers[n].storage, 0);
}

// ---- Enumerated values -----------------------------------------------------------------

// The first position of the value among the choices, 0 when absent.
uint32_t ChoiceIndex(const PrValueDesc& d, uint32_t value) {
    // A value that is not offered ends up at position 0, so PrSetValue with an unknown value
    // selects the first choice.
    for (uint32_t k = 0; k < d.choiceCount; ++k)
        if (static_cast<uint32_t>(d.choices[k]) == value) return k;
    return 0;
}

void StoreChoice(uint32_t n, uint32_t index, bool save) {
    if (index == s_pr.choice[n]) return;
    s_pr.choice[n] = index;
    if (save) ScheduleSave(kPrValues[n].storage, 0);
    // Carries the position, while PrGetValue returns the value found there. The record is on the
    // stack, so a listener must take what it needs during the broadcast.
    PrNotifyRecord rec{n, index};
    s_svc.broadcast(kPrNotifyValue, reinterpret_cast<intptr_t>(&rec), 0);
}

// ---- Defaults --------------------------------------------------------------------------

void ApplyDefaults(uint32_t c, const PrDeviceDefaults* device) {
    // Everything here is stored with save false, so defaults mark no class as changed; flags and
    // values that differ from the held ones still send notices.
    for (uint32_t i = 0; i < kPrFlagCount; ++i) {
        const PrFlagDesc& d = kPrFlags[i];
        if (d.storage != c || d.def == kPrDefNone) continue;
        uint32_t v = d.def == kPrDefDevice ? device->postProcess : d.value;
        PrStoreFlag(i, v, false);
    }
    for (uint32_t i = 0; i < kPrValueCount; ++i) {
        const PrValueDesc& d = kPrValues[i];
        if (d.storage != c || d.def == kPrDefNone) continue;
        uint32_t v = static_cast<uint32_t>(d.value);
        if (d.def == kPrDefDevice) {
            // Any device default other than the first two is taken as terrain quality, so another
            // value with such a default needs its own arm here.
            v = i == kPrValReflections ? device->reflections
              : i == kPrValShadowQuality ? device->shadowQuality
                                          : device->terrainQuality;
        }
        StoreChoice(i, ChoiceIndex(d, v), false);
    }
    for (uint32_t i = 0; i < kPrNumberCount; ++i) {
        const PrNumberDesc& d = kPrNumbers[i];
        if (d.storage != c || d.def == kPrDefNone) continue;
        uint32_t v = d.value;
        if (d.def == kPrDefDevice) v = device->textureLod;
        else if (d.def == kPrDefUser) v = UserLanguage();
        else if (d.def == kPrDefMap) v = FirstMapValue(i);
        // Passes through the clamp and the value map like any other number, so a default outside
        // its list is replaced by the list's first entry.
        StoreNumber(i, v, false);
    }
    for (uint32_t i = 0; i < kPrStringCount; ++i)
        if (kPrStrings[i].storage == c) s_pr.strings[i][0] = 0;
    // The key bindings belong to the account class, and they are installed at once so that input
    // follows the table held here.
    if (c == kPrStorageAccount) {
        std::memcpy(s_pr.keys, s_svc.keyDefaults(), sizeof(s_pr.keys));
        s_svc.keyInstall(kPrKeyBindingCount, s_pr.keys);
    }
}

bool EqualText(const wchar_t* a, const wchar_t* b, bool caseSensitive) {
    for (;; ++a, ++b) {
        wchar_t x = *a, y = *b;
        if (!caseSensitive) {
            // Folds only the ASCII letters A to Z; accented letters that differ in case count as
            // different.
            if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
            if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
        }
        if (x != y) return false;
        if (x == 0) return true;
    }
}

void LocalFileName(wchar_t* name) {
    if (s_svc.localFile) {
        uint32_t i = 0;
        // Stops one short of 260 to leave room for the terminator, so the caller's buffer must
        // hold 260 characters.
        for (; i + 1 < 260 && s_svc.localFile[i]; ++i) name[i] = s_svc.localFile[i];
        name[i] = 0;
    } else {
        FileIdToName(kLocalFileId, name);
    }
}

bool HasSection(HProfile profile, const wchar_t* section) {
    HProfSectionEnum e = ProfileEnumSections(profile);
    bool found = false;
    for (const wchar_t* name = ProfileNextSection(e); name && !found; name = ProfileNextSection(e))
        found = StrCompareIW(name, section) == 0;
    HandleClose(e);
    return found;
}

bool HasKey(HProfile profile, const wchar_t* key) {
    return ProfileGetCount(profile, kSection, key) > 0;
}

// A number the profile held outside the range its readers take keeps its default.
void CheckLoadRange(uint32_t n) {
    for (const LoadRange& r : kLoadRanges) {
        if (r.number != n || (s_pr.numbers[n] >= r.min && s_pr.numbers[n] <= r.max)) continue;
        LogPrintfW(LogProblem, L"Pref: Stored value out of range (key: %ls, value: %u, default: %u)", kPrNumbers[n].key,
                   s_pr.numbers[n], kPrNumbers[n].value);
        StoreNumber(n, kPrNumbers[n].value, false);
    }
}

// Sizes the profile held, against the display's modes: the full-screen size must be one of them,
// a window no larger than the largest. A display that lists no modes leaves them to their ranges.
void CheckDisplaySizes(HProfile profile) {
    if (!s_svc.displayModes) return;
    std::vector<PrDisplayMode> modes(kMostDisplayModes);
    uint32_t count = s_svc.displayModes(modes.data(), kMostDisplayModes);
    if (count == 0) return;
    // The service may report more modes than it was given room for; only the entries in the buffer
    // are read.
    if (count > kMostDisplayModes) count = kMostDisplayModes;
    // References to the stored numbers: the log line below must come before the StoreNumber calls,
    // which change what x and y read as.
    uint32_t& x = s_pr.numbers[kPrNumScreenSizeX];
    uint32_t& y = s_pr.numbers[kPrNumScreenSizeY];
    bool isMode = false;
    uint32_t widest = 0, tallest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        isMode = isMode || (modes[i].width == x && modes[i].height == y);
        // Width and height are tracked separately, so the two limits may come from different
        // modes.
        if (modes[i].width > widest) widest = modes[i].width;
        if (modes[i].height > tallest) tallest = modes[i].height;
    }
    // Judges only a size the profile held, and a default that is no mode stays. One stored side is
    // enough to reset both, because a mode is matched as a pair.
    if (!isMode && (HasKey(profile, kPrNumbers[kPrNumScreenSizeX].key) || HasKey(profile, kPrNumbers[kPrNumScreenSizeY].key))) {
        const uint32_t dx = kPrNumbers[kPrNumScreenSizeX].value, dy = kPrNumbers[kPrNumScreenSizeY].value;
        LogPrintfA(LogProblem, "Pref: Stored screen size is no display mode (%u x %u); %u x %u used", x, y, dx, dy);
        StoreNumber(kPrNumScreenSizeX, dx, false);
        StoreNumber(kPrNumScreenSizeY, dy, false);
    }
    const struct {
        uint32_t n, most;
    } windows[] = {{kPrNumWindowSizeX, widest}, {kPrNumWindowSizeY, tallest}};
    for (const auto& w : windows) {
        const uint32_t v = s_pr.numbers[w.n];
        if (v <= w.most || !HasKey(profile, kPrNumbers[w.n].key)) continue;
        // The default if it fits, else the limit: with a widest mode of 1920 and 2560 stored, a
        // default of 1024 is used, while a default of 2048 gives 1920.
        const uint32_t used = kPrNumbers[w.n].value <= w.most ? kPrNumbers[w.n].value : w.most;
        LogPrintfW(LogProblem, L"Pref: Stored window size is larger than the display (key: %ls, value: %u, largest: %u); %u used",
                   kPrNumbers[w.n].key, v, w.most, used);
        StoreNumber(w.n, used, false);
    }
}

// Needs the defaults in place first: each read passes the current value as its fallback, so a
// missing key leaves the default. Everything read is stored with save false, so loading does not
// cause a save.
void LoadLocal() {
    wchar_t name[260];
    LocalFileName(name);
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, name)) {
        // No file yet (the first start): the defaults, without a word.
        HandleClose(profile);
        return;
    }
    if (!HasSection(profile, kSection)) {
        // The file is there but holds no preferences (unreadable, damaged or cut to nothing):
        // the defaults stay and take its place at the next save; the player is told once.
        LogPrintfA(LogProblem, "Pref: The preferences file is damaged; the default preferences are used and saved");
        s_pr.resetNotice = true;
        ScheduleSave(kPrStorageLocal, 0);
        HandleClose(profile);
        return;
    }
    for (uint32_t i = 0; i < kPrFlagCount; ++i) {
        const PrFlagDesc& d = kPrFlags[i];
        if (d.storage != kPrStorageLocal || !d.key) continue;
        const uint32_t v = ProfileGetUInt(profile, kSection, d.key, s_pr.flags[i], 0);
        // Only logged: PrStoreFlag turns any value other than 0 into 1.
        if (v > 1) LogPrintfW(LogProblem, L"Pref: Stored flag out of range (key: %ls, value: %u)", d.key, v);
        PrStoreFlag(i, v, false);
    }
    for (uint32_t i = 0; i < kPrValueCount; ++i) {
        const PrValueDesc& d = kPrValues[i];
        if (d.storage != kPrStorageLocal) continue;
        uint32_t index = ProfileGetUInt(profile, kSection, d.key, s_pr.choice[i], 0);
        // The position is used to index the choices in PrGetValue, so one past the end is refused
        // here and the default stays.
        if (index >= d.choiceCount) {
            LogPrintfW(LogProblem, L"Pref: Stored choice out of range (key: %ls, choice: %u)", d.key, index);
            continue;
        }
        StoreChoice(i, index, false);
    }
    for (uint32_t i = 0; i < kPrNumberCount; ++i) {
        const PrNumberDesc& d = kPrNumbers[i];
        if (d.storage != kPrStorageLocal) continue;
        PrStoreNumberCode(i, ProfileGetUInt(profile, kSection, d.key, PrGetNumberCode(i), 0), false, true);
        CheckLoadRange(i);
    }
    // Waits until all numbers are read, because it compares width and height together.
    CheckDisplaySizes(profile);
    for (uint32_t i = 0; i < kPrStringCount; ++i) {
        const PrStringDesc& d = kPrStrings[i];
        if (d.storage != kPrStorageLocal) continue;
        const wchar_t* text = ProfileGetString(profile, kSection, d.key, s_pr.strings[i], 0);
        // When the fallback comes back, text is the stored string itself; PrStoreString finds it
        // equal and returns.
        if (text) PrStoreString(i, text, 0xFFFFFFFFu, false);
    }
    HandleClose(profile);
}

// Writes all local entries that have a place in the profile, not only the changed ones, because a
// change is recorded per class and not per entry.
void SaveLocal() {
    HProfile profile = ProfileCreate();
    for (uint32_t i = 0; i < kPrFlagCount; ++i) {
        const PrFlagDesc& d = kPrFlags[i];
        if (d.storage == kPrStorageLocal && d.key)
            ProfileSetInt(profile, kSection, d.key, static_cast<int32_t>(s_pr.flags[i]), 0);
    }
    for (uint32_t i = 0; i < kPrValueCount; ++i)
        if (kPrValues[i].storage == kPrStorageLocal)
            ProfileSetInt(profile, kSection, kPrValues[i].key, static_cast<int32_t>(s_pr.choice[i]), 0);
    for (uint32_t i = 0; i < kPrNumberCount; ++i)
        if (kPrNumbers[i].storage == kPrStorageLocal)
            ProfileSetInt(profile, kSection, kPrNumbers[i].key, static_cast<int32_t>(s_pr.numbers[i]), 0);
    for (uint32_t i = 0; i < kPrStringCount; ++i)
        if (kPrStrings[i].storage == kPrStorageLocal)
            ProfileSetString(profile, kSection, kPrStrings[i].key, s_pr.strings[i], 0);
    wchar_t name[260];
    LocalFileName(name);
    if (!ProfileSaveFile(profile, name)) LogPrintfA(LogProblem, "Failed to write preferences file to archive.");
    HandleClose(profile);
}

void BroadcastPlacement(uint32_t n) {
    // The record points at the stored placement, not at a copy, so a listener sees the state as it
    // is during the broadcast.
    PrPlacementNotifyRecord rec{n, &s_pr.placements[n]};
    s_svc.broadcast(kPrNotifyPlacement, reinterpret_cast<intptr_t>(&rec), 0);
}

} // namespace

// ---- Shared with the other preference sources -------------------------------------------

const PrServices& PrSvc() {
    return s_svc;
}

// Rounds to the nearest whole number and keeps the result in the range of a signed 32-bit integer;
// not-a-number gives 0.
int64_t PrRound(float f) {
    if (std::isnan(f)) return 0;
    // As a float this constant is 2147483648, and the next float below it is 2147483520, so
    // whatever passes the test fits.
    if (f >= 2147483647.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyint(f));
}

// Stores 0 or 1 whatever non-zero value comes in, and announces only a real change. The index is
// not checked here; PrSetFlag checks it for outside callers.
void PrStoreFlag(uint32_t n, uint32_t value, bool save) {
    uint32_t v = value != 0 ? 1 : 0;
    if (v == s_pr.flags[n]) return;
    s_pr.flags[n] = v;
    if (save) ScheduleSave(kPrFlags[n].storage, 0);
    PrNotifyRecord rec{n, v};
    s_svc.broadcast(kPrNotifyFlag, reinterpret_cast<intptr_t>(&rec), 0);
}

// Turns a stored code into its value through the number's list, when it has one, and hands it to
// StoreNumber. Without a list the code is the value.
void PrStoreNumberCode(uint32_t n, uint32_t code, bool save, bool logClamp) {
    uint32_t value = code;
    const PrValuePair* pairs;
    uint32_t count;
    if (ValueMap(n, &pairs, &count)) {
        uint32_t i = 0;
        while (i < count && pairs[i].code != code) ++i;
        if (i == count && logClamp)
            LogPrintfA(LogProblem, "Pref: Stored code not in the list (pref: %u, code: %u)", n, code);
        // An unknown code takes the first pair: with codes 1 and 2 for values 10 and 20, code 2
        // gives 20 and code 9 gives 10.
        value = pairs[i < count ? i : 0].value;
    }
    if (logClamp) {
        // Clamped here only for the log; StoreNumber gets the unclamped value and clamps it again.
        uint32_t clamped = Clamp(n, value);
        if (clamped != value)
            LogPrintfA(LogProblem, "Pref: Stored value out of range (pref: %u, value: %u, clamped: %u)", n, value,
                       clamped);
    }
    StoreNumber(n, value, save);
}

uint32_t PrGetNumberCode(uint32_t n) {
    return s_pr.hasCode[n] ? s_pr.codes[n] : s_pr.numbers[n];
}

void PrStoreString(uint32_t n, const wchar_t* text, uint32_t count, bool save) {
    wchar_t buf[kPrStringBufferChars];
    uint32_t i = 0;
    // count lets a caller pass text without a terminator; those with terminated text pass
    // 0xFFFFFFFF. Longer text is cut at kPrStringMaxChars.
    for (; i < kPrStringMaxChars && i < count && text[i]; ++i) buf[i] = text[i];
    buf[i] = 0;
    // For a string that ignores case, a change of case alone counts as no change, and the old
    // spelling stays.
    if (EqualText(buf, s_pr.strings[n], kPrStrings[n].caseSensitive != 0)) return;
    std::memcpy(s_pr.strings[n], buf, (i + 1) * sizeof(wchar_t));
    if (save) ScheduleSave(kPrStrings[n].storage, 0);
}

void PrStorePlacement(uint32_t n, const PrPlacement& placement, bool save) {
    // Uses the rounded comparison, so a move too small to change a rounded coordinate is neither
    // stored nor announced.
    if (PrPlacementEqual(placement, s_pr.placements[n])) return;
    s_pr.placements[n] = placement;
    // Kind 1 gives placements the longer delay, so a window being dragged about does not cause a
    // save every few seconds.
    if (save) ScheduleSave(kPrPlacements[n].storage, 1);
    BroadcastPlacement(n);
}

// Stores the table without installing it; PrSetKeyBindings and PrLoadAccountBlob call keyInstall
// themselves afterwards.
void PrStoreKeyBindings(const uint32_t* table, bool save) {
    if (std::memcmp(table, s_pr.keys, sizeof(s_pr.keys)) == 0) return;
    std::memcpy(s_pr.keys, table, sizeof(s_pr.keys));
    if (save) ScheduleSave(kPrStorageAccount, 0);
}

PrPlacement PrDefaultPlacement(uint32_t n) {
    PrPlacement p{};
    p.flags = kPrPlaceDefault | (kPrPlacements[n].shownByDefault ? kPrPlaceShown : 0u);
    return p;
}

void PrResetPlacementNoSave(uint32_t n) {
    PrStorePlacement(n, PrDefaultPlacement(n), false);
}

// ---- Lifetime --------------------------------------------------------------------------

void PrSetServices(const PrServices* services) {
    // Replaces the whole set: members left null in the new one get the defaults, not the earlier
    // services. Null restores all defaults.
    s_svc = services ? *services : PrServices{};
    FillDefaults(&s_svc);
}

void PrSetToolkit(const PrToolkit* toolkit) {
    s_toolkit = toolkit ? *toolkit : PrToolkit{};
}

void PrLoad() {
    if (s_pr.loaded) return;
    // Set before the defaults go in, because their broadcasts can reach a listener that calls a
    // getter, and the getters assert this flag.
    s_pr.loaded = true;
    for (uint32_t c = 0; c < kPrStorageCount; ++c) ClearSaveState(c);
    for (uint32_t n = 0; n < kPrPlacementCount; ++n) PrResetPlacementNoSave(n);
    PrDeviceDefaults device;
    // The 0 asks for the adapter query instead of the properties of a device.
    PrComputeDeviceDefaults(0, &device);
    for (uint32_t c = 0; c < kPrStorageCount; ++c) ApplyDefaults(c, &device);
    // Comes last, so that stored values replace the defaults.
    LoadLocal();
}

void PrUnload() {
    // Takes the timers back without saving, so a local change still pending is lost unless PrSave
    // ran before.
    for (uint32_t c = 0; c < kPrStorageCount; ++c)
        if (s_pr.scheduledMask & (1u << c)) s_svc.timerRemove(c);
    // The load installed its key bindings in the frame layer's process-wide table; put back the
    // table the layer starts with (each key delivered as itself), so nothing of this run's
    // bindings outlives it.
    if (s_pr.loaded) {
        uint32_t identity[kPrKeyBindingCount];
        for (uint32_t i = 0; i < kPrKeyBindingCount; ++i) identity[i] = i;
        s_svc.keyInstall(kPrKeyBindingCount, identity);
    }
    s_pr = PrState{};
}

void PrSave() {
    // Writes only a pending change of the local class; the other classes are left to their timers.
    if (!s_pr.loaded || !(s_pr.scheduledMask & (1u << kPrStorageLocal)) || s_svc.isPlayback()) return;
    SaveLocal();
    // Takes the timer back, or the same values would be written a second time when it fires.
    CancelSave(kPrStorageLocal);
}

// Reading the notice clears it, so one damaged file is reported to one caller.
bool PrTakeResetNotice() {
    const bool notice = s_pr.resetNotice;
    s_pr.resetNotice = false;
    return notice;
}

void PrSaveTimerFired(uint32_t storage) {
    // Drops a timer that arrives after its class was cancelled or already saved.
    if (storage >= kPrStorageCount || !(s_pr.scheduledMask & (1u << storage))) return;
    if (storage == kPrStorageLocal) SaveLocal();
    else PrBlobBuild(storage);
    ClearSaveState(storage);
}

void PrResetServerPrefs() {
    CheckLoaded(__LINE__);
    // Changes still waiting to be saved are dropped before the defaults go in; otherwise the
    // timers would later build blobs from the defaults.
    CancelSave(kPrStorageAccount);
    CancelSave(kPrStorageCharacter);
    // Covers all placements, whatever their storage class, and sends a notice for each one that
    // changes.
    for (uint32_t n = 0; n < kPrPlacementCount; ++n) PrResetPlacementNoSave(n);
    // All zero, so an entry of these two classes with a device default would get 0.
    PrDeviceDefaults unused{};
    ApplyDefaults(kPrStorageAccount, &unused);
    ApplyDefaults(kPrStorageCharacter, &unused);
}

void PrLoadAccountBlob(uint32_t size, const void* data) {
    CheckLoaded(__LINE__);
    ED_ASSERT(size == 0 || data != nullptr, kSource, __LINE__);
    PrBlobRead(kPrStorageAccount, size, data);
    // Installed after the read, whether or not the blob changed the table, because storing
    // bindings does not install them.
    s_svc.keyInstall(kPrKeyBindingCount, s_pr.keys);
}

void PrLoadCharacterBlob(uint32_t size, const void* data) {
    CheckLoaded(__LINE__);
    ED_ASSERT(size == 0 || data != nullptr, kSource, __LINE__);
    PrPlacement p = s_pr.placements[kPrPlacementCharacter];
    // Done before the blob is read; afterwards it would undo a shown state that the blob had set.
    p.flags &= ~kPrPlaceShown;
    PrStorePlacement(kPrPlacementCharacter, p, false);
    PrBlobRead(kPrStorageCharacter, size, data);
}

// ---- Flags, values, numbers, strings ------------------------------------------------------

uint32_t PrGetFlag(uint32_t n) {
    CheckIndex(n, kPrFlagCount, __LINE__);
    return s_pr.flags[n];
}

uint32_t PrSetFlag(uint32_t n, uint32_t value) {
    CheckIndex(n, kPrFlagCount, __LINE__);
    // Returns the held flag when nothing changes and 0 after a change, so 1 means only that the
    // flag was already set and was set again.
    if ((value != 0) == (s_pr.flags[n] != 0)) return s_pr.flags[n];
    PrStoreFlag(n, value, true);
    return 0;
}

uint32_t PrGetValue(uint32_t n) {
    CheckIndex(n, kPrValueCount, __LINE__);
    return static_cast<uint32_t>(kPrValues[n].choices[s_pr.choice[n]]);
}

void PrSetValue(uint32_t n, uint32_t value) {
    CheckIndex(n, kPrValueCount, __LINE__);
    const PrValueDesc& d = kPrValues[n];
    ED_ASSERT(d.choiceCount > 0, kSource, __LINE__);
    StoreChoice(n, ChoiceIndex(d, value), true);
}

uint32_t PrGetNumber(uint32_t n) {
    CheckIndex(n, kPrNumberCount, __LINE__);
    return s_pr.numbers[n];
}

void PrSetNumber(uint32_t n, uint32_t value) {
    CheckIndex(n, kPrNumberCount, __LINE__);
    // The report bit decides only whether an out-of-range value is logged; StoreNumber clamps in
    // either case.
    if (kPrNumbers[n].report & 1) {
        uint32_t clamped = Clamp(n, value);
        if (clamped != value) {
            // A caller's mistake, but not worth ending the game over: keep the clamped value.
            LogPrintfA(LogProblem, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", n, value,
                       clamped);
            value = clamped;
        }
    }
    StoreNumber(n, value, true);
    // Sent even when the number did not change, unlike the other kinds. The value is read back
    // because the clamp or the list may have replaced the one asked for.
    PrNotifyRecord rec{n, s_pr.numbers[n]};
    s_svc.broadcast(kPrNotifyNumber, reinterpret_cast<intptr_t>(&rec), 0);
}

const wchar_t* PrGetString(uint32_t n) {
    CheckIndex(n, kPrStringCount, __LINE__);
    return s_pr.strings[n];
}

void PrSetString(uint32_t n, const wchar_t* text) {
    CheckIndex(n, kPrStringCount, __LINE__);
    ED_ASSERT(text != nullptr, kSource, __LINE__);
    PrStoreString(n, text, 0xFFFFFFFFu, true);
}

// ---- Placements ------------------------------------------------------------------------

bool PrPlacementEqual(const PrPlacement& a, const PrPlacement& b) {
    // Flags must match exactly, coordinates only after rounding: 10.2 and 10.4 are equal, 10.4 and
    // 10.6 are not.
    if (a.flags != b.flags) return false;
    for (int i = 0; i < 4; ++i)
        if (PrRound(a.f[i]) != PrRound(b.f[i])) return false;
    return true;
}

void PrGetPlacement(uint32_t n, PrPlacement* out) {
    CheckIndex(n, kPrPlacementCount, __LINE__);
    *out = s_pr.placements[n];
}

void PrSetPlacement(uint32_t n, const PrPlacement* placement) {
    CheckIndex(n, kPrPlacementCount, __LINE__);
    PrStorePlacement(n, *placement, true);
}

uint32_t PrGetPlacementVisible(uint32_t n) {
    CheckIndex(n, kPrPlacementCount, __LINE__);
    // Gives the flag bit itself and not 0 or 1, so test the result against zero.
    return s_pr.placements[n].flags & kPrPlaceShown;
}

void PrSetPlacementVisible(uint32_t n, uint32_t shown) {
    CheckIndex(n, kPrPlacementCount, __LINE__);
    PrPlacement& p = s_pr.placements[n];
    if ((p.flags & kPrPlaceShown) == (shown != 0 ? kPrPlaceShown : 0u)) return;
    // The test above has shown that the bit differs from the request, so flipping it sets it
    // right. The other flags and the coordinates stay as they are.
    p.flags ^= kPrPlaceShown;
    ScheduleSave(kPrPlacements[n].storage, 1);
    BroadcastPlacement(n);
}

void PrResetPlacement(uint32_t n) {
    CheckIndex(n, kPrPlacementCount, __LINE__);
    PrStorePlacement(n, PrDefaultPlacement(n), true);
}

int PrIsPlacementDefault(uint32_t n) {
    CheckIndex(n, kPrPlacementCount, __LINE__);
    return PrPlacementEqual(s_pr.placements[n], PrDefaultPlacement(n)) ? 1 : 0;
}

uint32_t PrPlacementGetBlobId(uint32_t n) {
    ED_ASSERT(n < kPrPlacementCount, kSource, __LINE__);
    return kPrPlacements[n].blobId;
}

// ---- Key bindings, chat filter, districts ------------------------------------------------

const uint32_t* PrGetKeyBindings() {
    CheckLoaded(__LINE__);
    return s_pr.keys;
}

void PrSetKeyBindings(uint32_t count, const uint32_t* table) {
    CheckLoaded(__LINE__);
    ED_ASSERT(count == kPrKeyBindingCount && table != nullptr, kSource, __LINE__);
    // PrStoreKeyBindings makes the same test, but here it also saves installing an unchanged
    // table.
    if (std::memcmp(table, s_pr.keys, sizeof(s_pr.keys)) == 0) return;
    PrStoreKeyBindings(table, true);
    s_svc.keyInstall(kPrKeyBindingCount, s_pr.keys);
}

uint32_t PrGetChatFilterLevel() {
    CheckLoaded(__LINE__);
    int32_t territory = s_svc.loginTerritory ? s_svc.loginTerritory() : 0;
    // Territories 5 and 6 give level 3 whatever the flags say. Elsewhere flag 2 gives 2, flag 3
    // alone gives 0, and neither gives 1.
    if (territory == 5 || territory == 6) return 3;
    if (s_pr.flags[2]) return 2;
    if (!s_pr.flags[3]) return 1;
    return 0;
}

void PrSetChatFilterLevel(uint32_t level) {
    // Level 2 sets only flag 2, level 0 sets only flag 3, and any other level clears both, which
    // PrGetChatFilterLevel reads as 1.
    PrSetFlag(2, level == 2);
    PrSetFlag(3, level == 0);
}

bool PrDistrictRegionValid(uint32_t region) {
    // Compared as signed, so a negative region such as -1, held as 0xFFFFFFFF, is accepted.
    return static_cast<int32_t>(region) < 7;
}

bool PrDistrictLanguageValid(uint32_t region, uint32_t language) {
    if (static_cast<int32_t>(language) > 10) return false;
    // A language is valid when the service maps it to itself for the region. With no service the
    // mapping is 0, so only language 0 passes.
    uint32_t mapped = s_svc.districtLanguage ? s_svc.districtLanguage(static_cast<int32_t>(region), language) : 0;
    return mapped == language;
}

// ---- Device defaults -------------------------------------------------------------------

void PrComputeDeviceDefaults(uint32_t fromDevice, PrDeviceDefaults* out) {
    uint32_t caps = 0, memory = 0;
    // The adapter query does not report these two, so they stay at 1 unless a device is asked.
    int32_t p20 = 1, p21 = 1;
    if (fromDevice) {
        caps = s_svc.deviceProperty(kPrDevicePropCaps);
        memory = s_svc.deviceProperty(kPrDevicePropVideoMemory);
        p20 = static_cast<int32_t>(s_svc.deviceProperty(kPrDevicePropTier1));
        p21 = static_cast<int32_t>(s_svc.deviceProperty(kPrDevicePropTier2));
    } else if (!s_svc.queryAdapter(&caps, &memory)) {
        // Cleared again in case the failed query had written to them.
        caps = 0;
        memory = 0;
    }
    // Rounds bytes to the nearest megabyte. The sum is taken in 64 bits, so 0xFFFFFFFF gives 4096
    // and does not wrap to 0.
    uint32_t mb = static_cast<uint32_t>((static_cast<uint64_t>(memory) + 0x80000) >> 20);
    bool s = (caps & 0x100) != 0;
    // True when the bit is missing, the opposite sense of the line above.
    bool n = (caps & 0x8000) == 0;
    // Example from an adapter with caps 0x808100 and 128 MB: s is true, n is false and both tiers
    // are 1, which gives reflections 2, terrain 3, shadows 2, post-processing 1 and texture level
    // 0. When the query fails, the results are 0, 1, 1, 0 and 2.
    out->reflections = (s && mb >= 32) ? (p21 <= 0 ? 1 : p21 > 1 ? 3 : 2) : 0;
    out->terrainQuality = (mb > 15 && s && (p20 != 0 || p21 != 0)) ? ((mb <= 32 || n) ? 2 : 3) : 1;
    out->shadowQuality = (mb > 32 && p21 > 0) ? 2 : 1;
    out->postProcess = (!n && mb >= 64 && (caps & 0x800000) && p20 > 0) ? 1 : 0;
    // A higher number goes with less memory: up to 8 MB gives 2, up to 16 MB gives 1, and more
    // gives 0.
    out->textureLod = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}
