// UiLanguage: see UiLanguage.h.
#include "Ui/UiLanguage.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Url.h"
#include "Core/LangApi.h"
#include "Core/PrApi.h"
#include "Const/ConstText.h"
#include "Dn/Dn.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcAuth.h"
#include "Os/OsKey.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"

namespace {

// Holds the selected and the temporary language of the text and audio slots and passes changes on
// to the systems that use them. UiLanguageCheck decides what is allowed from the slot, the screen
// and the territory; UiLanguageTrySet, the overrides and the fallbacks go through it, while
// UiLanguageSelect applies a language unchecked. A selection is stored as a preference, whereas an
// override changes only what is shown until UiLanguageRestore or a new selection ends it.
const char kSource[] = "UiLanguage";

constexpr uint32_t kLastLanguage = 10;  // languages tried in fallbacks: 0 to 10
constexpr uint32_t kLanguageChinese = 7; // the language of the Simplified-Chinese regions
constexpr uint32_t kLanguageEnglish = 0;
// The language message's flags (FrameLanguageSet): bit 0 leaves the toolkit's fonts, bit 1
// marks the language as temporary.
constexpr uint32_t kLangKeepFonts = 1, kLangTemporary = 2;

// In both fields -1 means none, so any value from 0 up counts as set.
struct Slot {
    int32_t selected = -1;
    int32_t override = -1;
};
Slot s_slots[kUiLanguageSlots];

bool IsRestrictedTerritory(int32_t territory) { return territory == 5 || territory == 6; }

// The limit is tested first, so the language tables are not asked about 18 or above.
bool SuitsSlot(uint32_t language, uint32_t slot) {
    if (language >= kUiLanguageLimit) return false;
    return slot == 0 ? LangIsTextLanguage(language) != 0 : LangIsAudioLanguage(language) != 0;
}

// Always returns 0, so a check can record the reason and return false in one statement.
uint32_t Refuse(uint32_t* reason, uint32_t why) {
    if (reason) *reason = why;
    return 0;
}

// The first language of 0 to 10 the check accepts for the slot, or -1.
int32_t FirstAllowed(uint32_t slot) {
    for (uint32_t l = 0; l <= kLastLanguage; ++l)
        if (UiLanguageCheck(l, slot, nullptr)) return int32_t(l);
    return -1;
}

// Shows a language without storing a preference or telling the account connection, the links or
// the mission service.
void ShowText(uint32_t language, uint32_t flags) {
    TextSetLanguage(language);
    FrameLanguageSet(language, flags);
}

} // namespace

int32_t UiLanguageGet(uint32_t slot) {
    ED_ASSERT(slot < kUiLanguageSlots, kSource, 100);
    return s_slots[slot].selected;
}

int32_t UiLanguageCurrent(uint32_t slot) {
    ED_ASSERT(slot < kUiLanguageSlots, kSource, 110);
    const Slot& s = s_slots[slot];
    return s.override >= 0 ? s.override : s.selected;
}

// The tests run in order and the first refusal gives the reason. The reason starts as allowed, so
// an accepted language leaves 0 there.
bool UiLanguageCheck(uint32_t language, uint32_t slot, uint32_t* reason) {
    ED_ASSERT(slot < kUiLanguageSlots, kSource, 120);
    if (reason) *reason = kUiLanguageAllowed;
    if (!SuitsSlot(language, slot)) return Refuse(reason, kUiLanguageRefusedSlot);
    const uint32_t screen = UiGameGetState();
    // On these screens the install territory decides instead of the login territory, and language
    // 7 is not refused in the other territories.
    if (screen == 1 || screen == kUiScreenCodeNoGame) {
        if (!IsRestrictedTerritory(UiOutsideInstallTerritory())) return true;
        // In a restricted territory English is accepted for audio only: language 0 passes in slot
        // 1 but is refused with reason 4 in slot 0.
        const bool ok = language == kLanguageChinese || (slot == 1 && language == kLanguageEnglish);
        return ok ? true : Refuse(reason, kUiLanguageRefusedRestricted);
    }
    // This session flag skips the screen and territory rules below; the slot test above has
    // already been applied.
    if (UiNb().MissionCliGetSessionFlag3()) return true;
    if (screen == 6 && (language == 6 || language >= 11)) return Refuse(reason, kUiLanguageRefusedScreen);
    if (IsRestrictedTerritory(UiOutsideLoginTerritory())) {
        const bool ok = language == kLanguageChinese || (slot == 1 && language == kLanguageEnglish);
        return ok ? true : Refuse(reason, kUiLanguageRefusedRestricted);
    }
    if (language == kLanguageChinese) return Refuse(reason, kUiLanguageRefusedTerritory);
    return true;
}

bool UiLanguageTrySet(uint32_t language, uint32_t slot, uint32_t* reason) {
    if (!UiLanguageCheck(language, slot, reason)) return false;
    UiLanguageSelect(language, slot);
    return true;
}

void UiLanguageSelect(uint32_t language, uint32_t slot) {
    ED_ASSERT(language < kUiLanguageLimit, kSource, 130);
    ED_ASSERT(slot < kUiLanguageSlots, kSource, 131);
    Slot& s = s_slots[slot];
    // Choosing the selected language again sends nothing out and leaves an override in place.
    if (s.selected == int32_t(language)) return;
    s.selected = int32_t(language);
    // A new selection ends the override, otherwise UiLanguageCurrent would go on answering the old
    // temporary language.
    s.override = -1;
    if (slot == 0) {
        PrSetNumber(kPrNumLanguage, language);
        TextSetLanguage(language);
        // The limit lets 11 to 17 through, but the account connection is told only of 0 to 10.
        if (language <= kLastLanguage) GcSetLanguage(language);
        UrlSetLanguage(LanguageId(language));
        UiNb().MissionCliSetTextLanguage(int32_t(language));
        FrameLanguageSet(language, 0);
    } else {
        UiNb().MissionCliSetAudioLanguage(int32_t(language));
        PrSetNumber(kPrNumLanguageAudio, language);
    }
}

