// UiLanguage: the interface's two language slots (prefix UiLanguage): slot 0 the text language
// (the string files the text system reads, the language of web links and of the account
// connection), slot 1 the audio language (the voice files the mission service fetches). Each
// slot has a selected language and an optional temporary override shown instead of it; the
// current language is the override when set. Languages are 0 to 10 (17 is a further row of the
// string files); 18 and above are not languages.
//
// Misuse by the client's own code (a slot above 1, a language of 18 or above where one is
// required) is an assertion failure (source "UiLanguage").
// Threads: main thread only, no lock.
#pragma once

#include <cstdint>

constexpr uint32_t kUiLanguageSlots = 2;
constexpr uint32_t kUiLanguageLimit = 18; // languages are below this

// Reasons of a refusal (UiLanguageCheck).
enum : uint32_t {
    kUiLanguageAllowed = 0,
    kUiLanguageRefusedTerritory = 1,   // language 7 outside the territories that use it
    kUiLanguageRefusedSlot = 2,        // does not suit the slot
    kUiLanguageRefusedScreen = 3,      // not offered on the current screen
    kUiLanguageRefusedRestricted = 4,  // the login territory allows only its own language
};

// Selected language of a slot (-1 before the first selection).
int32_t UiLanguageGet(uint32_t slot);
// The override when set, else the selected language.
int32_t UiLanguageCurrent(uint32_t slot);
// Whether the language may be used in the slot now; the reason (optional) is 0 or 1 to 4.
bool UiLanguageCheck(uint32_t language, uint32_t slot, uint32_t* reason);
// Checks and selects when allowed.
bool UiLanguageTrySet(uint32_t language, uint32_t slot, uint32_t* reason);
// Selects without checking (nothing when already selected; an override then stays).
void UiLanguageSelect(uint32_t language, uint32_t slot);
// The user's system language when allowed for slot 0, else the first allowed of 0 to 10, else
// the system language.
uint32_t UiLanguageDefault();
void UiLanguageSelectDefaults();
// Shows language a instead of the slot's language for a while, or b when a is already current.
// Returns 1 when an override was set, 0 when nothing changed.
uint32_t UiLanguageOverride(uint32_t a, uint32_t b, uint32_t slot);
uint32_t UiLanguageToggleEnglish();
uint32_t UiLanguageOverrideDefault();
void UiLanguageRestore(uint32_t slot);
void UiLanguageRestoreBoth();
// The start-up choice of a slot: the wanted language, else the first accepted of 0 to 10. Slot
// 0 never stays without a language: when nothing is accepted (an install territory whose
// language only a login allows) it takes the first of 0 to 10 that suits the slot, logged.
void UiLanguageStartSlot(uint32_t slot, uint32_t wanted);
// The text system's string-file loader and the string files of every language row.
void UiLanguageSetupTexts();
// Back to no selection and no override (UI shutdown and tests).
void UiLanguageReset();