uint32_t UiLanguageDefault() {
    const uint32_t system = OsGetUserLanguage();
    if (UiLanguageCheck(system, 0, nullptr)) return system;
    const int32_t first = FirstAllowed(0);
    // With nothing allowed, the system language is returned although the check refused it; it may
    // even be 18 or above, so callers must test the range.
    return first >= 0 ? uint32_t(first) : system;
}

void UiLanguageSelectDefaults() {
    const uint32_t text = UiLanguageDefault();
    if (text < kUiLanguageLimit) UiLanguageSelect(text, 0);
    const uint32_t system = OsGetUserLanguage();
    uint32_t audio = 0;
    // Audio follows the text language if that one has audio, then the system language, then 0.
    if (LangIsAudioLanguage(text))
        audio = text;
    else if (system < kUiLanguageLimit && LangIsAudioLanguage(system))
        audio = system;
    UiLanguageSelect(audio, 1);
}

// Sets a temporary language, or switches between two of them: with a 0 and b 2, current language 0
// gives 2 and any other gives 0.
uint32_t UiLanguageOverride(uint32_t a, uint32_t b, uint32_t slot) {
    ED_ASSERT(a < kUiLanguageLimit && b < kUiLanguageLimit, kSource, 140);
    ED_ASSERT(slot < kUiLanguageSlots, kSource, 141);
    const int32_t current = UiLanguageCurrent(slot);
    if (int32_t(a) == current) {
        if (int32_t(b) == current) return 0;
        a = b;
    }
    if (!UiLanguageCheck(a, slot, nullptr)) return 0;
    // Set even when it equals the selected language, so switching back this way leaves an override
    // in place; UiLanguageRestore is what clears it.
    s_slots[slot].override = int32_t(a);
    if (slot == 0) ShowText(a, kLangTemporary | (a == kLanguageEnglish ? kLangKeepFonts : 0));
    return 1;
}

uint32_t UiLanguageToggleEnglish() { return UiLanguageOverride(kLanguageEnglish, UiLanguageDefault(), 0); }

uint32_t UiLanguageOverrideDefault() {
    // Passing the same language twice makes the call do nothing when the default is already
    // current.
    const uint32_t d = UiLanguageDefault();
    return UiLanguageOverride(d, d, 0);
}

void UiLanguageRestore(uint32_t slot) {
    ED_ASSERT(slot < kUiLanguageSlots, kSource, 150);
    Slot& s = s_slots[slot];
    if (s.override < 0 || s.override >= int32_t(kUiLanguageLimit)) return;
    if (s.selected < 0 || s.selected >= int32_t(kUiLanguageLimit)) return;
    // If the selected language is not allowed at the moment, the override stays.
    if (!UiLanguageCheck(uint32_t(s.selected), slot, nullptr)) return;
    s.override = -1;
    if (slot == 0) ShowText(uint32_t(s.selected), kLangTemporary);
}

void UiLanguageRestoreBoth() {
    UiLanguageRestore(0);
    UiLanguageRestore(1);
}

void UiLanguageStartSlot(uint32_t slot, uint32_t wanted) {
    ED_ASSERT(slot < kUiLanguageSlots, kSource, 160);
    // The range is tested first, so a wanted value of 18 or above goes straight to the fallback.
    if (wanted < kUiLanguageLimit && UiLanguageTrySet(wanted, slot, nullptr)) return;
    for (uint32_t l = 0; l <= kLastLanguage; ++l)
        if (UiLanguageTrySet(l, slot, nullptr)) return;
    // Only the text slot needs a last resort, and only if nothing was selected earlier; the audio
    // slot may stay at -1.
    if (slot != 0 || s_slots[0].selected >= 0) return;
    // No language is allowed before a login here; the client still needs one to show texts.
    for (uint32_t l = 0; l <= kLastLanguage; ++l) {
        if (!SuitsSlot(l, 0)) continue;
        LogPrintfA(LogInfo, "UiLanguage: no text language is allowed before a login; language %u is shown\n",
                   static_cast<unsigned>(l));
        // Selects directly, since UiLanguageTrySet has just refused all of these languages.
        UiLanguageSelect(l, 0);
        return;
    }
}

namespace {

// Called by the text system with the id of a string file it needs.
void LoadStringFile(uint32_t fileId) { DnRequestFiles(1, &fileId, kDnRequestUrgent); }

} // namespace

void UiLanguageSetupTexts() {
    TextSetLoader(&LoadStringFile, kConstTextStringsPerFile);
    // Rows 0 to 10 and 17; each number serves both as the language and as the row of the file id
    // table.
    static const uint32_t kRows[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};
    for (uint32_t row : kRows) TextSetLanguageFiles(row, kConstTextFilesPerRow, ConstTextGetFileIds(row));
}

void UiLanguageReset() {
    // Only the slots are cleared. With selected back at -1, the next UiLanguageSelect runs in full
    // even for the same language.
    for (Slot& s : s_slots) s = Slot{};
}
